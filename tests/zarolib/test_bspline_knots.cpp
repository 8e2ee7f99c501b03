// Knot vectors: creation rules, normalisation, periodic end knots and the
// Oslo refinement (checked through knot insertion, which must keep the shape).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

// Returns the list by value, and the caller has to pass it to VLST_free. The list is only cleared
// beforehand; bsp_store_doubles sets up its storage.
VLST doubles(const std::vector<double>& v)
{
    VLST l;
    VLST_clear(&l);
    bsp_store_doubles(v, &l);
    return l;
}

std::vector<double> values(VLST* l)
{
    std::vector<double> v;
    bsp_load_doubles(l, &v);
    return v;
}

// A tolerance of 0.0 demands exactly equal values, as EXPECT_NEAR accepts a difference up to and
// including the bound. Sizes are checked first so that the loop cannot read past the shorter
// vector.
void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tol = 1e-12)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

}  // namespace

TEST_F(SplineTest, NormaliseKnotVectors)
{
    VLST a = doubles({2, 2, 4, 6, 6});
    ASSERT_TRUE(normalise_knot_vector(&a));
    // The mapping is (t - first) / (last - first): knot 4 becomes (4 - 2) / (6 - 2) = 0.5, and
    // repeated end knots stay repeated.
    expect_near(values(&a), {0, 0, 0.5, 1, 1}, 0.0);

    // Already on [0, 1] at its ends: left bit for bit, even with knots outside.
    const std::vector<double> odd{0.0, -0.1, 0.30000000000000004, 1.7, 1.0};
    VLST b = doubles(odd);
    ASSERT_TRUE(normalise_knot_vector(&b));
    const std::vector<double> got = values(&b);
    // Compares the bytes, which is stricter than comparing numbers: even 0.0 turned into -0.0
    // would fail. The long decimal in the input would reveal a needless round trip through the
    // arithmetic.
    EXPECT_EQ(std::memcmp(got.data(), odd.data(), odd.size() * sizeof(double)), 0);

    VLST c = doubles({3});
    EXPECT_EQ(normalise_knot_vector(&c), 0);
    VLST d = doubles({3, 3, 3});
    EXPECT_EQ(normalise_knot_vector(&d), 0);  // no extent to map
    Spline s;
    // A single knot has no extent either. Through the class the failure also leaves an error code,
    // which the free function has no place to store.
    bsp_store_doubles({4}, &s.knots);
    EXPECT_EQ(s.normalise(), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
    for (VLST* l : {&a, &b, &c, &d}) VLST_free(l);
}

TEST_F(SplineTest, KnotsOfNewSplines)
{
    struct Row {
        const char* name;
        std::vector<V_POINT> pts;
        BS_PARAMS p;
        std::vector<double> knots;
    };
    const std::vector<V_POINT> four{{0, 0, 0}, {1, 3, 0}, {5, 3, 0}, {6, 0, 0}};
    const std::vector<V_POINT> five_unit{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    const std::vector<V_POINT> six{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}};
    // Four points leave no room for an interior knot, so both spacing rules agree. Five evenly
    // spaced points tell them apart: the chord-length rule gives 0.375, halfway between the chord
    // fractions 0.25 and 0.5, while uniform spacing would give 0.5.
    const Row rows[] = {
        {"clamped cubic from 4, uniform", four, {3, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"clamped cubic from 4, chord length", four, {3, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"uniform cubic from 6", six, {3, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}},
        {"chord-length cubic from 5", five_unit, {3, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0.375, 1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VLST list = point_list(row.pts);
        Spline s;
        BS_PARAMS p = row.p;
        ASSERT_TRUE(s.create_spline_by_cpts(&list, &p));
        expect_near(knots_of(s), row.knots);
        VLST_free(&list);
    }
}

TEST_F(SplineTest, PeriodicUniformCubicFromThreePoints)
{
    VLST list = point_list({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    Spline s;
    BS_PARAMS p{3, 1, 1, 0, 0, 0, 0};
    ASSERT_TRUE(s.create_spline_by_cpts(&list, &p));
    // The three given points are followed by three more for the wrap, as many as the degree. Six
    // points of order 4 carry ten knots, and the curve proper runs from the fourth to the seventh,
    // from 3/9 to 6/9.
    ASSERT_EQ(s.cpt_count(), 6);
    std::vector<double> want;
    for (int i = 1; i <= 10; ++i) want.push_back((i - 1) / 9.0);
    expect_near(knots_of(s), want);
    double a, b;
    s.get_knot_start_end_intervals(&a, &b);
    EXPECT_NEAR(a, 1.0 / 3, 1e-15);
    EXPECT_NEAR(b, 2.0 / 3, 1e-15);
    // Closed and smooth across the start.
    V_POINT p0, p1;
    V_VECTOR d0, d1;
    ASSERT_TRUE(s.point_derivatives(a, &p0, &d0, nullptr));
    // Evaluated just short of the end, so that it uses the last span of the period; its point and
    // tangent must agree with those at the start.
    ASSERT_TRUE(s.point_derivatives(b - 1e-12, &p1, &d1, nullptr));
    EXPECT_LT(dist(p0, p1), 1e-9);
    EXPECT_LT(vdist(d0, d1), 1e-6);
    VLST_free(&list);
}

TEST_F(SplineTest, PeriodicKnotsIntoATarget)
{
    VLST one = doubles({0, 0.25, 0.5, 1});
    VLST target = doubles({42});
    periodic_knots(3, &one, &target);
    // The old content 42 is replaced. With a period of 1, the knots 0.25 and 0.5 are repeated one
    // period lower as -0.75 and -0.5 and one period higher as 1.25 and 1.5, which adds two knots
    // on each side.
    expect_near(values(&target), {-0.75, -0.5, 0, 0.25, 0.5, 1, 1.25, 1.5});
    VLST_free(&one);
    VLST_free(&target);
}

TEST_F(SplineTest, KnotInsertionKeepsTheShape)
{
    struct Row {
        const char* name;
        Curve c;
        std::vector<double> add;
    };
    const Row rows[] = {
        {"cubic, new knots", clamped_cubic(), {0.1, 0.5, 0.5, 0.8}},
        {"cubic, existing knot once more", clamped_cubic(), {0.25}},
        {"rational", quarter_circle(), {0.3, 0.7}},
        {"degree 1", {2, {{0, 0, 0}, {1, 1, 0}, {3, 0, 2}}, {0, 0, 0.4, 1, 1}, {}, 0}, {0.2, 0.9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, row.c);
        VLST add = doubles(row.add);
        ASSERT_EQ(s.insert_knots(&add), 1);
        // Each inserted knot brings exactly one more control point, also when the value is already
        // present or is given twice. Only then does the sum of points and order still match the
        // number of knots.
        EXPECT_EQ(s.knot_count(), static_cast<short>(row.c.t.size() + row.add.size()));
        EXPECT_EQ(s.cpt_count(), static_cast<short>(row.c.P.size() + row.add.size()));
        for (int i = 0; i <= 40; ++i) {
            // The factor keeps the last sample just below the end of the range, so that each
            // parameter falls inside a span. The points are compared with the curve as it was
            // before the insertion.
            const double u = i / 40.0 * 0.999999;
            V_POINT p;
            ASSERT_TRUE(s.point_derivatives(u, &p, nullptr, nullptr));
            EXPECT_LT(dist(p, reference(row.c, u).c), 1e-10) << u;
        }
        VLST_free(&add);
    }
}

TEST_F(SplineTest, KnotInsertionOutsideTheRangeFails)
{
    Spline s;
    build(&s, clamped_cubic());
    // The ends 0 and 1 are refused just like values beyond them. The same spline goes through the
    // four failures, and the count after the loop shows that none of them left a knot behind.
    for (double x : {0.0, 1.0, -0.5, 1.5}) {
        VLST add = doubles({x});
        EXPECT_EQ(s.insert_knots(&add), 0) << x;
        EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
        VLST_free(&add);
    }
    EXPECT_EQ(s.knot_count(), 10);
}

TEST_F(SplineTest, MergeOfKnotLists)
{
    VLST a = doubles({0, 0.5, 0.5, 1});
    VLST b = doubles({0.25, 0.5, 0.75, 2});
    VLST out;
    VLST_clear(&out);
    // With 1 the result holds the values of both lists in ascending order, repeats included, so
    // 0.5 appears three times. With 0 it holds only the values of the second list that the first
    // lacks. The second call reuses the same output, so old content must not remain.
    merge_knot_lists(&a, &b, 1, &out);
    expect_near(values(&out), {0, 0.25, 0.5, 0.5, 0.5, 0.75, 1, 2});
    merge_knot_lists(&a, &b, 0, &out);
    expect_near(values(&out), {0.25, 0.75, 2});
    for (VLST* l : {&a, &b, &out}) VLST_free(l);
}
