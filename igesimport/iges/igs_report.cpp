/*
 * Writes the plain-text report of one conversion: the global section, entity counts by type and
 * form, database elements kept or not, types left unconverted, and what was damaged in the input.
 * report_write creates the file and writes the sections in that order; report_append_sizes then
 * adds the two file sizes at the end, so it has to run second. The figures come from shared state
 * that must be filled beforehand: igs_statistics, report_unconverted, igs_read_completeness and
 * the element tables. Wording is fetched from the message catalogue by number, and small tables
 * here tie counter rows to those numbers.
 */
#include "igesimport/iges/igs_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/utils.h"
#include "platform/igs/filestat.h"

// Indexed like igs_statistics.type_count: row r stands for type r + IGS_STAT_FIRST_TYPE. It keeps
// its counts until report_reset_unconverted is called, so a second run without that call would add
// to the first.
int32_t report_unconverted[IGS_STAT_TYPE_ROWS];

namespace {

// Titles, column heads and element labels (message numbers).
constexpr int L_TITLE = 371;
constexpr int L_STATISTICS = 372;
constexpr int L_TYPE = 373;
constexpr int L_FORM = 374;
constexpr int L_COUNT = 375;
constexpr int L_ELEMENTS = 376;
constexpr int L_KEPT = 377;
constexpr int L_NOT_KEPT = 378;
// This message is also the label of form 15 in k406Rows, so a change to its text shows in the
// column heads and in that row.
constexpr int L_NAME = 337;
constexpr int L_INPUT_SIZE = 379;
constexpr int L_OUTPUT_SIZE = 380;
// Label of the start text. The parameters follow in step, Gn having message 342 + n: G1 is 343,
// G14 is 356 and G24 is 366.
constexpr int L_GLOBAL_FIRST = 342;
constexpr int L_VERSION = 365;
constexpr int L_STANDARD = 366;
constexpr int L_UNTRIMMED = 368;
constexpr int L_TRIMMED = 369;

constexpr const char* TITLE_FORMAT = "%50s\n";
constexpr const char* TITLE_DASHES = "-------------------";
constexpr const char* STATISTICS_DASHES = "----------------------";
constexpr const char* ELEMENTS_DASHES = "---------------------------";
constexpr int L_UNCONVERTED = 410;
constexpr int L_NO_LABEL = 411;
constexpr int L_DAMAGED = 412;
constexpr int L_DE = 413;
constexpr int L_REASON = 414;
constexpr int L_AND_MORE = 420;
constexpr int L_UNITS_FLAG = 356;

// Statements on a damaged file, and the reasons of a damaged entity.
constexpr int M_ENDS_AFTER = 451;
constexpr int M_ENDS_INSIDE = 452;
constexpr int M_DAMAGED_COUNT = 453;
constexpr int M_ORPHANS = 454;
constexpr int M_UNKNOWN = 455;
constexpr int M_AFTER_TERMINATE = 457;
struct Reason {
    uint32_t bit;
    int message;
};
// The order is a priority, because reason_text stops at the first bit that is set. An entity with
// both IGS_DAMAGE_DIRECTORY and IGS_DAMAGE_BAD_COUNT is listed with message 417 only.
const Reason kReasons[] = {{IGS_DAMAGE_DIRECTORY, 417}, {IGS_DAMAGE_NO_PARAMS, 415},
                           {IGS_DAMAGE_CUT_PARAMS, 416}, {IGS_DAMAGE_MATRIX, 418},
                           {IGS_DAMAGE_BAD_COUNT, 419}};

// Unit names by G14 flag (1 to 11), flag 3 naming G15's text.
constexpr int M_UNITS_NOT_GIVEN = 470;
// Base for flags that have a fixed name: flag 1 gives 471 and flag 11 gives 481. Flag 0 falls on
// 470 itself, the "not given" text, and flag 3 on 473, which takes the name from G15 as its
// argument.
constexpr int M_UNITS_FIRST = 470;
constexpr int M_UNITS_NAMED = 473;
constexpr int M_UNITS_UNKNOWN = 482;
constexpr int M_UNITS_UNNAMED = 483;
constexpr int32_t UNITS_FLAG_NAMED = 3;
constexpr int32_t UNITS_FLAG_LAST = 11;

// Line formats, each built from a template and three field widths.
constexpr const char* T_HEADS = "%%-%ds%%-%ds%%-%ds%%s\n";
// The conversions left after building decide the argument types: here int, string, int, string.
// The compiler cannot check calls that use a built format, so a change to a template has to be
// carried through by hand to each fprintf that uses it.
constexpr const char* T_TYPE_ROW = "%%-%dd%%-%ds%%-%dd%%s\n";
constexpr const char* T_RANGE = "%%-%ds%%-%ds%%-%dd%%s\n";
constexpr const char* T_SINGLE_FORM = "%%-%ds%%-%dd%%-%dd%%s\n";
constexpr const char* T_ELEMENT = "%%-%ds%%-%dd%%-%dd%%d\n";

struct TypeLabel {
    int16_t type;
    int16_t message;
};
// Searched from front to back by type, so the order of the pairs does not matter. A type without a
// pair gets 0 from report_type_label and is printed with the L_NO_LABEL text.
const TypeLabel kTypeLabels[] = {
    {100, 206}, {102, 219}, {104, 247}, {106, 248}, {108, 249}, {110, 202}, {112, 250},
    {114, 251}, {116, 252}, {118, 215}, {120, 213}, {122, 214}, {123, 389}, {124, 253},
    {125, 254}, {126, 255}, {128, 256}, {130, 257}, {132, 258}, {134, 259}, {136, 260},
    {138, 261}, {140, 262}, {141, 390}, {142, 263}, {143, 391}, {144, 264}, {146, 265},
    {148, 266}, {150, 267}, {152, 268}, {154, 269}, {156, 270}, {158, 271}, {160, 272},
    {162, 273}, {164, 274}, {168, 275}, {180, 276}, {182, 392}, {184, 277}, {186, 393},
    {190, 394}, {192, 395}, {194, 396}, {196, 397}, {198, 398}, {202, 226}, {204, 399},
    {206, 228}, {208, 224}, {210, 229}, {212, 223}, {213, 400}, {214, 278}, {216, 225},
    {218, 279}, {220, 280}, {222, 227}, {228, 281}, {230, 232}, {302, 282}, {304, 283},
    {306, 284}, {308, 285}, {310, 286}, {312, 287}, {314, 288}, {316, 401}, {320, 289},
    {322, 290}, {402, 291}, {404, 221}, {406, 292}, {408, 293}, {410, 220}, {412, 294},
    {414, 295}, {416, 296}, {418, 297}, {420, 298}, {422, 299}, {430, 300}, {502, 402},
    {504, 403}, {508, 404}, {510, 405}, {514, 406},
};

struct RangeRow {
    int32_t row;
    const char* text;
    int16_t message;
};
// Rows that gather a whole range of types. They have no single type number to print, so
// write_type_row looks here first and prints the range text in the type column.
const RangeRow kRangeRows[] = {
    {IGS_STAT_ROW_600, "600-699", 301},
    {IGS_STAT_ROW_5001, "5001-9999", 302},
    {IGS_STAT_ROW_10000, "10000-99999", 301},
};

// One row of a form table: a range text, or a single form number (0 for
// a range).
struct FormRow {
    const char* text;
    // Also the switch between the two line formats: above 0 the number is printed, at 0 the text
    // is. A single form can therefore be given as text too, as "40" and "63" are in k106Rows.
    int32_t form;
    int16_t message;
};
// Row k labels counter k of igs_statistics.form106, and the other form tables pair with their
// counters in the same way, so the order must match the code that counts. If the size constant
// grows without a new row here, the last row is zero-filled and its text is null.
const FormRow k106Rows[IGS_STAT_106_ROWS] = {
    {"1-3", 0, 205}, {"11-13", 0, 303}, {"20-21", 0, 304},
    {"31-38", 0, 305}, {"40", 0, 306}, {"63", 0, 307}};
const FormRow k212Rows[IGS_STAT_212_ROWS] = {{"0-8", 0, 308}, {"100-105", 0, 309}};
// The index is not the form number, since forms without a row are skipped: index 5 is form 7 and
// index 6 is form 9.
const FormRow k402Rows[IGS_STAT_402_ROWS] = {
    {"", 1, 310},  {"", 2, 311},  {"", 3, 312},  {"", 4, 313},  {"", 5, 314},
    {"", 7, 315},  {"", 9, 316},  {"", 12, 317}, {"", 13, 318}, {"", 14, 319},
    {"", 15, 320}, {"", 16, 321}, {"", 18, 322}, {"5001-9999", 0, 323}};
const FormRow k406Rows[IGS_STAT_406_ROWS] = {
    {"", 1, 324},  {"", 2, 325},  {"", 3, 326},  {"", 5, 327},  {"", 6, 328},
    {"", 7, 329},  {"", 8, 330},  {"", 9, 331},  {"", 10, 332}, {"", 11, 333},
    {"", 12, 334}, {"", 13, 335}, {"", 14, 336}, {"", 15, 337}, {"", 16, 338},
    {"", 17, 339}, {"", 18, 340}, {"5001-9999", 0, 341}};

struct Formats {
    // Each format needs far less than 64 bytes; the longest, such as "%-10s%-10s%-15d%s\n", has 18
    // characters. snprintf would cut a longer one silently and so spoil the line layout.
    char heads_stat[64], heads_elem[64], type_row[64], range[64], form_range[64],
        single_form[64], element[64];
};

// Turns a template into a printf format by filling in the widths. "%%-%dd" with 10 becomes
// "%-10d": the doubled percent sign survives as one and %d is replaced by the width.
void build(char* out, size_t size, const char* tmpl, int a, int b, int c)
{
    std::snprintf(out, size, tmpl, a, b, c);
}

void build_formats(Formats* f)
{
    build(f->heads_stat, sizeof f->heads_stat, T_HEADS, 10, 10, 10);
    build(f->heads_elem, sizeof f->heads_elem, T_HEADS, 20, 10, 10);
    build(f->type_row, sizeof f->type_row, T_TYPE_ROW, 10, 10, 10);
    build(f->range, sizeof f->range, T_RANGE, 10, 10, 10);
    // The count column is 15 wide here and in single_form, against 10 in the type rows, so the
    // names of forms stand five columns further right than the name of their type.
    build(f->form_range, sizeof f->form_range, T_RANGE, 10, 10, 15);
    build(f->single_form, sizeof f->single_form, T_SINGLE_FORM, 10, 10, 15);
    build(f->element, sizeof f->element, T_ELEMENT, 20, 10, 10);
}

// Label n; the buffer is MES_BUFFER bytes.
struct Label {
    // Each object has its own buffer, so several labels can be used in one fprintf call. A
    // temporary Label lives until the end of the full expression; its text pointer must not be
    // kept beyond that.
    char text[MES_BUFFER];
    explicit Label(int n) { mes_text(MES_CAT_TEXT, n, text); }
};

// Message (4, n) formatted with its arguments.
template <typename... A>
std::string formatted(int n, A... args)
{
    char text[MES_PRINT_CHARS + 1];
    mes_format(text, sizeof text, n, args...);
    return text;
}

// The format strings are built above from fixed templates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void put_text(FILE* f, int label, const char* text)
{
    // Strings of the global section may be null, and null must not reach %s. The label then stands
    // alone on its line.
    if (text)
        std::fprintf(f, "%s %s\n", Label(label).text, text);
    else
        std::fprintf(f, "%s \n", Label(label).text);
}

void put_title(FILE* f, int label, const char* dashes)
{
    // The title and its dashes are both right-aligned to column 50, so they end at the same
    // column. A text longer than 50 is not cut.
    std::fprintf(f, TITLE_FORMAT, Label(label).text);
    std::fprintf(f, TITLE_FORMAT, dashes);
    std::fputc('\n', f);
}

// A title of ours, underlined to its length.
void put_title(FILE* f, int label)
{
    const Label title(label);
    // Counts bytes, not characters, so the underline matches the title when each character takes
    // one byte.
    put_title(f, label, std::string(std::strlen(title.text), '-').c_str());
}

// The start text without its trailing blanks and control characters.
std::string start_text(const char* s)
{
    std::string t = s ? s : "";
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.pop_back();
    return t;
}

void write_global(FILE* f, const IgesGlobal* g)
{
    const std::string start = start_text(g->start_text);
    put_text(f, L_GLOBAL_FIRST, start.c_str());
    std::fprintf(f, "%s %c\n", Label(343).text, g->param_delim);
    std::fprintf(f, "%s %c\n", Label(344).text, g->record_delim);
    put_text(f, 345, g->product_id);
    put_text(f, 346, g->file_name);
    put_text(f, 347, g->system_id);
    put_text(f, 348, g->preprocessor_version);
    std::fprintf(f, "%s %d\n", Label(349).text, g->integer_bits);
    std::fprintf(f, "%s %d\n", Label(350).text, g->single_magnitude);
    std::fprintf(f, "%s %d\n", Label(351).text, g->single_significance);
    std::fprintf(f, "%s %d\n", Label(352).text, g->double_magnitude);
    std::fprintf(f, "%s %d\n", Label(353).text, g->double_significance);
    put_text(f, 354, g->receiving_id);
    std::fprintf(f, "%s %f\n", Label(355).text, g->model_scale);
    // Prints the raw flag followed by its meaning, so an unknown flag can still be read from the
    // report.
    std::fprintf(f, "%s %d (%s)\n", Label(L_UNITS_FLAG).text, g->units_flag,
                 report_unit_name(g).c_str());
    put_text(f, 357, g->units_name);
    std::fprintf(f, "%s %d\n", Label(358).text, g->line_weight_count);
    std::fprintf(f, "%s %f\n", Label(359).text, g->line_weight_max);
    put_text(f, 360, g->date);
    std::fprintf(f, "%s %f\n", Label(361).text, g->min_resolution);
    std::fprintf(f, "%s %f\n", Label(362).text, g->max_coordinate);
    put_text(f, 363, g->author);
    put_text(f, 364, g->organisation);
    std::fprintf(f, "%s VER %.1f\n", Label(L_VERSION).text, report_iges_version(g->iges_version));
    std::fprintf(f, "%s %d\n", Label(L_STANDARD).text, g->drafting_standard);
    std::fputs("\n\n", f);
}

void write_form_table(FILE* f, const Formats& fm, const int32_t* counts, const FormRow* rows,
                      int n)
{
    for (int k = 0; k < n; ++k) {
        // Forms that did not occur get no line.
        if (counts[k] <= 0) continue;
        if (rows[k].form > 0)
            std::fprintf(f, fm.single_form, "", rows[k].form, counts[k], Label(rows[k].message).text);
        else
            std::fprintf(f, fm.form_range, "", rows[k].text, counts[k], Label(rows[k].message).text);
    }
}

const char* row_label(int32_t row, char* buffer)
{
    // 0 means that neither table knows the row. It is replaced here, so that every row gets a name
    // from the catalogue.
    const int m = report_type_label(row);
    return mes_text(MES_CAT_TEXT, m == 0 ? L_NO_LABEL : m, buffer);
}

void write_type_row(FILE* f, const Formats& fm, int32_t row, int32_t count)
{
    char label[MES_BUFFER];
    for (const RangeRow& r : kRangeRows)
        if (r.row == row) {
            std::fprintf(f, fm.range, r.text, "", count, Label(r.message).text);
            return;
        }
    std::fprintf(f, fm.type_row, static_cast<int>(row + IGS_STAT_FIRST_TYPE), "", count,
                 row_label(row, label));
}

void write_statistics(FILE* f, const Formats& fm)
{
    put_title(f, L_STATISTICS, STATISTICS_DASHES);
    std::fprintf(f, fm.heads_stat, Label(L_TYPE).text, Label(L_FORM).text, Label(L_COUNT).text,
                 Label(L_NAME).text);
    const IgsStatistics& s = igs_statistics;
    for (int32_t row = 0; row < IGS_STAT_TYPE_ROWS; ++row) {
        // A type without entities is skipped together with its form table, so form counters show
        // only under a type whose own count is above 0.
        if (s.type_count[row] <= 0) continue;
        write_type_row(f, fm, row, s.type_count[row]);
        // Only these four types have counters by form; their lines follow directly below the type
        // row.
        switch (row + IGS_STAT_FIRST_TYPE) {
        case 106: write_form_table(f, fm, s.form106, k106Rows, IGS_STAT_106_ROWS); break;
        case 212: write_form_table(f, fm, s.form212, k212Rows, IGS_STAT_212_ROWS); break;
        case 402: write_form_table(f, fm, s.form402, k402Rows, IGS_STAT_402_ROWS); break;
        case 406: write_form_table(f, fm, s.form406, k406Rows, IGS_STAT_406_ROWS); break;
        default: break;
        }
    }
    std::fputs("\n\n", f);
}

void write_element_line(FILE* f, const Formats& fm, int label, int32_t kept, int32_t not_kept)
{
    const int32_t total = kept + not_kept;
    // Kinds with no elements at all are left out, while a kind with only rejected elements still
    // appears with 0 kept.
    if (total > 0) std::fprintf(f, fm.element, Label(label).text, kept, not_kept, total);
}

void write_elements(FILE* f, const Formats& fm)
{
    put_title(f, L_ELEMENTS, ELEMENTS_DASHES);
    std::fprintf(f, fm.heads_elem, Label(L_NAME).text, Label(L_KEPT).text,
                 Label(L_NOT_KEPT).text, Label(L_COUNT).text);
    struct {
        int16_t type;
        // Several of these numbers are shared with kTypeLabels: 252, 202 and 206 also name types
        // 116, 110 and 100. Changing such a text changes both sections.
        int label;
    } const kinds[] = {{DB_POINT, 252},   {DB_SEGMENT, 202}, {DB_ARC, 206},
                       {DB_C_SPLINE, 367}, {DB_PROFILE, 384}, {DB_DIMENSION, 370}};
    for (const auto& k : kinds) {
        int32_t total, kept, not_kept;
        report_count_elements(k.type, &total, &kept, &not_kept);
        write_element_line(f, fm, k.label, kept, not_kept);
    }
    // Surfaces: untrimmed without contours, trimmed with.
    int32_t kept[2] = {0, 0}, not_kept[2] = {0, 0};
    // Surfaces are counted here and not through report_count_elements, because the split needs
    // contour_count from the record itself. The dependent flag is not tested in this loop.
    if (db_type_open(DB_S_SPLINE))
        for (int32_t r = 0; r < db_types[DB_S_SPLINE].confirmed; ++r) {
            const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, r));
            const ElementHeader* h = s ? db_Get_Header(DB_S_SPLINE, r) : nullptr;
            // A row without a record or header is counted on neither side.
            if (!h) continue;
            // Serves as the index into both arrays: 0 for untrimmed, 1 for trimmed.
            const int trimmed = s->contour_count != 0 ? 1 : 0;
            if (hdr_state(h) == 1)
                ++kept[trimmed];
            else
                ++not_kept[trimmed];
        }
    write_element_line(f, fm, L_UNTRIMMED, kept[0], not_kept[0]);
    write_element_line(f, fm, L_TRIMMED, kept[1], not_kept[1]);
    std::fputs("\n\n", f);
}

