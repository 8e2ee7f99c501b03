// 16-bit strings: code-page conversion, files by wide path, editing helpers.
#include "zarolib/wstring.h"

#include <cstring>
#include <string>

#include "platform/plugin/codepage.h"
#include "platform/plugin/files.h"

namespace {

// Converts between 16-bit and code-page strings, opens, removes and renames files by wide path,
// and edits zero-terminated 16-bit strings in place. The path functions go through narrow_path and
// give up before touching the file system when it refuses. The editing helpers measure with
// wstrlen and mostly take no buffer size, so the caller must provide room wherever strpad,
// strjustify or wstrcat lengthens a string. Case mapping covers the letters A to Z only, and
// wstricmp inherits that.
constexpr char16_t SPACE = u' ';
// Narrow path buffer: the longest path and its terminator.
constexpr unsigned PATH_BUFFER = WPATH_MAX_BYTES + 1;

// A path's narrow form, or false when it does not fit or holds a character
// the code page lacks: a '?' in its place could name another file.
bool narrow_path(const char16_t* path, char* out)
{
    if (!path) return false;
    int used_default = 0;
    int n = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, path, -1, out, PATH_BUFFER, nullptr,
                                &used_default);
    // The length -1 converts the terminator too, so a successful n is at least 1, even for an
    // empty path.
    return n > 0 && !used_default;
}

}  // namespace

unsigned unicode_to_ascii(char* out, const char16_t* in, unsigned out_size)
{
    if (!out || !in || out_size == 0) return 0;
    // No default-character flag is requested, so unlike in narrow_path a replaced character goes
    // unreported. The count returned includes the terminator.
    int n = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, in, -1, out, static_cast<int>(out_size),
                                nullptr, nullptr);
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

unsigned ascii_to_unicode(char16_t* out, const char* in, unsigned out_chars)
{
    if (!out || !in || out_chars == 0) return 0;
    int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, in, -1, out, static_cast<int>(out_chars));
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

FILE* fwopen(const char16_t* path, const char* mode)
{
    char narrow[PATH_BUFFER];
    if (!mode || !narrow_path(path, narrow)) return nullptr;
    return zp_fopen(narrow, mode);
}

int wremove(const char16_t* path)
{
    char narrow[PATH_BUFFER];
    if (!narrow_path(path, narrow)) return -1;
    return zp_remove(narrow);
}

int wrename(const char16_t* old_path, const char16_t* new_path)
{
    char from[PATH_BUFFER];
    char to[PATH_BUFFER];
    // Both names are converted before the rename, so a bad second path changes nothing on disk.
    if (!narrow_path(old_path, from) || !narrow_path(new_path, to)) return -1;
    return zp_rename(from, to);
}

long get_file_size(FILE* stream)
{
    return zp_file_size(stream);
}

char16_t* strpad(char16_t* s, short n, char16_t c)
{
    // A positive n appends, a negative n prepends, and 0 changes nothing: "ab" with n = -3 gets
    // three c in front.
    const size_t len = wstrlen(s);
    if (n > 0) {
        for (int i = 0; i < n; ++i) s[len + i] = c;
        s[len + n] = 0;
    } else if (n < 0) {
        const size_t shift = static_cast<size_t>(-static_cast<int>(n));
        // The text must move before the front is filled, and the ranges may overlap, hence
        // memmove. The extra character is the terminator.
        std::memmove(s + shift, s, (len + 1) * sizeof(char16_t));
        for (size_t i = 0; i < shift; ++i) s[i] = c;
    }
    return s;
}

char16_t* strstripch(char16_t* s, char16_t c)
{
    if (c == 0) return s;
    // The write position never passes the read position, so the string can be compacted in place.
    char16_t* w = s;
    for (const char16_t* r = s; *r; ++r)
        if (*r != c) *w++ = *r;
    *w = 0;
    return s;
}

char16_t* strunpad(char16_t* s, char16_t c, short side)
{
    const size_t len = wstrlen(s);
    if (side == STRUNPAD_START) {
        size_t run = 0;
        while (run < len && s[run] == c) ++run;
        // When the whole string is c, run equals len and only the terminator moves, leaving an
        // empty string.
        if (run) std::memmove(s, s + run, (len - run + 1) * sizeof(char16_t));
    } else if (side == STRUNPAD_END) {
        size_t end = len;
        while (end > 0 && s[end - 1] == c) --end;
        s[end] = 0;
    }
    return s;
}

