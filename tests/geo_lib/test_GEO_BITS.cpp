// Element-list operations: carriers, orientation in a view, boxes of lists,
// intersections with lists, boundary tests and the tangency relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ellist_fixture.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/matrix.h"

using namespace geotest;

namespace {

class BitsTest : public ListTest {};

TEST_F(BitsTest, CompoundTypeWidensBoundedElements)
{
    V_ELEMENT in[4] = {segm(P(0, 0), P(2, 0)), arc(P(1, 1), 2, P(3, 1), P(1, 3)),
                       ellarc(P(0, 0), V(1, 0), 3, 1, P(3, 0), P(0, 1)), point_el(P(4, 5, 6))};
    V_ELEMENT out[4];
    build_compound_type(4, in, out);
    EXPECT_EQ(out[0].type, V_ELEM_LINE);
    expect_centre(V_CIRCLE{out[0].line.point, 0, {}}, 0, 0, 0);
    expect_vector(out[0].line.dir, 1, 0, 0);
    EXPECT_EQ(out[1].type, V_ELEM_CIRCLE);
    expect_centre(out[1].circle, 1, 1, 0);
    EXPECT_EQ(out[1].circle.radius, 2.0);
    EXPECT_EQ(out[2].type, V_ELEM_ELLIPSE);
    EXPECT_EQ(out[2].ellipse.major_radius, 3.0);
    EXPECT_EQ(out[2].ellipse.minor_radius, 1.0);
    EXPECT_EQ(out[3].type, V_ELEM_POINT);
    EXPECT_EQ(out[3].point.z, 6.0);
    // In place: the same array in and out.
    build_compound_type(4, in, in);
    EXPECT_EQ(in[0].type, V_ELEM_LINE);
    expect_vector(in[0].line.dir, 1, 0, 0);
    EXPECT_EQ(in[1].type, V_ELEM_CIRCLE);
    EXPECT_EQ(in[1].circle.radius, 2.0);
}

TEST_F(BitsTest, CompoundTypeCopiesSplines)
{
    V_ELEMENT in[1];
    in[0].type = V_ELEM_SPLINE;
    V_SEGM s{P(0, 0), P(3, 4)};
    ASSERT_TRUE(segm_to_spline(&s, &in[0].spline));
    V_ELEMENT out[1];
    build_compound_type(1, in, out);
    EXPECT_EQ(out[0].type, V_ELEM_SPLINE);
    ASSERT_EQ(out[0].spline.cpt_count(), in[0].spline.cpt_count());
    EXPECT_NE(out[0].spline.cpts.data, in[0].spline.cpts.data);  // its own lists
}

class ViewBitsTest : public BitsTest {
protected:
    void SetUp() override
    {
        BitsTest::SetUp();
        matst_reset_view_limits();
        ASSERT_EQ(matst_init(&st), 0);
    }
    void TearDown() override
    {
        matst_free(&st);
        matst_reset_view_limits();
        BitsTest::TearDown();
    }
    void look(V_POINT eye, V_VECTOR up)
    {
        V_CAMERA cam = st.view.camera;
        cam.eye = eye;
        cam.target = P(0, 0, 0);
        cam.up = up;
        ASSERT_EQ(view_camera(&st, &cam), 0);
    }
    V_MATRIXSTACK st{};
};

TEST_F(ViewBitsTest, OrientationAsTheViewerSeesIt)
{
    V_POINT a = P(0, 0), b = P(1, 0), c = P(0, 1), d = P(2, 0);
    EXPECT_EQ(vertex_orientation(nullptr, &a, &c, &b), 1);  // no stack: always 1
    look(P(0, 0, 100), V(0, 1, 0));
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &c), 1);
    EXPECT_EQ(vertex_orientation(&st, &a, &c, &b), -1);
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &d), 0);
    // From below the plane the same triangle turns the other way.
    look(P(0, 0, -100), V(0, 1, 0));
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &c), -1);
    // Seen edge-on, the triangle in z = 0 degenerates to a line.
    look(P(0, -100, 0), V(0, 0, 1));
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &c), 0);
}

