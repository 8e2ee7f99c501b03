// Sign functions, snapping, rounding, digits and angles under set tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zarolib/numeric.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The limits live in the global zarotoll, which outlasts a test. SetUp saves it and installs known
// values, and TearDown puts it back, so a test may overwrite zarotoll freely.
class NumericTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = zarotoll;
        zarotoll = V_TOLERANCE{};
        zarotoll.linear = 0.001;
        zarotoll.angular = 0.01;
    }
    void TearDown() override { zarotoll = saved_; }
    V_TOLERANCE saved_{};
};

TEST_F(NumericTest, SignsWithAndWithoutTolerance)
{
    struct Row {
        double x;
        short d;
    } rows[] = {{0.0005, 0}, {0.001, 1}, {-0.001, -1}, {-0.0009, 0}, {5.0, 1}, {-7.0, -1}};
    // A value exactly on the limit counts as non-zero: with linear at 0.001, 0.0005 gives 0 but
    // 0.001 gives 1.
    for (const Row& r : rows) EXPECT_EQ(dsgn(r.x), r.d) << r.x;
    EXPECT_EQ(fsgn(0.0005f), 0);
    EXPECT_EQ(fsgn(-0.002f), -1);
    EXPECT_EQ(ssgn(-3), -1);
    EXPECT_EQ(isgn(0), 0);
    // The low 32 bits of 1L << 40 are all zero, so cutting the argument to 32 bits would give 0.
    EXPECT_EQ(lsgn(1L << 40), 1);
}

TEST_F(NumericTest, SnappingKeepsOrDropsTheSign)
{
    const double p = toll_testp(-0.0005);
    EXPECT_EQ(p, 0.0);
    // 0.0 == -0.0 holds, so the sign needs signbit: toll_testp keeps the minus on the zero,
    // toll_testa drops it.
    EXPECT_TRUE(std::signbit(p));
    const double a = toll_testa(-0.005);
    EXPECT_EQ(a, 0.0);
    EXPECT_FALSE(std::signbit(a));
    EXPECT_EQ(toll_testp(0.002), 0.002);
    EXPECT_EQ(toll_testa(-0.02), -0.02);
    zarotoll.linear = 0;
    const double denormal = std::numeric_limits<double>::denorm_min();
    // Even at limit 0 the smallest denormal must become zero, while 1e-300 passes unchanged in
    // ZeroTolerancesBeforeAnyStart.
    EXPECT_EQ(toll_testp(denormal), 0.0);
    EXPECT_EQ(toll_testp(-denormal), 0.0);
    EXPECT_EQ(hypotenuse(3, 4), 5.0);
}

TEST_F(NumericTest, RoundingToDecimalsAndSteps)
{
    EXPECT_DOUBLE_EQ(rounds(2.3456, 2), 2.35);
    EXPECT_DOUBLE_EQ(rounds(2.345, 2), 2.34);   // 234.5 + 0.49 stays below 235
    EXPECT_DOUBLE_EQ(rounds(2.3451, 2), 2.35);  // remainder 0.51
    // The sign of the decimal count is ignored: -2 rounds to two places like 2.
    EXPECT_DOUBLE_EQ(rounds(-2.3456, -2), -2.35);
    EXPECT_EQ(rounds(0.0004, 3), 0.0);
    // Half a step goes away from zero: 7.5 / 5 = 1.5 steps becomes 2, giving 10, and -7.5 gives
    // -10. The step's sign is ignored, and step 0 returns the value.
    EXPECT_EQ(round_in_range(7.5, 5), 10.0);
    EXPECT_EQ(round_in_range(7.4, 5), 5.0);
    EXPECT_EQ(round_in_range(-7.5, 5), -10.0);
    EXPECT_EQ(round_in_range(7.5, -5), 10.0);
    EXPECT_EQ(round_in_range(7.4, 0), 7.4);
    EXPECT_EQ(round_in_range(0.0002, 5), 0.0);
}

