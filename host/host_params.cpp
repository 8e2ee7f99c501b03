/*
 * Turns command-line texts into the fixed 16-bit fields and tolerances of the start record.
 * host_fill_params puts each directory through host_put_field, which widens it and refuses one
 * that is too long, and derives further tolerances from the linear one.
 */
#include "host/host_params.h"

#include <cstdlib>
#include <cstring>

#include "platform/plugin/codepage.h"

namespace {

// Host values of the tolerance record beyond the two the user gives.
constexpr double kChordError = 0.0001;
constexpr double kAngleError = 0.05235988;
constexpr double kThousand = 1000.0;
constexpr char16_t kDiameterChar = 0x00D8;
constexpr char16_t kDegreeChar = 0x00B0;

}  // namespace

std::u16string host_widen(const std::string& s)
{
    std::u16string w(s.size(), u'\0');
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 is passed as 233, not
    // -23.
    for (size_t i = 0; i < s.size(); ++i) w[i] = cp1252_to_wide(static_cast<unsigned char>(s[i]));
    return w;
}

bool host_put_field(char16_t* field, size_t n, const std::string& s)
{
    const std::u16string w = host_widen(s);
    // n counts characters, not bytes. A text that is too long leaves the field untouched.
    if (w.size() > n) return false;
    std::memset(field, 0, n * sizeof(char16_t));
    std::memcpy(field, w.data(), w.size() * sizeof(char16_t));
    return true;
}

// "0.001,0.01" gives 0.001 and 0.01; "1," and "1,2x" fail. The outputs may be overwritten even
// when the result is false.
bool host_parse_tol(const char* s, double* lin, double* ang)
{
    char* end = nullptr;
    *lin = std::strtod(s, &end);
    if (end == s || *end != ',') return false;
    const char* b = end + 1;
    *ang = std::strtod(b, &end);
    return end != b && *end == '\0' && *lin >= 0 && *ang >= 0;
}

bool host_fill_params(ZARO_PARAMS* params, const std::string& plugin_dir, const std::string& msg_dir,
                      const std::string& sym_dir, const std::u16string& drawing, double linear, double angular)
{
    // After a false return the record is only partly filled and its drawing is still null.
    std::memset(params, 0, sizeof *params);
    if (!host_put_field(params->plugin_dir, ZARO_DIR_CHARS, plugin_dir) ||
        !host_put_field(params->message_dir, ZARO_DIR_CHARS, msg_dir) ||
        !host_put_field(params->symbol_dir, ZARO_DIR_CHARS, sym_dir))
        return false;
    params->drawing = drawing.c_str();
    V_TOLERANCE& t = params->tolerance;
    t.linear = linear;
    t.angular = angular;
    // A linear tolerance of 1e-6 gives 1e-5 here and 1e-9 for knot.
    t.linear10 = 10.0 * linear;
    t.knot = 0.001 * linear;
    t.weight = linear;
    t.thousand = kThousand;
    t.chord_error = t.std_chord_error = kChordError;
    t.angle_error = t.std_angle_error = kAngleError;
    params->diameter_char = kDiameterChar;
    params->degree_char = kDegreeChar;
    return true;
}
