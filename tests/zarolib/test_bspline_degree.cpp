// Degree change: the exact raise keeps every curve's shape (checked with the
// test's own evaluator), the control-polygon raise is exact on one span.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

// Raises the degree of splines in two ways and checks that the curve stays the same. Each test
// builds a Spline from a plain Curve record, raises it, and compares it with the untouched record
// over the original parameter range. Note the two measures in play: change_degree takes a target
// degree, while the order member is that degree plus one, so order 4 raised by two steps is asked
// for as degree 5 and ends as order 6. Limits, zero weights and lists of unequal size must be
// refused.
TEST_F(SplineTest, ChangeDegreeKeepsTheShape)
{
    for (const NamedCurve& row : shape_curves()) {
        for (short steps = 1; steps <= 2; ++steps) {
            SCOPED_TRACE(std::string(row.name) + " +" + std::to_string(steps));
            Spline s;
            build(&s, row.c);
            const short degree = static_cast<short>(row.c.order - 1 + steps);
            ASSERT_EQ(s.change_degree(degree), 1);
            EXPECT_EQ(s.order, degree + 1);
            EXPECT_EQ(s.validate(0), 1);
            EXPECT_EQ(s.flags & BSP_KEEP_KNOTS, 0);
            double a, b;
            curve_range(row.c, &a, &b);
            expect_same_shape(s, row.c, a, b);
        }
    }
}

