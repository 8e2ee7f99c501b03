// drawexp through zarohost: each drawing it writes is read back by the
// toolkit and compared, entity by entity and field by field, with rows
// written by hand (millimetre drawings unless said otherwise: 1 m = 1000).
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "drawexp_fixture.h"

namespace {

using namespace drawexp_test;
using dwgrows::same_rows;

// Both releases the export writes.
class ReleaseTest : public DrawexpTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        DrawexpTest::SetUp();
        set_config(config(GetParam()));
        ezdxf_ = true;
    }
    const char* acadver() const { return GetParam() == 13 ? "AC1012" : "AC1009"; }
};

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseTest, ::testing::Values(12, 13),
                         [](const ::testing::TestParamInfo<int>& i) { return "R" + std::to_string(i.param); });

TEST_P(ReleaseTest, HeaderLineTypesAndLayers)
{
    const dwgrows::Drawing d = exported("layer \"Three word name\"\nlayer B\nlayer B\n");
    EXPECT_EQ(answers("send_layer"), (std::vector<std::string>{"8", "8", "8"}));
    EXPECT_EQ(d.acadver, acadver());
    EXPECT_EQ(d.lunits, 2);
    EXPECT_TRUE(same_rows({"LTYPE DASHED \"__ __ __ __\" 2 0.75 0.5,-0.25", "LTYPE DOT \". . . . . .\" 2 0.25 0,-0.25",
                           "LTYPE DASHDOT \"_ . _ . _ .\" 4 1 0.5,-0.25,0,-0.25",
                           "LTYPE BORDER \"_ . . _ . .\" 6 1.25 0.5,-0.25,0,-0.25,0,-0.25"},
                          d.ltypes));
    // The second "B" is refused by the table; the first holds.
    EXPECT_TRUE(same_rows({"LAYER 0 7 CONTINUOUS", "LAYER Three_word_name 1 CONTINUOUS", "LAYER B 1 CONTINUOUS"},
                          d.layers));
    EXPECT_TRUE(d.model.empty());
    EXPECT_TRUE(d.block_names.empty());
}

TEST_P(ReleaseTest, EveryWriter)
{
    const dwgrows::Drawing d = exported(
        "layer \"Walls and doors\"\n"
        "layer B\n"
        "point 0.001 0.002 0.003 layers=2 colour=3\n"
        "segment 0 0 0 0.1 0.05 0 style=2 colour=15\n"
        "circle 0.01 0 0 0.005 0 0 1 style=9\n"
        // About -Z from (1, 0, 0) to (0, 1, 0): about +Z from (0, 1, 0) to (1, 0, 0).
        "arc 0 0 0 0.001 0 0 -1 0.001 0 0 0 0.001 0 style=4\n"
        "polyline 0 0 0 0.01 0 0 0.01 0.01 0 0 0.01 0 closed=1 style=1\n"
        "polyline 0 0 0 unset 0.01 0 0 style=3\n"
        "text 0.01 0.02 0 0 0 1 1 0 0 0.005 0.005 \"A\\u00D810\\u00F10.1\\u00D8 \\u00B0\" halign=1 valign=2\n"
        "line 0 0 0 1 0 0\n"
        "userdef\n");
    EXPECT_EQ(answers("send_element"), std::vector<std::string>(9, "0"));
    EXPECT_TRUE(same_rows(
        {
            "POINT B CONTINUOUS 4 10=1,2,3",
            "LINE Walls_and_doors DOT 16 10=0,0,0 11=100,50,0",
            "CIRCLE Walls_and_doors CONTINUOUS 1 10=10,0,0 40=5",
            "ARC Walls_and_doors BORDER 1 10=0,0,0 40=1 50=1.570796327 51=0",
            "POLYLINE Walls_and_doors DASHED 1 70=9",
            "VERTEX Walls_and_doors DASHED 1 10=0,0,0 70=32",
            "VERTEX Walls_and_doors DASHED 1 10=10,0,0 70=32",
            "VERTEX Walls_and_doors DASHED 1 10=10,10,0 70=32",
            "VERTEX Walls_and_doors DASHED 1 10=0,10,0 70=32",
            "SEQEND",
            // The position left unset repeats the vertex before it.
            "POLYLINE Walls_and_doors DASHDOT 1 70=8",
            "VERTEX Walls_and_doors DASHDOT 1 10=0,0,0 70=32",
            "VERTEX Walls_and_doors DASHDOT 1 10=0,0,0 70=32",
            "VERTEX Walls_and_doors DASHDOT 1 10=10,0,0 70=32",
            "SEQEND",
            // Every diameter character is coded, the plus-minus sign and the degree too.
            "TEXT Walls_and_doors CONTINUOUS 1 10=10,20,0 11=10,20,0 40=5 41=1 50=0 51=0 72=1 73=2 "
            "1=\"A%%c10%%p0.1%%c %%d\"",
        },
        d.model));
}

