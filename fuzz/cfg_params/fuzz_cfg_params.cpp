// Reads any bytes as a parameter file: lists its sections, loads a few of
// them and asks every variable through each getter. Values are also
// evaluated as expressions against a small variable store, the way a host
// with variables reads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cfg/ZARO_CFG.h"
#include "fuzz/reader_common/temp_input.h"
#include "zarolib/MATHEXPR.h"
#include "zarolib/VARLST.h"
#include "zarolib/VLIST.h"

namespace {

// 262144 bytes; longer inputs are dropped before a file is written.
constexpr size_t kMaxInput = 1 << 18;
constexpr int kMaxListedSections = 4;
constexpr int kMaxRecords = 64;
constexpr int kMaxItems = 32;
constexpr size_t kMaxJoined = 2 * EXPR_MAX_TEXT;
constexpr short kStoreVariables = 3;
constexpr short kStoreTextChars = 8;
constexpr short kStoreNameChars = 6;
const char* const kTag = "fuzz cfg";

// The list is passed without a count, so the null entry has to stay last.
const char16_t* const kWords[] = {u"ON", u"OFF", u"YES", u"1", u"", nullptr};

// The sizes go in before the allocation, which gets nothing but the struct. On false the caller
// neither uses nor frees the store.
bool make_store(EXPRESSION_VARS* s)
{
    std::memset(s, 0, sizeof *s);
    s->n = kStoreVariables;
    s->textlen = kStoreTextChars;
    s->namelen = kStoreNameChars;
    if (expvars_alloc(s) != EXPR_OK) return false;
    s->doubles[0] = 1.5;
    s->shorts[1] = 7;
    short idx = 0;
    expvars_setname(s, u"len", EXPVARS_KIND_DOUBLE, &idx);
    expvars_setname(s, u"cnt", EXPVARS_KIND_SHORT, &idx);
    expvars_setname(s, u"expr", EXPVARS_KIND_TEXT, &idx);
    const char16_t text[] = u"#0*2";
    std::memcpy(s->texts, text, sizeof text);
    return true;
}

// Results are discarded, since only the evaluator's behaviour on the text matters. It runs without
// variables first, then with the store if there is one.
void evaluate(EXPRESSION_VARS* store, VLST* names, const char16_t* text)
{
    double v = 0;
    expvars_evaluate(nullptr, text, &v);
    if (!store) return;
    expvars_evaluate(store, text, &v);
    if (names) expvars_analyse(store, text, names);
    // A value stored as a text variable is substituted where "$1" stands.
    size_t n = 0;
    while (text[n] && n < static_cast<size_t>(kStoreTextChars)) ++n;
    // Slots are 9 units apart (8 characters and a terminator), so slot 1 starts at unit 9. At most
    // 8 units are copied and the terminator lands at index 8 or below, which keeps slot 0's "#0*2"
    // intact.
    char16_t* slot = store->texts + (kStoreTextChars + 1);
    std::memcpy(slot, text, n * sizeof(char16_t));
    slot[n] = 0;
    expvars_evaluate(store, u"$1+$1", &v);
}

void ask_record(const RP_PARAM* r, EXPRESSION_VARS* store, VLST* names)
{
    char16_t name[RP_TEXT_CHARS];
    std::memcpy(name, r->name, sizeof name);
    char16_t item[RP_TEXT_CHARS];
    if (RP_get_first_param(name, item)) {
        evaluate(store, names, item);
        // The next call takes no name and continues from the first call above, so no other
        // parameter lookup may come between them. Up to 33 items are evaluated, counting the
        // first.
        for (int k = 0; k < kMaxItems && RP_get_next_param(item); ++k) evaluate(store, names, item);
    }
    int32_t count = 0;
    RP_get_num_par(name, &count);
    int16_t type = 0;
    RP_get_type_var(name, &type);
    char16_t comment[RP_COMMENT_CHARS];
    RP_get_comment_var(name, comment);
    RP_get_param_from_list(name, kWords);
    double d = 0;
    float f = 0;
    int16_t i = 0;
    int32_t l = 0;
    char16_t b = 0, c = 0;
    char16_t s[RP_TEXT_CHARS];
    RP_fget_params(name, u"dfilbcsx", &d, &f, &i, &l, &b, &c, s);
    RP_fget_params(name, u"s", s);
    evaluate(store, names, r->value);
}

void load_and_ask(const char16_t* header, EXPRESSION_VARS* store, VLST* names)
{
    if (!RP_load_section(header)) return;
    int n = 0;
    // The values joined into one expression reach the evaluator's length limit.
    std::u16string joined;
    for (const RP_PARAM* r = RP_first_record(); r && n < kMaxRecords; r = r->next, ++n) {
        ask_record(r, store, names);
        // Values "1" and "2" join to "1+2+". The length is tested before appending, so the last
        // value can overshoot the limit; the resize below cuts it back.
        if (joined.size() < kMaxJoined) joined += std::u16string(r->value) + u"+";
    }
    joined.resize(std::min(joined.size(), kMaxJoined));
    evaluate(store, names, joined.c_str());
    VARLST vars;
    if (VARLST_init(&vars, 16, 64, kTag, __LINE__, kTag)) {
        RP_variable_list(&vars);
        VARLST_free(&vars, kTag, __LINE__, kTag);
    }
    // Comes last because the records walked above belong to the loaded section.
    RP_free_file_param();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    TempInput in(data, size, "_params.cfg");
    if (!in.ok()) return 0;
    const std::u16string path = temp_wide(in.path());
    if (!RP_load_file_param(path.c_str())) return 0;

    EXPRESSION_VARS store;
    const bool have_store = make_store(&store);
    VLST names;
    // An entry is 14 bytes: 6 name characters and a terminator, 2 bytes each. Without a store
    // there is nothing to analyse, so no list is made.
    const bool have_names = have_store && VLST_init(&names, 2 * (kStoreNameChars + 1), 4);

    const char16_t* const fixed[] = {u"[IMPORT_GROUP]", u"[GENERAL]", u"[", u"", u" "};
    for (const char16_t* h : fixed)
        load_and_ask(h, have_store ? &store : nullptr, have_names ? &names : nullptr);

    // The sections the file itself names.
    VARLST sections;
    if (VARLST_init(&sections, 16, 64, kTag, __LINE__, kTag)) {
        RP_section_list(&sections);
        // Keys count from 1, and the first missing or too short record ends the loop.
        for (uint32_t key = 1; key <= static_cast<uint32_t>(kMaxListedSections); ++key) {
            void* rec = nullptr;
            unsigned len = VARLST_getptr_void(&sections, key, &rec);
            if (!rec || len < sizeof(char16_t)) break;
            // The length is in bytes and its last unit is dropped as the terminator. For "ABC" it
            // is 8: the string gets 8 / 2 + 1 = 5 units, 6 bytes are copied behind the first
            // bracket, and the last unit becomes the closing one, giving "[ABC]".
            std::u16string header(len / sizeof(char16_t) + 1, u'[');
            std::memcpy(&header[1], rec, len - sizeof(char16_t));
            header.back() = u']';
            load_and_ask(header.c_str(), have_store ? &store : nullptr,
                         have_names ? &names : nullptr);
        }
        VARLST_free(&sections, kTag, __LINE__, kTag);
    }

    // Each is freed only if its own set-up succeeded.
    if (have_names) VLST_free(&names);
    if (have_store) expvars_free(&store);
    RP_free_file();
    return 0;
}
