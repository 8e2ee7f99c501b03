// The IGES file reader: records, the start and global sections, and the
// directory and parameter sections into the entity list.
#include "igesimport/iges/igs_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "igesimport/iges/igs_internal.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/units.h"
#include "platform/igs/filestat.h"

IgesGlobal* igs_global = nullptr;
int16_t igs_curve_name_counter = 0;
int16_t igs_surface_name_counter = 0;
IgsReadCompleteness igs_read_completeness;

namespace {

constexpr const char* TAG_GLOBAL = "IgesGlobal";
constexpr const char* TAG_STRING = "igs_global_string";
constexpr const char* TAG_LABEL = "igs_label";
constexpr size_t READ_CHUNK = 1u << 20;
constexpr size_t READ_LOOKAHEAD = 256;   // blanks looked past after column 80
constexpr int TRAILER_SIZE = 8;                 // section letter and sequence number
constexpr int LETTER_COLUMN = 73;
constexpr char RECORD_MARK = '\n';
constexpr int GLOBAL_FIELDS = 24;

IgsReadProgressFn g_progress = nullptr;

// Only control bytes separate records: a byte of 128 and above is data of
// the file's code page, even in column 1 (the second half of a note, or a
// global record that starts inside a Hollerith string).
bool is_separator(unsigned char c) { return c < 0x20; }
constexpr unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};
bool is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_section_letter(char c) { return c == 'S' || c == 'G' || c == 'D' || c == 'P' || c == 'T'; }

// Oddities of one file, written to the trace when the read ends.
struct Oddities {
    long short_records = 0;
    long long_records = 0;
    long unknown_letters = 0;
    long orphan_p = 0;
    bool saw_t = false;
    bool last_cut = false;   // the record just read is short and has no trailer
};

// Bytes of the input, from a file read in chunks or from memory.
class ByteInput {
public:
    bool open_file(const char* path) {
        std::vector<char> native(std::strlen(path) + 1);
        if (igs_native_path(path, native.data(), native.size()) != 0) return false;
        file_ = std::fopen(native.data(), "rb");
        if (!file_) return false;
        IgsFileStat st;
        size_ = igs_file_stat(native.data(), &st) == 0 ? st.size : 0;
        // A small file needs no chunk of a megabyte (it would be cleared
        // twice per read).
        const uint64_t fits = size_ + READ_LOOKAHEAD + 1;
        chunk_.resize(size_ > 0 && fits < READ_CHUNK ? static_cast<size_t>(fits) : READ_CHUNK);
        return true;
    }
    void open_memory(const char* data, size_t size) {
        mem_ = reinterpret_cast<const unsigned char*>(data);
        len_ = size;
        size_ = size;
    }
    ~ByteInput() {
        if (file_) std::fclose(file_);
    }
    // The next byte, or -1 at the end; peek leaves it in place.
    int peek() { return peek_at(0); }
    // The byte k places ahead (k below READ_LOOKAHEAD), or -1 past the end.
    int peek_at(size_t k) {
        if (pos_ + k >= len_ && !refill(k)) return -1;
        return buf()[pos_ + k];
    }
    int get() {
        int c = peek();
        if (c >= 0) {
            ++pos_;
            ++consumed_;
        }
        return c;
    }
    uint64_t consumed() const { return consumed_; }
    uint64_t size() const { return size_; }

private:
    const unsigned char* buf() const {
        return mem_ ? mem_ : reinterpret_cast<const unsigned char*>(chunk_.data());
    }
    // Keeps the unread bytes and reads more behind them until k + 1 are there.
    bool refill(size_t k) {
        if (!file_) return false;
        size_t left = len_ - pos_;
        std::memmove(chunk_.data(), chunk_.data() + pos_, left);
        pos_ = 0;
        len_ = left;
        while (len_ <= k) {
            size_t n = std::fread(chunk_.data() + len_, 1, chunk_.size() - len_, file_);
            if (n == 0) return false;
            len_ += n;
        }
        return true;
    }
    std::FILE* file_ = nullptr;
    std::vector<char> chunk_;
    const unsigned char* mem_ = nullptr;
    size_t pos_ = 0, len_ = 0;
    uint64_t consumed_ = 0, size_ = 0;
};

