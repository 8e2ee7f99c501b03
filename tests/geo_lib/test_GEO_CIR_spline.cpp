// Circle constructions with splines and between any two elements. Circular
// splines are checked against the closed-form constructions of the circle
// they follow (cir_PC, cir_CL, cir_CC, cir_LL restricted to the piece the
// spline covers); other splines by the distances of each centre from the
// curves, measured by dense sampling rather than by the library's projection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geo_fixture.h"
#include "geo_lib/GEO_CIR.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/GEOMETRY.h"

using namespace geotest;

namespace {

constexpr double kDeg = V_PI / 180.0;

Spline cubic(const std::vector<V_POINT>& pts)
{
    VLST list;
    VLST_clear(&list);
    EXPECT_TRUE(VLST_init(&list, sizeof(V_POINT), static_cast<uint32_t>(pts.size())));
    for (size_t i = 0; i < pts.size(); ++i) VLST_put(&list, static_cast<uint32_t>(i + 1), &pts[i]);
    Spline s;
    BS_PARAMS p{3, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(s.create_spline_by_cpts(&list, &p));
    VLST_free(&list);
    return s;
}

// The arc of the circle (c, R) from angle a0 to a1 (counter-clockwise about +Z).
Spline arc_spline(V_POINT c, double R, double a0, double a1)
{
    V_ARC a{c, R, V(0, 0, 1), P(c.x + R * std::cos(a0), c.y + R * std::sin(a0)),
            P(c.x + R * std::cos(a1), c.y + R * std::sin(a1))};
    Spline s;
    EXPECT_TRUE(arc_to_spline(&a, &s));
    return s;
}

// Distance to the spline by 4000 samples and a golden-section refinement
// around the nearest, independent of the library's projection.
double sampled_distance(Spline& s, const V_POINT& p)
{
    double t0 = 0, t1 = 0;
    s.get_knot_start_end_intervals(&t0, &t1);
    const int N = 4000;
    auto at = [&](double t) {
        V_POINT q;
        EXPECT_TRUE(s.point_derivatives(std::min(std::max(t, t0), t1), &q, nullptr, nullptr));
        return dist(p, q);
    };
    int best = 0;
    double bd = 1e300;
    for (int i = 0; i <= N; ++i) {
        const double d = at(t0 + (t1 - t0) * i / N);
        if (d < bd) {
            bd = d;
            best = i;
        }
    }
    double a = t0 + (t1 - t0) * std::max(best - 1, 0) / N, b = t0 + (t1 - t0) * std::min(best + 1, N) / N;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 100; ++i) {
        const double m1 = b - g * (b - a), m2 = a + g * (b - a);
        if (at(m1) < at(m2))
            b = m2;
        else
            a = m1;
    }
    return std::min(bd, at((a + b) / 2));
}

bool touches_spline(Spline& s, const V_CIRCLE& c)
{
    return std::fabs(sampled_distance(s, c.center) - std::fabs(c.radius)) <= kTouch;
}

// Angle of the point where a circle centred at c touches the circle about o.
double touch_angle(const V_POINT& o, const V_POINT& c)
{
    return std::atan2(c.y - o.y, c.x - o.x);
}

bool angle_within(double a, double a0, double a1, double margin)
{
    return a > a0 + margin && a < a1 - margin;
}

class SplineCirTest : public GeoTest {
protected:
    void SetUp() override
    {
        GeoTest::SetUp();
        VLST_clear(&list);
        ASSERT_TRUE(VLST_init(&list, sizeof(V_CIRCLE), 10));
    }
    void TearDown() override
    {
        VLST_free(&list);
        GeoTest::TearDown();
    }
    std::vector<V_CIRCLE> found(short n) { return circles_of(&list, n); }
    VLST list;
};

// Each expected centre is found once, and nothing else.
void expect_same_centres(const std::vector<V_CIRCLE>& got, const std::vector<V_POINT>& want,
                         double eps = 1e-5)
{
    std::string all;
    for (const V_CIRCLE& c : got) all += " (" + std::to_string(c.center.x) + ", " + std::to_string(c.center.y) + ")";
    ASSERT_EQ(got.size(), want.size()) << "found" << all;
    for (const V_POINT& w : want) {
        int hits = 0;
        for (const V_CIRCLE& c : got)
            if (dist(c.center, w) < eps) ++hits;
        EXPECT_EQ(hits, 1) << w.x << " " << w.y;
    }
}

TEST_F(SplineCirTest, CollinearControlPointsGiveThree)
{
    Spline s = cubic({P(0, 0), P(1, 1), P(2, 2), P(3, 3)});
    V_POINT p = P(1, 0), h = P(1, 1), h2 = P(0, 0);
    V_LINE l = line(P(0, 0), V(1, 0));
    V_CIRCLE c = circle(P(0, 0), 1);
    short n = -1;
    EXPECT_EQ(cir_PBsp(&p, &s, &h, 1.0, &n, &list), CIR_NOT_COPLANAR);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cir_LBsp(&l, &h2, &s, &h, 1.0, &n, &list), CIR_NOT_COPLANAR);
    EXPECT_EQ(cir_CBsp(&c, &h2, &s, &h, 1.0, &n, &list), CIR_NOT_COPLANAR);
    Spline t = cubic({P(0, 0), P(1, 2), P(2, -1), P(3, 0)});
    EXPECT_EQ(cir_BspBsp(&s, &h, &t, &h2, 1.0, &n, &list), CIR_NOT_COPLANAR);
    EXPECT_EQ(cir_BspBsp(&t, &h2, &s, &h, 1.0, &n, &list), CIR_OK);  // s lies in t's plane
    // The other element off the spline's plane.
    V_POINT above = P(1, 0, 1);
    EXPECT_EQ(cir_PBsp(&above, &t, &h, 1.0, &n, &list), CIR_NOT_COPLANAR);
    V_LINE tilted = line(P(0, 0), V(1, 0, 1));
    EXPECT_EQ(cir_LBsp(&tilted, &h2, &t, &h, 1.0, &n, &list), CIR_NOT_COPLANAR);
}

