// Offset curves: exact on rational circles and straight splines, within a
// measured tolerance on free-form cubics (sampled with the independent
// evaluator and projected onto the original), and the frame machinery.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

Spline circle_spline(double cx, double cy, double r)
{
    V_CIRCLE c{{cx, cy, 0}, r, {0, 0, 1}};
    Spline s;
    EXPECT_EQ(circle_to_spline(&c, &s), 1);
    return s;
}

Spline make(const Curve& c)
{
    Spline s;
    build(&s, c);
    return s;
}

Curve straight(V_POINT a, V_POINT b)
{
    auto at = [&](double f) { return V_POINT{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)}; };
    return {4, {a, at(1.0 / 3), at(2.0 / 3), b}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0};
}

// A planar free-form cubic with an inflection, and a gentler one.
const Curve kWavy = {4, {{0, 0, 0}, {1, 2, 0}, {3, 2.5, 0}, {4, 0, 0}, {5, -2, 0}, {7, -1.5, 0}, {8, 0, 0}},
                     {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}, {}, 0};
const Curve kBow = {4, {{0, 0, 0}, {2, 1.5, 0}, {5, 2, 0}, {8, 1.5, 0}, {10, 0, 0}},
                    {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0};

// The original densely sampled with the independent evaluator: parameters,
// points and the arc length up to each.
struct Dense {
    const Curve& c;
    std::vector<double> u, s;
    std::vector<V_POINT> p;

    explicit Dense(const Curve& curve, int n = 3000) : c(curve)
    {
        double a, b;
        curve_range(c, &a, &b);
        for (int i = 0; i <= n; ++i) {
            u.push_back(a + (b - a) * i / n);
            p.push_back(reference(c, u.back()).c);
            s.push_back(i == 0 ? 0.0 : s.back() + dist(p[p.size() - 2], p.back()));
        }
    }
    double length() const { return s.back(); }
    // The nearest point's parameter and arc length: the best sample, refined
    // by a golden-section search between its neighbours.
    void nearest(const V_POINT& q, double* t, double* len) const
    {
        size_t best = 0;
        double bd = 1e300;
        for (size_t i = 0; i < p.size(); ++i) {
            const double d = dist(p[i], q);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        const size_t i0 = best == 0 ? 0 : best - 1, i1 = std::min(p.size() - 1, best + 1);
        double lo = u[i0], hi = u[i1];
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int i = 0; i < 50; ++i) {
            const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
            if (dist(reference(c, x1).c, q) <= dist(reference(c, x2).c, q))
                hi = x2;
            else
                lo = x1;
        }
        *t = (lo + hi) / 2;
        const double f = (u[i1] > u[i0]) ? (*t - u[i0]) / (u[i1] - u[i0]) : 0.0;
        *len = s[i0] + f * (s[i1] - s[i0]);
    }
};

// Largest difference between the distance from the original and the
// distance wanted there (d1 to d2 along the length), over 200 samples.
double worst_deviation(Spline& result, const Dense& o, double d1, double d2)
{
    const Curve r = to_curve(result);
    double a, b;
    curve_range(r, &a, &b);
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i) {
        const V_POINT q = reference(r, a + (b - a) * i / 200.0).c;
        double t, len;
        o.nearest(q, &t, &len);
        const double want = std::fabs(d1 + (d2 - d1) * len / o.length());
        worst = std::max(worst, std::fabs(dist(q, reference(o.c, t).c) - want));
    }
    return worst;
}

class OffsetTest : public SplineTest {
protected:
    void SetUp() override
    {
        SplineTest::SetUp();
        saved_wpl_ = wpl;
        wpl = V_WORKPLANE{};
        wpl.xaxis = {1, 0, 0};
        wpl.yaxis = {0, 1, 0};
        wpl.zaxis = {0, 0, 1};
    }
    void TearDown() override
    {
        wpl = saved_wpl_;
        SplineTest::TearDown();
    }

private:
    V_WORKPLANE saved_wpl_{};
};

}  // namespace

