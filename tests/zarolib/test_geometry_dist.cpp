/*
 * Checks the distance and coplanarity functions against values known by construction, comparing
 * the line-circle distance with a brute-force search over the circle as well. Inputs near the
 * tolerance are written as fractions or multiples of kLinTol, so the checks on either side of the
 * limit move with it. The expected values fix a convention for the snapped distances: an offset
 * below the tolerance counts as exactly 0, and one above it comes back unrounded. Directions and
 * normals are given as unit vectors, because the dot products in the expected values are read
 * directly as lengths or cosines.
 */
#include <cmath>

#include "geom_tolerance.h"
#include "zarolib/GEOMETRY.h"

namespace {

class Dist : public GeomTest {};

// Divides by the length with no guard, so the arguments must not all be zero: 0/0 would put NaN
// into the vector. For example, unit(1, 2, 2) has length 3 and gives (1/3, 2/3, 2/3).
V_VECTOR unit(double x, double y, double z)
{
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

// Distance between a line and a circle by brute force over the circle, each point's
// distance to the line taken from the closed form |w|^2 - (w.d)^2.
double brute_dist_LC(const V_LINE& l, const V_CIRCLE& c)
{
    // The scan covers a full turn, so the result does not depend on where the x axis points in the
    // circle's plane, as long as x and y are perpendicular unit vectors in it.
    V_VECTOR n = c.normal, x, y;
    nvector_arbitraryaxis(&n, &x, &y);
    const double r = std::fabs(c.radius);
    double best = 1e300;
    // Neighbouring samples are about 1.57e-5 radians apart. Around a smooth minimum the error
    // grows with the square of the miss, which for radius 2 is about 1.6e-5 at worst, so it stays
    // well below the 1e-7 allowed in LineCircleDistance.
    const int samples = 400000;
    for (int i = 0; i < samples; ++i) {
        const double t = V_TWO_PI * i / samples;
        const double w[3] = {c.center.x + r * (std::cos(t) * x.x + std::sin(t) * y.x) - l.point.x,
                             c.center.y + r * (std::cos(t) * x.y + std::sin(t) * y.y) - l.point.y,
                             c.center.z + r * (std::cos(t) * x.z + std::sin(t) * y.z) - l.point.z};
        // This is the length of w along the line only if l.dir is a unit vector; otherwise the
        // subtraction below would not leave the squared distance.
        const double wd = w[0] * l.dir.x + w[1] * l.dir.y + w[2] * l.dir.z;
        const double d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] - wd * wd;
        // For a sample on the line the subtraction can round to slightly below zero, and sqrt
        // would then give NaN, hence the clamp.
        best = std::fmin(best, std::sqrt(std::fmax(0.0, d2)));
    }
    return best;
}

TEST_F(Dist, PointDistancesSnapAndReal)
{
    // The point near is off by 0.9 T on each axis, so it lies about 1.56 T away. It is still
    // expected to be coincident while its distance is not 0: coincidence goes by coordinate, not
    // by distance.
    const V_POINT o = {0, 0, 0}, half = {0.5 * kLinTol, 0, 0}, near = {0.9 * kLinTol, 0.9 * kLinTol, 0.9 * kLinTol};
    EXPECT_EQ(dist_PP(&o, &half), 0.0);
    // The real_ variant returns the same half tolerance that dist_PP snaps to 0.
    EXPECT_DOUBLE_EQ(real_dist_PP(&o, &half), 0.5 * kLinTol);
    EXPECT_EQ(coincident_points(&o, &near), 1);
    EXPECT_NE(dist_PP(&o, &near), 0.0);
    const V_POINT off = {1.1 * kLinTol, 0, 0};
    EXPECT_EQ(coincident_points(&o, &off), 0);
    const V_POINT2D a = {0, 0}, b = {3, 4}, c = {0.5 * kLinTol, 0};
    EXPECT_DOUBLE_EQ(dist_PP2D(&a, &b), 5);
    EXPECT_EQ(coincident_points_2D(&a, &c), 1);
}

TEST_F(Dist, PointLineAndLineLine)
{
    const V_LINE x = {{0, 0, 0}, {1, 0, 0}};
    // p is sqrt(3^2 + 4^2) = 5 from the x axis, its x of 4 playing no part. The point on lies
    // behind the line's own point, which still counts because the line has no ends.
    const V_POINT p = {4, 3, -4}, on = {-2, 0, 0};
    EXPECT_DOUBLE_EQ(dist_PL(&p, &x), 5);
    EXPECT_DOUBLE_EQ(real_dist_PL(&p, &x), 5);
    EXPECT_EQ(dist_PL(&on, &x), 0);

    const V_LINE ylift = {{0, 0, 3}, {0, 1, 0}};
    // The direction is opposite to that of x, so the parallel case has to be recognised whatever
    // the sign.
    const V_LINE xpar = {{7, 2, 0}, {-1, 0, 0}};
    const V_LINE diag = {{1, 1, 1}, unit(1, 1, 0)};
    EXPECT_DOUBLE_EQ(dist_LL(&x, &ylift), 3);
    EXPECT_DOUBLE_EQ(dist_LL(&x, &xpar), 2);
    EXPECT_NEAR(dist_LL(&x, &diag), 1, 1e-12);
}

// A point far along a line and slightly off it: the unit vector from the
// line's point to it lies within the tolerance of the direction, but its
// distance is far above the tolerance. Points built as P + s D + d N with N
// a unit normal of D, so d is the distance by construction.
TEST_F(Dist, PointFarAlongALineKeepsItsDistance)
{
    struct Row {
        const char* name;
        V_LINE line;
        V_VECTOR normal;  // unit, perpendicular to the direction
        double s, d;      // along and off the line
    };
    // In the first row the direction from the line's point to p differs from the line's by about
    // 5e-3 / 1e4 = 5e-7. The negative s in the second row puts the point behind the line's point.
    // The last two rows stand on either side of the tolerance, at 2 T and half T.
    const Row rows[] = {
        {"x axis, 1e4 along, 5e-3 off", {{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}, 1e4, 5e-3},
        {"x axis, 1e6 along, 0.1 off", {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1}, -1e6, 0.1},
        {"skew line, 3e5 along, 2e-2 off", {{7, -3, 2}, unit(1, 2, 2)}, unit(2, -1, 0), 3e5, 2e-2},
        {"near the line's point, 2 T off", {{1, 1, 1}, {0, 1, 0}}, {0, 0, -1}, 0.0, 2 * kLinTol},
        {"far along, half T off", {{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}, 1e5, 0.5 * kLinTol},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const V_LINE& l = r.line;
        const V_POINT p = {l.point.x + r.s * l.dir.x + r.d * r.normal.x,
                           l.point.y + r.s * l.dir.y + r.d * r.normal.y,
                           l.point.z + r.s * l.dir.z + r.d * r.normal.z};
        const bool on = r.d < kLinTol;
        const double eps = 1e-14 * (std::fabs(r.s) + 10.0);  // rounding of the far point's coordinates
        V_VECTOR u;
        V_PLANE pl;
        // A point on the line has no direction towards it and spans no plane with it, so the calls
        // must report that, and the checks on u and pl below are skipped.
        if (on) {
            EXPECT_EQ(dist_PL(&p, &l), 0.0);
            EXPECT_EQ(nvector_PL(&p, &l, &u), 1);
            EXPECT_EQ(plane_PL(&p, &l, &pl), PLANE_DEGENERATE);
            continue;
        }
        EXPECT_NEAR(dist_PL(&p, &l), r.d, eps);
        // ASSERT rather than EXPECT, because u is meaningful only when the call succeeds; a
        // failure here ends the test, later rows included.
        ASSERT_EQ(nvector_PL(&p, &l, &u), 0);
        // From the point towards the line: minus the offset normal.
        ExpectVectorNear(u, -r.normal.x, -r.normal.y, -r.normal.z, 1e-6);
        ASSERT_EQ(plane_PL(&p, &l, &pl), PLANE_OK);
        // The plane holds the line and the point: its normal is D x N up to sign.
        V_VECTOR dn;
        aXb(&l.dir, &r.normal, &dn);
        // D and N are perpendicular unit vectors, so their cross product is a unit vector too and
        // the dot product is the cosine between the normals. The absolute value accepts either
        // orientation.
        EXPECT_NEAR(std::fabs(real_adotb(&pl.normal, &dn)), 1.0, 1e-9);
    }
}

TEST_F(Dist, PlaneDistancesAreSigned)
{
    // The sign follows the normal: (p - q).n = 5 * -1 = -5 here. For up2 the point measured is the
    // origin, which lies 2 below a plane facing up, giving -2.
    const V_PLANE down = {{0, 0, 0}, {0, 0, -1}};
    const V_PLANE up2 = {{0, 0, 2}, {0, 0, 1}};
    const V_POINT p = {0, 0, 5};
    EXPECT_DOUBLE_EQ(dist_PPl(&p, &down), -5);
    EXPECT_DOUBLE_EQ(dist_PlOrigin(&up2), -2);
}

TEST_F(Dist, ArcAngleAndLength)
{
    V_ARC a = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_NEAR(arc_angle(&a), V_HALF_PI, 1e-12);
    // The ends stay where they are, but turning about the opposite normal goes the long way round:
    // 3/4 of a turn instead of 1/4.
    a.normal = {0, 0, -1};
    EXPECT_NEAR(arc_angle(&a), 3 * V_HALF_PI, 1e-12);
    // The length is the angle times the absolute radius, 3/2 pi * 2 = 3 pi. The ends still lie at
    // distance 1, so the radius comes from the field and not from the points.
    a.radius = -2;
    EXPECT_NEAR(arc_length(&a), 3 * V_PI, 1e-12);
    // With equal ends the angle is 0, although point_in_arc_extents takes such an arc as the full
    // circle. Code that needs the full turn must handle this case itself.
    a.end = a.start;
    EXPECT_EQ(arc_angle(&a), 0);
    const V_ARC2D b = {{1, 1}, {2, 1}, {0, 1}, 1};
    EXPECT_NEAR(arc_angle_2D(&b), V_PI, 1e-12);
    EXPECT_NEAR(arc_length_2D(&b), V_PI, 1e-12);
}

TEST_F(Dist, ClosestPointLineLine)
{
    const V_LINE x = {{0, 0, 0}, {1, 0, 0}};
    const V_LINE y = {{5, 0, 3}, {0, 1, 0}};
    const V_LINE xpar = {{2, 2, 0}, {1, 0, 0}};
    const V_LINE slant = {{0, 4, 2}, unit(1, -1, 0)};  // passes over (4, 0, 2)
    V_POINT out;
    // The result lies on the first line, so swapping the arguments would give (5, 0, 3) here.
    closest_point_LL(&x, &y, &out);
    ExpectPointNear(out, 5, 0, 0, 1e-12);
    // Parallel lines have no unique closest point; the first line's own point is expected,
    // exactly.
    closest_point_LL(&x, &xpar, &out);
    ExpectPointNear(out, 0, 0, 0, 0);
    closest_point_LL(&x, &slant, &out);
    ExpectPointNear(out, 4, 0, 0, 1e-12);
}

TEST_F(Dist, ClosestPointLineCircle)
{
    const V_CIRCLE c = {{0, 0, 0}, 1, {0, 0, 1}};
    V_POINT out[2];
    const V_LINE above = {{0, 0, 5}, {1, 0, 0}};
    // out[0] lies on the line and out[1] on the circle. Both ends of the diameter, x = -1 and x =
    // 1, are 5 away; the one met first along the direction is expected.
    closest_point_LC(&above, &c, out);
    ExpectPointNear(out[0], -1, 0, 5, 1e-12);
    ExpectPointNear(out[1], -1, 0, 0, 1e-12);

    const V_LINE x = {{0, 0, 0}, {1, 0, 0}};
    closest_point_LC(&x, &c, out);
    // The line meets the circle twice, so the test asks only that the two points coincide, not
    // which crossing was chosen.
    EXPECT_EQ(dist_PP(&out[0], &out[1]), 0);

    const V_LINE beside = {{3, 0, 0}, {0, 1, 0}};  // in the plane, missing the circle
    closest_point_LC(&beside, &c, out);
    ExpectPointNear(out[0], 3, 0, 0, 1e-12);
    ExpectPointNear(out[1], 1, 0, 0, 1e-12);

    const V_LINE axis = {{0, 0, -2}, {0, 0, 1}};  // along the normal through the centre
    closest_point_LC(&axis, &c, out);
    ExpectPointNear(out[0], 0, 0, 0, 1e-12);
    // From the axis the whole circle is equally far, so out[1] may be any of its points and just
    // its distance is fixed.
    EXPECT_NEAR(dist_PP(&out[0], &out[1]), 1, 1e-12);
}

// The true distance, closed forms first, then general positions against brute force.
TEST_F(Dist, LineCircleDistance)
{
    const V_CIRCLE c = {{0, 0, 0}, 2, {0, 0, 1}};
    const struct {
        V_LINE l;
        double expected;
    } closed[] = {
        {{{0, 0, 0}, {1, 0, 0}}, 0},                    // diameter
        {{{5, 0, 0}, {0, 1, 0}}, 3},                    // in the plane, outside
        {{{5, 0, 4}, {0, 1, 0}}, 5},                    // parallel, 3 out and 4 up
        {{{1, 0, 3}, {0, 1, 0}}, 3},                    // parallel above a chord
        {{{0, 0, 7}, {0, 0, 1}}, 2},                    // the axis
        {{{2, 0, -1}, {0, 0, 1}}, 0},                   // pierces the circle
        {{{3, 0, -1}, {0, 0, 1}}, 1},                   // pierces the plane outside
    };
    for (const auto& k : closed) {
        EXPECT_NEAR(dist_LC(&k.l, &c), k.expected, 1e-9) << k.l.point.x << " " << k.l.point.z;
    }
    const V_LINE general[] = {
        {{0, 0, 2}, unit(1, 0, 1)},
        {{0.3, -4, 1.5}, unit(0.2, 1, 0.3)},
        {{-1, 2, -3}, unit(0.5, -0.3, 1)},
        {{10, 10, 10}, unit(-1, -1, -0.2)},
    };
    for (const V_LINE& l : general) EXPECT_NEAR(dist_LC(&l, &c), brute_dist_LC(l, c), 1e-7);
    // A centre off the origin and a slanted normal show that the result does not rely on the
    // circle lying in the XY plane.
    const V_CIRCLE tilted = {{1, -2, 0.5}, 1.5, unit(0.3, -0.5, 0.8)};
    for (const V_LINE& l : general) EXPECT_NEAR(dist_LC(&l, &tilted), brute_dist_LC(l, tilted), 1e-7);
}

TEST_F(Dist, Coplanarity)
{
    const V_PLANE xy = {{0, 0, 0}, {0, 0, 1}};
    // Same plane, given by another of its points and the opposite normal; neither may change the
    // answer.
    const V_PLANE xy_flip = {{3, 4, 0}, {0, 0, -1}};
    const V_PLANE xy_lift = {{0, 0, 2 * kLinTol}, {0, 0, 1}};
    EXPECT_EQ(coplaner(&xy, &xy_flip), 1);
    EXPECT_EQ(coplaner(&xy, &xy_lift), 0);

    const V_POINT p = {5, 5, 0.5 * kLinTol}, q = {0, 0, 1};
    EXPECT_EQ(coplaner_PPl(&p, &xy), 1);
    EXPECT_EQ(coplaner_PPl(&q, &xy), 0);
    // Both lines pass through a point of the plane, so it is the direction that rules out the
    // second.
    const V_LINE in = {{1, 1, 0}, {1, 0, 0}}, up = {{1, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(coplaner_LPl(&in, &xy), 1);
    EXPECT_EQ(coplaner_LPl(&up, &xy), 0);
    // The zero-length segment has no direction to test, so its point alone decides.
    const V_SEGM s = {{0, 0, 0}, {1, 1, 0}}, dot = {{2, 2, 0}, {2, 2, 0}}, rising = {{0, 0, 0}, {1, 0, 1}};
    EXPECT_EQ(coplaner_SPl(&s, &xy), 1);
    EXPECT_EQ(coplaner_SPl(&dot, &xy), 1);
    EXPECT_EQ(coplaner_SPl(&rising, &xy), 0);

    const V_CIRCLE c = {{1, 1, 0}, 1, {0, 0, -1}}, c2 = {{4, 4, 0}, 2, {0, 0, 1}}, cup = {{1, 1, 1}, 1, {0, 0, 1}};
    EXPECT_EQ(coplaner_CPl(&c, &xy), 1);
    EXPECT_EQ(coplaner_CPl(&cup, &xy), 0);
    EXPECT_EQ(coplaner_CC(&c, &c2), 1);
    EXPECT_EQ(coplaner_CC(&c, &cup), 0);
    const V_ARC a = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(coplaner_APl(&a, &xy), 1);
    EXPECT_EQ(coplaner_CA(&c, &a), 1);
    EXPECT_EQ(coplaner_AA(&a, &a), 1);
    // This point is about 0.42 from the centre of a radius 1 arc: being in the curve's plane is
    // enough, it need not lie on the curve.
    const V_POINT on = {0.3, 0.3, 0};
    EXPECT_EQ(coplaner_PA(&on, &a), 1);
    EXPECT_EQ(coplaner_PC(&q, &c), 0);

    const V_ELLIPSE e = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 2, 1};
    V_ELLIPTICALARC ea;
    convert_E_Ea(&e, &ea);
    EXPECT_EQ(coplaner_EPl(&e, &xy), 1);
    EXPECT_EQ(coplaner_EaPl(&ea, &xy), 1);
    EXPECT_EQ(coplaner_PE(&on, &e), 1);
    EXPECT_EQ(coplaner_PEa(&q, &ea), 0);
    // The centre is in the plane but the major axis points out of it, so testing the centre alone
    // would accept this ellipse.
    const V_ELLIPSE standing = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2, 1};
    EXPECT_EQ(coplaner_EPl(&standing, &xy), 0);

    V_TEXT t = {};
    t.point = {1, 2, 0};
    t.normal = {0, 0, 1};
    EXPECT_EQ(coplaner_TPl(&t, &xy), 1);
    t.normal = {1, 0, 0};
    EXPECT_EQ(coplaner_TPl(&t, &xy), 0);
}

}  // namespace