// Where the reader takes its bytes from.
struct Source {
    const char* path;
    const char* data;
    size_t size;
    bool open(ByteInput& in) const {
        if (data || !path) {
            in.open_memory(data, size);
            return true;
        }
        return in.open_file(path);
    }
};

// Passes over the control bytes that end a record (CR, LF, any run of
// them, or none), leaving the next byte unread. False at the end.
bool igs_skip_record_end(ByteInput& in) {
    int c;
    while ((c = in.peek()) >= 0 && is_separator(static_cast<unsigned char>(c))) in.get();
    return c >= 0;
}

// One 80-column record, after what ended the one before (and anything of
// that kind before the first); a line shorter than 80 columns is padded so
// that its section letter stands in column 73.
bool next_record(ByteInput& in, char rec[IGS_RECORD_SIZE], Oddities& odd) {
    if (!igs_skip_record_end(in)) return false;
    int c;
    odd.last_cut = false;
    int len = 0;
    while (len < IGS_RECORD_SIZE && (c = in.peek()) >= 0 && !is_line_end(static_cast<unsigned char>(c)))
        rec[len++] = static_cast<char>(in.get());
    if (len == IGS_RECORD_SIZE) {
        // Blanks after column 80 up to a line end belong to no record; in a
        // file without line ends they are the start of the next one.
        size_t k = 0;
        while (k < READ_LOOKAHEAD && in.peek_at(k) == ' ') ++k;
        c = k < READ_LOOKAHEAD ? in.peek_at(k) : 'x';
        if (k > 0 && (c < 0 || is_line_end(static_cast<unsigned char>(c)))) {
            while (k-- > 0) in.get();
            ++odd.long_records;
        }
        return true;
    }
    ++odd.short_records;
    std::memset(rec + len, ' ', static_cast<size_t>(IGS_RECORD_SIZE - len));
    if (len >= LETTER_COLUMN) return true;
    // The data part lost its padding: move the trailer to columns 73-80.
    if (len >= TRAILER_SIZE && is_section_letter(rec[len - TRAILER_SIZE]) && is_digit(rec[len - 1])) {
        char trailer[TRAILER_SIZE];
        std::memcpy(trailer, rec + len - TRAILER_SIZE, TRAILER_SIZE);
        std::memset(rec + len - TRAILER_SIZE, ' ', TRAILER_SIZE);
        std::memcpy(rec + IGS_DATA_COLUMNS, trailer, TRAILER_SIZE);
        return true;
    }
    odd.last_cut = true;
    return true;
}

// A UTF-8 byte order mark before the first record is no data.
void skip_bom(ByteInput& in) {
    for (size_t k = 0; k < sizeof BOM; ++k)
        if (in.peek_at(k) != BOM[k]) return;
    for (size_t k = 0; k < sizeof BOM; ++k) in.get();
    igs_trace("IGES: byte order mark before the first record skipped");
}

char letter_of(const char* rec) { return rec[LETTER_COLUMN - 1]; }

// Integer of columns [from, to] (1-based): leading blanks, a sign, digits.
int32_t int_field(const char* rec, int from, int to) {
    const char* p = rec + from - 1;
    const char* end = rec + to;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t v = 0;
    for (; p < end && is_digit(*p); ++p) v = v * 10 + (*p - '0');   // at most 8 digits
    return static_cast<int32_t>(negative ? -v : v);
}

// Truncation of a global real to an integer, saturated.
int32_t trunc_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void igs_global_set_string(char** field, char* s) {
    if (*field) s_lib_free(*field, TAG_STRING);
    *field = s;
}

