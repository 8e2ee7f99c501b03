/*
 * Checks intersections of lines, planes, boxes and circles, and the conversions and plane
 * constructions that go with them. The intersection calls return a count and write the points to
 * an array supplied by the caller; 0 covers both no contact and infinitely many shared points,
 * such as a line lying in a plane. The tests also fix the order of the points where callers could
 * come to depend on it, and that order differs between functions. Counts are asserted before
 * points are read, because the output arrays start uninitialised.
 */
#include <cmath>
#include <vector>

#include "geom_tolerance.h"
#include "zarolib/GEOMETRY.h"

namespace {

class Intersect : public GeomTest {};

const double kRoot3_2 = std::sqrt(3.0) / 2;

TEST_F(Intersect, SphericalPoints)
{
    V_SPHPOINT s;
    // The point below is 2 from the origin, its azimuth is 225 degrees, and its polar angle,
    // measured from +z, has cosine -sqrt(2)/2, so 135 degrees.
    const V_POINT onz = {0, 0, 5}, origin = {0, 0, 0}, diag = {1, 1, 0}, below = {-1, -1, -std::sqrt(2.0)};
    convert_P_SPH(&onz, &s);
    EXPECT_DOUBLE_EQ(s.distance, 5);
    // On the z axis the azimuth is marked V_UNDEFINED, but at the origin it is a plain 0, so a
    // test for the marker does not catch the origin.
    EXPECT_EQ(s.azimuth, V_UNDEFINED);
    EXPECT_DOUBLE_EQ(s.polar, 0);
    convert_P_SPH(&origin, &s);
    EXPECT_EQ(s.distance, 0);
    EXPECT_EQ(s.azimuth, 0);
    EXPECT_EQ(s.polar, 0);
    convert_P_SPH(&diag, &s);
    EXPECT_NEAR(s.distance, std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(s.azimuth, V_PI / 4, 1e-12);
    EXPECT_NEAR(s.polar, V_HALF_PI, 1e-12);
    convert_P_SPH(&below, &s);
    EXPECT_NEAR(s.azimuth, 5 * V_PI / 4, 1e-12);
    EXPECT_NEAR(s.polar, 3 * V_PI / 4, 1e-12);
    V_POINT back;
    convert_SPH_P(&s, &back);
    ExpectPointNear(back, below.x, below.y, below.z, 1e-12);
    // The marker must not disturb the way back: at polar angle 0 the azimuth has no influence on
    // the point.
    const V_SPHPOINT pole = {5, V_UNDEFINED, 0};
    convert_SPH_P(&pole, &back);
    ExpectPointNear(back, 0, 0, 5, 1e-15);
}

TEST_F(Intersect, LineLine)
{
    const V_LINE x = {{0, 0, 0}, {1, 0, 0}};
    const V_LINE y = {{0, 0, 0}, {0, 1, 0}};
    const V_LINE xpar = {{0, 3, 0}, {1, 0, 0}};
    // Crosses above the x axis at height 1. Its direction is not parallel to x, so the 0 has to
    // come from the gap between the lines.
    const V_LINE skew = {{0, 0, 1}, {0, 1, 0}};
    const double s = 1 / std::sqrt(3.0);
    // Two lines through (1e4 + 1, 2, 3), far from the origin.
    const V_LINE far1 = {{1e4 + 1 - 5 * s, 2 - 5 * s, 3 - 5 * s}, {s, s, s}};
    const V_LINE far2 = {{1e4 + 1, 2 + 7, 3}, {0, 1, 0}};
    V_POINT p;
    EXPECT_EQ(intersect_LL(&x, &y, &p), 1);
    ExpectPointNear(p, 0, 0, 0);
    EXPECT_EQ(intersect_LL(&x, &xpar, &p), 0);
    EXPECT_EQ(intersect_LL(&x, &skew, &p), 0);
    EXPECT_EQ(intersect_LL(&far1, &far2, &p), 1);
    ExpectPointNear(p, 1e4 + 1, 2, 3, 1e-9);
    EXPECT_EQ(far2.point.y, 9.0);  // inputs unchanged

    const V_LINE2D a = {{0, 1}, {1, 0}}, b = {{3, -5}, {0, 1}}, c = {{9, 4}, {-1, 0}};
    V_POINT2D q;
    EXPECT_EQ(intersect_LL2D(&a, &b, &q), 1);
    EXPECT_NEAR(q.x, 3, 1e-12);
    EXPECT_NEAR(q.y, 1, 1e-12);
    EXPECT_EQ(intersect_LL2D(&a, &c, &q), 0);
}

TEST_F(Intersect, LinePlaneAndPlanes)
{
    const V_PLANE xy = {{0, 0, 2}, {0, 0, 1}};
    // Height 2 is reached after 2 / 0.8 = 2.5 units, where y = 1 + 0.6 * 2.5 = 2.5.
    const V_LINE slope = {{1, 1, 0}, {0, 0.6, 0.8}};
    const V_LINE flat = {{1, 1, 2}, {1, 0, 0}};
    V_POINT p;
    EXPECT_EQ(intersect_LPl(&slope, &xy, &p), 1);
    ExpectPointNear(p, 1, 2.5, 2);
    EXPECT_EQ(intersect_LPl(&flat, &xy, &p), 0);  // lies in it

    const V_PLANE xz = {{0, 4, 0}, {0, 1, 0}}, yz = {{-1, 0, 0}, {1, 0, 0}}, xy2 = {{0, 0, 7}, {0, 0, -1}};
    V_LINE l;
    EXPECT_EQ(intersect_PlPl(&xy, &xz, &l), 1);
    // The planes z = 2 and y = 4 meet in a line along x. Its sense and the x of its point are
    // free, so neither is checked.
    EXPECT_NEAR(std::fabs(l.dir.x), 1, 1e-12);
    EXPECT_NEAR(l.point.y, 4, 1e-12);
    EXPECT_NEAR(l.point.z, 2, 1e-12);
    EXPECT_EQ(intersect_PlPl(&xy, &xy2, &l), 0);
    EXPECT_EQ(intersect_PlPlPl(&xy, &xz, &yz, &p), 1);
    ExpectPointNear(p, -1, 4, 2);
    EXPECT_EQ(intersect_PlPlPl(&xy, &xy2, &yz, &p), 0);
}

TEST_F(Intersect, LineBox)
{
    const V_BOUNDS box = {{-1, -1, -1}, {1, 1, 1}};
    const V_LINE x = {{0, 0, 0}, {1, 0, 0}};
    const V_LINE miss = {{0, 5, 0}, {1, 0, 0}};
    const V_LINE vertical = {{0.5, 0.5, 9}, {0, 0, -1}};
    V_POINT out[2];
    // The high face comes first for both lines, although x runs towards it and vertical runs away
    // from it. The order therefore does not tell entry from exit.
    ASSERT_EQ(intersect_LB(&x, &box, out), 2);
    ExpectPointNear(out[0], 1, 0, 0);
    ExpectPointNear(out[1], -1, 0, 0);
    EXPECT_EQ(intersect_LB(&miss, &box, out), 0);
    // A null output array is allowed when only the count is wanted.
    EXPECT_EQ(intersect_LB(&vertical, &box, nullptr), 2);
    ASSERT_EQ(intersect_LB(&vertical, &box, out), 2);
    ExpectPointNear(out[0], 0.5, 0.5, 1);
    ExpectPointNear(out[1], 0.5, 0.5, -1);
}

TEST_F(Intersect, LineCircle)
{
    const V_CIRCLE unit = {{0, 0, 0}, 1, {0, 0, 1}};
    struct Case {
        V_LINE line;
        // -1 stands for a line that pierces the circle's plane at a point of the circle. One point
        // is written then too, so callers must not take a negative value as a failure.
        short count;
        std::vector<V_POINT> points;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, 2, {{-1, 0, 0}, {1, 0, 0}}},
        {{{0, 1, 0}, {1, 0, 0}}, 1, {{0, 1, 0}}},
        {{{1, 0, -5}, {0, 0, 1}}, -1, {{1, 0, 0}}},
        {{{2, 0, -5}, {0, 0, 1}}, 0, {}},
        {{{0, 2, 0}, {1, 0, 0}}, 0, {}},
        {{{0, 0.5, 0}, {1, 0, 0}}, 2, {{-kRoot3_2, 0.5, 0}, {kRoot3_2, 0.5, 0}}},
    };
    for (const Case& c : cases) {
        V_POINT out[2];
        ASSERT_EQ(intersect_LC(&c.line, &unit, out), c.count);
        // Runs over the expected points and not up to count, which would skip the check for the -1
        // case.
        for (size_t i = 0; i < c.points.size(); ++i)
            ExpectPointNear(out[i], c.points[i].x, c.points[i].y, c.points[i].z, 1e-12);
    }

    const V_CIRCLE2D c2 = {{0, 0}, 1};
    const V_LINE2D x2 = {{0, 0}, {1, 0}}, tangent = {{0, -1}, {1, 0}}, away = {{0, 3}, {1, 0}};
    V_POINT2D o[2];
    ASSERT_EQ(intersect_LC2D(&x2, &c2, o), 2);
    // Here the crossing farther along the line comes first, the opposite of the order expected
    // from intersect_LC above.
    EXPECT_NEAR(o[0].x, 1, 1e-12);
    EXPECT_NEAR(o[1].x, -1, 1e-12);
    ASSERT_EQ(intersect_LC2D(&tangent, &c2, o), 1);
    EXPECT_NEAR(o[0].y, -1, 1e-12);
    EXPECT_EQ(intersect_LC2D(&away, &c2, o), 0);
}

TEST_F(Intersect, CircleCircle)
{
    struct Case {
        // The cases go by centre distance d against the radii: two points for d = 1 with radii 1
        // and 1, touching at d = 2 = 1 + 1 from outside and at d = 1 = 2 - 1 from inside, and
        // nothing for d = 0.5 below 3 - 1.
        V_CIRCLE a, b;
        short count;
        std::vector<V_POINT> points;
    };
    const V_VECTOR z = {0, 0, 1};
    const Case cases[] = {
        {{{0, 0, 0}, 1, z}, {{1, 0, 0}, 1, z}, 2, {{0.5, kRoot3_2, 0}, {0.5, -kRoot3_2, 0}}},
        {{{0, 0, 0}, 1, z}, {{2, 0, 0}, 1, z}, 1, {{1, 0, 0}}},
        {{{0, 0, 0}, 1, z}, {{0, 0, 0}, 1, z}, 0, {}},        // same circle
        {{{0, 0, 0}, 3, z}, {{0.5, 0, 0}, 1, z}, 0, {}},      // one inside the other
        {{{0, 0, 0}, 1, z}, {{5, 0, 0}, 1, z}, 0, {}},        // apart
        {{{0, 0, 0}, 2, z}, {{1, 0, 0}, 1, z}, 1, {{2, 0, 0}}},  // internally tangent
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const Case& c = cases[k];
        V_POINT out[2];
        ASSERT_EQ(intersect_CC(&c.a, &c.b, out), c.count) << k;
        for (size_t i = 0; i < c.points.size(); ++i)
            ExpectPointNear(out[i], c.points[i].x, c.points[i].y, c.points[i].z, 1e-9);
    }
    // Different planes: unit circle in XY and the circle in the YZ plane about
    // (0, 0, 0.5) through (0, +-1, 0).
    const V_CIRCLE xy = {{0, 0, 0}, 1, z};
    // At y = +-1 and z = 0 the squared distance to the centre is 1 + 0.25, hence the radius
    // sqrt(1.25).
    const V_CIRCLE yz = {{0, 0, 0.5}, std::sqrt(1.25), {1, 0, 0}};
    V_POINT out[2];
    ASSERT_EQ(intersect_CC(&xy, &yz, out), 2);
    // The order of the two points is left open: the absolute value and the zero sum of the y
    // values accept either.
    EXPECT_NEAR(std::fabs(out[0].y), 1, 1e-9);
    EXPECT_NEAR(out[0].y + out[1].y, 0, 1e-9);
    EXPECT_NEAR(out[0].z, 0, 1e-9);
    // Crosses the common line at (0, +-0.33, 0), where the first circle is not.
    const V_CIRCLE yz_small = {{0, 0, 0.5}, 0.6, {1, 0, 0}};
    EXPECT_EQ(intersect_CC(&xy, &yz_small, out), 0);

    const V_CIRCLE2D a = {{0, 0}, 1}, b = {{1, 0}, 1}, t = {{0, 2}, 1};
    V_POINT2D o[2];
    ASSERT_EQ(intersect_CC2D(&a, &b, o), 2);
    EXPECT_NEAR(o[0].x, 0.5, 1e-12);
    EXPECT_NEAR(o[0].y, kRoot3_2, 1e-12);
    EXPECT_NEAR(o[1].y, -kRoot3_2, 1e-12);
    ASSERT_EQ(intersect_CC2D(&a, &t, o), 1);
    EXPECT_NEAR(o[0].y, 1, 1e-12);
}

TEST_F(Intersect, BoxRelations)
{
    const V_BOUNDS unit = {{0, 0, 0}, {1, 1, 1}};
    const V_BOUNDS inner = {{0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}};
    const V_BOUNDS face = {{1, 0, 0}, {2, 1, 1}};
    const V_BOUNDS far = {{2, 0, 0}, {3, 1, 1}};
    const V_BOUNDS shifted = {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}};
    // The relation is not symmetric: the first box within the second gives BB_INSIDE, but the
    // first around the second is a plain BB_OVERLAP. Boxes that share just a face overlap as well.
    EXPECT_EQ(overlap_BB(&unit, &unit), BB_EQUAL);
    EXPECT_EQ(overlap_BB(&inner, &unit), BB_INSIDE);
    EXPECT_EQ(overlap_BB(&unit, &inner), BB_OVERLAP);
    EXPECT_EQ(overlap_BB(&unit, &face), BB_OVERLAP);
    EXPECT_EQ(overlap_BB(&unit, &far), BB_APART);
    EXPECT_EQ(overlap_BB(&unit, &shifted), BB_OVERLAP);

