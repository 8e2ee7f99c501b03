/*
 * Packs and unpacks the bit-coded numbers, handles and text of a DWG stream and computes its
 * checksum. The value readers funnel through bits() or the byte path of RC(), which test the
 * remaining length and advance pos_, so composite readers add few checks of their own and a caller
 * may test failed() once after a run of reads. Written values gather in acc_, where up to 31 bits
 * wait for the next store, and bytes() exposes them without consuming them. The pointer it returns
 * lasts only until a later write makes the buffer grow.
 */
#include "dwgkit/dwg_bits.h"

#include <algorithm>
#include <cstring>

namespace dwgbits {

namespace {

constexpr uint16_t kCrcPoly = 0xA001;  // 0x8005 bit-reversed

// Slicing by eight: t[k][b] is the checksum of byte b followed by k zero bytes.
struct CrcTable {
  uint16_t t[8][256];
  CrcTable() {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      // Eight shifts run one byte through the polynomial: for i = 1 they give 0xA001, 0xF001,
      // 0xD801 and so on down to 0xC0C1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ kCrcPoly) : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (unsigned i = 0; i < 256; ++i)
        t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  }
};

const CrcTable kTable;

constexpr int kModularBytes = 5;   // longest MC / UMC the format writes
constexpr int kModularWords = 2;   // longest MS
constexpr uint16_t kBsRaw = 0, kBsByte = 1, kBsZero = 2, kBs256 = 3;

}  // namespace

// Data may be summed in pieces by passing one result as the seed of the next call; with n of zero
// the seed comes back unchanged.
uint16_t crc16(const uint8_t* p, size_t n, uint16_t seed) {
  const auto& t = kTable.t;
  uint16_t c = seed;
  for (; n >= 8; n -= 8, p += 8) {
    // The running checksum is 16 bits wide, so it mixes into the first two bytes only; the other
    // six index their tables directly.
    unsigned x = c ^ (p[0] | (p[1] << 8));
    c = static_cast<uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n; --n, ++p) c = static_cast<uint16_t>((c >> 8) ^ t[0][(c ^ *p) & 0xFF]);
  return c;
}

// Codes 6 and 8 ignore value; codes 10 and 12 use it as a distance. With self 0x50, code 12 and
// value 3 the answer is 0x4D.
uint64_t HandleRef::resolve(uint64_t self) const {
  switch (code) {
    case kRelPlus1: return self + 1;
    case kRelMinus1: return self - 1;
    case kRelPlus: return self + value;
    case kRelMinus: return self - value;
    default: return value;
  }
}

// ---------------------------------------------------------------- reader

void BitReader::seek(size_t bit) {
  if (bit > nbits_) fail();
  else pos_ = bit;
}

uint32_t BitReader::bits(int n) {
  // seek() can move pos_ back after a failure, so the flag is tested as well as the length.
  if (failed_ || bits_left() < static_cast<size_t>(n)) {
    fail();
    return 0;
  }
  size_t byte = pos_ >> 3;
  int off = static_cast<int>(pos_ & 7);
  uint32_t v;
  if (byte + 4 <= nbytes_) {
    // Four bytes hold any n <= 24 at any bit offset.
    uint32_t w = (static_cast<uint32_t>(p_[byte]) << 24) | (static_cast<uint32_t>(p_[byte + 1]) << 16) |
                 (static_cast<uint32_t>(p_[byte + 2]) << 8) | p_[byte + 3];
    // The left shift drops the bits already read: at offset 6 with n = 4, bits 6 to 9 of w remain,
    // across the byte boundary.
    v = (w << off) >> (32 - n);
  } else {
    v = 0;
    size_t at = pos_;
    for (int i = 0; i < n; ++i, ++at) v = (v << 1) | ((p_[at >> 3] >> (7 - (at & 7))) & 1u);
  }
  pos_ += n;
  return v;
}

unsigned BitReader::B() { return bits(1); }
unsigned BitReader::BB() { return bits(2); }
unsigned BitReader::bits4() { return bits(4); }

uint8_t BitReader::RC() {
  if (!(pos_ & 7) && !failed_ && bits_left() >= 8) {
    uint8_t v = p_[pos_ >> 3];
    pos_ += 8;
    return v;
  }
  return static_cast<uint8_t>(bits(8));
}

uint16_t BitReader::RS() {
  // The low byte is read in its own statement because C++ does not fix which operand of | is
  // evaluated first; RL() does the same with its halves.
  uint16_t lo = RC();
  return static_cast<uint16_t>(lo | (RC() << 8));
}

uint32_t BitReader::RL() {
  uint32_t lo = RS();
  return lo | (static_cast<uint32_t>(RS()) << 16);
}

double BitReader::RD() {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(RC()) << (8 * i);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

uint16_t BitReader::BS() {
  switch (BB()) {
    case kBsRaw: return RS();
    case kBsByte: return RC();
    case kBsZero: return 0;
    default: return 256;
  }
}

uint32_t BitReader::BL() {
  switch (BB()) {
    case kBsRaw: return RL();
    case kBsByte: return RC();
    case kBsZero: return 0;
    default: fail(); return 0;  // not a code: the stream is out of step
  }
}

double BitReader::BD() {
  switch (BB()) {
    case kBsRaw: return RD();
    case kBsByte: return 1.0;
    case kBsZero: return 0.0;
    default: fail(); return 0.0;
  }
}

// Seven bits per byte, lowest group first, while the high bit is set; the last byte gives six bits
// and a sign in 0x40. 0xE4 0x40 reads as -100.
int64_t BitReader::MC() {
  uint64_t v = 0;
  for (int i = 0; i < kModularBytes; ++i) {
    uint8_t b = RC();
    if (b & 0x80) {
      v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      continue;
    }
    v |= static_cast<uint64_t>(b & 0x3F) << (7 * i);
    return (b & 0x40) ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  }
  fail();
  return 0;
}

uint64_t BitReader::UMC() {
  uint64_t v = 0;
  for (int i = 0; i < kModularBytes; ++i) {
    uint8_t b = RC();
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return v;
  }
  fail();
  return 0;
}

uint32_t BitReader::MS() {
  uint32_t v = 0;
  for (int i = 0; i < kModularWords; ++i) {
    uint16_t w = RS();
    v |= static_cast<uint32_t>(w & 0x7FFF) << (15 * i);
    if (!(w & 0x8000)) return v;
  }
  fail();
  return 0;
}

// The first byte holds the code above the byte count: 0x52 0x01 0xA4 is code 5 with value 0x1A4.
HandleRef BitReader::H() {
  HandleRef r;
  uint8_t b = RC();
  r.code = b >> 4;
  int n = b & 0x0F;
  if (n > kMaxHandleBytes) {
    fail();
    return HandleRef{};
  }
  for (int i = 0; i < n; ++i) r.value = (r.value << 8) | RC();
  return r;
}

void BitReader::BD3(double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = BD();
}

void BitReader::RD2(double out[2]) {
  out[0] = RD();
  out[1] = RD();
}

void BitReader::TV(char* out, size_t cap) {
  size_t n = BS();
  if (n * 8 > bits_left()) {
    fail();
    if (cap) out[0] = '\0';
    return;
  }
  // With cap 8 and a 20-byte string, 7 bytes are kept and 13 skipped, so the next read starts in
  // the right place. A cap of zero leaves out untouched.
  size_t keep = cap ? (n < cap - 1 ? n : cap - 1) : 0;
  for (size_t i = 0; i < keep; ++i) out[i] = static_cast<char>(RC());
  if (cap) out[keep] = '\0';
  pos_ += (n - keep) * 8;
}

void BitReader::skip_bytes(size_t n) {
  if (n > bits_left() / 8) fail();
  else pos_ += n * 8;
}

// ---------------------------------------------------------------- writer

void BitWriter::grow() {
  constexpr size_t kFirst = 256;
  buf_.resize(std::max(kFirst, buf_.size() * 2));
}

BitWriter::Bytes BitWriter::bytes() {
  // The pending bits go into the scratch after the stored bytes; the next
  // store overwrites them.
  if (buf_.size() < nbytes_ + 4) grow();
  if (nacc_) {
    const uint32_t w = static_cast<uint32_t>(acc_ << (32 - nacc_));
    uint8_t* q = buf_.data() + nbytes_;
    q[0] = static_cast<uint8_t>(w >> 24);
    q[1] = static_cast<uint8_t>(w >> 16);
    q[2] = static_cast<uint8_t>(w >> 8);
    q[3] = static_cast<uint8_t>(w);
  }
  return Bytes{buf_.data(), nbytes_ + (nacc_ + 7) / 8};
}



void BitWriter::MC(int64_t v) {
  if (v > -0x40 && v < 0x40) {  // one byte: six bits and the sign
    RC(static_cast<uint8_t>(v < 0 ? 0x40 | -v : v));
    return;
  }
  bool neg = v < 0;
  uint64_t m = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Nine full groups hold 63 bits and the tenth one more, so a tenth group never has 0x40 set and
  // no eleventh is needed.
  uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(m & 0x7F);
    m >>= 7;
  } while (m);
  // 100 is 0x64, which already uses 0x40, so it goes out as 0xE4 0x00 and -100 as 0xE4 0x40.
  if (groups[n - 1] & 0x40) groups[n++] = 0;  // room for the sign bit
  for (int i = 0; i < n; ++i) {
    uint8_t b = groups[i];
    if (i + 1 < n) b |= 0x80;
    else if (neg) b |= 0x40;
    RC(b);
  }
}

void BitWriter::UMC(uint64_t v) {
  do {
    uint8_t b = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    if (v) b |= 0x80;
    RC(b);
  } while (v);
}

void BitWriter::MS(uint32_t v) {
  if (v < 0x8000) {
    RS(static_cast<uint16_t>(v));
  } else {
    RS(static_cast<uint16_t>((v & 0x7FFF) | 0x8000));
    RS(static_cast<uint16_t>(v >> 15));
  }
}


void BitWriter::TV(const char* s) {
  size_t n = std::strlen(s);
  constexpr size_t kMaxText = 0xFFFF;
  if (n > kMaxText) n = kMaxText;
  BS(static_cast<uint16_t>(n));
  raw(reinterpret_cast<const uint8_t*>(s), n);
}

void BitWriter::raw(const uint8_t* p, size_t n) {
  // With no bits pending the stream is on a byte boundary and the run can be copied whole;
  // otherwise each piece must be shifted in through put().
  if (nacc_ == 0) {
    while (buf_.size() < nbytes_ + n + 4) grow();
    std::memcpy(buf_.data() + nbytes_, p, n);
    nbytes_ += n;
    return;
  }
  for (; n >= 4; n -= 4, p += 4)
    put((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
            (static_cast<uint32_t>(p[2]) << 8) | p[3],
        32);
  for (; n; --n, ++p) put(*p, 8);
}

// The 32 bits at position at must already have been written. At bit offset 3 the masks are 0x1F,
// three times 0xFF, then 0xE0, so neighbouring bits survive.
void BitWriter::patch_RL(size_t at, uint32_t v) {
  bytes();  // the pending bits into the buffer, where the patch may reach them
  // The RL's bytes in stream order, as 32 bits most significant first, in
  // the five bytes from the one it starts in.
  const unsigned off = static_cast<unsigned>(at & 7);
  const uint64_t w = static_cast<uint64_t>(swap32(v)) << (8 - off);
  const uint64_t mask = uint64_t(0xFFFFFFFFu) << (8 - off);
  uint8_t* q = buf_.data() + (at >> 3);
  const int nb = off ? 5 : 4;
  for (int i = 0; i < nb; ++i) {
    const int sh = 32 - 8 * i;
    const uint8_t m = static_cast<uint8_t>(mask >> sh);
    q[i] = static_cast<uint8_t>((q[i] & ~m) | (static_cast<uint8_t>(w >> sh) & m));
  }
  // Reloads the pending bits, since the next store would otherwise put their old values over the
  // patch.
  if (nacc_) {
    const uint8_t* r = buf_.data() + nbytes_;
    const uint32_t x = (static_cast<uint32_t>(r[0]) << 24) | (static_cast<uint32_t>(r[1]) << 16) |
                       (static_cast<uint32_t>(r[2]) << 8) | r[3];
    acc_ = x >> (32 - nacc_);
  }
}

}  // namespace dwgbits
