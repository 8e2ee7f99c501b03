// A small printf of our own around the C library's: conversions are parsed
// here, numbers are printed one at a time by snprintf, and the string and
// character conversions of 16-bit text are done here.
#include "platform/plugin/wformat.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/plugin/codepage.h"

namespace {

// One parsed conversion: "%" flags width precision length letter.
struct Spec {
    // Flag characters as found, repeated ones included, handed on to snprintf. The '-' is also
    // kept in left, because append_field pads texts without looking at this string.
    std::string flags;
    int width = -1;         // -1 none
    int precision = -1;     // -1 none
    bool left = false;      // '-' flag
    std::string length;     // "", "hh", "h", "l", "ll", "L", "z", "j", "t"
    char conv = 0;
};

// Largest width or precision taken from a format.
constexpr int MAX_FIELD = 100000;

// Reads the conversion after '%' from a narrow or wide format; p is advanced.
// Gives false for a malformed one.
template <class C>
bool parse_spec(const C*& p, va_list* ap, Spec& s)
{
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
        if (*p == '-') s.left = true;
        s.flags += static_cast<char>(*p);
        ++p;
    }
    if (*p == '*') {
        // ap is a pointer to the caller's list, so a width taken here is consumed and the next
        // va_arg reads the argument after it.
        s.width = va_arg(*ap, int);
        // As in C, a negative width argument means left-justified: -8 becomes the '-' flag and
        // width 8.
        if (s.width < 0) {
            s.left = true;
            s.flags += '-';
            s.width = -s.width;
        }
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        s.width = 0;
        while (*p >= '0' && *p <= '9') {
            // Testing before the multiplication keeps the value below a million, so it cannot
            // overflow however many digits follow. "1234567" stops growing at 123456, the 7 is
            // skipped, and the limit below makes it 100000.
            if (s.width < MAX_FIELD) s.width = s.width * 10 + (*p - '0');
            ++p;
        }
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            s.precision = va_arg(*ap, int);
            // A negative precision argument counts as none given.
            if (s.precision < 0) s.precision = -1;
            ++p;
        } else {
            // A point without digits means precision 0, so "%.s" writes no characters at all.
            s.precision = 0;
            while (*p >= '0' && *p <= '9') {
                if (s.precision < MAX_FIELD) s.precision = s.precision * 10 + (*p - '0');
                ++p;
            }
        }
    }
    if (s.width > MAX_FIELD) s.width = MAX_FIELD;
    if (s.precision > MAX_FIELD) s.precision = MAX_FIELD;
    // The double letters must be tried first; otherwise "%lld" would be read as length "l" with
    // 'l' as its conversion. Reading p[1] stays inside the format, as p[0] is not the terminator
    // when it is looked at.
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
        s.length.assign(1, static_cast<char>(p[0]));
        s.length += static_cast<char>(p[1]);
        p += 2;
    } else if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't') {
        s.length.assign(1, static_cast<char>(*p));
        ++p;
    }
    // The format ended inside a conversion, as in "%5". p stays on the terminator and the whole
    // call fails.
    if (*p == 0) return false;
    s.conv = static_cast<char>(*p);
    ++p;
    return true;
}

// The conversion rebuilt for snprintf, with width and precision as numbers.
std::string c_spec(const Spec& s, bool with_length)
{
    // Any '*' has been resolved by now, so the rebuilt conversion takes just one argument:
    // "%-*.2f" with width 8 becomes "%-8.2f".
    std::string f = "%" + s.flags;
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += "." + std::to_string(s.precision);
    // Left out where the value is passed as a plain double or pointer, so that conversion and
    // argument type agree.
    if (with_length) f += s.length;
    f += s.conv;
    return f;
}