TEST_F(OffsetTest, RationalCircleGivesTwoCircles)
{
    V_VECTOR z{0, 0, 1};
    struct Row {
        const char* name;
        V_VECTOR* normal;
        double ratio;
        double d;
    };
    const Row rows[] = {{"with the plane's normal", &z, BSP_NOT_GIVEN, 0.5},
                        {"without a normal", nullptr, BSP_NOT_GIVEN, 0.25},
                        {"with the curvature refinement", &z, 1.5, 1.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline c = circle_spline(1, 2, 2);
        Spline a, b;
        ASSERT_EQ(c.offset(row.d, row.d, 0, 0, row.ratio, row.normal, &a, &b), 3);
        std::vector<double> radii;
        for (Spline* s : {&a, &b}) {
            const Curve r = to_curve(*s);
            double u0, u1;
            curve_range(r, &u0, &u1);
            double lo = 1e300, hi = 0;
            for (int i = 0; i <= 200; ++i) {
                const V_POINT p = reference(r, u0 + (u1 - u0) * i / 200.0).c;
                const double rr = std::hypot(p.x - 1, p.y - 2);
                lo = std::min(lo, rr);
                hi = std::max(hi, rr);
                EXPECT_NEAR(p.z, 0, 1e-12);
            }
            EXPECT_LT(hi - lo, 1e-9);
            radii.push_back(lo);
        }
        EXPECT_NEAR(std::min(radii[0], radii[1]), 2 - row.d, 1e-9);
        EXPECT_NEAR(std::max(radii[0], radii[1]), 2 + row.d, 1e-9);
    }
}

TEST_F(OffsetTest, StraightSplineMovesByTheDistance)
{
    // Across the line in the work plane; with no work plane set (zero axes),
    // across it along the arbitrary-axis normal.
    for (bool plane_set : {true, false}) {
        SCOPED_TRACE(plane_set);
        if (!plane_set) wpl = V_WORKPLANE{};
        Spline s = make(straight({0, 0, 0}, {3, 4, 0}));
        Spline a, b;
        ASSERT_EQ(s.offset(0.5, 0.5, 0, 0, BSP_NOT_GIVEN, nullptr, &a, &b), 3);
        for (Spline* r : {&a, &b}) {
            const Curve c = to_curve(*r);
            for (int i = 0; i <= 20; ++i) {
                const V_POINT p = reference(c, i / 20.0).c;
                // Distance from the line through (0, 0, 0) along (0.6, 0.8, 0).
                const double along = 0.6 * p.x + 0.8 * p.y;
                const double off = std::sqrt(std::max(0.0, p.x * p.x + p.y * p.y + p.z * p.z - along * along));
                EXPECT_NEAR(off, 0.5, 1e-12);
                if (plane_set) {
                    EXPECT_NEAR(p.z, 0, 1e-12);
                }
            }
        }
        // The two sides are apart.
        const V_POINT pa = reference(to_curve(a), 0.5).c, pb = reference(to_curve(b), 0.5).c;
        EXPECT_NEAR(dist(pa, pb), 1.0, 1e-12);
    }
}

TEST_F(OffsetTest, VaryingDistanceAlongAStraightSpline)
{
    // From 1 at the start to 3 at the end: the factor (1 + e kappa) is 1 on a
    // straight spline, so the ends move by 1 and 3.
    Spline s = make(straight({0, 0, 0}, {6, 0, 0}));
    Spline a;
    ASSERT_EQ(s.offset(1, 3, 0, 0, BSP_NOT_GIVEN, nullptr, &a, nullptr), 1);
    const std::vector<V_POINT> P = points_of(a);
    ASSERT_EQ(P.size(), 4u);
    EXPECT_NEAR(std::fabs(P.front().y), 1, 1e-12);
    EXPECT_NEAR(std::fabs(P.back().y), 3, 1e-12);
    EXPECT_NEAR(std::fabs(P[1].y), 1 + 2.0 / 3, 1e-6);
}





TEST_F(OffsetTest, FreeFormCubicsStayWithinTheMeasuredTolerance)
{
    // The sampled distance from the original against the wanted one, as a
    // fraction of the largest distance, on both sides. Measured worst: 4.3e-4
    // with the ratio limit 1.2, 2.0e-4 with 1.1 (and 0.14 on the S without
    // the curvature refinement).
    V_VECTOR z{0, 0, 1};
    struct Row {
        const char* name;
        Curve c;
        double d1, d2, ratio, fraction;
    };
    const Row rows[] = {
        {"bow, constant", kBow, 0.3, 0.3, 1.2, 1e-3},   {"bow, varying", kBow, 0.1, 0.4, 1.2, 1e-3},
        {"S, constant", kWavy, 0.2, 0.2, 1.2, 1e-3},    {"S, varying", kWavy, 0.05, 0.25, 1.2, 1e-3},
        {"S, constant, 1.1", kWavy, 0.2, 0.2, 1.1, 5e-4}, {"S, varying, 1.1", kWavy, 0.25, 0.05, 1.1, 5e-4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Spline s = make(r.c);
        Spline a, b;
        ASSERT_EQ(s.offset(r.d1, r.d2, 0, 0, r.ratio, &z, &a, &b), 3);
        const Dense dense(r.c);
        const double worst = std::max(worst_deviation(a, dense, r.d1, r.d2), worst_deviation(b, dense, r.d1, r.d2));
        EXPECT_LT(worst, r.fraction * std::max(r.d1, r.d2));
    }
}

TEST_F(OffsetTest, ClosedLoops)
{
    // A periodic loop: the insertions of the refinement return it clamped,
    // closed, within 5e-3 of the distance (measured 3.5e-3 at 1.2).
    std::vector<V_POINT> P;
    for (int i = 0; i < 7; ++i) {
        const double a = 2 * V_PI * i / 7;
        P.push_back({(3 + 0.5 * std::cos(2 * a)) * std::cos(a), (3 + 0.5 * std::cos(2 * a)) * std::sin(a), 0});
    }
    VLST l = point_list(P);
    BS_PARAMS bp{3, 1, 1, 0, 0, 0, 0};
    Spline s;
    ASSERT_EQ(s.create_spline_by_cpts(&l, &bp), 1);
    VLST_free(&l);
    const Curve original = to_curve(s);
    V_VECTOR z{0, 0, 1};
    Spline a, b;
    ASSERT_EQ(s.offset(0.2, 0.2, 0, 0, 1.2, &z, &a, &b), 3);
    for (Spline* r : {&a, &b}) {
        const std::vector<V_POINT> Q = points_of(*r);
        EXPECT_EQ(dist(Q.front(), Q.back()), 0.0);
        EXPECT_LT(worst_deviation(*r, Dense(original), 0.2, 0.2), 5e-3 * 0.2);
    }
    // Offsetting a periodic spline keeps its repeated control points copies
    // of the first ones (no averaging of the first and the last).
    Spline p = make({4, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}},
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, BSP_PERIODIC});
    List<V_FRENET_FRAME> frames(10);
    for (int i = 0; i < 7; ++i) {
        V_FRENET_FRAME f{};
        f.point = points_of(p)[static_cast<size_t>(i)];
        f.normal = {0, 0, 1};
        frames.append(f);
    }
    Spline r;
    ASSERT_EQ(p.compute_offsets(1, 1, &frames, nullptr, &r), 1);
    const std::vector<V_POINT> Q = points_of(r);
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(dist(Q[4 + j], Q[j]), 0.0);
    EXPECT_EQ(dist(Q[0], {0, 0, 1}), 0.0);
    EXPECT_EQ(dist(Q[6], {2, 2, 1}), 0.0);
}