// A point on the spline's start: the two circles touching it there, on either
// side, without ordering or guard.
TEST_F(SplineCirTest, PBspPointAtStart)
{
    Spline s = arc_spline(P(0, 0), 2, 0, 90 * kDeg);  // starts at (2, 0) heading +Y
    V_PLANE pl;
    ASSERT_TRUE(s.plane(&pl));
    V_POINT p = P(2, 0), h = P(0, 2);
    short n = 0;
    ASSERT_EQ(cir_PBsp(&p, &s, &h, 0.5, &n, &list), CIR_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(list.next_free, 3u);
    // In-plane normal unit(N x tangent): for N = +Z towards the centre.
    const double side = pl.normal.z > 0 ? 1 : -1;
    auto v = found(2);
    expect_centre(v[0], 2 - side * 0.5, 0, 0, 1e-9);
    expect_centre(v[1], 2 + side * 0.5, 0, 0, 1e-9);
    EXPECT_EQ(v[0].radius, 0.5);
}

// A point at an end of a curved spline: the circle on the side the curve
// bends to (the principal normal) comes first, whichever way the spline's
// plane normal points. The S-shaped cubic bends one way at its start and the
// other way at its end; its principal normals come from the Bezier form
// (C' = 3 (P1 - P0), C'' = 6 (P2 - 2 P1 + P0) at the start, likewise at the
// end). A straight spline has no principal normal: the two circles lie r
// on either side of it.
TEST_F(SplineCirTest, PBspAtAnEndBendSideFirst)
{
    const std::vector<V_POINT> q = {P(0, 0), P(1, 2), P(2, -1), P(3, 0)};
    auto principal = [](V_VECTOR d1, V_VECTOR d2) {
        const double m = norm3(d1.x, d1.y, d1.z);
        const V_VECTOR t{d1.x / m, d1.y / m, d1.z / m};
        const double k = d2.x * t.x + d2.y * t.y + d2.z * t.z;
        const V_VECTOR n{d2.x - k * t.x, d2.y - k * t.y, d2.z - k * t.z};
        const double nm = norm3(n.x, n.y, n.z);
        return V_VECTOR{n.x / nm, n.y / nm, n.z / nm};
    };
    const V_VECTOR n_start = principal(V(3 * (q[1].x - q[0].x), 3 * (q[1].y - q[0].y)),
                                       V(6 * (q[2].x - 2 * q[1].x + q[0].x), 6 * (q[2].y - 2 * q[1].y + q[0].y)));
    const V_VECTOR n_end = principal(V(3 * (q[3].x - q[2].x), 3 * (q[3].y - q[2].y)),
                                     V(6 * (q[3].x - 2 * q[2].x + q[1].x), 6 * (q[3].y - 2 * q[2].y + q[1].y)));
    const double r = 0.5;
    struct Row {
        V_POINT p;
        V_VECTOR bend;
    } rows[] = {{q[0], n_start}, {q[3], n_end}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.p.x);
        Spline s = cubic(q);
        VLST_rewind(&list);
        V_POINT p = row.p, h = P(1.5, 0.5);
        short n = 0;
        ASSERT_EQ(cir_PBsp(&p, &s, &h, r, &n, &list), CIR_OK);
        ASSERT_EQ(n, 2);
        auto v = found(2);
        expect_centre(v[0], row.p.x + r * row.bend.x, row.p.y + r * row.bend.y, 0, 1e-8);
        expect_centre(v[1], row.p.x - r * row.bend.x, row.p.y - r * row.bend.y, 0, 1e-8);
    }
    // Straight (in a plane the control points span): the Frenet normal is 0
    // along the first span, so the circles lie across the tangent (1, 0).
    Spline straight = cubic({P(0, 0), P(1, 0), P(2, 0), P(3, 0), P(4, 2)});
    VLST_rewind(&list);
    V_POINT p = P(0, 0), h = P(1, 0);
    short n = 0;
    ASSERT_EQ(cir_PBsp(&p, &straight, &h, r, &n, &list), CIR_OK);
    ASSERT_EQ(n, 2);
    auto v = found(2);
    EXPECT_NEAR(std::fabs(v[0].center.y), r, 1e-9);
    EXPECT_NEAR(v[0].center.x, 0, 1e-9);
    expect_centre(v[1], -v[0].center.x, -v[0].center.y, 0, 1e-9);
}