TEST_F(SplineTest, RaisedKnotsAndPoints)
{
    // The clamped quadratic (0,0) (3,3) (6,0) becomes the cubic (0,0) (2,2) (4,2) (6,0).
    Spline q;
    // The new inner points are (P0 + 2 * P1) / 3 = (2, 2) and (2 * P1 + P2) / 3 = (4, 2), while
    // the end points stay.
    build(&q, {3, {{0, 0, 0}, {3, 3, 0}, {6, 0, 0}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    ASSERT_EQ(q.change_degree(3), 1);
    EXPECT_EQ(knots_of(q), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    const std::vector<V_POINT> want{{0, 0, 0}, {2, 2, 0}, {4, 2, 0}, {6, 0, 0}};
    ASSERT_EQ(points_of(q).size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_LT(dist(points_of(q)[i], want[i]), 1e-14) << i;

    // Every distinct knot gains one: 5 points and the knot 0.5 give 7 points.
    Spline c;
    // Three distinct knots turn 9 knots into 12, and 12 less the new order 5 gives the 7 points.
    build(&c, {4, {{0, 0, 0}, {1, 2, 0}, {2, 3, 0}, {3, 1, 0}, {4, 0, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0});
    ASSERT_EQ(c.change_degree(4), 1);
    EXPECT_EQ(c.cpt_count(), 7);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1, 1}));
}

TEST_F(SplineTest, RaisedQuarterCircleStaysOnItsCircle)
{
    Spline s;
    build(&s, quarter_circle());
    ASSERT_EQ(s.change_degree(3), 1);
    // The weights must be raised along with the points, one for each of the 4; without weights no
    // polynomial curve is an exact circle.
    EXPECT_EQ(s.weight_count(), 4);
    for (int i = 0; i <= 100; ++i) {
        // The factor keeps the last sample just below the end knot 1.
        const V_POINT p = reference(to_curve(s), i / 100.0 * 0.999999999).c;
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-13) << i;
    }
}

TEST_F(SplineTest, ChangeDegreeLimits)
{
    Spline s;
    build(&s, clamped_cubic());
    const std::vector<V_POINT> before = points_of(s);
    // Asking for the present degree counts as success, unlike a lower one.
    EXPECT_EQ(s.change_degree(3), 1);  // same degree: nothing changes
    EXPECT_EQ(points_of(s).size(), before.size());
    EXPECT_EQ(s.change_degree(2), 0);  // lower
    EXPECT_EQ(s.change_degree(21), 0);  // above the highest order 21
    EXPECT_EQ(s.order, 4);
    // Degree 20 is order 21, the highest allowed; the refused calls above have left the order at
    // 4, so the raise starts from the unchanged cubic.
    ASSERT_EQ(s.change_degree(20), 1);
    EXPECT_EQ(s.order, 21);

    // Weights of 0 accumulate to 0: the raise fails instead of dividing,
    // also with a weight tolerance of 0 (before a start).
    zarotoll.weight = 0.0;
    Spline z;
    build(&z, {3, quarter_circle().P, {0, 0, 0, 1, 1, 1}, {0, 0, 0}, 0});
    EXPECT_EQ(z.change_degree(3), 0);
    EXPECT_EQ(z.order, 3);

    // Lists that do not fit together are not read.
    Spline bad;
    // Eight knots at order 4 go with 8 - 4 = 4 points, but the cubic has six.
    build(&bad, {4, clamped_cubic().P, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0});
    EXPECT_EQ(bad.change_degree(4), 0);
    EXPECT_EQ(bad.error, BSP_ERR_SIZES);
}

TEST_F(SplineTest, ControlPolygonRaise)
{
    struct Row {
        const char* name;
        Curve c;
    };
    // Both rows have a single span, with end knots of full multiplicity, where raising the control
    // polygon alone gives the exact curve. The unequal weights of the second row would expose
    // points raised without regard to them.
    const Row rows[] = {
        {"cubic span", {4, {{0, 0, 0}, {1, 3, 0}, {3, 3, 1}, {4, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0}},
        {"rational quadratic span", {3, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 0, 1, 1, 1}, {1, 0.3, 2}, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, row.c);
        ASSERT_EQ(s.raise_degree(0), 1);
        EXPECT_EQ(s.order, row.c.order + 1);
        EXPECT_EQ(s.cpt_count(), static_cast<short>(row.c.P.size() + 1));
        if (!row.c.w.empty()) {
            // Weights must stay one per point after the raise, or the lists no longer match.
            EXPECT_EQ(s.weight_count(), s.cpt_count());
        }
        expect_same_shape(s, row.c, 0.0, 1.0);
    }
    Spline high;
    Curve c{19, {}, {}, {}, 0};
    // 19 points and 38 knots fit order 19, so the sizes are valid and the refusal comes from the
    // order. This raise stops earlier than change_degree, which reaches order 21.
    for (int i = 0; i < 19; ++i) c.P.push_back({static_cast<double>(i), static_cast<double>(i % 3), 0});
    for (int i = 0; i < 19; ++i) c.t.push_back(0.0);
    for (int i = 0; i < 19; ++i) c.t.push_back(1.0);
    build(&high, c);
    EXPECT_EQ(high.raise_degree(0), 0);
    EXPECT_EQ(high.error, BSP_ERR_PARAMETER);
}

TEST_F(SplineTest, ParameterRangeAndSpans)
{
    Spline s;
    build(&s, clamped_cubic());
    // Starting from -1 shows that both values are really written.
    double a = -1, b = -1;
    EXPECT_EQ(s.get_knot_start_end_intervals(&a, &b), 3);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 1.0);
    Spline p;
    build(&p, {3, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {2, -2, 0}, {0, 0, 0}, {2, 3, 0}},
               {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {}, BSP_PERIODIC});
    EXPECT_EQ(p.get_knot_start_end_intervals(&a, nullptr), 5);
    // The range starts at the knot with index order - 1 = 2, which is 0.25, not at the first knot.
    EXPECT_EQ(a, 0.25);
    Spline empty;
    EXPECT_EQ(empty.get_knot_start_end_intervals(&a, &b), 0);

    // Order, flags and lists must change places together, since a knot list is valid just for its
    // own order and point count.
    swap(&s, &p);
    EXPECT_EQ(s.order, 3);
    EXPECT_TRUE(s.is_periodic());
    EXPECT_EQ(p.cpt_count(), 6);
    EXPECT_EQ(p.order, 4);
}