// Global section fields, G1..G24.
enum class Field { Delim1, Delim2, Text, Int, Real };
struct GlobalField {
    Field kind;
    size_t offset;   // of the member in IgesGlobal
};
#define IGS_FIELD(kind, member) {Field::kind, offsetof(IgesGlobal, member)}
const GlobalField GLOBAL_LAYOUT[GLOBAL_FIELDS] = {
    IGS_FIELD(Delim1, param_delim),        IGS_FIELD(Delim2, record_delim),
    IGS_FIELD(Text, product_id),           IGS_FIELD(Text, file_name),
    IGS_FIELD(Text, system_id),            IGS_FIELD(Text, preprocessor_version),
    IGS_FIELD(Int, integer_bits),          IGS_FIELD(Int, single_magnitude),
    IGS_FIELD(Int, single_significance),   IGS_FIELD(Int, double_magnitude),
    IGS_FIELD(Int, double_significance),   IGS_FIELD(Text, receiving_id),
    IGS_FIELD(Real, model_scale),          IGS_FIELD(Int, units_flag),
    IGS_FIELD(Text, units_name),           IGS_FIELD(Int, line_weight_count),
    IGS_FIELD(Real, line_weight_max),      IGS_FIELD(Text, date),
    IGS_FIELD(Real, min_resolution),       IGS_FIELD(Real, max_coordinate),
    IGS_FIELD(Text, author),               IGS_FIELD(Text, organisation),
    IGS_FIELD(Int, iges_version),          IGS_FIELD(Int, drafting_standard),
};
#undef IGS_FIELD

// Tokenises the global text field by field; a field that stands empty
// keeps its default, and the text may end anywhere.
void parse_global(const std::string& text) {
    IgesGlobal* g = igs_global;
    const char* p = text.data();
    const char* end = p + text.size();
    char* base = reinterpret_cast<char*>(g);
    for (int i = 0; i < GLOBAL_FIELDS && p < end; ++i) {
        const GlobalField& f = GLOBAL_LAYOUT[i];
        const char* after = p;
        if (f.kind == Field::Delim1 || f.kind == Field::Text || f.kind == Field::Delim2) {
            int32_t declared;
            bool missing_h;
            char* s = igs_parse_hollerith(p, end, &after, &declared, &missing_h);
            if (s && f.kind == Field::Text) {
                igs_global_set_string(reinterpret_cast<char**>(base + f.offset), s);
            } else if (s) {
                // A delimiter takes effect at once, for the rest of the section.
                if (s[0]) {
                    *(base + f.offset) = s[0];
                    (f.kind == Field::Delim1 ? igs_param_delim : igs_record_delim) = s[0];
                }
                s_lib_free(s, TAG_STRING);
            }
        } else {
            double v;
            if (igs_parse_real(p, end, &after, &v)) {
                if (f.kind == Field::Int)
                    *reinterpret_cast<int32_t*>(base + f.offset) = trunc_int(v);
                else
                    *reinterpret_cast<double*>(base + f.offset) = v;
            }
        }
        // Pass to the field's delimiter, over anything the field left.
        p = after;
        while (p < end && *p != igs_param_delim && *p != igs_record_delim) ++p;
        if (p == end) break;
        if (*p != igs_param_delim) break;   // the record delimiter ends the section
        ++p;
    }
}

void igs_start_text_append(std::string& start, const char* rec) {
    int n = IGS_DATA_COLUMNS;
    while (n > 0 && (rec[n - 1] == ' ' || static_cast<unsigned char>(rec[n - 1]) < 0x20)) --n;
    if (n == 0) return;
    start.append(rec, static_cast<size_t>(n));
    start += '\n';
}

int read_global(const Source& src) {
    igs_init_global();
    ByteInput in;
    if (!src.open(in)) {
        mes_error(IGS_MSG_CANNOT_OPEN, src.path);
        return 0;
    }
    skip_bom(in);
    char rec[IGS_RECORD_SIZE];
    Oddities odd;
    std::string start, global;
    while (next_record(in, rec, odd)) {
        char l = letter_of(rec);
        if (l == 'D') break;
        if (l == 'S') igs_start_text_append(start, rec);
        if (l == 'G') global.append(rec, IGS_DATA_COLUMNS);
    }
    if (!start.empty()) igs_global_set_string(&igs_global->start_text, s_lib_strdup(start.c_str(), TAG_STRING));
    parse_global(global);
    unit_factor = igs_global->units_flag == IGS_UNITS_INCH ? IGS_INCH_UNIT_FACTOR : 1.0;
    return 1;
}

