/*
 * Assembles the path in a local string and copies it out only after the last length check, so a
 * failure leaves just the empty string set at the start.
 */
#include "import/dwgdxf/dxf_symbol_path.h"

#include <cstring>
#include <string>

namespace {

constexpr const char kSeparator[] = "\\";
constexpr const char kExtension[] = ".SYM";

bool stays(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '$' || c == ' ';
}

}  // namespace

bool dxf_block_symbol_path(const char* directory, const char* block_name, char* out)
{
    static const char kHex[] = "0123456789ABCDEF";
    out[0] = 0;
    if (!directory || !block_name || !block_name[0]) return false;
    std::string path = directory;
    path += kSeparator;
    // Unsigned, because a negative char would give a negative index into kHex.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(block_name); *p; ++p) {
        if (stays(*p)) {
            path += static_cast<char>(*p);
        } else {
            path += '%';
            // High half first: "." is 0x2E and becomes "%2E".
            path += kHex[*p >> 4];
            path += kHex[*p & 0xF];
        }
        if (path.size() > DXF_SYMBOL_PATH_MAX) return false;
    }
    path += kExtension;
    // The extension adds four bytes: 252 pass the loop's check but end at 256.
    if (path.size() > DXF_SYMBOL_PATH_MAX) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}
