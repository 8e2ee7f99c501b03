// Bit fields, bits of byte strings and bitmaps, checked against bytes written
// out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/plugin/heapkit.h"
#include "zarolib/VLIST.h"
#include "zarolib/bits.h"
#include "zarolib/valloc.h"

namespace {

// Checks bit-field helpers and bitmaps against literals worked out by hand, so the tests fix both
// the results and the byte layout. Each test builds its own words or bitmaps, drives them through
// the set functions and reads them back through the get, count or walk functions. The counter here
// is shared state: the out-of-memory test zeroes it, registers the function that raises it as the
// error handler, and takes the handler out again at its end.
int g_errors = 0;
void count_error() { ++g_errors; }

TEST(BitFields, GetAndSet)
{
    // Arguments are start bit, then width, counted from the least significant bit: 0xABC shifted
    // right by 4 is 0xAB, and its low 4 bits are 0xB.
    EXPECT_EQ(get_shortbits(0xABC, 4, 4), 0xB);
    EXPECT_EQ(get_bytebits(0xA5, 5, 3), 0x5);
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 16, 16), 0xDEADu);
    // A start beyond the word must give 0; in C++ a shift by 40 on a 32-bit value is undefined, so
    // it cannot simply be carried out.
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 40, 4), 0u);

    uint16_t w = 0;
    // 0x1FF needs 9 bits and the field has 8, so the value is refused, not cut down to fit.
    EXPECT_EQ(set_shortbits(&w, 4, 8, 0x1FF), -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(set_shortbits(&w, 4, 8, 0xFF), 0);
    EXPECT_EQ(w, 0xFF0);
    // The field is cleared before it is written: OR alone would leave 0xF in bits 8 to 11 instead
    // of 3.
    EXPECT_EQ(set_shortbits(&w, 8, 4, 0x3), 0);
    EXPECT_EQ(w, 0x3F0);

    uint8_t b = 0xFF;
    EXPECT_EQ(set_bytebits(&b, 6, 3, 1), -1);
    EXPECT_EQ(b, 0xFF);
    // 6 + 2 is exactly 8, the last start that fits this width; 6 + 3 above is one bit too many.
    EXPECT_EQ(set_bytebits(&b, 6, 2, 0), 0);
    EXPECT_EQ(b, 0x3F);

    uint32_t l = 0;
    EXPECT_EQ(set_longbits(&l, 24, 8, 0x12), 0);
    EXPECT_EQ(l, 0x12000000u);
    EXPECT_EQ(set_longbits(&l, 30, 4, 1), -1);
    EXPECT_EQ(set_longbits(&l, 0xFFFFFFFFu, 2, 1), -1);  // s + w wraps in 32 bits
}

TEST(BitFields, StringBitsLeastSignificantFirst)
{
    uint8_t layers[32] = {};
    set_string_bit(layers, 0, 1);
    set_string_bit(layers, 9, 1);
    // Bit 255 is bit 7 of byte 255 / 8 = 31, the last bit of the array.
    set_string_bit(layers, 255, 1);
    EXPECT_EQ(layers[0], 0x01);
    EXPECT_EQ(layers[1], 0x02);
    EXPECT_EQ(layers[31], 0x80);
    EXPECT_EQ(get_string_bit(layers, 9), 1);
    EXPECT_EQ(get_string_bit(layers, 8), 0);
    set_string_bit(layers, 9, 0);
    EXPECT_EQ(layers[1], 0);
}

TEST(Bitmap, LayoutMostSignificantBitFirst)
{
    BITMAP b = create_bitmap(40);
    ASSERT_NE(b, nullptr);
    const uint8_t header[4] = {40, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, header, 4), 0);
    EXPECT_EQ(set_reset_test_bitmap(b, 0, BITMAP_SET), 1);
    EXPECT_EQ(set_reset_test_bitmap(b, 39, BITMAP_SET), 1);
    // 40 bits take two 32-bit words after the 4-byte size. Bit 39 is bit 7 of byte 4 counted from
    // the top, hence 0x01 there.
    const uint8_t bits[8] = {0x80, 0, 0, 0, 0x01, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b + 4, bits, 8), 0);
    EXPECT_EQ(set_reset_test_bitmap(b, 40, BITMAP_SET), 0);  // outside
    EXPECT_EQ(set_reset_test_bitmap(b, -1, BITMAP_TEST), 0);
    EXPECT_EQ(std::memcmp(b + 4, bits, 8), 0);
    // The return value is the bit's state after the call, so clearing a set bit gives 0.
    EXPECT_EQ(set_reset_test_bitmap(b, 0, BITMAP_CLEAR), 0);
    EXPECT_EQ(set_reset_test_bitmap(b, 0, BITMAP_TEST), 0);
    EXPECT_EQ(set_reset_test_bitmap(b, 39, BITMAP_TEST), 1);
    delete_bitmap(b);
    delete_bitmap(nullptr);
}

