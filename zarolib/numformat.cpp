// format: rounding to decimals, leading zeros, decimals shown, separator and
// sign character, built as 16-bit text.
#include "zarolib/numformat.h"

#include <cstdio>
#include <string>

#include "zarolib/numeric.h"

namespace {

constexpr char16_t ZERO = u'0';
constexpr char16_t MINUS = u'-';
constexpr char16_t POINT = u'.';
// Room for "%.15f" of any value below 2^31 and for "%e".
constexpr size_t PRINT_BUFFER = 64;

std::u16string widen(const char* s)
{
    std::u16string w;
    for (; *s; ++s) w += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return w;
}

// The whole text of a request, without its terminator.
std::u16string format_text(const FORMAT_STRUCTURE& r)
{
    const int decimals_asked = r.decimals < 0 ? -static_cast<int>(r.decimals) : r.decimals;
    // More decimals than a double holds would overflow the rounding's power of ten.
    const int decimals = decimals_asked > FORMAT_MAX_DECIMALS ? FORMAT_MAX_DECIMALS : decimals_asked;
    // Adding +0 turns a rounded -0 into 0, which is printed without a sign.
    const double v = rounds(r.value, static_cast<short>(decimals)) + 0.0;

    int m = r.min_digits;
    if (m < 0) m = v == 0 ? 1 : 0;
    const int k = integer_digits(v);
    char printed[PRINT_BUFFER];
    if (k == -1) {
        std::snprintf(printed, sizeof printed, "%e", v);
        return widen(printed);
    }
    if (m < k) m = k;
    std::snprintf(printed, sizeof printed, "%.*f", decimals, v);
    std::u16string t = widen(printed);

    const bool negative = !t.empty() && t[0] == MINUS;
    if (negative) t.erase(0, 1);
    if (k == 0 && !t.empty() && t[0] == ZERO) t.erase(0, 1);

    size_t p;
    const size_t dot = t.find(POINT);
    if (dot == std::u16string::npos) {
        p = t.size();
    } else if (r.separator == 0) {
        t.erase(dot, 1);
        p = dot;
    } else {
        t[dot] = r.separator;
        p = dot + 1;
    }
    if (m > k) {
        t.insert(0, static_cast<size_t>(m - k), ZERO);
        p += static_cast<size_t>(m - k);
    }

    const int shown = r.shown;
    if (shown < 0) {
        int stripped = 0;
        while (stripped < decimals && !t.empty() && t.back() == ZERO) {
            t.pop_back();
            ++stripped;
        }
        if (r.separator != 0 && !t.empty() && t.back() == r.separator) {
            t.pop_back();
            if (r.keep_separator == 1) t += r.separator;
        }
    } else if (shown < decimals) {
        t.resize(p + static_cast<size_t>(shown));
    } else if (shown > decimals) {
        // Without decimals there is no separator yet; padding needs one.
        if (decimals == 0 && r.separator != 0) {
            t += r.separator;
            ++p;
        }
        if (t.size() < p + static_cast<size_t>(shown)) t.resize(p + static_cast<size_t>(shown), ZERO);
    }

    if (negative)
        t.insert(t.begin(), MINUS);
    else if (r.sign != 0)
        t.insert(t.begin(), r.sign);
    return t;
}

}  // namespace

short format_n(FORMAT_STRUCTURE* request, size_t size)
{
    if (!request || !request->output || size == 0) return 0;
    const std::u16string t = format_text(*request);
    const size_t limit = size < FORMAT_TEXT_SIZE ? size : FORMAT_TEXT_SIZE;
    if (t.size() + 1 > limit) {
        request->output[0] = 0;
        return 0;
    }
    t.copy(request->output, t.size());
    request->output[t.size()] = 0;
    return 1;
}

void format(FORMAT_STRUCTURE* request)
{
    format_n(request, FORMAT_TEXT_SIZE);
}