// Kinds 0 and 2 leave a string that does not fit the width as it is: padding
// by the negative difference would grow it beyond the caller's buffer.
char16_t* strjustify(char16_t* s, short width, short kind)
{
    if (width < 0) return s;
    const size_t len = wstrlen(s);
    const size_t w = static_cast<size_t>(width);
    if (kind == STRJUSTIFY_LEFT) {
        if (len < w) strpad(s, static_cast<short>(w - len), SPACE);
    } else if (kind == STRJUSTIFY_RIGHT) {
        if (len < w) strpad(s, static_cast<short>(-static_cast<int>(w - len)), SPACE);
    } else if (kind == STRJUSTIFY_CENTRE) {
        if (len < w) {
            // For width 8 and length 3, d is 5: two spaces go behind and three in front, so the
            // odd one lands on the left.
            const size_t d = w - len;
            strpad(s, static_cast<short>(d / 2), SPACE);
            strpad(s, static_cast<short>(-static_cast<int>(d - d / 2)), SPACE);
        } else if (len > w) {
            // The middle width characters; an odd extra one is cut on the right.
            const std::u16string copy(s, len);
            // For length 7 and width 4 the start is 3 / 2 = 1, so "abcdefg" becomes "bcde". The
            // copy member writes no terminator, so it is set afterwards.
            copy.copy(s, w, (len - w) / 2);
            s[w] = 0;
        }
    }
    return s;
}

char16_t* struprzaro(char16_t* s)
{
    for (char16_t* p = s; *p; ++p) *p = wtoupper(*p);
    return s;
}

char16_t* strlwrzaro(char16_t* s)
{
    for (char16_t* p = s; *p; ++p) *p = wtolower(*p);
    return s;
}

size_t wstrlen(const char16_t* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

char16_t* wstrcpy(char16_t* dst, const char16_t* src)
{
    size_t i = 0;
    for (; src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

int wstrcpy_n(char16_t* dst, const char16_t* src, size_t size)
{
    if (size == 0) return 0;
    size_t i = 0;
    // The bound keeps one place for the terminator.
    for (; src[i] && i + 1 < size; ++i) dst[i] = src[i];
    dst[i] = 0;
    // Returns 1 when all of src fitted: with size 4, "abc" gives 1, while "abcd" is cut to "abc"
    // and gives 0.
    return src[i] == 0 ? 1 : 0;
}

char16_t* wstrcat(char16_t* dst, const char16_t* src)
{
    // src must not be dst itself: the first character copied would overwrite the terminator that
    // ends the loop.
    wstrcpy(dst + wstrlen(dst), src);
    return dst;
}

int wstrcmp(const char16_t* a, const char16_t* b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    // Orders by 16-bit unit value, not by locale; a string that is a prefix of the other sorts
    // first.
    return (*a > *b) - (*a < *b);
}

int wstrncmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return (a[i] > b[i]) - (a[i] < b[i]);
        // Stops at a shared terminator, so nothing behind the end is read when n is larger.
        if (a[i] == 0) return 0;
    }
    return 0;
}

int wstricmp(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        const char16_t x = wtolower(*a);
        const char16_t y = wtolower(*b);
        if (x != y) return (x > y) - (x < y);
        if (x == 0) return 0;
    }
}

const char16_t* wstrchr(const char16_t* s, char16_t c)
{
    for (;; ++s) {
        // Tested before the end, so searching for 0 returns the terminator's position; wstrrchr
        // keeps the same order.
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

const char16_t* wstrrchr(const char16_t* s, char16_t c)
{
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return found;
    }
}

const char16_t* wstrstr(const char16_t* s, const char16_t* find)
{
    const size_t n = wstrlen(find);
    if (n == 0) return s;
    // Near the end of s, wstrncmp meets the terminator as a mismatch and stops there.
    for (; *s; ++s)
        if (wstrncmp(s, find, n) == 0) return s;
    return nullptr;
}

char16_t wtoupper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

char16_t wtolower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