void write_unconverted(FILE* f, const Formats& fm)
{
    bool any = false;
    // A first pass, so that a run with everything converted gets neither the title nor the column
    // heads.
    for (int32_t row = 0; row < IGS_STAT_TYPE_ROWS; ++row) any = any || report_unconverted[row] > 0;
    if (!any) return;
    put_title(f, L_UNCONVERTED);
    std::fprintf(f, fm.heads_stat, Label(L_TYPE).text, Label(L_FORM).text, Label(L_COUNT).text,
                 Label(L_NAME).text);
    char label[MES_BUFFER];
    for (int32_t row = 0; row < IGS_STAT_TYPE_ROWS; ++row)
        if (report_unconverted[row] > 0)
            std::fprintf(f, fm.type_row, static_cast<int>(row + IGS_STAT_FIRST_TYPE), "",
                         report_unconverted[row], row_label(row, label));
    std::fputs("\n\n", f);
}

const char* reason_text(uint32_t damage, char* buffer)
{
    for (const Reason& r : kReasons)
        if (damage & r.bit) return mes_text(MES_CAT_TEXT, r.message, buffer);
    // Reached when no bit of kReasons is set. The entity is still listed, with an empty reason.
    buffer[0] = '\0';
    return buffer;
}

// What the file lacked: the statements, then every damaged entity by its
// DE number.
void write_damaged(FILE* f)
{
    // These lines decide whether the section appears at all; without any, the entity list is not
    // looked at either.
    const std::vector<std::string> lines = report_damage_lines();
    if (lines.empty()) return;
    put_title(f, L_DAMAGED);
    for (const std::string& l : lines) std::fprintf(f, "%s\n", l.c_str());
    // A copy, because sorting in place would change the order in which the reader noted the
    // entities, and that list is shared.
    std::vector<IgsDamagedEntity> d = igs_read_completeness.damaged;
    if (!d.empty()) {
        std::sort(d.begin(), d.end(), [](const IgsDamagedEntity& a, const IgsDamagedEntity& b) {
            return a.seq < b.seq;
        });
        std::fputc('\n', f);
        std::fprintf(f, "%-10s%-10s%s\n", Label(L_DE).text, Label(L_TYPE).text, Label(L_REASON).text);
        char reason[MES_BUFFER];
        // Keeps a badly damaged file from flooding the report. With three entities more than the
        // cap, the list stops at the cap and a closing line gives 3 as the number left out.
        // std::min needs both arguments of one type, so the cap has to stay a size_t.
        const size_t shown = std::min(d.size(), REPORT_DAMAGED_LIST_CAP);
        for (size_t k = 0; k < shown; ++k)
            std::fprintf(f, "%-10d%-10d%s\n", static_cast<int>(d[k].seq), static_cast<int>(d[k].type),
                         reason_text(d[k].damage, reason));
        if (d.size() > shown)
            std::fprintf(f, "%s\n",
                         formatted(L_AND_MORE, static_cast<int>(d.size() - shown)).c_str());
    }
    std::fputs("\n\n", f);
}

