/*
 * Reads a configuration text file of bracketed sections and hands out the comma-separated values
 * of the variables in one section at a time. A path is remembered first, then a section is loaded
 * into a linked list of records, and the lookups work on that list alone. Path, list and read
 * cursor are shared by the whole module, so one reader's calls affect another's. The first item of
 * a variable must be fetched before the following ones, because that call places the cursor.
 * Functions returning uint8_t give 1 for success and 0 for failure.
 */
#include "cfg/ZARO_CFG.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msg/textline.h"
#include "zarolib/MATHEXPR.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"
#include "zarolib/wstring.h"

namespace {

const char* const CFG_SOURCE = "ZARO_CFG";
const char* const CFG_TAG = "zaro cfg";
constexpr size_t RP_TEXT_MAX = RP_TEXT_CHARS - 1;
constexpr size_t RP_COMMENT_MAX = RP_COMMENT_CHARS - 1;
// The position in this string is the type code less one, so reordering it changes the types
// reported: '$' gives 1 and '&' gives 6.
const char16_t MARKERS[] = u"$#!@*&";  // type codes 1 to 6, in this order

typedef std::u16string wtext;

wtext g_file;                  // remembered path; empty when none
RP_PARAM* g_first = nullptr;   // loaded section
RP_PARAM* g_last = nullptr;
// Tells that the header was found, which also holds for a section without a single statement.
bool g_section_loaded = false;
// Points into the value of a loaded record, so it must be cleared whenever the records are freed.
// Null means that no further item is left.
const char16_t* g_cursor = nullptr;  // behind the last comma passed
char16_t g_full_name[RP_FULL_NAME_CHARS];

size_t length(const char16_t* s)
{
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

wtext trim(const wtext& s)
{
    size_t a = 0, b = s.size();
    while (a < b && s[a] == u' ') ++a;
    while (b > a && s[b - 1] == u' ') --b;
    return s.substr(a, b - a);
}

wtext upper(wtext s)
{
    for (char16_t& c : s) c = wtoupper(c);
    return s;
}

// Copies at most max characters and the terminator.
void put_text(char16_t* out, const wtext& s, size_t max)
{
    size_t n = s.size() < max ? s.size() : max;
    if (n) std::memcpy(out, s.data(), n * 2);
    out[n] = 0;
}

// A line of the file in 16-bit characters, tabs as blanks.
wtext widen(const std::string& line)
{
    std::vector<char16_t> out(line.size() + 1);
    if (!ascii_to_unicode(out.data(), line.c_str(), static_cast<unsigned>(out.size())))
        return wtext();
    wtext w(out.data());
    for (char16_t& c : w)
        if (c == u'\t') c = u' ';
    return w;
}

FILE* open_remembered()
{
    if (g_file.empty()) return nullptr;
    return fwopen(g_file.c_str(), "r");
}

// Frees the records but keeps the remembered path, so another section can be loaded afterwards.
void release_section()
{
    RP_PARAM* r = g_first;
    while (r) {
        // The link is read before the record that holds it is freed.
        RP_PARAM* next = r->next;
        _v_free(r, CFG_SOURCE, __LINE__, CFG_TAG);
        r = next;
    }
    g_first = g_last = nullptr;
    g_section_loaded = false;
    g_cursor = nullptr;
}

// One body line; false when it is no statement.
bool parse_statement(const wtext& raw, RP_PARAM* rec)
{
    wtext line = trim(raw);
    wtext comment;
    size_t semi = line.find(u';');
    // The comment is cut off before '=' is sought, so a '=' inside a comment doesn't make a
    // statement. "$abc = 1, 2 ; note" gives type 1, name "ABC", value "1, 2" and comment " note",
    // whose leading blank stays.
    if (semi != wtext::npos) {
        comment = line.substr(semi + 1);
        line = line.substr(0, semi);
    }
    if (line.empty()) return false;
    const char16_t* m = nullptr;
    for (const char16_t* k = MARKERS; *k; ++k)
        if (*k == line[0]) m = k;
    if (!m) return false;
    size_t eq = line.find(u'=');
    if (eq == wtext::npos) return false;
    // Names are stored in upper case, the form that lookups have to match.
    put_text(rec->name, upper(trim(line.substr(1, eq - 1))), RP_TEXT_MAX);
    put_text(rec->value, trim(line.substr(eq + 1)), RP_TEXT_MAX);
    put_text(rec->comment, comment, RP_COMMENT_MAX);
    rec->type = static_cast<int16_t>(m - MARKERS + 1);
    return true;
}

// The body behind a header, up to the next "[" line (used up) or the end.
void read_body(FILE* f)
{
    std::string raw;
    while (read_text_line(f, &raw)) {
        wtext line = trim(widen(raw));
        if (!line.empty() && line[0] == u'[') return;
        // Parsed on the stack first, so lines that are no statements cost no allocation.
        RP_PARAM probe;
        if (!parse_statement(line, &probe)) continue;
        RP_PARAM* rec = static_cast<RP_PARAM*>(
            _v_calloc(1, sizeof(RP_PARAM), CFG_SOURCE, __LINE__, CFG_TAG));
        if (!rec) continue;  // the section goes on without this variable
        std::memcpy(rec->name, probe.name, sizeof rec->name);
        std::memcpy(rec->value, probe.value, sizeof rec->value);
        std::memcpy(rec->comment, probe.comment, sizeof rec->comment);
        rec->type = probe.type;
        rec->next = nullptr;
        if (g_last) g_last->next = rec;
        else g_first = rec;
        g_last = rec;
    }
}

// The first record wins when a name occurs twice. The name is compared as given;
// RP_get_first_param trims and upper-cases its key beforehand, the other callers pass theirs
// unchanged.
RP_PARAM* find_record(const char16_t* name)
{
    if (!name) return nullptr;
    for (RP_PARAM* r = g_first; r; r = r->next)
        if (wstrcmp(r->name, name) == 0) return r;
    return nullptr;
}

// The item that starts at p, trimmed, and the cursor behind its comma.
void take_item(const char16_t* p, char16_t* out)
{
    const char16_t* comma = p;
    while (*comma && *comma != u',') ++comma;
    put_text(out, trim(wtext(p, comma - p)), RP_TEXT_MAX);
    // With "1, 2" the first call yields "1" and leaves the cursor on " 2"; the second yields "2"
    // and clears it. After a trailing comma the cursor rests on the terminator, so one more, empty
    // item follows.
    g_cursor = *comma ? comma + 1 : nullptr;
}

bool evaluate_item(const char16_t* item, double* v)
{
    return expvars_evaluate(nullptr, item, v) == EXPR_OK;
}

// The rounded value as a 32-bit integer; false when it lies beyond that range.
bool round_to_long(double v, int32_t* out)
{
    double r = rounds(v, 0);
    // Written as a negated test so that a NaN, which fails both comparisons, is refused before the
    // cast.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    *out = static_cast<int32_t>(r);
    return true;
}

}  // namespace

// Joins the two parts with one backslash and returns the path only if the file can be opened for
// reading. The result lies in a static buffer that the next call may overwrite.
char16_t* RP_get_zaro_full_name(const char16_t* directory, const char16_t* file_name)
{
    if (!directory || !file_name) return nullptr;
    wtext dir(directory);
    while (!dir.empty() && dir.back() == u' ') dir.pop_back();
    wtext path = dir;
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += file_name;
    if (path.size() >= static_cast<size_t>(RP_FULL_NAME_CHARS)) return nullptr;
    put_text(g_full_name, path, RP_FULL_NAME_CHARS - 1);
    FILE* f = fwopen(g_full_name, "r");
    if (!f) return nullptr;
    std::fclose(f);
    return g_full_name;
}

// The path is replaced only after a trial opening succeeds; on failure the earlier one stays. A
// loaded section isn't touched.
uint8_t RP_load_file_param(const char16_t* path)
{
    if (!path) return 0;
    FILE* f = fwopen(path, "r");
    if (!f) return 0;
    std::fclose(f);
    g_file = path;
    return 1;
}

uint8_t RP_load_section(const char16_t* header)
{
    if (g_file.empty() || !header) return 0;
    FILE* f = open_remembered();
    // The old section is dropped even if the file can't be opened, so pointers to its records end
    // here.
    release_section();
    if (!f) return 0;
    const size_t hl = length(header);
    bool found = false;
    std::string raw;
    while (read_text_line(f, &raw)) {
        wtext line = widen(raw);
        size_t a = 0;
        while (a < line.size() && line[a] == u' ') ++a;
        // Only the start of the line is compared, after leading blanks: "[AB" also matches
        // "[ABC]". The scan continues after a body, so a later matching section adds to the same
        // list.
        if (hl > 0 && line.compare(a, hl, header) == 0) {
            found = true;
            read_body(f);
        }
    }
    std::fclose(f);
    g_section_loaded = found;
    return found ? 1 : 0;
}

void RP_free_file_param() { release_section(); }

void RP_free_file()
{
    release_section();
    g_file.clear();
}

uint8_t RP_get_first_param(const char16_t* name, char16_t* out)
{
    if (!name || !out) return 0;
    wtext key = upper(trim(wtext(name)));
    RP_PARAM* r = find_record(key.c_str());
    if (!r) return 0;
    take_item(r->value, out);
    return 1;
}

uint8_t RP_get_next_param(char16_t* out)
{
    if (!g_cursor || !out) return 0;
    take_item(g_cursor, out);
    return 1;
}

uint8_t RP_get_num_par(const char16_t* name, int32_t* count)
{
    RP_PARAM* r = find_record(name);
    // Counting ends any walk under way, even when the name isn't found; fetch the first item again
    // afterwards.
    g_cursor = nullptr;
    if (!r) return 0;
    // Commas plus one, so an empty value counts as one item, just as the item readers see it.
    int32_t n = 1;
    for (const char16_t* p = r->value; *p; ++p)
        if (*p == u',') ++n;
    if (count) *count = n;
    return 1;
}

uint8_t RP_get_type_var(const char16_t* name, int16_t* type)
{
    RP_PARAM* r = find_record(name);
    if (!r) return 0;
    if (type) *type = r->type;
    return 1;
}

uint8_t RP_get_comment_var(const char16_t* name, char16_t* out)
{
    RP_PARAM* r = find_record(name);
    if (!r) return 0;
    if (out) put_text(out, wtext(r->comment), RP_COMMENT_MAX);
    return 1;
}

// Returns the index of the first word equal to the variable's first item, or -1. The list ends at
// a null or empty word, or after RP_MAX_WORDS entries.
int16_t RP_get_param_from_list(const char16_t* name, const char16_t* const* words)
{
    char16_t item[RP_TEXT_CHARS];
    if (!words || !RP_get_first_param(name, item)) return -1;
    for (int i = 0; i < RP_MAX_WORDS && words[i] && words[i][0]; ++i) {
        // A word longer than an item can hold equals no item.
        if (length(words[i]) > RP_TEXT_MAX) continue;
        if (upper(wtext(words[i])) == item) return static_cast<int16_t>(i);
    }
    return -1;
}

// Each format letter takes one item and, if known, one pointer argument. The result is 1 only if
// no letter lacked an item and no number failed; otherwise targets already filled keep their new
// values.
uint8_t RP_fget_params(const char16_t* name, const char16_t* format, ...)
{
    if (!format || !format[0]) return 0;
    char16_t item[RP_TEXT_CHARS];
    if (!RP_get_first_param(name, item)) return 0;
    va_list ap;
    va_start(ap, format);
    bool all_evaluated = true;
    uint8_t result = 0;
    for (const char16_t* c = format;;) {
        double v = 0.0;
        int32_t l = 0;
        switch (*c) {
        case u'b':
        case u'c': *va_arg(ap, char16_t*) = item[0]; break;
        case u'd': {
            // The pointer is fetched before evaluation, so a failed item leaves its target alone
            // and later arguments still line up.
            double* t = va_arg(ap, double*);
            if (evaluate_item(item, &v)) *t = v;
            else all_evaluated = false;
            break;
        }
        case u'f': {
            float* t = va_arg(ap, float*);
            if (evaluate_item(item, &v)) *t = static_cast<float>(v);
            else all_evaluated = false;
            break;
        }
        case u'i': {
            int16_t* t = va_arg(ap, int16_t*);
            // Keeps the low 16 bits of the rounded value: 40000 is stored as -25536.
            if (evaluate_item(item, &v) && round_to_long(v, &l))
                *t = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(l) & 0xFFFFu));
            else all_evaluated = false;
            break;
        }
        case u'l': {
            int32_t* t = va_arg(ap, int32_t*);
            if (evaluate_item(item, &v) && round_to_long(v, &l)) *t = l;
            else all_evaluated = false;
            break;
        }
        case u's': put_text(va_arg(ap, char16_t*), wtext(item), RP_TEXT_MAX); break;
        default: break;  // the item is passed over
        }
        ++c;
        if (*c == 0) {
            result = all_evaluated ? 1 : 0;
            break;
        }
        if (!RP_get_next_param(item)) break;
    }
    va_end(ap);
    return result;
}

