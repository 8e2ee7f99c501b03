// Periodic conversions, the start of a periodic spline, the rational flag
// and the debug dump of a spline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bspline_fixture.h"
#include "debug_capture.h"
#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

using namespace bsptest;

namespace {

Spline make(const Curve& c)
{
    Spline s;
    build(&s, c);
    return s;
}

// A closed clamped cubic of six control points (the first again at the end).
const Curve kClosed = {4, {{0, 0, 0}, {2, -1, 0}, {4, 1, 0}, {3, 3, 1}, {-1, 2, 0}, {0, 0, 0}},
                       {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, {}, 0};

// A periodic spline of order k through points of a wobbly ring.
Spline ring(short degree, bool uniform, bool rational, int points = 7)
{
    std::vector<V_POINT> P;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * V_PI * i / points;
        const double r = 2 + 0.4 * std::cos(3 * a) + 0.1 * i;
        P.push_back({r * std::cos(a), r * std::sin(a), 0.2 * std::sin(2 * a)});
    }
    VLST l = point_list(P);
    BS_PARAMS p{degree, 1, static_cast<short>(uniform ? 1 : 0), static_cast<short>(rational ? 1 : 0), 0, 0, 0};
    Spline s;
    EXPECT_EQ(s.create_spline_by_cpts(&l, &p), 1);
    VLST_free(&l);
    if (rational) {
        for (int i = 1; i <= s.cpt_count(); ++i) bsp_put_double(&s.weights, i, 1.0);
        // Weights repeat with the points.
        const int n = s.cpt_count(), k = s.order;
        for (int i = 1; i <= n - k + 1; ++i) bsp_put_double(&s.weights, i, 1.0 + 0.3 * ((i * 7) % 5));
        for (int j = 1; j < k; ++j) bsp_put_double(&s.weights, n - k + 1 + j, bsp_get_double(&s.weights, j));
    }
    return s;
}

}  // namespace

