/*
 * Converts text between code page 1252 and UTF-8, one character at a time. Both directions share
 * kCp1252High for bytes 0x80 to 0x9F, the only range where the code page and Unicode differ;
 * elsewhere the byte value is the code point. What cannot be converted becomes '?', so neither
 * direction reports an error.
 */
#include "platform/igs/charset.h"

namespace {

// Code page 1252 at 0x80..0x9F, as Unicode code points (0 where undefined).
const unsigned short kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Three bytes are the longest form written, which suffices because callers pass byte values or
// table entries, all below 0x10000. 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The 1252 byte of a code point, or '?' when it has none.
char to_cp1252(unsigned cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    // The position in the table gives the byte: 0x2122 is entry 25, so the result is 0x99. Zero
    // entries are skipped because they mark undefined bytes.
    for (unsigned k = 0; k < 32; ++k)
        if (kCp1252High[k] != 0 && kCp1252High[k] == cp) return static_cast<char>(0x80 + k);
    return '?';
}

}  // namespace

std::string igs_cp1252_to_utf8(const char* text, size_t length, bool lines)
{
    std::string out;
    out.reserve(length + length / 8);
    for (size_t k = 0; k < length; ++k) {
        const unsigned c = static_cast<unsigned char>(text[k]);
        // Only the CR of a CR LF pair is dropped; a lone CR falls to the next test and becomes a
        // blank.
        if (lines && c == '\r' && k + 1 < length && text[k + 1] == '\n') continue;
        if (lines && (c < 0x20 || c == 0x7F) && c != '\t' && c != '\n') {
            out += ' ';
        } else if (c >= 0x80 && c < 0xA0) {
            const unsigned cp = kCp1252High[c - 0x80];
            append_utf8(out, cp ? cp : '?');
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::string igs_utf8_to_cp1252(const char* text, size_t length)
{
    std::string out;
    size_t k = 0;
    while (k < length) {
        const unsigned c = static_cast<unsigned char>(text[k]);
        // The lead byte's top bits give the sequence length; 0 stands for a byte that cannot start
        // a character, such as a stray continuation byte.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || k + n > length) {
            out += '?';
            ++k;
            continue;
        }
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        unsigned cp = n == 1 ? c : c & (0x3Fu >> (n - 1));
        bool ok = true;
        for (size_t j = 1; j < n; ++j) {
            const unsigned b = static_cast<unsigned char>(text[k + j]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Only the lead byte is skipped, so characters after it survive: E2 41 42 gives "?AB".
            ++k;
            continue;
        }
        out += to_cp1252(cp);
        k += n;
    }
    return out;
}
