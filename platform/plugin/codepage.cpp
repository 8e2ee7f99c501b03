// Windows-1252: identical to Latin-1 except the bytes 0x80 to 0x9F.
#include "platform/plugin/codepage.h"

#include <cstddef>
#include <cstring>

namespace {

// Both ends are inclusive, 32 bytes in all, so a byte minus HIGH_FIRST indexes HIGH_TABLE
// directly: 0x99 gives index 25, which holds U+2122.
constexpr unsigned char HIGH_FIRST = 0x80;
constexpr unsigned char HIGH_LAST = 0x9F;

// 0x80..0x9F; the unassigned bytes 81, 8D, 8F, 90, 9D map to the C1 controls.
constexpr char16_t HIGH_TABLE[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Base letter + combining accent -> precomposed letter, for the letters that
// 1252 holds.
struct Composition {
    char16_t base;
    char16_t accent;
    char16_t composed;
};
constexpr Composition COMPOSITIONS[] = {
    {u'A', 0x0300, 0x00C0}, {u'E', 0x0300, 0x00C8}, {u'I', 0x0300, 0x00CC}, {u'O', 0x0300, 0x00D2},
    {u'U', 0x0300, 0x00D9}, {u'a', 0x0300, 0x00E0}, {u'e', 0x0300, 0x00E8}, {u'i', 0x0300, 0x00EC},
    {u'o', 0x0300, 0x00F2}, {u'u', 0x0300, 0x00F9},
    {u'A', 0x0301, 0x00C1}, {u'E', 0x0301, 0x00C9}, {u'I', 0x0301, 0x00CD}, {u'O', 0x0301, 0x00D3},
    {u'U', 0x0301, 0x00DA}, {u'Y', 0x0301, 0x00DD}, {u'a', 0x0301, 0x00E1}, {u'e', 0x0301, 0x00E9},
    {u'i', 0x0301, 0x00ED}, {u'o', 0x0301, 0x00F3}, {u'u', 0x0301, 0x00FA}, {u'y', 0x0301, 0x00FD},
    {u'A', 0x0302, 0x00C2}, {u'E', 0x0302, 0x00CA}, {u'I', 0x0302, 0x00CE}, {u'O', 0x0302, 0x00D4},
    {u'U', 0x0302, 0x00DB}, {u'a', 0x0302, 0x00E2}, {u'e', 0x0302, 0x00EA}, {u'i', 0x0302, 0x00EE},
    {u'o', 0x0302, 0x00F4}, {u'u', 0x0302, 0x00FB},
    {u'A', 0x0303, 0x00C3}, {u'N', 0x0303, 0x00D1}, {u'O', 0x0303, 0x00D5}, {u'a', 0x0303, 0x00E3},
    {u'n', 0x0303, 0x00F1}, {u'o', 0x0303, 0x00F5},
    {u'A', 0x0308, 0x00C4}, {u'E', 0x0308, 0x00CB}, {u'I', 0x0308, 0x00CF}, {u'O', 0x0308, 0x00D6},
    {u'U', 0x0308, 0x00DC}, {u'a', 0x0308, 0x00E4}, {u'e', 0x0308, 0x00EB}, {u'i', 0x0308, 0x00EF},
    {u'o', 0x0308, 0x00F6}, {u'u', 0x0308, 0x00FC}, {u'y', 0x0308, 0x00FF}, {u'Y', 0x0308, 0x0178},
    {u'A', 0x030A, 0x00C5}, {u'a', 0x030A, 0x00E5},
    {u'C', 0x0327, 0x00C7}, {u'c', 0x0327, 0x00E7},
    {u'S', 0x030C, 0x0160}, {u's', 0x030C, 0x0161}, {u'Z', 0x030C, 0x017D}, {u'z', 0x030C, 0x017E},
};

// Both identifiers lead to the same table. For any other code page the conversions return 0 before
// they look at the text.
bool supported(unsigned codepage)
{
    return codepage == CP_ACP || codepage == CP_1252;
}

// Linear search for the exact pair. 0 can stand for "no such pair" because no entry composes to 0.
char16_t compose(char16_t base, char16_t accent)
{
    for (const Composition& c : COMPOSITIONS)
        if (c.base == base && c.accent == accent) return c.composed;
    return 0;
}

// UTF-16 writes a character above U+FFFF as a high unit followed by a low one; WideCharToMultiByte
// uses the two tests to treat such a pair as one character.
bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

char16_t cp1252_to_wide(unsigned char c)
{
    if (c >= HIGH_FIRST && c <= HIGH_LAST) return HIGH_TABLE[c - HIGH_FIRST];
    return c;
}

// The wide values 0x80 to 0x9F are not accepted as such, only if the table lists them: U+0081 is
// found there, but U+0080 is not, since byte 0x80 means U+20AC.
int wide_in_cp1252(char16_t c)
{
    if (c < HIGH_FIRST || (c > HIGH_LAST && c <= 0xFF)) return 1;
    for (char16_t t : HIGH_TABLE)
        if (t == c) return 1;
    return 0;
}

// Inverse of cp1252_to_wide. A '?' result is ambiguous, as it may be a real question mark, so a
// caller that must know asks wide_in_cp1252 first, as WideCharToMultiByte does.
char wide_to_cp1252(char16_t c)
{
    if (c < HIGH_FIRST || (c > HIGH_LAST && c <= 0xFF)) return static_cast<char>(c);
    // The table position gives the byte back: U+0153 stands at index 28, so the result is 0x80 +
    // 28 = 0x9C.
    for (size_t i = 0; i < sizeof HIGH_TABLE / sizeof HIGH_TABLE[0]; ++i)
        if (HIGH_TABLE[i] == c) return static_cast<char>(HIGH_FIRST + i);
    return CP_DEFAULT_CHAR;
}

int MultiByteToWideChar(unsigned codepage, unsigned long, const char* in, int in_len,
                        char16_t* out, int out_chars)
{
    if (!supported(codepage) || !in || in_len == 0 || in_len < -1 || out_chars < 0) return 0;
    // With -1 the terminator is converted and counted too, so "abc" gives 4. An explicit length of
    // 3 gives 3 characters and adds no terminator.
    size_t n = in_len == -1 ? std::strlen(in) + 1 : static_cast<size_t>(in_len);
    if (out_chars == 0) return static_cast<int>(n);
    // One byte always makes one character, so the fit is known before the loop and an output that
    // is too small is left untouched.
    if (!out || n > static_cast<size_t>(out_chars)) return 0;
    for (size_t i = 0; i < n; ++i) out[i] = cp1252_to_wide(static_cast<unsigned char>(in[i]));
    return static_cast<int>(n);
}

// Two passes over one walk: with out null only the bytes are counted.
int WideCharToMultiByte(unsigned codepage, unsigned long flags, const char16_t* in, int in_len,
                        char* out, int out_bytes, const char* default_char, int* used_default)
{
    // Cleared before the arguments are checked, so the caller never reads a stale value, even when
    // the call fails.
    if (used_default) *used_default = 0;
    if (!supported(codepage) || !in || in_len == 0 || in_len < -1 || out_bytes < 0) return 0;
    size_t n = 0;
    if (in_len == -1) {
        while (in[n]) ++n;
        // The terminator becomes part of the text, and so of the result.
        ++n;
    } else {
        n = static_cast<size_t>(in_len);
    }
    // Only the first character of default_char is used.
    const char fallback = default_char ? *default_char : CP_DEFAULT_CHAR;
    const bool counting = out_bytes == 0;
    size_t written = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = in[i];
        // The bound on i + 1 keeps the look-ahead inside the text. 'e' followed by U+0301 becomes
        // U+00E9: two units in, one byte out. Only one accent is taken per letter; a second one is
        // converted on its own in the next round.
        if ((flags & WC_COMPOSITECHECK) && i + 1 < n) {
            char16_t composed = compose(c, in[i + 1]);
            if (composed) {
                c = composed;
                ++i;
            }
        }
        char b;
        // A whole pair yields one default character, not two. A surrogate without its partner is
        // not in the table and ends in the last branch, also with one default character.
        if (is_high_surrogate(c) && i + 1 < n && is_low_surrogate(in[i + 1])) {
            ++i;  // one character beyond the code page
            b = fallback;
            if (used_default) *used_default = 1;
        } else if (wide_in_cp1252(c)) {
            b = wide_to_cp1252(c);
        } else {
            b = fallback;
            if (used_default) *used_default = 1;
        }
        if (!counting) {
            // The length is not known beforehand here, because pairs and accents shrink the text.
            // When space runs out, the result is 0 but the bytes that did fit have already been
            // written.
            if (!out || written >= static_cast<size_t>(out_bytes)) return 0;
            out[written] = b;
        }
        // Counted in both modes, so the size reported for out_bytes 0 is exactly what a second
        // call with the same arguments writes.
        ++written;
    }
    return static_cast<int>(written);
}