TEST_F(BitsTest, BoxOfAList)
{
    g_list.elements = {point_el(P(100, 100)), segm(P(0, 0), P(1, 2)), circ(P(5, 0), 1),
                       lin(P(-50, 0), V(1, 0))};
    g_list.results = {1, 1, 1, 1};
    V_BOUNDS box;
    bbox_Ellist(list_fn, &box);
    // Points and lines add nothing.
    expect_centre(V_CIRCLE{box.min, 0, {}}, 0, -1, 0);
    expect_centre(V_CIRCLE{box.max, 0, {}}, 6, 2, 0);
    EXPECT_EQ(g_list.walks, 1);
}

// A callback that delivers nothing, then ends: the zero box.
TEST_F(BitsTest, BoxOfNothing)
{
    g_list.elements = {circ(P(5, 5), 1)};
    g_list.results = {GEO_ELLIST_SKIP};
    V_BOUNDS box;
    box.min = P(7, 7, 7);
    bbox_Ellist(list_fn, &box);
    EXPECT_EQ(box.min.x, 0.0);
    EXPECT_EQ(box.max.z, 0.0);
    EXPECT_EQ(g_list.calls, 2);
}

TEST_F(BitsTest, PointInElementExtents)
{
    V_ELEMENT s = segm(P(0, 0), P(2, 0));
    V_ELEMENT a = arc(P(0, 0), 1, P(1, 0), P(0, 1));
    V_ELEMENT c = circ(P(0, 0), 1);
    V_POINT in = P(1, 0), out = P(3, 0), on_arc = P(std::sqrt(0.5), std::sqrt(0.5)), off_arc = P(-1, 0);
    EXPECT_EQ(point_in_element_extents(&s, &in), 1);
    EXPECT_EQ(point_in_element_extents(&s, &out), 0);
    EXPECT_EQ(point_in_element_extents(&a, &on_arc), 1);
    EXPECT_EQ(point_in_element_extents(&a, &off_arc), 0);
    EXPECT_EQ(point_in_element_extents(&c, &off_arc), 1);
    // A spline moves the point onto itself.
    V_ELEMENT b;
    b.type = V_ELEM_SPLINE;
    V_SEGM seg{P(0, 0), P(4, 0)};
    ASSERT_TRUE(segm_to_spline(&seg, &b.spline));
    V_POINT q = P(1, 1);
    EXPECT_EQ(point_in_element_extents(&b, &q), 1);
    expect_centre(V_CIRCLE{q, 0, {}}, 1, 0, 0, 1e-6);
}

// ---- Intersections of two elements -------------------------------------------

class AnyTest : public BitsTest {
protected:
    void SetUp() override
    {
        BitsTest::SetUp();
        VLST_clear(&pts);
        ASSERT_TRUE(VLST_init(&pts, sizeof(V_POINT), 10));
    }
    void TearDown() override
    {
        VLST_free(&pts);
        BitsTest::TearDown();
    }
    std::vector<V_POINT> got(short k)
    {
        std::vector<V_POINT> v;
        for (short i = 1; i <= k; ++i) {
            V_POINT p;
            EXPECT_TRUE(VLST_get(&pts, static_cast<uint32_t>(i), &p));
            v.push_back(p);
        }
        return v;
    }
    VLST pts;
};

bool on_ellipse(const V_ELLIPSE& e, const V_POINT& p)
{
    const double dx = p.x - e.center.x, dy = p.y - e.center.y;
    const double u = dx * e.major_axis.x + dy * e.major_axis.y, v = dx * e.minor_axis.x + dy * e.minor_axis.y;
    return std::fabs(u * u / (e.major_radius * e.major_radius) + v * v / (e.minor_radius * e.minor_radius) - 1) < 1e-5;
}

TEST_F(AnyTest, SegmentsMeetOnTheirCarriers)
{
    V_ELEMENT a = segm(P(0, 0), P(1, 0)), b = segm(P(5, 1), P(5, 2));
    ASSERT_EQ(geolib_intersect_any(&a, &b, &pts, nullptr), 1);
    expect_centre(V_CIRCLE{got(1)[0], 0, {}}, 5, 0, 0);
    V_ELEMENT p = point_el(P(0, 0));
    EXPECT_EQ(geolib_intersect_any(&p, &a, &pts, nullptr), 0);
    EXPECT_EQ(geolib_intersect_any(&a, &p, &pts, nullptr), 0);
}

