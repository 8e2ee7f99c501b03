// The AC1012 bit codes against bit patterns worked out by hand, and the
// checksum against its known values.
#include "dwgkit/dwg_bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using dwgbits::BitReader;
using dwgbits::BitWriter;

namespace {

// "01 1010" -> bytes, most significant bit first, zero padded; spaces ignored.
std::vector<uint8_t> bits_of(const std::string& s) {
  // The zero padding comes from pushing a whole zero byte before the first of each eight digits.
  // The counter n skips spaces, so grouping in a pattern never shifts a bit: "01 1010" gives the
  // single byte 0x68.
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : s) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// The exact length is needed beside bits_of, which rounds up to whole bytes. "01 1010" is 6 bits
// here but a full byte there.
size_t nbits(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c != ' ';
  return n;
}

// One row drives both directions. Writing and reading are each held against the pattern, not
// against each other, so the same mistake made on both sides cannot cancel out.
struct Case {
  const char* name;
  std::function<void(BitWriter&)> write;
  std::function<bool(BitReader&)> read_ok;  // reads the value back and checks it
  const char* pattern;
};

// Unlike 0.0 and 1.0, this value has no two-bit form, so its row spells out all eight bytes of the
// double, 0x4000000000000000, low byte first.
const double kTwo = 2.0;

// MC sends seven bits per byte, lowest group first, with the top bit set while more bytes follow.
// The last byte gives its 0x40 bit to the sign and so holds only six value bits. That is why 63
// fits one byte and 64 needs two, and why -64 is the bytes of 64 with the sign bit added. 35753
// splits into 41, 23 and 2, giving 0xA9 0x97 0x02. UMC has no sign bit, so 121 stays in one byte.
std::vector<Case> cases() {
  // MS works in 16-bit words, low byte first, with 15 value bits and a top bit for more: 0x8000
  // becomes the words 0x8000 and 0x0001. H is a 4-bit code, a 4-bit byte count, then the value
  // with its high byte first, so a zero value has count 0 and no bytes after it.
  return {
    {"BS 0", [](BitWriter& w) { w.BS(0); }, [](BitReader& r) { return r.BS() == 0; }, "10"},
    {"BS 256", [](BitWriter& w) { w.BS(256); }, [](BitReader& r) { return r.BS() == 256; }, "11"},
    {"BS 5", [](BitWriter& w) { w.BS(5); }, [](BitReader& r) { return r.BS() == 5; }, "01 00000101"},
    {"BS 255", [](BitWriter& w) { w.BS(255); }, [](BitReader& r) { return r.BS() == 255; }, "01 11111111"},
    {"BS 300", [](BitWriter& w) { w.BS(300); }, [](BitReader& r) { return r.BS() == 300; },
     "00 00101100 00000001"},
    {"BS -1", [](BitWriter& w) { w.BS(0xFFFF); }, [](BitReader& r) { return r.BS() == 0xFFFF; },
     "00 11111111 11111111"},
    {"BL 0", [](BitWriter& w) { w.BL(0); }, [](BitReader& r) { return r.BL() == 0; }, "10"},
    {"BL 255", [](BitWriter& w) { w.BL(255); }, [](BitReader& r) { return r.BL() == 255; }, "01 11111111"},
    {"BL 256", [](BitWriter& w) { w.BL(256); }, [](BitReader& r) { return r.BL() == 256; },
     "00 00000000 00000001 00000000 00000000"},
    {"BD 0", [](BitWriter& w) { w.BD(0.0); }, [](BitReader& r) { return r.BD() == 0.0; }, "10"},
    {"BD 1", [](BitWriter& w) { w.BD(1.0); }, [](BitReader& r) { return r.BD() == 1.0; }, "01"},
    {"BD 2", [](BitWriter& w) { w.BD(kTwo); }, [](BitReader& r) { return r.BD() == kTwo; },
     "00 00000000 00000000 00000000 00000000 00000000 00000000 00000000 01000000"},
    {"MC 0", [](BitWriter& w) { w.MC(0); }, [](BitReader& r) { return r.MC() == 0; }, "00000000"},
    {"MC 63", [](BitWriter& w) { w.MC(63); }, [](BitReader& r) { return r.MC() == 63; }, "00111111"},
    {"MC 64", [](BitWriter& w) { w.MC(64); }, [](BitReader& r) { return r.MC() == 64; },
     "11000000 00000000"},
    {"MC -1", [](BitWriter& w) { w.MC(-1); }, [](BitReader& r) { return r.MC() == -1; }, "01000001"},
    {"MC -63", [](BitWriter& w) { w.MC(-63); }, [](BitReader& r) { return r.MC() == -63; }, "01111111"},
    {"MC -64", [](BitWriter& w) { w.MC(-64); }, [](BitReader& r) { return r.MC() == -64; },
     "11000000 01000000"},
    {"MC 35753", [](BitWriter& w) { w.MC(35753); }, [](BitReader& r) { return r.MC() == 35753; },
     "10101001 10010111 00000010"},
    {"MC 121", [](BitWriter& w) { w.MC(121); }, [](BitReader& r) { return r.MC() == 121; },
     "11111001 00000000"},
    {"UMC 121", [](BitWriter& w) { w.UMC(121); }, [](BitReader& r) { return r.UMC() == 121; }, "01111001"},
    {"MS 0x7FFF", [](BitWriter& w) { w.MS(0x7FFF); }, [](BitReader& r) { return r.MS() == 0x7FFF; },
     "11111111 01111111"},
    {"MS 0x8000", [](BitWriter& w) { w.MS(0x8000); }, [](BitReader& r) { return r.MS() == 0x8000; },
     "00000000 10000000 00000001 00000000"},
    {"H 5.8A", [](BitWriter& w) { w.H(5, 0x8A); },
     [](BitReader& r) { auto h = r.H(); return h.code == 5 && h.value == 0x8A; }, "01010001 10001010"},
    {"H null soft", [](BitWriter& w) { w.H(4, 0); },
     [](BitReader& r) { auto h = r.H(); return h.code == 4 && h.value == 0; }, "01000000"},
    {"H 0.1FAF", [](BitWriter& w) { w.H(0, 0x1FAF); },
     [](BitReader& r) { auto h = r.H(); return h.code == 0 && h.value == 0x1FAF; },
     "00000010 00011111 10101111"},
    {"TV \"AB\"", [](BitWriter& w) { w.TV("AB"); },
     [](BitReader& r) { char s[8]; r.TV(s, sizeof s); return std::strcmp(s, "AB") == 0; },
     "01 00000010 01000001 01000010"},
    // A raw byte after one bit straddles two bytes.
    {"B RC", [](BitWriter& w) { w.B(1); w.RC(0xAB); },
     [](BitReader& r) { return r.B() == 1 && r.RC() == 0xAB; }, "1 10101011"},
    {"BB 4BITS", [](BitWriter& w) { w.BB(2); w.bits4(9); },
     [](BitReader& r) { return r.BB() == 2 && r.bits4() == 9; }, "10 1001"},
    {"RS RL", [](BitWriter& w) { w.B(0); w.RS(0x1234); w.RL(0xA1B2C3D4u); },
     [](BitReader& r) { return r.B() == 0 && r.RS() == 0x1234 && r.RL() == 0xA1B2C3D4u; },
     "0 00110100 00010010 11010100 11000011 10110010 10100001"},
  };
}

TEST(DwgBits, EachCodeWritesItsHandPattern) {
  for (const Case& c : cases()) {
    BitWriter w;
    c.write(w);
    // The bytes alone cannot show a wrong length, since "10" and "100" both pad to 0x80.
    EXPECT_EQ(w.pos(), nbits(c.pattern)) << c.name;
    // The bit count is rounded up to whole bytes: 10 bits take 2 bytes.
    std::vector<uint8_t> got(w.bytes().begin(), w.bytes().begin() + (w.pos() + 7) / 8);
    EXPECT_EQ(got, bits_of(c.pattern)) << c.name;
  }
}

TEST(DwgBits, EachHandPatternReadsBack) {
  for (const Case& c : cases()) {
    std::vector<uint8_t> b = bits_of(c.pattern);
    BitReader r(b.data(), b.size());
    EXPECT_TRUE(c.read_ok(r)) << c.name;
    EXPECT_FALSE(r.failed()) << c.name;
    // The reader is given whole bytes, so reading a few bits too many could stay inside the
    // padding without failing. Only the position shows that exactly the code was consumed.
    EXPECT_EQ(r.pos(), nbits(c.pattern)) << c.name;
  }
}

TEST(DwgBits, CodesThatCannotOccurAndShortDataFail) {
  // Some rows hold a prefix with no meaning, others run out of data: "BS raw cut short" has 6 bits
  // left where 16 are due. The MC row ends in a byte with a clear top bit, so there the data does
  // suffice and the reader has to give up on the number of continued bytes.
  const struct { const char* name; const char* pattern; std::function<void(BitReader&)> read; } bad[] = {
    {"BL 11", "11000000", [](BitReader& r) { r.BL(); }},
    {"BD 11", "11000000", [](BitReader& r) { r.BD(); }},
    {"RL past the end", "00000000 00000000", [](BitReader& r) { r.RL(); }},
    {"BS raw cut short", "00 000000", [](BitReader& r) { r.BS(); }},
    {"H with nine bytes", "00001001 00000000", [](BitReader& r) { r.H(); }},
    {"MC without an end", "10000000 10000000 10000000 10000000 10000000 00000000",
     [](BitReader& r) { r.MC(); }},
    {"TV longer than the data", "01 11111111 01000001", [](BitReader& r) { char s[4]; r.TV(s, 4); }},
  };
  for (const auto& c : bad) {
    std::vector<uint8_t> b = bits_of(c.pattern);
    BitReader r(b.data(), b.size());
    c.read(r);
    EXPECT_TRUE(r.failed()) << c.name;
    // Once failed, every further read is zero.
    EXPECT_EQ(r.RC(), 0) << c.name;
    EXPECT_EQ(r.BD(), 0.0) << c.name;
  }
}

TEST(DwgBits, LongTextIsCutToTheBufferAndTheRestSkipped) {
  BitWriter w;
  w.TV("ABCDEFGH");
  // This marker shows where the reader stands after the text. If the five characters that do not
  // fit were left unread, one of them would come back in its place.
  w.RC(0x5A);
  BitReader r(w.bytes().data(), w.bytes().size());
  char s[4];
  r.TV(s, sizeof s);
  // Four bytes of buffer hold three characters and the terminator. The cut is not an error, so the
  // reader must not be in the failed state afterwards.
  EXPECT_STREQ(s, "ABC");
  EXPECT_EQ(r.RC(), 0x5A);
  EXPECT_FALSE(r.failed());
}

TEST(DwgBits, PatchedRawLongLandsAtAnUnalignedPlace) {
  BitWriter w;
  // Two bits in front put the raw long at bits 2 to 33, across five bytes. The neighbours on both
  // sides are all ones, so a patch that cleared too much would show.
  w.BB(3);
  size_t at = w.pos();
  w.RL(0);
  w.B(1);
  w.patch_RL(at, 0x11223344u);
  BitReader r(w.bytes().data(), w.bytes().size());
  EXPECT_EQ(r.BB(), 3u);
  EXPECT_EQ(r.RL(), 0x11223344u);
  EXPECT_EQ(r.B(), 1u);
}

// A long stream of mixed codes at every bit offset, with raw longs patched
// in afterwards and the bytes looked at midway, against a plain list of bits
// built by the codes' definitions.
TEST(DwgBits, MixedCodesMatchABitByBitStream) {
  // One element per bit, in stream order, so an index here is also a writer position.
  std::vector<bool> ref;
  auto bits = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) ref.push_back((v >> i) & 1);
  };
  // Bytes go low first, but the bits inside each byte go high first: 0x1234 in two bytes is
  // 00110100 00010010.
  auto bytes_le = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bits((v >> (8 * i)) & 0xFF, 8);
  };
  auto as_bytes = [](const std::vector<bool>& b) {
    std::vector<uint8_t> out((b.size() + 7) / 8, 0);
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
  };
  // The fixed seed makes each run draw the same sequence, so a reported op can be reproduced. It
  // must not be zero, because shifts and exclusive-ors would then yield zero for ever. It lives
  // outside the rounds, which gives each round different data.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto rnd = [&]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 3; ++round) {
    BitWriter w;
    ref.clear();
    std::vector<std::pair<size_t, uint32_t>> patches;
    for (int op = 0; op < 4000; ++op) {
      const uint64_t v = rnd();
      switch (rnd() % 12) {
        case 0: w.B(v & 1); bits(v & 1, 1); break;
        case 1: w.BB(v & 3); bits(v & 3, 2); break;
        case 2: w.bits4(v & 15); bits(v & 15, 4); break;
        case 3: w.RC(static_cast<uint8_t>(v)); bytes_le(v, 1); break;
        case 4: w.RS(static_cast<uint16_t>(v)); bytes_le(v, 2); break;
        case 5: w.RL(static_cast<uint32_t>(v)); bytes_le(v, 4); break;
        case 6: {
          double d;
          // Arbitrary bits can form a NaN, which never equals itself, so the check is made on the
          // bits and not on the value.
          std::memcpy(&d, &v, sizeof d);
          w.RD(d);
          bytes_le(v, 8);
          break;
        }
        case 7: {  // BS: the short forms where they apply
          // The last arm can also land below 256, so the expected form is chosen from x and not
          // from the arm taken.
          const uint16_t x = static_cast<uint16_t>(v % 4 == 0 ? 0 : v % 4 == 1 ? 256 : v % 4 == 2 ? v % 256 : v);
          w.BS(x);
          if (x == 0) bits(2, 2);
          else if (x == 256) bits(3, 2);
          else if (x < 256) { bits(1, 2); bytes_le(x, 1); }
          else { bits(0, 2); bytes_le(x, 2); }
          break;
        }
        case 8: {
          const uint8_t code = static_cast<uint8_t>(v & 15);
          const unsigned drop = static_cast<unsigned>(8 * (rnd() % 9));  // 0 to 8 bytes long
          // Shifting a 64-bit value by 64 is undefined, so that draw is turned into zero by hand.
          // It gives the handle with no value bytes.
          const uint64_t h = drop < 64 ? v >> drop : 0;
          w.H(code, h);
          int n = 0;
          // Counts the bytes up to the highest nonzero one: 0x1FAF gives 2, zero gives 0.
          for (uint64_t t = h; t; t >>= 8) ++n;
          bits(code, 4);
          bits(static_cast<uint64_t>(n), 4);
          for (int i = n - 1; i >= 0; --i) bits((h >> (8 * i)) & 0xFF, 8);
          break;
        }
        case 9: {
          uint8_t data[11];
          // Lengths run from 0 to 10, which covers an empty block and blocks longer than eight
          // bytes.
          const size_t n = rnd() % sizeof data;
          for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(rnd());
          w.raw(data, n);
          for (size_t i = 0; i < n; ++i) bits(data[i], 8);
          break;
        }
        case 10: {  // a raw long to be patched later
          // The position has to be taken before the placeholder is written, as the patch needs its
          // first bit.
          patches.emplace_back(w.pos(), static_cast<uint32_t>(v));
          w.RL(0);
          bytes_le(0, 4);
          break;
        }
        default: {
          // The outer remainder turns 8 into 0 for a stream already on a byte boundary: 13 bits
          // need 3 more, 16 need none.
          const size_t pad = (8 - ref.size() % 8) % 8;
          w.align();
          bits(0, static_cast<int>(pad));
          break;
        }
      }
      // This stops at the first op whose length differs, since everything after it would be
      // shifted too.
      ASSERT_EQ(w.pos(), ref.size()) << op;
      // Looking at the bytes midway, at op 0, 997, 1994 and so on, must not disturb the writing
      // that follows.
      if (op % 997 == 0) {
        BitWriter::Bytes b = w.bytes();
        ASSERT_EQ(std::vector<uint8_t>(b.begin(), b.end()), as_bytes(ref)) << op;
      }
      // Patches land while the bits after them are still being gathered.
      if (!patches.empty() && rnd() % 8 == 0) {
        // The newest placeholder is taken first, and it may be the one written by this very op.
        // Those never picked stay zero in both streams.
        const auto p = patches.back();
        patches.pop_back();
        w.patch_RL(p.first, p.second);
        // Maps stream order to value bits: i = 0 takes bit 7, i = 8 takes bit 15 and i = 31 takes
        // bit 24.
        for (int i = 0; i < 32; ++i) ref[p.first + i] = (p.second >> (8 * (i / 8) + 7 - i % 8)) & 1;
      }
    }
    BitWriter::Bytes b = w.bytes();
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), as_bytes(ref)) << round;
    // A cleared writer starts afresh over the bytes it keeps.
    w.clear();
    // These 34 bits end inside the fifth byte, so leftovers from the round would show in its six
    // padding bits as well as in a wrong length.
    w.BB(1);
    w.RL(0xA1B2C3D4u);
    b = w.bytes();
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()),
              bits_of("01 11010100 11000011 10110010 10100001"));
  }
}

