// Spline tessellation: limits, span handling, termination.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

// Holds copies of both output lists. The start point has no parameter, so params is one shorter
// than points and params[i] belongs to points[i + 1].
struct Tessellation {
    std::vector<V_POINT> points;
    std::vector<double> params;
    short result = 0;
};

// Passing 0 for chord, angle or max_length leaves that limit to the defaults. Both lists are
// copied into vectors before they are freed, so the result owns its data.
Tessellation tessellate(Spline& s, double chord, double angle, double max_length,
                        double start = BSP_NOT_GIVEN, double end = BSP_NOT_GIVEN)
{
    VLST pts, par;
    VLST_clear(&pts);
    VLST_clear(&par);
    VLST_init(&pts, sizeof(V_POINT), 10);
    VLST_init(&par, sizeof(double), 10);
    Tessellation t;
    t.result = s.polygonise(&pts, &par, chord, angle, max_length, start, end);
    bsp_load_points(&pts, &t.points);
    bsp_load_doubles(&par, &t.params);
    VLST_free(&pts);
    VLST_free(&par);
    return t;
}

// Control points at thirds of the length make x = length * t, so equal parameter steps give equal
// segments: at length 0.3, t = 0.5 lies at x = 0.15.
Curve straight_cubic(double length)
{
    return {4, {{0, 0, 0}, {length / 3, 0, 0}, {2 * length / 3, 0, 0}, {length, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0};
}

// Gives 0 for fewer than two points, so callers check the count or result first.
double longest_segment(const Tessellation& t)
{
    double m = 0;
    for (size_t i = 1; i < t.points.size(); ++i) m = std::max(m, dist(t.points[i - 1], t.points[i]));
    return m;
}

}  // namespace

TEST_F(SplineTest, ShortStraightCubicKeepsTheDefaultSegmentLength)
{
    Spline s;
    build(&s, straight_cubic(0.3));
    const Tessellation t = tessellate(s, 0, 0, 0);
    ASSERT_EQ(t.result, 1);
    // Segments under 0.015 on a length of 0.3 need more than 0.3 / 0.015 = 20 pieces.
    ASSERT_GT(t.points.size(), 20u);
    EXPECT_LT(longest_segment(t), 0.015);
    EXPECT_EQ(t.params.size() + 1, t.points.size());
    EXPECT_EQ(t.params.back(), 1.0);
    EXPECT_EQ(dist(t.points.back(), {0.3, 0, 0}), 0.0);
    EXPECT_EQ(dist(t.points.front(), {0, 0, 0}), 0.0);
}

TEST_F(SplineTest, LongStraightCubicFinishesInThirtySteps)
{
    Spline s;
    build(&s, straight_cubic(1000));
    const Tessellation t = tessellate(s, 0, 0, 0);
    ASSERT_EQ(t.result, 1);
    // Halving stops below 0.0001 in parameter: the rest goes in steps of 1/30.
    EXPECT_GT(longest_segment(t), 0.015);
    // Meeting 0.015 on a length of 1000 would take parameter steps of 0.000015, below the halving
    // limit. Thirty steps are expected, and 60 leaves room.
    EXPECT_LE(t.params.size(), 60u);
    EXPECT_EQ(t.params.back(), 1.0);
}

TEST_F(SplineTest, SegmentsStayWithinTheChordTolerance)
{
    const double chord = 1e-3;
    Spline s;
    build(&s, quarter_circle());
    // Angle and length are loose here, so the chord tolerance decides the steps.
    const Tessellation t = tessellate(s, chord, 0.5, 10.0);
    ASSERT_GT(t.points.size(), 3u);
    for (size_t i = 1; i < t.points.size(); ++i) {
        // The arc between two points bulges r (1 - cos(half angle)) from the chord.
        const double c = dist(t.points[i - 1], t.points[i]);
        // With radius 1 the cosine of the half angle is sqrt(1 - (c/2)^2); c = 0.08 gives a bulge
        // of about 0.0008.
        const double sagitta = 1.0 - std::sqrt(1.0 - c * c / 4.0);
        EXPECT_LE(sagitta, chord * 1.01);
        EXPECT_NEAR(std::hypot(t.points[i].x, t.points[i].y), 1.0, 1e-9);
    }
}

TEST_F(SplineTest, DegreeOneGivesItsControlPoints)
{
    Spline s;
    build(&s, {2, {{0, 0, 0}, {1, 1, 0}, {3, 0, 0}}, {0, 0, 0.5, 1, 1}, {}, 0});
    // A maximum length of 100 exceeds both legs, so no extra points are put between the corners.
    const Tessellation t = tessellate(s, 0, 0, 100.0);
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_LT(dist(t.points[1], {1, 1, 0}), 1e-8);
    EXPECT_NEAR(t.params[0], 0.5, 2 * zarotoll.knot);
    EXPECT_EQ(dist(t.points[2], {3, 0, 0}), 0.0);
}

TEST_F(SplineTest, EmptySpansAndEmptyRangesGiveNoSegment)
{
    Spline s;
    // The double knot at 0.5 encloses an empty span; a point emitted for it would repeat a
    // parameter and break the strict increase.
    build(&s, {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}, {4, 1, 0}, {5, 0, 0}}, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, {}, 0});
    const Tessellation t = tessellate(s, 0, 0, 0);
    for (size_t i = 1; i < t.params.size(); ++i) EXPECT_GT(t.params[i], t.params[i - 1]);
    EXPECT_EQ(t.params.back(), 1.0);

    const Tessellation none = tessellate(s, 0, 0, 0, 0.3, 0.3);
    EXPECT_EQ(none.result, 1);
    EXPECT_TRUE(none.params.empty());
}

TEST_F(SplineTest, TessellationEndsOnHugeUnnormalisedKnots)
{
    // Parameters near 1e17: a thirtieth of a span is below their resolution.
    const double b = 1e17;
    Spline s;
    // Doubles near 1e17 are 16 apart, so adding 64 / 30, about 2.1, rounds back to the same value.
    // Stepping must still reach the end. BSP_KEEP_KNOTS keeps the knots unnormalised.
    build(&s, {4, {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}}, {b, b, b, b, b + 64, b + 64, b + 64, b + 64}, {}, BSP_KEEP_KNOTS});
    const Tessellation t = tessellate(s, 0, 0, 0);
    ASSERT_EQ(t.result, 1);
    ASSERT_FALSE(t.params.empty());
    EXPECT_EQ(t.params.back(), b + 64);
    EXPECT_LT(dist(t.points.back(), {4, 0, 0}), 1e-9);
}

TEST_F(SplineTest, TessellationWithoutTolerancesEnds)
{
    // With the global tolerances cleared as well, the zero arguments have no default to fall back
    // on.
    zarotoll = V_TOLERANCE{};
    Spline s;
    build(&s, clamped_cubic());
    const Tessellation t = tessellate(s, 0, 0, 0);
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(t.params.back(), 1.0);
    EXPECT_EQ(dist(t.points.back(), {7, 1, 0}), 0.0);
    EXPECT_LE(t.params.size(), 3u * 31u);  // thirty steps a span, one more for rounding
}
