// Exported by drawexp, imported again by drawimp, both through zarohost: the
// elements come back with their layers (the drawing's "0" is the import's
// layer 1, so the first layer sent comes back as 2), colours, line styles and
// geometry (metres), dimensions as dimension aggregates.
#include <cmath>
#include <cstdio>

#include "drawexp_fixture.h"

namespace {

using namespace drawexp_test;

// The element lines of `zarohost import` without their call and counter,
// brackets dropped, so that the rows compare number by number.
std::vector<std::string> imported(const std::string& out)
{
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const bool element = line.rfind("get_element ", 0) == 0, header = line.rfind("get_dim_header ", 0) == 0;
        if (!element && !header) continue;
        std::string r;
        for (char c : line)
            if (c != '(' && c != ')' && c != '[' && c != ']' && c != '|' && !(c == ' ' && !r.empty() && r.back() == ' '))
                r += c;
        if (element) {
            // "get_element 1 #3 rest" -> "1 rest"
            std::istringstream w(r.substr(12));
            std::string answer, counter, rest;
            w >> answer >> counter;
            std::getline(w, rest);
            r = answer + rest;
        } else {
            // The tolerances (1e255 printed in full) are not the export's.
            const size_t tol = r.find(" tol=");
            if (tol != std::string::npos) r.erase(tol, r.find(' ', tol + 1) - tol);
        }
        while (!r.empty() && r.back() == ' ') r.pop_back();
        rows.push_back(r);
    }
    return rows;
}

