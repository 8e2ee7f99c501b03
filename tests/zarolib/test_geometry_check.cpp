// Superimposition, validation, tolerance tests, duplicates and angle helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"

namespace {

// The cases are scaled by this value: offsets of T / 2 must count as equal, offsets of 2T or 3T as
// different. It has to match the linear tolerance the fixture sets.
constexpr double T = 1e-6;

// Linear tolerance T, angular tolerance 1e-6.
class GeometryCheck : public bsptest::SplineTest {};

V_ELEMENT segm(V_POINT a, V_POINT b)
{
    V_ELEMENT e;
    e.type = V_ELEM_SEGM;
    e.segm = {a, b};
    return e;
}

V_ELEMENT line(V_POINT p, V_VECTOR d)
{
    V_ELEMENT e;
    e.type = V_ELEM_LINE;
    e.line = {p, d};
    return e;
}

V_ELEMENT circle(double r, V_VECTOR n)
{
    V_ELEMENT e;
    e.type = V_ELEM_CIRCLE;
    e.circle = {{0, 0, 0}, r, n};
    return e;
}

// An arc of the unit circle about the origin, running counterclockwise from s to t as seen from
// the tip of n. Reversing n therefore selects the complementary arc between the same points.
// Nothing here checks that s and t lie on the circle.
V_ELEMENT arc(V_VECTOR n, V_POINT s, V_POINT t)
{
    V_ELEMENT e;
    e.type = V_ELEM_ARC;
    e.arc = {{0, 0, 0}, 1.0, n, s, t};
    return e;
}

const V_VECTOR up{0, 0, 1}, down{0, 0, -1};
// cos 30 degrees; with 0.5 it gives the points at 30 and 60 degrees that bound the twelfth of a
// circle.
const double c30 = std::sqrt(3.0) / 2;

}  // namespace

TEST_F(GeometryCheck, Superimposition)
{
    struct Row {
        const char* name;
        V_ELEMENT a, b;
        short want;
    };
    V_ELEMENT ell;
    ell.type = V_ELEM_ELLIPSE;
    ell.ellipse = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    // The expected codes read from the first element: 5 is the same curve run backwards, 4 the
    // same curve, 3 the first lies within the second, 2 the first contains the second, 1 a partial
    // match and 0 no match. Arcs that share just their end points, as the quarter and the other
    // three do, still give 1. An ellipse paired with itself gives 0, so 0 does not prove that two
    // elements differ.
    const Row rows[] = {
        {"segment reversed", segm({0, 0, 0}, {1, 0, 0}), segm({1, 0, 0}, {0, 0, 0}), 5},
        {"segment the same", segm({0, 0, 0}, {1, 0, 0}), segm({0, 0, 0}, {1, 0, 0}), 4},
        {"segment inside a longer one", segm({1, 0, 0}, {2, 0, 0}), segm({0, 0, 0}, {3, 0, 0}), 3},
        {"longer holds the second", segm({0, 0, 0}, {3, 0, 0}), segm({1, 0, 0}, {2, 0, 0}), 2},
        {"overlapping in part", segm({0, 0, 0}, {2, 0, 0}), segm({1, 0, 0}, {3, 0, 0}), 1},
        {"parallel line 2T away", segm({0, 0, 0}, {1, 0, 0}), line({0, 2 * T, 0}, {1, 0, 0}), 0},
        {"segment on a line", segm({0, 0, 0}, {1, 0, 0}), line({5, 0, 0}, {-1, 0, 0}), 3},
        {"line holding a segment", line({5, 0, 0}, {1, 0, 0}), segm({0, 0, 0}, {1, 0, 0}), 2},
        {"circles with opposite normals", circle(1, up), circle(1, down), 5},
        {"circle and its arc", circle(1, up), arc(up, {1, 0, 0}, {0, 1, 0}), 2},
        {"arc and its circle", arc(up, {1, 0, 0}, {0, 1, 0}), circle(1, up), 3},
        {"quarter and its reverse", arc(up, {1, 0, 0}, {0, 1, 0}), arc(down, {0, 1, 0}, {1, 0, 0}), 5},
        {"quarter and the other three", arc(up, {1, 0, 0}, {0, 1, 0}), arc(down, {1, 0, 0}, {0, 1, 0}), 1},
        {"quarter holds a twelfth", arc(up, {1, 0, 0}, {0, 1, 0}), arc(up, {c30, 0.5, 0}, {0.5, c30, 0}), 2},
        {"twelfth in a quarter", arc(up, {c30, 0.5, 0}, {0.5, c30, 0}), arc(up, {1, 0, 0}, {0, 1, 0}), 3},
        {"two ellipses", ell, ell, 0},
        {"ellipse and circle", ell, circle(1, up), 0},
        {"circle and segment", circle(1, up), segm({0, 0, 0}, {1, 0, 0}), 0},
    };
    for (const Row& row : rows) {
        V_ELEMENT a = row.a, b = row.b;
        EXPECT_EQ(check_superimposed(&a, &b), row.want) << row.name;
    }
}

