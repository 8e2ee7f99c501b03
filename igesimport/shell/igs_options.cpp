/*
 * Turns a small text file into an ImportOptions, one value line per option. par_load_options calls
 * par_read_int and par_read_double in file order; both take their text from next_trimmed, which
 * sits on par_next_value and read_line. Nothing but the stream's position links a line to its
 * option, so these calls may not be reordered. par_read_options wraps this for start-up and turns
 * a failure into a fatal message.
 */
#include "igesimport/shell/igs_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "igesimport/support/mesfile.h"
#include "platform/igs/filestat.h"

namespace {

constexpr char PAR_COMMENT = '\'';
constexpr char PAR_END_OF_VALUE = ';';

// One line of any length without its line break; false at the end.
bool read_line(FILE* file, std::string* line)
{
    line->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        // Set before the line-break test, so an empty line still counts as a line; false needs the
        // end of the file with nothing read.
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return any;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

FILE* open_native(const char* path)
{
    std::vector<char> native(std::char_traits<char>::length(path) + 1);
    if (igs_native_path(path, native.data(), native.size()) != 0) return nullptr;
    return std::fopen(native.data(), "r");
}

}  // namespace

bool par_next_value(FILE* file, std::string* value)
{
    std::string line;
    while (read_line(file, &line)) {
        // The test looks at the first character alone: a line with a blank before the apostrophe
        // is still a value line if it holds a semicolon.
        if (line.empty() || line[0] == PAR_COMMENT) continue;
        const size_t semi = line.find(PAR_END_OF_VALUE);
        if (semi == std::string::npos) continue;
        *value = line.substr(0, semi);
        return true;
    }
    return false;
}

namespace {

// The next value text without its leading blanks; false at the end.
bool next_trimmed(FILE* file, std::string* value)
{
    if (!par_next_value(file, value)) return false;
    size_t k = 0;
    while (k < value->size() && is_blank((*value)[k])) ++k;
    value->erase(0, k);
    return true;
}

}  // namespace

bool par_read_int(FILE* file, int16_t* out)
{
    std::string value;
    if (!next_trimmed(file, &value)) return false;
    const char* start = value.c_str();
    const bool sign = *start == '-' || *start == '+';
    // strtol answers 0 for text without digits, so a digit is required after the optional sign:
    // "-" is refused, while "12abc" passes as 12.
    if (!std::isdigit(static_cast<unsigned char>(start[sign ? 1 : 0]))) return false;
    errno = 0;
    const long v = std::strtol(start, nullptr, 10);
    // 40000 is refused here; the cast alone would turn it into -25536.
    if (errno == ERANGE || v < INT16_MIN || v > INT16_MAX) return false;
    *out = static_cast<int16_t>(v);
    return true;
}

bool par_read_double(FILE* file, double* out)
{
    std::string value;
    if (!next_trimmed(file, &value) || value.empty()) return false;
    *out = par_parse_number(value.c_str());
    return true;
}

double par_parse_number(const char* text)
{
    // Text that is no number reads as 0.0, like a decimal conversion; so
    // does a value that is not finite.
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

int par_load_options(const char* path, ImportOptions* out)
{
    FILE* f = path ? open_native(path) : nullptr;
    if (!f) return PAR_FATAL_OPEN;
    ImportOptions o{};
    // These pointers stand in the order of the file's value lines: the fourth line fills layers.
    int16_t* switches[PAR_SWITCH_COUNT] = {
        &o.unvisible_entities, &o.dimensions,    &o.restrictions,
        &o.layers,             &o.colors,        &o.surfaces,
        &o.non_surfacic_entities, &o.drawing_mode, &o.duplicate_restrictions,
        &o.parametric_restrictions};
    bool ok = true;
    for (int k = 0; k < PAR_SWITCH_COUNT && ok; ++k) ok = par_read_int(f, switches[k]);
    if (ok) ok = par_read_double(f, &o.scale_factor);
    std::fclose(f);
    if (!ok) return PAR_FATAL_BAD;
    *out = o;
    return 0;
}

void par_read_options(const char* path)
{
    const int r = par_load_options(path, &import_options);
    if (r == PAR_FATAL_OPEN) mes_fatal(PAR_FATAL_OPEN, path);
    if (r != 0) mes_fatal(PAR_FATAL_BAD);
}