    V_POINT c[8];
    convert_BOUNDS_P(&unit, c);
    // The corners go around the bottom face and then around the top one. Counting x, y, z in
    // binary would put (0, 1, 0) at index 2 and (1, 1, 1) at index 7, so these indices tell the
    // two orders apart.
    ExpectPointNear(c[2], 1, 1, 0, 0);
    ExpectPointNear(c[4], 0, 0, 1, 0);
    ExpectPointNear(c[7], 0, 1, 1, 0);
}

TEST_F(Intersect, PlaneConstructions)
{
    V_PLANE pl;
    const V_POINT o = {0, 0, 0}, x = {1, 0, 0}, y = {0, 1, 0}, x2 = {2, 0, 0};
    EXPECT_EQ(plane_PPP(&o, &x, &y, &pl), PLANE_OK);
    // The sign is part of the contract: the normal is (x - o) x (y - o), so swapping two of the
    // points would flip it.
    ExpectVectorNear(pl.normal, 0, 0, 1);
    EXPECT_EQ(plane_PPP(&o, &x, &x2, &pl), PLANE_DEGENERATE);
    EXPECT_EQ(plane_PPP(&o, &o, &y, &pl), PLANE_DEGENERATE);

    const V_LINE xl = {{0, 0, 0}, {1, 0, 0}}, yl = {{0, 0, 0}, {0, 1, 0}}, skew = {{0, 0, 1}, {0, 1, 0}};
    const V_POINT above = {5, 0, 2};
    EXPECT_EQ(plane_PL(&above, &xl, &pl), PLANE_OK);
    ExpectVectorNear(pl.normal, 0, -1, 0);  // (0, 0, -1) x (1, 0, 0)
    EXPECT_EQ(plane_PL(&x2, &xl, &pl), PLANE_DEGENERATE);
    EXPECT_EQ(plane_LL(&xl, &yl, &pl), PLANE_OK);
    ExpectVectorNear(pl.normal, 0, 0, 1);
    // Skew lines share no plane, and are reported with the same code as collinear points.
    EXPECT_EQ(plane_LL(&xl, &skew, &pl), PLANE_DEGENERATE);
}