class RoundTripTest : public DrawexpTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        DrawexpTest::SetUp();
        set_config(config(GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Releases, RoundTripTest, ::testing::Values(12, 13),
                         [](const ::testing::TestParamInfo<int>& i) { return "R" + std::to_string(i.param); });

TEST_P(RoundTripTest, ElementsComeBack)
{
    const HostResult e = run(
        "layer A\n"
        "layer \"B c\"\n"
        "point 0.001 0.002 0.003 layers=2 colour=3\n"
        "segment 0 0 0 0.1 0.05 0 layers=1 style=2 colour=15\n"
        "circle 0.01 0.02 0.03 0.005 1 0 0 style=3\n"
        "arc 0 0 0 0.001 0 0 -1 0.001 0 0 0 0.001 0 style=4\n"
        "text 0.01 0.02 0 0 0 1 1 0 0 0.005 0.004 \"T\\u00D81\\u00B0\" valign=1 halign=1\n"
        "text 0.01 0.02 0.03 1 0 0 0 0 1 0.002 0.002 \"up\" valign=1\n"
        "polyline 0 0 0 0.01 0 0 0.01 0.01 0 closed=1 style=1\n"
        "spline 0.01 0 0 0.01 0.01 0 0 0.01 0 order=3 knots=0,0,0,1,1,1 weights=1,0.7071067811865476,1\n"
        "ellipse 0 0 0 1 0 0 0 1 0 0.02 0.01 layers=2\n"
        "aggregate 11\n"
        "member segment 0 0 0 0 0.1 0 arrows=0,1 layers=2\n"
        "end-aggregate\n"
        "aggregate 15\n"
        "dimension 1 layers=1 colour=2 a=0,0,0 b=0.1,0,0 c=1,0,0 d=0.05,0.02,0\n"
        "member segment 0 0.02 0 0.1 0.02 0 arrows=1,1\n"
        "member text 0.05 0.021 0 0 0 1 1 0 0 0.0035 0.0035 \"100\" valign=1\n"
        "end-aggregate\n"
        "aggregate 15\n"
        "dimension 3 a=0,0,0 b=0,0,1 value=0.04 c=0.01,0,0\n"
        "member segment 0 -0.02 0 0 0.02 0\n"
        "end-aggregate\n");
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    const HostResult i = run_host(kHost, {"import", "drawimp", out_path()}, dir_.string());
    ASSERT_EQ(i.code, 0) << i.out << i.err;
    EXPECT_NE(i.out.find("get_layer 1 name=\"A\" on=1\n"), std::string::npos);
    EXPECT_NE(i.out.find("get_layer 1 name=\"B_c\" on=1\n"), std::string::npos);
    std::vector<std::string> got = imported(i.out);
    const std::string attr = "style=0 arrows=0,0 import=1 host=5 colour=0 layers=2";
    // The curves drawn as polylines (every spline in release 12, the ellipse) are checked apart.
    std::vector<std::string> curves;
    for (auto it = got.begin(); it != got.end();) {
        const bool curve = it->rfind("1 kind=20 ", 0) == 0 && it->size() > 400;
        if (curve) {
            curves.push_back(*it);
            it = got.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::string> want = {
        "1 kind=1 style=0 arrows=0,0 import=1 host=5 colour=3 layers=3 point 0.001,0.002,0.003",
        "1 kind=2 style=2 arrows=0,0 import=1 host=5 colour=15 layers=2 segm 0,0,0 0.1,0.05,0",
        "1 kind=4 style=3 arrows=0,0 import=1 host=5 colour=0 layers=2 circle centre=0.01,0.02,0.03 r=0.005 "
        "normal=1,0,0",
        // The arc about -Z from (1, 0) to (0, 1), as the same arc about +Z.
        "1 kind=5 style=4 " + attr.substr(8) + " arc centre=0,0,0 r=0.001 normal=0,0,1 start=0,0.001,0 end=0.001,0,0",
        // "%%c" comes back as the import's diameter sign (237), "%%d" as the degree sign.
        "1 kind=14 " + attr + " text at=0.01,0.02,0 normal=0,0,1 dir=1,0,0 style=0 height=0.005 width=0.004 angle=0 "
        "angle2=0 oblique=0 halign=1 valign=1 \"T\\u00ED1\\u00B0\"",
        "1 kind=14 " + attr + " text at=0.01,0.02,0.03 normal=1,0,0 dir=0,0,1 style=0 height=0.002 width=0.002 "
        "angle=0 angle2=0 oblique=0 halign=0 valign=1 \"up\"",
        "1 kind=20 style=1 " + attr.substr(8) + " polyline closed=1 points=0,0,0 0.01,0,0 0.01,0.01,0",
    };
    if (GetParam() == 13)
        want.push_back("1 kind=19 " + attr + " spline order=3 flags=4 cpts=0.01,0,0 0.01,0.01,0 0,0.01,0 "
                       "weights=1 0.707106781 1 knots=0 0 0 1 1 1");
    const std::string far_attr = "style=0 arrows=0,0 import=1 host=5 colour=0 layers=3";
    const std::vector<std::string> tail = {
        // The arrowhead of the group's line and the line, shortened at its second end.
        "1 kind=20 " + far_attr + " polyline closed=1 points=0.003,0.088803848,0 0,0.1,0 -0.003,0.088803848,0",
        "1 kind=2 " + far_attr + " segm 0,0.088803848,0 0,0,0",
        "3 kind=15 style=0 arrows=0,0 import=1 host=5 colour=2 layers=2 type=15",
        "get_dim_header kind=1 text=0.05,0.021,0 plane=0,0,0 \"Def.Import\" x=1,0,0 y=0,1,0 z=0,0,1 value=0.1 factor=1 a=0,0,0 "
        "b=0.1,0,0 c=1,0,0 d=0,0,0 e=0,0,0",
        "6 kind=20 style=0 arrows=0,0 import=1 host=5 colour=2 layers=2 polyline closed=0 points=0.011196152,0.023,0 "
        "0,0.02,0 0.011196152,0.017,0 0.011196152,0.023,0",
        "6 kind=20 style=0 arrows=0,0 import=1 host=5 colour=2 layers=2 polyline closed=0 points=0.088803848,0.017,0 "
        "0.1,0.02,0 0.088803848,0.023,0 0.088803848,0.017,0",
        "6 kind=2 style=0 arrows=0,0 import=1 host=5 colour=2 layers=2 segm 0.088803848,0.02,0 0.011196152,0.02,0",
        "6 kind=14 " + attr + " text at=0.05,0.021,0 normal=0,0,1 dir=1,0,0 style=0 height=0.0035 width=0.0035 "
        "angle=0 angle2=0 oblique=0 halign=0 valign=0 \"100\"",
        "7",
        // The diameter: the import measures it between 10 and 15, which C placed across (0, 1).
        "3 kind=15 " + attr + " type=15",
        "get_dim_header kind=3 text=0,0,0 plane=0,0,0 \"Def.Import\" x=1,0,0 y=0,1,0 z=0,0,1 value=0.04 factor=1 a=0,0,0 "
        "b=0,0,1 c=0,0,0 d=0,0,0 e=0,0,0",
        "6 kind=2 " + attr + " segm 0,-0.02,0 0,0.02,0",
        "7",
        "8",
    };
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_TRUE(dwgrows::same_rows(want, got));

    // The curves: in release 12 the quarter circle (on A), then the ellipse
    // (on B_c), each vertex on its curve.
    ASSERT_EQ(curves.size(), GetParam() == 13 ? 1u : 2u);
    for (size_t c = 0; c < curves.size(); ++c) {
        const bool ellipse = c + 1 == curves.size();
        EXPECT_NE(curves[c].find(ellipse ? "layers=3 polyline closed=1" : "layers=2 polyline closed=0"),
                  std::string::npos);
        std::istringstream w(curves[c].substr(curves[c].find("points=") + 7));
        int n = 0;
        for (std::string p; w >> p; ++n) {
            double x, y, z;
            ASSERT_EQ(std::sscanf(p.c_str(), "%lf,%lf,%lf", &x, &y, &z), 3) << p;
            if (ellipse)
                EXPECT_NEAR(x * x / 4e-4 + y * y / 1e-4, 1.0, 1e-6) << p;
            else
                EXPECT_NEAR(std::hypot(x, y), 0.01, 1e-9) << p;
        }
        EXPECT_GT(n, 8);
    }
}

}  // namespace
