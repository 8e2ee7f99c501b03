#include "dwgkit/ad_text.h"

#include <cstdint>
#include <cstring>

namespace adk {

namespace {

bool hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool hex4(const unsigned char* p, size_t left) {
  constexpr size_t kDigits = 4;
  if (left < kDigits) return false;
  for (size_t i = 0; i < kDigits; ++i)
    if (!hex_digit(p[i])) return false;
  return true;
}

// Bytes of the escape at p: "\U+XXXX" (7) or "\M+NXXXX" (8, N one to five); 0 for none.
size_t escape_len(const unsigned char* p, size_t left) {
  constexpr size_t kUnicode = 7, kMbcs = 8;
  if (left < kUnicode || p[0] != '\\' || p[2] != '+') return 0;
  if ((p[1] == 'U' || p[1] == 'u') && hex4(p + 3, left - 3)) return kUnicode;
  if ((p[1] == 'M' || p[1] == 'm') && left >= kMbcs && p[3] >= '1' && p[3] <= '5' && hex4(p + 4, left - 4))
    return kMbcs;
  return 0;
}

// The length of the UTF-8 sequence that c starts (0: not a lead byte).
size_t utf8_len(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// True when s is UTF-8 that holds at least one multibyte sequence.
bool is_utf8(const unsigned char* s, size_t n) {
  bool multi = false;
  for (size_t i = 0; i < n;) {
    const size_t k = utf8_len(s[i]);
    if (k == 0 || k > n - i) return false;
    for (size_t j = 1; j < k; ++j)
      if ((s[i + j] & 0xC0) != 0x80) return false;
    multi = multi || k > 1;
    i += k;
  }
  return multi;
}

// Lead bytes of the double-byte code pages.
struct Dbcs {
  const char* name;
  unsigned char lo1, hi1, lo2, hi2, lo3, hi3;
};
const Dbcs kDbcs[] = {
  {"ANSI_932", 0x81, 0x9F, 0xE0, 0xFC, 0, 0},      // Shift JIS
  {"ANSI_936", 0x81, 0xFE, 0, 0, 0, 0},            // GBK
  {"ANSI_949", 0x81, 0xFE, 0, 0, 0, 0},            // Korean
  {"ANSI_950", 0x81, 0xFE, 0, 0, 0, 0},            // Big5
  {"ANSI_1361", 0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9},  // Johab
};

const Dbcs* dbcs_of(const char* codepage) {
  if (!codepage) return nullptr;
  for (const Dbcs& d : kDbcs)
    if (std::strcmp(d.name, codepage) == 0) return &d;
  return nullptr;
}

bool lead_byte(const Dbcs& d, unsigned char c) {
  return (c >= d.lo1 && c <= d.hi1) || (d.lo2 && c >= d.lo2 && c <= d.hi2) ||
         (d.lo3 && c >= d.lo3 && c <= d.hi3);
}

}  // namespace

size_t text_cut(const char* s, size_t max, const char* codepage) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  const size_t n = std::strlen(s);
  if (n <= max) return n;
  const Dbcs* dbcs = dbcs_of(codepage);
  const bool utf8 = !dbcs && is_utf8(p, n);
  size_t at = 0;
  while (at < n) {
    size_t k = escape_len(p + at, n - at);
    if (!k) k = dbcs ? (lead_byte(*dbcs, p[at]) && at + 1 < n ? 2 : 1) : utf8 ? utf8_len(p[at]) : 1;
    if (at + k > max) break;
    at += k;
  }
  return at;
}

}  // namespace adk
