// Circle constructions from points, lines and circles, checked against
// closed forms: every solution touches each given element (or passes through
// the given point), and counts and order follow the hints.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geo_fixture.h"
#include "geo_lib/GEO_CIR.h"
#include "platform/plugin/heapkit.h"

using namespace geotest;

namespace {

class CirTest : public GeoTest {};

// Circumcentre of a triangle from the vector identity
// c = p3 + ((|a|^2 b - |b|^2 a) x (a x b)) / (2 |a x b|^2), a = p1 - p3, b = p2 - p3.
V_POINT circumcentre(const V_POINT& p1, const V_POINT& p2, const V_POINT& p3)
{
    const double ax = p1.x - p3.x, ay = p1.y - p3.y, az = p1.z - p3.z;
    const double bx = p2.x - p3.x, by = p2.y - p3.y, bz = p2.z - p3.z;
    const double a2 = ax * ax + ay * ay + az * az, b2 = bx * bx + by * by + bz * bz;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const double c2 = cx * cx + cy * cy + cz * cz;
    const double ux = a2 * bx - b2 * ax, uy = a2 * by - b2 * ay, uz = a2 * bz - b2 * az;
    return P(p3.x + (uy * cz - uz * cy) / (2 * c2), p3.y + (uz * cx - ux * cz) / (2 * c2),
             p3.z + (ux * cy - uy * cx) / (2 * c2));
}

TEST_F(CirTest, PPPTheGivenExample)
{
    V_POINT a = P(0, 0), b = P(1, 1), c = P(2, 0);
    V_ELEMENT out[1];
    short n = -1;
    ASSERT_EQ(cir_PPP(&a, &b, &c, &n, out), CIR_OK);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].type, V_ELEM_CIRCLE);
    expect_centre(out[0].circle, 1, 0, 0);
    EXPECT_NEAR(out[0].circle.radius, 1.0, 1e-12);
    expect_vector(out[0].circle.normal, 0, 0, -1);
}

TEST_F(CirTest, PPPDegenerateGivesSeven)
{
    struct Row {
        V_POINT a, b, c;
    } rows[] = {
        {P(0, 0), P(1, 1), P(2, 2)},         // collinear
        {P(0, 0), P(0, 0), P(2, 0)},         // two coincide
        {P(1, 2, 3), P(1, 2, 3), P(1, 2, 3)}, // all coincide
        {P(0, 0), P(2, 0), P(1, 0)},         // collinear, middle point last
        {P(0, 0), P(NAN, 1), P(2, 0)},       // no number
        {P(0, 0), P(1, 1), P(INFINITY, 0)},
    };
    for (auto& r : rows) {
        V_ELEMENT out[1];
        short n = -1;
        EXPECT_EQ(cir_PPP(&r.a, &r.b, &r.c, &n, out), CIR_COLLINEAR);
        EXPECT_EQ(n, 0);
    }
}

// Random triangles in space against the closed-form circumcentre; the circle
// runs from the first point through the second to the third about its normal.
TEST_F(CirTest, PPPAgreesWithCircumcentre)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    for (int i = 0; i < 200; ++i) {
        V_POINT a = P(u(rng), u(rng), u(rng)), b = P(u(rng), u(rng), u(rng)), c = P(u(rng), u(rng), u(rng));
        V_ELEMENT out[1];
        short n = 0;
        ASSERT_EQ(cir_PPP(&a, &b, &c, &n, out), CIR_OK);
        const V_POINT m = circumcentre(a, b, c);
        const double scale = dist(a, m);
        EXPECT_NEAR(dist(out[0].circle.center, m), 0.0, 1e-9 * (1 + scale));
        EXPECT_NEAR(out[0].circle.radius, scale, 1e-9 * (1 + scale));
        // a -> b -> c counter-clockwise about N: (b - a) x (c - b) along N.
        const V_VECTOR& N = out[0].circle.normal;
        const double ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
        const double fx = c.x - b.x, fy = c.y - b.y, fz = c.z - b.z;
        const double along = (ey * fz - ez * fy) * N.x + (ez * fx - ex * fz) * N.y + (ex * fy - ey * fx) * N.z;
        EXPECT_GT(along, 0.0);
    }
}

