// format: decimals, leading zeros, decimals shown, separator, sign, bounds.
#include <gtest/gtest.h>

#include <string>

#include "zarolib/numeric.h"
#include "zarolib/numformat.h"

namespace {

// Saves and restores the global zarotoll around each test. The linear limit of 1e-9 lies far below
// the non-zero table values, so the -0.004 row turns on rounding to two decimals.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = zarotoll;
        zarotoll = V_TOLERANCE{};
        zarotoll.linear = 1e-9;
    }
    void TearDown() override { zarotoll = saved_; }
    V_TOLERANCE saved_{};
};

// The value is rounded to decimals, then printed with shown places. A shown of -1 drops trailing
// zeros, and keep = 1 leaves the separator standing, as in "007.". A separator of 0 prints none,
// so 12.5 becomes "1250". A sign of 0 adds nothing before positive values.
struct Row {
    double value;
    int16_t decimals, min_digits, shown;
    char16_t separator;
    int16_t keep;
    char16_t sign;
    const char16_t* expected;
};

TEST_F(FormatTest, RequestsAsTheyArePrinted)
{
    const Row rows[] = {
        {3.14159, 2, 1, 2, u'.', 0, 0, u"3.14"},
        {3.14159, 2, 1, 4, u'.', 0, 0, u"3.1400"},
        {3.14159, 2, 1, 1, u'.', 0, 0, u"3.1"},
        {3.14159, 2, 1, 0, u'.', 0, 0, u"3."},
        {0.25, 2, 0, 2, u'.', 0, 0, u".25"},
        {0.25, 2, -1, 2, u'.', 0, 0, u".25"},
        {0.0, 2, -1, 2, u'.', 0, 0, u"0.00"},
        {7.0, 3, 3, -1, u'.', 0, 0, u"007"},
        {7.0, 3, 3, -1, u'.', 1, 0, u"007."},
        {7.25, 3, 1, -1, u'.', 0, 0, u"7.25"},
        {-2.5, 1, 1, 1, u'.', 0, 0, u"-2.5"},
        {2.5, 1, 1, 1, u'.', 0, u'+', u"+2.5"},
        {12.5, 2, 1, 2, 0, 0, 0, u"1250"},
        {12.5, 2, 1, 2, u',', 0, 0, u"12,50"},
        {-0.5, 2, 1, 2, u'.', 0, 0, u"-0.50"},
        {1.23, 5, 5, 5, u'.', 1, u' ', u" 00001.23000"},
        {-1.23, 5, 5, 5, u'.', 1, u' ', u"-00001.23000"},
        {2.345, 2, 1, 2, u'.', 0, 0, u"2.34"},
        // Decimals 0 padded to 2: the separator comes with the zeros.
        {3.0, 0, 1, 2, u'.', 0, 0, u"3.00"},
        // A value rounded to zero is printed without a minus sign.
        {-0.004, 2, 1, 2, u'.', 0, 0, u"0.00"},
    };
    for (const Row& r : rows) {
        char16_t out[FORMAT_TEXT_SIZE];
        // The structure takes the output pointer second, unlike Row, which ends with the expected
        // text.
        FORMAT_STRUCTURE f{r.value, out, r.decimals, r.min_digits, r.shown, r.separator, r.keep, r.sign};
        format(&f);
        EXPECT_EQ(std::u16string(out), std::u16string(r.expected)) << r.value << " " << r.decimals;
    }
}

TEST_F(FormatTest, LargeValuesUseExponentForm)
{
    char16_t out[FORMAT_TEXT_SIZE];
    FORMAT_STRUCTURE f{5e9, out, 2, 1, 2, u'.', 0, u'+'};
    format(&f);
    // In exponent form six decimals appear; the two places asked for and the plus sign have no
    // effect.
    EXPECT_EQ(std::u16string(out), u"5.000000e+09");
}

TEST_F(FormatTest, TextsBeyondTheBufferAreNotCut)
{
    char16_t out[FORMAT_TEXT_SIZE];
    // 100 leading zeros do not fit into 80 characters: nothing half-written.
    FORMAT_STRUCTURE f{1.5, out, 1, 100, 1, u'.', 0, 0};
    format(&f);
    EXPECT_EQ(out[0], 0);
    // format shows failure by an empty text, format_n also by returning 0.
    EXPECT_EQ(format_n(&f, FORMAT_TEXT_SIZE), 0);

    char16_t small[6];
    FORMAT_STRUCTURE g{12.25, small, 2, 1, 2, u'.', 0, 0};
    EXPECT_EQ(format_n(&g, 5), 0);  // "12.25" needs 6 with the terminator
    EXPECT_EQ(small[0], 0);
    // The failed call leaves the request usable, so the same structure succeeds once the size
    // counts the terminator.
    EXPECT_EQ(format_n(&g, 6), 1);
    EXPECT_EQ(std::u16string(small), u"12.25");
}

TEST_F(FormatTest, DecimalsAreBounded)
{
    char16_t out[FORMAT_TEXT_SIZE];
    FORMAT_STRUCTURE f{1.0 / 3, out, 32000, 1, 32000, u'.', 0, 0};
    format(&f);  // 32000 decimals shown cannot fit: empty
    EXPECT_EQ(out[0], 0);
    // With shown at -1 just the decimals left after rounding are printed, so the bound of 15 makes
    // the text fit, unlike the 32000 places asked for above.
    FORMAT_STRUCTURE g{1.0 / 3, out, 400, 1, -1, u'.', 0, 0};
    format(&g);
    EXPECT_EQ(std::u16string(out), u"0.333333333333333");  // FORMAT_MAX_DECIMALS
}

}  // namespace