TEST_F(OffsetTest, CurvatureRefinementIsScaleFree)
{
    // The same curve at two scales gets the same knots; the ratio limit
    // 1e255 leaves the control points alone.
    V_VECTOR z{0, 0, 1};
    Curve big = kWavy;
    for (V_POINT& p : big.P) p = {p.x * 200, p.y * 200, 0};
    Spline small_s = make(kWavy), big_s = make(big), plain = make(kWavy);
    Spline a, b, c;
    ASSERT_EQ(small_s.offset(0.1, 0.1, 0, 0, 1.3, &z, &a, nullptr), 1);
    ASSERT_EQ(big_s.offset(20, 20, 0, 0, 1.3, &z, &b, nullptr), 1);
    ASSERT_EQ(plain.offset(0.1, 0.1, 0, 0, BSP_NOT_GIVEN, &z, &c, nullptr), 1);
    EXPECT_GT(a.cpt_count(), 7);
    EXPECT_EQ(a.cpt_count(), b.cpt_count());
    EXPECT_EQ(c.cpt_count(), 7);
}

TEST_F(OffsetTest, FramesAndTheirHelpers)
{
    Spline w = make(kWavy);
    List<V_FRENET_FRAME> frames(10);
    List<double> lengths(10);
    ASSERT_EQ(w.create_FF_List(BSP_NOT_GIVEN, &frames, nullptr, nullptr, &lengths), 1);
    ASSERT_EQ(frames.next_free() - 1, static_cast<uint32_t>(w.cpt_count()));
    ASSERT_EQ(lengths.next_free(), frames.next_free());
    double first = -1, last = -1;
    lengths.get(1, first);
    lengths.get(lengths.next_free() - 1, last);
    EXPECT_EQ(first, 0.0);
    EXPECT_NEAR(last, Dense(kWavy).length(), 1e-3);
    // Harmonised: no normal turns by more than a right angle from the one before.
    for (uint32_t i = 2; i < frames.next_free(); ++i) {
        V_FRENET_FRAME f0{}, f1{};
        frames.get(i - 1, f0);
        frames.get(i, f1);
        EXPECT_EQ(inflection_between_ff(&f0, &f1), 0);
    }
    // Inflections of the control polygon: never at the ends, somewhere on the S.
    EXPECT_EQ(w.inflection_between_cpts(1), 0);
    EXPECT_EQ(w.inflection_between_cpts(w.cpt_count()), 0);
    bool any = false;
    for (short i = 2; i < w.cpt_count(); ++i) any = any || w.inflection_between_cpts(i);
    EXPECT_TRUE(any);
    Spline bow = make(kBow);
    for (short i = 2; i < bow.cpt_count(); ++i) EXPECT_EQ(bow.inflection_between_cpts(i), 0);

    // Normals turned about the tangent: a quarter turn at the end, none at the start.
    std::vector<V_FRENET_FRAME> before;
    for (uint32_t i = 1; i < frames.next_free(); ++i) {
        V_FRENET_FRAME f{};
        frames.get(i, f);
        before.push_back(f);
    }
    rotate_FF_normals_around_tangent(&frames, &lengths, 0.0, V_HALF_PI);
    V_FRENET_FRAME f0{}, fn{};
    frames.get(1, f0);
    frames.get(frames.next_free() - 1, fn);
    EXPECT_LT(vdist(f0.normal, before.front().normal), 1e-12);
    EXPECT_NEAR(std::fabs(fn.normal.z), 1.0, 1e-9);

    // No good frame after it and none given: the arbitrary-axis pair.
    Spline line = make(straight({0, 0, 0}, {1, 0, 0}));
    V_FRENET_FRAME f{}, result{};
    f.tangent = {1, 0, 0};
    first_good_FF(&line, 1, &f, nullptr, &result);
    EXPECT_NEAR(norm(result.normal), 1.0, 1e-12);
    EXPECT_NEAR(result.normal.x, 0.0, 1e-12);
    EXPECT_NEAR(norm(result.binormal), 1.0, 1e-12);
}

TEST_F(OffsetTest, BoundedWithoutAKnotTolerance)
{
    // Curved, then straight to the end: the normals of the straight end come
    // from the last curved place, found by halving. Without a knot tolerance
    // the halving cannot end: past its bound the offset fails.
    const Curve c = {4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}},
                     {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}, {}, 0};
    Spline s = make(c);
    Spline a, b;
    ASSERT_EQ(s.offset(0.1, 0.1, 0, 0, BSP_NOT_GIVEN, nullptr, &a, &b), 3);
    const std::vector<V_POINT> P = points_of(a);
    EXPECT_NEAR(std::fabs(P.back().y - 1), 0.1, 1e-9);
    zarotoll.knot = 0.0;
    Spline t = make(c);
    EXPECT_EQ(t.offset(0.1, 0.1, 0, 0, BSP_NOT_GIVEN, nullptr, &a, &b), 0);
}
