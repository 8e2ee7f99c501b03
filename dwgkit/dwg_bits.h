// Bit streams and checksums of the bit-coded DWG release (AC1012): bits are
// read most significant first, raw numbers are little-endian byte runs that
// may start at any bit. Every read is bounds-checked: past the end, or on a
// code that cannot occur, the reader answers zero and stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dwgbits {

// The reflected CRC-16 of every DWG checksum (polynomial 0x8005 as 0xA001).
constexpr uint16_t kCrcSeed = 0xC0C1;
uint16_t crc16(const uint8_t* p, size_t n, uint16_t seed = kCrcSeed);

// Handle reference codes.
enum : uint8_t {
  kHandleOwn = 0, kSoftOwner = 2, kHardOwner = 3, kSoftPointer = 4, kHardPointer = 5,
  kRelPlus1 = 6, kRelMinus1 = 8, kRelPlus = 10, kRelMinus = 12,
};
constexpr int kMaxHandleBytes = 8;

struct HandleRef {
  uint8_t code = 0;
  uint64_t value = 0;
  // The handle it names, resolved against the referring object's handle.
  uint64_t resolve(uint64_t self) const;
};

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t nbytes) : p_(data), nbytes_(nbytes), nbits_(nbytes * 8) {}
  size_t pos() const { return pos_; }
  size_t size_bits() const { return nbits_; }
  size_t bits_left() const { return pos_ < nbits_ ? nbits_ - pos_ : 0; }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; pos_ = nbits_; }
  void seek(size_t bit);
  // Shortens the stream (an object's data ends where its handles begin).
  void limit(size_t bit) { if (bit < nbits_) nbits_ = bit; }
  void align() { pos_ = (pos_ + 7) & ~size_t(7); }

  unsigned B();
  unsigned BB();
  unsigned bits4();
  uint8_t RC();
  uint16_t RS();
  uint32_t RL();
  double RD();
  uint16_t BS();
  uint32_t BL();
  double BD();
  int64_t MC();
  uint64_t UMC();
  uint32_t MS();
  HandleRef H();
  void BD3(double out[3]);
  void RD2(double out[2]);
  // Text: stores at most cap - 1 bytes and a NUL, skips the rest of the string.
  void TV(char* out, size_t cap);
  void skip_bytes(size_t n);

 private:
  uint32_t bits(int n);  // n <= 24
  const uint8_t* p_;
  size_t nbytes_;  // bytes that may be touched (a limit() leaves them readable)
  size_t nbits_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Bits are gathered in a 64-bit word and stored 32 at a time; the buffer
// grows by doubling and is reused across clear(), so an object costs no
// allocation once the buffer is large enough.
class BitWriter {
 public:
  // The bytes written so far, the last one completed with zero bits.
  struct Bytes {
    const uint8_t* p;
    size_t n;
    const uint8_t* data() const { return p; }
    size_t size() const { return n; }
    const uint8_t* begin() const { return p; }
    const uint8_t* end() const { return p + n; }
  };
  size_t pos() const { return nbytes_ * 8 + nacc_; }
  Bytes bytes();
  void clear() { nbytes_ = 0; nacc_ = 0; acc_ = 0; }
  void align() { put(0, (8 - (nacc_ & 7)) & 7); }

  void B(unsigned v) { put(v & 1u, 1); }
  void BB(unsigned v) { put(v & 3u, 2); }
  void bits4(unsigned v) { put(v & 15u, 4); }
  void RC(uint8_t v) { put(v, 8); }
  void RS(uint16_t v) { put(swap16(v), 16); }
  void RL(uint32_t v) { put(swap32(v), 32); }
  void RD(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    RL(static_cast<uint32_t>(v));
    RL(static_cast<uint32_t>(v >> 32));
  }
  void BS(uint16_t v) {
    if (v == 0) put(kBsZero, 2);
    else if (v == 256) put(kBs256, 2);
    else if (v < 256) put((kBsByte << 8) | v, 10);
    else put(swap16(v), 18);  // code 00, then the raw short
  }
  void BL(uint32_t v) {
    if (v == 0) put(kBsZero, 2);
    else if (v < 256) put((kBsByte << 8) | v, 10);
    else { put(kBsRaw, 2); RL(v); }
  }
  [[gnu::always_inline]] void BD(double v) {
    uint64_t bitsv;
    std::memcpy(&bitsv, &v, sizeof bitsv);
    constexpr uint64_t kZeroBits = 0, kOneBits = 0x3FF0000000000000ull;  // +0.0 and 1.0 exactly
    if (bitsv == kZeroBits) {
      put(kBsZero, 2);
    } else if (bitsv == kOneBits) {
      put(kBsByte, 2);
    } else {
      put(kBsRaw, 2);
      RL(static_cast<uint32_t>(bitsv));
      RL(static_cast<uint32_t>(bitsv >> 32));
    }
  }
  void MC(int64_t v);
  void UMC(uint64_t v);
  void MS(uint32_t v);
  void H(uint8_t code, uint64_t value) {
    const unsigned n = value ? (64 - static_cast<unsigned>(__builtin_clzll(value)) + 7) / 8 : 0;  // bytes
    const uint32_t first = static_cast<uint32_t>(((code & 0x0Fu) << 4) | n);
    // The value's bytes follow most significant first: one put for up to three.
    if (n <= 3) {
      put((first << (8 * n)) | static_cast<uint32_t>(value), 8 + 8 * n);
      return;
    }
    put(first, 8);
    if (n > 4) put(static_cast<uint32_t>(value >> 32), 8 * (n - 4));
    put(static_cast<uint32_t>(value), 32);
  }
  void BD3(const double v[3]) { BD(v[0]); BD(v[1]); BD(v[2]); }
  void RD2(const double v[2]) { RD(v[0]); RD(v[1]); }
  void TV(const char* s);
  void raw(const uint8_t* p, size_t n);
  // Overwrites a 32-bit raw value written earlier at bit position at.
  void patch_RL(size_t at, uint32_t v);

 private:
  static constexpr uint32_t kBsRaw = 0, kBsByte = 1, kBsZero = 2, kBs256 = 3;
  static uint32_t swap16(uint16_t v) { return static_cast<uint32_t>((v >> 8) | ((v & 0xFFu) << 8)); }
  static uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
  // Appends the low n bits of v (n <= 32, nothing above them set).
  [[gnu::always_inline]] void put(uint32_t v, unsigned n) {
    acc_ = (acc_ << n) | v;
    nacc_ += n;
    if (nacc_ >= 32) {
      nacc_ -= 32;
      store32(static_cast<uint32_t>(acc_ >> nacc_));
    }
  }
  [[gnu::always_inline]] void store32(uint32_t w) {
    if (__builtin_expect(buf_.size() < nbytes_ + 4, 0)) grow();
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint32_t be = __builtin_bswap32(w);  // most significant byte first
#else
    const uint32_t be = w;
#endif
    std::memcpy(buf_.data() + nbytes_, &be, 4);
    nbytes_ += 4;
  }
  void grow();
  std::vector<uint8_t> buf_;  // storage: nbytes_ bytes written, the rest scratch
  size_t nbytes_ = 0;
  uint64_t acc_ = 0;          // the last nacc_ bits (the low ones) are not stored yet
  unsigned nacc_ = 0;         // below 32 between calls
};

}  // namespace dwgbits