uint8_t RP_section_list(VARLST* list)
{
    FILE* f = open_remembered();
    if (!f) return 0;
    std::string raw;
    while (read_text_line(f, &raw)) {
        // The bracket must be in the first column here, whereas loading a section accepts blanks
        // before it.
        if (raw.empty() || raw[0] != '[') continue;
        wtext line = widen(raw);
        size_t close = line.find(u']');
        // For "[AB]" the bracket closes at 3, so two characters are taken from 1; without a ']'
        // the rest of the line is the name.
        wtext name = line.substr(1, close == wtext::npos ? wtext::npos : close - 1);
        VARLST_put(list, VARLST_next_key_free(list), name.c_str(),
                   static_cast<unsigned>((name.size() + 1) * 2), CFG_SOURCE, __LINE__, "");
    }
    std::fclose(f);
    return 1;
}

uint8_t RP_variable_list(VARLST* list)
{
    if (g_file.empty() || !g_section_loaded || !g_first) return 0;
    for (RP_PARAM* r = g_first; r; r = r->next) {
        wtext name(r->name);
        size_t a = 0, b = name.size();
        while (a < b && (name[a] == u' ' || name[a] == u'\t')) ++a;
        while (b > a && (name[b - 1] == u' ' || name[b - 1] == u'\t')) --b;
        name = name.substr(a, b - a);
        VARLST_put(list, VARLST_next_key_free(list), name.c_str(),
                   static_cast<unsigned>((name.size() + 1) * 2), CFG_SOURCE, __LINE__, "");
    }
    return 1;
}

// The list still belongs to this module; the pointer holds until the section is released or
// another is loaded.
const RP_PARAM* RP_first_record() { return g_first; }