TEST_P(ReleaseTest, ObjectCoordinatesOfTiltedCirclesArcsAndTexts)
{
    // Normal (1, 0, 0): arbitrary axes X = Wz x N = (0, 1, 0), Y = N x X = (0, 0, 1), so
    // (10, 20, 30) lies at (20, 30, 10). Normal (0, 1, 0): X = (-1, 0, 0), Y = (0, 0, 1).
    const dwgrows::Drawing d = exported(
        "circle 0.01 0.02 0.03 0.005 1 0 0\n"
        "arc 0 0 0 0.001 0 1 0 0 0 0.001 -0.001 0 0\n"
        "text 0.01 0.02 0.03 1 0 0 0 0 1 0.002 0.004 \"up\" valign=1\n"
        "text 0.01 0.02 0.03 0 0 1 1 0 0 0 0 \"flat\" valign=3\n");
    EXPECT_TRUE(same_rows(
        {
            "CIRCLE 0 CONTINUOUS 1 10=20,30,10 40=5 210=1,0,0",
            "ARC 0 CONTINUOUS 1 10=0,0,0 40=1 50=1.570796327 51=0 210=0,1,0",
            // Direction (0, 0, 1) is the Y axis: rotation a quarter turn; width 2 x height. An
            // unused alignment point takes the elevation in release 13, where both share it.
            std::string("TEXT 0 CONTINUOUS 1 10=20,30,10 11=0,0,") + (GetParam() == 13 ? "10" : "0") +
                " 40=2 41=2 50=1.570796327 51=0 72=0 73=0 210=1,0,0 1=\"up\"",
            // A text of no height keeps its proportion 1.
            "TEXT 0 CONTINUOUS 1 10=10,20,30 11=10,20,30 40=0 41=1 50=0 51=0 72=0 73=3 1=\"flat\"",
        },
        d.model));
}

TEST_P(ReleaseTest, TextJustificationLiftAndLines)
{
    const dwgrows::Drawing d = exported(
        // Vertical code 0: 73 = 1, lifted by DIST_TXT_DIMENSION (1 mm) along the direction turned left.
        "text 0 0 0 0 0 1 0 1 0 0.004 0.004 \"lift\" valign=0 angle=0.5 oblique=0.25\n"
        // Three lines at 5 mm, each 5 mm lower; a line feed after a return is part of the break.
        "text 0 0.1 0 0 0 1 1 0 0 0.005 0.005 \"L1\\u000DL2\\u000D\\u000AL3\" valign=1\n"
        "text 0 0 0 0 0 1 1 0 0 0.005 0.005 \"\" valign=1 halign=258\n");
    EXPECT_TRUE(same_rows(
        {
            "TEXT 0 CONTINUOUS 1 10=-1,0,0 11=-1,0,0 40=4 41=1 50=2.070796327 51=0.25 72=0 73=1 1=\"lift\"",
            "TEXT 0 CONTINUOUS 1 10=0,100,0 11=0,0,0 40=5 41=1 50=0 51=0 72=0 73=0 1=\"L1\"",
            "TEXT 0 CONTINUOUS 1 10=0,95,0 11=0,0,0 40=5 41=1 50=0 51=0 72=0 73=0 1=\"L2\"",
            "TEXT 0 CONTINUOUS 1 10=0,90,0 11=0,0,0 40=5 41=1 50=0 51=0 72=0 73=0 1=\"L3\"",
            // An empty text is one blank; 258 has the low byte 2.
            "TEXT 0 CONTINUOUS 1 10=0,0,0 11=0,0,0 40=5 41=1 50=0 51=0 72=2 73=0 1=\" \"",
        },
        d.model));
}

