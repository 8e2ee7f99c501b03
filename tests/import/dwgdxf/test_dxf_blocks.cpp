// Dimensions, insertions and block contents through zarohost, against
// closed forms; the symbol path of a block name called directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dxf_entities.h"
#include "import/dwgdxf/dxf_symbol_path.h"

namespace {

using namespace dxf_fixture;
namespace fs = std::filesystem;

// The element lines between the answer that opened an aggregate and its 7.
std::string members_after(const std::string& out, const std::string& opening)
{
    // The slice begins on the line after the one containing opening and stops before the first
    // "get_element 7 " that follows. A missing opening and a missing 7 both give an empty string,
    // just as an aggregate without members does, so a caller expecting no members cannot tell
    // these apart.
    const size_t at = out.find(opening);
    if (at == std::string::npos) return "";
    const size_t from = out.find('\n', at) + 1;
    const size_t to = out.find("get_element 7 ", from);
    return to == std::string::npos ? "" : out.substr(from, to - from);
}

// The element lines without the dimension headers.
std::string without_headers(const std::string& lines)
{
    std::string out;
    // n + 1 is the start of the next line, so the text must end in a newline, as the slices cut
    // before a "get_element" line do. Each copied line keeps its own newline, which lets callers
    // compare the result with literal output.
    for (size_t p = 0; p < lines.size();) {
        const size_t n = lines.find('\n', p);
        const std::string l = lines.substr(p, n - p + 1);
        // rfind with position 0 matches only at the start of the line, so the same words further
        // along in a line would not remove it.
        if (l.rfind("get_dim_header", 0) != 0) out += l;
        p = n + 1;
    }
    return out;
}

// Each test describes a drawing as entities plus block definitions, has run() import it, and then
// checks two results: the host's output in HostResult and the written report. Every run uses the
// same two file names, so report() tells about the latest run and has to be read before the next
// one.
class Blocks : public DrawimpTest {
protected:
    // layers_ is read when the drawing is written, so a test that needs other layers must assign
    // it before calling. The report option is added after the caller's extra options.
    HostResult run(const std::string& body, const std::string& block_defs, std::vector<std::string> extra = {})
    {
        host_write_file(path("d.dxf"), r12(body, block_defs, layers_));
        extra.insert(extra.end(), {"--report", path("r.txt")});
        HostResult r = import(path("d.dxf"), extra);
        // A non-fatal check is needed here, because a gtest ASSERT cannot stand in a function that
        // returns a value. The cases that expect a warning pass through here too, so a warning in
        // the report must leave the exit code at 0.
        EXPECT_EQ(r.code, 0) << r.err << r.out;
        return r;
    }
    std::string report() const { return host_read_file(path("r.txt")); }
    std::vector<Layer> layers_ = {{"0", 7, "CONTINUOUS"}};
};

// A dimension block: its definition point (not delivered), a line and a text.
std::string dim_block(const std::string& name, bool with_text = true)
{
    // The text's place (1,2) mm is what the header tests find again as text=(0.001,0.002,0), since
    // the import delivers metres. The 0, 0 is the block's base point, and the 1 marks an anonymous
    // block, as for *U1 further down.
    return block(name, ent("POINT", xyz(10, 9, 9)) + ent("LINE", xyz(10, 0, 0) + xyz(11, 1, 0)) +
                           (with_text ? ent("TEXT", xyz(10, 1, 2) + Groups{{40, "1"}, {1, "T"}}) : ""),
                 0, 0, 1);
}

// Group 2 ties the dimension to the block that draws it, and group 70 holds its type. A name
// without a matching block is allowed and gives an empty aggregate.
std::string dimension(int type, const Groups& points, const std::string& name = "*D1")
{
    return ent("DIMENSION", Groups{{2, name}, {70, std::to_string(type)}} + points);
}

TEST_F(Blocks, EachDimensionKindGivesItsHeader)
{
    // A 3-4-5 triangle makes the three linear kinds differ: the same two points measure 30 mm
    // along x, 40 mm along y and 50 mm straight, giving 0.03, 0.04 and 0.05.
    const Groups p13_14 = xyz(13, 0, 0) + xyz(14, 30, 40);
    // From (5,5) to (8,9) is 3 by 4 mm, so the radius is 5 mm. The diameter case below uses (0,0)
    // to (6,8), which is 10 mm across with its centre at (3,4).
    const Groups p10_15 = xyz(10, 5, 5) + xyz(15, 8, 9);
    struct Case {
        const char* name;
        std::string entity;
        std::string header;  // from the kind to the end of the line
    };
    const std::string plane = " plane=(0,0,0) \"Def.Import\" x=(1,0,0) y=(0,1,0) z=(0,0,1) ";
    // Horizontal and vertical share type 0 and differ only in the angle of group 50. Each header
    // text ends in a space after the value, so that 0.03 cannot match the beginning of a longer
    // number such as 0.035.
    const std::vector<Case> cases = {
        // Horizontal: the length along x of (0,0)-(30,40) mm.
        {"horizontal", dimension(0, p13_14), "kind=1 text=(0.001,0.002,0)" + plane + "value=0.03 "},
        {"vertical", dimension(0, p13_14 + Groups{{50, "90"}}), "kind=1 text=(0.001,0.002,0)" + plane + "value=0.04 "},
        {"aligned", dimension(1, p13_14), "kind=1 text=(0.001,0.002,0)" + plane + "value=0.05 "},
        {"radius", dimension(4, p10_15), "kind=2 text=(0.001,0.002,0)" + plane + "value=0.005 "},
        {"diameter", dimension(3, xyz(10, 0, 0) + xyz(15, 6, 8)), "kind=3 text=(0.001,0.002,0)" + plane + "value=0.01 "},
        {"angular", dimension(2, xyz(10, 1, 0) + xyz(15, 2, 0) + xyz(13, 3, 0) + xyz(14, 4, 0)),
         "kind=4 text=(0.001,0.002,0)" + plane + "value=0 "},
    };
    // Entry i belongs to cases[i], so both lists must keep the same order. For the linear kinds c
    // is the measuring direction: the aligned case gives (30,40)/50 = (0.6,0.8). For the angular
    // kind a, b, c and d are groups 10, 15, 13 and 14 in that order, which its x values 1 to 4
    // make visible.
    const std::vector<std::string> points = {
        "factor=1 a=(0,0,0) b=(0.03,0.04,0) c=(1,0,0) d=(0,0,0) e=(0,0,0)",
        "factor=1 a=(0,0,0) b=(0.03,0.04,0) c=(0,1,0) d=(0,0,0) e=(0,0,0)",
        "factor=1 a=(0,0,0) b=(0.03,0.04,0) c=(0.6,0.8,0) d=(0,0,0) e=(0,0,0)",
        "factor=1 a=(0.005,0.005,0) b=(0,0,1) c=(0,0,0) d=(0,0,0) e=(0,0,0)",
        "factor=1 a=(0.003,0.004,0) b=(0,0,1) c=(0,0,0) d=(0,0,0) e=(0,0,0)",
        "factor=1 a=(0.001,0,0) b=(0.002,0,0) c=(0.003,0,0) d=(0.004,0,0) e=(0,0,0)",
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.entity, dim_block("*D1"));
        const size_t at = r.out.find("get_dim_header ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // 15 is the length of "get_dim_header " with its space, so the line starts at "kind=" and
        // ends before the newline.
        const std::string line = r.out.substr(at + 15, r.out.find('\n', at) - at - 15);
        EXPECT_EQ(line.substr(0, c.header.size()), c.header) << line;
        // The beginning and the end of the line are compared separately, and what stands between
        // the value and "factor=" is left unchecked.
        EXPECT_EQ(line.substr(line.find("factor=")), points[i]) << line;
        // Its elements, the definition point left out.
        EXPECT_EQ(without_headers(members_after(r.out, "get_element 3 #0")),
                  "get_element 6 #1 " + on0(2) + " | segm (0,0,0) (0.001,0,0)\n"
                  "get_element 6 #1 " + on0(14) +
                      " | text at=(0.001,0.002,0) normal=(0,0,1) dir=(1,0,0) style=0 height=0.001 width=0.001 "
                      "angle=0 angle2=0 oblique=0 halign=0 valign=1 \"T\"\n");
        EXPECT_NE(report().find("Dimensions:  1\n"), std::string::npos);
    }
}

TEST_F(Blocks, ADimensionWithoutTextOrPointsOrMeasure)
{
    // elements holds the complete expected list without dimension headers. Left empty, it means
    // that the list is not compared, as in the "no text" case, whose headers are checked after the
    // loop instead.
    struct Case {
        const char* name;
        std::string body;
        std::string blocks;
        std::string elements;
        bool warns;
    };
    const std::string line = on0(2) + " | segm (0,0,0) (0.001,0,0)\n";
    const std::vector<Case> cases = {
        // The second dimension has no text: its text position is (0,0,0),
        // not the first one's.
        {"no text", dimension(1, xyz(13, 0, 0) + xyz(14, 1, 0)) + dimension(1, xyz(13, 0, 0) + xyz(14, 1, 0), "*D2"),
         dim_block("*D1") + dim_block("*D2", false), "", false},
        // Points 13 and 14 at (0,0,0): its elements come singly.
        {"no points", dimension(0, Groups{}) + ent("POINT", xyz(10, 1, 1)), dim_block("*D1", false),
         "get_element 10 #0\nget_element 1 #1 " + line + "get_element 1 #1 " + on0(1) +
             " | point (0.001,0.001,0)\nget_element 8 #2\n",
         true},
        // An ordinate dimension measures no length: singly, without a warning.
        {"ordinate", dimension(6, xyz(13, 0, 0) + xyz(14, 1, 0)), dim_block("*D1", false),
         "get_element 10 #0\nget_element 1 #1 " + line + "get_element 8 #1\n", false},
        // Without its block: an empty aggregate that still closes.
        {"no block", dimension(1, xyz(13, 0, 0) + xyz(14, 1, 0), "*D9"), dim_block("*D1", false),
         "get_element 3 #0 " + on0(15) + " | type=15\nget_element 7 #1\nget_element 8 #1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.body, c.blocks);
        if (!c.elements.empty()) {
            EXPECT_EQ(without_headers(element_lines(r.out)), c.elements);
        }
        // Only a dimension that should measure a length but has no points for it may warn. The
        // ordinate case also comes singly yet must stay silent, so both outcomes are compared
        // rather than just the presence of the warning.
        const bool warned = report().find("A dimension without definition points") != std::string::npos;
        EXPECT_EQ(warned, c.warns);
    }
    // The "no text" case's headers.
    const HostResult r = run(cases[0].body, cases[0].blocks);
    const size_t first = r.out.find("get_dim_header kind=1 text=(0.001,0.002,0)");
    ASSERT_NE(first, std::string::npos) << r.out;
    // Searching from the first header proves the order: the second one must come later, with the
    // position reset to (0,0,0) instead of repeating (0.001,0.002,0).
    EXPECT_NE(r.out.find("get_dim_header kind=1 text=(0,0,0)", first), std::string::npos) << r.out;
}

// Each case compares the members' full text, so the order of delivery counts as well as the
// coordinates. In "columns and rows" the columns advance first: column 1 of row 1 lies at (10,20)
// mm before the turn and at (-20,10) mm after it, which is the fifth point, (-0.02,0.01,0).
TEST_F(Blocks, InsertionsPlaceTheirBlocks)
{
    struct Case {
        const char* name;
        std::string body;
        std::string blocks;
        std::string members;
    };
    const std::string line = ent("LINE", xyz(10, 0, 0) + xyz(11, 1, 0));
    // In the nested case the inner placement is applied first. B's line (0,0)-(1,0) turns to
    // (0,0)-(0,1), moves to (10,0)-(10,1), doubles to (20,0)-(20,2) and ends at (120,0)-(120,2)
    // mm. Applying the outer insertion first would give another place.
    const std::vector<Case> cases = {
        // B turned a quarter at (10,0) in A, A scaled 2 at (100,0).
        {"nested", ent("INSERT", Groups{{2, "A"}} + xyz(10, 100, 0) + Groups{{41, "2"}, {42, "2"}, {43, "2"}}),
         block("B", line) + block("A", line + ent("INSERT", Groups{{2, "B"}} + xyz(10, 10, 0) + Groups{{50, "90"}})),
         "get_element 6 #1 " + on0(2) + " | segm (0.1,0,0) (0.102,0,0)\n"
         "get_element 6 #1 " + on0(2) + " | segm (0.12,0,0) (0.12,0.002,0)\n"},
        // The base point is the block's origin.
        {"base point", ent("INSERT", Groups{{2, "A"}} + xyz(10, 0, 0)),
         block("A", ent("LINE", xyz(10, 5, 0) + xyz(11, 6, 0)), 5, 0),
         "get_element 6 #1 " + on0(2) + " | segm (0,0,0) (0.001,0,0)\n"},
        // 3 columns 10 apart, 2 rows 20 apart, turned a quarter; the block's
        // points are delivered.
        {"columns and rows",
         ent("INSERT", Groups{{2, "P"}} + xyz(10, 0, 0) +
                           Groups{{50, "90"}, {70, "3"}, {71, "2"}, {44, "10"}, {45, "20"}}),
         block("P", ent("POINT", xyz(10, 0, 0))),
         "get_element 6 #1 " + on0(1) + " | point (0,0,0)\n"
         "get_element 6 #1 " + on0(1) + " | point (0,0.01,0)\n"
         "get_element 6 #1 " + on0(1) + " | point (0,0.02,0)\n"
         "get_element 6 #1 " + on0(1) + " | point (-0.02,0,0)\n"
         "get_element 6 #1 " + on0(1) + " | point (-0.02,0.01,0)\n"
         "get_element 6 #1 " + on0(1) + " | point (-0.02,0.02,0)\n"},
        // Columns without a spacing are one copy.
        {"no spacing", ent("INSERT", Groups{{2, "P"}} + xyz(10, 1, 0) + Groups{{70, "500"}, {71, "500"}}),
         block("P", ent("POINT", xyz(10, 0, 0))), "get_element 6 #1 " + on0(1) + " | point (0.001,0,0)\n"},
        // The insertion's own coordinates (-Z): x is -x.
        {"insertion of -Z", ent("INSERT", Groups{{2, "A"}} + xyz(10, 10, 0) + extrusion(0, 0, -1)), block("A", line),
         "get_element 6 #1 " + on0(2) + " | segm (-0.01,0,0) (-0.011,0,0)\n"},
        // Mirrored: the arcs still run counter-clockwise from start to end,
        // about -Z (the half turn's normal through the mirror, reversed).
        {"mirrored arcs",
         ent("INSERT", Groups{{2, "A"}} + xyz(10, 0, 0) + Groups{{41, "-1"}}),
         block("A", ent("ARC", xyz(10, 0, 0) + Groups{{40, "10"}, {50, "0"}, {51, "90"}}) +
                        ent("ARC", xyz(10, 0, 0) + Groups{{40, "10"}, {50, "0"}, {51, "180"}})),
         "get_element 6 #1 " + on0(5) +
             " | arc centre=(0,0,0) r=0.01 normal=(0,0,-1) start=(-0.01,0,0) end=(0,0.01,0)\n"
             "get_element 6 #1 " + on0(5) +
             " | arc centre=(0,0,0) r=0.01 normal=(0,0,-1) start=(-0.01,0,0) end=(0.01,0,0)\n"},
        {"scaled circle", ent("INSERT", Groups{{2, "C"}} + xyz(10, 5, 0) + Groups{{41, "3"}, {42, "3"}, {43, "3"}}),
         block("C", ent("CIRCLE", xyz(10, 1, 0) + Groups{{40, "1"}})),
         "get_element 6 #1 " + on0(4) + " | circle centre=(0.008,0,0) r=0.003 normal=(0,0,1)\n"},
        // A polyface mesh in a block: its edges as segments.
        {"mesh inside",
         ent("INSERT", Groups{{2, "M"}} + xyz(10, 0, 0)),
         block("M", pline(64, vertex(0, 0, 0, 192) + vertex(1, 0, 0, 192) +
                                  ent("VERTEX", xyz(10, 0, 0) + Groups{{70, "128"}, {71, "1"}, {72, "2"}, {73, "0"}}),
                          Groups{{71, "2"}, {72, "1"}})),
         "get_element 6 #1 " + on0(2) + " | segm (0,0,0) (0.001,0,0)\n"},
        // A spline and a dimension inside a block move with the insertion.
        {"spline and dimension inside",
         ent("INSERT", Groups{{2, "A"}} + xyz(10, 100, 0)),
         dim_block("*D1", false) +
             block("A", ent("SPLINE", Groups{{70, "0"}, {71, "1"}, {72, "4"}, {73, "2"}, {74, "0"}, {40, "0"},
                                             {40, "0"}, {40, "1"}, {40, "1"}} +
                                          xyz(10, 0, 0) + xyz(10, 1, 0)) +
                            dimension(1, xyz(13, 0, 0) + xyz(14, 1, 0))),
         "get_element 6 #1 " + on0(19) +
             " | spline order=2 flags=0 cpts=[(0.1,0,0) (0.101,0,0)] weights=[] knots=[0 0 1 1]\n"
             "get_element 6 #1 " + on0(2) + " | segm (0.1,0,0) (0.101,0,0)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.body, c.blocks);
        // No case expects an empty list, so an aggregate that is missing or never closes fails
        // here. Headers are not filtered out either: the dimension inside a block must add only
        // its line, without a get_dim_header of its own.
        EXPECT_EQ(members_after(r.out, "get_element 5 #0 " + on0(11)), c.members) << r.out;
        // The count stays 1 in the nested case too, because an insertion found inside a block is
        // not counted.
        EXPECT_NE(report().find("Insertions:  1\n"), std::string::npos);
    }
}

// This guards against moving the fit points while leaving the tangent behind. The turned points
// run along +y, which is also the tangent's direction before the turn, so a forgotten tangent
// would put the second control point at x = 0 instead of on the negative side.
TEST_F(Blocks, AFitPointSplinesEndTangentTurnsWithItsInsertion)
{
    // Through (0,0), (10,0), (20,0) leaving along +y; turned a quarter, it
    // leaves along -x: its second control point lies on that side.
    const std::string b = block("S", ent("SPLINE", Groups{{70, "0"}, {71, "3"}, {72, "0"}, {73, "0"}, {74, "3"}} +
                                                       xyz(12, 0, 1) + xyz(11, 0, 0) + xyz(11, 10, 0) + xyz(11, 20, 0)));
    const HostResult r = run(ent("INSERT", Groups{{2, "S"}} + xyz(10, 0, 0) + Groups{{50, "90"}}), b);
    const std::string members = members_after(r.out, "get_element 5 #0");
    const size_t at = members.find("cpts=[");
    ASSERT_NE(at, std::string::npos) << r.out;
    double x0, y0, z0, x1, y1, z1;
    // All six numbers must be read before any is used, as the variables have no initial values;
    // the ASSERT ends the test otherwise.
    ASSERT_EQ(std::sscanf(members.c_str() + at, "cpts=[(%lf,%lf,%lf) (%lf,%lf,%lf)", &x0, &y0, &z0, &x1, &y1, &z1), 6);
    // The curve starts at the first fit point, which the turn about the origin leaves in place, so
    // exact zeros are expected.
    EXPECT_EQ(x0, 0.0);
    EXPECT_EQ(y0, 0.0);
    // Only the side is checked, as the distance to the second control point depends on how the
    // curve is fitted. Its y may carry rounding from the turn, hence the tolerance.
    EXPECT_LT(x1, 0.0);
    EXPECT_NEAR(y1, 0.0, 1e-12);
}

TEST_F(Blocks, ByblockTakesTheInsertionsColourAndLineType)
{
    // This must precede run(), which writes the layer table from layers_.
    layers_ = {{"0", 7, "CONTINUOUS"}, {"RED", 1, "DASHED"}};
    // Colour and line type BYBLOCK in the block; the insertions give them
    // directly (colour 3, DASHED) or through their layer (BYLAYER on RED).
    const std::string b = block("B", ent("LINE", xyz(10, 0, 0) + xyz(11, 1, 0) + Groups{{62, "0"}, {6, "BYBLOCK"}}));
    // The second insertion has neither group 62 nor group 6, so its colour and line type come from
    // RED, and the line in the block has to follow two steps to reach them.
    const HostResult r = run(ent("INSERT", Groups{{62, "3"}, {6, "DASHED"}, {2, "B"}} + xyz(10, 0, 0)) +
                                 ent("INSERT", Groups{{2, "B"}} + xyz(10, 0, 0), "RED"),
                             b);
    // The delivered colour is one less than the drawing's: 3 becomes 2 here, and RED's 1 becomes 0
    // below. layers=1 in both results shows that the line keeps its own layer "0", even when its
    // insertion lies on RED.
    EXPECT_NE(r.out.find("get_element 6 #1 kind=2 style=1 arrows=0,0 import=1 host=5 colour=2 layers=1 |"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("get_element 6 #2 kind=2 style=1 arrows=0,0 import=1 host=5 colour=0 layers=1 |"),
              std::string::npos)
        << r.out;
    // BYLAYER and BYBLOCK are no unknown line types.
    EXPECT_EQ(report().find("line type is not one of"), std::string::npos) << report();
}

TEST_F(Blocks, WithoutGroupsTheElementsComeSingly)
{
    // The setting has to be changed before run(), since the import takes it from the
    // configuration.
    edit_config("# CREAT_GROUP = 1", "# CREAT_GROUP = 0");
    const HostResult r = run(ent("INSERT", Groups{{2, "P"}} + xyz(10, 0, 0)) + ent("POINT", xyz(10, 5, 5)),
                             block("P", ent("POINT", xyz(10, 1, 0)) + ent("POINT", xyz(10, 2, 0))));
    // The whole list is compared, so a 5, 6 or 7 anywhere would fail: with grouping off, the
    // block's points arrive with answer 1, like the point outside the block.
    EXPECT_EQ(element_lines(r.out), "get_element 10 #0\n"
                                    "get_element 1 #1 " + on0(1) + " | point (0.001,0,0)\n"
                                    "get_element 1 #1 " + on0(1) + " | point (0.002,0,0)\n"
                                    "get_element 10 #1\n"
                                    "get_element 1 #1 " + on0(1) + " | point (0.005,0.005,0)\n"
                                    "get_element 8 #2\n");
}

TEST_F(Blocks, DeepNestingAndHugeArraysStopAtTheirCaps)
{
    // Blocks nested 40 deep (the audit breaks cycles; depth is ours): the
    // points of the first 32 levels come, the report says the rest did not.
    std::string chain;
    // Every level holds one point and the insertion of the next level, so the number of members
    // equals the number of levels followed. B40 names a B41 that is not defined, but the expansion
    // ends long before it.
    for (int i = 1; i <= 40; ++i)
        chain += block("B" + std::to_string(i),
                       ent("POINT", xyz(10, i, 0)) + ent("INSERT", Groups{{2, "B" + std::to_string(i + 1)}} + xyz(10, 0, 0)));
    HostResult r = run(ent("INSERT", Groups{{2, "B1"}} + xyz(10, 0, 0)), chain, {"--quiet"});
    EXPECT_NE(report().find("WARNING:\nInsertions nested deeper than the import follows were left out\n"),
              std::string::npos)
        << report();
    // With --quiet the test relies on the totals per answer: one aggregate opened (5), 32 members
    // (6), one close (7) and one end (8). Reaching the cap must still close the aggregate and
    // finish the import.
    EXPECT_NE(r.out.find("answers 5=1 6=32 7=1 8=1\n"), std::string::npos) << r.out;
    // 32767 x 32767 copies of a point: the expansion stops at its cap.
    r = run(ent("INSERT", Groups{{2, "P"}} + xyz(10, 0, 0) + Groups{{70, "32767"}, {71, "32767"}, {44, "1"}, {45, "1"}}),
            block("P", ent("POINT", xyz(10, 0, 0))), {"--quiet"});
    // The full array would be 1,073,676,289 copies, and the expansion stops after 1,000,000. The
    // spacings of 1 matter, because columns and rows without a spacing count as a single copy.
    EXPECT_NE(r.out.find("answers 5=1 6=1000000 7=1 8=1\n"), std::string::npos) << r.out;
    EXPECT_NE(report().find("WARNING:\nAn insertion or dimension gave more elements than the import takes"),
              std::string::npos);
}

TEST_F(Blocks, SymbolReferencesNameTheirFile)
{
    // References are off in the configuration as it stands, so this too has to come before the
    // first run().
    edit_config("# CREAT_SYMBOL = 0", "# CREAT_SYMBOL = 1");
    // An external reference: the start writes no symbol file for it.
    const std::string defs = block("BOLT 1/2", ent("POINT", xyz(10, 0, 0)), 0, 0, 4) +
                             block("*U1", ent("POINT", xyz(10, 0, 0)), 0, 0, 1);
    // The turn and the unequal scale let the two matrices of the symbol header be told apart. The
    // second insertion and the point show that the import goes on after the first one, whether its
    // symbol file is found or not.
    const std::string body = ent("INSERT", Groups{{2, "BOLT 1/2"}} + xyz(10, 1, 2) + Groups{{50, "90"}, {41, "2"}}) +
                             ent("INSERT", Groups{{2, "*U1"}} + xyz(10, 0, 0)) + ent("POINT", xyz(10, 3, 3));
    const std::string sym = path("syms");
    fs::create_directories(sym);
    // Missing: error 36 and no aggregate to close.
    HostResult r = run(body, defs, {"--symbols", sym});
    // The 5 that follows the error belongs to *U1. No 7 may come between them, since the failed
    // reference opened nothing.
    EXPECT_NE(r.out.find("get_element 9 #0\nget_last_error \"The symbol file of an inserted block does not exist\"\n"
                         "get_element 5 #1 " + on0(11) + "\n"),
              std::string::npos)
        << r.out;
    // Present: a reference, then 7; the anonymous block is expanded.
    host_write_file(sym + "/BOLT 1%2F2.SYM", "");
    // Same drawing and same directory as before; the file written just above is the only
    // difference, so the changed answers come from its presence.
    r = run(body, defs, {"--symbols", sym});
    // The slash of the block name appears as %2F in the file name, and the host prints the path's
    // backslash doubled. The matrices hold the image of an axis in each row: the quarter turn
    // takes x to (0,1,0) and y to (-1,0,0), while the scale doubles x alone.
    const std::string expected =
        "get_element 12 #0 " + on0(11) + "\n"
        "get_sym_header scale=[2,0,0,0;0,1,0,0;0,0,1,0;0,0,0,1] rotation=[0,1,0,0;-1,0,0,0;0,0,1,0;0,0,0,1] "
        "insertion=(0.001,0.002,0) path=\"" + sym + "\\\\BOLT 1%2F2.SYM\"\n"
        "get_element 7 #1\n"
        "get_element 5 #1 " + on0(11) + "\n"
        "get_element 6 #2 " + on0(1) + " | point (0,0,0)\n"
        "get_element 7 #2\n"
        "get_element 1 #2 " + on0(1) + " | point (0.003,0.003,0)\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST(SymbolPath, NamesStayInTheirDirectory)
{
    struct Case {
        const char* name;
        bool ok;
        const char* path;
    };
    // Separators, dots and bytes beyond ASCII turn into a percent sign and two hex digits, so
    // "../up" becomes one file name and not a step to the parent directory. The percent sign is
    // encoded as well, which keeps a block named "a%2Fb" apart from one named "a/b".
    const Case cases[] = {
        {"BOLT", true, "D\\BOLT.SYM"},
        {"a-b_c$ d", true, "D\\a-b_c$ d.SYM"},
        {"../up", true, "D\\%2E%2E%2Fup.SYM"},
        {"a\\b.c", true, "D\\a%5Cb%2Ec.SYM"},
        {"100%", true, "D\\100%25.SYM"},
        {"\xE9t\xE9", true, "D\\%E9t%E9.SYM"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        char out[DXF_SYMBOL_PATH_MAX + 1];
        EXPECT_EQ(dxf_block_symbol_path("D", c.name, out), c.ok) << c.name;
        // The output is compared for refused names too: it must then be an empty string.
        EXPECT_STREQ(out, c.path);
    }
    // 255 bytes fit; one more does not.
    char out[DXF_SYMBOL_PATH_MAX + 1];
    // The length is 240 for the directory, 1 for the backslash, 10 for the name and 4 for ".SYM",
    // which makes exactly 255. The terminator needs the extra byte of the buffer.
    const std::string dir(255 - 1 - 10 - 4, 'd');
    EXPECT_TRUE(dxf_block_symbol_path(dir.c_str(), "0123456789", out));
    EXPECT_EQ(std::string(out).size(), 255u);
    EXPECT_FALSE(dxf_block_symbol_path(dir.c_str(), "0123456789A", out));
    // The buffer still held the 255-byte path of the call before, so this proves that a refusal
    // clears it.
    EXPECT_STREQ(out, "");
    // A long name of bytes that expand is refused, not cut.
    EXPECT_FALSE(dxf_block_symbol_path("D", std::string(100, '.').c_str(), out));
}

}  // namespace
