// Polyline: parameterisation, measures, editing, validation, projections,
// intersections (checked against brute-force segment tests written here),
// output through the matrix stack and the debug dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debug_capture.h"
#include "geom_tolerance.h"
#include "view_fixture.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/bspline.h"
#include "zarolib/matrix.h"
#include "zarolib/polyline.h"
#include "zarolib/v_elem.h"
#include "zarolib/valloc.h"

namespace {

// Builds a polyline from plain points for the tests below. The result of create is checked with
// EXPECT because a gtest ASSERT can stand only in functions returning void.
Polyline make(const std::vector<V_POINT>& pts, short closed = 0)
{
    List<V_POINT> l(static_cast<uint32_t>(pts.size() + 1));
    for (const V_POINT& p : pts) l.append(p);
    Polyline pl;
    EXPECT_EQ(pl.create(&l, closed), 1);
    return pl;
}

// Reads the points back for comparison. Slots run from 1 to next_free - 1, and a slot whose get
// fails is skipped, so sizes taken from the result count points and not slots. The polyline must
// have a point list.
std::vector<V_POINT> pts_of(const Polyline& p)
{
    std::vector<V_POINT> out;
    for (uint32_t i = 1; i < p.points->next_free(); ++i) {
        V_POINT q;
        if (p.points->get(i, q)) out.push_back(q);
    }
    return out;
}

std::vector<V_POINT> vlst_points(VLST* l)
{
    std::vector<V_POINT> out;
    for (uint32_t i = 1; i < l->next_free; ++i) {
        V_POINT q;
        if (VLST_get(l, i, &q)) out.push_back(q);
    }
    return out;
}

// Gives an empty point list that can be passed to intersect. VLST_clear comes first because the
// local starts without known contents. The caller has to release the list with VLST_free.
VLST fresh_list()
{
    VLST l;
    VLST_clear(&l);
    VLST_init(&l, sizeof(V_POINT), 4);
    return l;
}

double d3(const V_POINT& a, const V_POINT& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Every expected point matched by one found point and the counts equal.
void expect_same_points(const std::vector<V_POINT>& got, const std::vector<V_POINT>& want, double eps)
{
    // Unequal counts end this helper but not the calling test. Each expected point then looks for
    // its nearest found point, so the order of the two lists does not matter.
    ASSERT_EQ(got.size(), want.size());
    for (const V_POINT& w : want) {
        double best = 1e300;
        for (const V_POINT& g : got) best = std::min(best, d3(g, w));
        EXPECT_LE(best, eps) << w.x << " " << w.y << " " << w.z;
    }
}

// Planar segment crossing by Cramer's rule, ends included.
bool cross2d(const V_POINT& a, const V_POINT& b, const V_POINT& c, const V_POINT& d, V_POINT* out)
{
    // Solves a + t * r = c + u * s. For (0,0)-(2,0) against (1,-1)-(1,1), den is 2 * 2 = 4 and t
    // and u are both 0.5, giving the point (1, 0).
    const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const double den = rx * sy - ry * sx;
    // Parallel segments, overlapping ones included, have a zero denominator and yield no point.
    if (std::fabs(den) < 1e-15) return false;
    const double t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den;
    const double u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / den;
    // The slack lets a crossing at a shared vertex be found from both neighbouring segments, so
    // callers merge the results with distinct.
    if (t < -1e-12 || t > 1 + 1e-12 || u < -1e-12 || u > 1 + 1e-12) return false;
    *out = {a.x + t * rx, a.y + t * ry, 0};
    return true;
}

// Points closer than eps merged.
std::vector<V_POINT> distinct(const std::vector<V_POINT>& p, double eps)
{
    std::vector<V_POINT> out;
    for (const V_POINT& q : p) {
        bool dup = false;
        // A point is compared with those already kept, so the first of a close group stays.
        for (const V_POINT& o : out) dup = dup || d3(o, q) < eps;
        if (!dup) out.push_back(q);
    }
    return out;
}

std::vector<V_POINT> wave(int n, double amp, double freq, double phase, double y0 = 0.0)
{
    std::vector<V_POINT> p;
    for (int i = 0; i < n; ++i) {
        // Spreads n points evenly over x from 0 to 10, both ends included. n must be at least 2,
        // or the division is by zero.
        const double x = 10.0 * i / (n - 1);
        p.push_back({x, y0 + amp * std::sin(freq * x + phase), 0});
    }
    return p;
}

class PolylineTest : public GeomTest {};

// The segments have unequal lengths, 1 and 2, so a parameter counted by segment gives other points
// than one counted by length.
const std::vector<V_POINT> kOpen = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};

TEST_F(PolylineTest, ParametersAndMeasuresOfTheSmallFixture)
{
    Polyline open = make(kOpen, 0);
    V_POINT p{9, 9, 9};
    double own = -1;
    // Each segment takes an equal share of the range 0 to 1, whatever its length: 0.75 * 2 = 1.5,
    // the middle of the second segment, so x = 2. By length it would be 2.25.
    open.get_virtual_parametric_point(0.75, &p, &own);
    ExpectPointNear(p, 2, 0, 0);
    EXPECT_EQ(own, 0.75);
    V_POINT untouched{7, 7, 7};
    // A parameter outside 0 to 1 must leave the output point untouched.
    open.get_virtual_parametric_point(1.5, &untouched, nullptr);
    ExpectPointNear(untouched, 7, 7, 7, 0);
    EXPECT_NEAR(open.length(nullptr, nullptr), 3.0, 1e-12);

    Polyline closed = make(kOpen, 1);
    closed.get_virtual_parametric_point(1.0, &p, nullptr);
    ExpectPointNear(p, 0, 0, 0);
    // Closing adds a third segment, so 5/6 * 3 = 2.5 lies halfway from (3, 0, 0) back to the
    // start.
    closed.get_virtual_parametric_point(2.0 / 3.0 + 1.0 / 6.0, &p, nullptr);  // middle of the closing segment
    ExpectPointNear(p, 1.5, 0, 0);
    EXPECT_NEAR(closed.length(nullptr, nullptr), 6.0, 1e-12);

    List<V_ELEMENT> segs;
    ASSERT_EQ(closed.list_of_elements(&segs), 1);
    // next_free is one past the last entry, so 4 means three segments, the third being the closing
    // one.
    ASSERT_EQ(segs.next_free(), 4u);
    V_ELEMENT last;
    segs.get(3, last);
    EXPECT_EQ(last.type, V_ELEM_SEGM);
    ExpectPointNear(last.segm.start, 3, 0, 0);
    ExpectPointNear(last.segm.end, 0, 0, 0);

    // Derivatives: the segment's direction, no curvature; on a vertex the
    // segment that ends there.
    V_VECTOR d1, d2;
    ASSERT_EQ(open.point_derivatives(0.5, &p, &d1, &d2), 1);
    ExpectPointNear(p, 1, 0, 0);
    ExpectVectorNear(d1, 1, 0, 0);
    ExpectVectorNear(d2, 0, 0, 0, 0);
    Polyline bent = make({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
    ASSERT_EQ(bent.point_derivatives(0.75, &p, &d1, nullptr), 1);
    ExpectPointNear(p, 1, 1, 0);
    // The derivative has unit length: the segment is 2 long, yet (0, 1, 0) is expected.
    ExpectVectorNear(d1, 0, 1, 0);
    EXPECT_EQ(bent.point_derivatives(-0.1, &p, &d1, nullptr), 0);
    V_FRENET_FRAME f;
    ASSERT_EQ(bent.frenet_frame(0.75, &f), 1);
    ExpectVectorNear(f.tangent, 0, 1, 0);
    // A straight piece has no normal, so the frame carries a zero vector there and users cannot
    // count on a unit normal.
    ExpectVectorNear(f.normal, 0, 0, 0, 0);
    EXPECT_EQ(f.curvature, 0.0);

    V_BOUNDS b;
    bent.bbox(&b);
    ExpectPointNear(b.min, 0, 0, 0, 0);
    ExpectPointNear(b.max, 1, 2, 0, 0);
}

TEST_F(PolylineTest, SplitSharesTheSplitPoint)
{
    Polyline open = make(kOpen);
    Polyline a, b;
    // With two segments 0.5 falls on the middle vertex, so no point is added. 0.25 falls inside
    // the first segment and adds (0.5, 0, 0) to both parts. The parts are reused, so each split
    // has to replace their old contents.
    ASSERT_EQ(open.split(0.5, &a, &b), 1);
    expect_same_points(pts_of(a), {{0, 0, 0}, {1, 0, 0}}, 1e-12);
    expect_same_points(pts_of(b), {{1, 0, 0}, {3, 0, 0}}, 1e-12);
    ASSERT_EQ(open.split(0.25, &a, &b), 1);
    expect_same_points(pts_of(a), {{0, 0, 0}, {0.5, 0, 0}}, 1e-12);
    expect_same_points(pts_of(b), {{0.5, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 1e-12);

    // A closed polyline splits into two open parts ending at point 1.
    Polyline closed = make(kOpen, 1);
    // 5/6 lies on the closing segment, so the second part is just the stretch from (1.5, 0, 0) to
    // point 1.
    ASSERT_EQ(closed.split(5.0 / 6.0, &a, &b), 1);
    EXPECT_EQ(a.closed, 0);
    EXPECT_EQ(b.closed, 0);
    expect_same_points(pts_of(b), {{1.5, 0, 0}, {0, 0, 0}}, 1e-12);

    // At the ends: a copy when only the matching side is asked for.
    EXPECT_EQ(open.split(0.0, nullptr, &b), 1);
    EXPECT_EQ(pts_of(b).size(), 3u);
    // Nothing lies before parameter 0, so asking for both parts there fails.
    EXPECT_EQ(open.split(0.0, &a, &b), 0);
    EXPECT_EQ(open.split(1.0, &a, nullptr), 1);
    EXPECT_EQ(open.split(2.0, &a, &b), 0);
}

TEST_F(PolylineTest, LengthBetweenTwoPointsInEitherOrder)
{
    Polyline bent = make({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}});
    V_POINT from{1, 0.5, 0}, to{4.5, 2, 0};
    // Both points are first dropped onto the polyline, at (1, 0) and (4, 2), leaving 3 along the
    // first segment and 2 along the second.
    EXPECT_NEAR(bent.length(&from, &to), 3.0 + 2.0, 1e-9);
    EXPECT_NEAR(bent.length(&to, &from), 5.0, 1e-9);
    // A null second point stands for the end of the polyline: 3 + 3 = 6.
    EXPECT_NEAR(bent.length(&from, nullptr), 6.0, 1e-9);
    // Off the corner, the corner is the foot; before the start there is none.
    V_POINT corner{9, -5, 0}, before{-3, -1, 0};
    EXPECT_NEAR(bent.length(&corner, nullptr), 3.0, 1e-9);
    EXPECT_EQ(bent.length(&before, nullptr), 0.0);
}

TEST_F(PolylineTest, PointAtADistance)
{
    Polyline open = make(kOpen);
    V_POINT p;
    double t = 0;
    ASSERT_EQ(open.project_point_on(2.5, &p, &t), 1);
    ExpectPointNear(p, 2.5, 0, 0);
    // This parameter is distance over total length, 2.5 / 3. It differs from the one counted by
    // segment in get_virtual_parametric_point, where x = 2.5 lies at 0.875, so the two cannot be
    // exchanged.
    EXPECT_NEAR(t, 2.5 / 3.0, 1e-12);
    ASSERT_EQ(open.project_point_on(-1, &p, nullptr), 1);  // the first segment extended
    ExpectPointNear(p, -1, 0, 0);
    ASSERT_EQ(open.project_point_on(4, &p, nullptr), 1);   // the last one extended
    ExpectPointNear(p, 4, 0, 0);
    Polyline bent = make({{0, 0, 0}, {1, 0, 0}, {1, 5, 0}});
    // One unit is used up on the first segment, and the other two lead up the second to (1, 2).
    ASSERT_EQ(bent.project_point_on(3, &p, nullptr), 1);
    ExpectPointNear(p, 1, 2, 0);
}

TEST_F(PolylineTest, ClosestPointOnSegmentsAndCorners)
{
    // One query with its expected foot, distance and parameter. The parameter is counted by
    // segment: x = 3 on the first of two segments, 4 long, gives 0.75 / 2 = 0.375. In rows with
    // result 0 the foot and parameter are not compared.
    struct Row {
        const char* name;
        std::vector<V_POINT> pts;
        short closed;
        V_POINT p;
        short result;
        V_POINT foot;
        double distance, parameter;
    };
    const double r2 = std::sqrt(2.0);
    const Row rows[] = {
        {"on the second segment", kOpen, 0, {2, 1, 0}, 1, {2, 0, 0}, 1, 0.75},
        {"beyond the end", kOpen, 0, {5, 1, 0}, 0, {0, 0, 0}, 0, 0},
        {"before the start", kOpen, 0, {-2, 1, 0}, 0, {0, 0, 0}, 0, 0},
        // Off a convex corner: both feet outside their segments.
        {"off a corner", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, {2, -1, 0}, 1, {1, 0, 0}, r2, 0.5},
        {"off the closing corner", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1, {-1, -1, 0}, 1, {0, 0, 0}, r2, 0},
        {"nearer segment wins", {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}}, 0, {3, 0.4, 0}, 1, {3, 0, 0}, 0.4, 0.375},
    };
    for (const Row& r : rows) {
        Polyline pl = make(r.pts, r.closed);
        // The outputs start at -1, so the zero distance expected on a miss shows that the call
        // writes it.
        V_POINT p = r.p, foot{};
        double d = -1, t = -1;
        ASSERT_EQ(pl.project_point_onto(&p, &foot, &d, &t, nullptr), r.result) << r.name;
        if (!r.result) {
            EXPECT_EQ(d, 0.0) << r.name;
            continue;
        }
        ExpectPointNear(foot, r.foot.x, r.foot.y, r.foot.z);
        EXPECT_NEAR(d, r.distance, 1e-12) << r.name;
        // The closing corner belongs to both ends of the range, and 0 is expected there, not 1.
        EXPECT_NEAR(t, r.parameter, 1e-12) << r.name;
    }
}

TEST_F(PolylineTest, CompactReverseIdentical)
{
    Polyline p = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
    // The result tells whether a point was removed, so the second call, with no straight run left,
    // returns 0.
    EXPECT_EQ(p.compact(), 1);
    expect_same_points(pts_of(p), {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 0);
    EXPECT_EQ(p.compact(), 0);
    // A turn back is no straight run.
    Polyline back = make({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(back.compact(), 0);

    Polyline a = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {3, 1, 0}});
    Polyline copy(a), rev(a);
    // Reversing the copy must leave a alone. If the two shared their points, identical would give
    // 4 below instead of 5.
    rev.reverse();
    expect_same_points(pts_of(rev), {{3, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, 0);
    // 4 means the same points in the same order, 5 the same points reversed, and 0 different
    // polylines.
    EXPECT_EQ(a.identical(&copy), 4);
    EXPECT_EQ(a.identical(&rev), 5);
    // Same count and same ends but one different inner point; the shorter one below has the same
    // ends but fewer points. Neither may pass as identical.
    Polyline other = make({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {3, 1, 0}});
    EXPECT_EQ(a.identical(&other), 0);
    Polyline shorter = make({{0, 0, 0}, {3, 1, 0}});
    EXPECT_EQ(a.identical(&shorter), 0);
}

TEST_F(PolylineTest, Validation)
{
    // Mode 0 only checks, while mode 1 also removes superfluous points. left is the number of
    // points afterwards: the repeated point stays at four in mode 0 and is gone, leaving three, in
    // mode 1. Result 9 also covers polylines with too few distinct points, even after a repair.
    struct Row {
        const char* name;
        std::vector<V_POINT> pts;
        short mode;
        short result;
        size_t left;
    };
    const Row rows[] = {
        {"good", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 0, 3},
        {"repeated point, check", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, 9, 4},
        {"repeated point, repair", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1, 0, 3},
        {"midpoint on a straight line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 1, 0, 3},
        {"all repeated", {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, 1, 9, 1},
        {"out of range", {{0, 0, 0}, {2e5, 0, 0}}, 0, VALID_OUT_OF_RANGE, 2},
        // The first point is checked too.
        {"first point out of range", {{NAN, 0, 0}, {1, 0, 0}}, 1, VALID_OUT_OF_RANGE, 2},
        {"two points within the tolerance", {{0, 0, 0}, {5e-7, 0, 0}}, 0, 9, 2},
    };
    for (const Row& r : rows) {
        Polyline p = make(r.pts);
        EXPECT_EQ(p.validate(r.mode), r.result) << r.name;
        EXPECT_EQ(pts_of(p).size(), r.left) << r.name;
    }
    Polyline one = make({{0, 0, 0}});
    // One point makes no segment, so it fails like the repeated points above.
    EXPECT_EQ(one.validate(0), 9);
}

TEST_F(PolylineTest, PlaneAndCoplanarity)
{
    // The first three points on a line: the plane comes from the next one off it.
    Polyline p = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 3, 0}});
    V_PLANE pl;
    ASSERT_EQ(p.plane(&pl), 1);
    // The normal may point to either side, so its sign is left out of the check.
    EXPECT_NEAR(std::fabs(pl.normal.z), 1.0, 1e-12);
    Polyline twisted = make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}});
    // The fourth point rises to z = 1 and leaves the plane of the first three.
    EXPECT_EQ(twisted.plane(&pl), 0);
    Polyline straight = make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // A straight line lies in infinitely many planes, so none can be named.
    EXPECT_EQ(straight.plane(&pl), 0);
    Polyline two = make({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(two.plane(&pl), 0);

    // Just the origin and the z axis are filled in, so coplaner has to manage with these two.
    V_WORKPLANE wp{};
    wp.origin = {0, 0, 0};
    wp.zaxis = {0, 0, 1};
    EXPECT_EQ(p.coplaner(&wp), 1);
    EXPECT_EQ(twisted.coplaner(&wp), 0);
}

TEST_F(PolylineTest, ProjectionOntoAPlane)
{
    const V_PLANE xy{{0, 0, 0}, {0, 0, 1}};
    Polyline p = make({{0, 0, 1}, {1, 0, 2}, {1, 1, 3}}, 1);
    // The parameter is not const, but xy is, so the call must not write to the plane.
    ASSERT_EQ(p.project_onto_plane(const_cast<V_PLANE*>(&xy)), 1);
    expect_same_points(pts_of(p), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1e-12);
    EXPECT_EQ(p.closed, 1);
    // Standing on the plane: collapses to a point (unchanged) or to the
    // extent of its shadow.
    Polyline pole = make({{1, 1, 0}, {1, 1, 2}, {1, 1, 5}});
    // All three points fall on (1, 1, 0), so the call returns 0 and the polyline keeps its three
    // points.
    EXPECT_EQ(pole.project_onto_plane(const_cast<V_PLANE*>(&xy)), 0);
    EXPECT_EQ(pts_of(pole).size(), 3u);
    Polyline fence = make({{1, 0, 0}, {3, 0, 4}, {0, 0, 1}, {2, 0, 7}});
    ASSERT_EQ(fence.project_onto_plane(const_cast<V_PLANE*>(&xy)), 1);
    // The shadow is a straight line with x at 1, 3, 0 and 2, so the two extremes, 0 and 3, replace
    // the four points.
    expect_same_points(pts_of(fence), {{0, 0, 0}, {3, 0, 0}}, 1e-12);
}

TEST_F(PolylineTest, EmptyPolylinesFailWithoutWriting)
{
    Polyline empty;
    V_BOUNDS b;
    empty.bbox(&b);
    // The empty box is inside out, min above max, so the first point merged into it sets both
    // corners.
    EXPECT_EQ(b.min.x, 1e255);
    EXPECT_EQ(b.max.x, -1e255);
    V_POINT s, e;
    EXPECT_EQ(empty.get_start_end_point(&s, &e), 0);
    EXPECT_EQ(empty.length(nullptr, nullptr), 0.0);
    EXPECT_EQ(empty.compact(), 0);
    EXPECT_EQ(empty.validate(0), 9);
    VLST out = fresh_list();
    V_LINE line{{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(empty.intersect(&line, &out, nullptr), 0);
    Polyline one = make({{1, 2, 3}});
    EXPECT_EQ(one.get_start_end_point(&s, &e), 0);
    Polyline one_closed = make({{1, 2, 3}}, 1);
    // Closing makes the single point both start and end; open, the same point has neither.
    EXPECT_EQ(one_closed.get_start_end_point(&s, &e), 1);
    ExpectPointNear(e, 1, 2, 3, 0);
    VLST_free(&out);
}

// A regular polygon standing for a circle, crossed by lines; the expected
// points come from a direct test of every segment.
TEST_F(PolylineTest, LineIntersectionsMatchASegmentBySegmentTest)
{
    std::vector<V_POINT> ring;
    for (int i = 0; i < 500; ++i) {
        const double a = 2 * V_PI * i / 500;
        ring.push_back({3 * std::cos(a), 3 * std::sin(a), 0});
    }
    Polyline closed = make(ring, 1);
    Polyline w = make(wave(2001, 1.0, 3.0, 0.3));
    struct Row {
        Polyline* p;
        V_LINE line;
        size_t count;
    };
    const double s = std::sqrt(0.5);
    const Row rows[] = {
        {&closed, {{0, 0.5, 0}, {1, 0, 0}}, 2},
        {&closed, {{-5, -5, 0}, {s, s, 0}}, 2},
        {&closed, {{0, 7, 0}, {1, 0, 0}}, 0},
        {&w, {{0, 0.2, 0}, {1, 0, 0}}, 0},  // counted below
        {&w, {{5, std::sin(15.3), -1}, {0, 0, 1}}, 1},  // pierces the plane at a vertex
    };
    for (const Row& r : rows) {
        std::vector<V_POINT> c = pts_of(*r.p);
        if (r.p->closed) c.push_back(c.front());
        std::vector<V_POINT> want;
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            if (r.line.dir.z != 0.0) {
                V_POINT q{r.line.point.x, 0, 0};
                // The line is parallel to z, so it meets the segment whose x range holds 5. This
                // relies on x growing along the wave. Vertex 1000 lies exactly at x = 5, so two
                // segments report it and distinct merges them into one.
                if (c[i].x <= q.x && q.x <= c[i + 1].x) {
                    q.y = c[i].y + (c[i + 1].y - c[i].y) * (q.x - c[i].x) / (c[i + 1].x - c[i].x);
                    want.push_back(q);
                }
                continue;
            }
            // The endless line becomes a segment reaching 100 units either way, far beyond shapes
            // that lie within about 10 of the origin.
            V_POINT far0{r.line.point.x - 100 * r.line.dir.x, r.line.point.y - 100 * r.line.dir.y, 0};
            V_POINT far1{r.line.point.x + 100 * r.line.dir.x, r.line.point.y + 100 * r.line.dir.y, 0};
            V_POINT q;
            if (cross2d(c[i], c[i + 1], far0, far1, &q)) want.push_back(q);
        }
        want = distinct(want, 1e-6);
        // A count of 0 skips just this check; the points are still compared with the
        // segment-by-segment result.
        if (r.count) {
            ASSERT_EQ(want.size(), r.count);
        }
        VLST out = fresh_list();
        V_LINE line = r.line;
        const short n = r.p->intersect(&line, &out, nullptr);
        std::vector<V_POINT> got = vlst_points(&out);
        EXPECT_EQ(static_cast<size_t>(n), got.size());
        if (r.line.dir.z != 0.0) {
            ASSERT_EQ(got.size(), 1u);
            ExpectPointNear(got[0], 5, std::sin(15.3), 0);
            EXPECT_NEAR(got[0].z, 0, 1e-9);
        } else {
            expect_same_points(got, want, 1e-9);
        }
        // Ordered along the line.
        for (size_t i = 1; i < got.size(); ++i) {
            const double a = (got[i - 1].x - line.point.x) * line.dir.x + (got[i - 1].y - line.point.y) * line.dir.y;
            const double b = (got[i].x - line.point.x) * line.dir.x + (got[i].y - line.point.y) * line.dir.y;
            // The distance along the line has to grow strictly, so a point reported twice fails as
            // well.
            EXPECT_LT(a, b);
        }
        VLST_free(&out);
    }
}

TEST_F(PolylineTest, ALineThroughAVertexAndAlongASegment)
{
    // Through the vertex (1, 0): once. Along the middle segment: its ends,
    // met by the segments beside it.
    Polyline v = make({{0, -1, 0}, {1, 0, 0}, {2, -1, 0}});
    VLST out = fresh_list();
    V_LINE y0{{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(v.intersect(&y0, &out, nullptr), 1);
    Polyline hat = make({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // The list still holds the point from the call before, so finding exactly two shows that
    // intersect replaces the contents instead of adding to them.
    ASSERT_EQ(hat.intersect(&y0, &out, nullptr), 2);
    expect_same_points(vlst_points(&out), {{0, 0, 0}, {1, 0, 0}}, 1e-12);
    VLST_free(&out);
}

TEST_F(PolylineTest, CircleIntersections)
{
    // A square around the origin and circles of several radii; the expected
    // points solve |p| = r on each side's line.
    Polyline sq = make({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}, 1);
    struct Row {
        double r;
        size_t count;
    };
    // The sides lie 2 from the centre and the corners 2.83. Radius 1 stays inside, 2 touches each
    // side once, 2.5 cuts each side at 1.5 either way from its middle, 2 * sqrt(2) meets just the
    // corners, and 3 passes outside.
    const Row rows[] = {{1.0, 0}, {2.0, 4}, {2.5, 8}, {2.0 * std::sqrt(2.0), 4}, {3.0, 0}};
    for (const Row& r : rows) {
        V_CIRCLE c{{0, 0, 0}, r.r, {0, 0, 1}};
        VLST out = fresh_list();
        const short n = sq.intersect(&c, &out, nullptr);
        std::vector<V_POINT> got = vlst_points(&out);
        EXPECT_EQ(static_cast<size_t>(n), r.count) << r.r;
        EXPECT_EQ(got.size(), r.count) << r.r;
        for (const V_POINT& p : got) EXPECT_NEAR(std::hypot(p.x, p.y), r.r, 1e-9);
        VLST_free(&out);
    }
    // An end on the circle is reported once.
    Polyline spoke = make({{0, 0, 0}, {1, 0, 0}});
    V_CIRCLE unit{{0, 0, 0}, 1, {0, 0, 1}};
    VLST out = fresh_list();
    EXPECT_EQ(spoke.intersect(&unit, &out, nullptr), 1);
    // Ends as far from the centre as the radius but off the circle's plane are
    // not on it: this stick pierces the plane at (3, 0, 0), inside the circle;
    // one whose piercing point lies on the circle meets it there alone.
    V_CIRCLE five{{0, 0, 0}, 5, {0, 0, 1}};
    Polyline stick = make({{3, 0, 4}, {3, 0, -4}});
    EXPECT_EQ(stick.intersect(&five, &out, nullptr), 0);
    // The list held the spoke's point before, so a miss also has to empty it.
    EXPECT_EQ(vlst_points(&out).size(), 0u);
    Polyline bent = make({{0, 0, 5}, {5, 0, 0}, {0, 0, -5}});
    ASSERT_EQ(bent.intersect(&five, &out, nullptr), 1);
    ExpectPointNear(vlst_points(&out)[0], 5, 0, 0, 1e-12);
    // A polyline shrunk to a point at the centre does not meet the circle.
    Polyline dot = make({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(dot.intersect(&unit, &out, nullptr), 0);
    // Long polylines are halved: a fine ring of 2000 points against a circle
    // of the same centre crossing it nowhere, and one crossing it twice.
    std::vector<V_POINT> ring;
    for (int i = 0; i < 2000; ++i) ring.push_back({std::cos(2 * V_PI * i / 2000), std::sin(2 * V_PI * i / 2000), 0});
    Polyline fine = make(ring, 1);
    V_CIRCLE inner{{0, 0, 0}, 0.5, {0, 0, 1}};
    EXPECT_EQ(fine.intersect(&inner, &out, nullptr), 0);
    V_CIRCLE moved{{1, 0, 0}, 1, {0, 0, 1}};
    ASSERT_EQ(fine.intersect(&moved, &out, nullptr), 2);
    // Two unit circles with centres 1 apart cross at x = 0.5. The fine ring is a polygon whose
    // edges dip about 1.2e-6 below the circle, so the tolerance is wider than elsewhere.
    for (const V_POINT& p : vlst_points(&out)) EXPECT_NEAR(p.x, 0.5, 1e-5);
    VLST_free(&out);
}

// Two waves against a brute-force test of every pair of segments.
TEST_F(PolylineTest, PolylineIntersectionsMatchEveryPairOfSegments)
{
    struct Row {
        std::vector<V_POINT> a, b;
    };
    std::vector<V_POINT> zig;
    // 41 points 0.25 apart in x, alternating between -1 and 1. The level line y = 0.5 in the last
    // row therefore crosses each of the 40 segments once.
    for (int i = 0; i <= 40; ++i) zig.push_back({0.25 * i, (i % 2) ? 1.0 : -1.0, 0});
    const Row rows[] = {
        {wave(1500, 1.0, 2.0, 0.0), wave(900, 1.0, -1.7, 0.4)},
        {wave(300, 2.0, 5.0, 0.0), zig},
        {zig, {{0, 0.5, 0}, {10, 0.5, 0}}},
    };
    for (const Row& r : rows) {
        std::vector<V_POINT> want;
        for (size_t i = 0; i + 1 < r.a.size(); ++i)
            for (size_t j = 0; j + 1 < r.b.size(); ++j) {
                V_POINT q;
                if (cross2d(r.a[i], r.a[i + 1], r.b[j], r.b[j + 1], &q)) want.push_back(q);
            }
        // A crossing at a vertex is found by more than one pair of segments, so the repeats are
        // merged before counting.
        want = distinct(want, 1e-6);
        Polyline a = make(r.a), b = make(r.b);
        VLST out = fresh_list();
        const short n = a.intersect(&b, &out, nullptr);
        EXPECT_EQ(static_cast<size_t>(n), want.size());
        expect_same_points(vlst_points(&out), want, 1e-9);
        VLST_free(&out);
    }
    Polyline a = make(zig), same(a), rev(a);
    rev.reverse();
    VLST out = fresh_list();
    // Polylines that coincide, whether the same object, a copy or a reversed copy, have no
    // separate crossing points and give 0.
    EXPECT_EQ(a.intersect(&a, &out, nullptr), 0);
    EXPECT_EQ(a.intersect(&same, &out, nullptr), 0);
    EXPECT_EQ(a.intersect(&rev, &out, nullptr), 0);
    Polyline far = make({{0, 50, 0}, {1, 50, 0}});
    EXPECT_EQ(a.intersect(&far, &out, nullptr), 0);
    VLST_free(&out);
}

TEST_F(PolylineTest, ConversionIntoASplineAndItsIntersection)
{
    Polyline sq = make({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 1);
    Spline s;
    ASSERT_EQ(sq.convert_to_spline(&s), 1);
    EXPECT_EQ(s.order, 2);
    // The first point is repeated to close the square, so four points become five control points.
    // Order 2 keeps the sides straight.
    EXPECT_EQ(s.cpt_count(), 5);
    V_POINT p;
    ASSERT_EQ(s.point_derivatives(0.5, &p, nullptr, nullptr), 1);
    // With four equal sides, half the range is two sides, which ends at the corner (2, 2).
    ExpectPointNear(p, 2, 2, 0);

    // The square against a circle of radius 1.25 about (1, 1): 2 points a side.
    Spline circle;
    V_CIRCLE c{{1, 1, 0}, 1.25, {0, 0, 1}};
    ASSERT_EQ(circle_to_spline(&c, &circle), 1);
    VLST out = fresh_list();
    // Each side lies 1 from the centre, so the half chord is sqrt(1.5625 - 1) = 0.75. That is less
    // than half a side, so both crossings fall on the side.
    ASSERT_EQ(sq.intersect(&circle, &out, nullptr), 8);
    for (const V_POINT& q : vlst_points(&out)) {
        EXPECT_NEAR(std::hypot(q.x - 1, q.y - 1), 1.25, 1e-9);
        const bool on_side = std::fabs(q.x) < 1e-9 || std::fabs(q.x - 2) < 1e-9 || std::fabs(q.y) < 1e-9 ||
                             std::fabs(q.y - 2) < 1e-9;
        EXPECT_TRUE(on_side);
    }
    VLST_free(&out);
}

TEST_F(PolylineTest, LongPolylineMeetsASplineInPieces)
{
    // 40,000 points: more than a spline's 16-bit count of control points.
    std::vector<V_POINT> pts;
    for (int i = 0; i < 40000; ++i) {
        // Starting at 0.5 leaves out the zero of sin at x = 0, so the crossings left up to x = 10
        // are at pi, 2 pi and 3 pi.
        const double x = 0.5 + 9.5 * i / 39999.0;
        pts.push_back({x, std::sin(x), 0});
    }
    Polyline p = make(pts);
    Spline axis;
    V_SEGM s{{0, 0, 0}, {10, 0, 0}};
    ASSERT_EQ(segm_to_spline(&s, &axis), 1);
    VLST out = fresh_list();
    ASSERT_EQ(p.intersect(&axis, &out, nullptr), 3);
    std::vector<V_POINT> got = vlst_points(&out);
    for (int k = 1; k <= 3; ++k) {
        double best = 1e300;
        // Adds the error in x and y, so a single small sum shows that a found point fits in both.
        for (const V_POINT& q : got) best = std::min(best, std::fabs(q.x - k * V_PI) + std::fabs(q.y));
        EXPECT_LT(best, 1e-6);
    }
    VLST_free(&out);
}

TEST_F(PolylineTest, TransformsMoveEveryPoint)
{
    Polyline p = make(kOpen);
    V_MATRIX m;
    mat_identity(&m);
    // The fourth row of the matrix holds the shift, so each point moves by (1, 2, 0).
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    ASSERT_EQ(p.mat_transform(&m), 1);
    expect_same_points(pts_of(p), {{1, 2, 0}, {2, 2, 0}, {4, 2, 0}}, 0);
    Polyline empty;
    EXPECT_EQ(empty.mat_transform(&m), 0);
}

// matst_transform sends pieces to the callback collect, and the tests read them back from the
// global g_pieces.
class PolylineOutput : public PieceTest {};

TEST_F(PolylineOutput, EveryPointIsSentAlsoPast65535)
{
    // 70,000 points: every edge once, in order, and the closing edge.
    std::vector<V_POINT> pts;
    // x equals the index, so each edge can be told from its start. y alternates between 0 and 1,
    // so no three neighbours lie on a line.
    for (int i = 0; i < 70000; ++i) pts.push_back({static_cast<double>(i), (i % 2) * 1.0, 0});
    Polyline p = make(pts, 1);
    ASSERT_EQ(p.matst_transform(&st, MATST_WORLD, collect), 1);
    // A closed polyline has as many edges as points. Stopping here on a wrong count also keeps the
    // loop below from reading past the end of g_pieces.
    ASSERT_EQ(g_pieces.size(), 70000u);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        ASSERT_EQ(g_pieces[i].u.segm.start.x, pts[i].x);
        ASSERT_EQ(g_pieces[i].u.segm.end.x, pts[i + 1].x);
    }
    // The last piece is the closing edge, from point 69999 back to point 0.
    EXPECT_EQ(g_pieces.back().u.segm.start.x, 69999.0);
    EXPECT_EQ(g_pieces.back().u.segm.end.x, 0.0);
}

TEST_F(PolylineOutput, ASinglePointHasASegmentOnlyWhenClosed)
{
    // Closed, the one point has its closing segment from point 1 back to
    // itself (s = n = 1); open, it has none (s = n - 1 = 0).
    for (short closed : {0, 1}) {
        Polyline one = make({{1, 2, 3}}, closed);
        List<V_ELEMENT> segs;
        ASSERT_EQ(one.list_of_elements(&segs), 1);
        ASSERT_EQ(segs.next_free() - 1, static_cast<uint32_t>(closed));
        // g_pieces is global, so without this the second round would also count pieces from the
        // first.
        g_pieces.clear();
        ASSERT_EQ(one.matst_transform(&st, MATST_WORLD, collect), 1);
        ASSERT_EQ(g_pieces.size(), static_cast<size_t>(closed));
        // The open round has no element or piece to read.
        if (!closed) continue;
        V_ELEMENT e;
        segs.get(1, e);
        EXPECT_EQ(e.type, V_ELEM_SEGM);
        ExpectPointNear(e.segm.start, 1, 2, 3, 0);
        ExpectPointNear(e.segm.end, 1, 2, 3, 0);
        ExpectPointNear(g_pieces[0].u.segm.start, 1, 2, 3, 0);
        ExpectPointNear(g_pieces[0].u.segm.end, 1, 2, 3, 0);
    }
}

TEST_F(PolylineOutput, ElementThroughTheCurrentMatrixMovesItsPoints)
{
    V_MATRIX rot;
    // A quarter turn about Z takes +x to +y, so (3, 0, 0) must arrive at (0, 3, 0).
    mat_rotate(&rot, V_HALF_PI, 'Z');
    matst_replace(&st, &rot);
    V_ELEMENT in, out;
    in.type = V_ELEM_POLYLINE;
    List<V_POINT> l;
    for (const V_POINT& q : kOpen) l.append(q);
    in.polyline.create(&l, 1);
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    std::vector<V_POINT> got = pts_of(out.polyline);
    ASSERT_EQ(got.size(), 3u);
    ExpectPointNear(got[0], 0, 0, 0);
    ExpectPointNear(got[1], 0, 1, 0);
    ExpectPointNear(got[2], 0, 3, 0);
    EXPECT_EQ(out.polyline.closed, 1);
    // Transforming into a second element must not move the points of the first, so the two cannot
    // share a point list.
    ExpectPointNear(pts_of(in.polyline)[2], 3, 0, 0, 0);  // the input stays
}

TEST_F(PolylineTest, DebugDump)
{
    {
        // The capture lives only in this block and has ended when g_debug is compared.
        DebugCapture dc;
        Polyline p = make({{0, 0, 0}, {1.5, 2.25, -3}, {10, 0.0006, 0}}, 1);
        // Removing the middle point before the dump covers a list with a removed entry as well as
        // a closed polyline.
        p.points->remove(2);
        char title[] = "probe";
        p.DebugOutput(title);
        Polyline open = make({{1, 1, 1}, {2, 2, 2}});
        // A null title and an empty polyline are both accepted input for the dump.
        open.DebugOutput(nullptr);
        Polyline empty;
        empty.DebugOutput(title);
    }
    // The whole text is compared, so a change in the layout of the dump also needs a new fixture
    // file.
    EXPECT_EQ(g_debug, read_fixture("polyline_dump.txt"));
}

}  // namespace
