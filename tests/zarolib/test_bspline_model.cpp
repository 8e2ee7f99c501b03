// Spline data model: creation from points, copying, assignment, validation.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

class Exposed : public Spline {
public:
    using Spline::validate_periodic_knots;
};

BS_PARAMS params(short degree, short periodic = 0, short uniform = 0, short rational = 0)
{
    return BS_PARAMS{degree, periodic, uniform, rational, 0, 0, 0};
}

// Samples of a curve on [a, b], for shape comparisons before and after a change.
std::vector<V_POINT> samples(Spline& s, double a, double b, int n = 25)
{
    std::vector<V_POINT> out;
    for (int i = 0; i <= n; ++i) {
        V_POINT p{};
        s.point_derivatives(a + (b - a) * i / n, &p, nullptr, nullptr);
        out.push_back(p);
    }
    return out;
}

}  // namespace

TEST_F(SplineTest, CreationFromControlPoints)
{
    struct Row {
        const char* name;
        std::vector<V_POINT> pts;
        BS_PARAMS p;
        short result, error, cpts, left_in_list;
    };
    const Row rows[] = {
        {"cubic from 4", {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, params(3), 1, 0, 4, 4},
        {"cubic from 3", {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}}, params(3), 0, BSP_ERR_TOO_FEW_POINTS, 0, 3},
        {"cubic from 5 with a repeat", {{0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, params(3), 1, 0, 4, 4},
        {"periodic cubic from 3", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, params(3, 1, 1), 1, 0, 6, 3},
        {"degree 1 from 2", {{0, 0, 0}, {1, 0, 0}}, params(1), 1, 0, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VLST list = point_list(row.pts);
        Spline s;
        BS_PARAMS p = row.p;
        EXPECT_EQ(s.create_spline_by_cpts(&list, &p), row.result);
        EXPECT_EQ(s.error, row.error);
        EXPECT_EQ(VLST_count(&list), static_cast<uint32_t>(row.left_in_list));
        if (row.result) {
            EXPECT_EQ(s.cpt_count(), row.cpts);
            EXPECT_EQ(s.knot_count(), row.cpts + row.p.degree + 1);
        }
        VLST_free(&list);
    }
}

TEST_F(SplineTest, PeriodicCreationRepeatsTheFirstPoints)
{
    VLST list = point_list({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    Spline s;
    BS_PARAMS p = params(3, 1, 1);
    ASSERT_TRUE(s.create_spline_by_cpts(&list, &p));
    const std::vector<V_POINT> P = points_of(s);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dist(P[i], P[i + 3]), 0.0);
    BS_PARAMS q{};
    s.get_bsp_param(&q);
    EXPECT_EQ(q.degree, 3);
    EXPECT_EQ(q.periodic, 1);
    EXPECT_EQ(q.closed, 1);
    EXPECT_EQ(q.uniform, 1);
    VLST_free(&list);
}

TEST_F(SplineTest, CopiesAreDeepAndAssignmentOfTooFewPointsChangesNothing)
{
    Spline a;
    build(&a, clamped_cubic());
    Spline b(a);
    bsp_put_point(&b.cpts, 1, {9, 9, 9});
    EXPECT_EQ(points_of(a)[0].x, 0.0);

    Spline one;
    build(&one, {1, {{5, 5, 5}}, {0, 1}, {}, 0});
    Spline target(a);
    EXPECT_EQ(target.assign(one), 0);
    target = one;
    EXPECT_EQ(target.cpt_count(), 6);
    EXPECT_EQ(target.order, 4);

    Spline rational;
    build(&rational, quarter_circle());
    target = rational;
    EXPECT_EQ(target.weight_count(), 3);
    target = a;  // weights dropped with the rational flag
    EXPECT_EQ(target.weight_count(), 0);
    EXPECT_FALSE(bsp_list_ready(&target.weights));
    EXPECT_EQ(target.is_rational(), 0);
}

TEST_F(SplineTest, FailedAssignmentLeavesTheReceiverAsItWas)
{
    Spline src;
    build(&src, quarter_circle());
    // Make the nth allocation fail until the assignment gets through.
    bool completed = false;
    int refused = 0;
    for (unsigned long nth = 1; nth < 50 && !completed; ++nth) {
        Spline target;
        build(&target, clamped_cubic());
        zp_heap_fail_at(nth, 0);
        const short r = target.assign(src);
        zp_heap_fail_at(0, 0);
        if (r) {
            completed = true;
            EXPECT_EQ(target.cpt_count(), 3);
            EXPECT_EQ(target.weight_count(), 3);
            EXPECT_EQ(target.knot_count(), 6);
        } else {
            ++refused;
            EXPECT_EQ(target.cpt_count(), 6);
            EXPECT_EQ(target.knot_count(), 10);
            EXPECT_EQ(target.weight_count(), 0);
            EXPECT_EQ(target.order, 4);
            EXPECT_EQ(dist(points_of(target)[5], {7, 1, 0}), 0.0);
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(refused, 2);
}

TEST_F(SplineTest, FailedCopyIsEmptyNotHalfCopied)
{
    Spline src;
    build(&src, quarter_circle());
    int refused = 0;
    for (unsigned long nth = 1; nth < 10; ++nth) {
        zp_heap_fail_at(nth, 0);
        Spline copy(src);
        zp_heap_fail_at(0, 0);
        if (copy.error == BSP_ERR_NO_LISTS) {
            ++refused;
            EXPECT_FALSE(bsp_list_ready(&copy.cpts));
            EXPECT_FALSE(bsp_list_ready(&copy.knots));
            EXPECT_FALSE(bsp_list_ready(&copy.weights));
        } else {
            EXPECT_EQ(copy.weight_count(), 3);
        }
    }
    EXPECT_GE(refused, 3);
}

TEST_F(SplineTest, ValidationOfSizesSpansAndPolygon)
{
    const double T = zarotoll.linear;
    struct Row {
        const char* name;
        Curve c;
        short result, error;
    };
    const Row rows[] = {
        {"valid", clamped_cubic(), 1, 0},
        {"knot count", {4, clamped_cubic().P, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0}, 0, BSP_ERR_SIZES},
        {"weight count", {3, quarter_circle().P, {0, 0, 0, 1, 1, 1}, {1, 1}, 0}, 0, BSP_ERR_SIZES},
        {"no span", {2, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 0, 0}, {}, 0}, 0, BSP_ERR_KNOTS},
        {"polygon of exactly 100 T", {2, {{0, 0, 0}, {100 * T, 0, 0}}, {0, 0, 1, 1}, {}, 0}, 0, BSP_ERR_SIZES},
        {"polygon just longer", {2, {{0, 0, 0}, {101 * T, 0, 0}}, {0, 0, 1, 1}, {}, 0}, 1, 0},
        {"decreasing knots", {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 0, 0, 0.6, 0.4, 1, 1}, {}, 0}, 0, BSP_ERR_KNOTS},
        {"interior knot 4 times",
         {4, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}, {6, 0, 0}, {7, 1, 0}},
          {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0},
         1, 0},
        {"interior knot 5 times",
         {4, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}, {6, 0, 0}, {7, 1, 0}, {8, 0, 0}},
          {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0},
         0, BSP_ERR_KNOTS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, row.c);
        EXPECT_EQ(s.validate(0), row.result);
        EXPECT_EQ(s.error, row.error);
    }
}

TEST_F(SplineTest, NearlyEqualKnotsAreMadeEqual)
{
    Spline s;
    const double eps = zarotoll.knot / 2;
    build(&s, {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, {0, 0, 0, 0.5, 0.5 + eps, 1, 1, 1}, {}, 0});
    ASSERT_TRUE(s.validate(0));
    EXPECT_EQ(knots_of(s)[4], 0.5);
}

TEST_F(SplineTest, ClampingKeepsTheShape)
{
    struct Row {
        const char* name;
        Curve c;
        double a, b;  // the parameter range before clamping
    };
    const Row rows[] = {
        {"unclamped quadratic", {3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 1, 0}, {4, 0, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0}, 2, 5},
        {"unclamped rational cubic",
         {4, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 1, 0}, {4, 0, 0}}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 0.5, 1, 3}, 0}, 3, 5},
        {"periodic quadratic",
         {3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {0, 0, 0}, {1, 2, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, BSP_PERIODIC}, 2, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, row.c);
        s.flags |= BSP_KEEP_KNOTS;
        const std::vector<V_POINT> before = samples(s, row.a, row.b);
        s.flags &= static_cast<unsigned short>(~BSP_KEEP_KNOTS);
        EXPECT_EQ(s.validate(0), 0);
        EXPECT_EQ(s.error, BSP_ERR_KNOTS);
        ASSERT_EQ(s.validate(1), 1);
        EXPECT_EQ(s.is_periodic(), 0);
        const std::vector<double> t = knots_of(s);
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_EQ(t.back(), 1.0);
        EXPECT_EQ(t[s.order - 1], 0.0);  // clamped: order equal knots at each end
        EXPECT_EQ(t[t.size() - s.order], 1.0);
        const std::vector<V_POINT> after = samples(s, 0.0, 1.0);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_LT(dist(before[i], after[i]), 1e-6) << i;
    }
}