template <class T>
void append_printf(std::string& out, const std::string& spec, T value)
{
    char small[128];
    // T must be the type that spec announces. The return value is the full length even if the
    // buffer was too small, which tells how much the second attempt needs.
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    // One more for the terminator that snprintf writes: "%200d" gives n = 200 and needs 201 bytes.
    // Only the n characters are appended.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&big[0], big.size(), spec.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// Numbers and pointers, printed narrow; false for an unknown letter.
bool append_number(std::string& out, const Spec& s, va_list* ap)
{
    const std::string f = c_spec(s, true);
    const std::string& L = s.length;
    switch (s.conv) {
    case 'd':
    case 'i':
        // The type read must match the length modifier, or the later arguments would be misread.
        // "h" and "hh" fall through to int, because small integers are promoted when passed;
        // snprintf narrows them itself, so "%hhd" with 300 prints 44.
        if (L == "l") append_printf(out, f, va_arg(*ap, long));
        else if (L == "ll") append_printf(out, f, va_arg(*ap, long long));
        else if (L == "z" || L == "t") append_printf(out, f, va_arg(*ap, ptrdiff_t));
        else if (L == "j") append_printf(out, f, va_arg(*ap, intmax_t));
        else append_printf(out, f, va_arg(*ap, int));
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (L == "l") append_printf(out, f, va_arg(*ap, unsigned long));
        else if (L == "ll") append_printf(out, f, va_arg(*ap, unsigned long long));
        else if (L == "z" || L == "t") append_printf(out, f, va_arg(*ap, size_t));
        else if (L == "j") append_printf(out, f, va_arg(*ap, uintmax_t));
        else append_printf(out, f, va_arg(*ap, unsigned));
        return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // A float arrives as a double, and "l" has no effect on these letters, so everything
        // except "L" is read as double and printed without a length.
        if (L == "L") append_printf(out, f, va_arg(*ap, long double));
        else append_printf(out, c_spec(s, false), va_arg(*ap, double));
        return true;
    case 'p':
        append_printf(out, c_spec(s, false), va_arg(*ap, void*));
        return true;
    // The pointer is still taken off the list, so that the conversions behind it get their own
    // arguments.
    case 'n':
        (void)va_arg(*ap, void*);  // refused: nothing is written through it
        return true;
    default:
        return false;
    }
}

std::string narrow_of(const char16_t* w)
{
    std::string s;
    for (; *w; ++w) s += wide_to_cp1252(*w);
    return s;
}

std::u16string wide_of(const char* n)
{
    std::u16string s;
    for (; *n; ++n) s += cp1252_to_wide(static_cast<unsigned char>(*n));
    return s;
}

// Width and precision applied to a text, in characters.
template <class S>
void append_field(S& out, S text, const Spec& s)
{
    // Precision cuts first and width then pads what is left: "%6.3s" with "abcdef" gives three
    // blanks and "abc". Padding uses blanks even with the '0' flag.
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision))
        text.resize(static_cast<size_t>(s.precision));
    // The width of -1 for "none" fails the first test and gives no padding; a text longer than the
    // width is not cut.
    size_t pad = s.width > 0 && text.size() < static_cast<size_t>(s.width)
                     ? static_cast<size_t>(s.width) - text.size()
                     : 0;
    if (!s.left) out.append(pad, ' ');
    out += text;
    if (s.left) out.append(pad, ' ');
}

// On a bad conversion out keeps the text built so far; the callers test the result and do not use
// that text.
bool format_narrow(std::string& out, const char* format, va_list* ap)
{
    static const char16_t NULL_WIDE[] = u"(null)";
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        // Handled before parse_spec, so "%%" takes no argument. With anything in between, as in
        // "%5%", it is parsed as a conversion and fails as an unknown letter.
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Spec s;
        if (!parse_spec(p, ap, s)) return false;
        // The "l" form has to be tested before the plain 's' below, which takes every other length
        // as a narrow string.
        if (s.conv == 'S' || (s.conv == 's' && s.length == "l")) {
            const char16_t* w = va_arg(*ap, const char16_t*);
            append_field(out, narrow_of(w ? w : NULL_WIDE), s);
        } else if (s.conv == 's') {
            const char* n = va_arg(*ap, const char*);
            append_field(out, std::string(n ? n : "(null)"), s);
        } else if (s.conv == 'C' || (s.conv == 'c' && s.length == "l")) {
            // A char16_t is promoted to int when passed through "...", so it is read at that width
            // and then cut back to 16 bits.
            char16_t c = static_cast<char16_t>(va_arg(*ap, unsigned));
            append_field(out, std::string(1, wide_to_cp1252(c)), s);
        } else if (s.conv == 'c') {
            char c = static_cast<char>(va_arg(*ap, int));
            append_field(out, std::string(1, c), s);
        } else if (!append_number(out, s, ap)) {
            return false;
        }
    }
    return true;
}

