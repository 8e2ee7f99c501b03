// Formatted output with 16-bit strings, narrow and wide, and its bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/plugin/wformat.h"

namespace {

TEST(WFormat, NarrowFormatsTakeWideStrings)
{
    char out[64];
    // The result counts characters without the terminator: 5 for the word, 2 blanks and 2 digits.
    EXPECT_EQ(zp_snprintf(out, sizeof out, "%S  %d", u"Lines", 42), 9);
    EXPECT_STREQ(out, "Lines  42");
    // The precision limits a wide string to 3 characters before the width pads it to 6, and the
    // minus sign puts the padding on the right.
    zp_snprintf(out, sizeof out, "[%-6.3S|%5ls|%s]", u"abcdef", u"ab", "n");
    EXPECT_STREQ(out, "[abc   |   ab|n]");
    // Wide text goes out in code page 1252, where the Cyrillic letter has no byte and becomes a
    // question mark.
    zp_snprintf(out, sizeof out, "%S", u"\u00E9\u20AC\u0416");  // e-acute, euro, Cyrillic
    EXPECT_STREQ(out, "\xE9\x80?");
    zp_snprintf(out, sizeof out, "%C%lc%c", char16_t(u'\u00B0'), char16_t(u'x'), 'y');
    EXPECT_STREQ(out, "\xB0xy");
}

TEST(WFormat, NumbersAsTheCLibraryPrintsThem)
{
    struct Row {
        const char* expected;
        std::string got;
    };
    char b[64];
    // Each row stores its own copy of the output, because the buffer is reused by the next call.
    std::vector<Row> rows;
    zp_snprintf(b, sizeof b, "%4.4d|%-5d|%+d", 7, -3, 5);
    rows.push_back({"0007|-3   |+5", b});
    zp_snprintf(b, sizeof b, "%.3f %e %g", 2.5, 1500.0, 0.0001);
    rows.push_back({"2.500 1.500000e+03 0.0001", b});
    zp_snprintf(b, sizeof b, "%ld %lld %u %x %lu", -5L, 1LL << 40, 4000000000u, 255u, 9ul);
    rows.push_back({"-5 1099511627776 4000000000 ff 9", b});
    // A star takes its value from the arguments: width 4 for the 1, then width 6 and precision 1
    // for 3.14159.
    zp_snprintf(b, sizeof b, "%*d|%-*.*f|%%", 4, 1, 6, 1, 3.14159);
    rows.push_back({"   1|3.1   |%", b});
    for (const Row& r : rows) EXPECT_EQ(r.got, r.expected);
}

TEST(WFormat, OutputIsBoundedAndTerminated)
{
    char out[6];
    // Returns the full length, 6 + 1 + 2 = 9, although only 5 characters and the terminator fit.
    EXPECT_EQ(zp_snprintf(out, sizeof out, "%S-%s", u"abcdef", "gh"), 9);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(zp_snprintf(nullptr, 0, "%d", 12345), 5);
    char16_t w[4];
    // The size is in 16-bit units, so 4 leave room for 3 digits and the terminator.
    EXPECT_EQ(zp_swprintf(w, 4, u"%d", 123456), 6);
    EXPECT_EQ(std::u16string(w), u"123");
    // A malformed conversion gives -1 and an empty text.
    EXPECT_EQ(zp_snprintf(out, sizeof out, "ab%"), -1);
    EXPECT_STREQ(out, "");
}

TEST(WFormat, WideFormatsWindowsStyle)
{
    char16_t out[64];
    EXPECT_EQ(zp_swprintf(out, 64, u"%d\\%d\\%d", 3, 12, 1995), 9);
    EXPECT_EQ(std::u16string(out), u"3\\12\\1995");
    // In a wide format %s takes a wide string and %S a narrow one, the reverse of the narrow
    // functions; %hs and %ls state the width themselves.
    zp_swprintf(out, 64, u"%s|%S|%hs|%-4ls|", u"\u0416w", "n\xE9", "h", u"l");
    EXPECT_EQ(std::u16string(out), u"\u0416w|n\u00E9|h|l   |");
    // 1.005 is stored as a double slightly below that value, so it rounds to 1.00 and not 1.01.
    zp_swprintf(out, 64, u"%c%C%.2f", char16_t(0x2211), 'z', 1.005);
    EXPECT_EQ(std::u16string(out), u"\u2211z1.00");
}

TEST(WFormat, PercentNWritesNothing)
{
    int n = 77;
    char out[16];
    // The conversion still takes up its argument but adds no output, so the count is 4 and n keeps
    // its starting value.
    EXPECT_EQ(zp_snprintf(out, sizeof out, "ab%ncd", &n), 4);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(n, 77);
}

TEST(WFormat, StreamOutput)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zp_fprintf(f, "%S  %s\n", u"Input", "a.dwg"), 13);
    // A stream that was written must be repositioned before it is read.
    std::rewind(f);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "Input  a.dwg\n");
    std::fclose(f);
}

}  // namespace