// What the P records of one entity held, collected over its groups of
// records (a writer may interleave them) until the end of the read.
struct ParamStats {
    int32_t records = 0;      // P records found
    int32_t groups = 0;       // runs of consecutive records
    bool terminated = false;  // its data reached the record delimiter
};

// Parameter data of the entity whose P records are being read.
struct PendingParams {
    IgesEntity* entity = nullptr;
    ParamStats* stats = nullptr;
    int32_t de = 0;            // DE pointer of the last P record (0: none yet)
    int32_t records = 0;       // records in data
    std::string data;          // columns 1-64 of each record, '\n' between
};

void flush_params(PendingParams& pp) {
    IgesEntity* e = pp.entity;
    if (!e) return;
    pp.entity = nullptr;
    ParamStats& st = *pp.stats;
    const bool first = st.groups++ == 0;
    st.records += pp.records;
    if (first) e->first_text = tableau_text_global.count;
    const char* p = pp.data.data();
    const char* end = p + pp.data.size();
    // The entity-type field comes first; a later run of records goes on
    // where the previous one stopped.
    if (first) {
        while (p < end && *p != igs_param_delim && *p != igs_record_delim) ++p;
        if (p < end && *p == igs_record_delim) st.terminated = true;
        if (p == end || *p == igs_record_delim) return;
        ++p;
    }
    igs_parse_notes = 0;
    const int32_t strings_before = tableau_text_global.count;
    const double* v = igs_parse_parameters(p, end);
    // The entity's strings are those that follow its first index without a
    // gap; a later run of records after other entities' strings adds none.
    if (e->first_text + e->text_count == strings_before)
        e->text_count += tableau_text_global.count - strings_before;
    if (igs_parse_notes & IGS_NOTE_TERMINATED) st.terminated = true;
    if (igs_parse_notes & IGS_NOTE_SHORT_STRING)
        igs_trace("IGES DE %d: a string runs past the parameter data", e->seq);
    if (igs_parse_notes & IGS_NOTE_GARBAGE)
        igs_trace("IGES DE %d: text between a string and its delimiter ignored", e->seq);
    if (!v) return;
    int32_t n = param_count(v);
    if (!e->params) {
        e->params = param_list_make(v + 1, n);
    } else {
        double* copy = param_list_make(v + 1, n);
        param_list_concat(&e->params, copy);
        param_list_free(&copy);
    }
}

char* label_of(const char* rec) {
    const int from = 57, to = 64;
    int n = to - from + 1;
    const char* s = rec + from - 1;
    while (n > 0 && (s[n - 1] == ' ' || static_cast<unsigned char>(s[n - 1]) < 0x20)) --n;
    if (n == 0) return nullptr;
    char* label = static_cast<char*>(s_lib_alloc(static_cast<uint32_t>(n + 1), 1, TAG_LABEL));
    if (!label) mes_fatal(IGS_FATAL_NO_MEMORY);
    std::memcpy(label, s, static_cast<size_t>(n));
    return label;
}

