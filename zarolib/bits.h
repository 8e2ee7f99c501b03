// Bit fields inside 8-, 16- and 32-bit words, single bits of byte strings
// (the layer sets of element attributes), and growable bitmaps.
#pragma once
#include <cstdint>

// A field is given by its start bit s (0 = least significant) and width w.
uint8_t get_bytebits(uint8_t value, uint16_t s, uint16_t w);
uint16_t get_shortbits(uint16_t value, uint16_t s, uint16_t w);
uint32_t get_longbits(uint32_t value, uint32_t s, uint32_t w);
// 0 done; -1 refused (field beyond the word, or value wider than w bits),
// the word then unchanged.
short set_bytebits(uint8_t* word, uint16_t s, uint16_t w, uint16_t value);
short set_shortbits(uint16_t* word, uint16_t s, uint16_t w, uint16_t value);
short set_longbits(uint32_t* word, uint32_t s, uint32_t w, uint32_t value);
// Bit n of a byte string is bit n mod 8 of byte n / 8.
short get_string_bit(const uint8_t* bytes, uint32_t n);
void set_string_bit(uint8_t* bytes, uint32_t n, short flag);

// A bitmap is one heap block: the number of bits n as i32 at byte 0, then
// ceil(n / 32) 32-bit words of bits; bit i is bit 7 - i mod 8 of byte
// 4 + i / 8 (most significant bit first).
typedef uint8_t* BITMAP;

// Modes of set_reset_test_bitmap.
constexpr short BITMAP_CLEAR = 0;
constexpr short BITMAP_SET = 1;
constexpr short BITMAP_TEST = 2;
// Bits per word of getnextxxbits_in_bitmap.
constexpr int BITMAP_WORD_BITS = 32;

// Null (after the VLST error function) when memory runs out.
BITMAP create_bitmap(int32_t n);
// A bitmap of n bits with the old one's bits below both sizes; the old one is
// deleted. Null, the old one kept, when the new one cannot be created.
BITMAP realloc_bitmap(BITMAP bitmap, int32_t n);
void delete_bitmap(BITMAP bitmap);
void zero_bitmap(BITMAP bitmap);
int32_t count_bitmap(BITMAP bitmap);
// Start with *word = 1. Lists the set bits of the next non-zero word into
// positions, in ascending order, and advances *word past it; gives how many
// were listed, 0 when no word is left.
short getnextxxbits_in_bitmap(BITMAP bitmap, int32_t positions[BITMAP_WORD_BITS], int32_t* word);
// mode 1: a |= b, mode 0: a &= ~b; nothing when the sizes differ.
void logically_combine_bitmaps(BITMAP a, BITMAP b, short mode);
// mode 2 gives bit i; mode 1 sets it (1); mode 0 clears it (0); i outside
// 0 to n - 1 gives 0 and changes nothing.
short set_reset_test_bitmap(BITMAP bitmap, int32_t i, short mode);
BITMAP copy_bitmap(BITMAP bitmap);
// The number of bits n of a bitmap.
int32_t bitmap_size(BITMAP bitmap);
