// Bit streams and checksums of the bit-coded DWG release (AC1012): bits are
// read most significant first, raw numbers are little-endian byte runs that
// may start at any bit. Every read is bounds-checked: past the end, or on a
// code that cannot occur, the reader answers zero and stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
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

class BitWriter {
 public:
  size_t pos() const { return pos_; }
  const std::vector<uint8_t>& bytes() const { return buf_; }
  std::vector<uint8_t>& bytes() { return buf_; }
  void clear() { buf_.clear(); pos_ = 0; }
  void align() { pos_ = (pos_ + 7) & ~size_t(7); grow(); }

  void B(unsigned v) { bits(v & 1u, 1); }
  void BB(unsigned v) { bits(v & 3u, 2); }
  void bits4(unsigned v) { bits(v & 15u, 4); }
  void RC(uint8_t v);
  void RS(uint16_t v);
  void RL(uint32_t v);
  void RD(double v);
  void BS(uint16_t v);
  void BL(uint32_t v);
  void BD(double v);
  void MC(int64_t v);
  void UMC(uint64_t v);
  void MS(uint32_t v);
  void H(uint8_t code, uint64_t value);
  void BD3(const double v[3]);
  void RD2(const double v[2]);
  void TV(const char* s);
  void raw(const uint8_t* p, size_t n);
  // Overwrites a 32-bit raw value written earlier at bit position at.
  void patch_RL(size_t at, uint32_t v);

 private:
  void bits(uint32_t v, int n);  // n <= 24
  void grow() { if (buf_.size() * 8 < pos_) buf_.resize((pos_ + 7) / 8, 0); }
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

}  // namespace dwgbits