TEST_F(SplineCirTest, PBspFarAwayGivesFour)
{
    Spline s = cubic({P(0, 0), P(1, 2), P(2, -1), P(3, 0)});
    V_POINT p = P(20, 20), h = P(1, 0);
    short n = -1;
    EXPECT_EQ(cir_PBsp(&p, &s, &h, 1.0, &n, &list), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list.next_free, 1u);
}

// Against cir_PC on the circle the spline follows: the solutions whose point
// of contact lies on the arc (away from its ends).
TEST_F(SplineCirTest, PBspAgreesWithPointCircle)
{
    const V_POINT o = P(0, 0);
    const double a0 = 10 * kDeg, a1 = 170 * kDeg;
    Spline s = arc_spline(o, 3, a0, a1);
    struct Row {
        V_POINT p;
        double r;
    } rows[] = {{P(0.5, 1.0), 1.2}, {P(1.0, 4.0), 1.0}, {P(-1.5, 2.0), 0.9}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.p.x);
        V_CIRCLE C = circle(o, 3);
        V_POINT h = row.p;
        V_ELEMENT ref[4];
        short m = 0;
        ASSERT_EQ(cir_PC(&row.p, &C, row.r, &h, &m, ref), CIR_OK);
        std::vector<V_POINT> want;
        for (const V_CIRCLE& c : circles_of(ref, m))
            if (angle_within(touch_angle(o, c.center), a0, a1, 3 * kDeg)) want.push_back(c.center);
        for (const V_POINT& w : want) SCOPED_TRACE(std::to_string(w.x) + " " + std::to_string(w.y));
        VLST_rewind(&list);
        V_POINT hs = P(0, 3.5);
        short n = 0;
        ASSERT_EQ(cir_PBsp(&row.p, &s, &hs, row.r, &n, &list), CIR_OK) << row.p.x;
        auto got = found(n);
        expect_same_centres(got, want);
        for (const V_CIRCLE& c : got) {
            EXPECT_TRUE(passes_through(c, row.p));
            EXPECT_TRUE(touches_spline(s, c));
        }
        // The hint moved onto the spline.
        EXPECT_NEAR(dist(hs, o), 3.0, 1e-6);
    }
}

