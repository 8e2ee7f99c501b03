/*
 * Checks the RP_ parameter functions against small files in the cfg/data directory: finding
 * sections, looking up variables, stepping through list items and reading them by format. The
 * calls take no handle, so the loaded file, the section and the list cursor are shared state, and
 * the order of calls within a test matters. The ParamFile fixture loads basic.cfg and
 * [IMPORT_GROUP] before each of its tests and frees the file afterwards. ParamFileState works
 * without the fixture and covers the state itself: nothing loaded, full names, and what each of
 * the two free calls forgets.
 */
#include "cfg/ZARO_CFG.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each char becomes one 16-bit unit without any code page conversion, so it is meant for ASCII
// text.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// ZARO_TEST_SOURCE_DIR has to be a string literal, as it is joined to the next one by the
// compiler. BASIC uses this object and must stay below it, since objects of one file are
// initialised in order.
const std::u16string DATA_DIR = wide(ZARO_TEST_SOURCE_DIR "/cfg/data");
const std::u16string BASIC = DATA_DIR + u"/basic.cfg";

// Turns a failed lookup into the text "<absent>", so one comparison covers both the result and the
// value. An empty value stays distinguishable from a missing one.
std::u16string first(const char16_t* name)
{
    char16_t out[RP_TEXT_CHARS];
    if (!RP_get_first_param(name, out)) return u"<absent>";
    return out;
}

class ParamFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps GoogleTest from running the test body, so the tests can rely
        // on a loaded section.
        ASSERT_EQ(RP_load_file_param(BASIC.c_str()), 1);
        ASSERT_EQ(RP_load_section(u"[IMPORT_GROUP]"), 1);
    }
    void TearDown() override { RP_free_file(); }
};

TEST_F(ParamFile, StatementsOfTheSection)
{
    // Lower case with blanks on both sides: RP_get_first_param must find the variable all the
    // same.
    const char16_t name[] = u"  max_chord_error ";
    std::u16string before(name);
    EXPECT_EQ(first(name), u"0.1");
    EXPECT_EQ(std::u16string(name), before);  // the caller's text is not changed
    int16_t type = 0;
    // The type lookup is stricter than the value lookup: it knows the name only in upper case, as
    // the records store it.
    EXPECT_EQ(RP_get_type_var(u"max_chord_error", &type), 0);
    ASSERT_EQ(RP_get_type_var(u"MAX_CHORD_ERROR", &type), 1);
    EXPECT_EQ(type, 2);
    char16_t comment[RP_COMMENT_CHARS];
    ASSERT_EQ(RP_get_comment_var(u"MAX_CHORD_ERROR", comment), 1);
    EXPECT_EQ(std::u16string(comment), u" chord error in metres");

    // Checks long texts: a name of 79 characters must be found and give a value of 79 characters.
    const std::u16string cut_name(79, u'N');
    struct Case {
        const char16_t* name;
        std::u16string value;
    } cases[] = {
        {u"no_marker", u"<absent>"},
        {u"no_equals", u"<absent>"},
        {u"NO_EQUALS 7", u"<absent>"},
        {u"dup", u"first"},
        {u"tabbed", u"1"},
        {u"again", u"2"},            // the section's second body is appended
        {u"x", u"<absent>"},         // another section
        {u"real", u"5"},
        {u"fake", u"<absent>"},      // a long line is not split into lines
        {cut_name.c_str(), std::u16string(79, u'V')},
    };
    for (const Case& c : cases) EXPECT_EQ(first(c.name), c.value);
    ASSERT_EQ(RP_get_type_var(u"AGAIN", &type), 1);
    EXPECT_EQ(type, 6);
    // File order, first body first.
    const RP_PARAM* r = RP_first_record();
    // The loop below follows next without testing r first, so an empty list has to stop the test
    // here.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::u16string(r->name), u"MAX_CHORD_ERROR");
    while (r->next) r = r->next;
    EXPECT_EQ(std::u16string(r->name), u"AGAIN");
}