TEST_F(DrawexpTest, LayerChoice)
{
    const dwgrows::Drawing none = exported("point 0 0 0 layers=3\n");
    EXPECT_TRUE(same_rows({"POINT 0 CONTINUOUS 1 10=0,0,0"}, none.model)) << "no layer sent: layer 0";
    const dwgrows::Drawing d = exported(
        "layer L1\nlayer L2\nlayer L3\nlayer L4\nlayer L5\nlayer \"\"\n"
        "point 0 0 0 layers=3,5\n"
        "point 0 0 0\n"
        "point 0 0 0 layers=9\n"
        "point 0 0 0 layers=0\n"
        "point 0 0 0 layers=6\n");
    EXPECT_TRUE(same_rows({"POINT L3 CONTINUOUS 1 10=0,0,0", "POINT L1 CONTINUOUS 1 10=0,0,0",
                           "POINT L1 CONTINUOUS 1 10=0,0,0", "POINT L1 CONTINUOUS 1 10=0,0,0",
                           // The table refused the empty name: layer 0.
                           "POINT 0 CONTINUOUS 1 10=0,0,0"},
                          d.model));
}

TEST_F(DrawexpTest, UnitsAndTheLineTolerance)
{
    // With a linear tolerance of 0.001 (drawing units): 0.0005 mm is too short, 0.002 mm is not;
    // in inches 0.00002 m is about 0.00079.
    const dwgrows::Drawing mm = exported(
        "segment 0 0 0 0.0000005 0 0\nsegment 0 0 0 0.000002 0 0\npoint 1 0.5 0\n", {"--tol", "0.001,0.000001"});
    EXPECT_EQ(mm.lunits, 2);
    EXPECT_TRUE(same_rows({"LINE 0 CONTINUOUS 1 10=0,0,0 11=0.002,0,0", "POINT 0 CONTINUOUS 1 10=1000,500,0"},
                          mm.model));
    // The units name is compared as it stands: lower case is an inch drawing.
    const dwgrows::Drawing in = exported("segment 0 0 0 0.00002 0 0\nsegment 0 0 0 0.0254 0 0\npoint 1 0 0\n",
                                         {"--tol", "0.001,0.000001", "--units", "millimeters"});
    EXPECT_EQ(in.lunits, 3);
    EXPECT_TRUE(same_rows({"LINE 0 CONTINUOUS 1 10=0,0,0 11=1,0,0", "POINT 0 CONTINUOUS 1 10=39.37007874,0,0"},
                          in.model));
    // Line types keep their drawing-unit lengths in either.
    EXPECT_EQ(in.ltypes, mm.ltypes);
}

TEST_F(DrawexpTest, ReleaseFromTheConfiguration)
{
    const struct {
        const char* value;
        const char* acadver;
    } rows[] = {{"12", "AC1009"}, {"13", "AC1012"}, {"14", "AC1009"}, {"13.9", "AC1012"}, {"11", "AC1009"}};
    for (const auto& r : rows) {
        set_config(std::string("[EXPORT_DIMENSIONS]\n# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 15\n"
                                   "# DIST_TXT_DIMENSION = 0.001\n[EXPORT_PRECISION]\n# NUM_DECIMALS = 4\n"
                                   "[EXPORT_VERSION]\n# DXF_AUTOCAD_REL = ") +
                   r.value + "\n");
        const dwgrows::Drawing d = exported("point 0 0 0\n");
        EXPECT_EQ(d.acadver, r.acadver) << r.value;
        EXPECT_EQ(answers("send_element"), std::vector<std::string>{"0"}) << r.value;
    }
}