// A gentle arc lying wholly within 2r of the point never crosses the circle
// of radius 2r about it; the walk starts at angle 0 and still finds both.
TEST_F(SplineCirTest, PBspSplineWithinTheBand)
{
    const V_POINT o = P(0, -10);
    Spline s = arc_spline(o, 10.5, 80 * kDeg, 100 * kDeg);
    V_POINT p = P(0, 0), h = P(0, 0.5);
    short n = 0;
    ASSERT_EQ(cir_PBsp(&p, &s, &h, 2.0, &n, &list), CIR_OK);
    // cir_PC against the full circle: centres at 8.5 from o and 2 from p.
    const double y = -1.5875, x = std::sqrt(4 - y * y);
    expect_same_centres(found(n), {P(x, y), P(-x, y)});
}

TEST_F(SplineCirTest, LBspAgreesWithCircleLine)
{
    const V_POINT o = P(0, 0);
    Spline s = arc_spline(o, 3, 25 * kDeg, 155 * kDeg);
    V_LINE l = line(P(-5, 1.5), V(1, 0));
    V_POINT hl = P(4, 1.5), hs = P(3 * std::cos(30 * kDeg), 3 * std::sin(30 * kDeg));
    short n = 0;
    ASSERT_EQ(cir_LBsp(&l, &hl, &s, &hs, 0.75, &n, &list), CIR_OK);
    // cir_CL on the full circle gives 7; three touch it within the arc.
    auto got = found(n);
    expect_same_centres(got, {P(3, 2.25), P(-3, 2.25), P(0, 2.25)});
    for (const V_CIRCLE& c : got) {
        EXPECT_TRUE(touches_line(c, l));
        EXPECT_TRUE(touches_spline(s, c));
        EXPECT_EQ(c.radius, 0.75);
    }
    expect_centre(got[0], 3, 2.25, 0, 1e-5);  // nearest both hints
    // The hints on the other side bring the mirror image first.
    VLST_rewind(&list);
    hl = P(-4, 1.5);
    hs = P(-3 * std::cos(30 * kDeg), 3 * std::sin(30 * kDeg));
    ASSERT_EQ(cir_LBsp(&l, &hl, &s, &hs, 0.75, &n, &list), CIR_OK);
    expect_centre(found(n)[0], -3, 2.25, 0, 1e-5);
}

// A straight stretch: the cubic's first spans run along y = 0, where the
// Frenet normal vanishes. Against cir_LL of y = 0 and the crossing line.
TEST_F(SplineCirTest, LBspAlongAStraightStretch)
{
    Spline s = cubic({P(-6, 0), P(-3, 0), P(0, 0), P(3, 0), P(6, 0), P(8, 3), P(8, 6)});
    V_LINE l = line(P(0, 0), V(1, 1));
    V_LINE x = line(P(0, 0), V(1, 0));
    V_POINT hl = P(1, 1), hs = P(2, 0);
    short n = 0;
    ASSERT_EQ(cir_LBsp(&l, &hl, &s, &hs, 0.5, &n, &list), CIR_OK);
    V_ELEMENT ref[4];
    short m = 0;
    ASSERT_EQ(cir_LL(&l, &hl, &x, &hs, 0.5, &m, ref), CIR_OK);
    std::vector<V_POINT> want;
    for (const V_CIRCLE& c : circles_of(ref, m)) want.push_back(c.center);
    auto got = found(n);
    ASSERT_GE(got.size(), 4u);
    for (const V_POINT& w : want) {
        int hits = 0;
        for (const V_CIRCLE& c : got) hits += dist(c.center, w) < 1e-5;
        EXPECT_EQ(hits, 1) << w.x << " " << w.y;
    }
    for (const V_CIRCLE& c : got) {
        EXPECT_TRUE(touches_line(c, l));
        EXPECT_TRUE(touches_spline(s, c));
    }
    // The first lies in the angle of both hints: above y = 0, right of the diagonal.
    expect_centre(got[0], ref[0].circle.center.x, ref[0].circle.center.y, 0, 1e-5);
    EXPECT_GT(got[0].center.y, 0);
    EXPECT_GT(got[0].center.x, got[0].center.y);
}