#pragma GCC diagnostic pop

FILE* open_report(const char* path, const char* mode)
{
    // Room for a converted path no longer than the given one. A path that cannot be converted is
    // handled like a file that cannot be opened, and both callers then report it with the path as
    // given.
    std::vector<char> native(std::strlen(path) + 1);
    if (igs_native_path(path, native.data(), native.size()) != 0) return nullptr;
    return std::fopen(native.data(), mode);
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

bool ends_with_doc(const std::string& s)
{
    const size_t n = std::strlen(REPORT_EXTENSION);
    if (s.size() < n) return false;
    for (size_t k = 0; k < n; ++k) {
        char a = s[s.size() - n + k];
        // Only the name is lowered, so the match ignores case as long as REPORT_EXTENSION itself
        // is written in lower case.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != REPORT_EXTENSION[k]) return false;
    }
    return true;
}

}  // namespace

std::string report_unit_name(const IgesGlobal* g)
{
    // Without a global record the unit counts as not given, the same as flag 0.
    const int32_t flag = g ? g->units_flag : 0;
    if (flag == UNITS_FLAG_NAMED) {
        // Flag 3 leaves the unit to the text of G15. A null or empty text gets its own message
        // instead of an empty name.
        if (g->units_name && g->units_name[0]) return formatted(M_UNITS_NAMED, g->units_name);
        return formatted(M_UNITS_UNNAMED);
    }
    if (flag == 0) return formatted(M_UNITS_NOT_GIVEN);
    // 0 and 3 are already dealt with, so this catches negative flags and those from 12 up before
    // they could pick an unrelated message.
    if (flag < 1 || flag > UNITS_FLAG_LAST) return formatted(M_UNITS_UNKNOWN);
    return formatted(M_UNITS_FIRST + flag);
}