// A number as the configuration may write it: a plus sign, or a word after
// it (a unit), is still that number and no error.
TEST_F(DrawexpTest, ConfigurationNumbersAsWritten)
{
    const struct {
        const char* height;
        const char* angle;
        const char* release;
        const char* acadver;
    } rows[] = {
        {"+0.006", "30", "12", "AC1009"},
        {"0.006", "+30", "+13", "AC1012"},
        {"0.006m", "30deg", "13R", "AC1012"},
        {"6e-3", "30.", "13.9", "AC1012"},
    };
    for (const auto& r : rows) {
        set_config(std::string("[EXPORT_DIMENSIONS]\n# ARROW_HEIGHT = ") + r.height + "\n# ARROW_ANGLE = " + r.angle +
                   "\n# DIST_TXT_DIMENSION = 0.001\n[EXPORT_PRECISION]\n# NUM_DECIMALS = 4\n[EXPORT_VERSION]\n"
                   "# DXF_AUTOCAD_REL = " +
                   r.release + "\n");
        const dwgrows::Drawing d = exported("point 0 0 0\naggregate 11\nmember segment 0 0 0 0.1 0 0 arrows=1,0\n"
                                            "end-aggregate\n");
        EXPECT_EQ(answers("send_element"), std::vector<std::string>{"0"}) << r.height << " " << r.angle;
        EXPECT_EQ(d.acadver, r.acadver) << r.release;
        // 6 mm at 30 degrees: the line starts 6 / tan 30 after its arrow's tip.
        ASSERT_EQ(d.model.size(), 3u) << r.height;
        EXPECT_TRUE(same_rows({"LINE 0 CONTINUOUS 1 10=10.39230485,0,0 11=100,0,0"}, {d.model[2]}))
            << r.height << " " << r.angle;
    }
}

// A configuration that is missing, lacks a section or a key: the export
// goes on with the shipped values, and the first element (only) answers 9
// with the message of the last error found.
TEST_F(DrawexpTest, ConfigurationErrorsAreReportedOnce)
{
    const std::string key_missing = "get_last_error \"A section or a key is missing in the configuration file "
                                    "DWGDXF.CFG\"";
    const struct {
        const char* what;
        std::string cfg;  // empty: no file
    } rows[] = {
        {"no file", ""},
        {"no precision section", "[EXPORT_DIMENSIONS]\n# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 15\n"
                                 "# DIST_TXT_DIMENSION = 0.001\n[EXPORT_VERSION]\n# DXF_AUTOCAD_REL = 13\n"},
        {"no release key", config(12).substr(0, config(12).find("# DXF"))},
        {"a key that is no number", "[EXPORT_DIMENSIONS]\n# ARROW_HEIGHT = high\n# ARROW_ANGLE = 15\n"
                                    "# DIST_TXT_DIMENSION = 0.001\n[EXPORT_PRECISION]\n# NUM_DECIMALS = 4\n"
                                    "[EXPORT_VERSION]\n# DXF_AUTOCAD_REL = 13\n"},
    };
    for (const auto& r : rows) {
        if (r.cfg.empty())
            no_config();
        else
            set_config(r.cfg);
        const dwgrows::Drawing d = exported("point 0 0 0\npoint 0 0 0\naggregate 11\nmember point 0 0 0\n"
                                            "end-aggregate\npoint 0 0 0\n");
        EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"9", "0", "0"})) << r.what;
        EXPECT_NE(last_.out.find("send_element 9\n" + key_missing + "\n"), std::string::npos) << r.what << last_.out;
        EXPECT_EQ(d.model.size(), 4u) << r.what << ": every element is written";
        // A missing release gives release 12; the one file that names 13 gets it.
        EXPECT_EQ(d.acadver, std::string(r.what) == "a key that is no number" ||
                                     std::string(r.what) == "no precision section"
                                 ? "AC1012"
                                 : "AC1009")
            << r.what;
    }
}