TEST_F(GeometryCheck, ValidationReportsTheFirstDefect)
{
    struct Row {
        const char* name;
        V_ELEMENT e;
        short mode, want;
    };
    V_ELEMENT pt;
    pt.type = V_ELEM_POINT;
    pt.point = {2e5, 0, 0};
    V_ELEMENT user;
    user.type = V_ELEM_USERDEF;
    // A circle off the range with a bad normal: two defects, not their sum.
    V_ELEMENT two = circle(1, {0, 0, 2});
    two.circle.center = {3e5, 0, 0};
    V_ELEMENT nan_pt = pt;
    // A NaN compares false with every limit, so a plain "greater than the limit" test would let it
    // through.
    nan_pt.point = {std::nan(""), 0, 0};
    const Row rows[] = {
        {"point out of range", pt, 0, 2},
        {"point not a number", nan_pt, 0, 2},
        {"segment with both ends out of range", segm({2e5, 0, 0}, {3e5, 0, 0}), 0, 2},
        {"zero-length segment", segm({1, 1, 1}, {1, 1, 1}), 0, 4},
        {"point and bad vector", two, 0, 2},
        {"negative radius", circle(-1, up), 0, 6},
        {"arc start on end", arc(up, {1, 0, 0}, {1, 0, 0}), 0, 4},
        {"user-defined", user, 0, 3},
    };
    for (const Row& row : rows) {
        // validate_E can write to its element, even in mode 0 as the text case below shows, so it
        // works on a copy.
        V_ELEMENT e = row.e;
        EXPECT_EQ(validate_E(&e, row.mode), row.want) << row.name;
    }
}