// An S-shaped spline against a line below it: every circle touches both.
TEST_F(SplineCirTest, LBspOnAnSCurve)
{
    Spline s = cubic({P(0, 0), P(2, 3), P(4, -3), P(6, 0)});
    V_LINE l = line(P(0, -1), V(1, 0.1));
    V_POINT hl = P(4, -0.6), hs = P(4.5, -0.8);
    short n = 0;
    ASSERT_EQ(cir_LBsp(&l, &hl, &s, &hs, 0.4, &n, &list), CIR_OK);
    ASSERT_GE(n, 2);
    auto got = found(n);
    for (const V_CIRCLE& c : got) {
        EXPECT_TRUE(touches_line(c, l)) << c.center.x << " " << c.center.y;
        EXPECT_TRUE(touches_spline(s, c)) << c.center.x << " " << c.center.y;
    }
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t j = i + 1; j < got.size(); ++j) EXPECT_GT(dist(got[i].center, got[j].center), kTouch);
}

// Against cir_CC on the circle the spline follows. The second row's circle is
// smaller than r: one locus of centres has the radius |R - r| = r - R.
TEST_F(SplineCirTest, CBspAgreesWithCircleCircle)
{
    const V_POINT o = P(0, 0);
    const double a0 = 20 * kDeg, a1 = 160 * kDeg;
    Spline s = arc_spline(o, 3, a0, a1);
    struct Row {
        V_CIRCLE C;
        double r;
        size_t at_least;
    } rows[] = {{circle(P(1, 3.5), 1.5), 0.6, 2}, {circle(P(0, 2.7), 0.1), 0.4, 4}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.r);
        VLST_rewind(&list);
        V_POINT hc = P(row.C.center.x, row.C.center.y - row.C.radius), hs = P(0, 3);
        short n = 0;
        ASSERT_EQ(cir_CBsp(&row.C, &hc, &s, &hs, row.r, &n, &list), CIR_OK);
        V_CIRCLE full = circle(o, 3);
        V_POINT h1 = hc, h2 = hs;
        V_ELEMENT ref[8];
        short m = 0;
        ASSERT_EQ(cir_CC(&row.C, &h1, &full, &h2, row.r, &m, ref), CIR_OK);
        std::vector<V_POINT> want;
        for (const V_CIRCLE& c : circles_of(ref, m))
            if (angle_within(touch_angle(o, c.center), a0, a1, 3 * kDeg)) want.push_back(c.center);
        EXPECT_GE(want.size(), row.at_least);
        auto got = found(n);
        expect_same_centres(got, want);
        for (const V_CIRCLE& c : got) {
            EXPECT_TRUE(touches_circle(c, row.C));
            EXPECT_TRUE(touches_spline(s, c));
        }
    }
}

// Two circles crossing each other: the spline stays within the band C.r +- 2r
// and so crosses neither circle; the walks start at angle 0.
TEST_F(SplineCirTest, CBspSplineWithinTheBand)
{
    Spline s = arc_spline(P(1, 0), 5, -120 * kDeg, 120 * kDeg);
    V_CIRCLE C = circle(P(0, 0), 5);
    V_POINT hc = P(0, 5), hs = P(0.5, 4.9);
    short n = 0;
    ASSERT_EQ(cir_CBsp(&C, &hc, &s, &hs, 1.5, &n, &list), CIR_OK);
    // Centres 6.5 or 3.5 from both centres: x = 0.5.
    const double y1 = std::sqrt(6.5 * 6.5 - 0.25), y2 = std::sqrt(3.5 * 3.5 - 0.25);
    expect_same_centres(found(n), {P(0.5, y1), P(0.5, -y1), P(0.5, y2), P(0.5, -y2)});
}

TEST_F(SplineCirTest, CBspFarAwayLeavesTheListAlone)
{
    Spline s = cubic({P(0, 0), P(2, 3), P(4, -3), P(6, 0)});
    V_CIRCLE C = circle(P(50, 50), 1);
    V_POINT hc = P(51, 50), hs = P(1, 0);
    short n = -1;
    EXPECT_EQ(cir_CBsp(&C, &hc, &s, &hs, 1.0, &n, &list), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list.next_free, 1u);
}