std::vector<std::string> report_damage_lines()
{
    std::vector<std::string> out;
    if (!igs_read_damaged()) return out;
    const IgsReadCompleteness& c = igs_read_completeness;
    if (!c.terminated) {
        // A one-character string, as the message takes text. '?' stands in when no whole record
        // was read, since last_letter is then 0 and would give an empty string.
        const char letter[2] = {c.last_letter ? c.last_letter : '?', '\0'};
        out.push_back(formatted(c.ends_in_record ? M_ENDS_INSIDE : M_ENDS_AFTER, letter,
                                static_cast<int>(c.last_seq)));
    }
    // Each finding is tested by itself, so one file can yield several lines: one cut short with
    // two orphan records gives the ending first and then the orphan count.
    if (!c.damaged.empty())
        out.push_back(formatted(M_DAMAGED_COUNT, static_cast<int>(c.damaged.size())));
    if (c.orphan_records > 0) out.push_back(formatted(M_ORPHANS, static_cast<int>(c.orphan_records)));
    if (c.unknown_records > 0)
        out.push_back(formatted(M_UNKNOWN, static_cast<int>(c.unknown_records)));
    if (c.after_terminate > 0)
        out.push_back(formatted(M_AFTER_TERMINATE, static_cast<int>(c.after_terminate)));
    return out;
}