TEST_F(NumericTest, IntegerDigits)
{
    struct Row {
        double x;
        short n;
    } rows[] = {{0.7, 0},   {-123.9, 3}, {3e9, -1}, {9.99, 1},         {10.0, 2},
                {2147483647.0, 10}, {-2147483648.0, -1}, {NAN, -1}, {INFINITY, -1}};
    // -1 marks values without a count. The magnitude is bounded at 2147483647, so -2147483648.0 is
    // refused as well.
    for (const Row& r : rows) EXPECT_EQ(integer_digits(r.x), r.n) << r.x;
}

TEST_F(NumericTest, AngleNormalisation)
{
    struct Row {
        void (*fn)(double*);
        double in, out;
    } rows[] = {
        {ang0_2pi, -PI / 2, 3 * PI / 2}, {ang0_2pi, 2 * PI, 2 * PI}, {ang0_2pi, 7 * PI, PI},
        {ang0_2pi, -0.005, -0.005},      {angpi_pi, 3 * PI / 2, -PI / 2}, {angpi_pi, PI, PI},
        {ang0_360, -30, 330},            {ang0_360, 360, 360},     {ang0_360, 725, 5},
    };
    // Both ends of a range stay as they are, so 2 * PI does not fold to 0. -0.005 also stays,
    // being within the angular limit 0.01.
    for (const Row& r : rows) {
        double a = r.in;
        r.fn(&a);
        EXPECT_NEAR(a, r.out, 1e-12) << r.in;
    }
}

TEST_F(NumericTest, AnglesThatNoTurnsBringIn)
{
    double a = INFINITY;
    // Infinity minus a turn is still infinity, so a plain subtracting loop would never end.
    ang0_2pi(&a);  // must return
    EXPECT_TRUE(std::isinf(a));
    a = NAN;
    ang0_360(&a);
    EXPECT_TRUE(std::isnan(a));
    a = 1e300;
    // Doubles near 1e300 lie much further apart than a turn, so just the range is checked.
    ang0_2pi(&a);
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, 2 * PI);
    a = -1e200;
    ang0_360(&a);
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, 360.0);
}

TEST_F(NumericTest, ZeroTolerancesBeforeAnyStart)
{
    zarotoll = V_TOLERANCE{};
    EXPECT_EQ(dsgn(0.0), 0);
    EXPECT_EQ(dsgn(1e-300), 1);
    EXPECT_EQ(dsgn(-1e-300), -1);
    EXPECT_EQ(toll_testp(1e-300), 1e-300);
    EXPECT_EQ(toll_testa(-1e-300), -1e-300);
}

TEST(Swap, EveryScalarType)
{
    short s1 = 1, s2 = 2;
    sswap(&s1, &s2);
    unsigned short u1 = 1, u2 = 2;
    usswap(&u1, &u2);
    int i1 = 1, i2 = 2;
    iswap(&i1, &i2);
    unsigned int ui1 = 1, ui2 = 2;
    uiswap(&ui1, &ui2);
    long l1 = 1, l2 = 2;
    lswap(&l1, &l2);
    unsigned long ul1 = 1, ul2 = 2;
    ulswap(&ul1, &ul2);
    float f1 = 1, f2 = 2;
    fswap(&f1, &f2);
    double d1 = 1, d2 = 2;
    dswap(&d1, &d2);
    // Each pair started as 1 and 2, so copying one value over the other fails one of these two
    // checks.
    EXPECT_TRUE(s1 == 2 && u1 == 2 && i1 == 2 && ui1 == 2 && l1 == 2 && ul1 == 2 && f1 == 2 && d1 == 2);
    EXPECT_TRUE(s2 == 1 && u2 == 1 && i2 == 1 && ui2 == 1 && l2 == 1 && ul2 == 1 && f2 == 1 && d2 == 1);
}

}  // namespace
