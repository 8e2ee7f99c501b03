// Points, lines, circles, arcs and splines through zarohost, against
// closed forms: scaled to metres, placed in their object coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dxf_entities.h"

namespace {

using namespace dxf_fixture;

struct Case {
    const char* name;
    std::string body;
    std::string elements;  // the element lines, the end (8) left out
};

class Curves : public DrawimpTest {
protected:
    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            host_write_file(path("d.dxf"), r12(c.body));
            const HostResult r = import(path("d.dxf"));
            ASSERT_EQ(r.code, 0) << r.err << r.out;
            const std::string got = element_lines(r.out);
            const size_t end = got.rfind("get_element 8 ");
            EXPECT_EQ(end == std::string::npos ? got : got.substr(0, end), c.elements);
        }
    }
};

TEST_F(Curves, LinesAndPointsKeepWorldCoordinates)
{
    const Groups ends = xyz(10, 1, 2, 3) + xyz(11, 4, 5, 6);
    check({
        {"line", ent("LINE", ends), "get_element 1 #0 " + on0(2) + " | segm (0.001,0.002,0.003) (0.004,0.005,0.006)\n"},
        // World coordinates whatever the extrusion.
        {"line with -Z", ent("LINE", ends + extrusion(0, 0, -1)),
         "get_element 1 #0 " + on0(2) + " | segm (0.001,0.002,0.003) (0.004,0.005,0.006)\n"},
        {"line of no length", ent("LINE", xyz(10, 1, 2, 3) + xyz(11, 1, 2, 3)),
         "get_element 1 #0 " + on0(1) + " | point (0.001,0.002,0.003)\n"},
        {"3-D line", ent("3DLINE", ends), "get_element 1 #0 " + on0(2) + " | segm (0.001,0.002,0.003) (0.004,0.005,0.006)\n"},
        {"point with -Z", ent("POINT", xyz(10, 1, 2, 3) + extrusion(0, 0, -1)),
         "get_element 1 #0 " + on0(1) + " | point (0.001,0.002,0.003)\n"},
    });
}

TEST_F(Curves, CirclesAndArcsLieInTheirObjectCoordinates)
{
    const Groups quarter = xyz(10, 0, 0) + Groups{{40, "10"}, {50, "0"}, {51, "90"}};
    const Groups half = xyz(10, 0, 0) + Groups{{40, "10"}, {50, "0"}, {51, "180"}};
    check({
        // (0, 0, -1): the object x axis is -x, so (x, y, z) lies at (-x, y, -z).
        {"circle of -Z", ent("CIRCLE", xyz(10, 3, 4, 5) + Groups{{40, "2"}} + extrusion(0, 0, -1)),
         "get_element 1 #0 " + on0(4) + " | circle centre=(-0.003,0.004,-0.005) r=0.002 normal=(0,0,-1)\n"},
        // Off +Z by less than the tolerance: no extrusion.
        {"circle nearly +Z", ent("CIRCLE", xyz(10, 3, 4, 5) + Groups{{40, "2"}} + extrusion(1e-9, 0, 1)),
         "get_element 1 #0 " + on0(4) + " | circle centre=(0.003,0.004,0.005) r=0.002 normal=(0,0,1)\n"},
        // No direction is the default; a long one counts at unit length.
        {"circle of no extrusion", ent("CIRCLE", xyz(10, 3, 4, 5) + Groups{{40, "2"}} + extrusion(0, 0, 0)),
         "get_element 1 #0 " + on0(4) + " | circle centre=(0.003,0.004,0.005) r=0.002 normal=(0,0,1)\n"},
        {"circle of -2Z", ent("CIRCLE", xyz(10, 3, 4, 5) + Groups{{40, "2"}} + extrusion(0, 0, -2)),
         "get_element 1 #0 " + on0(4) + " | circle centre=(-0.003,0.004,-0.005) r=0.002 normal=(0,0,-1)\n"},
        {"circle of radius 0", ent("CIRCLE", xyz(10, 3, 4, 5) + Groups{{40, "0"}}), "get_element 10 #0\n"},
        {"quarter arc", ent("ARC", quarter),
         "get_element 1 #0 " + on0(5) +
             " | arc centre=(0,0,0) r=0.01 normal=(0,0,1) start=(0.01,0,0) end=(0,0.01,0)\n"},
        // A half turn keeps the drawing's normal: its radii leave none.
        {"half arc of -Z", ent("ARC", half + extrusion(0, 0, -1)),
         "get_element 1 #0 " + on0(5) +
             " | arc centre=(0,0,0) r=0.01 normal=(0,0,-1) start=(-0.01,0,0) end=(0.01,0,0)\n"},
        // Extrusion +X: object x is +y, object y is +z.
        {"arc of +X", ent("ARC", xyz(10, 0, 0, 5) + Groups{{40, "10"}, {50, "0"}, {51, "90"}} + extrusion(1, 0, 0)),
         "get_element 1 #0 " + on0(5) +
             " | arc centre=(0.005,0,0) r=0.01 normal=(1,0,0) start=(0.005,0.01,0) end=(0.005,0,0.01)\n"},
        {"arc of radius 0", ent("ARC", xyz(10, 1, 1) + Groups{{40, "0"}, {50, "0"}, {51, "90"}}), "get_element 10 #0\n"},
    });
}