TEST_P(ReleaseTest, SplinesEllipsesAndEllipticalArcs)
{
    // A quarter of the circle of radius 10 mm as a rational quadratic (middle weight cos 45).
    const dwgrows::Drawing d = exported(
        "spline 0.01 0 0 0.01 0.01 0 0 0.01 0 order=3 knots=0,0,0,1,1,1 weights=1,0.7071067811865476,1\n"
        "ellipse 0 0 0 1 0 0 0 1 0 0.02 0.01\n"
        "ellarc 0 0 0 1 0 0 0 1 0 0.02 0.01 0.02 0 0 0 0.01 0\n"
        "aggregate 11\n"
        "member spline 0 0 0 0.01 0.01 0 0.02 0 0 order=3 knots=0,0,0,1,1,1\n"
        "end-aggregate\n");
    EXPECT_EQ(answers("send_element"), std::vector<std::string>(3, "0"));
    std::vector<std::vector<std::string>> polylines;
    std::vector<std::string> others;
    for (const std::string& r : d.model) {
        if (r.rfind("POLYLINE", 0) == 0) polylines.emplace_back();
        if (r.rfind("POLYLINE", 0) == 0 || r.rfind("VERTEX", 0) == 0)
            polylines.back().push_back(r);
        else if (r != "SEQEND")
            others.push_back(r);
    }
    // Vertices as numbers.
    auto vertices = [](const std::vector<std::string>& rows) {
        std::vector<std::array<double, 3>> v;
        for (size_t i = 1; i < rows.size(); ++i) {
            std::array<double, 3> p{};
            std::sscanf(rows[i].c_str(), "VERTEX 0 CONTINUOUS 1 10=%lf,%lf,%lf", &p[0], &p[1], &p[2]);
            v.push_back(p);
        }
        return v;
    };
    const double chord = 0.1;  // the host's chord limit, 0.0001 m
    size_t first_polyline = 0;
    if (GetParam() == 13) {
        ASSERT_EQ(others.size(), 2u);
        EXPECT_TRUE(same_rows({"SPLINE 0 CONTINUOUS 1 70=4 71=2 72=6 73=3 74=0 knots=0,0,0,1,1,1 10,0,0,w1 "
                               "10,10,0,w0.7071067812 0,10,0,w1",
                               "SPLINE 0 CONTINUOUS 1 70=0 71=2 72=6 73=3 74=0 knots=0,0,0,1,1,1 0,0,0 10,10,0 20,0,0"},
                              others));
        ASSERT_EQ(polylines.size(), 2u);
    } else {
        ASSERT_EQ(polylines.size(), 4u);
        EXPECT_TRUE(others.empty());
        // The quarter circle: every vertex on it, each chord within the limit.
        const auto v = vertices(polylines[0]);
        EXPECT_EQ(polylines[0][0], "POLYLINE 0 CONTINUOUS 1 70=8");
        ASSERT_GE(v.size(), 3u);
        EXPECT_NEAR(v.front()[0], 10, 1e-9);
        EXPECT_NEAR(v.back()[1], 10, 1e-9);
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(std::hypot(v[i][0], v[i][1]), 10.0, 1e-9);
            if (i) {
                const double c = std::hypot(v[i][0] - v[i - 1][0], v[i][1] - v[i - 1][1]);
                EXPECT_LE(10.0 - std::sqrt(100.0 - c * c / 4), chord + 1e-9);  // the sagitta
            }
        }
        first_polyline = 1;
    }
    // The ellipse x^2/20^2 + y^2/10^2 = 1, closed, its first vertex not repeated.
    const auto e = vertices(polylines[first_polyline]);
    EXPECT_EQ(polylines[first_polyline][0], "POLYLINE 0 CONTINUOUS 1 70=9");
    EXPECT_NEAR(e.front()[0], 20, 1e-9);
    EXPECT_GT(std::hypot(e.back()[0] - 20, e.back()[1]), 0.01);
    for (const auto& p : e) EXPECT_NEAR(p[0] * p[0] / 400 + p[1] * p[1] / 100, 1.0, 1e-9);
    // Densely sampled, the ellipse stays within the chord limit of the polygon.
    double worst = 0;
    for (int k = 0; k < 4000; ++k) {
        const double t = 2 * M_PI * k / 4000, x = 20 * std::cos(t), y = 10 * std::sin(t);
        double best = 1e9;
        for (size_t i = 0; i < e.size(); ++i) {
            const auto& a = e[i];
            const auto& b = e[(i + 1) % e.size()];
            const double dx = b[0] - a[0], dy = b[1] - a[1], l2 = dx * dx + dy * dy;
            double u = l2 > 0 ? ((x - a[0]) * dx + (y - a[1]) * dy) / l2 : 0;
            u = u < 0 ? 0 : u > 1 ? 1 : u;
            best = std::fmin(best, std::hypot(x - a[0] - u * dx, y - a[1] - u * dy));
        }
        worst = std::fmax(worst, best);
    }
    EXPECT_LE(worst, chord + 1e-9);
    EXPECT_GT(worst, chord / 10) << "not finer than asked";
    // The elliptical arc: open, from (20, 0) to (0, 10) through the first quadrant.
    const auto a = vertices(polylines[first_polyline + 1]);
    EXPECT_EQ(polylines[first_polyline + 1][0], "POLYLINE 0 CONTINUOUS 1 70=8");
    EXPECT_NEAR(a.front()[0], 20, 1e-9);
    EXPECT_NEAR(a.back()[1], 10, 1e-9);
    for (const auto& p : a) EXPECT_TRUE(p[0] > -1e-9 && p[1] > -1e-9);
    if (GetParam() == 12) {
        // The member spline (a parabola through (0, 0), (10, 5), (20, 0)) as a polyline too.
        const auto m = vertices(polylines[3]);
        EXPECT_NEAR(m.front()[0], 0, 1e-9);
        EXPECT_NEAR(m.back()[0], 20, 1e-9);
        for (const auto& p : m) EXPECT_NEAR(p[1], p[0] * (20 - p[0]) / 20, 1e-9);
    }
}

