/*
 * Checks ellipse geometry: frames, point position, normals dropped from a point, tangents, and
 * intersections with lines, circles and other ellipses. Most cases use an ellipse with semi-axes 2
 * and 1 in the xy plane, where the answers follow by hand; a tilted copy then shows that the same
 * answers hold in space. Where no closed form is at hand, the expected count comes from densely
 * sampling a function and counting its sign changes, and the returned points are put back into the
 * defining equations. The fixture sets the global tolerances before each test and restores them
 * after it.
 */
#include "zarolib/ellipse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zarolib/numeric.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double T = 1e-6;

class EllipseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tolerances are global state shared with the code under test, so the old values are
        // kept for TearDown. A test may change them again, as the zero-tolerance one does, without
        // affecting later tests.
        saved = zarotoll;
        zarotoll.linear = T;
        zarotoll.angular = 1e-6;
    }
    void TearDown() override { zarotoll = saved; }
    V_TOLERANCE saved;
};

// Builds an ellipse parallel to the xy plane, turned counterclockwise by turn radians. The minor
// axis is the major axis rotated by 90 degrees, so both stay unit length and perpendicular for any
// turn.
V_ELLIPSE flat(double a, double b, V_POINT c = {0, 0, 0}, double turn = 0.0)
{
    V_ELLIPSE e;
    e.center = c;
    e.major_axis = {std::cos(turn), std::sin(turn), 0};
    e.minor_axis = {-std::sin(turn), std::cos(turn), 0};
    e.major_radius = a;
    e.minor_radius = b;
    return e;
}

// The same ellipse standing in a tilted plane, centre (1, 2, 3).
V_ELLIPSE tilted(double a, double b)
{
    V_ELLIPSE e;
    e.center = {1, 2, 3};
    // sqrt(0.5) gives the major axis unit length: 0.5 + 0.5 = 1. The plane normal, major x minor,
    // is then (-s, 0, s).
    const double s = std::sqrt(0.5);
    e.major_axis = {s, 0, s};
    e.minor_axis = {0, 1, 0};
    e.major_radius = a;
    e.minor_radius = b;
    return e;
}

// Maps plane coordinates to space. u and v are lengths along the axes, not fractions of the radii,
// so the result need not lie on the ellipse: (1, -2) is outside one with b = 1.
V_POINT on(const V_ELLIPSE& e, double u, double v)
{
    return {e.center.x + u * e.major_axis.x + v * e.minor_axis.x,
            e.center.y + u * e.major_axis.y + v * e.minor_axis.y,
            e.center.z + u * e.major_axis.z + v * e.minor_axis.z};
}