TEST_F(Curves, SplinesKeepTheirKnotsAndWeights)
{
    // A rational cubic: knots and weights as read, control points scaled.
    const Groups rational = Groups{{70, "4"}, {71, "3"}, {72, "8"}, {73, "4"}, {74, "0"}} +
                            Groups{{40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"}} +
                            xyz(10, 0, 0) + Groups{{41, "1"}} + xyz(10, 10, 0) + Groups{{41, "0.5"}} + xyz(10, 10, 10) +
                            Groups{{41, "0.5"}} + xyz(10, 0, 10) + Groups{{41, "1"}};
    // Too few knots for its control points: the library refuses it.
    const Groups short_knots = Groups{{70, "0"}, {71, "3"}, {72, "5"}, {73, "4"}, {74, "0"}} +
                               Groups{{40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}} + xyz(10, 0, 0) +
                               xyz(10, 10, 0) + xyz(10, 10, 10) + xyz(10, 0, 10);
    check({
        {"rational spline", ent("SPLINE", rational),
         "get_element 1 #0 " + on0(19) +
             " | spline order=4 flags=4 cpts=[(0,0,0) (0.01,0,0) (0.01,0.01,0) (0,0.01,0)] weights=[1 0.5 0.5 1] "
             "knots=[0 0 0 0 1 1 1 1]\n"},
        {"spline the library refuses", ent("SPLINE", short_knots), "get_element 10 #0\n"},
    });
}

TEST_F(Curves, AFitPointSplineIsACubicThroughItsPoints)
{
    // Degree 2 as drawn, three fit points: a cubic of two spans through
    // them, five control points, clamped ends on the first and last point.
    const Groups fit = Groups{{70, "0"}, {71, "2"}, {72, "0"}, {73, "0"}, {74, "3"}} + xyz(11, 0, 0) +
                       xyz(11, 10, 10) + xyz(11, 20, 0);
    host_write_file(path("d.dxf"), r12(ent("SPLINE", fit)));
    const HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string line = element_lines(r.out);
    EXPECT_NE(line.find("get_element 1 #0 " + on0(19) + " | spline order=4 flags=0 cpts=[(0,0,0) "), std::string::npos)
        << line;
    EXPECT_NE(line.find(" (0.02,0,0)] weights=[] knots=["), std::string::npos) << line;
    const size_t cpts = line.find("cpts=["), close = line.find(']', cpts);
    EXPECT_EQ(std::count(line.begin() + cpts, line.begin() + close, '('), 5) << line;
    EXPECT_NE(host_read_file(path("r.txt")).find("Splines:  1\n"), std::string::npos);
}

}  // namespace
