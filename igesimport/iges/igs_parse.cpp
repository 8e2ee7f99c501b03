// Tokenisers of the reader: Hollerith strings, the reals of the global
// section, decimal numbers, and the parameter data of one entity, with the
// text table and the value buffer they fill.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "igesimport/iges/igs_internal.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

// Owns its strings. A null items means that no table exists yet; igs_text_table_add then makes one
// on first use.
IgsTextTable tableau_text_global = {nullptr, 0, 0};
// is_delim reads both delimiters afresh for each character, so they must be set before any field
// is split.
char igs_param_delim = IGS_DEFAULT_PARAM_DELIM;
char igs_record_delim = IGS_DEFAULT_RECORD_DELIM;
// Bits are only ORed in here, so notes gather over successive calls until a caller clears them.
unsigned igs_parse_notes = 0;

namespace {

constexpr const char* TAG_TEXT_TABLE = "tableau_text_global";
constexpr const char* TAG_TEXT = "igs_text";
constexpr const char* TAG_VALUES = "igs_value_buffer";
constexpr char RECORD_MARK = '\n';
constexpr int32_t VALUE_BUFFER_ROOM = 64;
constexpr int32_t MAX_SLOTS = INT32_MAX / 8 - 1;   // what a 32-bit size can hold

// Value buffer: element 0 the count, then the values; capacity in slots.
double* g_values = nullptr;
int32_t g_values_cap = 0;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }
bool is_delim(char c) { return c == igs_param_delim || c == igs_record_delim; }

// Makes room for slots doubles, the count in element 0 included. Capacity starts at 64 and then
// doubles, so asking for 65 gives 128. The doubling is done in 64 bits so that it cannot overflow
// before the cap. The buffer may move, which makes older pointers into it stale.
void values_reserve(int32_t slots) {
    if (slots <= g_values_cap) return;
    if (slots > MAX_SLOTS) mes_fatal(IGS_FATAL_NO_MEMORY);
    int64_t want = g_values_cap < VALUE_BUFFER_ROOM ? VALUE_BUFFER_ROOM : 2 * static_cast<int64_t>(g_values_cap);
    if (want < slots) want = slots;
    if (want > MAX_SLOTS) want = MAX_SLOTS;
    double* grown = static_cast<double*>(
        s_lib_realloc(g_values, static_cast<uint32_t>(want), sizeof(double), TAG_VALUES));
    if (!grown) mes_fatal(IGS_FATAL_NO_MEMORY);
    g_values = grown;
    g_values_cap = static_cast<int32_t>(want);
}

void values_push(double v) {
    int32_t n = static_cast<int32_t>(g_values[0]);
    // With n values stored, the new one lands in slot n + 1, and counting element 0 that takes n +
    // 2 slots.
    values_reserve(n + 2);
    g_values[n + 1] = v;
    g_values[0] = n + 1;
}

// 10^k for the exact fast path (every power up to 22 is exact in a double).
constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int FAST_POW_MAX = 22;
constexpr uint64_t FAST_MANTISSA_MAX = 1ull << 53;
// The largest number of 19 digits is below 2^64, so the mantissa cannot overflow; a 20th digit
// could make it.
constexpr int MANTISSA_DIGITS_MAX = 19;
// Stops the exponent from growing before an int overflows: the last step taken starts below 100000
// and so ends below 1000000.
constexpr int EXPONENT_CAP = 100000;

}  // namespace

void igs_trace(const char* format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    trace_line(line);
}

void igs_text_table_create(int32_t room) {
    igs_text_table_free();
    // A capacity of 0 would stay 0 when igs_text_table_add doubles it.
    if (room < 1) room = 1;
    tableau_text_global.items = static_cast<char**>(
        s_lib_alloc(static_cast<uint32_t>(room), sizeof(char*), TAG_TEXT_TABLE));
    if (!tableau_text_global.items) mes_fatal(IGS_FATAL_NO_MEMORY);
    tableau_text_global.capacity = room;
}

// Takes over text, which igs_text_table_free later releases under TAG_TEXT, and returns its index.
// Growing may move items, but the strings stay where they are.
int32_t igs_text_table_add(char* text) {
    IgsTextTable& t = tableau_text_global;
    if (!t.items) igs_text_table_create(IGS_TEXT_TABLE_ROOM);
    if (t.count == t.capacity) {
        // Doubling keeps a file of a million notes linear.
        int64_t want = 2 * static_cast<int64_t>(t.capacity);
        if (want > INT32_MAX / static_cast<int64_t>(sizeof(char*))) mes_fatal(IGS_FATAL_NO_MEMORY);
        char** grown = static_cast<char**>(
            s_lib_realloc(t.items, static_cast<uint32_t>(want), sizeof(char*), TAG_TEXT_TABLE));
        if (!grown) mes_fatal(IGS_FATAL_NO_MEMORY);
        t.items = grown;
        t.capacity = static_cast<int32_t>(want);
    }
    t.items[t.count] = text;
    return t.count++;
}

