/*
 * Exercises a codec driven by format strings, where each letter names one binary item, over files
 * (codec_write, codec_read) and over memory (codec_pack, codec_unpack and their bounded twins).
 * Most tests write known values, compare byte counts or exact little-endian bytes, and read the
 * values back. Writing, packing and unpacking return bytes, while reading returns items, or -1 on
 * failure. The float format is a global shared by all these calls, so the fixture resets it after
 * each test.
 */
#include "igesimport/support/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A memory stream holding the given bytes, or an empty one for writing.
FILE* stream_of(const Bytes& bytes) {
    // std::tmpfile opens in binary update mode and deletes the file on close, so bytes arrive
    // untranslated and nothing is left on disk. The rewind puts a following read at the first
    // byte.
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

Bytes contents(FILE* f) {
    std::fflush(f);
    // The size is the current position, so the stream must stand at the end of its data, as it
    // does after a write or a complete read. A call straight after a rewind would return no bytes.
    long size = std::ftell(f);
    Bytes out(static_cast<size_t>(size));
    std::rewind(f);
    if (size > 0) {
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    }
    return out;
}

class Codec : public testing::Test {
protected:
    // Runs even when an assertion ends the test early, so a switch to MBF can't leak into the next
    // test.
    void TearDown() override { codec_float_format = CODEC_FLOAT_IEEE; }
};

}  // namespace

TEST_F(Codec, EveryLetterWritesItsLittleEndianBytes) {
    FILE* f = stream_of({});
    // The blanks in the format write nothing. The string takes a length byte plus its three
    // characters and no terminator, which gives the final 4 in the sum of 24.
    int n = codec_write(f, "b c i l f d s", 0x1FF, 'A', -2, static_cast<int32_t>(0x01020304), 1.0, -2.0, "GEO");
    EXPECT_EQ(n, 1 + 1 + 2 + 4 + 4 + 8 + 4);
    const Bytes expected = {
        0xFF,                                              // b: the low byte
        0x41,                                              // c
        0xFE, 0xFF,                                        // i -2
        0x04, 0x03, 0x02, 0x01,                            // l
        0x00, 0x00, 0x80, 0x3F,                            // f 1.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,    // d -2.0
        0x03, 'G', 'E', 'O'};                              // s
    EXPECT_EQ(contents(f), expected);

    // C requires a repositioning or a flush between writing and reading the same stream; this one
    // also goes back to the first item.
    std::rewind(f);
    uint8_t b = 0;
    char c = 0;
    int16_t i = 0;
    int32_t l = 0;
    float fl = 0;
    double d = 0;
    char s[CODEC_STRING_BUFFER];
    EXPECT_EQ(codec_read(f, "bcilfds", &b, &c, &i, &l, &fl, &d, s), 7);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(c, 'A');
    EXPECT_EQ(i, -2);
    EXPECT_EQ(l, 0x01020304);
    EXPECT_EQ(fl, 1.0f);
    EXPECT_EQ(d, -2.0);
    EXPECT_STREQ(s, "GEO");
    std::fclose(f);
}

TEST_F(Codec, RecordSizesOfTheWriter) {
    struct Case {
        const char* what;
        int bytes;
        int written;
    };
    int16_t sixteen[16];
    for (int k = 0; k < 16; ++k) sixteen[k] = static_cast<int16_t>(k);
    std::string long_text(300, 'x');
    FILE* f1 = stream_of({});
    FILE* f2 = stream_of({});
    FILE* f3 = stream_of({});
    FILE* f4 = stream_of({});
    // The sizes follow from the letters: "illil" is 2+4+4+2+4 = 16, "ssl" is (1+8)+(1+4)+4 = 18,
    // and sixteen 2-byte items make 32. A string's length must fit one byte, so 300 characters are
    // cut to 255 and take 256 bytes with the length.
    const Case cases[] = {
        {"illil", 16, codec_write(f1, "illil", 1, 2, 3, 4, 5)},
        {"ssl", 18, codec_write(f2, "ssl", "GEOMETRY", "2.12", static_cast<int32_t>(123456))},
        {"ni", 32, codec_write(f3, "ni", 16, sixteen)},
        {"s of 300", 256, codec_write(f4, "s", long_text.c_str())},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.bytes) << c.what;
    Bytes ni = contents(f3);
    ASSERT_EQ(ni.size(), 32u);
    EXPECT_EQ(ni[30], 15);
    EXPECT_EQ(ni[31], 0);
    Bytes s = contents(f4);
    ASSERT_EQ(s.size(), 256u);
    EXPECT_EQ(s[0], 255);
    for (FILE* f : {f1, f2, f3, f4}) std::fclose(f);
}