// A polyline bulge of 1e-4 of the chord: the sagitta s over the chord c gives
// R = (c^2 / 4 + s^2) / (2 s), centre on the chord's bisector R - s below the bulge.
TEST_F(CirTest, PPPFlatBulge)
{
    for (double chord : {0.01, 1.0, 2.0, 100.0}) {
        const double s = 1e-4 * chord;
        const double R = (chord * chord / 4 + s * s) / (2 * s);
        // In a tilted plane: x along (1, 1, 0)/sqrt2, y along (0, 0, 1).
        const double k = 1 / std::sqrt(2.0);
        auto at = [&](double x, double y) { return P(3 + x * k, -1 + x * k, 2 + y); };
        V_POINT a = at(0, 0), b = at(chord / 2, s), c = at(chord, 0);
        V_ELEMENT out[1];
        short n = 0;
        ASSERT_EQ(cir_PPP(&a, &b, &c, &n, out), CIR_OK) << chord;
        const V_POINT m = at(chord / 2, s - R);
        EXPECT_NEAR(dist(out[0].circle.center, m), 0.0, kTouch * R / chord) << chord;
        EXPECT_NEAR(out[0].circle.radius, R, kTouch * R / chord) << chord;
    }
}

TEST_F(CirTest, PcPAndPcL)
{
    V_POINT c = P(1, 2, 0), q = P(4, 6, 0);
    V_ELEMENT out[1];
    short n = -1;
    ASSERT_EQ(cir_PcP(&c, &q, &n, out), CIR_OK);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(out[0].circle.radius, 5.0, 1e-12);
    expect_vector(out[0].circle.normal, 0, 0, 1);
    V_ELEMENT again[1];
    again[0].type = 0;
    EXPECT_EQ(cir_PcP(&c, &c, &n, again), CIR_ZERO_RADIUS);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(again[0].type, V_ELEM_CIRCLE);  // marked before the radius is known

    // Centre (0, 0, 3) above the X axis: radius 3, normal unit(w x d) with
    // w = (0, 0, -1) towards the line, d = (1, 0, 0): (0, -1, 0).
    V_POINT p = P(0, 0, 3);
    V_LINE x = line(P(5, 0, 0), V(1, 0, 0));
    ASSERT_EQ(cir_PcL(&p, &x, &n, out), CIR_OK);
    EXPECT_NEAR(out[0].circle.radius, 3.0, 1e-12);
    expect_vector(out[0].circle.normal, 0, -1, 0);
    V_POINT on = P(-2, 0, 0);
    EXPECT_EQ(cir_PcL(&on, &x, &n, out), CIR_ZERO_RADIUS);
    EXPECT_EQ(n, 0);
    // Far along the line and 5e-4 off it: still 5e-4, though the unit vector
    // from the line's point to P is within the tolerance of the direction.
    V_POINT far = P(1005, 5e-4, 0);
    ASSERT_EQ(cir_PcL(&far, &x, &n, out), CIR_OK);
    EXPECT_NEAR(out[0].circle.radius, 5e-4, 1e-12);
    expect_vector(out[0].circle.normal, 0, 0, 1);
}

TEST_F(CirTest, PcCTable)
{
    V_CIRCLE C = circle(P(0, 0), 1);
    struct Row {
        V_POINT p;
        short status;
        double r1, n1z, r2;
    } rows[] = {
        {P(3, 0), CIR_OK, -2, -1, 4},     // outside: first radius negated with its normal
        {P(0.5, 0), CIR_OK, -0.5, 1, 1.5}, // inside: d - R already negative, kept
        {P(0, 1), CIR_OK, 0, 1, 2},       // on C: d - R is 0, kept
        {P(0, 0), CIR_AT_CENTRE, 0, 0, 0},
        {P(1, 0, 1), CIR_NOT_COPLANAR, 0, 0, 0},
    };
    for (auto& r : rows) {
        V_POINT hint = P(0, -1);
        V_ELEMENT out[2];
        short n = -1;
        ASSERT_EQ(cir_PcC(&r.p, &C, &hint, &n, out), r.status);
        if (r.status != CIR_OK) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_EQ(n, 2);
        expect_centre(out[0].circle, r.p.x, r.p.y, r.p.z);
        expect_centre(out[1].circle, r.p.x, r.p.y, r.p.z);
        EXPECT_NEAR(out[0].circle.radius, r.r1, 1e-12);
        EXPECT_NEAR(out[0].circle.normal.z, r.n1z, 1e-12);
        EXPECT_NEAR(out[1].circle.radius, r.r2, 1e-12);
        EXPECT_NEAR(out[1].circle.normal.z, 1.0, 1e-12);
    }
}