// The entities in file order with what their P records held. A P record's
// entity is looked up as the last one or its successor first (parameter
// records come in directory order), else in a table of numbers.
class EntityTable {
public:
    void append(IgesEntity* e) {
        entities_.push_back(e);
        stats_.emplace_back();
        if (built_) map_.emplace(e->seq, entities_.size() - 1);
    }
    // Index of the entity numbered seq, or -1.
    long find(int32_t seq) {
        if (seq < 0) seq = seq == INT32_MIN ? INT32_MAX : -seq;
        const size_t n = entities_.size();
        if (last_ < n && entities_[last_]->seq == seq) return static_cast<long>(last_);
        const size_t next = last_ < n ? last_ + 1 : 0;
        if (next < n && entities_[next]->seq == seq) return static_cast<long>(last_ = next);
        if (!built_) {
            for (size_t k = 0; k < n; ++k) map_.emplace(entities_[k]->seq, k);
            built_ = true;
        }
        auto it = map_.find(seq);
        if (it == map_.end()) return -1;
        return static_cast<long>(last_ = it->second);
    }
    IgesEntity* entity(long k) const { return entities_[static_cast<size_t>(k)]; }
    ParamStats* stats(long k) { return &stats_[static_cast<size_t>(k)]; }
    size_t size() const { return entities_.size(); }

private:
    std::vector<IgesEntity*> entities_;
    std::vector<ParamStats> stats_;
    size_t last_ = SIZE_MAX;
    bool built_ = false;
    std::unordered_map<int32_t, size_t> map_;
};

// The directory fields of an entity from its two records. A second record
// of another section (a directory section cut short) is not taken: it is
// left in held for the reading loop. False at the end of the file. The
// second record, when taken, is left in second (*taken set).
bool read_directory_pair(ByteInput& in, const char* first, IgesEntity* e, Oddities& odd,
                         char held[IGS_RECORD_SIZE], bool* has_held, char second[IGS_RECORD_SIZE],
                         bool* taken) {
    e->type = int_field(first, 1, 8);
    e->param_pointer = int_field(first, 9, 16);
    e->structure = int_field(first, 17, 24);
    e->line_font = int_field(first, 25, 32);
    e->level = int_field(first, 33, 40);
    e->view = int_field(first, 41, 48);
    e->matrix = int_field(first, 49, 56);
    e->status = int_field(first, 65, 72);
    e->seq = int_field(first, 74, 80);
    if (!next_record(in, second, odd)) {
        e->damage |= IGS_DAMAGE_DIRECTORY;
        return false;
    }
    if (odd.last_cut) e->damage |= IGS_DAMAGE_DIRECTORY;
    char l = letter_of(second);
    if (l == 'P' || l == 'T' || l == 'S' || l == 'G') {
        igs_trace("IGES DE %d: second directory record missing", e->seq);
        std::memcpy(held, second, IGS_RECORD_SIZE);
        *has_held = true;
        return true;
    }
    *taken = true;
    e->label = label_of(second);
    e->form = int_field(second, 33, 40);
    e->colour = int_field(second, 17, 24);
    e->line_weight = int_field(second, 9, 16);
    e->param_line_count = int_field(second, 25, 32);
    return true;
}

void show_progress(const ByteInput& in, int* shown) {
    if (in.size() == 0) return;
    int pct = static_cast<int>(in.consumed() * 100 / in.size());
    if (pct > 100) pct = 100;
    if (pct <= *shown) return;
    *shown = pct;
    mes_print_status(IGS_MSG_READ_PERCENT, pct);
    if (g_progress) g_progress(pct);
}