// The default eps is ten times the linear tolerance T; cases with an exact expected value pass a
// tighter one.
void expect_point(const V_POINT& p, double x, double y, double z, double eps = 1e-5)
{
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

// Frame coordinates of a point of a flat, unturned ellipse at the origin.
double implicit(double a, double b, const V_POINT& p) { return p.x * p.x / (a * a) + p.y * p.y / (b * b) - 1.0; }

TEST_F(EllipseTest, FrameRoundTrip)
{
    V_ELLIPSE e = tilted(3, 1);
    double f[3][3];
    ellipse_frame(&e, f);
    // This point lies off the ellipse's plane, so the round trip also has to carry the height
    // above the plane, not just the two in-plane coordinates.
    V_POINT p = {4.5, -2, 7}, q, r;
    point_to_xy(&p, &e.center, f, &q);
    point_from_xy(&q, &e.center, f, &r);
    expect_point(r, p.x, p.y, p.z, 1e-12);
    V_POINT onp = on(e, 2, 0.5);
    point_to_xy(&onp, &e.center, f, &q);
    expect_point(q, 2, 0.5, 0, 1e-12);
    EXPECT_EQ(pp2d(&p, &r), 0.0);
}

TEST_F(EllipseTest, PointRelation)
{
    // The table straddles the boundary: 2T beyond the minor vertex is already outside, while (-1,
    // -0.8) gives 1/4 + 0.64 = 0.89, inside, and (-1.9, 0.5) gives 0.9025 + 0.25 = 1.1525,
    // outside.
    V_ELLIPSE e = flat(2, 1);
    struct Case {
        V_POINT p;
        short rel;
    } cases[] = {
        {{2, 0, 0}, ELL_ON},   {{0, 1 + 2 * T, 0}, ELL_OUTSIDE}, {{0, 0, 0}, ELL_INSIDE},
        {{3, 0, 0}, ELL_OUTSIDE}, {{1, std::sqrt(3.0) / 2, 0}, ELL_ON}, {{-1, -0.8, 0}, ELL_INSIDE},
        {{-1.9, 0.5, 0}, ELL_OUTSIDE},
    };
    for (const Case& c : cases) {
        double gap = -1;
        EXPECT_EQ(p_and_e(&c.p, &e, &gap), c.rel) << c.p.x << "," << c.p.y;
        if (c.rel == ELL_ON) {
            EXPECT_LT(gap, T);
        }
    }
}

TEST_F(EllipseTest, FrameLines)
{
    // With the centre at the origin and no turn, the ellipse's own frame is the world frame, so
    // the lines can be written directly in frame coordinates. For y = 0.5 the hits are x = +-2 *
    // sqrt(1 - 0.25) = +-sqrt(3). Here the order of the two points is part of the expectation, the
    // positive one first.
    V_ELLIPSE e = flat(2, 1);
    V_POINT out[2];
    struct Case {
        V_LINE l;
        short n;
        V_POINT p0, p1;
    } cases[] = {
        {{{2, 0, 0}, {0, 1, 0}}, 1, {2, 0, 0}, {}},
        {{{-2, 0, 0}, {0, 1, 0}}, 1, {-2, 0, 0}, {}},  // one point at x = -a, not two equal ones
        {{{0, 0, 0}, {0, 1, 0}}, 2, {0, 1, 0}, {0, -1, 0}},
        {{{3, 0, 0}, {0, 1, 0}}, 0, {}, {}},
        {{{0, 0.5, 0}, {1, 0, 0}}, 2, {std::sqrt(3.0), 0.5, 0}, {-std::sqrt(3.0), 0.5, 0}},
        {{{0, 1, 0}, {1, 0, 0}}, 1, {0, 1, 0}, {}},     // tangent at the minor vertex
        {{{0, 2, 0}, {1, 0, 0}}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        short n = el2b(&c.l, &e, out);
        ASSERT_EQ(n, c.n) << c.l.point.x << "," << c.l.point.y;
        if (n >= 1) expect_point(out[0], c.p0.x, c.p0.y, c.p0.z);
        if (n == 2) expect_point(out[1], c.p1.x, c.p1.y, c.p1.z);
    }
}

TEST_F(EllipseTest, LineInSpace)
{
    V_ELLIPSE e = flat(2, 1);
    V_POINT out[2];
    V_LINE xaxis = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_EQ(intersect_LEl(&xaxis, &e, out), 2);
    // Either order of the two points is accepted: one must be at distance 2 from the origin and
    // the other its mirror image.
    EXPECT_NEAR(std::fabs(out[0].x), 2.0, 1e-9);
    EXPECT_NEAR(out[0].x + out[1].x, 0.0, 1e-9);
    // This line pierces the plane at the centre, inside the curve. That is no intersection, since
    // the ellipse is a curve and not a disc.
    V_LINE zaxis = {{0, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(intersect_LEl(&zaxis, &e, out), 0);
    // Tilted plane: a line through (u, v) = (1, -2) along the minor axis meets
    // the ellipse at v = +-sqrt(1 - 1/9) ... for a = 3, b = 1 with u = 1.
    V_ELLIPSE t = tilted(3, 1);
    V_LINE l = {on(t, 1, -2), t.minor_axis};
    ASSERT_EQ(intersect_LEl(&l, &t, out), 2);
    const double v = std::sqrt(1.0 - 1.0 / 9.0);
    V_POINT a = on(t, 1, v), b = on(t, 1, -v);
    // The minor axis is the world y axis, so y alone tells the two points apart: about 2.943
    // against 1.057.
    bool ab = std::fabs(out[0].y - a.y) < 1e-6;
    expect_point(out[ab ? 0 : 1], a.x, a.y, a.z);
    expect_point(out[ab ? 1 : 0], b.x, b.y, b.z);
}

TEST_F(EllipseTest, ProjectionCasesOfTheAxes)
{
    // A point has four normals to the ellipse when it is close enough to the centre, otherwise
    // two. On the minor axis the limit is (a^2 - b^2) / b = 3, so (0, 0.2) has four; its slanted
    // feet lie at y = -0.2 / 3 = -0.0667. On the major axis the limit is 1.5, so x = 3 has two.
    // The point 5 above the plane returns 2 instead of 0 but has the same feet as its projection.
    V_ELLIPSE e = flat(2, 1);
    V_POINT out[4];
    short rel, axis, count;
    struct Case {
        V_POINT p;
        short result, rel, axis, count;
        std::vector<V_POINT> feet;
    } cases[] = {
        {{3, 0, 0}, 0, ELL_OUTSIDE, ELL_AXIS_MAJOR, 2, {{2, 0, 0}, {-2, 0, 0}}},
        {{0, 0, 0}, 0, ELL_INSIDE, ELL_AXIS_CENTRE, 4, {{0, 1, 0}, {-2, 0, 0}, {0, -1, 0}, {2, 0, 0}}},
        {{0, 0.2, 0}, 0, ELL_INSIDE, ELL_AXIS_MINOR, 4,
         {{0, 1, 0}, {0, -1, 0}, {-1.9956, -0.0667, 0}, {1.9956, -0.0667, 0}}},
        {{3, 0, 5}, 2, ELL_OUTSIDE, ELL_AXIS_MAJOR, 2, {{2, 0, 0}, {-2, 0, 0}}},
        {{-3, 0, 0}, 0, ELL_OUTSIDE, ELL_AXIS_MAJOR, 2, {{-2, 0, 0}, {2, 0, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project_point_onto_ellipse(&c.p, &e, &rel, &axis, &count, out), c.result);
        EXPECT_EQ(rel, c.rel);
        EXPECT_EQ(axis, c.axis);
        ASSERT_EQ(count, c.count) << c.p.x << "," << c.p.y;
        // The table fixes the order of the feet as well. The tolerance is 1e-4 because the slanted
        // feet are written with four decimals.
        for (short i = 0; i < count; ++i) expect_point(out[i], c.feet[i].x, c.feet[i].y, c.feet[i].z, 1e-4);
    }
    // A point on the ellipse is its own first foot.
    V_POINT p = {1, std::sqrt(3.0) / 2, 0};
    project_point_onto_ellipse(&p, &e, &rel, &axis, &count, out);
    EXPECT_EQ(rel, ELL_ON);
    ASSERT_GE(count, 1);
    expect_point(out[0], p.x, p.y, 0, 1e-9);
}

// Sign changes of f over one turn, sampled densely.
template <class F>
int sign_changes(F f)
{
    // One step is about 3.1e-5 radians. Two zeros within one step cancel out and a touching zero
    // leaves no sign change, so the inputs must cross zero clearly. A value of exactly 0 counts as
    // not positive.
    const int N = 200000;
    int changes = 0;
    double prev = f(0.0);
    for (int i = 1; i <= N; ++i) {
        double v = f(2 * PI * i / N);
        if ((v > 0) != (prev > 0)) ++changes;
        prev = v;
    }
    return changes;
}

// The feet of the normals from p are the stationary points of the squared
// distance along (a cos t, b sin t): the zeros of its derivative.
int sampled_normals(double a, double b, const V_POINT& p)
{
    // The factor 2 of the true derivative is dropped, as it does not move the zeros.
    return sign_changes([&](double t) {
        double x = a * std::cos(t), y = b * std::sin(t);
        return (x - p.x) * (-a * std::sin(t)) + (y - p.y) * (b * std::cos(t));
    });
}

TEST_F(EllipseTest, ProjectionAgainstSampledNormals)
{
    const double a = 2, b = 1;
    V_ELLIPSE e = flat(a, b);
    // Points off both axes, with both counts among them. Four normals need (a|x|)^(2/3) +
    // (b|y|)^(2/3) below (a^2 - b^2)^(2/3) = 2.08: (0.5, 0.2) gives 1.34 and has four, (3, 0.5)
    // gives 3.93 and has two, and (0.3, -1.5) with 2.02 is only just within the limit.
    const V_POINT points[] = {{3, 0.5, 0}, {0.5, 0.2, 0}, {-0.5, -0.2, 0}, {0.3, -1.5, 0}, {-1.2, 0.4, 0},
                              {2.5, 2.5, 0}};
    for (const V_POINT& p : points) {
        V_POINT out[4];
        short rel, axis, count;
        project_point_onto_ellipse(&p, &e, &rel, &axis, &count, out);
        EXPECT_EQ(count, sampled_normals(a, b, p)) << p.x << "," << p.y;
        for (short i = 0; i < count; ++i) {
            EXPECT_NEAR(implicit(a, b, out[i]), 0.0, 1e-5);
            // p - F parallel to the gradient (x / a^2, y / b^2) at F.
            double gx = out[i].x / (a * a), gy = out[i].y / (b * b);
            double cross = (p.x - out[i].x) * gy - (p.y - out[i].y) * gx;
            // Divided by the gradient's length, the cross product is the distance of p from the
            // normal line through the foot, so 1e-4 is a length.
            EXPECT_NEAR(cross / std::hypot(gx, gy), 0.0, 1e-4) << p.x << "," << p.y << " foot " << i;
        }
    }
}

TEST_F(EllipseTest, SmallHelpers)
{
    // The three values fit 1 / r held between half a degree and one degree: 1 / 100 lies between
    // them, 1 / 1 is cut to one degree and 1 / 1000 is raised to half a degree.
    EXPECT_EQ(step_v(1), 0.017453292519943295);
    EXPECT_NEAR(step_v(100), 0.01, 1e-15);
    EXPECT_EQ(step_v(1000), 0.008726646259971648);
    V_CIRCLE c = {{0, 0, 0}, 1, {0, 0, 1}};
    // Angles run counterclockwise from 0 up to a full turn, so the point below gives 3 * PI / 2
    // and not -PI / 2. diag is off the circle, which does not matter: the direction from the
    // centre counts, not the distance.
    const V_POINT up = {0, 1, 0}, left = {-1, 0, 0}, down = {0, -1, 0}, diag = {1, 1, 0};
    EXPECT_DOUBLE_EQ(angle_p_c(&c, &up), PI / 2);
    EXPECT_DOUBLE_EQ(angle_p_c(&c, &left), PI);
    EXPECT_DOUBLE_EQ(angle_p_c(&c, &down), 3 * PI / 2);
    EXPECT_DOUBLE_EQ(angle_p_c(&c, &diag), PI / 4);
    V_POINT list[2] = {{1, 1, 0}, {5, 5, 0}};
    // near is off by T / 2 in x and in y, about 0.71T in all, and so within the tolerance.
    const V_POINT near = {1 + T / 2, 1 - T / 2, 0}, apart = {1.05, 1, 0};
    // The count limits the search: with 0 the list is not consulted, even though it holds a match.
    EXPECT_EQ(p_exist(0, &near, list), 0);
    EXPECT_EQ(p_exist(2, &near, list), 1);
    // 5 cm apart are two points, not one (the merge is the linear tolerance).
    EXPECT_EQ(p_exist(2, &apart, list), 0);
    V_ELLIPSE e = flat(2, 1);
    V_POINT t[2];
    // For q = (4, 0) the polar line is x * 4 / 4 = 1, so x = 1 and y = +-sqrt(1 - 1/4). No tangent
    // can be drawn from a point inside.
    const V_POINT q = {4, 0, 0}, inside = {0.5, 0.5, 0}, q2 = {2, 2, 0};
    ASSERT_EQ(tang_p_e(&q, &e, t), 2);
    expect_point(t[0], 1, std::sqrt(0.75), 0, 1e-12);
    expect_point(t[1], 1, -std::sqrt(0.75), 0, 1e-12);
    EXPECT_EQ(tang_p_e(&inside, &e, t), 0);
    // Each tangent point lies on the ellipse and on the polar line x q.x / a^2 + y q.y / b^2 = 1.
    ASSERT_EQ(tang_p_e(&q2, &e, t), 2);
    for (const V_POINT& p : t) {
        EXPECT_NEAR(implicit(2, 1, p), 0.0, 1e-12);
        EXPECT_NEAR(p.x * 2 / 4 + p.y * 2, 1.0, 1e-12);
    }
}

TEST_F(EllipseTest, CircleCases)
{
    V_ELLIPSE e = flat(2, 1);
    V_POINT out[4];
    // Putting y^2 = 1 - x^2 / 4 into the circle gives 3x^2 - 16x + 16 = 0, so x = 4/3 or 4. The
    // second is beyond the ellipse, which leaves y = +-sqrt(5) / 3.
    V_CIRCLE c1 = {{2, 0, 0}, 1, {0, 0, 1}};
    ASSERT_EQ(intersect_CEl(&c1, &e, out), 2);
    expect_point(out[0], 4.0 / 3, std::sqrt(5.0) / 3, 0);
    expect_point(out[1], 4.0 / 3, -std::sqrt(5.0) / 3, 0);
    // Touching at the major vertex must give one point, not the same point twice.
    V_CIRCLE touch = {{3, 0, 0}, 1, {0, 0, 1}};
    ASSERT_EQ(intersect_CEl(&touch, &e, out), 1);
    expect_point(out[0], 2, 0, 0);
    V_CIRCLE other_plane = {{2, 0, 0}, 1, {1, 0, 0}};
    EXPECT_EQ(intersect_CEl(&other_plane, &e, out), 0);
    V_CIRCLE lifted = {{2, 0, 1}, 1, {0, 0, 1}};
    EXPECT_EQ(intersect_CEl(&lifted, &e, out), 0);
    // The normal is reversed, but the plane is the same; here the distance rules out an
    // intersection.
    V_CIRCLE far = {{5, 5, 0}, 1, {0, 0, -1}};
    EXPECT_EQ(intersect_CEl(&far, &e, out), 0);
    V_CIRCLE small_inside = {{0, 0, 0}, 0.2, {0, 0, 1}};
    EXPECT_EQ(intersect_CEl(&small_inside, &e, out), 0);
    // Concentric, r = 1.5: x^2 = 5/3, y^2 = 2.25 - 5/3 in all four quadrants.
    V_CIRCLE mid = {{0, 0, 0}, 1.5, {0, 0, 1}};
    ASSERT_EQ(intersect_CEl(&mid, &e, out), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(std::fabs(out[i].x), std::sqrt(5.0 / 3), 1e-5);
        EXPECT_NEAR(std::fabs(out[i].y), std::sqrt(2.25 - 5.0 / 3), 1e-5);
    }
    // The checks in the loop ignore signs and would accept one point returned four times. This sum
    // requires the points to be spread out.
    EXPECT_GT(std::fabs(out[0].x - out[1].x) + std::fabs(out[0].y - out[1].y) +
                  std::fabs(out[2].x - out[3].x) + std::fabs(out[2].y - out[3].y), 1.0);
}

// Crossings of the circle with the ellipse: sign changes of the implicit function along it.
int sampled_crossings(double a, double b, const V_POINT& c, double r)
{
    return sign_changes([&](double t) {
        V_POINT p = {c.x + r * std::cos(t), c.y + r * std::sin(t), 0};
        return implicit(a, b, p);
    });
}

TEST_F(EllipseTest, CirclesAgainstSampling)
{
    const double a = 2, b = 1;
    V_ELLIPSE e = flat(a, b);
    struct Case {
        V_POINT c;
        double r;
    } cases[] = {{{0.5, 0.8, 0}, 0.6}, {{-1, -1, 0}, 0.9}, {{1.2, -0.3, 0}, 1.5}, {{0, 1.5, 0}, 1}, {{-2.5, 0.5, 0}, 1}};
    // The order of the points is left open: each must satisfy both the ellipse and the circle
    // equation, and the count must match the sampling.
    for (const Case& k : cases) {
        V_CIRCLE c = {k.c, k.r, {0, 0, 1}};
        V_POINT out[4];
        short n = intersect_CEl(&c, &e, out);
        EXPECT_EQ(n, sampled_crossings(a, b, k.c, k.r)) << k.c.x << "," << k.c.y << " r " << k.r;
        for (short i = 0; i < n; ++i) {
            EXPECT_NEAR(implicit(a, b, out[i]), 0.0, 1e-5);
            EXPECT_NEAR(std::hypot(out[i].x - k.c.x, out[i].y - k.c.y), k.r, 1e-5);
        }
    }
    // The same configuration in a tilted plane gives the same points in space.
    V_ELLIPSE t = tilted(a, b);
    // The unit normal of the tilted plane, major x minor. The circle sits on the major vertex with
    // radius 1, like the first one in CircleCases, so the plane coordinates (4/3, +-sqrt(5) / 3)
    // apply again.
    V_VECTOR n = {-std::sqrt(0.5), 0, std::sqrt(0.5)};
    V_CIRCLE c = {on(t, 2, 0), 1, n};
    V_POINT out[4];
    ASSERT_EQ(intersect_CEl(&c, &t, out), 2);
    V_POINT p0 = on(t, 4.0 / 3, std::sqrt(5.0) / 3), p1 = on(t, 4.0 / 3, -std::sqrt(5.0) / 3);
    bool first = std::fabs(out[0].y - p0.y) < 1e-5;
    expect_point(out[first ? 0 : 1], p0.x, p0.y, p0.z);
    expect_point(out[first ? 1 : 0], p1.x, p1.y, p1.z);
}

TEST_F(EllipseTest, TwoEllipses)
{
    V_ELLIPSE e1 = flat(2, 1);
    V_POINT out[4];
    // Turned by 90 degrees: x^2 = y^2 = 4/5.
    V_ELLIPSE turned = flat(2, 1, {0, 0, 0}, PI / 2);
    ASSERT_EQ(intersect_ElEl(&e1, &turned, out), 4);
    const double s = std::sqrt(0.8);
    // In the order of the first ellipse's parameter.
    expect_point(out[0], s, s, 0);
    expect_point(out[1], -s, s, 0);
    expect_point(out[2], -s, -s, 0);
    expect_point(out[3], s, -s, 0);
    // Shifted by 1 along the major axis: x = 0.5, y = +-sqrt(15)/4.
    V_ELLIPSE shifted = flat(2, 1, {1, 0, 0});
    ASSERT_EQ(intersect_ElEl(&e1, &shifted, out), 2);
    expect_point(out[0], 0.5, std::sqrt(15.0) / 4, 0);
    expect_point(out[1], 0.5, -std::sqrt(15.0) / 4, 0);
    V_ELLIPSE apart = flat(2, 1, {10, 0, 0});
    EXPECT_EQ(intersect_ElEl(&e1, &apart, out), 0);
    V_ELLIPSE inside = flat(1, 0.5);
    EXPECT_EQ(intersect_ElEl(&e1, &inside, out), 0);
    // Moved to the origin, this ellipse also passes through (0, 1, 0) and (0, -1, 0), yet 0 is
    // expected: intersections count only for ellipses in a common plane.
    V_ELLIPSE steep = tilted(2, 1);
    steep.center = {0, 0, 0};
    EXPECT_EQ(intersect_ElEl(&e1, &steep, out), 0);
    V_ELLIPSE parallel_off = flat(2, 1, {0, 0, 1});
    EXPECT_EQ(intersect_ElEl(&e1, &parallel_off, out), 0);
}

TEST_F(EllipseTest, ZeroLinearToleranceStillEnds)
{
    // No tolerance set: the fine step falls back to a bounded one.
    zarotoll.linear = 0.0;
    V_ELLIPSE e1 = flat(2, 1), turned = flat(2, 1, {0, 0, 0}, PI / 2);
    V_POINT out[4];
    // The main point is that the call returns at all. The count is checked only against the four
    // slots of out, since accuracy is not defined without a tolerance.
    EXPECT_LE(intersect_ElEl(&e1, &turned, out), 4);
}

}  // namespace