// An S-shaped cubic crosses its chord in its middle: its polyline must still
// follow it within the chord limit.
TEST_F(DrawexpTest, SplinePolylineFollowsAnSCurve)
{
    const dwgrows::Drawing d =
        exported("spline 0 0 0 0.01 0.01 0 0.02 -0.01 0 0.03 0 0 order=4 knots=0,0,0,0,1,1,1,1\n");
    std::vector<std::array<double, 2>> v;
    for (const std::string& r : d.model) {
        double x, y, z;
        if (std::sscanf(r.c_str(), "VERTEX 0 CONTINUOUS 1 10=%lf,%lf,%lf", &x, &y, &z) == 3) v.push_back({x, y});
    }
    ASSERT_GE(v.size(), 4u);
    // The Bezier form, evaluated here by de Casteljau.
    const double P[4][2] = {{0, 0}, {10, 10}, {20, -10}, {30, 0}};
    double worst = 0;
    for (int k = 0; k <= 2000; ++k) {
        const double t = k / 2000.0;
        double q[4][2];
        std::memcpy(q, P, sizeof q);
        for (int r = 1; r < 4; ++r)
            for (int i = 0; i < 4 - r; ++i)
                for (int c = 0; c < 2; ++c) q[i][c] = (1 - t) * q[i][c] + t * q[i + 1][c];
        double best = 1e9;
        for (size_t i = 1; i < v.size(); ++i) {
            const double dx = v[i][0] - v[i - 1][0], dy = v[i][1] - v[i - 1][1], l2 = dx * dx + dy * dy;
            double u = l2 > 0 ? ((q[0][0] - v[i - 1][0]) * dx + (q[0][1] - v[i - 1][1]) * dy) / l2 : 0;
            u = u < 0 ? 0 : u > 1 ? 1 : u;
            best = std::fmin(best, std::hypot(q[0][0] - v[i - 1][0] - u * dx, q[0][1] - v[i - 1][1] - u * dy));
        }
        worst = std::fmax(worst, best);
    }
    EXPECT_LE(worst, 0.1 + 1e-9);
}

}  // namespace