TEST_F(SplineCirTest, BspBspAgreesWithCircleCircle)
{
    Spline a = arc_spline(P(0, 0), 3, 0, 180 * kDeg);
    Spline b = arc_spline(P(4, 0), 2.5, 90 * kDeg, 270 * kDeg);
    V_POINT h1 = P(3, 0.5), h2 = P(1.5, 0.2);
    short n = 0;
    ASSERT_EQ(cir_BspBsp(&a, &h1, &b, &h2, 0.5, &n, &list), CIR_OK);
    V_CIRCLE A = circle(P(0, 0), 3), B = circle(P(4, 0), 2.5);
    V_POINT g1 = h1, g2 = h2;
    V_ELEMENT ref[8];
    short m = 0;
    ASSERT_EQ(cir_CC(&A, &g1, &B, &g2, 0.5, &m, ref), CIR_OK);
    std::vector<V_POINT> want;
    for (const V_CIRCLE& c : circles_of(ref, m))
        if (angle_within(touch_angle(P(0, 0), c.center), 0, V_PI, 3 * kDeg) &&
            std::fabs(touch_angle(P(4, 0), c.center)) > 93 * kDeg)
            want.push_back(c.center);
    ASSERT_FALSE(want.empty());
    auto got = found(n);
    expect_same_centres(got, want);
    for (const V_CIRCLE& c : got) {
        EXPECT_TRUE(touches_spline(a, c));
        EXPECT_TRUE(touches_spline(b, c));
    }
    // The hints stay where they were.
    EXPECT_EQ(h1.x, 3.0);
    EXPECT_EQ(h2.y, 0.2);
}

// Two splines with straight stretches crossing at right angles: the four
// fillets of the crossing lines (the Frenet normal is zero on both).
TEST_F(SplineCirTest, BspBspOnStraightStretches)
{
    Spline a = cubic({P(-6, 0), P(-3, 0), P(0, 0), P(3, 0), P(6, 0), P(8, 3), P(8, 6)});
    Spline b = cubic({P(1, -6), P(1, -3), P(1, 0), P(1, 3), P(1, 6), P(-2, 8), P(-5, 8)});
    V_POINT h1 = P(3, 0), h2 = P(1, 3);
    short n = 0;
    ASSERT_EQ(cir_BspBsp(&a, &h1, &b, &h2, 0.5, &n, &list), CIR_OK);
    auto got = found(n);
    ASSERT_GE(got.size(), 4u);
    for (const V_POINT& w : {P(1.5, 0.5), P(1.5, -0.5), P(0.5, 0.5), P(0.5, -0.5)}) {
        int hits = 0;
        for (const V_CIRCLE& c : got) hits += dist(c.center, w) < 1e-5;
        EXPECT_EQ(hits, 1) << w.x << " " << w.y;
    }
    for (const V_CIRCLE& c : got) {
        EXPECT_TRUE(touches_spline(a, c));
        EXPECT_TRUE(touches_spline(b, c));
    }
    expect_centre(got[0], 1.5, 0.5, 0, 1e-5);  // in the angle of the hints
}

// Two curves 1.5 r apart that never cross: their span boxes do not overlap,
// yet circles fit between them.
TEST_F(SplineCirTest, BspBspBetweenCurvesApart)
{
    Spline a = cubic({P(0, 0), P(2, 1), P(4, -1), P(6, 0)});
    Spline b = cubic({P(0, 2.5), P(2, 1.75), P(4, 1.75), P(6, 2.5)});
    V_POINT h1 = P(3, 0), h2 = P(3, 2);
    short n = 0;
    ASSERT_EQ(cir_BspBsp(&a, &h1, &b, &h2, 1.0, &n, &list), CIR_OK);
    ASSERT_GE(n, 1);
    for (const V_CIRCLE& c : found(n)) {
        EXPECT_TRUE(touches_spline(a, c));
        EXPECT_TRUE(touches_spline(b, c));
    }
}