TEST_F(SplineTest, ConvertToPeriodic)
{
    Spline open = make(clamped_cubic());
    EXPECT_EQ(open.convert_to_periodic(), 0);
    EXPECT_EQ(open.cpt_count(), 6);
    EXPECT_EQ(open.is_periodic(), 0);

    Spline closed = make(kClosed);
    ASSERT_EQ(closed.convert_to_periodic(), 1);
    EXPECT_EQ(closed.is_periodic(), 1);
    const std::vector<V_POINT> P = points_of(closed);
    ASSERT_EQ(P.size(), 9u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(dist(P[6 + i], P[i]), 0.0);
    EXPECT_EQ(knots_of(closed).size(), 13u);
    EXPECT_EQ(closed.validate_knots(0), 0);  // clamping would be asked: it is periodic
    // A periodic spline again: refused.
    EXPECT_EQ(closed.convert_to_periodic(), 0);

    // The curve is re-read from the control polygon: a closed smooth loop
    // whose start and end meet.
    const Curve c = to_curve(closed);
    double a, b;
    curve_range(c, &a, &b);
    EXPECT_LT(dist(reference(c, a).c, reference(c, b).c), 1e-12);
    EXPECT_LT(vdist(reference(c, a).d1, reference(c, b).d1), 1e-9);
}

TEST_F(SplineTest, ConvertFromPeriodicForEveryOrder)
{
    Spline plain = make(clamped_cubic());
    EXPECT_EQ(plain.convert_from_periodic(), 0);
    for (short degree : {1, 2, 3, 4}) {
        SCOPED_TRACE(degree);
        Spline s = ring(degree, true, false, 8);
        const int n = s.cpt_count(), k = s.order;
        ASSERT_EQ(s.convert_from_periodic(), 1);
        EXPECT_EQ(s.is_periodic(), 0);
        EXPECT_EQ(s.cpt_count(), n - (k - 2));
        EXPECT_EQ(s.knot_count(), s.cpt_count() + k);
        EXPECT_EQ(s.validate(0), 1);
        const std::vector<double> t = knots_of(s);
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_EQ(t.back(), 1.0);
    }
}

TEST_F(SplineTest, FailedValidationLeavesTheSplineUnchanged)
{
    // Too small to be valid: its control polygon is shorter than 100 linear
    // tolerances once converted.
    Curve tiny = kClosed;
    for (V_POINT& p : tiny.P) p = {p.x * 5e-6, p.y * 5e-6, p.z * 5e-6};
    Spline s = make(tiny);
    EXPECT_EQ(s.convert_to_periodic(), 0);
    EXPECT_EQ(s.is_periodic(), 0);
    EXPECT_EQ(s.cpt_count(), 6);
    EXPECT_EQ(knots_of(s), kClosed.t);

    Spline p = ring(3, true, false);
    for (int i = 1; i <= p.cpt_count(); ++i) {
        V_POINT q;
        VLST_get(&p.cpts, i, &q);
        bsp_put_point(&p.cpts, i, {q.x * 5e-6, q.y * 5e-6, q.z * 5e-6});
    }
    const std::vector<double> before = knots_of(p);
    const int n = p.cpt_count();
    EXPECT_EQ(p.convert_from_periodic(), 0);
    EXPECT_EQ(p.is_periodic(), 1);
    EXPECT_EQ(p.cpt_count(), n);
    EXPECT_EQ(knots_of(p), before);
}

TEST_F(SplineTest, RotatePeriodicKeepsTheCurve)
{
    struct Row {
        const char* name;
        Spline s;
    };
    Row rows[] = {{"uniform cubic", ring(3, true, false)},
                  {"chord-length cubic", ring(3, false, false, 9)},
                  {"rational quadratic", ring(2, false, true)},
                  {"quartic", ring(4, false, false, 10)}};
    for (Row& r : rows) {
        const Curve before = to_curve(r.s);
        const short k = before.order;
        const int n = static_cast<int>(before.P.size());
        double a, b;
        curve_range(before, &a, &b);
        const double period = b - a;
        // Parameters near knots through the whole range, the end included.
        for (int knot = k; knot <= n + 1; knot += 2) {
            SCOPED_TRACE(std::string(r.name) + " at knot " + std::to_string(knot));
            Spline s = r.s;
            const double chosen = before.t[static_cast<size_t>(knot - 1)];
            const double t = knot == n + 1 ? chosen : chosen + 0.1 * (before.t[static_cast<size_t>(knot)] - chosen);
            ASSERT_EQ(s.rotate_periodic(t), 1);
            EXPECT_EQ(s.is_periodic(), 1);
            const Curve after = to_curve(s);
            ASSERT_EQ(after.P.size(), before.P.size());
            ASSERT_EQ(after.t.size(), before.t.size());
            double a2, b2;
            curve_range(after, &a2, &b2);
            EXPECT_NEAR(b2 - a2, period, 1e-12);
            // Starts at the chosen knot and traces the same curve.
            const double start = knot == n + 1 ? a : chosen;
            for (int i = 0; i <= 60; ++i) {
                const double u = a2 + (b2 - a2) * i / 60.0;
                double v = start + (u - a2);
                if (v > b) v -= period;
                EXPECT_LT(dist(reference(after, u).c, reference(before, v).c), 1e-9) << i;
            }
        }
        Spline s = r.s;
        EXPECT_EQ(s.rotate_periodic(a - 0.01), 0);
        EXPECT_EQ(s.rotate_periodic(b + 0.01), 0);
        EXPECT_EQ(knots_of(s), before.t);
    }
    Spline plain = make(clamped_cubic());
    EXPECT_EQ(plain.rotate_periodic(0.5), 0);
}

TEST_F(SplineTest, FlipRational)
{
    Spline s = make(clamped_cubic());
    ASSERT_EQ(s.flip_rational(), 1);
    EXPECT_EQ(s.is_rational(), 1);
    const std::vector<double> w = weights_of(s);
    ASSERT_EQ(w.size(), 6u);
    for (double x : w) EXPECT_EQ(x, 1.0);
    EXPECT_EQ(s.validate(0), 1);
    ASSERT_EQ(s.flip_rational(), 1);
    EXPECT_EQ(s.is_rational(), 0);
    EXPECT_EQ(s.weights.next_free, 0u);
    EXPECT_EQ(s.project_point_on(1.0, nullptr, nullptr), 0);
}

TEST_F(SplineTest, DebugDump)
{
    {
        DebugCapture dc;
        Spline p = make({4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, BSP_PERIODIC});
        p.DebugOutput(nullptr);
        char title[] = "arc";
        Spline r = make(quarter_circle());
        r.flags |= BSP_OPEN_START;
        r.DebugOutputCpts(title);
    }
    EXPECT_EQ(g_debug, read_fixture("spline_dump.txt"));
}