bool format_wide(std::u16string& out, const char16_t* format, va_list* ap)
{
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            ++p;
            continue;
        }
        Spec s;
        if (!parse_spec(p, ap, s)) return false;
        // The roles are swapped against format_narrow: here a plain "%s" or "%ls" is the 16-bit
        // string, and a narrow one needs "%S" or "%hs".
        if (s.conv == 'S' || (s.conv == 's' && s.length == "h")) {
            const char* n = va_arg(*ap, const char*);
            append_field(out, wide_of(n ? n : "(null)"), s);
        } else if (s.conv == 's') {
            const char16_t* w = va_arg(*ap, const char16_t*);
            append_field(out, std::u16string(w ? w : u"(null)"), s);
        } else if (s.conv == 'C' || (s.conv == 'c' && s.length == "h")) {
            char c = static_cast<char>(va_arg(*ap, int));
            append_field(out, std::u16string(1, cp1252_to_wide(static_cast<unsigned char>(c))), s);
        } else if (s.conv == 'c') {
            char16_t c = static_cast<char16_t>(va_arg(*ap, unsigned));
            append_field(out, std::u16string(1, c), s);
        } else {
            // Numbers are printed narrow and then widened. snprintf has already applied width and
            // precision, so append_field is not used.
            std::string digits;
            if (!append_number(digits, s, ap)) return false;
            out += wide_of(digits.c_str());
        }
    }
    return true;
}

// Formats the whole text, then writes what fits with a terminator.
template <class C, class S>
int format_bounded(C* out, size_t size, const C* format, va_list args,
                   bool (*build)(S&, const C*, va_list*))
{
    S text;
    va_list ap;
    // The builder needs a pointer to a va_list. Where va_list is an array type, the parameter args
    // has decayed to a pointer and &args would have the wrong type; the copy avoids that and
    // leaves the caller's list unread.
    va_copy(ap, args);
    const bool ok = format && build(text, format, &ap);
    va_end(ap);
    if (out && size > 0) {
        // A text of 12 characters with size 10 is cut to 9 plus the terminator, and the result is
        // still 12. A failed format leaves an empty string.
        const size_t n = !ok ? 0 : text.size() < size - 1 ? text.size() : size - 1;
        if (n) std::memcpy(out, text.data(), n * sizeof(C));
        out[n] = 0;
    }
    // The length must fit the int result, otherwise it is reported as an error too.
    if (!ok || text.size() > static_cast<size_t>(INT32_MAX)) return -1;
    return static_cast<int>(text.size());
}

}  // namespace

// A null out or size 0 writes nothing but still gives the length, so a caller can measure first.
int zp_vsnprintf(char* out, size_t size, const char* format, va_list args)
{
    return format_bounded(out, size, format, args, format_narrow);
}

int zp_snprintf(char* out, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = zp_vsnprintf(out, size, format, ap);
    va_end(ap);
    return n;
}

int zp_vfprintf(FILE* stream, const char* format, va_list args)
{
    if (!stream) return -1;
    std::string text;
    va_list ap;
    va_copy(ap, args);
    // The whole text is built before anything is written, so a bad format leaves the stream
    // untouched.
    bool ok = format && format_narrow(text, format, &ap);
    va_end(ap);
    if (!ok) return -1;
    // A short write gives -1, though part of the text may already have reached the stream.
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return -1;
    return static_cast<int>(text.size());
}

int zp_fprintf(FILE* stream, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = zp_vfprintf(stream, format, ap);
    va_end(ap);
    return n;
}

int zp_vswprintf(char16_t* out, size_t size, const char16_t* format, va_list args)
{
    return format_bounded(out, size, format, args, format_wide);
}

int zp_swprintf(char16_t* out, size_t size, const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = zp_vswprintf(out, size, format, ap);
    va_end(ap);
    return n;
}