TEST_F(GeometryCheck, ValidationRepairs)
{
    // Mode 1 repairs and then returns 0. A negative radius is made positive and the normal is
    // flipped along with it, which turns the direction of travel around.
    V_ELEMENT c = circle(-1, up);
    EXPECT_EQ(validate_E(&c, 1), 0);
    EXPECT_EQ(c.circle.radius, 1.0);
    EXPECT_EQ(c.circle.normal.z, -1.0);

    // The end is 2T off the unit circle. Mode 0 reports this as 10 and must leave the point alone,
    // so that mode 1 still has something to repair; the repair pulls the end back to radius 1.
    V_ELEMENT a = arc(up, {1, 0, 0}, {0, 1 + 2 * T, 0});
    EXPECT_EQ(validate_E(&a, 0), 10);
    EXPECT_EQ(validate_E(&a, 1), 0);
    EXPECT_NEAR(a.arc.end.y, 1.0, 1e-12);

    V_VECTOR v{2, 0, 0};
    EXPECT_EQ(validate_V(&v, 0), 1);
    EXPECT_EQ(validate_V(&v, 1), 0);
    EXPECT_EQ(v.x, 1.0);

    V_ELEMENT t;
    t.type = V_ELEM_TEXT;
    t.text = V_TEXT{};
    t.text.normal = up;
    t.text.dir = {1, 0, 0};
    t.text.height = t.text.width = 1;
    char16_t word[] = u"ab";
    char16_t empty[] = u"";
    t.text.text = word;
    // Three full turns are taken off: 7 pi - 6 pi = pi. This happens in mode 0 too.
    t.text.angle = 7 * V_PI;
    EXPECT_EQ(validate_E(&t, 0), 0);
    EXPECT_NEAR(t.text.angle, V_PI, 1e-12);
    t.text.text = empty;
    EXPECT_EQ(validate_E(&t, 0), 9);
    // A text rejected before its angles are looked at keeps them.
    t.text.text = word;
    t.text.height = 0;
    t.text.angle = 7 * V_PI;
    EXPECT_EQ(validate_E(&t, 0), 9);
    EXPECT_EQ(t.text.angle, 7 * V_PI);

    // An elliptical arc is checked by its centre, axes, semi-axes and plane.
    V_ELEMENT ea;
    ea.type = V_ELEM_ELLIPTICALARC;
    // The point 2e5 out on the major axis passes, although a point element with that coordinate is
    // rejected with 2. It lies in the plane of the ellipse; moving the end to z = 1 leaves that
    // plane and gives 7.
    ea.ellarc = V_ELLIPTICALARC{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1, {2e5, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(validate_E(&ea, 0), 0);
    ea.ellarc.end = {0, 1, 1};
    EXPECT_EQ(validate_E(&ea, 0), 7);
}

TEST_F(GeometryCheck, AnglesInTheXYPlane)
{
    // The result is the signed turn from the first angle to the second, with a half turn given as
    // +pi.
    EXPECT_NEAR(angle_relative(0, V_HALF_PI), V_HALF_PI, 1e-12);
    EXPECT_NEAR(angle_relative(V_HALF_PI, 0), -V_HALF_PI, 1e-12);
    EXPECT_NEAR(angle_relative(0, V_PI), V_PI, 1e-12);
    EXPECT_EQ(angle_in_range(V_PI / 4, 0, V_HALF_PI), 1);
    EXPECT_EQ(angle_in_range(V_PI, 0, V_HALF_PI), 0);
    // The range runs counterclockwise from the second argument to the third and may pass through
    // 0: from 270 to 90 degrees it contains 0.1. Equal limits mean a full turn, so 2.0 lies in the
    // range from 1.0 to 1.0.
    EXPECT_EQ(angle_in_range(0.1, 3 * V_HALF_PI, V_HALF_PI), 1);
    EXPECT_EQ(angle_in_range(2.0, 1.0, 1.0), 1);
}

TEST_F(GeometryCheck, DuplicatePoints)
{
    struct Row {
        std::vector<V_POINT> pts;
        short mode;
        uint32_t left;
    };
    // Mode 1 compares neighbours, so the repeated origin with another point in between stays; mode
    // 0 finds it anywhere in the list. In the last row T / 2 merges with the origin, while 3T
    // stays, which leaves three.
    const Row rows[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 1, 3},
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 0, 2},
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 1, 2},
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 0, 2},
        {{{0, 0, 0}, {T / 2, 0, 0}, {3 * T, 0, 0}, {5, 0, 0}}, 1, 3},
    };
    for (const Row& row : rows) {
        VLST l;
        VLST_init(&l, sizeof(V_POINT), 4);
        // List positions start at 1, so after deletion next_free must be one more than the number
        // of points left.
        for (size_t i = 0; i < row.pts.size(); ++i) VLST_put(&l, static_cast<uint32_t>(i + 1), &row.pts[i]);
        EXPECT_EQ(delete_duplicated_points(&l, row.mode), row.left);
        EXPECT_EQ(l.next_free, row.left + 1);
        V_POINT first;
        VLST_get(&l, 1, &first);
        // The earlier point of a pair is the one kept: 0 remains here, not T / 2.
        EXPECT_EQ(first.x, 0.0);
        VLST_free(&l);
    }
}

TEST_F(GeometryCheck, DuplicateCircles)
{
    VLST l;
    VLST_init(&l, sizeof(V_CIRCLE), 4);
    const V_CIRCLE c[] = {{{0, 0, 0}, 1, up}, {{0, 0, 0}, 1 + T / 2, up}, {{0, 0, 0}, 2, up}, {{0, 0, 0}, 1, up}};
    for (uint32_t i = 0; i < 4; ++i) VLST_put(&l, i + 1, &c[i]);
    // The three circles of radius 1 become one, though the last is not next to the others and the
    // second differs by T / 2. Radius 2 remains beside it.
    EXPECT_EQ(delete_duplicated_circles(&l, 0), 2u);
    VLST_free(&l);
}

