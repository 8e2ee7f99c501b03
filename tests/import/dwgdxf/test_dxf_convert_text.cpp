// Texts and attributes: the control codes called directly, the placing
// through zarohost against closed forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxf_entities.h"
#include "import/dwgdxf/dxf_convert.h"

namespace {

using namespace dxf_fixture;

// dxf_control_codes works in place on a zero-terminated UTF-16 buffer and returns nothing, so each
// case is copied into an array, converted there and read back up to its terminator.
TEST(ControlCodes, BecomeCharacters)
{
    struct Case {
        std::u16string in, out;
    };
    // The expected characters are the ones the converter writes, not always the Unicode sign of
    // that name: the diameter is U+00ED and plus-minus is U+00F1, while the degree is U+00B0. A
    // numeric code is decimal, so 176 gives 0xB0 and 65 gives "A".
    const std::vector<Case> cases = {
        {u"%%c10", u"\u00ED10"},       // diameter, then its digits
        {u"%%C10", u"\u00ED10"},       // in either case
        {u"%%176", u"\u00B0"},         // a decimal code
        {u"%%d%%p", u"\u00B0\u00F1"},  // degree, plus-minus
        {u"%%uA%%oB%%U", u"AB"},       // underline and overline switches vanish
        {u"end%%", u"end"},            // two percent signs at the end
        {u"100%%%", u"100%"},          // a percent sign
        {u"a%%65b", u"aAb"},
        {u"a%%000b", u"a"},            // code 0 ends the text
        {u"%%x", u"x"},                // "%%" before anything else goes
        {u"no codes", u"no codes"},
    };
    for (const Case& c : cases) {
        // The zeroed array supplies the terminator that std::copy leaves out. It is declared
        // inside the loop so that nothing of a longer earlier case remains behind a shorter one.
        char16_t text[256] = {};
        std::copy(c.in.begin(), c.in.end(), text);
        dxf_control_codes(text);
        // The input is narrowed character by character for the failure message, which works
        // because the inputs are plain ASCII.
        EXPECT_EQ(std::u16string(text), c.out) << std::string(c.in.begin(), c.in.end());
    }
    // A text of 255 characters of codes stays within its buffer.
    char16_t text[256] = {};
    // The last step starts at 252 and fills up to 254, so 85 codes take 255 characters and element
    // 255 stays zero as the terminator. The result must be 85 characters.
    for (int i = 0; i + 3 <= 255; i += 3) std::copy_n(u"%%c", 3, text + i);
    dxf_control_codes(text);
    EXPECT_EQ(std::u16string(text), std::u16string(85, u'\u00ED'));
}

class Texts : public DrawimpTest {};

// Builds a TEXT entity of height 2 with its string in group 1. The groups given come after these,
// so a case adds just what it is about: points, alignment, rotation or extrusion.
std::string text_groups(const std::string& s, const Groups& g) { return ent("TEXT", Groups{{40, "2"}, {1, s}} + g); }

TEST_F(Texts, ArePlacedByTheirAlignment)
{
    // The part shared by the texts that lie flat and unturned. A height of 2 drawing units becomes
    // 0.002 m, and without a width factor in group 41 the width equals the height.
    const std::string flat = " normal=(0,0,1) dir=(1,0,0) style=0 height=0.002 width=0.002 angle=0 angle2=0 oblique=0";
    struct Case {
        const char* name;
        std::string body;
        std::string block_defs;
        std::string element;
    };
    // An empty string is expected as a single space. A rotation goes into the direction, not into
    // the angle: 30 degrees give dir (cos 30, sin 30) = (0.866025404, 0.5) with angle=0. The
    // oblique angle is in radians, 15 degrees being 0.261799388, and a width factor of 0.5 halves
    // 0.002 to 0.001.
    const std::vector<Case> cases = {
        {"left", text_groups("A", xyz(10, 1, 2, 3)), "",
         "text at=(0.001,0.002,0.003)" + flat + " halign=0 valign=1 \"A\""},
        {"empty", text_groups("", xyz(10, 1, 2, 3)), "",
         "text at=(0.001,0.002,0.003)" + flat + " halign=0 valign=1 \" \""},
        // Right aligned: at the second point, at the text's elevation.
        {"right", text_groups("A", xyz(10, 1, 2, 3) + xyz(11, 7, 8, 0) + Groups{{72, "2"}}), "",
         "text at=(0.007,0.008,0.003)" + flat + " halign=2 valign=1 \"A\""},
        // Top left: the second point holds the top.
        {"top left", text_groups("A", xyz(10, 1, 2) + xyz(11, 1, 0) + Groups{{73, "3"}}), "",
         "text at=(0.001,0,0)" + flat + " halign=0 valign=3 \"A\""},
        {"far away", text_groups("A", xyz(10, 2e8, 0)), "",
         "text at=(200000,0,0)" + flat + " halign=0 valign=1 \"A\""},
        {"codes", text_groups("%%c10", xyz(10, 0, 0)), "",
         "text at=(0,0,0)" + flat + " halign=0 valign=1 \"\\u00ED10\""},
        {"width factor and oblique", text_groups("A", xyz(10, 0, 0) + Groups{{41, "0.5"}, {51, "15"}}), "",
         "text at=(0,0,0) normal=(0,0,1) dir=(1,0,0) style=0 height=0.002 width=0.001 angle=0 angle2=0 "
         "oblique=0.261799388 halign=0 valign=1 \"A\""},
        {"rotated", text_groups("A", xyz(10, 0, 0) + Groups{{50, "30"}}), "",
         "text at=(0,0,0) normal=(0,0,1) dir=(0.866025404,0.5,0) style=0 height=0.002 width=0.002 angle=0 "
         "angle2=0 oblique=0 halign=0 valign=1 \"A\""},
        // Object coordinates of -Z: x is -x.
        {"-Z", text_groups("A", xyz(10, 1, 2, 3) + extrusion(0, 0, -1)), "",
         "text at=(-0.001,0.002,-0.003) normal=(0,0,-1) dir=(-1,0,0) style=0 height=0.002 width=0.002 angle=0 "
         "angle2=0 oblique=0 halign=0 valign=1 \"A\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_write_file(path("d.dxf"), r12(c.body, c.block_defs));
        const HostResult r = import(path("d.dxf"));
        // A failed import ends the whole test here, since the output of that run could not be
        // compared; a wrong element below is reported and the next case still runs.
        ASSERT_EQ(r.code, 0) << r.err;
        // The complete element output is compared, so an extra or missing element fails as well as
        // a wrong one. The text is element 0, and the end follows as number 1.
        EXPECT_EQ(element_lines(r.out), "get_element 1 #0 " + on0(14) + " | " + c.element + "\nget_element 8 #1\n");
    }
}

// The configured ratio and the text's own factor in group 41 are both 0, so neither can give a
// width. The text must still come out 0.002 wide, like its height, and not with a width of zero.
TEST_F(Texts, AWidthRatioOfNoneGivesTheHeight)
{
    edit_config("# TEXT_WIDTH_RATIO = 1.0", "# TEXT_WIDTH_RATIO = 0");
    host_write_file(path("d.dxf"), r12(text_groups("A", xyz(10, 0, 0) + Groups{{41, "0"}})));
    const HostResult r = import(path("d.dxf"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" height=0.002 width=0.002 "), std::string::npos) << r.out;
}

TEST_F(Texts, TurnAndMirrorWithTheirInsertion)
{
    // The text stands 10 units along x from the block's origin, so a turn, mirror or scale of the
    // insertion shows in its position as well as in its direction and size.
    const std::string b = block("B", text_groups("A", xyz(10, 10, 0) + Groups{{40, "2"}}));
    struct Case {
        const char* name;
        Groups insert;
        std::string element;
    };
    // A quarter turn takes (10,0) to (0,10), hence 0.01 on y. Mirroring in x takes it to (-10,0)
    // and turns both normal and direction round: normal cross direction, (0,0,-1) x (-1,0,0), is
    // still (0,1,0), so up stays up. Doubling all three axes doubles position, height and width.
    const std::vector<Case> cases = {
        {"turned a quarter", Groups{{50, "90"}},
         "text at=(0,0.01,0) normal=(0,0,1) dir=(0,1,0) style=0 height=0.002 width=0.002"},
        // Mirrored: read from behind, so the characters stand upright.
        {"mirrored", Groups{{41, "-1"}},
         "text at=(-0.01,0,0) normal=(0,0,-1) dir=(-1,0,0) style=0 height=0.002 width=0.002"},
        {"scaled", Groups{{41, "2"}, {42, "2"}, {43, "2"}},
         "text at=(0.02,0,0) normal=(0,0,1) dir=(1,0,0) style=0 height=0.004 width=0.004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_write_file(path("d.dxf"), r12(ent("INSERT", Groups{{2, "B"}} + xyz(10, 0, 0) + c.insert), b));
        const HostResult r = import(path("d.dxf"));
        ASSERT_EQ(r.code, 0) << r.err;
        // The text arrives as a member of the insertion's aggregate, hence code 6 where a text
        // outside a block has code 1. The comparison stops at the angle; alignment and string are
        // left to the placement test.
        EXPECT_NE(r.out.find("get_element 6 #1 " + on0(14) + " | " + c.element + " angle=0"), std::string::npos)
            << r.out;
    }
}

TEST_F(Texts, AttributesFollowTheirInsertionAndHiddenOnesAreNotDelivered)
{
    // The four attributes cover a plain one, a hidden one (bit 1 of group 70), an empty centred
    // one placed by its second point, and one with its own extrusion. An ATTRIB has its vertical
    // alignment in group 74, where a TEXT has it in 73.
    const std::string attribs =
        ent("INSERT", Groups{{66, "1"}, {2, "B"}} + xyz(10, 0, 0)) +
        ent("ATTRIB", xyz(10, 1, 2) + Groups{{40, "2"}, {1, "V1"}, {2, "TAG"}, {70, "0"}}) +
        ent("ATTRIB", xyz(10, 1, 2) + Groups{{40, "2"}, {1, "HIDDEN"}, {2, "TAG2"}, {70, "1"}}) +
        ent("ATTRIB", xyz(10, 0, 0) + xyz(11, 5, 6) + Groups{{40, "2"}, {1, ""}, {2, "TAG3"}, {70, "0"}, {72, "1"}, {74, "2"}}) +
        ent("ATTRIB", xyz(10, 1, 2, 3) + Groups{{40, "2"}, {1, "Z"}, {2, "TAG4"}, {70, "0"}} + extrusion(0, 0, -1)) +
        seqend();
    host_write_file(path("d.dxf"), r12(attribs, block("B", "")));
    const HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string t = " normal=(0,0,1) dir=(1,0,0) style=0 height=0.002 width=0.002 angle=0 angle2=0 oblique=0";
    // The block is empty, yet its aggregate opens and closes before the first attribute, so
    // attributes are elements of their own and not members. The hidden one still uses up number 2
    // with code 10, so the numbers after it do not move up.
    EXPECT_EQ(element_lines(r.out), "get_element 5 #0 " + on0(11) + "\n"
                                    "get_element 7 #1\n"
                                    "get_element 1 #1 " + on0(14) + " | text at=(0.001,0.002,0)" + t +
                                        " halign=0 valign=1 \"V1\"\n"
                                    "get_element 10 #2\n"
                                    "get_element 1 #3 " + on0(14) + " | text at=(0.005,0.006,0)" + t +
                                        " halign=1 valign=2 \" \"\n"
                                    // In its own coordinates, like a text.
                                    "get_element 1 #4 " + on0(14) + " | text at=(-0.001,0.002,-0.003) normal=(0,0,-1) "
                                        "dir=(-1,0,0) style=0 height=0.002 width=0.002 angle=0 angle2=0 oblique=0 "
                                        "halign=0 valign=1 \"Z\"\n"
                                    "get_element 10 #5\n"
                                    "get_element 8 #6\n");
    // The hidden attribute is left out of the count: four are in the drawing, three in the report.
    EXPECT_NE(host_read_file(path("r.txt")).find("Texts and attributes:  3\n"), std::string::npos);
}

}  // namespace
