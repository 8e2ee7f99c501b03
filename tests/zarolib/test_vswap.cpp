/*
 * Checks that each swap function exchanges two whole values. One template fills both with byte
 * patterns and compares raw memory, and a separate test follows the named fields of an arc.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "zarolib/vswap.h"

namespace {

// Fills a value with a byte pattern so that every byte of the exchange is checked.
template <typename T>
T patterned(unsigned char seed)
{
    T v;
    unsigned char* b = reinterpret_cast<unsigned char*>(&v);
    // The bytes need not form ordinary numbers, so such values are compared with memcmp and not
    // with ==.
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(seed + i);
    return v;
}

template <typename T>
void check_swap(void (*fn)(T*, T*))
{
    // Seeds 1 and 101 keep the bytes at each offset 100 apart, so any byte left behind is noticed.
    const T a0 = patterned<T>(1), b0 = patterned<T>(101);
    T a = a0, b = b0;
    fn(&a, &b);
    EXPECT_EQ(std::memcmp(&a, &b0, sizeof(T)), 0);
    EXPECT_EQ(std::memcmp(&b, &a0, sizeof(T)), 0);
    // Swapping a value with itself must leave it unchanged; a holds b0 by now.
    fn(&a, &a);
    EXPECT_EQ(std::memcmp(&a, &b0, sizeof(T)), 0);
}

TEST(Vswap, ExchangesEveryByteOfEachType)
{
    check_swap(swapV);
    check_swap(swapP);
    check_swap(swapL);
    check_swap(swapS);
    check_swap(swapC);
    check_swap(swapA);
    check_swap(swapV_2D);
    check_swap(swapP_2D);
    check_swap(swapL_2D);
    check_swap(swapS_2D);
    check_swap(swapC_2D);
    check_swap(swapA_2D);
    check_swap(swapM);
    check_swap(swapE);
    check_swap(swapEa);
}

TEST(Vswap, ArcFieldsTravelTogether)
{
    // Both are consistent arcs: start and end lie one radius from the centre, 4 for a and 9 for b.
    V_ARC a = {{1, 2, 3}, 4, {0, 0, 1}, {5, 2, 3}, {1, 6, 3}};
    V_ARC b = {{-1, -2, -3}, 9, {0, 1, 0}, {8, -2, -3}, {-1, -2, 6}};
    swapA(&a, &b);
    EXPECT_EQ(a.center.x, -1);
    EXPECT_EQ(a.radius, 9);
    EXPECT_EQ(a.normal.y, 1);
    EXPECT_EQ(a.start.x, 8);
    EXPECT_EQ(a.end.z, 6);
    EXPECT_EQ(b.radius, 4);
    EXPECT_EQ(b.end.y, 6);
}

}  // namespace