// A peak bent tighter than r under a flat curve: the offset of the peak folds
// back on itself, and a centre on the fold lies r from the flat curve but
// nearer than r to the peak. No such circle is kept.
TEST_F(SplineCirTest, BspBspKeepsNoCircleThatCrossesAFold)
{
    Spline a = cubic({P(0, 0), P(1, 0), P(1.5, 2.5), P(2, 0), P(3, 0)});
    Spline b = cubic({P(-1, 1.2), P(1, 1), P(2, 1), P(4, 1.2)});
    for (double r : {0.5, 0.8}) {
        VLST_rewind(&list);
        V_POINT h1 = P(1.5, 1), h2 = P(1.5, 1);
        short n = 0;
        ASSERT_EQ(cir_BspBsp(&a, &h1, &b, &h2, r, &n, &list), CIR_OK) << r;
        ASSERT_GE(n, 2);
        for (const V_CIRCLE& c : found(n)) {
            EXPECT_TRUE(touches_spline(a, c)) << r << ": " << c.center.x << " " << c.center.y;
            EXPECT_TRUE(touches_spline(b, c)) << r << ": " << c.center.x << " " << c.center.y;
        }
    }
}

class EETest : public GeoTest {};

V_ELEMENT seg_el(V_POINT a, V_POINT b)
{
    V_ELEMENT e;
    e.type = V_ELEM_SEGM;
    e.segm = V_SEGM{a, b};
    return e;
}

TEST_F(EETest, RadiusBelowToleranceAndUnservedTypes)
{
    V_ELEMENT a = seg_el(P(0, 0), P(2, 0)), b = seg_el(P(0, 0), P(0, 2));
    V_POINT h = P(0, 0);
    V_ELEMENT out[CIR_EE_MAX];
    short n = -1;
    EXPECT_EQ(cir_EE(0.0, &a, &h, &b, &h, &n, out), CIR_ZERO_RADIUS);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cir_EE(0.5 * kT, &a, &h, &b, &h, &n, out), CIR_ZERO_RADIUS);
    V_ELEMENT e;
    e.type = V_ELEM_ELLIPSE;
    e.ellipse = V_ELLIPSE{P(0, 0), V(1, 0), V(0, 1), 2, 1};
    EXPECT_EQ(cir_EE(1.0, &e, &h, &b, &h, &n, out), CIR_NO_SOLUTION);
    EXPECT_EQ(cir_EE(1.0, &a, &h, &e, &h, &n, out), CIR_NO_SOLUTION);
    EXPECT_EQ(n, 0);
}

// Point elements enter through their hints: the stored coordinates are not read.
TEST_F(EETest, TwoPointsGoThroughTheHints)
{
    V_ELEMENT a, b;
    a.type = b.type = V_ELEM_POINT;
    a.point = P(100, 100);
    b.point = P(-100, 7);
    V_POINT h1 = P(0, 0), h2 = P(2, 0);
    V_ELEMENT out[CIR_EE_MAX];
    short n = 0;
    ASSERT_EQ(cir_EE(2.0, &a, &h1, &b, &h2, &n, out), CIR_OK);
    ASSERT_EQ(n, 2);
    for (const V_CIRCLE& c : circles_of(out, n)) {
        EXPECT_TRUE(passes_through(c, h1));
        EXPECT_TRUE(passes_through(c, h2));
    }
}

// Two segments meeting at a corner, both picked there: only the fillet that
// touches both inside them. Picked apart: the four circles of the lines.
TEST_F(EETest, FilletOfTwoSegments)
{
    V_ELEMENT a = seg_el(P(0, 0), P(4, 0)), b = seg_el(P(0, 0), P(2, 3));
    V_POINT corner = P(0, 0);
    V_ELEMENT out[CIR_EE_MAX];
    short n = 0;
    ASSERT_EQ(cir_EE(0.5, &a, &corner, &b, &corner, &n, out), CIR_OK);
    ASSERT_EQ(n, 1);
    const V_CIRCLE& f = out[0].circle;
    EXPECT_TRUE(touches_line(f, line(P(0, 0), V(1, 0))));
    EXPECT_TRUE(touches_line(f, line(P(0, 0), V(2, 3))));
    EXPECT_GT(f.center.y, 0);  // between the two segments
    EXPECT_GT(3 * f.center.x - 2 * f.center.y, 0);

    V_POINT h1 = P(3, 0), h2 = P(1, 1.5);
    ASSERT_EQ(cir_EE(0.5, &a, &h1, &b, &h2, &n, out), CIR_OK);
    EXPECT_EQ(n, 4);
    expect_centre(out[0].circle, f.center.x, f.center.y, 0, 1e-9);
    // The radius too large for the segments: no fillet passes, all four stay.
    ASSERT_EQ(cir_EE(20.0, &a, &corner, &b, &corner, &n, out), CIR_OK);
    EXPECT_EQ(n, 4);
}