TEST_F(SplineTest, PeriodicKnotCheckAcceptsWhatTheConstructionBuilds)
{
    // A periodic quadratic with unequal spacings, end knots from periodic_knots.
    Exposed s;
    build(&s, {3, {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}, {2, -1, 0}, {0, 0, 0}, {1, 2, 0}},
               {0, 0, 0, 0.2, 0.5, 0.6, 1.0, 0, 0}, {}, BSP_PERIODIC | BSP_KEEP_KNOTS});
    periodic_knots(3, &s.knots, nullptr);
    EXPECT_EQ(s.validate_periodic_knots(0), 1);
    EXPECT_EQ(s.error, 0);

    bsp_put_double(&s.knots, 1, knots_of(s)[0] - 0.05);  // spacing at the start broken
    EXPECT_EQ(s.validate_periodic_knots(0), 0);
    EXPECT_EQ(s.error, BSP_ERR_KNOTS);
    EXPECT_EQ(s.validate_periodic_knots(1), 1);
    EXPECT_EQ(s.validate_periodic_knots(0), 1);

    s.flags &= static_cast<unsigned short>(~BSP_PERIODIC);
    EXPECT_EQ(s.validate_periodic_knots(0), 0);
    EXPECT_EQ(s.error, BSP_ERR_NOT_PERIODIC);
}

TEST_F(SplineTest, CreationAndValidationBeforeTolerancesAreFilled)
{
    zarotoll = V_TOLERANCE{};
    VLST list = point_list({{0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 2, 0}});
    Spline s;
    BS_PARAMS p = params(3);
    ASSERT_EQ(s.create_spline_by_cpts(&list, &p), 1);
    EXPECT_EQ(s.validate(0), 1);
    Spline un;
    build(&un, {3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 1, 0}, {4, 0, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0});
    EXPECT_EQ(un.validate(1), 1);
    EXPECT_EQ(knots_of(un)[2], 0.0);
    VLST_free(&list);
}