TEST(Bitmap, CountAndWalkByWords)
{
    BITMAP b = create_bitmap(40);
    ASSERT_NE(b, nullptr);
    for (int32_t i : {3, 31, 32, 39}) set_reset_test_bitmap(b, i, BITMAP_SET);
    EXPECT_EQ(count_bitmap(b), 4);
    int32_t pos[BITMAP_WORD_BITS];
    // Words are numbered from 1, and the call moves the number on to where the next call resumes.
    int32_t word = 1;
    ASSERT_EQ(getnextxxbits_in_bitmap(b, pos, &word), 2);
    EXPECT_EQ(pos[0], 3);
    EXPECT_EQ(pos[1], 31);
    EXPECT_EQ(word, 2);
    ASSERT_EQ(getnextxxbits_in_bitmap(b, pos, &word), 2);
    EXPECT_EQ(pos[0], 32);
    EXPECT_EQ(pos[1], 39);
    EXPECT_EQ(getnextxxbits_in_bitmap(b, pos, &word), 0);
    zero_bitmap(b);
    EXPECT_EQ(count_bitmap(b), 0);
    delete_bitmap(b);

    BITMAP full = create_bitmap(96);
    for (int32_t i = 32; i < 64; ++i) set_reset_test_bitmap(full, i, BITMAP_SET);
    word = 1;
    EXPECT_EQ(getnextxxbits_in_bitmap(full, pos, &word), 32);  // skips word 1
    EXPECT_EQ(pos[0], 32);
    EXPECT_EQ(pos[31], 63);
    EXPECT_EQ(getnextxxbits_in_bitmap(full, pos, &word), 0);
    delete_bitmap(full);
}

TEST(Bitmap, CombineCopyResize)
{
    // 40 and 41 bits both fill two words, so the size test has to compare bits, not words.
    BITMAP a = create_bitmap(40), b = create_bitmap(40), c = create_bitmap(41);
    set_reset_test_bitmap(a, 1, BITMAP_SET);
    set_reset_test_bitmap(a, 2, BITMAP_SET);
    set_reset_test_bitmap(b, 2, BITMAP_SET);
    set_reset_test_bitmap(b, 35, BITMAP_SET);
    set_reset_test_bitmap(c, 5, BITMAP_SET);
    logically_combine_bitmaps(a, c, BITMAP_SET);  // sizes differ: nothing
    EXPECT_EQ(count_bitmap(a), 2);
    logically_combine_bitmaps(a, b, BITMAP_SET);
    EXPECT_EQ(count_bitmap(a), 3);
    EXPECT_EQ(set_reset_test_bitmap(a, 35, BITMAP_TEST), 1);
    // Clearing removes from a the bits set in b: {1, 2, 35} less {2, 35} leaves {1}.
    logically_combine_bitmaps(a, b, BITMAP_CLEAR);
    EXPECT_EQ(count_bitmap(a), 1);
    EXPECT_EQ(set_reset_test_bitmap(a, 1, BITMAP_TEST), 1);

    BITMAP d = copy_bitmap(b);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(d, b, 12), 0);
    d = realloc_bitmap(d, 10);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bitmap_size(d), 10);
    EXPECT_EQ(count_bitmap(d), 1);  // bit 35 is gone
    // Growing must bring in zero bits; the count of 1 shows that bit 35 does not come back.
    d = realloc_bitmap(d, 100);
    EXPECT_EQ(set_reset_test_bitmap(d, 2, BITMAP_TEST), 1);
    EXPECT_EQ(count_bitmap(d), 1);
    for (BITMAP x : {a, b, c, d}) delete_bitmap(x);
}

TEST(Bitmap, OutOfMemory)
{
    g_errors = 0;
    VLST_set_error_fnt(count_error);
    BITMAP b = create_bitmap(8);
    set_reset_test_bitmap(b, 3, BITMAP_SET);
    zp_heap_fail_at(1, 0);
    EXPECT_EQ(create_bitmap(8), nullptr);
    EXPECT_EQ(g_errors, 1);
    zp_heap_fail_at(1, 0);
    // A failed resize leaves the old bitmap with the caller, so its null result must not overwrite
    // b.
    EXPECT_EQ(realloc_bitmap(b, 16), nullptr);
    EXPECT_EQ(set_reset_test_bitmap(b, 3, BITMAP_TEST), 1);  // kept
    zp_heap_fail_at(1, 0);
    EXPECT_EQ(copy_bitmap(b), nullptr);
    // Failure is switched off first, so the null below comes from the negative size.
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(create_bitmap(-1), nullptr);
    delete_bitmap(b);
    VLST_set_error_fnt(nullptr);
}

}  // namespace