TEST(DwgBits, HandleReferencesResolveAgainstTheirObject) {
  // With the object at 0x100, code 5 is taken as it stands, 6 and 8 step one up and one down, and
  // 10 and 12 add and subtract the value.
  const struct { uint8_t code; uint64_t value; uint64_t want; } rows[] = {
    {5, 0x30, 0x30}, {6, 0, 0x101}, {8, 0, 0xFF}, {10, 0x10, 0x110}, {12, 0x10, 0xF0},
  };
  for (const auto& c : rows) {
    dwgbits::HandleRef h{c.code, c.value};
    // The code is a uint8_t, which would print as a character without the cast.
    EXPECT_EQ(h.resolve(0x100), c.want) << int(c.code);
  }
}

TEST(DwgCrc, KnownValues) {
  // Table entries 1, 2 and 255 of the reflected 0x8005 table.
  const uint8_t one = 1, two = 2, ff = 0xFF;
  // From seed 0, a single byte yields its table entry unchanged.
  EXPECT_EQ(dwgbits::crc16(&one, 1, 0), 0xC0C1);
  EXPECT_EQ(dwgbits::crc16(&two, 1, 0), 0xC181);
  EXPECT_EQ(dwgbits::crc16(&ff, 1, 0), 0x4040);
  // The closing page of an object map.
  const uint8_t last_page[2] = {0x00, 0x02};
  // The seed is left to its default here, which cannot be 0: from 0 the first byte would change
  // nothing and the result would be 0xC181 as above.
  EXPECT_EQ(dwgbits::crc16(last_page, 2), 0x01D0);
  // Zero blocks of file-header length: the constants of the seed-0 method.
  const struct { size_t n; uint16_t crc; } zeros[] = {{52, 0xA598}, {61, 0x8101}, {70, 0x3CC4}, {79, 0x8461}};
  std::vector<uint8_t> z(80, 0);
  // Zero bytes still change the checksum because the default seed is not zero, so each length has
  // its own value.
  for (const auto& c : zeros) EXPECT_EQ(dwgbits::crc16(z.data(), c.n), c.crc) << c.n;
}

}  // namespace