TEST_F(Intersect, CurveConversions)
{
    const V_SEGM s = {{1, 1, 1}, {1, 4, 5}};
    V_LINE l;
    convert_S_L(&s, &l);
    ExpectVectorNear(l.dir, 0, 0.6, 0.8);
    // A zero-length segment has no direction; exact zeros are expected, where dividing by the
    // length would give NaN. Users of the line must be ready for a zero direction.
    const V_SEGM dot = {{1, 1, 1}, {1, 1, 1}};
    convert_S_L(&dot, &l);
    ExpectVectorNear(l.dir, 0, 0, 0, 0);

    // The radius keeps its sign in the arc, but the start and end are placed with its absolute
    // value, at x = 2 and not -2.
    const V_CIRCLE c = {{0, 0, 0}, -2, {0, 0, 1}};
    V_ARC a;
    convert_C_A(&c, &a);
    ExpectPointNear(a.start, 2, 0, 0);
    ExpectPointNear(a.end, 2, 0, 0);
    EXPECT_EQ(a.radius, -2);

    // Both ends of the arc sit at the end of the major axis, (1, 0, 0) + 3 * (0, 1, 0) = (1, 3,
    // 0). Equal ends stand for the whole ellipse.
    const V_ELLIPSE e = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 3, 1};
    V_ELLIPTICALARC ea;
    convert_E_Ea(&e, &ea);
    ExpectPointNear(ea.start, 1, 3, 0);
    ExpectPointNear(ea.end, 1, 3, 0);
    V_ELLIPSE back;
    convert_Ea_E(&ea, &back);
    EXPECT_EQ(back.minor_radius, 1);
    EXPECT_EQ(back.minor_axis.x, -1);
}

}  // namespace