// The nested 124 matrices: each 124 whose matrix field names another takes
// the composition with it, the outer chain first. A chain that closes on
// itself leaves the 124s of the loop without their outer matrix; a field
// that names no 124 with parameters is dropped.
void igs_compose_nested(IgesEntity* head) {
    bool any = false;
    for (IgesEntity* e = head; e && !any; e = e->next)
        any = e->type == IGS_MATRIX_TYPE && e->matrix != 0;
    if (!any) return;
    std::unordered_map<int32_t, IgesEntity*> by_seq;
    for (IgesEntity* e = head; e; e = e->next) by_seq.emplace(e->seq, e);
    auto outer_of = [&](const IgesEntity* e) -> IgesEntity* {
        int32_t n = e->matrix < 0 ? -e->matrix : e->matrix;
        auto it = by_seq.find(n);
        if (it == by_seq.end()) return nullptr;
        IgesEntity* o = it->second;
        return (o->type == IGS_MATRIX_TYPE && o->params) ? o : nullptr;
    };
    // 1 on the current path, 2 resolved.
    std::unordered_map<IgesEntity*, int> state;
    std::vector<IgesEntity*> path;
    for (IgesEntity* e = head; e; e = e->next) {
        if (e->type != IGS_MATRIX_TYPE || e->matrix == 0 || state[e] == 2) continue;
        path.clear();
        IgesEntity* cur = e;
        size_t loop_from = SIZE_MAX;
        while (cur && cur->matrix != 0 && state[cur] == 0) {
            state[cur] = 1;
            path.push_back(cur);
            cur = outer_of(cur);
        }
        if (cur && state[cur] == 1) {
            for (size_t i = 0; i < path.size(); ++i)
                if (path[i] == cur) loop_from = i;
        }
        for (size_t k = path.size(); k-- > 0;) {
            IgesEntity* m = path[k];
            IgesEntity* outer = outer_of(m);
            if (k >= loop_from) {
                igs_trace("IGES DE %d: 124 matrix chain loops, outer matrix ignored", m->seq);
            } else if (!outer) {
                igs_trace("IGES DE %d: matrix field %d names no 124 matrix", m->seq, m->matrix);
            } else if (m->params) {
                double* composed = igs_matrix_compose(outer->params, m->params);
                param_list_free(&m->params);
                m->params = composed;
            }
            m->matrix = 0;
            state[m] = 2;
        }
    }
}

bool blank_record(const char* rec) {
    for (int k = 0; k < IGS_RECORD_SIZE; ++k)
        if (rec[k] != ' ') return false;
    return true;
}

// An entity whose parameter data is missing or stops before its record
// delimiter with fewer records than its directory entry counts lost data:
// it keeps no parameters, so it is padded and converted by nothing. The
// null entity (type 0) may go without data.
void mark_cut_entities(EntityTable& table) {
    for (size_t k = 0; k < table.size(); ++k) {
        IgesEntity* e = table.entity(static_cast<long>(k));
        const ParamStats& st = *table.stats(static_cast<long>(k));
        if (e->type != 0) {
            if (st.groups == 0)
                e->damage |= IGS_DAMAGE_NO_PARAMS;
            else if (!st.terminated && st.records < e->param_line_count)
                e->damage |= IGS_DAMAGE_CUT_PARAMS;
        }
        if (e->damage) param_list_free(&e->params);
    }
}

// An entity placed by a damaged 124 (or, in a file that stops early, by
// one that would have come after the end) cannot be placed: it is damaged
// too. Chains are followed iteratively, each entity resolved once.
void mark_misplaced_entities(IgesEntity* head, bool terminated) {
    std::unordered_map<int32_t, IgesEntity*> by_seq;
    bool any = false;
    int32_t last_de = 0;
    for (IgesEntity* e = head; e; e = e->next) {
        by_seq.emplace(e->seq, e);
        any = any || e->matrix != 0;
        last_de = std::max(last_de, e->seq);
    }
    if (!any) return;
    enum : uint8_t { UNKNOWN, ON_PATH, DONE };
    std::unordered_map<IgesEntity*, uint8_t> state;
    std::vector<IgesEntity*> path;
    for (IgesEntity* e = head; e; e = e->next) {
        if (e->matrix == 0 || state[e] == DONE) continue;
        path.clear();
        IgesEntity* cur = e;
        bool bad = false;
        while (cur && state[cur] == UNKNOWN) {
            state[cur] = ON_PATH;
            path.push_back(cur);
            if (cur->damage) {
                bad = true;
                break;
            }
            if (cur->matrix == 0) break;
            const int32_t n = cur->matrix < 0 ? -cur->matrix : cur->matrix;
            auto it = by_seq.find(n);
            if (it == by_seq.end()) {
                bad = !terminated && n > last_de;
                cur = nullptr;
                break;
            }
            // A field naming something else is dropped later, as in a whole file.
            cur = it->second->type == IGS_MATRIX_TYPE ? it->second : nullptr;
        }
        // A resolved entity ends the walk with its own verdict.
        if (cur && state[cur] == DONE) bad = cur->damage != 0;
        for (IgesEntity* m : path) {
            if (bad && !m->damage) {
                m->damage |= IGS_DAMAGE_MATRIX;
                param_list_free(&m->params);
            }
            state[m] = DONE;
        }
    }
}