// An ellipse meets lines and circles in either order; a circle of negative
// radius as its positive twin.
TEST_F(AnyTest, EllipseInEitherOrder)
{
    V_ELEMENT e = ellipse(P(1, 1), V(1, 1), 3, 1);
    struct Row {
        V_ELEMENT other;
        short count;
    } rows[] = {
        {lin(P(1, 1), V(1, 1)), 2},
        {lin(P(1, 1), V(1, -1)), 2},
        {lin(P(1, 10), V(1, 0)), 0},
        {segm(P(-4, 1), P(-3, 1)), 2},          // its carrier y = 1 through the centre
        {circ(P(1, 1), 2), 4},
        {circ(P(1, 1), -2), 4},                 // the negative twin
        {arc(P(1, 1), 2, P(3, 1), P(1, 3)), 4}, // the arc's whole circle
        {circ(P(1, 1), 5), 0},
    };
    for (auto& r : rows) {
        for (int order = 0; order < 2; ++order) {
            SCOPED_TRACE(order);
            VLST_rewind(&pts);
            const short k = order == 0 ? geolib_intersect_any(&r.other, &e, &pts, nullptr)
                                       : geolib_intersect_any(&e, &r.other, &pts, nullptr);
            ASSERT_EQ(k, r.count) << r.other.type;
            for (const V_POINT& p : got(k)) {
                EXPECT_TRUE(on_ellipse(e.ellipse, p));
                if (r.other.type == V_ELEM_CIRCLE || r.other.type == V_ELEM_ARC) {
                    const V_POINT c = r.other.type == V_ELEM_CIRCLE ? r.other.circle.center : r.other.arc.center;
                    EXPECT_NEAR(dist(p, c), 2.0, 1e-5);
                }
            }
        }
    }
    V_ELEMENT f = ellipse(P(1, 1), V(1, -1), 3, 1);
    VLST_rewind(&pts);
    const short k = geolib_intersect_any(&e, &f, &pts, nullptr);
    EXPECT_EQ(k, 4);
    for (const V_POINT& p : got(k)) {
        EXPECT_TRUE(on_ellipse(e.ellipse, p));
        EXPECT_TRUE(on_ellipse(f.ellipse, p));
    }
}

// A line through a circle's plane on the circle: the one point, result -1.
TEST_F(AnyTest, LinePiercingACircle)
{
    V_ELEMENT c = circ(P(0, 0), 1), l = lin(P(1, 0, -2), V(0, 0, 1));
    ASSERT_EQ(geolib_intersect_any(&l, &c, &pts, nullptr), -1);
    expect_centre(V_CIRCLE{got(1)[0], 0, {}}, 1, 0, 0);
}

// ---- Intersections with lists ----------------------------------------------------

class ListOpsTest : public AnyTest {};

TEST_F(ListOpsTest, LineAgainstArcAndCorner)
{
    V_LINE x = line(P(-5, 0), V(1, 0));
    g_list.elements = {arc(P(0, 0), 1, P(1, 0), P(0, 1))};
    ASSERT_EQ(all_intersections_LEllist(&x, list_fn, &pts), 1u);
    expect_centre(V_CIRCLE{got(1)[0], 0, {}}, 1, 0, 0);
    EXPECT_EQ(pts.next_free, 2u);
    // Two segments meeting at (1, 0) across the axis: the point twice.
    g_list = ListState{};
    g_list.elements = {segm(P(0, -1), P(1, 0)), segm(P(1, 0), P(0, 1))};
    ASSERT_EQ(all_intersections_LEllist(&x, list_fn, &pts), 2u);
    for (const V_POINT& p : got(2)) expect_centre(V_CIRCLE{p, 0, {}}, 1, 0, 0);
    EXPECT_EQ(g_list.walks, 1);
}