// A segment down from (4, 0) and the arc that leaves (4, 0) in +X, curving
// up about (4, 3): the fillet in the corner touches the line x = 4 and the
// arc's circle from outside: centre (4.5, 3 - sqrt(3.5^2 - 0.5^2)).
TEST_F(EETest, FilletOfASegmentAndAnArc)
{
    V_ELEMENT seg = seg_el(P(4, -4), P(4, 0));
    V_ELEMENT arc;
    arc.type = V_ELEM_ARC;
    arc.arc = V_ARC{P(4, 3), 3, V(0, 0, 1), P(4, 0), P(7, 3)};
    V_POINT corner = P(4, 0);
    V_ELEMENT out[CIR_EE_MAX];
    for (int order = 0; order < 2; ++order) {
        short n = 0;
        const short st = order == 0 ? cir_EE(0.5, &seg, &corner, &arc, &corner, &n, out)
                                    : cir_EE(0.5, &arc, &corner, &seg, &corner, &n, out);
        ASSERT_EQ(st, CIR_OK);
        ASSERT_EQ(n, 1);
        expect_centre(out[0].circle, 4.5, 3 - std::sqrt(3.5 * 3.5 - 0.25), 0, 1e-9);
        EXPECT_TRUE(touches_line(out[0].circle, line(P(4, 0), V(0, 1))));
        EXPECT_TRUE(touches_circle(out[0].circle, circle(P(4, 3), 3)));
    }
}

TEST_F(EETest, SplineConstructionsGiveAtMostEight)
{
    // A wave crossing y = 0 many times: far more than eight circles of radius 0.3.
    std::vector<V_POINT> pts;
    for (int i = 0; i <= 12; ++i) pts.push_back(P(i, (i % 2) ? 1.5 : -1.5));
    Spline s = cubic(pts);
    V_ELEMENT a;
    a.type = V_ELEM_SEGM;
    a.segm = V_SEGM{P(-1, 0), P(13, 0)};
    V_ELEMENT b;
    b.type = V_ELEM_SPLINE;
    b.spline = s;
    V_POINT h1 = P(6, 0), h2 = P(6, 1);
    V_ELEMENT out[CIR_EE_MAX];
    short n = 0;
    ASSERT_EQ(cir_EE(0.3, &a, &h1, &b, &h2, &n, out), CIR_OK);
    EXPECT_EQ(n, CIR_EE_MAX);
    // The same as the first eight of the construction itself, in order.
    VLST list;
    VLST_clear(&list);
    ASSERT_TRUE(VLST_init(&list, sizeof(V_CIRCLE), 10));
    V_LINE l = line(P(-1, 0), V(1, 0));
    V_POINT g1 = h1, g2 = h2;
    short m = 0;
    ASSERT_EQ(cir_LBsp(&l, &g1, &s, &g2, 0.3, &m, &list), CIR_OK);
    EXPECT_GT(m, CIR_EE_MAX);
    auto all = circles_of(&list, m);
    for (short i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].type, V_ELEM_CIRCLE);
        expect_centre(out[i].circle, all[i].center.x, all[i].center.y, all[i].center.z, 0);
    }
    VLST_free(&list);
    // The caller's hints are not moved.
    EXPECT_EQ(h2.y, 1.0);
}

// A list that cannot be set up ends the construction with the library's
// out-of-memory status and no solutions.
TEST_F(EETest, NoListNoSolutions)
{
    V_ELEMENT a = seg_el(P(0, 0), P(4, 0)), b = seg_el(P(0, 0), P(2, 3));
    V_POINT corner = P(0, 0);
    V_ELEMENT out[CIR_EE_MAX];
    short n = -1;
    zp_heap_fail_at(1, 1);
    const short st = cir_EE(0.5, &a, &corner, &b, &corner, &n, out);
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(st, CIR_NO_MEMORY);
    EXPECT_EQ(n, 0);
}

}  // namespace