namespace {

using namespace drawexp_test;

const std::string kSaveFailed = "end_export 9\nget_last_error \"A line type could not be added to the drawing, or "
                                "the drawing could not be saved\"\n";

// The files in the test's directory but its own script, plug-in directory and output of zarohost.
std::vector<std::string> files_left(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (e.is_directory() || n == "script.txt" || n == "host_stdout.txt" || n == "host_stderr.txt" ||
            e.path().parent_path().filename() == "plugin")
            continue;
        out.push_back(fs::relative(e.path(), dir).string());
    }
    return out;
}

TEST_F(DrawexpTest, SavesThatFailLeaveNoFile)
{
    // A directory that is not there, a file where a directory should be, and
    // a path over 255 bytes (whose first 255 would name a file that can be made).
    host_write_file(path("plain"), "");
    const std::string long_name = path(std::string(300 - path("").size(), 'n') + ".dwg");
    ASSERT_GT(long_name.size(), 255u);
    for (const std::string& out : {path("missing/out.dwg"), path("plain/out.dwg"), long_name}) {
        const HostResult r = run("point 0 0 0\n", {}, out);
        EXPECT_EQ(r.code, 4) << out << r.out << r.err;
        EXPECT_NE(r.out.find(kSaveFailed), std::string::npos) << r.out;
        EXPECT_EQ(files_left(dir_), std::vector<std::string>{"plain"}) << out;
    }
}

TEST_F(DrawexpTest, AWriteThatFailsKeepsTheOldFile)
{
    host_write_file(out_path(), "the old drawing");
    host_write_file(path("script.txt"), "point 0 0 0\n");
    // A file size limit below the drawing's 4 KB makes the write fail (the
    // signal it raises ignored).
    const std::string cmd = "trap '' XFSZ; ulimit -f 4; exec " + host_quote(kHost) + " export drawexp " +
                            host_quote(out_path()) + " " + host_quote(path("script.txt")) + " --plugin-dir " +
                            host_quote(path("plugin")) + " --msg-dir " + host_quote(ZARO_RUNTIME_DIR) + " >" +
                            host_quote(path("host_stdout.txt")) + " 2>&1";
    const int st = std::system(("sh -c " + host_quote(cmd)).c_str());
    const std::string printed = host_read_file(path("host_stdout.txt"));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 4) << printed;
    EXPECT_NE(printed.find(kSaveFailed), std::string::npos) << printed;
    EXPECT_EQ(host_read_file(out_path()), "the old drawing");
    EXPECT_EQ(files_left(dir_), std::vector<std::string>{"out.dwg"});
}

TEST_F(DrawexpTest, ReadOnlyDirectory)
{
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only directories";
    fs::create_directories(dir_ / "ro");
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const HostResult r = run("point 0 0 0\n", {}, path("ro/out.dwg"));
    fs::permissions(dir_ / "ro", fs::perms::owner_all);
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.out.find(kSaveFailed), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "out.dwg"));
}

}  // namespace

namespace {

using namespace drawexp_test;

// A number no drawing can hold (the host's NaN or infinity) leaves its
// element out; the rest of the drawing is written.
TEST_F(DrawexpTest, NonFiniteNumbersLeaveTheElementOut)
{
    const dwgrows::Drawing d = exported(
        "point -nan 0 0\n"
        "segment 0 0 0 -inf 0 0\n"
        "circle 0 0 0 -nan 0 0 1\n"
        "text 0 0 0 0 0 1 1 0 0 0.001 0.001 \"x\" angle=-inf\n"
        "polyline 0 0 0 -inf 0 0 0.001 0 0\n"
        "ellipse 0 0 0 1 0 0 0 1 0 -nan 0.001\n"
        "aggregate 15\ndimension 1 a=-nan,0,0 b=0.001,0,0 c=1,0,0\nmember point 0.001 0 0\nend-aggregate\n"
        "point 0.002 0 0\n");
    EXPECT_EQ(answers("send_element"), std::vector<std::string>(7, "0"));
    EXPECT_TRUE(dwgrows::same_rows({"POINT 0 CONTINUOUS 1 10=2,0,0"}, d.model));
    EXPECT_TRUE(dwgrows::same_rows({"BLOCK D1", "POINT 0 CONTINUOUS 1 10=1,0,0", "ENDBLK"}, d.blocks.at("D1")));
}

}  // namespace