// Every kind a line can meet, in list order, bounded kinds within their extents.
TEST_F(ListOpsTest, LineAgainstEveryKind)
{
    V_LINE x = line(P(0, 0), V(1, 0));
    g_list.elements = {
        segm(P(1, -1), P(1, 1)),            // (1, 0)
        segm(P(2, 1), P(2, 3)),             // carrier meets beyond the end: nothing
        lin(P(3, 5), V(0, 1)),              // (3, 0)
        circ(P(10, 0), 1),                  // (9, 0), (11, 0)
        arc(P(20, 0), 1, P(20, -1), P(20, 1)), // right half: (21, 0)
        ellipse(P(30, 0), V(1, 0), 2, 1),   // (28, 0), (32, 0)
        ellarc(P(40, 0), V(1, 0), 2, 1, P(40, 1), P(40, -1)), // left half: (38, 0)
        point_el(P(50, 0)),                 // nothing
    };
    const uint32_t k = all_intersections_LEllist(&x, list_fn, &pts);
    ASSERT_EQ(k, 8u);
    std::vector<double> xs;
    for (const V_POINT& p : got(static_cast<short>(k))) {
        EXPECT_NEAR(p.y, 0, 1e-9);
        xs.push_back(p.x);
    }
    std::vector<double> want = {1, 3, 9, 11, 21, 28, 32, 38};
    // Pairs from one element come in the operation's order: compare as sets per element.
    std::sort(xs.begin() + 2, xs.begin() + 4);
    std::sort(xs.begin() + 5, xs.begin() + 7);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(xs[i], want[i], 1e-6) << i;
}

// A callback that delivers nothing and then ends: no points, the caller's list emptied.
TEST_F(ListOpsTest, NothingDeliveredEmptiesTheList)
{
    V_POINT old = P(7, 7);
    ASSERT_TRUE(VLST_put(&pts, 1, &old));
    ASSERT_TRUE(VLST_put(&pts, 2, &old));
    g_list.elements = {circ(P(0, 0), 1)};
    g_list.results = {GEO_ELLIST_SKIP};
    V_LINE x = line(P(0, 0), V(1, 0));
    EXPECT_EQ(all_intersections_LEllist(&x, list_fn, &pts), 0u);
    EXPECT_EQ(pts.next_free, 1u);
    EXPECT_EQ(g_list.calls, 2);
    V_CIRCLE c = circle(P(0, 0), 0.5);
    EXPECT_EQ(all_intersections_CEllist(&c, list_fn, &pts), 0u);
    EXPECT_EQ(g_list.walks, 2);
}

// A circle meeting the ellipse of an elliptical arc four times: only the
// two on the arc, for either half (one of which holds the first points found).
TEST_F(ListOpsTest, CircleAgainstEllipticalArc)
{
    V_CIRCLE c = circle(P(0, 0), 2);
    const double x = std::sqrt(27.0 / 8.0), y = std::sqrt(4 - 27.0 / 8.0);
    for (double side : {1.0, -1.0}) {
        g_list = ListState{};
        // Upper half from (3, 0) to (-3, 0), lower half the other way.
        g_list.elements = {ellarc(P(0, 0), V(1, 0), 3, 1, P(3 * side, 0), P(-3 * side, 0))};
        ASSERT_EQ(all_intersections_CEllist(&c, list_fn, &pts), 2u) << side;
        auto v = got(2);
        std::sort(v.begin(), v.end(), [](const V_POINT& a, const V_POINT& b) { return a.x < b.x; });
        expect_centre(V_CIRCLE{v[0], 0, {}}, -x, side * y, 0, 1e-6);
        expect_centre(V_CIRCLE{v[1], 0, {}}, x, side * y, 0, 1e-6);
    }
}

TEST_F(ListOpsTest, CircleAgainstEveryKind)
{
    V_CIRCLE c = circle(P(0, 0), -5);  // as its positive twin
    g_list.elements = {
        segm(P(0, 0), P(10, 0)),        // (5, 0)
        lin(P(0, 3), V(1, 0)),          // (-4, 3), (4, 3)
        circ(P(8, 0), 5),               // two points at x = 4
        arc(P(0, -8), 5, P(5, -8), P(-5, -8)), // upper half of a circle 8 below: two points at y = -4
        ellipse(P(0, 0), V(1, 0), 6, 4),       // four points
    };
    const uint32_t k = all_intersections_CEllist(&c, list_fn, &pts);
    ASSERT_EQ(k, 11u);
    for (const V_POINT& p : got(static_cast<short>(k))) EXPECT_NEAR(dist(p, P(0, 0)), 5.0, 1e-6);
}

