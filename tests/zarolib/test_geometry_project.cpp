/*
 * Checks projection onto lines, planes and circles, steps along curves, tests of whether a point
 * falls within a curve's extents, and bounding boxes. Simple cases have expected values worked out
 * by hand; boxes of slanted circles, arcs and ellipses are compared with boxes of densely sampled
 * points instead. The lambdas that do the sampling also supply the arc ends, so curve and
 * reference share one parametrisation. Arcs run from start to end about their normal, and in the
 * extents and box tests an arc with equal ends is the full curve.
 */
#include <algorithm>
#include <cmath>

#include "geom_tolerance.h"
#include "zarolib/GEOMETRY.h"

namespace {

class Project : public GeomTest {};

// Box of a curve by dense sampling, to check the computed boxes against.
template <typename F>
V_BOUNDS sampled_box(F point_at, double t0, double t1, int n = 20000)
{
    // Samples lie on the curve, so this box can only fall short of the true one. For a full turn
    // the nearest sample is at most about 1.6e-4 radians from an extreme, a shortfall near 1.2e-8
    // times the radius, far below the 1e-6 the callers allow.
    V_BOUNDS b;
    b.min = b.max = point_at(t0);
    // Runs up to n so that the end at t1 is included; on an arc the end itself is often the
    // extreme.
    for (int i = 1; i <= n; ++i) {
        const V_POINT p = point_at(t0 + (t1 - t0) * i / n);
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    return b;
}

void ExpectBoxNear(const V_BOUNDS& got, const V_BOUNDS& want, double eps)
{
    ExpectPointNear(got.min, want.min.x, want.min.y, want.min.z, eps);
    ExpectPointNear(got.max, want.max.x, want.max.y, want.max.z, eps);
}

// The unnamed namespace keeps this from clashing with the function of the same name in
// test_geometry_dist.cpp. The arguments must not all be zero.
V_VECTOR unit(double x, double y, double z)
{
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

TEST_F(Project, PointOntoLinePlaneCircle)
{
    const V_LINE l = {{0, 0, 0}, {1, 0, 0}};
    const V_POINT p = {7, 3, -4};
    V_POINT out;
    project_point_onto_line(&p, &l, &out);
    ExpectPointNear(out, 7, 0, 0, 1e-12);

    const V_PLANE pl = {{0, 0, 1}, unit(0, 1, 1)};
    project_point_onto_plane(&p, &pl, &out);
    // Signed distance (p - q).n = (7, 3, -5).(0, 1, 1)/sqrt2 = -sqrt2; out = p + sqrt2 n.
    ExpectPointNear(out, 7, 4, -3, 1e-12);

    const V_CIRCLE c = {{0, 0, 0}, 1, {0, 0, 1}};
    // b drops to (-3, 4, 0) in the circle's plane, at length 5, and is scaled to the radius:
    // (-0.6, 0.8, 0).
    const V_POINT a = {5, 0, 3}, axis = {0, 0, 7}, b = {-3, 4, 1};
    EXPECT_EQ(project_point_onto_circle(&a, &c, &out), 0);
    ExpectPointNear(out, 1, 0, 0, 1e-12);
    EXPECT_EQ(project_point_onto_circle(&b, &c, &out), 0);
    ExpectPointNear(out, -0.6, 0.8, 0, 1e-12);
    // The marker value shows that out is left untouched for a point on the axis.
    // project_point_onto_element differs here: it copies the input point instead.
    out = {9, 9, 9};
    EXPECT_EQ(project_point_onto_circle(&axis, &c, &out), PROJ_AT_CENTRE);
    ExpectPointNear(out, 9, 9, 9, 0);
}

TEST_F(Project, StepsAlongSegmentsAndArcs)
{
    const V_POINT o = {0, 0, 0}, q = {2, 0, 0};
    V_POINT out;
    // The parameter is a fraction of the way from the first point to the second, not a length: 0.5
    // of 2 gives 1, and 2 goes past the end to 4.
    point_parametric_PP(&o, &q, 0.5, &out);
    ExpectPointNear(out, 1, 0, 0, 1e-15);
    point_parametric_PP(&o, &q, 2, &out);
    ExpectPointNear(out, 4, 0, 0, 1e-15);
    // Coinciding points give no direction, so the result must stay at the point for whatever
    // fraction.
    point_parametric_PP(&q, &q, 0.5, &out);
    ExpectPointNear(out, 2, 0, 0, 0);

    V_ARC arc = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    project_point_on_arc(&arc, V_HALF_PI, &out);
    ExpectPointNear(out, 0, 1, 0, 1e-12);
    // A negative radius reverses the sense of travel: the same quarter turn from (1, 0, 0) now
    // ends at -y.
    arc.radius = -1;
    project_point_on_arc(&arc, V_HALF_PI, &out);
    ExpectPointNear(out, 0, -1, 0, 1e-12);
    arc.radius = 2;
    arc.start = {2, 0, 0};
    // The second argument is a length along the arc, so the angle turned is 1.0 / 2.
    project_point_on_arc(&arc, 1.0, &out);  // angle 0.5
    ExpectPointNear(out, 2 * std::cos(0.5), 2 * std::sin(0.5), 0, 1e-12);
    arc.radius = 0;  // no turning angle can be derived: stays at the centre
    project_point_on_arc(&arc, 1.0, &out);
    ExpectPointNear(out, 0, 0, 0, 0);
}

TEST_F(Project, SegmentExtents)
{
    const V_SEGM s = {{0, 0, 0}, {1, 0, 0}};
    // The ends are widened by the tolerance: half a tolerance outside either end still counts,
    // three do not.
    const struct {
        double x;
        short in;
    } cases[] = {{0.5, 1}, {-0.5 * kLinTol, 1}, {1 + 0.5 * kLinTol, 1}, {-3 * kLinTol, 0}, {1 + 3 * kLinTol, 0}};
    for (const auto& c : cases) {
        const V_POINT p = {c.x, 0, 0};
        EXPECT_EQ(point_in_segment_extents(&s, &p), c.in) << c.x;
    }
    const V_SEGM dot = {{1, 1, 1}, {1, 1, 1}};
    const V_POINT on = {1, 1, 1}, off = {1, 1, 2};
    EXPECT_EQ(point_in_segment_extents(&dot, &on), 1);
    EXPECT_EQ(point_in_segment_extents(&dot, &off), 0);
}

TEST_F(Project, ArcExtents)
{
    const V_ARC quarter = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    // Runs from -y through +x to +y, across the direction where an angle measured from the x axis
    // jumps from a full turn to 0. Comparing raw angles would lose the middle of the arc.
    const V_ARC right = {{0, 0, 0}, 1, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}};
    const V_ARC full = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    const double h = std::sqrt(0.5);
    // The radius is not tested: (0, -5, 0) counts as within the full unit circle's extents. The
    // centre does not, having no direction to compare.
    const struct {
        const V_ARC* arc;
        V_POINT p;
        short in;
    } cases[] = {
        {&quarter, {h, h, 0}, 1}, {&quarter, {-1, 0, 0}, 0}, {&quarter, {0, 0, 0}, 0},
        {&quarter, {h, h, 1}, 0},  // off the plane
        {&right, {1, 0, 0}, 1},    {&right, {0, -1, 0}, 1}, {&right, {0, 1, 0}, 1}, {&right, {-1, 0, 0}, 0},
        {&full, {-1, 0, 0}, 1},    {&full, {0, -5, 0}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(point_in_arc_extents(c.arc, &c.p), c.in) << c.p.x << "," << c.p.y << "," << c.p.z;
}

// An elliptical arc with start == end is the whole ellipse.
TEST_F(Project, EllipticalArcExtents)
{
    const V_ELLIPSE e = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    V_ELLIPTICALARC full;
    convert_E_Ea(&e, &full);
    const V_POINT top = {0, 1, 0}, left = {-2, 0, 0}, lifted = {0, 1, 0.5};
    EXPECT_EQ(point_in_ellipticalarc_extents(&full, &top), 1);
    EXPECT_EQ(point_in_ellipticalarc_extents(&full, &left), 1);
    EXPECT_EQ(point_in_ellipticalarc_extents(&full, &lifted), 0);

    // From the lower-right to the upper-right quadrant through the major-axis end.
    V_ELLIPTICALARC wrap = full;
    // From parameter -0.5 to 0.5, so the end of the major axis, where the parameter wraps, lies
    // inside the arc and not at one of its ends.
    wrap.start = {2 * std::cos(-0.5), std::sin(-0.5), 0};
    wrap.end = {2 * std::cos(0.5), std::sin(0.5), 0};
    const V_POINT major_end = {2, 0, 0};
    EXPECT_EQ(point_in_ellipticalarc_extents(&wrap, &wrap.start), 1);
    EXPECT_EQ(point_in_ellipticalarc_extents(&wrap, &wrap.end), 1);
    EXPECT_EQ(point_in_ellipticalarc_extents(&wrap, &major_end), 1);
    EXPECT_EQ(point_in_ellipticalarc_extents(&wrap, &top), 0);
}

TEST_F(Project, WithinCircle)
{
    const V_CIRCLE c = {{0, 0, 0}, 2, {0, 0, 1}};
    const struct {
        V_POINT p;
        // 1 means on the circle within the tolerance and 2 means inside it; 0 means outside or off
        // the plane, as for (1, 0, 1). A plain truth test thus accepts both the rim and the
        // interior.
        short code;
    } cases[] = {{{2 + 0.5 * kLinTol, 0, 0}, 1}, {{1, 0, 0}, 2}, {{0, 3, 0}, 0}, {{1, 0, 1}, 0}};
    for (const auto& k : cases) EXPECT_EQ(point_within_circle(&c, &k.p), k.code);
}

// Checked against the implicit equation (u/a)^2 + (v/b)^2 = 1 of the ellipse.
TEST_F(Project, WithinEllipseUsesPolarRadius)
{
    const V_VECTOR u = unit(1, 1, 0), v = unit(-1, 1, 0);
    const V_ELLIPSE e = {{1, 2, 3}, u, v, 4, 1};
    for (double phi = 0.05; phi < V_TWO_PI; phi += 0.3) {
        // The ellipse point at polar angle phi, and points just inside and outside it.
        const double r = 4 * 1 / std::hypot(1 * std::cos(phi), 4 * std::sin(phi));
        // Scaling by f multiplies the left side of the implicit equation by f^2: about 0.96 for
        // 0.98 and 1.04 for 1.02, clearly on either side of 1.
        for (double f : {0.98, 1.0, 1.02}) {
            const double lu = f * r * std::cos(phi), lv = f * r * std::sin(phi);
            const V_POINT p = {1 + lu * u.x + lv * v.x, 2 + lu * u.y + lv * v.y, 3};
            const double implicit = (lu / 4) * (lu / 4) + lv * lv;
            // The case on the curve is picked by f, which holds the literal 1.0 exactly; the
            // computed implicit value could round to either side of 1.
            const short expected = f == 1.0 ? 1 : (implicit < 1 ? 2 : 0);
            EXPECT_EQ(point_within_ellipse(&e, &p), expected) << phi << " " << f;
        }
    }
    const V_POINT centre = {1, 2, 3}, off = {1, 2, 4};
    // The centre has no polar angle to look up a radius for, yet it must count as inside.
    EXPECT_EQ(point_within_ellipse(&e, &centre), 2);
    EXPECT_EQ(point_within_ellipse(&e, &off), 0);
}

TEST_F(Project, CircleAndArcBoxesEncloseTheCurve)
{
    struct Case {
        V_POINT c;
        double r;
        V_VECTOR n;
    };
    // The third case has a negative radius, whose box must match that of the positive one. In the
    // last the normal is the x axis, so the box has no thickness in x.
    const Case cases[] = {{{0, 0, 0}, 1, {0, 0, 1}}, {{1, 2, 3}, 2, unit(1, 1, 1)}, {{0, 0, 0}, -1.5, unit(0.3, -0.2, 0.9)},
                          {{5, 0, 0}, 1, {1, 0, 0}}};
    for (const Case& k : cases) {
        V_CIRCLE circle = {k.c, k.r, k.n};
        V_VECTOR x, y;
        // Points at growing t turn about the normal from x towards y, the sense in which arcs run,
        // so at(t0) and at(t1) can serve directly as start and end.
        nvector_arbitraryaxis(&k.n, &x, &y);
        const double r = std::fabs(k.r);
        auto at = [&](double t) {
            return V_POINT{k.c.x + r * (std::cos(t) * x.x + std::sin(t) * y.x),
                           k.c.y + r * (std::cos(t) * x.y + std::sin(t) * y.y),
                           k.c.z + r * (std::cos(t) * x.z + std::sin(t) * y.z)};
        };
        V_BOUNDS b;
        bbox_circle(&circle, &b);
        ExpectBoxNear(b, sampled_box(at, 0, V_TWO_PI), 1e-6);

        // The arc from angle 0.4 to 2.9 about the normal.
        const V_ARC arc = {k.c, k.r, k.n, at(0.4), at(2.9)};
        bbox_arc(&arc, &b);
        ExpectBoxNear(b, sampled_box(at, 0.4, 2.9), 1e-6);
        // And the one from 2.9 round through angle 0 to 0.4.
        const V_ARC wrap = {k.c, k.r, k.n, at(2.9), at(0.4)};
        bbox_arc(&wrap, &b);
        // A full turn is added to the end so that sampling goes forward through angle 0; from 2.9
        // down to 0.4 it would trace the other arc.
        ExpectBoxNear(b, sampled_box(at, 2.9, V_TWO_PI + 0.4), 1e-6);
    }
    const V_ARC quarter = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    V_BOUNDS b;
    bbox_arc(&quarter, &b);
    ExpectBoxNear(b, {{0, 0, 0}, {1, 1, 0}}, 1e-12);
}

TEST_F(Project, EllipseBoxesEncloseTheCurve)
{
    const double c = std::cos(0.7), s = std::sin(0.7);
    struct Case {
        V_POINT c;
        V_VECTOR u, v;
        double a, b;
    };
    // The two axes must be perpendicular unit vectors, as in (1, 1, 1).(1, -1, 0) = 0; the second
    // case is turned by 0.7 radians, so its extremes in x and y are not at the ends of the axes.
    const Case cases[] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 1},
                          {{1, -1, 2}, {c, s, 0}, {-s, c, 0}, 3, 1},
                          {{0, 0, 0}, unit(1, 1, 1), unit(1, -1, 0), 2, 0.5}};
    for (const Case& k : cases) {
        auto at = [&](double t) {
            // t is the parameter of the ellipse, not the polar angle used in
            // WithinEllipseUsesPolarRadius; the two agree only on the axes when the radii differ.
            const double ca = k.a * std::cos(t), sb = k.b * std::sin(t);
            return V_POINT{k.c.x + ca * k.u.x + sb * k.v.x, k.c.y + ca * k.u.y + sb * k.v.y,
                           k.c.z + ca * k.u.z + sb * k.v.z};
        };
        const V_ELLIPSE e = {k.c, k.u, k.v, k.a, k.b};
        V_BOUNDS b;
        bbox_ellipse(&e, &b);
        ExpectBoxNear(b, sampled_box(at, 0, V_TWO_PI), 1e-6);

        V_ELLIPTICALARC ea = {k.c, k.u, k.v, k.a, k.b, at(1.0), at(4.0)};
        bbox_ellipticalarc(&ea, &b);
        ExpectBoxNear(b, sampled_box(at, 1.0, 4.0), 1e-6);
        convert_E_Ea(&e, &ea);  // start == end: the whole ellipse
        bbox_ellipticalarc(&ea, &b);
        ExpectBoxNear(b, sampled_box(at, 0, V_TWO_PI), 1e-6);
    }
}

TEST_F(Project, SegmentAndUnionBoxes)
{
    const V_SEGM s = {{3, -1, 2}, {-1, 4, 2}};
    V_BOUNDS a;
    bbox_segment(&s, &a);
    ExpectBoxNear(a, {{-1, -1, 2}, {3, 4, 2}}, 0);
    const V_BOUNDS b = {{0, -5, 0}, {1, 0, 9}};
    // The result is written over the first input, so the union must work in place, as when a box
    // is grown step by step.
    bbox_bounds(&a, &b, &a);
    ExpectBoxNear(a, {{-1, -5, 0}, {3, 4, 9}}, 0);

    // An empty box (minimum above maximum) on either side leaves the other as it is.
    const V_BOUNDS empty = {{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
    V_BOUNDS u;
    bbox_bounds(&b, &empty, &u);
    ExpectBoxNear(u, b, 0);
    bbox_bounds(&empty, &b, &u);
    ExpectBoxNear(u, b, 0);
}

}  // namespace