IgesEntity* read_entities(const Source& src, IgesGlobal** global_out) {
    igs_curve_name_counter = 0;
    igs_surface_name_counter = 0;
    igs_find_reset();
    igs_completeness_reset();
    IgsReadCompleteness& done = igs_read_completeness;
    if (global_out) *global_out = nullptr;
    if (!read_global(src)) return nullptr;
    if (global_out) *global_out = igs_global;
    ByteInput in;
    if (!src.open(in)) {
        mes_error(IGS_MSG_CANNOT_OPEN, src.path);
        return nullptr;
    }
    done.opened = true;
    skip_bom(in);
    IgesEntity* head = nullptr;
    IgesEntity* tail = nullptr;
    Oddities odd;
    PendingParams pp;
    EntityTable table;
    char rec[IGS_RECORD_SIZE];
    char held[IGS_RECORD_SIZE];
    int shown = 0;
    bool has_held = false;
    bool last_unknown = false;   // the last record was counted as of no section
    // Letter and number of the last whole record, read once at the end.
    char last_trailer[TRAILER_SIZE] = {};
    auto took = [&](const char* record) {
        std::memcpy(last_trailer, record + IGS_DATA_COLUMNS, TRAILER_SIZE);
        last_unknown = false;
    };
    while (has_held || next_record(in, rec, odd)) {
        if (has_held) {
            std::memcpy(rec, held, IGS_RECORD_SIZE);
            has_held = false;
        }
        show_progress(in, &shown);
        console_spinner(1);
        char l = letter_of(rec);
        if (is_section_letter(l)) took(rec);
        if (l == 'T') {
            odd.saw_t = true;
            break;
        }
        if (l == 'S' || l == 'G') continue;
        if (l == 'D') {
            flush_params(pp);
            pp.de = 0;
            IgesEntity* e = igs_entity_append(&head, &tail);
            char second[IGS_RECORD_SIZE];
            bool taken = false;
            bool more = read_directory_pair(in, rec, e, odd, held, &has_held, second, &taken);
            if (taken && !odd.last_cut) took(second);
            table.append(e);
            if (!more) break;
            continue;
        }
        if (l != 'P') {
            last_unknown = !blank_record(rec);
            if (last_unknown) ++odd.unknown_letters;
            continue;
        }
        int32_t de = int_field(rec, 66, 72);
        if (de != pp.de || !pp.entity) {
            flush_params(pp);
            bool same = de == pp.de;
            pp.de = de;
            pp.data.clear();
            pp.records = 0;
            const long k = same ? -1 : table.find(de);
            if (k < 0) {
                ++odd.orphan_p;   // a record of an entity that is not listed
                continue;
            }
            pp.entity = table.entity(k);
            pp.stats = table.stats(k);
        } else {
            pp.data += RECORD_MARK;
        }
        pp.data.append(rec, IGS_PARAM_COLUMNS);
        ++pp.records;
    }
    flush_params(pp);
    // Records after the terminate section are not read, but not dropped
    // without a word either.
    long after_t = 0;
    if (odd.saw_t)
        while (next_record(in, rec, odd))
            if (!blank_record(rec) && letter_of(rec) != 'T') ++after_t;
    if (g_progress) g_progress(100);

    if (last_trailer[0]) {
        char last[IGS_RECORD_SIZE];
        std::memcpy(last + IGS_DATA_COLUMNS, last_trailer, TRAILER_SIZE);
        done.any_record = true;
        done.last_letter = last_trailer[0];
        done.last_seq = int_field(last, LETTER_COLUMN + 1, IGS_RECORD_SIZE);
    }
    done.terminated = odd.saw_t;
    done.after_terminate = static_cast<int32_t>(std::min<long>(after_t, INT32_MAX));
    done.ends_in_record = !odd.saw_t && odd.last_cut;
    // The piece of a record the file ends in is told as such, not as a
    // record of no section.
    if (done.ends_in_record && last_unknown) --odd.unknown_letters;
    done.orphan_records = static_cast<int32_t>(std::min<long>(odd.orphan_p, INT32_MAX));
    done.unknown_records = static_cast<int32_t>(std::min<long>(odd.unknown_letters, INT32_MAX));
    if (odd.short_records) igs_trace("IGES: %ld records shorter than 80 columns, padded", odd.short_records);
    if (odd.long_records) igs_trace("IGES: %ld records with blanks after column 80", odd.long_records);
    if (odd.unknown_letters) igs_trace("IGES: %ld records of no known section ignored", odd.unknown_letters);
    if (odd.orphan_p) igs_trace("IGES: %ld parameter records of no listed entity ignored", odd.orphan_p);
    if (!odd.saw_t && head) igs_trace("IGES: no terminate section");
    if (after_t) igs_trace("IGES: %ld records after the terminate section ignored", after_t);

    mark_cut_entities(table);
    mark_misplaced_entities(head, done.terminated);
    for (IgesEntity* e = head; e; e = e->next)
        if (e->damage) {
            igs_note_damaged(e);
            igs_trace("IGES DE %d type %d: data missing or cut off (%u), not converted", e->seq,
                      e->type, e->damage);
        }
    igs_compose_nested(head);
    return head;
}

}  // namespace

