// Aggregates, dimensions and arrowheads through zarohost, read back by the
// toolkit. Arrowheads of ARROW_HEIGHT 3 mm and ARROW_ANGLE 15 degrees have
// sides of 3 / sin 15 = 11.59110992 and bases 3 / tan 15 = 11.19615242 from
// the tip.
#include "drawexp_fixture.h"

namespace {

using namespace drawexp_test;
using dwgrows::same_rows;

class DimReleaseTest : public DrawexpTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        DrawexpTest::SetUp();
        set_config(config(GetParam()));
        ezdxf_ = true;
    }
};

INSTANTIATE_TEST_SUITE_P(Releases, DimReleaseTest, ::testing::Values(12, 13),
                         [](const ::testing::TestParamInfo<int>& i) { return "R" + std::to_string(i.param); });

TEST_P(DimReleaseTest, TwoDimensionsTwoBlocks)
{
    const dwgrows::Drawing d = exported(
        "layer DIMS\nlayer OTHER\n"
        "aggregate 15\n"
        "dimension 1 layers=1 colour=2 a=0,0,0 b=0.1,0,0 c=1,0,0 d=0.05,0.02,0 text=0.05,0.02,0\n"
        "member segment 0 0.02 0 0.1 0.02 0 arrows=1,1 colour=5 layers=2\n"
        "member text 0.05 0.021 0 0 0 1 1 0 0 0.0035 0.0035 \"100\" valign=1 layers=2\n"
        "member text 0.05 0.03 0 0 0 1 1 0 0 0.0035 0.0035 \"a\\u000Db\" valign=1 layers=2\n"
        "end-aggregate\n"
        "aggregate 15\n"
        "dimension 2 layers=2 a=0,0,0 b=0,0,1 value=0.01 c=0.005,0.005,0\n"
        "member arc 0 0 0 0.01 0 0 1 0.01 0 0 0 0.01 0\n"
        "member spline 0 0 0 0.01 0.01 0 0.02 0 0 order=3 knots=0,0,0,1,1,1\n"
        "end-aggregate\n");
    EXPECT_EQ(answers("start_aggregate"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(answers("send_dim_header"), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(answers("send_aggregate"), std::vector<std::string>(5, "0"));
    EXPECT_EQ(answers("end_aggregate"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(d.block_names, (std::vector<std::string>{"D1", "D2"}));
    // Linear: 13 = A, 14 = B; 10 = 11 = the foot of D on the line through A across C; C is the X
    // axis: 2 pi. Radius: 10 = A, 15 = A + radius along A -> C.
    EXPECT_TRUE(same_rows({"DIMENSION DIMS CONTINUOUS 3 2=D1 70=0 10=0,20,0 11=0,20,0 13=0,0,0 14=100,0,0 15=0,0,0 "
                           "16=0,0,0 50=6.283185307",
                           "DIMENSION OTHER CONTINUOUS 1 2=D2 70=4 10=0,0,0 11=0,0,0 13=0,0,0 14=0,0,0 "
                           "15=7.071067812,7.071067812,0 16=0,0,0 50=0"},
                          d.model));
    // Members take the header's record; a text's last line (a single line is one) its own.
    EXPECT_TRUE(same_rows(
        {
            "BLOCK D1",
            "SOLID DIMS CONTINUOUS 3 10=11.19615242,23,0 11=0,20,0 12=11.19615242,17,0 13=11.19615242,17,0",
            "SOLID DIMS CONTINUOUS 3 10=88.80384758,17,0 11=100,20,0 12=88.80384758,23,0 13=88.80384758,23,0",
            // Written from the shortened second end to the shortened first.
            "LINE DIMS CONTINUOUS 3 10=88.80384758,20,0 11=11.19615242,20,0",
            "TEXT OTHER CONTINUOUS 1 10=50,21,0 11=50,21,0 40=3.5 41=1 50=0 51=0 72=0 73=1 1=\"100\"",
            "TEXT DIMS CONTINUOUS 3 10=50,30,0 11=50,30,0 40=3.5 41=1 50=0 51=0 72=0 73=1 1=\"a\"",
            "TEXT OTHER CONTINUOUS 1 10=50,26.5,0 11=50,26.5,0 40=3.5 41=1 50=0 51=0 72=0 73=1 1=\"b\"",
            "ENDBLK",
        },
        d.blocks.at("D1")));
    std::vector<std::string> d2 = d.blocks.at("D2");
    ASSERT_GE(d2.size(), 4u);
    EXPECT_TRUE(same_rows({"BLOCK D2", "ARC OTHER CONTINUOUS 1 10=0,0,0 40=10 50=0 51=1.570796327"},
                          {d2[0], d2[1]}));
    // The spline member: a SPLINE where the release has them, a polyline in release 12.
    EXPECT_EQ(d2[2].substr(0, d2[2].find(' ')), GetParam() == 13 ? "SPLINE" : "POLYLINE");
    EXPECT_EQ(d2.back(), "ENDBLK");
}

// The rotation of a linear dimension: the angle from the X axis to C, but C
// on the Y axis gives 3 pi / 2 and C on the X axis 2 pi.
TEST_F(DrawexpTest, LinearDimensionRotation)
{
    const struct {
        const char* c;
        double rotation;
    } rows[] = {{"1,0,0", 2 * M_PI},
                {"0.8660254037844387,0.5,0", M_PI / 6},
                {"0,1,0", 3 * M_PI / 2},
                {"-1,0,0", M_PI},
                {"0,-1,0", 3 * M_PI / 2},
                {"0.7071067811865476,-0.7071067811865476,0", 7 * M_PI / 4}};
    std::string script;
    for (const auto& r : rows)
        script += std::string("aggregate 15\ndimension 1 a=0,0,0 b=0.01,0,0 d=0,0,0 c=") + r.c + "\nend-aggregate\n";
    const dwgrows::Drawing d = exported(script);
    ASSERT_EQ(d.model.size(), std::size(rows));
    for (size_t i = 0; i < d.model.size(); ++i) {
        const std::string& m = d.model[i];
        EXPECT_NEAR(std::stod(m.substr(m.find(" 50=") + 4)), rows[i].rotation, 1e-9) << rows[i].c;
    }
}

// Radius and diameter take their direction from C; where an import left C
// zero, from the text position, then from the plane's X axis.
TEST_F(DrawexpTest, RadiusDiameterAndAngularPoints)
{
    const dwgrows::Drawing d = exported(
        "aggregate 15\ndimension 2 a=0.01,0,0 b=0,0,1 value=0.01 c=0.01,0.01,0\nend-aggregate\n"
        "aggregate 15\ndimension 2 a=0.01,0,0 b=0,0,1 value=0.01 text=0.01,-0.03,0\nend-aggregate\n"
        "aggregate 15\ndimension 2 a=0,0,0 b=0,0,1 value=0.01 plane=0,0,0,0,1,0,-1,0,0,0,0,1\nend-aggregate\n"
        "aggregate 15\ndimension 3 a=0,0,0 b=0,0,1 value=0.02 c=0.01,0,0 text=0.05,0.05,0\nend-aggregate\n"
        "aggregate 15\ndimension 3 a=0,0,0 b=0,0,1 value=0.02 text=0.03,0,0\nend-aggregate\n"
        "aggregate 15\ndimension 4 a=0,0,0 b=0.01,0,0 c=0,0.01,0 d=0.02,0,0 e=0.01,0.01,0 text=0.005,0.005,0\n"
        "end-aggregate\n"
        // A value below 0 measures the same circle: its cut points are those of the value's size.
        "aggregate 15\ndimension 2 a=0.01,0,0 b=0,0,1 value=-0.01 c=0.01,0.01,0\nend-aggregate\n"
        "aggregate 15\ndimension 3 a=0,0,0 b=0,0,1 value=-0.02 c=0.01,0,0 text=0.05,0.05,0\nend-aggregate\n");
    EXPECT_TRUE(same_rows(
        {
            "DIMENSION 0 CONTINUOUS 1 2=D1 70=4 10=10,0,0 11=0,0,0 13=0,0,0 14=0,0,0 15=10,10,0 16=0,0,0 50=0",
            "DIMENSION 0 CONTINUOUS 1 2=D2 70=4 10=10,0,0 11=10,-30,0 13=0,0,0 14=0,0,0 15=10,-10,0 16=0,0,0 50=0",
            "DIMENSION 0 CONTINUOUS 1 2=D3 70=4 10=0,0,0 11=0,0,0 13=0,0,0 14=0,0,0 15=0,10,0 16=0,0,0 50=0",
            // C lies across the diameter (turned a quarter turn); the text lies along it.
            "DIMENSION 0 CONTINUOUS 1 2=D4 70=3 10=0,-10,0 11=50,50,0 13=0,0,0 14=0,0,0 15=0,10,0 16=0,0,0 50=0",
            "DIMENSION 0 CONTINUOUS 1 2=D5 70=3 10=-10,0,0 11=30,0,0 13=0,0,0 14=0,0,0 15=10,0,0 16=0,0,0 50=0",
            "DIMENSION 0 CONTINUOUS 1 2=D6 70=2 10=0,0,0 11=5,5,0 13=0,10,0 14=20,0,0 15=10,0,0 16=10,10,0 50=0",
            "DIMENSION 0 CONTINUOUS 1 2=D7 70=4 10=10,0,0 11=0,0,0 13=0,0,0 14=0,0,0 15=10,10,0 16=0,0,0 50=0",
            "DIMENSION 0 CONTINUOUS 1 2=D8 70=3 10=0,-10,0 11=50,50,0 13=0,0,0 14=0,0,0 15=0,10,0 16=0,0,0 50=0",
        },
        d.model));
}

TEST_F(DrawexpTest, ArrowheadsOfAnyAggregate)
{
    // Before any dimension header the arrowheads lie in the XY plane. An
    // arc's arrows point along its tangent; the arc itself is kept.
    const dwgrows::Drawing d = exported(
        "layer A\n"
        "aggregate 11\n"
        "member arc 0 0 0 0.01 0 0 1 0.01 0 0 0 0.01 0 arrows=1,2 colour=4\n"
        "member segment 0 0 0 0 0.1 0 arrows=0,3\n"
        "member circle 0 0 0 0.01 0 0 1 arrows=1,1\n"
        "end-aggregate\n");
    EXPECT_TRUE(d.block_names.empty());
    EXPECT_TRUE(same_rows(
        {
            "SOLID A CONTINUOUS 5 10=7,11.19615242,0 11=10,0,0 12=13,11.19615242,0 13=13,11.19615242,0",
            "SOLID A CONTINUOUS 5 10=11.19615242,13,0 11=0,10,0 12=11.19615242,7,0 13=11.19615242,7,0",
            "ARC A CONTINUOUS 5 10=0,0,0 40=10 50=0 51=1.570796327",
            "SOLID A CONTINUOUS 1 10=3,88.80384758,0 11=0,100,0 12=-3,88.80384758,0 13=-3,88.80384758,0",
            "LINE A CONTINUOUS 1 10=0,88.80384758,0 11=0,0,0",
            "CIRCLE A CONTINUOUS 1 10=0,0,0 40=10",
        },
        d.model));
}

TEST_F(DrawexpTest, ArrowheadSizesFromTheConfiguration)
{
    // 6 mm at 30 degrees: sides of 12, bases 10.39230485 from the tip. The
    // plane of the latest header (normal -Z) turns the sides the other way.
    set_config(config(12, "# ARROW_HEIGHT = 0.006\n# ARROW_ANGLE = 30\n# DIST_TXT_DIMENSION = 0.001\n"));
    const dwgrows::Drawing d = exported(
        "aggregate 15\ndimension 1 a=0,0,0 b=0.1,0,0 c=1,0,0 plane=0,0,0,1,0,0,0,-1,0,0,0,-1\n"
        "member segment 0 0 0 0.1 0 0 arrows=1,0\nend-aggregate\n");
    const std::vector<std::string> b = d.blocks.at("D1");
    ASSERT_EQ(b.size(), 4u);
    // In the object coordinates of -Z (X = -X world, Y = Y world) the corners mirror in x.
    EXPECT_TRUE(same_rows({"SOLID 0 CONTINUOUS 1 10=-10.39230485,-6,0 11=0,0,0 12=-10.39230485,6,0 "
                           "13=-10.39230485,6,0 210=0,0,-1",
                           "LINE 0 CONTINUOUS 1 10=10.39230485,0,0 11=100,0,0"},
                          {b[1], b[2]}));
}

TEST_F(DrawexpTest, FlatArrowheadAndShippedValues)
{
    // An opening angle whose sine is 0 draws no arrowhead and keeps the line.
    set_config(config(12, "# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 0\n# DIST_TXT_DIMENSION = 0.001\n"));
    const dwgrows::Drawing flat = exported("aggregate 11\nmember segment 0 0 0 0.1 0 0 arrows=1,1\nend-aggregate\n");
    EXPECT_TRUE(same_rows({"LINE 0 CONTINUOUS 1 10=0,0,0 11=100,0,0"}, flat.model));
    // Keys missing: the shipped 0.003 and 15 degrees, in every export.
    set_config(config(12, "# DIST_TXT_DIMENSION = 0.001\n"));
    const dwgrows::Drawing shipped =
        exported("point 0 0 0\naggregate 11\nmember segment 0 0 0 0.1 0 0 arrows=1,0\nend-aggregate\n");
    EXPECT_EQ(answers("send_element"), std::vector<std::string>{"9"});
    ASSERT_EQ(shipped.model.size(), 3u);
    EXPECT_TRUE(same_rows({"LINE 0 CONTINUOUS 1 10=11.19615242,0,0 11=100,0,0"}, {shipped.model[2]}));
}

TEST_F(DrawexpTest, BlocksCloseOnceAndHeadersNeedABlock)
{
    const dwgrows::Drawing d = exported(
        // A header with no block open writes no DIMENSION.
        "dimension 1 a=0,0,0 b=0.01,0,0 c=1,0,0\n"
        "aggregate 15\ndimension 1 a=0,0,0 b=0.01,0,0 c=1,0,0\nmember point 0 0 0\nend-aggregate\n"
        // A later aggregate's end writes no second ENDBLK, nor a header after it a DIMENSION.
        "aggregate 11\nmember point 0.001 0 0\nend-aggregate\n"
        "dimension 1 a=0,0,0 b=0.01,0,0 c=1,0,0\n"
        "end-aggregate\n"
        // A dimension left without its end is closed by the next one and by the end of the export.
        "aggregate 15\ndimension 4\nmember point 0 0 0\n"
        "aggregate 15\ndimension 4\nmember point 0 0 0\n");
    EXPECT_EQ(d.block_names, (std::vector<std::string>{"D2", "D4", "D5"}));
    for (const char* name : {"D2", "D4", "D5"})
        EXPECT_TRUE(same_rows({std::string("BLOCK ") + name, "POINT 0 CONTINUOUS 1 10=0,0,0", "ENDBLK"},
                              d.blocks.at(name)))
            << name;
    ASSERT_EQ(d.model.size(), 4u);
    EXPECT_EQ(d.model[0].substr(0, 16), "DIMENSION 0 CONT");
    EXPECT_TRUE(same_rows({"POINT 0 CONTINUOUS 1 10=1,0,0"}, {d.model[1]}));
}

}  // namespace

namespace {

using namespace drawexp_test;

// Release 12 holds 32767 blocks: the dimensions beyond are written as their
// members in model space, so that the drawing can still be saved.
TEST_F(DrawexpTest, Release12DimensionsBeyondTheBlockTable)
{
    std::string script;
    constexpr int kDimensions = 32767 + 3;
    for (int i = 0; i < kDimensions; ++i)
        script += "aggregate 15\ndimension 1 a=0,0,0 b=0.01,0,0 c=1,0,0\nmember point " + std::to_string(i) +
                  "e-3 0 0\nend-aggregate\n";
    const dwgrows::Drawing d = exported(script);
    EXPECT_EQ(d.block_names.size(), 32767u);
    EXPECT_EQ(d.block_names.back(), "D32767");
    ASSERT_EQ(d.model.size(), 32767u + 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dwgrows::same_rows({"POINT 0 CONTINUOUS 1 10=" + std::to_string(32767 + i) + ",0,0"},
                                       {d.model[32767 + static_cast<size_t>(i)]}));
}

}  // namespace

namespace {

using namespace drawexp_test;

// A block that got no header keeps its name; the next dimension takes the next.
TEST_F(DrawexpTest, ABlockNameTakenIsPassedOver)
{
    const dwgrows::Drawing d = exported(
        "aggregate 15\nmember point 0 0 0\nend-aggregate\n"
        "aggregate 15\ndimension 1 a=0,0,0 b=0.01,0,0 c=1,0,0\nmember point 0.001 0 0\nend-aggregate\n");
    EXPECT_EQ(d.block_names, (std::vector<std::string>{"D1", "D2"}));
    ASSERT_EQ(d.model.size(), 1u);
    EXPECT_NE(d.model[0].find(" 2=D2 "), std::string::npos) << d.model[0];
}

}  // namespace
