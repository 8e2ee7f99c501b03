// Bit fields, bits of byte strings and bitmaps (most significant bit first
// within each byte).
#include "zarolib/bits.h"

#include <cstring>

#include "zarolib/VLIST.h"
#include "zarolib/valloc.h"

namespace {

// Reads and writes bit fields in words, single bits in byte strings, and bitmaps held in one heap
// block. The word functions pass their word's width to get_bits and set_bits, which compute in 64
// bits. A bitmap carries its bit count in the block, so it has to come from create_bitmap before
// the other functions can read the count back. Counting and combining walk the non-zero words with
// getnextxxbits_in_bitmap instead of testing bit after bit.
constexpr uint32_t BYTE_BITS = 8;
constexpr uint32_t SHORT_BITS = 16;
constexpr uint32_t LONG_BITS = 32;
// Bytes of the bit count in front of the bits.
constexpr uint32_t BITMAP_HEADER = 4;
constexpr uint32_t WORD_BYTES = 4;
constexpr uint8_t FIRST_BIT = 0x80;

// Lowest w bits set (all of a 32-bit word for w >= 32).
uint64_t low_mask(uint32_t w)
{
    // Shifting a 64-bit value by 64 or more is undefined, hence the separate case; w = 3 gives 7.
    return w >= 64 ? ~0ull : (1ull << w) - 1;
}

// A field that runs past the top of the word is not refused, unlike in set_bits: its missing high
// bits read as 0. For value 0xB4, s = 2, w = 3 the shift gives 0x2D and the mask leaves 5.
uint64_t get_bits(uint64_t value, uint32_t s, uint32_t w, uint32_t limit)
{
    if (s >= limit) return 0;
    return (value >> s) & low_mask(w);
}

template <class T>
short set_bits(T* word, uint32_t s, uint32_t w, uint64_t value, uint32_t limit)
{
    // The sum is taken in 64 bits so that a large s plus w cannot wrap round below limit. Width 0
    // passes only with value 0.
    if (static_cast<uint64_t>(s) + w > limit || (value & ~low_mask(w)) != 0) return -1;
    if (w == 0) return 0;
    // With word 0xFF, s = 2, w = 3 and value 5 the mask is 0x1C, and the word becomes 0xE3 | 0x14
    // = 0xF7.
    const uint64_t mask = low_mask(w) << s;
    *word = static_cast<T>((static_cast<uint64_t>(*word) & ~mask) | (value << s));
    return 0;
}

uint32_t word_count(int32_t n)
{
    // Rounds up: 0 bits take 0 words, 32 take 1 and 33 take 2.
    return (static_cast<uint32_t>(n) + LONG_BITS - 1) / LONG_BITS;
}

uint8_t* bit_bytes(BITMAP b)
{
    return b + BITMAP_HEADER;
}

}  // namespace

uint8_t get_bytebits(uint8_t value, uint16_t s, uint16_t w)
{
    return static_cast<uint8_t>(get_bits(value, s, w, BYTE_BITS));
}

uint16_t get_shortbits(uint16_t value, uint16_t s, uint16_t w)
{
    return static_cast<uint16_t>(get_bits(value, s, w, SHORT_BITS));
}

uint32_t get_longbits(uint32_t value, uint32_t s, uint32_t w)
{
    return static_cast<uint32_t>(get_bits(value, s, w, LONG_BITS));
}

short set_bytebits(uint8_t* word, uint16_t s, uint16_t w, uint16_t value)
{
    return set_bits(word, s, w, value, BYTE_BITS);
}

short set_shortbits(uint16_t* word, uint16_t s, uint16_t w, uint16_t value)
{
    return set_bits(word, s, w, value, SHORT_BITS);
}

short set_longbits(uint32_t* word, uint32_t s, uint32_t w, uint32_t value)
{
    return set_bits(word, s, w, value, LONG_BITS);
}

short get_string_bit(const uint8_t* bytes, uint32_t n)
{
    // Least significant bit first, the opposite of the bitmaps: bit 10 is mask 0x04 of byte 1
    // here, but mask 0x20 in a bitmap.
    return static_cast<short>((bytes[n / BYTE_BITS] >> (n % BYTE_BITS)) & 1u);
}

void set_string_bit(uint8_t* bytes, uint32_t n, short flag)
{
    const uint8_t bit = static_cast<uint8_t>(1u << (n % BYTE_BITS));
    if (flag)
        bytes[n / BYTE_BITS] |= bit;
    else
        bytes[n / BYTE_BITS] &= static_cast<uint8_t>(~bit);
}

int32_t bitmap_size(BITMAP bitmap)
{
    int32_t n;
    std::memcpy(&n, bitmap, sizeof n);
    return n;
}

