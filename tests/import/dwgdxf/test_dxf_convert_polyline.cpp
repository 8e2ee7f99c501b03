// Polylines, meshes, solids, traces and 3-D faces through zarohost, against
// closed forms: bulges on their circles, arcs and circles of two vertices,
// mesh edges, corners in the order round their outline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dxf_entities.h"

namespace {

using namespace dxf_fixture;

class Polylines : public DrawimpTest {
protected:
    HostResult run(const std::string& body, const std::string& block_defs = "")
    {
        host_write_file(path("d.dxf"), r12(body, block_defs));
        HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
        EXPECT_EQ(r.code, 0) << r.err << r.out;
        return r;
    }
    std::string report() const { return host_read_file(path("r.txt")); }
};

double dist(const P3& a, const P3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST_F(Polylines, TwoVerticesMakeAnArcOrACircle)
{
    struct Case {
        const char* name;
        std::string body;
        std::string element;
        const char* count;  // the report's line
    };
    const std::vector<Case> cases = {
        // Bulge 1: half a circle counter-clockwise from the first vertex.
        {"open, bulge 1", pline(0, vertex(0, 0, 1) + vertex(2, 0)),
         "get_element 1 #0 " + on0(5) + " | arc centre=(0.001,0,0) r=0.001 normal=(0,0,1) start=(0,0,0) end=(0.002,0,0)\n",
         "Arcs:  1\n"},
        {"closed, bulges 1 and 1", pline(1, vertex(0, 0, 1) + vertex(2, 0, 1)),
         "get_element 1 #0 " + on0(4) + " | circle centre=(0.001,0,0) r=0.001 normal=(0,0,1)\n", "Circles:  1\n"},
        // The third vertex closes on the first: a circle too.
        {"open, back to the first", pline(0, vertex(0, 0, 1) + vertex(2, 0, 1) + vertex(0, 0)),
         "get_element 1 #0 " + on0(4) + " | circle centre=(0.001,0,0) r=0.001 normal=(0,0,1)\n", "Circles:  1\n"},
        {"one vertex", pline(0, vertex(5, 5)), "get_element 10 #0\n", "Polylines:  1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.body);
        EXPECT_EQ(element_lines(r.out), c.element + "get_element 8 #1\n");
        EXPECT_NE(report().find(c.count), std::string::npos) << report();
    }
}

TEST_F(Polylines, BulgesAreTessellatedOnTheirCircles)
{
    // Bulge -1 from (0,0) to (2,0): clockwise, the half circle through (1,1);
    // then straight on to (3,0). The arc's end is taken once.
    const HostResult r = run(pline(0, vertex(0, 0, -1) + vertex(2, 0) + vertex(3, 0)));
    const std::vector<P3> pts = points_of(r.out);
    ASSERT_GT(pts.size(), 10u) << r.out;
    EXPECT_EQ(dist(pts.front(), {0, 0, 0}), 0.0);
    EXPECT_EQ(dist(pts[pts.size() - 2], {0.002, 0, 0}), 0.0);
    EXPECT_EQ(dist(pts.back(), {0.003, 0, 0}), 0.0);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        EXPECT_GT(dist(pts[i], pts[i + 1]), 0.0) << i;
        if (i + 2 < pts.size()) {
            EXPECT_NEAR(dist(pts[i], {0.001, 0, 0}), 0.001, 1e-9) << i;
            EXPECT_GE(pts[i].y, -1e-12) << i;
        }
    }
    // The half circle's middle is reached.
    double top = 0;
    for (const P3& p : pts) top = std::max(top, p.y);
    EXPECT_NEAR(top, 0.001, 1e-6);
    EXPECT_NE(r.out.find("polyline closed=0"), std::string::npos);
}

TEST_F(Polylines, AClosedPolylineWithAMixOfBulgesIsTessellated)
{
    // Bulges 1 and 0.5: no circle. The closing arc ends on the start, which
    // is not taken again.
    const HostResult r = run(pline(1, vertex(0, 0, 1) + vertex(2, 0, 0.5)));
    EXPECT_NE(r.out.find("get_element 1 #0 " + on0(20) + " | polyline closed=1 points=[(0,0,0) "), std::string::npos)
        << r.out;
    const std::vector<P3> pts = points_of(r.out);
    ASSERT_GT(pts.size(), 4u);
    EXPECT_GT(dist(pts.back(), pts.front()), 0.0);
    // The first half lies on the circle through both vertices below them.
    for (const P3& p : pts)
        if (p.y < -1e-12) {
            EXPECT_NEAR(dist(p, {0.001, 0, 0}), 0.001, 1e-9);
        }
    EXPECT_NE(report().find("Polylines:  1\n"), std::string::npos);
}

TEST_F(Polylines, VerticesAreTakenOnceAndClosedOnesDoNotRepeatTheirStart)
{
    struct Case {
        const char* name;
        std::string body;
        std::string element;
    };
    const std::vector<Case> cases = {
        {"repeated vertices", pline(0, vertex(0, 0) + vertex(0, 0) + vertex(1, 0) + vertex(1, 0)),
         "polyline closed=0 points=[(0,0,0) (0.001,0,0)]"},
        {"closed on its start", pline(1, vertex(0, 0) + vertex(1, 0) + vertex(1, 1) + vertex(0, 0)),
         "polyline closed=1 points=[(0,0,0) (0.001,0,0) (0.001,0.001,0)]"},
        // A 2-D polyline lies at its elevation in its object coordinates.
        {"elevation and -Z",
         ent("POLYLINE", Groups{{66, "1"}} + xyz(10, 0, 0, 5) + Groups{{70, "0"}} + extrusion(0, 0, -1)) +
             vertex(1, 2) + vertex(3, 4) + seqend(),
         "polyline closed=0 points=[(-0.001,0.002,-0.005) (-0.003,0.004,-0.005)]"},
        // A 3-D polyline is in world coordinates.
        {"3-D with -Z", pline(8, vertex(1, 2, 0, 32, 3) + vertex(4, 5, 0, 32, 6), extrusion(0, 0, -1)),
         "polyline closed=0 points=[(0.001,0.002,0.003) (0.004,0.005,0.006)]"},
        // Spline-frame control points are passed over.
        {"frame points", pline(4, vertex(9, 9, 0, 16) + vertex(0, 0, 0, 8) + vertex(1, 0, 0, 8)),
         "polyline closed=0 points=[(0,0,0) (0.001,0,0)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.body);
        EXPECT_EQ(element_lines(r.out), "get_element 1 #0 " + on0(20) + " | " + c.element + "\nget_element 8 #1\n");
    }
}

TEST_F(Polylines, SeventyThousandVerticesGive65533Points)
{
    std::string v;
    for (int i = 0; i < 70000; ++i) v += vertex(i, i % 2);
    const HostResult r = run(pline(0, v) + ent("POINT", xyz(10, 1, 1)));
    EXPECT_EQ(points_of(r.out).size(), 65533u);
    EXPECT_NE(report().find("WARNING:\nA polyline has more points than can be imported\n"), std::string::npos);
    // The entity after it is delivered.
    EXPECT_NE(r.out.find("get_element 1 #1 " + on0(1) + " | point (0.001,0.001,0)\n"), std::string::npos);
}

TEST_F(Polylines, ABulgeInAMirroredInsertionStillBulgesOutward)
{
    // Bulge 1 from (0,0) to (2,0) runs below the chord; mirrored in x it
    // runs from (0,0) to (-2,0), still below.
    const std::string b = block("B", pline(0, vertex(0, 0, 1) + vertex(2, 0) + vertex(3, 0)));
    const HostResult r = run(ent("INSERT", Groups{{2, "B"}} + xyz(10, 0, 0) + Groups{{41, "-1"}}), b);
    const std::vector<P3> pts = points_of(r.out);
    ASSERT_GT(pts.size(), 10u) << r.out;
    EXPECT_EQ(dist(pts.front(), {0, 0, 0}), 0.0);
    EXPECT_EQ(dist(pts.back(), {-0.003, 0, 0}), 0.0);
    double low = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        EXPECT_LE(pts[i].y, 1e-12) << i;
        EXPECT_NEAR(dist(pts[i], {-0.001, 0, 0}), 0.001, 1e-9) << i;
        low = std::min(low, pts[i].y);
    }
    EXPECT_NEAR(low, -0.001, 1e-6);
}

TEST_F(Polylines, MeshesComeAsTheirEdges)
{
    const std::string quad = vertex(0, 0, 0, 192) + vertex(1, 0, 0, 192) + vertex(1, 1, 0, 192) + vertex(0, 1, 0, 192);
    auto face = [](int a, int b, int c, int d) {
        return ent("VERTEX", xyz(10, 0, 0) + Groups{{70, "128"}, {71, std::to_string(a)}, {72, std::to_string(b)},
                                                     {73, std::to_string(c)}, {74, std::to_string(d)}});
    };
    const std::string seg = "get_element 6 #1 segm ";
    struct Case {
        const char* name;
        std::string body;
        std::string elements;
    };
    const std::vector<Case> cases = {
        // Two triangles on the diagonal 1-3 (once); -4 starts a hidden edge;
        // 9 is past the vertices and left out; 0 ends a face.
        {"polyface", pline(64, quad + face(1, 2, 3, 0) + face(1, 3, -4, 0) + face(2, 9, 3, 0) + face(1, 0, 2, 0),
                           Groups{{71, "4"}, {72, "4"}}),
         "get_element 2 #0 " + on0(20) + " | type=2\n" + seg + "(0,0,0) (0.001,0,0)\n" + seg +
             "(0.001,0,0) (0.001,0.001,0)\n" + seg + "(0.001,0.001,0) (0,0,0)\n" + seg +
             "(0.001,0.001,0) (0,0.001,0)\nget_element 7 #1\n"},
        // Vertices only: no aggregate opens.
        {"polyface without faces", pline(64, quad, Groups{{71, "4"}, {72, "0"}}), "get_element 10 #0\n"},
        // 2 x 2 vertices, row by row: the four sides of its one cell.
        {"polygon mesh", pline(16, vertex(0, 0, 0, 64) + vertex(1, 0, 0, 64) + vertex(0, 1, 0, 64) + vertex(1, 1, 0, 64),
                               Groups{{71, "2"}, {72, "2"}}),
         "get_element 2 #0 " + on0(20) + " | type=2\n" + seg + "(0,0,0) (0.001,0,0)\n" + seg +
             "(0,0,0) (0,0.001,0)\n" + seg + "(0.001,0,0) (0.001,0.001,0)\n" + seg +
             "(0,0.001,0) (0.001,0.001,0)\nget_element 7 #1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.body + ent("POINT", xyz(10, 0, 0)));
        EXPECT_EQ(element_lines(r.out), c.elements + "get_element 1 #1 " + on0(1) + " | point (0,0,0)\nget_element 8 #2\n");
    }
}

TEST_F(Polylines, ClosedMeshRowsWrapAroundAndHostileCountsStayBounded)
{
    // 3 columns closed (flag 32) in one row: three edges round it; the mesh
    // claims 30000 x 30000 vertices but has three.
    const HostResult r = run(pline(48, vertex(0, 0, 0, 64) + vertex(1, 0, 0, 64) + vertex(2, 0, 0, 64),
                                   Groups{{71, "30000"}, {72, "3"}}));
    const std::string seg = "get_element 6 #1 segm ";
    EXPECT_EQ(element_lines(r.out), "get_element 2 #0 " + on0(20) + " | type=2\n" + seg + "(0,0,0) (0.001,0,0)\n" +
                                        seg + "(0.001,0,0) (0.002,0,0)\n" + seg +
                                        "(0.002,0,0) (0,0,0)\nget_element 7 #1\nget_element 8 #1\n");
}

TEST_F(Polylines, CornersRunRoundTheOutline)
{
    const Groups square = xyz(10, 0, 0) + xyz(11, 1, 0) + xyz(12, 0, 1) + xyz(13, 1, 1);
    struct Case {
        const char* name;
        std::string body;
        std::string points;
        const char* count;
    };
    const std::vector<Case> cases = {
        // 1, 2, 4, 3: the square, not a bow-tie.
        {"solid", ent("SOLID", square), "(0,0,0) (0.001,0,0) (0.001,0.001,0) (0,0.001,0)", "Solids:  1\n"},
        {"trace", ent("TRACE", square), "(0,0,0) (0.001,0,0) (0.001,0.001,0) (0,0.001,0)", "Traces:  1\n"},
        {"solid of -Z", ent("SOLID", square + extrusion(0, 0, -1)),
         "(0,0,0) (-0.001,0,0) (-0.001,0.001,0) (0,0.001,0)", "Solids:  1\n"},
        {"triangle", ent("SOLID", xyz(10, 0, 0) + xyz(11, 1, 0) + xyz(12, 0, 1) + xyz(13, 0, 1)),
         "(0,0,0) (0.001,0,0) (0,0.001,0)", "Solids:  1\n"},
        // A 3-D face keeps its order and its world coordinates.
        {"3-D face", ent("3DFACE", xyz(10, 0, 0) + xyz(11, 1, 0) + xyz(12, 1, 1) + xyz(13, 0, 1) + extrusion(0, 0, -1)),
         "(0,0,0) (0.001,0,0) (0.001,0.001,0) (0,0.001,0)", "3D faces:  1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = run(c.body);
        EXPECT_EQ(element_lines(r.out),
                  "get_element 1 #0 " + on0(20) + " | polyline closed=1 points=[" + c.points + "]\nget_element 8 #1\n");
        EXPECT_NE(report().find(c.count), std::string::npos);
    }
}

}  // namespace