void igs_set_read_progress(IgsReadProgressFn fn) { g_progress = fn; }

void igs_completeness_reset() {
    IgsReadCompleteness& c = igs_read_completeness;
    c.opened = c.any_record = c.terminated = c.ends_in_record = false;
    c.last_letter = 0;
    c.last_seq = 0;
    c.orphan_records = c.unknown_records = c.after_terminate = 0;
    c.damaged.clear();
}

void igs_note_damaged(const IgesEntity* e) {
    if (e) igs_read_completeness.damaged.push_back({e->seq, e->type, e->damage});
}

bool igs_read_damaged() {
    const IgsReadCompleteness& c = igs_read_completeness;
    return c.opened && c.any_record &&
           (!c.terminated || !c.damaged.empty() || c.orphan_records > 0 || c.unknown_records > 0 ||
            c.after_terminate > 0);
}

void igs_init_global() {
    if (!igs_global) {
        igs_global = static_cast<IgesGlobal*>(s_lib_alloc(1, sizeof(IgesGlobal), TAG_GLOBAL));
        if (!igs_global) mes_fatal(IGS_FATAL_NO_MEMORY);
    }
    IgesGlobal* g = igs_global;
    char** strings[] = {&g->start_text, &g->product_id, &g->file_name, &g->system_id,
                        &g->preprocessor_version, &g->receiving_id, &g->units_name, &g->date,
                        &g->author, &g->organisation};
    for (char** s : strings) igs_global_set_string(s, nullptr);
    std::memset(g, 0, sizeof *g);
    g->param_delim = IGS_DEFAULT_PARAM_DELIM;
    g->record_delim = IGS_DEFAULT_RECORD_DELIM;
    g->model_scale = 1.0;
    igs_param_delim = IGS_DEFAULT_PARAM_DELIM;
    igs_record_delim = IGS_DEFAULT_RECORD_DELIM;
    unit_factor = 1.0;
}

void igs_free_global() {
    if (!igs_global) return;
    igs_init_global();
    s_lib_free(igs_global, TAG_GLOBAL);
    igs_global = nullptr;
}

int igs_read_global(const char* path) { return read_global(Source{path, nullptr, 0}); }

IgesEntity* igs_read_entities(const char* path, IgesGlobal** global_out) {
    return read_entities(Source{path, nullptr, 0}, global_out);
}

IgesEntity* igs_read_entities_mem(const char* data, size_t size, const char* name,
                                  IgesGlobal** global_out) {
    static const char empty = '\0';
    return read_entities(Source{name ? name : "", data ? data : &empty, size}, global_out);
}