TEST_F(GeometryCheck, SmallestDistanceOfAPointList)
{
    List<V_POINT> one;
    one.append({0, 0, 0});
    // One point has no pair, and the huge value stands for "no distance".
    EXPECT_EQ(min_dist_PP(&one), 1e255);

    // With T = 0.1, squared distances below T but distances above it must not
    // end the search: 0.3 apart first (0.09 squared), then the true pair 0.2 apart.
    zarotoll.linear = 0.1;
    List<V_POINT> pts;
    pts.append({0, 0, 0});
    pts.append({0.3, 0, 0});
    pts.append({5, 0, 0});
    pts.append({5.2, 0, 0});
    EXPECT_NEAR(min_dist_PP(&pts), 0.2, 1e-12);
}

TEST_F(GeometryCheck, ToleranceLimitsAndEllipsePoints)
{
    V_SEGM chord{{0, 0, 0}, {2, 0, 0}};
    V_POINT mid{1, 0.01, 0};
    // The point is 0.01 from the chord, and a distance equal to the limit still passes.
    EXPECT_EQ(chord_tolerance_in_limits(&chord, &mid, 0.01), 1);
    EXPECT_EQ(chord_tolerance_in_limits(&chord, &mid, 0.009), 0);
    // A chord of zero length has no direction to measure from. The point is about 1 away from it,
    // well over the limit of 0.5.
    V_SEGM dot{{0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(chord_tolerance_in_limits(&dot, &mid, 0.5), 0);
    V_VECTOR a{1, 0, 0}, b{std::cos(0.1), std::sin(0.1), 0};
    EXPECT_EQ(angular_tolerance_in_limits(&a, &b, 0.1001), 1);
    EXPECT_EQ(angular_tolerance_in_limits(&a, &b, 0.0999), 0);

    V_ELLIPSE e{{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    V_POINT p;
    point_on_ellipse(&e, V_HALF_PI, &p);
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    point_on_ellipse(&e, 0, &p);
    EXPECT_NEAR(p.x, 3, 1e-12);
    // The angle is the direction seen from the centre, not the ellipse parameter. At 45 degrees
    // both offsets are sqrt(0.8) = 0.894; the parameter would give 1.414 and 0.707 instead.
    point_on_ellipse(&e, V_PI / 4, &p);
    // On the ellipse ((x - 1) / 2)^2 + (y - 1)^2 = 1, along the diagonal.
    EXPECT_NEAR((p.x - 1) * (p.x - 1) / 4 + (p.y - 1) * (p.y - 1), 1.0, 1e-12);
    EXPECT_NEAR(p.x - 1, p.y - 1, 1e-12);
}

TEST_F(GeometryCheck, WorkPlaneCoordinates)
{
    V_WORKPLANE wp{};
    wp.origin = {1, 2, 3};
    wp.xaxis = {0, 1, 0};
    wp.yaxis = {-1, 0, 0};
    wp.zaxis = {0, 0, 1};
    V_POINT local{1, 2, 3}, world, back;
    // Origin plus 1 * xaxis + 2 * yaxis + 3 * zaxis: (1 - 2, 2 + 1, 3 + 3) = (-1, 3, 6).
    workplane_to_world(&wp, &local, &world);
    EXPECT_NEAR(world.x, -1, 1e-12);
    EXPECT_NEAR(world.y, 3, 1e-12);
    EXPECT_NEAR(world.z, 6, 1e-12);
    world_to_workplane(&wp, &world, &back);
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 2, 1e-12);
    // T / 3 along world x is -T / 3 along yaxis. Being below the tolerance, it must come back as
    // exactly 0.
    V_POINT near_origin{1 + T / 3, 2, 3};
    world_to_workplane(&wp, &near_origin, &back);
    EXPECT_EQ(back.y, 0.0);
}