// A work list that cannot be made gives 0.
TEST_F(ListOpsTest, NoWorkListGivesZero)
{
    g_list.elements = square(1);
    V_LINE x = line(P(0, 0), V(1, 0));
    zp_heap_fail_at(1, 1);
    const uint32_t k = all_intersections_LEllist(&x, list_fn, &pts);
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(k, 0u);
}

// ---- Boundary tests ---------------------------------------------------------------

class BoundaryTest : public BitsTest {
protected:
    short in(V_POINT p, V_VECTOR v) { return point_in_boundary(&p, &v, list_fn); }
};

TEST_F(BoundaryTest, Square)
{
    g_list.elements = square(1);
    EXPECT_EQ(in(P(0, 0), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(5, 0), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(0.5, -0.25), V(0, 1)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0, 3), V(1, 0)), GEO_BOUNDARY_OUTSIDE);  // the line misses it
    // Through both corners: each shared end counts once.
    EXPECT_EQ(in(P(0, 0), V(1, 1)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(-3, -3), V(1, 1)), GEO_BOUNDARY_OUTSIDE);
    // In line with an edge, outside and inside.
    EXPECT_EQ(in(P(3, 1), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(0, 0.999), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_GE(g_list.walks, 8);  // each test walks the list from its start
    g_list = ListState{};
    EXPECT_EQ(in(P(0, 0), V(1, 0)), GEO_BOUNDARY_OUTSIDE);  // empty list
}

// The boundary only touches the line at a vertex (the notch of a concave
// pentagon), so the halves disagree; a turned direction decides.
TEST_F(BoundaryTest, TouchAtAVertex)
{
    const V_POINT a = P(-2, -2), b = P(3, -2), c = P(3, 2), d = P(1, 0), e = P(-2, 2);
    g_list.elements = {segm(a, b), segm(b, c), segm(c, d), segm(d, e), segm(e, a)};
    EXPECT_EQ(in(P(0, 0), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(-3, 0), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(1, 1), V(1, 0)), GEO_BOUNDARY_OUTSIDE);  // in the notch
    EXPECT_EQ(in(P(2, 0), V(-1, 0)), GEO_BOUNDARY_INSIDE);
}

// A square whose top is an arc dipping to (0, 2): the line y = 2 is tangent to it.
TEST_F(BoundaryTest, TangentToAnArc)
{
    const V_POINT tl = P(-3, 3), tr = P(3, 3), br = P(3, -3), bl = P(-3, -3);
    g_list.elements = {arc(P(0, 7), 5, tl, tr), segm(tr, br), segm(br, bl), segm(bl, tl)};
    EXPECT_EQ(in(P(-1, 2), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(-1, 2.5), V(1, 0)), GEO_BOUNDARY_OUTSIDE);  // above the arc's low point
    EXPECT_EQ(in(P(2.5, 2.5), V(0, 1)), GEO_BOUNDARY_INSIDE);   // the arc is at 2.67 there
    EXPECT_EQ(in(P(2.5, 2.8), V(0, 1)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(0, 2.5), V(0, 1)), GEO_BOUNDARY_OUTSIDE);
}

// Two half rings of radius 2 (above) and 3 (below) joined by steps along the
// X axis: a line along the axis runs along both steps, and both halves count
// two crossings, agreeing on the wrong answer. Such a line is not trusted.
TEST_F(BoundaryTest, LineAlongEdgesOnBothSides)
{
    g_list.elements = {arc(P(0, 0), 2, P(2, 0), P(-2, 0)), segm(P(-2, 0), P(-3, 0)),
                       arc(P(0, 0), 3, P(-3, 0), P(3, 0)), segm(P(3, 0), P(2, 0))};
    EXPECT_EQ(in(P(0, 0), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0.5, 0), V(-1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(-5, 0), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(0, 2.5), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(0, -2.5), V(1, 0)), GEO_BOUNDARY_INSIDE);
}

TEST_F(BoundaryTest, CirclesAndEllipses)
{
    g_list.elements = {circ(P(0, 0), 2)};
    EXPECT_EQ(in(P(1, 1), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(3, 0), V(0, 1)), GEO_BOUNDARY_OUTSIDE);
    g_list.elements = {ellipse(P(0, 0), V(1, 1), 3, 1)};
    EXPECT_EQ(in(P(1, 1), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(1, -1), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    // Half an ellipse closed by its major axis.
    g_list.elements = {ellarc(P(0, 0), V(1, 0), 3, 1, P(3, 0), P(-3, 0)), segm(P(-3, 0), P(3, 0))};
    EXPECT_EQ(in(P(0, 0.5), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0, 0.5), V(0, 1)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0, -0.5), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(2.9, 0.9), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
}

TEST_F(BoundaryTest, ManyPoints)
{
    g_list.elements = square(1);
    V_POINT p[3] = {P(0, 0), P(0.5, 0.5), P(5, 0)};
    V_VECTOR v[3] = {V(1, 0), V(0, 1), V(1, 0)};
    EXPECT_EQ(points_in_boundary(2, p, v, list_fn), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(g_list.walks, 2);
    EXPECT_EQ(points_in_boundary(3, p, v, list_fn), GEO_BOUNDARY_MIXED);
    EXPECT_EQ(points_in_boundary(1, p + 2, v + 2, list_fn), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(points_in_boundary(0, p, v, list_fn), GEO_BOUNDARY_OUTSIDE);
    // The loop stops at the first mix: the third point is never tested.
    V_POINT q[3] = {P(0, 0), P(5, 0), P(0.5, 0)};
    g_list.walks = 0;
    EXPECT_EQ(points_in_boundary(3, q, v, list_fn), GEO_BOUNDARY_MIXED);
    EXPECT_EQ(g_list.walks, 2);
}

// A work list that cannot be made is no answer: 0, never "outside".
TEST_F(BoundaryTest, NoWorkListGivesZero)
{
    g_list.elements = square(1);
    V_POINT p = P(5, 0);
    V_VECTOR v = V(1, 0);
    for (unsigned long nth : {1ul, 2ul, 3ul, 4ul}) {
        zp_heap_fail_at(nth, 1);
        const short one = point_in_boundary(&p, &v, list_fn);
        zp_heap_fail_at(nth, 1);
        const short many = points_in_boundary(1, &p, &v, list_fn);
        zp_heap_fail_at(0, 0);
        EXPECT_EQ(one, GEO_BOUNDARY_NO_MEMORY) << nth;
        EXPECT_EQ(many, GEO_BOUNDARY_NO_MEMORY) << nth;
    }
}

// ---- Tangency -------------------------------------------------------------------

TEST_F(BitsTest, TangencyTable)
{
    struct Row {
        V_ELEMENT a, b;
        short want;
    } rows[] = {
        {segm(P(0, 0), P(1, 0)), segm(P(1, 0), P(2, 0)), GEO_TANGENCY_NONE},  // two segments
        // The arc leaves the segment's end running on in +X.
        {segm(P(0, 0), P(1, 0)), arc(P(1, 1), 1, P(1, 0), P(2, 1)), GEO_TANGENCY_CONTINUES},
        // The arc ends where the segment ends, also running in +X.
        {segm(P(0, 0), P(1, 0)), arc(P(1, 1), 1, P(0, 1), P(1, 0)), GEO_TANGENCY_TOUCH},
        // Touching inside both: no end tangent.
        {segm(P(0, 0), P(2, 0)), arc(P(1, 1), 1, P(1, 0), P(2, 1)), GEO_TANGENCY_UNKNOWN},
        // Crossing a circle twice.
        {segm(P(-2, 0), P(2, 0)), circ(P(0, 0), 1), GEO_TANGENCY_NONE},
        // A line has no direction of its own.
        {lin(P(0, 0), V(1, 0)), circ(P(0, 1), 1), GEO_TANGENCY_UNKNOWN},
    };
    for (auto& r : rows) EXPECT_EQ(tangency_condition(&r.a, &r.b), r.want) << r.a.type << " " << r.b.type;
}

// ---- Curves in lists and pairs: splines and polylines ---------------------------

bool on_segment(const V_POINT& p, const V_POINT& a, const V_POINT& b)
{
    return std::fabs(dist(p, a) + dist(p, b) - dist(a, b)) < 1e-6;
}

// Every pair with a spline or a polyline goes through the curves' own
// intersections; the points lie on both (checked by their closed forms).
TEST_F(AnyTest, CurvePairs)
{
    V_ELEMENT circle_sp = spline_circle(P(0, 0), 2);
    V_ELEMENT square_pl = poly_el({P(-1, -1), P(1, -1), P(1, 1), P(-1, 1)}, true);
    struct Row {
        V_ELEMENT a, b;
        short count;
    } rows[] = {
        {circle_sp, lin(P(0, 0), V(1, 0)), 2},
        {segm(P(-5, 1), P(-4, 1)), circle_sp, 2},   // the carrier y = 1
        {circle_sp, circ(P(2, 2), 2), 2},
        {circle_sp, ellipse(P(0, 0), V(1, 0), 3, 1), 4},
        {ellarc(P(0, 0), V(1, 0), 3, 1, P(3, 0), P(-3, 0)), circle_sp, 4},  // the whole ellipse
        {circle_sp, spline_segm(P(0, -5), P(0, 5)), 2},
        {square_pl, lin(P(0, 0.5), V(1, 0)), 2},
        {arc(P(0, 0), 1.2, P(1.2, 0), P(-1.2, 0)), square_pl, 8},            // the whole circle
        {square_pl, spline_segm(P(-3, 0), P(3, 0)), 2},
        {spline_segm(P(-3, 0.2), P(3, 0.2)), square_pl, 2},
        {square_pl, poly_el({P(0, -3), P(0, 3)}, false), 2},
        {square_pl, ellipse(P(0, 0), V(1, 0), 3, 0.5), 4},
        {ellipse(P(0, 0), V(1, 0), 3, 0.5), square_pl, 4},
    };
    auto on_element = [](V_ELEMENT& e, const V_POINT& p) {
        V_ELEMENT w = e;
        build_compound_type(1, &w, &w);
        switch (w.type) {
        case V_ELEM_LINE: return dist_to_line(p, w.line) < 1e-6;
        case V_ELEM_CIRCLE: return std::fabs(dist(p, w.circle.center) - std::fabs(w.circle.radius)) < 1e-6;
        case V_ELEM_ELLIPSE: return on_ellipse(w.ellipse, p);
        case V_ELEM_SPLINE: {
            V_POINT q = p, f;
            double d = 1;
            return w.spline.project_point_onto(&q, &f, &d, nullptr, nullptr) && d < 1e-5;
        }
        case V_ELEM_POLYLINE:
            for (uint32_t i = 1; i <= w.polyline.count(); ++i) {
                V_POINT a{}, b{};
                if (w.polyline.points->get(i, a) && w.polyline.points->get(i == w.polyline.count() ? 1 : i + 1, b) &&
                    on_segment(p, a, b))
                    return true;
            }
            return false;
        default: return false;
        }
    };
    int row = 0;
    for (auto& r : rows) {
        SCOPED_TRACE(row++);
        VLST_rewind(&pts);
        const short k = geolib_intersect_any(&r.a, &r.b, &pts, nullptr);
        ASSERT_EQ(k, r.count);
        for (const V_POINT& p : got(k)) {
            EXPECT_TRUE(on_element(r.a, p)) << p.x << " " << p.y;
            EXPECT_TRUE(on_element(r.b, p)) << p.x << " " << p.y;
        }
    }
}

TEST_F(ListOpsTest, LineAndCircleAgainstCurves)
{
    g_list.elements = {spline_circle(P(0, 0), 2), poly_el({P(4, -1), P(6, -1), P(6, 1), P(4, 1)}, true)};
    V_LINE x = line(P(-9, 0), V(1, 0));
    ASSERT_EQ(all_intersections_LEllist(&x, list_fn, &pts), 4u);
    std::vector<double> xs;
    for (const V_POINT& p : got(4)) xs.push_back(p.x);
    std::sort(xs.begin(), xs.end());
    const double want[4] = {-2, 2, 4, 6};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(xs[i], want[i], 1e-6);
    // A circle about (5, 0) through the polyline's corners and across the spline circle.
    V_CIRCLE c = circle(P(5, 0), -std::sqrt(2.0));
    ASSERT_EQ(all_intersections_CEllist(&c, list_fn, &pts), 4u);
    for (const V_POINT& p : got(4)) EXPECT_NEAR(dist(p, P(5, 0)), std::sqrt(2.0), 1e-6);
}

// The spline's own intersections with every kind, bounded kinds within their extents.
TEST_F(ListOpsTest, SplineAgainstEveryKind)
{
    V_ELEMENT probe = spline_segm(P(-5, 0), P(5, 0));
    g_list.elements = {
        segm(P(0, -1), P(0, 1)),                     // (0, 0)
        segm(P(2, 0.5), P(2, 3)),                    // carrier meets at (2, 0), off the segment
        lin(P(1, 5), V(0, 1)),                       // (1, 0)
        circ(P(3, 0), 0.5),                          // (2.5, 0), (3.5, 0)
        arc(P(-3, 0), 0.5, P(-3, -0.5), P(-3, 0.5)),  // right half: (-2.5, 0)
        ellipse(P(0, 0), V(1, 0), 4, 2),             // (-4, 0), (4, 0)
        ellarc(P(0, 0), V(1, 0), 4.5, 2, P(0, -2), P(0, 2)),  // right half: (4.5, 0)
        spline_segm(P(-1.5, -1), P(-1.5, 1)),        // (-1.5, 0)
        poly_el({P(-0.5, -1), P(-0.5, 1), P(-0.7, 1)}, false),  // (-0.5, 0)
    };
    const uint32_t k = all_intersections_bSpEllist(&probe.spline, list_fn, &pts);
    ASSERT_EQ(k, 10u);
    std::vector<double> xs;
    for (const V_POINT& p : got(static_cast<short>(k))) {
        EXPECT_NEAR(p.y, 0, 1e-6);
        xs.push_back(p.x);
    }
    std::sort(xs.begin(), xs.end());
    const double want[10] = {-4, -2.5, -1.5, -0.5, 0, 1, 2.5, 3.5, 4, 4.5};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(xs[i], want[i], 1e-6) << i;
}

TEST_F(BoundaryTest, PolylinesAndSplines)
{
    g_list.elements = {poly_el({P(-1, -1), P(1, -1), P(1, 1), P(-1, 1)}, true)};
    EXPECT_EQ(in(P(0, 0), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0, 0), V(1, 1)), GEO_BOUNDARY_INSIDE);  // through two corners
    EXPECT_EQ(in(P(2, 0), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    V_POINT p[2] = {P(0, 0), P(0.5, -0.5)};
    V_VECTOR v[2] = {V(1, 0), V(0, 1)};
    EXPECT_EQ(points_in_boundary(2, p, v, list_fn), GEO_BOUNDARY_INSIDE);
    // A half disc: a spline arc closed by a segment.
    g_list.elements = {spline_arc(P(0, 0), 2, P(2, 0), P(-2, 0)), segm(P(-2, 0), P(2, 0))};
    EXPECT_EQ(in(P(0, 1), V(1, 0)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0, 1), V(0, 1)), GEO_BOUNDARY_INSIDE);
    EXPECT_EQ(in(P(0, -1), V(0, 1)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(1.9, 1.9), V(1, 0)), GEO_BOUNDARY_OUTSIDE);
    EXPECT_EQ(in(P(0, 0.5), V(1, 0)), GEO_BOUNDARY_INSIDE);
}

// A spline leaving a segment's end along its direction continues it; one
// ending where the segment ends, running the same way, touches; an oblique
// crossing is none.
TEST_F(BitsTest, TangencyWithSplines)
{
    V_ELEMENT s = segm(P(0, 0), P(1, 0));
    V_ELEMENT on = spline_arc(P(1, 1), 1, P(1, 0), P(2, 1));
    V_ELEMENT back = spline_arc(P(1, 1), 1, P(0, 1), P(1, 0));
    V_ELEMENT across = spline_segm(P(0, -1), P(1, 1));  // oblique: square would be undecided
    EXPECT_EQ(tangency_condition(&s, &on), GEO_TANGENCY_CONTINUES);
    EXPECT_EQ(tangency_condition(&on, &s), GEO_TANGENCY_CONTINUES);
    EXPECT_EQ(tangency_condition(&s, &back), GEO_TANGENCY_TOUCH);
    EXPECT_EQ(tangency_condition(&s, &across), GEO_TANGENCY_NONE);
}

}  // namespace
