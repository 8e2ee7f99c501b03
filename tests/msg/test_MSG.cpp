/*
 * Loads catalogue files from disk and checks which text each message number yields. The load, text
 * and free calls take no handle, so they all work on one shared catalogue. A load made while texts
 * are held returns 0 and changes nothing, so the fixture frees the catalogue after each test to
 * let the next one load.
 */
#include "msg/MSG.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Widens the path one char at a time, which gives the right name only while the source directory
// is plain ASCII.
const std::u16string DATA_DIR = [] {
    std::string s = ZARO_TEST_SOURCE_DIR "/msg/data";
    return std::u16string(s.begin(), s.end());
}();

std::u16string text(short n)
{
    // A null result becomes a visible marker, since building a string from a null pointer is
    // undefined.
    const char16_t* t = msg_get_text(n);
    return t ? std::u16string(t) : std::u16string(u"<null>");
}

class Catalogue : public ::testing::Test {
protected:
    void TearDown() override { msg_free(); }
};

TEST_F(Catalogue, LinesOfTheFormat)
{
    ASSERT_EQ(msg_load_file(DATA_DIR.c_str(), u"basic.mes"), 1);
    const std::u16string na = u"import/export message not available";
    // Only the first comma separates number from text: 12 keeps its second comma and its trailing
    // blanks, and 20 keeps ",tail".
    struct Case {
        short number;
        std::u16string expect;
    } cases[] = {
        {12, u"text, with comma  "},
        {3, na},                      // nothing behind the comma
        {4, na},                      // blanks only
        {0, u"zero message"},         // no digits before the comma
        {5, u"second"},               // the later line wins
        {1, na},                      // 65537 is skipped, not wrapped onto 1
        {20, std::u16string(140, u'L') + u",tail"},  // a long line stays one line
        {7, u"crlf ending"},
        {8, u"\ttab kept"},
        {9, u"last line"},            // no line feed at the end
        {-1, na},
        {21, na},
        {32767, na},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.number), c.expect) << c.number;
    // Neither the skipped 65537 nor the lookups of 21 and 32767 raise this value.
    EXPECT_EQ(msg_highest_number(), 20);
}

TEST_F(Catalogue, LifecycleAndPaths)
{
    // With nothing loaded the answer is null; the "not available" text appears only once a
    // catalogue is held.
    EXPECT_EQ(msg_get_text(1), nullptr);
    EXPECT_EQ(msg_load_file(DATA_DIR.c_str(), u"missing.mes"), 0);
    EXPECT_EQ(msg_get_text(1), nullptr);
    std::u16string with_sep = DATA_DIR + u"\\";
    ASSERT_EQ(msg_load_file(with_sep.c_str(), u"basic.mes"), 1);
    EXPECT_EQ(text(5), u"second");
    // A second load fails and keeps the texts.
    EXPECT_EQ(msg_load_file(DATA_DIR.c_str(), u"empty.mes"), 0);
    EXPECT_EQ(text(5), u"second");
    msg_free();
    EXPECT_EQ(msg_get_text(5), nullptr);
    msg_free();  // nothing loaded: nothing happens
    // A file without messages still counts as loaded, so 0 now gives the fallback text instead of
    // null.
    ASSERT_EQ(msg_load_file(DATA_DIR.c_str(), u"empty.mes"), 1);
    EXPECT_EQ(msg_highest_number(), 0);
    EXPECT_EQ(text(0), u"import/export message not available");
}

TEST_F(Catalogue, GrowsPastItsFirstBlocks)
{
    // 600 messages up to number 1800, 30 characters each: both arrays grow.
    std::string dir = ::testing::TempDir();
    std::string path = dir + "/grow.mes";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Written from 1800 down to 3, so the highest number arrives first and later lines fill in
    // below it.
    for (int i = 600; i >= 1; --i) std::fprintf(f, "%d,message number %012d\n", i * 3, i);
    std::fclose(f);
    std::u16string wdir(dir.begin(), dir.end());
    ASSERT_EQ(msg_load_file(wdir.c_str(), u"grow.mes"), 1);
    EXPECT_EQ(msg_highest_number(), 1800);
    EXPECT_EQ(text(1800), u"message number 000000000600");
    EXPECT_EQ(text(3), u"message number 000000000001");
    // Only multiples of 3 were written, so 4 is a gap between 3 and 6.
    EXPECT_EQ(text(4), u"import/export message not available");
    std::remove(path.c_str());
}

TEST_F(Catalogue, OverlongPathFails)
{
    std::u16string dir(600, u'd');
    EXPECT_EQ(msg_load_file(dir.c_str(), u"basic.mes"), 0);
    EXPECT_EQ(msg_get_text(0), nullptr);
}

}  // namespace