const char* igs_text_at(int32_t i) {
    if (i < 0 || i >= tableau_text_global.count) return nullptr;
    return tableau_text_global.items[i];
}

void igs_text_table_free() {
    IgsTextTable& t = tableau_text_global;
    for (int32_t i = 0; i < t.count; ++i)
        if (t.items[i]) s_lib_free(t.items[i], TAG_TEXT);
    if (t.items) s_lib_free(t.items, TAG_TEXT_TABLE);
    t = {nullptr, 0, 0};
}

void igs_free_value_buffer() {
    if (g_values) s_lib_free(g_values, TAG_VALUES);
    g_values = nullptr;
    g_values_cap = 0;
}

// Reads a string such as 5HHELLO and returns a new copy that the caller owns. On a null return the
// cursor is still at text, so the same characters can be read again as a number; declared keeps
// the count that was read.
char* igs_parse_hollerith(const char* text, const char* end, const char** cursor,
                          int32_t* declared, bool* missing_h) {
    *cursor = text;
    *declared = 0;
    *missing_h = false;
    const char* p = text;
    while (p < end && (is_blank(*p) || *p == RECORD_MARK)) ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    int64_t n = 0;
    while (p < end && is_digit(*p)) {
        // Once n reaches INT32_MAX further digits are skipped, which keeps it far inside 64 bits;
        // it is cut to INT32_MAX afterwards.
        if (n < INT32_MAX) n = n * 10 + (*p - '0');
        ++p;
    }
    if (n > INT32_MAX) n = INT32_MAX;
    *declared = static_cast<int32_t>(n);
    // The H may stand at the start of the next record, after the blanks
    // that fill this one.
    const char* h = p;
    while (h < end && is_blank(*h)) ++h;
    if (h < end && *h == RECORD_MARK) {
        while (h < end && *h == RECORD_MARK) ++h;
    } else {
        // Blanks before the H are accepted only when a record mark follows them. For "3 HABC" h
        // goes back to the blank and the field is no string.
        h = p;
    }
    if (h == end) {
        *missing_h = true;
        return nullptr;
    }
    if (*h != 'H' || n == 0) return nullptr;
    // Count what the text holds: record marks are not characters of the string.
    const char* q = h + 1;
    int64_t got = 0;
    const char* stop = q;
    // Stops at the declared count or at the end of the text, so a huge count cannot ask for more
    // memory than the text justifies. With n = 5, "AB", a record mark and "CDE" advance stop by
    // six characters and got by five.
    while (stop < end && got < n) {
        if (*stop != RECORD_MARK) ++got;
        ++stop;
    }
    char* s = static_cast<char*>(s_lib_alloc(static_cast<uint32_t>(got + 1), 1, TAG_TEXT));
    if (!s) return nullptr;   // read as the number before the H
    int64_t k = 0;
    for (; q < stop; ++q)
        if (*q != RECORD_MARK) s[k++] = *q;
    s[k] = '\0';
    if (got < n) igs_parse_notes |= IGS_NOTE_SHORT_STRING;
    *cursor = stop;
    return s;
}