void report_reset_unconverted()
{
    std::memset(report_unconverted, 0, sizeof report_unconverted);
}

int report_type_label(int32_t row)
{
    const int32_t type = row + IGS_STAT_FIRST_TYPE;
    for (const TypeLabel& t : kTypeLabels)
        if (t.type == type) return t.message;
    // Rows for ranges are known by row index and not by type number, hence the second search.
    for (const RangeRow& r : kRangeRows)
        if (r.row == row) return r.message;
    return 0;
}

// Maps the G23 flag to the number printed after "VER". Neighbouring flags can share a version, as
// 4 and 5 both give 3.0; negative flags and those from 8 up fall to the default of 5.1.
double report_iges_version(int32_t flag)
{
    switch (flag) {
    case 0: return 0.0;
    case 1:
    case 2: return 1.0;
    case 3: return 2.0;
    case 4:
    case 5: return 3.0;
    case 6:
    case 7: return 4.0;
    default: return 5.1;
    }
}

std::string report_file_name(const char* output_path)
{
    std::string name = output_path ? output_path : "";
    size_t file_start = 0;
    // Leaves file_start just behind the last separator of either kind, or at 0 when there is none.
    for (size_t k = 0; k < name.size(); ++k)
        if (is_separator(name[k])) file_start = k + 1;
    const size_t dot = name.rfind('.');
    // An output that already has the report's extension keeps it and gets it a second time.
    // Replacing it would give the output's own name, and the report would overwrite that file.
    if (ends_with_doc(name) && dot != std::string::npos && dot >= file_start)
        return name + REPORT_EXTENSION;
    // Only a dot in the file name counts. "out/part.v2" has its dot at 8 and file_start 4, so it
    // is cut to "out/part"; in "a.b/part" the dot at 1 lies in the directory and nothing is cut.
    if (dot != std::string::npos && dot >= file_start) name.erase(dot);
    return name + REPORT_EXTENSION;
}

