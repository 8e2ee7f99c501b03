/*
 * Checks the text side of the reader, from a single number up to a whole parameter record. Numbers
 * may use D as exponent letter, and strings are stored as a length, an H and the characters.
 * Parsing a record puts numbers into a shared value buffer and strings into a global text table,
 * so the tests release both and count strings from the table's size before each record. Line ends
 * inside the text stand for the ends of records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "igesimport/iges/igs_reader.h"
#include "igesimport/support/lib_alloc.h"

namespace {

double dec(const std::string& s) { return igs_decimal(s.data(), s.data() + s.size()); }

TEST(Decimal, FormsOfNumbers) {
    // Reading stops at the first character that does not fit, so "1 000" is 1 and an exponent
    // without digits is ignored. INF, nan and hexadecimal, which strtod would accept, give 0.
    const struct {
        const char* text;
        double value;
    } rows[] = {
        {"1.5D2", 150.0}, {"1.5d+2", 150.0}, {"1.5E2", 150.0}, {"1.5e2", 150.0},
        {" 3", 3.0},      {"", 0.0},         {"   ", 0.0},      {"-2.5D-1", -0.25},
        {"+.5", 0.5},     {"5.", 5.0},       {"1.5E", 1.5},     {"1.5E+", 1.5},
        {"12abc", 12.0},  {"abc", 0.0},      {"0.000123", 0.000123}, {"1 000", 1.0},
        {"INF", 0.0},     {"nan", 0.0},      {"0x10", 0.0},     {"-0.", 0.0},
    };
    for (const auto& r : rows) EXPECT_EQ(dec(r.text), r.value) << r.text;
    EXPECT_TRUE(std::isinf(dec("1e309")));
    // The comparison above cannot see this, because -0.0 equals 0.0.
    EXPECT_TRUE(std::signbit(dec("-0.")));
}

TEST(Decimal, RoundsLikeTheCLibrary) {
    // Many digits and large exponents must round exactly as strtod does.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-320, 308);
    std::uniform_int_distribution<int> prec(1, 20);
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        // Dividing the exponent by 1, 2 or 3 brings more cases into the middle range, while the
        // first third still reaches overflow and the denormals. The longest text is about 30
        // characters, so the buffer suffices.
        std::snprintf(buf, sizeof buf, "%.*fE%d", prec(rng), mant(rng), ex(rng) / (i % 3 + 1));
        double want = std::strtod(buf, nullptr);
        std::string d(buf);
        // strtod does not know D, so the expected value is taken before the letter is changed.
        d[d.find('E')] = (i % 2) ? 'D' : 'e';
        ASSERT_EQ(dec(d), want) << buf;
    }
}

TEST(ParseReal, CollectsDigitsAcrossOddCharacters) {
    // Unlike the plain number reader, this one skips odd characters and joins the digits: "1
    // 000.5" is 1000.5 and "x2y" is 2. It stops on the delimiter without consuming it, at offset 7
    // in the first row.
    const struct {
        const char* text;
        int found;
        double value;
        size_t stop;
    } rows[] = {
        {"1 000.5,", 1, 1000.5, 7}, {"1.5d2;", 1, 150.0, 5}, {",", 0, 0.0, 0},
        {"   ,", 0, 0.0, 3},        {"x2y", 1, 2.0, 3},      {"1.E-6,", 1, 1e-6, 5},
    };
    for (const auto& r : rows) {
        const char* t = r.text;
        const char* cur = nullptr;
        double v = -1;
        int found = igs_parse_real(t, t + std::strlen(t), &cur, &v);
        EXPECT_EQ(found, r.found) << r.text;
        // With nothing found, only the stop position is checked, not the value.
        if (found) {
            EXPECT_EQ(v, r.value) << r.text;
        }
        EXPECT_EQ(size_t(cur - t), r.stop) << r.text;
    }
}

TEST(Hollerith, WholeLengthAndItsLimits) {
    // The missing flag is set only when the text ends before an H is reached, as in "12". Another
    // character in its place, as in "3XABC", or no number at all, gives no string and no flag. A
    // length of 0 gives null, not an empty string.
    const struct {
        std::string text;
        const char* want;     // null: no string
        int declared;
        bool missing_h;
        size_t stop;
    } rows[] = {
        {"  3HABC,", "ABC", 3, false, 7},
        {"3HA,C;", "A,C", 3, false, 5},
        {"0H,", nullptr, 0, false, 0},
        {",", nullptr, 0, false, 0},
        {"12", nullptr, 12, true, 0},
        {"5HAB", "AB", 5, false, 4},              // runs past the text: what is there
        {"4HA\nBCD,", "ABCD", 4, false, 7},       // record mark is not a character
        {"2\nHXY", "XY", 2, false, 5},            // H at the start of the next record
        {"3XABC", nullptr, 3, false, 0},
    };
    for (const auto& r : rows) {
        const char* t = r.text.data();
        const char* cur = nullptr;
        int32_t n = -1;
        bool missing = false;
        char* s = igs_parse_hollerith(t, t + r.text.size(), &cur, &n, &missing);
        if (r.want) {
            ASSERT_NE(s, nullptr) << r.text;
            EXPECT_STREQ(s, r.want);
            EXPECT_EQ(size_t(cur - t), r.stop) << r.text;
        } else {
            EXPECT_EQ(s, nullptr) << r.text;
        }
        EXPECT_EQ(n, r.declared) << r.text;
        EXPECT_EQ(missing, r.missing_h) << r.text;
        // The string belongs to the caller. In the rows without one, this passes null.
        s_lib_free(s, "test");
    }
    std::string big = "300H" + std::string(300, 'q');
    const char* cur;
    int32_t n;
    bool missing;
    char* s = igs_parse_hollerith(big.data(), big.data() + big.size(), &cur, &n, &missing);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s), 300u);
    s_lib_free(s, "test");
    // A declared length no buffer could hold is bounded by the text.
    std::string huge = "99999999999H12";
    s = igs_parse_hollerith(huge.data(), huge.data() + huge.size(), &cur, &n, &missing);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "12");
    EXPECT_EQ(n, INT32_MAX);
    s_lib_free(s, "test");
}

// The values are copied out because the parser keeps its buffer, which is released separately and
// must not be freed here. A null result becomes an empty vector.
std::vector<double> params(const std::string& text) {
    const double* v = igs_parse_parameters(text.data(), text.data() + text.size());
    std::vector<double> out;
    if (v)
        for (int i = 1; i <= int(v[0]); ++i) out.push_back(v[i]);
    return out;
}

TEST(Parameters, FieldsStringsAndRecordEnds) {
    igs_text_table_free();
    // A record end closes a number, but right after a delimiter it adds no empty field:
    // "1.,2.\n3.;" and "1.,2.,   \n3.;" both give three values. A string takes no place among the
    // values, yet an empty one, 0H, leaves a 0. A lone ";" is one empty field, whereas empty text
    // has none.
    const struct {
        std::string text;
        std::vector<double> values;
        std::vector<std::string> strings;
    } rows[] = {
        {"1.,2.,3.;", {1, 2, 3}, {}},
        {"1.,,3.;", {1, 0, 3}, {}},
        {" 3,,", {3, 0}, {}},
        {"1.,2.,   \n3.;", {1, 2, 3}, {}},           // record ends after a delimiter
        {"1.,2.\n3.;", {1, 2, 3}, {}},               // record ends after a number
        {"1.,\n,3.;", {1, 0, 3}, {}},                // empty field at a record start
        {"2HAB,5.;", {5}, {"AB"}},
        {"0H,5.;", {0, 5}, {}},
        {"3HA;B,4.;9.", {4}, {"A;B"}},               // nothing after the record delimiter
        {"3HABC  ,1.;", {1}, {"ABC"}},
        {"3HABCX,1.;", {1}, {"ABC"}},                // text after a string is skipped
        {";", {0}, {}},                              // an empty last field
        {"", {}, {}},
    };
    for (const auto& r : rows) {
        // Strings pile up from row to row, so those of this row start at the old count: "AB" has
        // index 0 and "A;B" index 1.
        int32_t before = tableau_text_global.count;
        EXPECT_EQ(params(r.text), r.values) << r.text;
        ASSERT_EQ(tableau_text_global.count - before, int32_t(r.strings.size())) << r.text;
        for (size_t i = 0; i < r.strings.size(); ++i)
            EXPECT_EQ(std::string(igs_text_at(before + int32_t(i))), r.strings[i]);
    }
    igs_text_table_free();
    igs_free_value_buffer();
}

TEST(TextTable, GrowsAndReleases) {
    // With room for 2 and 1000 strings to add, the table has to grow while every index stays in
    // order. It takes over the strings, so they are not freed here.
    igs_text_table_create(2);
    for (int i = 0; i < 1000; ++i) {
        char* s = s_lib_strdup(std::to_string(i).c_str(), "test");
        EXPECT_EQ(igs_text_table_add(s), i);
    }
    EXPECT_STREQ(igs_text_at(999), "999");
    EXPECT_EQ(igs_text_at(1000), nullptr);
    EXPECT_EQ(igs_text_at(-1), nullptr);
    igs_text_table_free();
    EXPECT_EQ(tableau_text_global.count, 0);
}

}  // namespace