TEST_F(ParamFile, ItemsOfAList)
{
    char16_t out[RP_TEXT_CHARS];
    // Only RP_get_first_param sets the cursor that RP_get_next_param moves on; loading the section
    // is not enough.
    EXPECT_EQ(RP_get_next_param(out), 0);  // no cursor yet
    ASSERT_EQ(RP_get_first_param(u"name", out), 1);
    EXPECT_EQ(std::u16string(out), u"hello");
    ASSERT_EQ(RP_get_next_param(out), 1);
    EXPECT_EQ(std::u16string(out), u"World");
    ASSERT_EQ(RP_get_next_param(out), 1);
    // An empty item still counts as success, with an empty text; only the call after it returns 0.
    // That is why the count below is 3 and not 2.
    EXPECT_EQ(std::u16string(out), u"");  // behind the trailing comma
    EXPECT_EQ(RP_get_next_param(out), 0);
    int32_t count = 0;
    ASSERT_EQ(RP_get_num_par(u"NAME", &count), 1);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(RP_get_num_par(u"MAX_CHORD_ERROR", &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(RP_get_num_par(u"name", &count), 0);

    // The words end with a null pointer and the result is a zero-based index, here 1 for "lines".
    // Upper and lower case match alike, as the "LINES" case below shows.
    const char16_t* words[] = {u"points", u"lines", nullptr};
    EXPECT_EQ(RP_get_param_from_list(u"mode", words), 1);
    EXPECT_EQ(std::u16string(words[1]), u"lines");  // the words are not changed
    const char16_t* stop[] = {u"points", u"", u"lines", nullptr};
    // An empty word ends the list early, so "lines" behind it is not reached.
    EXPECT_EQ(RP_get_param_from_list(u"mode", stop), -1);
    EXPECT_EQ(RP_get_param_from_list(u"absent", words), -1);
    // A word of 300 characters is passed over without disturbing the match that follows it.
    std::u16string overlong(300, u'L');
    const char16_t* big[] = {overlong.c_str(), u"LINES", nullptr};
    EXPECT_EQ(RP_get_param_from_list(u"mode", big), 1);
}

TEST_F(ParamFile, ReadingByFormat)
{
    double d1 = -1, d2 = -1, d3 = -1;
    // Each format letter handles one item of the variable, in order, and each 'd' takes a double
    // pointer.
    EXPECT_EQ(RP_fget_params(u"expr", u"dd", &d1, &d2), 1);
    EXPECT_EQ(d1, 7.0);   // an expression
    EXPECT_EQ(d2, 2.5);
    d1 = d2 = -1;
    // An item that does not evaluate leaves its target and fails the read.
    EXPECT_EQ(RP_fget_params(u"expr", u"ddd", &d1, &d2, &d3), 0);
    EXPECT_EQ(d2, 2.5);
    EXPECT_EQ(d3, -1.0);
    d1 = -1;
    // The variable has one item but the format asks for two. The read fails, yet the first target
    // has already been set.
    EXPECT_EQ(RP_fget_params(u"max_chord_error", u"dd", &d1, &d2), 0);  // items end first
    EXPECT_EQ(d1, 0.1);
    int16_t i = 0;
    int32_t l = 0;
    float f = 0;
    // An 'x' skips an item and takes no pointer. The third item, which failed as a number above,
    // does no harm when skipped.
    EXPECT_EQ(RP_fget_params(u"expr", u"xxxi", &i), 1);
    // The fourth item is 70000, which does not fit 16 bits; its low 16 bits are kept, 70000 -
    // 65536 = 4464. The 'l' read below gets the full value.
    EXPECT_EQ(i, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(RP_fget_params(u"expr", u"xxxl", &l), 1);
    EXPECT_EQ(l, 70000);
    EXPECT_EQ(RP_fget_params(u"expr", u"xf", &f), 1);
    EXPECT_EQ(f, 2.5f);
    char16_t s[RP_TEXT_CHARS];
    char16_t c = 0, b = 1;
    // 'c' takes the first character of its item and 's' the whole text. The third item is empty; b
    // starts at 1 so that the 0 shows it was written.
    EXPECT_EQ(RP_fget_params(u"name", u"csb", &c, s, &b), 1);
    EXPECT_EQ(c, u'h');
    EXPECT_EQ(std::u16string(s), u"World");
    EXPECT_EQ(b, 0);  // empty item
    EXPECT_EQ(RP_fget_params(u"name", u"", &c), 0);
    EXPECT_EQ(RP_fget_params(u"absent", u"d", &d1), 0);
}

TEST_F(ParamFile, SectionsAndLists)
{
    EXPECT_EQ(RP_load_section(u"[EMPTY]"), 1);  // found, no variables
    EXPECT_EQ(RP_first_record(), nullptr);     // the second body is not loaded
    VARLST v;
    ASSERT_EQ(VARLST_init(&v, 8, 64, __FILE__, __LINE__, ""), 1);
    // 0 for a section without variables; the same list object is then filled from [INDENTED].
    EXPECT_EQ(RP_variable_list(&v), 0);
    EXPECT_EQ(RP_load_section(u"[INDENTED]"), 1);
    EXPECT_EQ(first(u"ind"), u"1");
    EXPECT_EQ(RP_variable_list(&v), 1);
    char16_t name[RP_TEXT_CHARS];
    // Positions in a VARLST start at 1 and the size is passed in bytes. The result is 0 for a
    // position past the end, which the seventh section below relies on.
    ASSERT_GT(VARLST_get_n(&v, 1, name, sizeof name), 0u);
    EXPECT_EQ(std::u16string(name), u"IND");
    // An unknown section gives 0, while the empty one above gave 1.
    EXPECT_EQ(RP_load_section(u"[NOWHERE]"), 0);
    VARLST_free(&v, __FILE__, __LINE__, "");

    VARLST sections;
    ASSERT_EQ(VARLST_init(&sections, 8, 64, __FILE__, __LINE__, ""), 1);
    ASSERT_EQ(RP_section_list(&sections), 1);
    // A section that occurs twice is listed twice, and the names come without their brackets.
    const char16_t* expect[] = {u"IMPORT_GROUP", u"OTHER", u"IMPORT_GROUP", u"EMPTY", u"EMPTY", u"LAST"};
    for (uint32_t k = 0; k < 6; ++k) {
        ASSERT_GT(VARLST_get_n(&sections, k + 1, name, sizeof name), 0u);
        EXPECT_EQ(std::u16string(name), expect[k]);
    }
    EXPECT_EQ(VARLST_get_n(&sections, 7, name, sizeof name), 0u);
    VARLST_free(&sections, __FILE__, __LINE__, "");
}

TEST(ParamFileState, FilesAndNames)
{
    // Drops whatever an earlier test may have left loaded, so that the next check really starts
    // with no file.
    RP_free_file();
    EXPECT_EQ(RP_load_section(u"[S]"), 0);
    EXPECT_EQ(RP_load_file_param((DATA_DIR + u"/missing.cfg").c_str()), 0);
    // The blanks at the end of the directory must vanish before the file name is joined on with a
    // backslash.
    std::u16string dir = DATA_DIR + u"   ";
    char16_t* full = RP_get_zaro_full_name(dir.c_str(), u"nonl.cfg");
    ASSERT_NE(full, nullptr);
    const std::u16string found(full);  // the next call overwrites the buffer
    EXPECT_EQ(found, DATA_DIR + u"\\nonl.cfg");
    // The full name is given only for a file that exists. The next case gets null as well, with a
    // directory that alone fills RP_FULL_NAME_CHARS.
    EXPECT_EQ(RP_get_zaro_full_name(DATA_DIR.c_str(), u"missing.cfg"), nullptr);
    std::u16string huge(RP_FULL_NAME_CHARS, u'd');
    EXPECT_EQ(RP_get_zaro_full_name(huge.c_str(), u"x.cfg"), nullptr);
    // A file that ends without a line feed, with CR LF line ends.
    ASSERT_EQ(RP_load_file_param(found.c_str()), 1);
    ASSERT_EQ(RP_load_section(u"[S]"), 1);
    int32_t count = 0;
    ASSERT_EQ(RP_get_num_par(u"V", &count), 1);
    EXPECT_EQ(count, 2);
    double a = 0, b = 0;
    EXPECT_EQ(RP_fget_params(u"v", u"dd", &a, &b), 1);
    // The last item stands at the end of its line and must still evaluate to 2.
    EXPECT_EQ(b, 2.0);
    // Clears the loaded variables but not the file, so the section can be loaded again.
    // RP_free_file forgets the file too, and the same load then fails.
    RP_free_file_param();
    EXPECT_EQ(RP_first_record(), nullptr);
    EXPECT_EQ(RP_load_section(u"[S]"), 1);  // the file stays remembered
    RP_free_file();
    EXPECT_EQ(RP_load_section(u"[S]"), 0);
}

}  // namespace