TEST_F(Codec, ReadOfFixedRecordAndEndOfFile) {
    Bytes rec = {7, 0, 0, 0};
    for (double v : {1.5, -0.25, 1e10}) {
        size_t at = rec.size();
        rec.resize(at + 8);
        std::memcpy(rec.data() + at, &v, 8);   // IEEE little-endian image on this machine
    }
    FILE* f = stream_of(rec);
    int32_t l = 0;
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(codec_read(f, "lddd", &l, &x, &y, &z), 4);
    // One 4-byte integer and three doubles: 4 + 3 x 8 = 28, with no padding between them.
    EXPECT_EQ(std::ftell(f), 28);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -0.25);
    EXPECT_EQ(z, 1e10);
    EXPECT_EQ(codec_read(f, "lddd", &l, &x, &y, &z), -1);
    std::fclose(f);

    // A zero length byte is a complete item: it counts as 1 and replaces the old text with an
    // empty string.
    f = stream_of({0});
    char s[CODEC_STRING_BUFFER] = "junk";
    EXPECT_EQ(codec_read(f, "s", s), 1);
    EXPECT_STREQ(s, "");
    std::fclose(f);
}

TEST_F(Codec, TruncatedStreamsNeverReadFully) {
    // "ils": 2 + 4 + (1 + 3) bytes; every shorter prefix must fail.
    const Bytes full = {1, 0, 2, 0, 0, 0, 3, 'a', 'b', 'c'};
    for (size_t cut = 0; cut < full.size(); ++cut) {
        FILE* f = stream_of(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        int16_t i = 0;
        int32_t l = 0;
        char s[CODEC_STRING_BUFFER];
        int got = codec_read(f, "ils", &i, &l, s);
        EXPECT_TRUE(got == -1 || (got >= 0 && got < 3)) << cut << " -> " << got;
        EXPECT_LT(std::strlen(s), 4u);
        std::fclose(f);

        // "il c" needs 2+4+1 = 7 bytes, the blank taking none. Cuts 0 to 6 therefore fail with -1,
        // while cuts 7 to 9 succeed and leave the rest unread. Here s receives a single character,
        // not a string.
        f = stream_of(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        EXPECT_EQ(codec_read(f, "il c", &i, &l, s), cut < 7 ? -1 : 3) << cut;
        std::fclose(f);
    }
}

TEST_F(Codec, CountedReadsLargerThanTheOneShotBufferStayInTheirArrays) {
    constexpr int kCount = 100;   // 800 bytes, far over 256
    double values[kCount];
    for (int k = 0; k < kCount; ++k) values[k] = k * 0.5;
    FILE* f = stream_of({});
    // n takes its count from the arguments and makes the next letter take an array address. The
    // write returns 800 bytes, the read below 100 items.
    EXPECT_EQ(codec_write(f, "nd", kCount, values), kCount * 8);
    std::rewind(f);
    double back[kCount + 2];
    back[kCount] = back[kCount + 1] = -7.0;   // sentinels past the array
    EXPECT_EQ(codec_read(f, "nd", kCount, back), kCount);
    for (int k = 0; k < kCount; ++k) ASSERT_EQ(back[k], values[k]) << k;
    EXPECT_EQ(back[kCount], -7.0);
    EXPECT_EQ(back[kCount + 1], -7.0);
    std::fclose(f);
}

TEST_F(Codec, PackAndUnpackEveryLetterAndArrays) {
    unsigned char buf[64];
    float floats[2] = {0.5f, -4.0f};
    int32_t longs[3] = {-1, 0, 65536};
    // The items lie back to back: c at offset 0, the floats at 1 to 8, the longs at 9 to 20, the
    // double at 21 to 28 and the string at 29 to 31. So -4.0f starts at 5 and 65536 at 17, which
    // puts its only set byte at 19.
    int n = codec_pack(buf, "c nf nl d s", 'z', 2, floats, 3, longs, 3.25, "ab");
    EXPECT_EQ(n, 1 + 8 + 12 + 8 + 3);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(buf[5] | buf[6] << 8 | buf[7] << 16 | buf[8] << 24, 0xC0800000);   // -4.0f
    EXPECT_EQ(buf[9], 0xFF);
    EXPECT_EQ(buf[19], 0x01);   // 65536 = 00 00 01 00
    char c = 0;
    float f2[2];
    int32_t l3[3];
    double d = 0;
    char s[CODEC_STRING_BUFFER];
    EXPECT_EQ(codec_unpack(buf, "cnfnlds", &c, 2, f2, 3, l3, &d, s), n);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(f2[1], -4.0f);
    EXPECT_EQ(l3[2], 65536);
    EXPECT_EQ(d, 3.25);
    EXPECT_STREQ(s, "ab");
    // A count of 0 is one item, still by address; a blank cancels a count.
    int16_t one = 9;
    EXPECT_EQ(codec_pack(buf, "ni", 0, &one), 2);
    // The 5 is still consumed from the arguments, so i gets 300 by value and writes 44 and 1,
    // since 44 + 1 x 256 = 300.
    EXPECT_EQ(codec_pack(buf, "n i", 5, 300), 2);
    EXPECT_EQ(buf[0] | buf[1] << 8, 300);
}

TEST_F(Codec, BoundedTwinsStopAtTheBufferEnd) {
    unsigned char buf[6] = {3, 'a', 'b', 'c', 1, 0};
    char s[CODEC_STRING_BUFFER];
    int16_t i = 0;
    // The string uses 4 bytes and the integer 2, exactly filling the buffer; a limit of 5 leaves
    // only one byte for the integer.
    EXPECT_EQ(codec_unpack_n(buf, sizeof buf, "si", s, &i), 6);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(codec_unpack_n(buf, 5, "si", s, &i), -1);
    buf[0] = 200;   // a length byte running past the data
    EXPECT_EQ(codec_unpack_n(buf, sizeof buf, "s", s), -1);
    double big[4] = {1, 2, 3, 4};
    unsigned char out[16];
    // Four doubles need 32 bytes and are refused, whereas two fill the 16 bytes exactly.
    EXPECT_EQ(codec_pack_n(out, sizeof out, "nd", 4, big), -1);
    EXPECT_EQ(codec_pack_n(out, sizeof out, "nd", 2, big), 16);
}

TEST_F(Codec, FloatFormatFlag) {
    // With the flag at 1 the IEEE images go out unchanged.
    unsigned char buf[16];
    codec_pack(buf, "fd", 1.0, 1.0);
    const unsigned char ieee[12] = {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(buf, ieee, 12), 0);

    // Known Microsoft Binary Format images.
    struct Case {
        float value;
        uint32_t mbf;
    };
    // MBF keeps the exponent in the top byte, 2 higher than the IEEE one, with the sign in the bit
    // below it. For 10.0f the IEEE exponent 130 becomes 132, or 0x84, and the mantissa bits
    // 0x200000 stay as they are.
    const Case singles[] = {{1.0f, 0x81000000u}, {-1.0f, 0x81800000u}, {0.5f, 0x80000000u},
                            {10.0f, 0x84200000u}, {0.0f, 0u}};
    for (const Case& c : singles) {
        uint32_t ieee_bits;
        std::memcpy(&ieee_bits, &c.value, 4);
        EXPECT_EQ(codec_ieee_to_mbf4(ieee_bits), c.mbf) << c.value;
        if (c.mbf) {
            EXPECT_EQ(codec_mbf4_to_ieee(c.mbf), ieee_bits) << c.value;
        }
    }
    EXPECT_EQ(codec_mbf4_to_ieee(0x02123456u), 0u);   // exponent below 3 reads as 0
    // Adding 2 to 254 would overflow the one-byte exponent.
    uint32_t huge = 0x7F000000u;                        // IEEE exponent 254: left alone
    EXPECT_EQ(codec_ieee_to_mbf4(huge), huge);
    // For doubles the exponent drops by 894, from 1023 to 129 (0x81) for 1.0, and the mantissa
    // moves up three bits. An IEEE exponent of 1 would become negative, hence the 0 for the
    // smallest normal value below.
    EXPECT_EQ(codec_ieee_to_mbf8(0x3FF0000000000000ull), 0x8100000000000000ull);   // 1.0
    EXPECT_EQ(codec_ieee_to_mbf8(0xC024000000000000ull), 0x84A0000000000000ull);   // -10.0
    EXPECT_EQ(codec_ieee_to_mbf8(0x0010000000000000ull), 0u);                      // too small
    // The three dropped bits round to nearest, with a carry into the exponent.
    EXPECT_EQ(codec_mbf8_to_ieee(0x8100000000000004ull), 0x3FF0000000000001ull);
    // All mantissa bits are set, so rounding up clears them and raises the exponent from 1023 to
    // 1024, turning a value just under 2 into 2.0. The line above drops exactly half a unit, which
    // goes up.
    EXPECT_EQ(codec_mbf8_to_ieee(0x817FFFFFFFFFFFFFull), 0x4000000000000000ull);

    codec_float_format = CODEC_FLOAT_MBF;
    double values[2] = {-10.0, 0.5};
    EXPECT_EQ(codec_pack(buf, "nd", 2, values), 16);
    // The image is little-endian, so the exponent byte of -10.0 comes last, preceded by the byte
    // with the sign and top mantissa bits.
    EXPECT_EQ(buf[7], 0x84);
    EXPECT_EQ(buf[6], 0xA0);
    double back[2];
    EXPECT_EQ(codec_unpack(buf, "nd", 2, back), 16);
    EXPECT_EQ(back[0], -10.0);
    EXPECT_EQ(back[1], 0.5);
    FILE* f = stream_of({});
    codec_write(f, "f", 10.0);
    std::rewind(f);
    float fl = 0;
    EXPECT_EQ(codec_read(f, "f", &fl), 1);
    EXPECT_EQ(fl, 10.0f);
    // The read has just consumed all four bytes, so the position equals the length that contents
    // takes from it.
    EXPECT_EQ(contents(f), (Bytes{0, 0, 0x20, 0x84}));
    std::fclose(f);
}