TEST_F(CirTest, PPThroughBothPoints)
{
    V_POINT a = P(0, 0), b = P(2, 0);
    V_ELEMENT out[2];
    short n = 0;
    ASSERT_EQ(cir_PP(&a, &b, 2.0, &n, out), CIR_OK);
    ASSERT_EQ(n, 2);
    for (const V_CIRCLE& c : circles_of(out, n)) {
        EXPECT_TRUE(passes_through(c, a));
        EXPECT_TRUE(passes_through(c, b));
        EXPECT_NEAR(c.radius, 2.0, 0);
        expect_vector(c.normal, 0, 0, 1);
    }
    EXPECT_GT(dist(out[0].circle.center, out[1].circle.center), 1.0);
    // Radius exactly half the distance: one circle.
    ASSERT_EQ(cir_PP(&a, &b, 1.0, &n, out), CIR_OK);
    ASSERT_EQ(n, 1);
    expect_centre(out[0].circle, 1, 0, 0, 1e-6);
    EXPECT_EQ(cir_PP(&a, &b, 0.5, &n, out), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cir_PP(&a, &a, 1.0, &n, out), CIR_NO_SOLUTION);
}

TEST_F(CirTest, PLGeneralCase)
{
    V_POINT p = P(0, 1);
    V_LINE x = line(P(-4, 0), V(1, 0));
    V_POINT hint = P(5, 0);
    V_ELEMENT out[2];
    short n = 0;
    ASSERT_EQ(cir_PL(&p, &x, 2.0, &hint, &n, out), CIR_OK);
    ASSERT_EQ(n, 2);
    // Centres on y = 2 at distance 2 from p: x = +-sqrt(3); the one nearer the hint first.
    expect_centre(out[0].circle, std::sqrt(3.0), 2, 0);
    expect_centre(out[1].circle, -std::sqrt(3.0), 2, 0);
    for (const V_CIRCLE& c : circles_of(out, n)) {
        EXPECT_TRUE(touches_line(c, x));
        EXPECT_TRUE(passes_through(c, p));
        expect_vector(c.normal, 0, 0, 1);  // unit(w x d), w = (0, -1, 0)
    }
    V_POINT far = P(0, 5);
    EXPECT_EQ(cir_PL(&far, &x, 2.0, &hint, &n, out), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
}

TEST_F(CirTest, PLPointOnLine)
{
    V_POINT p = P(1, 1);
    V_LINE l = line(P(0, 0), V(1, 1));
    V_POINT hint = P(-3, 3);  // on the side of u = z x d = (-1, 1)/sqrt2
    V_ELEMENT out[2];
    short n = 0;
    ASSERT_EQ(cir_PL(&p, &l, 2.0, &hint, &n, out), CIR_OK);
    ASSERT_EQ(n, 2);
    const double s = std::sqrt(2.0);
    expect_centre(out[0].circle, 1 - s, 1 + s, 0);
    expect_centre(out[1].circle, 1 + s, 1 - s, 0);
    hint = P(3, -3);
    ASSERT_EQ(cir_PL(&p, &l, 2.0, &hint, &n, out), CIR_OK);
    expect_centre(out[0].circle, 1 + s, 1 - s, 0);
    // A line along the work plane's z axis leaves no plane.
    V_LINE up = line(P(1, 1, -5), V(0, 0, 1));
    EXPECT_EQ(cir_PL(&p, &up, 2.0, &hint, &n, out), CIR_POINT_ON_LINE);
    EXPECT_EQ(n, 0);
}

TEST_F(CirTest, PCTouchesAndPasses)
{
    V_CIRCLE C = circle(P(0, 0), 3);
    V_POINT p = P(4, 0);
    V_POINT hint = P(0, 3);
    V_ELEMENT out[4];
    short n = 0;
    // r = 4: offsets 7 and 1 about C's centre, both met twice by the circle of 4 about p.
    ASSERT_EQ(cir_PC(&p, &C, 4.0, &hint, &n, out), CIR_OK);
    ASSERT_EQ(n, 4);
    double last = 0;
    for (const V_CIRCLE& c : circles_of(out, n)) {
        EXPECT_TRUE(touches_circle(c, C));
        EXPECT_TRUE(passes_through(c, p));
        const double d = dist(c.center, hint);
        EXPECT_GE(d, last - 1e-12);  // nearest to the hint first
        last = d;
    }
    // r equal to C's radius: the inner pass (offset 0) is skipped.
    ASSERT_EQ(cir_PC(&p, &C, 3.0, &hint, &n, out), CIR_OK);
    EXPECT_EQ(n, 2);
    for (const V_CIRCLE& c : circles_of(out, n)) EXPECT_NEAR(dist(c.center, C.center), 6.0, kTouch);
    V_POINT above = P(4, 0, 1);
    EXPECT_EQ(cir_PC(&above, &C, 1.5, &hint, &n, out), CIR_NOT_COPLANAR);
    V_POINT far = P(50, 0);
    EXPECT_EQ(cir_PC(&far, &C, 1.0, &hint, &n, out), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
}

TEST_F(CirTest, LLTheGivenExample)
{
    V_LINE x = line(P(0, 0), V(1, 0)), y = line(P(0, 0), V(0, 1));
    V_POINT h1 = P(3, 0), h2 = P(0, 3);
    V_ELEMENT out[4];
    short n = 0;
    ASSERT_EQ(cir_LL(&x, &h1, &y, &h2, 1.0, &n, out), CIR_OK);
    ASSERT_EQ(n, 4);
    const double want[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        expect_centre(out[i].circle, want[i][0], want[i][1], 0);
        EXPECT_EQ(out[i].circle.radius, 1.0);
        expect_vector(out[i].circle.normal, 0, 0, 1);
    }
}

// Lines at 60 degrees; the first solution lies in the angle holding both hints.
TEST_F(CirTest, LLHintsPickTheAngle)
{
    V_LINE a = line(P(0, 0), V(1, 0)), b = line(P(1, 0), V(0.5, std::sqrt(3.0) / 2));
    struct Row {
        V_POINT h1, h2;
    } rows[] = {
        {P(5, 0), P(3, 2 * std::sqrt(3.0))},
        {P(-5, 0), P(3, 2 * std::sqrt(3.0))},
        {P(-5, 0), P(-1, -2 * std::sqrt(3.0))},
        {P(5, 0), P(-1, -2 * std::sqrt(3.0))},
    };
    auto side = [](const V_LINE& l, const V_POINT& q) {
        return l.dir.x * (q.y - l.point.y) - l.dir.y * (q.x - l.point.x) > 0 ? 1 : -1;
    };
    for (auto& r : rows) {
        V_ELEMENT out[4];
        short n = 0;
        ASSERT_EQ(cir_LL(&a, &r.h1, &b, &r.h2, 0.5, &n, out), CIR_OK);
        ASSERT_EQ(n, 4);
        for (const V_CIRCLE& c : circles_of(out, n)) {
            EXPECT_TRUE(touches_line(c, a));
            EXPECT_TRUE(touches_line(c, b));
        }
        // In the angle holding both hints: on h2's side of a and on h1's side of b.
        const V_POINT& c = out[0].circle.center;
        EXPECT_EQ(side(a, c), side(a, r.h2));
        EXPECT_EQ(side(b, c), side(b, r.h1));
    }
}

TEST_F(CirTest, LLLinesApart)
{
    V_LINE a = line(P(0, 0), V(1, 0)), b = line(P(0, 2), V(1, 0)), c = line(P(0, 2, 1), V(0, 0, 1));
    V_POINT h = P(0, 0);
    V_ELEMENT out[4];
    short n = -1;
    EXPECT_EQ(cir_LL(&a, &h, &b, &h, 1.0, &n, out), CIR_LINES_APART);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cir_LL(&a, &h, &c, &h, 1.0, &n, out), CIR_LINES_APART);  // skew
}

// An ordering list that cannot be set up keeps the solutions as found.
TEST_F(CirTest, LLWithoutOrderingListKeepsSolutions)
{
    V_LINE x = line(P(0, 0), V(1, 0)), y = line(P(0, 0), V(0, 1));
    V_POINT h1 = P(3, 0), h2 = P(0, 3);
    V_ELEMENT out[4];
    short n = 0;
    zp_heap_fail_at(1, 1);
    const short st = cir_LL(&x, &h1, &y, &h2, 1.0, &n, out);
    zp_heap_fail_at(0, 0);
    ASSERT_EQ(st, CIR_OK);
    ASSERT_EQ(n, 4);
    // Offsets (+u1, +u2), (+u1, -u2), ... with u1 = x cross z = -y, u2 = y cross z = x.
    const double raw[4][2] = {{1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) expect_centre(out[i].circle, raw[i][0], raw[i][1], 0);
}

TEST_F(CirTest, CLTouchesBoth)
{
    V_CIRCLE C = circle(P(0, 0), 3);
    V_LINE l = line(P(0, 1), V(1, 0));
    V_POINT hc = P(3, 0), hl = P(5, 1);
    V_ELEMENT out[8];
    short n = 0;
    // Parallels y = 0 and y = 2 against radii 4 and 2: 2 + 2 + 2 + 1 centres.
    ASSERT_EQ(cir_CL(&C, &hc, &l, &hl, 1.0, &n, out), CIR_OK);
    ASSERT_EQ(n, 7);
    for (const V_CIRCLE& c : circles_of(out, n)) {
        EXPECT_TRUE(touches_line(c, l));
        EXPECT_TRUE(touches_circle(c, C));
        EXPECT_EQ(c.radius, 1.0);
    }
    // First: in the angle of the reference lines x = 3 and y = 1 holding both hints.
    expect_centre(out[0].circle, 4, 0, 0, 1e-9);
    V_LINE far = line(P(0, 50), V(1, 0));
    EXPECT_EQ(cir_CL(&C, &hc, &far, &hl, 1.0, &n, out), CIR_OK);  // none, status 0 all the same
    EXPECT_EQ(n, 0);
    V_LINE tilted = line(P(0, 1), V(1, 0, 1));
    EXPECT_EQ(cir_CL(&C, &hc, &tilted, &hl, 1.0, &n, out), CIR_NOT_COPLANAR);
}

TEST_F(CirTest, CCTouchesBoth)
{
    V_CIRCLE A = circle(P(0, 0), 2), B = circle(P(4, 0), 2, V(0, 0, -1));
    V_POINT h1 = P(2, 0), h2 = P(2, 0);
    V_ELEMENT out[8];
    short n = 0;
    ASSERT_EQ(cir_CC(&A, &h1, &B, &h2, 1.0, &n, out), CIR_OK);
    // Offsets 3 and 1 about each centre 4 apart: (3, 3) meets twice, (3, 1)
    // and (1, 3) touch once, (1, 1) not at all.
    ASSERT_EQ(n, 4);
    for (const V_CIRCLE& c : circles_of(out, n)) {
        EXPECT_TRUE(touches_circle(c, A));
        EXPECT_TRUE(touches_circle(c, B));
        expect_vector(c.normal, 0, 0, 1);
    }
    V_CIRCLE tilted = circle(P(5, 0), 2, V(0, 1, 0)), lifted = circle(P(5, 0, 1), 2);
    EXPECT_EQ(cir_CC(&A, &h1, &tilted, &h2, 1.0, &n, out), CIR_NOT_COPLANAR);
    EXPECT_EQ(cir_CC(&A, &h1, &lifted, &h2, 1.0, &n, out), CIR_NOT_COPLANAR);
    V_CIRCLE far = circle(P(50, 0), 2);
    EXPECT_EQ(cir_CC(&A, &h1, &far, &h2, 1.0, &n, out), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
}

class OrderTest : public GeoTest {
protected:
    void SetUp() override
    {
        GeoTest::SetUp();
        VLST_clear(&list);
        ASSERT_TRUE(VLST_init(&list, sizeof(V_CIRCLE), 4));
    }
    void TearDown() override
    {
        VLST_free(&list);
        GeoTest::TearDown();
    }
    void add(double x, double y)
    {
        V_CIRCLE c = circle(P(x, y), 1);
        ASSERT_TRUE(VLST_put(&list, list.next_free, &c));
    }
    VLST list;
};

TEST_F(OrderTest, EmptyAndSingle)
{
    V_LINE ref = line(P(0, 0), V(1, 0));
    EXPECT_EQ(order_circles(&list, CIR_ORDER_NEAR, &ref), 0);
    add(5, 5);
    EXPECT_EQ(order_circles(&list, CIR_ORDER_NEAR, &ref), 1);
    EXPECT_EQ(list.next_free, 2u);  // no guard after a single circle
}

TEST_F(OrderTest, NearestFirstAndGuardLeft)
{
    add(3, 0);
    add(0, 2.5);
    add(2, 0);
    add(-1, 0);
    V_LINE ref = line(P(0, 0), V(1, 0));
    ASSERT_EQ(order_circles(&list, CIR_ORDER_NEAR, &ref), 1);
    auto v = circles_of(&list, 4);
    expect_centre(v[0], -1, 0, 0);
    expect_centre(v[1], 2, 0, 0);
    expect_centre(v[2], 0, 2.5, 0);
    expect_centre(v[3], 3, 0, 0);
    ASSERT_EQ(list.next_free, 6u);
    V_CIRCLE guard;
    ASSERT_TRUE(VLST_get(&list, 5, &guard));
    EXPECT_EQ(guard.center.x, CIR_GUARD);
    EXPECT_EQ(guard.center.y, CIR_GUARD);
    EXPECT_EQ(guard.center.z, CIR_GUARD);
}

TEST_F(OrderTest, EqualDistancesKeepOrder)
{
    add(1, 0);
    add(0, 1);
    add(-1, 0);
    add(0, -1);
    V_LINE ref = line(P(0, 0), V(1, 0));
    ASSERT_EQ(order_circles(&list, CIR_ORDER_NEAR, &ref), 1);
    auto v = circles_of(&list, 4);
    expect_centre(v[0], 1, 0, 0);
    expect_centre(v[1], 0, 1, 0);
    expect_centre(v[2], -1, 0, 0);
    expect_centre(v[3], 0, -1, 0);
}

TEST_F(OrderTest, ModeZeroKeepsOrder)
{
    add(3, 0);
    add(1, 0);
    add(2, 0);
    V_LINE ref = line(P(0, 0), V(1, 0));
    ASSERT_EQ(order_circles(&list, CIR_ORDER_KEEP, &ref), 1);
    auto v = circles_of(&list, 3);
    expect_centre(v[0], 3, 0, 0);
    expect_centre(v[1], 1, 0, 0);
    expect_centre(v[2], 2, 0, 0);
}

// Mode 2: sorted by summed distance, then the circle inside the angle of the
// hints nearest to the lines' meeting point moves to the front.
TEST_F(OrderTest, AngleModeMovesTheQualifyingCircleFirst)
{
    add(-1, -1);
    add(4, 4);   // in the angle of the hints, but far from the corner
    add(1, 1);   // in the angle, nearest to the corner
    add(-1, 1);
    V_LINE refs[2] = {line(P(10, 0), V(1, 0)), line(P(0, 10), V(0, 1))};
    ASSERT_EQ(order_circles(&list, CIR_ORDER_ANGLE, refs), 1);
    auto v = circles_of(&list, 4);
    expect_centre(v[0], 1, 1, 0);
    // Summed distances to (10, 0) and (0, 10): (4, 4) 14.4, (1, 1) 18.1, (-1, 1) 20.1, (-1, -1) 22.1.
    expect_centre(v[1], 4, 4, 0);
    expect_centre(v[2], -1, 1, 0);
    expect_centre(v[3], -1, -1, 0);
}

}  // namespace