// Reads the number at the front of the range and ignores what follows; without digits the result
// is 0. For 1.5D2 the mantissa is 15, scale -1 and exponent 2, so e10 is 1 and the result 150.
double igs_decimal(const char* text, const char* end) {
    const char* p = text;
    while (p < end && is_blank(*p)) ++p;
    const char* start = p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0;        // significant digits kept in mantissa
    int scale = 0;         // power of ten applied to mantissa
    bool any = false;
    bool exact = true;     // every digit fitted into mantissa
    for (; p < end && is_digit(*p); ++p) {
        any = true;
        // Leading zeros must not use up the 19 digits. After the point they still lower scale:
        // 0.05 ends as mantissa 5 with scale -2.
        if (mantissa == 0 && *p == '0') continue;
        if (digits < MANTISSA_DIGITS_MAX) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            ++digits;
        } else {
            // A dropped digit before the point still counts as a power of ten; one dropped after
            // the point changes only the precision.
            ++scale;
            exact = false;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && is_digit(*p); ++p) {
            any = true;
            if (mantissa == 0 && *p == '0') {
                --scale;
                continue;
            }
            if (digits < MANTISSA_DIGITS_MAX) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
                ++digits;
                --scale;
            } else {
                exact = false;
            }
        }
    }
    if (!any) return 0.0;
    const char* number_end = p;
    int exponent = 0;
    if (p < end && is_exponent(*p)) {
        const char* q = p + 1;
        bool eneg = false;
        if (q < end && (*q == '+' || *q == '-')) eneg = *q++ == '-';
        // The exponent counts only when a digit follows, so 1E+ reads as 1 and number_end stays
        // before the letter.
        if (q < end && is_digit(*q)) {
            for (; q < end && is_digit(*q); ++q)
                if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (*q - '0');
            if (eneg) exponent = -exponent;
            number_end = q;
        }
    }
    if (mantissa == 0) return negative ? -0.0 : 0.0;
    int e10 = scale + exponent;
    // Exact when both the digits and the power of ten are exact doubles.
    if (exact && mantissa <= FAST_MANTISSA_MAX && e10 >= -FAST_POW_MAX && e10 <= FAST_POW_MAX) {
        double v = static_cast<double>(mantissa);
        v = e10 < 0 ? v / POW10[-e10] : v * POW10[e10];
        return negative ? -v : v;
    }
    // Correct rounding of the rest: the C conversion of a clean copy.
    std::string copy(start, number_end);
    // strtod does not know D as an exponent letter. The copy begins at the sign, so the sign needs
    // no separate handling here.
    for (char& c : copy)
        if (c == 'D' || c == 'd') c = 'E';
    errno = 0;
    return std::strtod(copy.c_str(), nullptr);
}

// Gathers the characters of a number up to the next delimiter and skips the rest, so "1 000.5"
// reads as 1000.5. The cursor stops on the delimiter, not after it. An empty field returns 0 and
// leaves value alone.
int igs_parse_real(const char* text, const char* end, const char** cursor, double* value) {
    const char* p = text;
    while (p < end && is_blank(*p)) ++p;
    std::string collected;
    for (; p < end && !is_delim(*p); ++p) {
        char c = *p;
        if (is_digit(c) || c == '+' || c == '-' || c == '.')
            collected += c;
        else if (is_exponent(c))
            collected += 'E';
    }
    *cursor = p;
    if (collected.empty()) return 0;
    *value = igs_decimal(collected.data(), collected.data() + collected.size());
    return 1;
}

// Returns the shared buffer, which the next call overwrites, or null when no number was found.
// Strings go to the text table and take no slot: "7,3HABC,9;" gives a count of 2 with the values 7
// and 9.
const double* igs_parse_parameters(const char* text, const char* end) {
    values_reserve(VALUE_BUFFER_ROOM);
    g_values[0] = 0;
    const char* p = text;
    while (p < end) {
        const char* q = p;
        while (q < end && (is_blank(*q) || *q == RECORD_MARK)) ++q;
        if (q == end) break;
        const char* after = nullptr;
        int32_t declared;
        bool missing_h;
        char* s = igs_parse_hollerith(q, end, &after, &declared, &missing_h);
        if (s) {
            igs_text_table_add(s);
            const char* r = after;
            while (r < end && (is_blank(*r) || *r == RECORD_MARK)) ++r;
            // Text between the end of a string and its delimiter is skipped and noted; otherwise
            // it would be read as a field of its own and shift the later values.
            if (r < end && !is_delim(*r)) {
                igs_parse_notes |= IGS_NOTE_GARBAGE;
                while (r < end && !is_delim(*r)) ++r;
            }
            if (r < end && *r == igs_record_delim) igs_parse_notes |= IGS_NOTE_TERMINATED;
            if (r == end || *r == igs_record_delim) break;
            p = r + 1;
            continue;
        }
        // A number up to the next delimiter or the end of its record.
        const char* t = q;
        while (t < end && !is_delim(*t) && *t != RECORD_MARK) ++t;
        bool blank = true;
        for (const char* b = q; b < t; ++b)
            if (!is_blank(*b)) blank = false;
        if (t < end && is_delim(*t)) {
            // An empty field keeps its place as 0: "1,,3;" gives 1, 0, 3.
            values_push(igs_decimal(q, t));
            if (*t == igs_record_delim) {
                igs_parse_notes |= IGS_NOTE_TERMINATED;
                break;
            }
            p = t + 1;
            continue;
        }
        // The record ends without a delimiter: a value only when one stands there.
        if (!blank) values_push(igs_decimal(q, t));
        p = t < end ? t + 1 : t;
    }
    return g_values[0] > 0 ? g_values : nullptr;
}