void report_count_elements(int16_t type, int32_t* total, int32_t* kept, int32_t* not_kept)
{
    *total = *kept = *not_kept = 0;
    // The results are set to 0 before this test, so a type without headers reports zeros and not
    // stale values.
    if (!db_type_has_header(type)) return;
    for (int32_t r = 0; r < db_types[type].confirmed; ++r) {
        const ElementHeader* h = db_Get_Header(type, r);
        // Dependent elements enter none of the three numbers, so total is always kept plus
        // not_kept.
        if (!h || (h->flags & HDR_DEPENDENT)) continue;
        ++*total;
        if (hdr_state(h) == 1)
            ++*kept;
        else
            ++*not_kept;
    }
}

int report_write(const char* report_path, const IgesGlobal* global)
{
    // Mode "w" empties an existing report, including sizes appended by an earlier run.
    FILE* f = open_report(report_path, "w");
    if (!f) {
        mes_error(MES_ERROR_CANNOT_OPEN, report_path);
        return 0;
    }
    Formats fm;
    build_formats(&fm);
    put_title(f, L_TITLE, TITLE_DASHES);
    IgesGlobal empty{};
    // The zeroed record has null strings, which put_text accepts, but its delimiters would be
    // printed with %c as NUL bytes. They get the defaults instead.
    empty.param_delim = IGS_DEFAULT_PARAM_DELIM;
    empty.record_delim = IGS_DEFAULT_RECORD_DELIM;
    write_global(f, global ? global : &empty);
    write_statistics(f, fm);
    write_elements(f, fm);
    write_unconverted(f, fm);
    write_damaged(f);
    std::fclose(f);
    return 1;
}

int report_append_sizes(const char* input_path, const char* output_path,
                        const char* report_path)
{
    FILE* f = open_report(report_path, "a");
    if (!f) {
        mes_error(MES_ERROR_CANNOT_OPEN, report_path);
        return 0;
    }
    FileInfo in{}, out{};
    // A file that cannot be examined is listed with size 0 and does not make the call fail. The
    // size is taken at this moment, so the output should be completely written before the call.
    if (file_info(input_path, &in) != 0) in.size = 0;
    if (file_info(output_path, &out) != 0) out.size = 0;
    std::fprintf(f, "%s%lu\n", Label(L_INPUT_SIZE).text, static_cast<unsigned long>(in.size));
    std::fprintf(f, "%s%lu\n", Label(L_OUTPUT_SIZE).text, static_cast<unsigned long>(out.size));
    std::fclose(f);
    return 1;
}