BITMAP create_bitmap(int32_t n)
{
    if (n < 0) return nullptr;
    const unsigned bytes = word_count(n) * WORD_BYTES + BITMAP_HEADER;
    BITMAP b = static_cast<BITMAP>(v_calloc(bytes, 1, "create_bitmap"));
    if (!b) {
        VLST_call_error_fnt();
        return nullptr;
    }
    std::memcpy(b, &n, sizeof n);
    return b;
}

BITMAP realloc_bitmap(BITMAP bitmap, int32_t n)
{
    BITMAP fresh = create_bitmap(n);
    if (!fresh || !bitmap) return fresh;
    const int32_t old_n = bitmap_size(bitmap);
    const int32_t keep = old_n < n ? old_n : n;
    // Copying bit by bit leaves the unused bits of the last word 0 after shrinking;
    // getnextxxbits_in_bitmap does not compare positions with n and would list them.
    for (int32_t i = 0; i < keep; ++i)
        if (set_reset_test_bitmap(bitmap, i, BITMAP_TEST)) set_reset_test_bitmap(fresh, i, BITMAP_SET);
    delete_bitmap(bitmap);
    return fresh;
}

void delete_bitmap(BITMAP bitmap)
{
    if (bitmap) v_free(bitmap, "delete_bitmap");
}

void zero_bitmap(BITMAP bitmap)
{
    if (!bitmap) return;
    std::memset(bit_bytes(bitmap), 0, word_count(bitmap_size(bitmap)) * WORD_BYTES);
}

int32_t count_bitmap(BITMAP bitmap)
{
    if (!bitmap) return 0;
    int32_t positions[BITMAP_WORD_BITS];
    int32_t word = 1;
    int32_t total = 0;
    // Zero words are skipped inside the call, so a result of 0 means the end, not an empty word.
    for (short n; (n = getnextxxbits_in_bitmap(bitmap, positions, &word)) > 0;) total += n;
    return total;
}

short getnextxxbits_in_bitmap(BITMAP bitmap, int32_t positions[BITMAP_WORD_BITS], int32_t* word)
{
    if (!bitmap || *word < 1) return 0;
    const uint32_t words = word_count(bitmap_size(bitmap));
    while (static_cast<uint32_t>(*word) <= words) {
        const uint8_t* w = bit_bytes(bitmap) + (static_cast<uint32_t>(*word) - 1) * WORD_BYTES;
        uint32_t value;
        // The whole value serves only the zero test; positions come from single bytes and so do
        // not depend on the machine's byte order.
        std::memcpy(&value, w, sizeof value);
        if (value == 0) {
            ++*word;
            continue;
        }
        short listed = 0;
        // Words count from 1 but bit positions from 0: word 2, byte 1, bit 3 gives 32 + 8 + 3 =
        // 43.
        const int32_t first = (*word - 1) * static_cast<int32_t>(LONG_BITS);
        for (uint32_t byte = 0; byte < WORD_BYTES; ++byte)
            for (uint32_t bit = 0; bit < BYTE_BITS; ++bit)
                if (w[byte] & (FIRST_BIT >> bit))
                    positions[listed++] = first + static_cast<int32_t>(byte * BYTE_BITS + bit);
        ++*word;
        return listed;
    }
    return 0;
}

void logically_combine_bitmaps(BITMAP a, BITMAP b, short mode)
{
    if (!a || !b || bitmap_size(a) != bitmap_size(b)) return;
    int32_t positions[BITMAP_WORD_BITS];
    int32_t word = 1;
    // Only the set bits of b touch a; with BITMAP_TEST as mode, a stays unchanged.
    for (short n; (n = getnextxxbits_in_bitmap(b, positions, &word)) > 0;)
        for (short i = 0; i < n; ++i) set_reset_test_bitmap(a, positions[i], mode);
}

short set_reset_test_bitmap(BITMAP bitmap, int32_t i, short mode)
{
    if (!bitmap || i < 0 || i >= bitmap_size(bitmap)) return 0;
    uint8_t& byte = bit_bytes(bitmap)[static_cast<uint32_t>(i) / BYTE_BITS];
    const uint8_t bit = static_cast<uint8_t>(FIRST_BIT >> (static_cast<uint32_t>(i) % BYTE_BITS));
    switch (mode) {
    case BITMAP_TEST:
        return (byte & bit) ? 1 : 0;
    case BITMAP_SET:
        byte |= bit;
        return 1;
    case BITMAP_CLEAR:
        byte &= static_cast<uint8_t>(~bit);
        return 0;
    default:
        return 0;
    }
}

BITMAP copy_bitmap(BITMAP bitmap)
{
    if (!bitmap) return nullptr;
    const int32_t n = bitmap_size(bitmap);
    BITMAP b = create_bitmap(n);
    if (b) std::memcpy(bit_bytes(b), bit_bytes(bitmap), word_count(n) * WORD_BYTES);
    return b;
}
