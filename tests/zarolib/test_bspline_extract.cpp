// Splitting and extraction, checked by sampling the pieces against the
// reference evaluation of the whole curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

// The piece on [0, 1] must trace the original on [a, b] (reversed when b < a).
void expect_traces(Spline& piece, const Curve& whole, double a, double b, double tol = 1e-9)
{
    for (int i = 0; i <= 20; ++i) {
        const double v = i / 20.0 * 0.999999;
        V_POINT p;
        ASSERT_TRUE(piece.point_derivatives(v, &p, nullptr, nullptr)) << v;
        EXPECT_LT(dist(p, reference(whole, a + (b - a) * v).c), tol) << v;
    }
}

}  // namespace

TEST_F(SplineTest, SplitGivesTwoClampedHalves)
{
    const Curve c = clamped_cubic();
    Spline s, left, right;
    build(&s, c);
    ASSERT_EQ(s.split(0.5, &left, &right), 1);
    for (Spline* half : {&left, &right}) {
        const std::vector<double> t = knots_of(*half);
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_EQ(t.back(), 1.0);
        EXPECT_EQ(t[3], 0.0);
        EXPECT_EQ(half->validate(0), 1);
    }
    expect_traces(left, c, 0.0, 0.5);
    expect_traces(right, c, 0.5, 1.0);
    EXPECT_LT(dist(points_of(left).back(), points_of(right).front()), 1e-12);
}

TEST_F(SplineTest, SplitAtTheEnds)
{
    Spline s, left, right;
    build(&s, clamped_cubic());
    EXPECT_EQ(s.split(0.0, nullptr, &right), 1);
    EXPECT_EQ(right.cpt_count(), 6);
    EXPECT_EQ(s.split(0.0, &left, &right), 0);
    EXPECT_EQ(s.split(1.0, &left, nullptr), 1);
    EXPECT_EQ(s.split(1.5, &left, &right), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
}

TEST_F(SplineTest, ExtractPieces)
{
    struct Row {
        const char* name;
        Curve c;
        double a, b;
    };
    const Row rows[] = {
        {"inner piece", clamped_cubic(), 0.3, 0.7},
        {"reversed", clamped_cubic(), 0.7, 0.3},
        {"whole", clamped_cubic(), 0.0, 1.0},
        {"rational", quarter_circle(), 0.2, 0.9},
        {"across a double knot", {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}, {4, -1, 0}, {5, 1, 2}}, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, {}, 0}, 0.1, 0.8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s, piece;
        build(&s, row.c);
        ASSERT_EQ(s.extract(row.a, row.b, &piece), 1);
        EXPECT_EQ(knots_of(piece).front(), 0.0);
        EXPECT_EQ(knots_of(piece).back(), 1.0);
        expect_traces(piece, row.c, row.a, row.b);
    }
    Spline s, piece;
    build(&s, clamped_cubic());
    EXPECT_EQ(s.extract(0.4, 0.4, &piece), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
    ASSERT_EQ(s.extract(static_cast<short>(2), &piece), 1);  // the span [0.25, 0.6]
    expect_traces(piece, clamped_cubic(), 0.25, 0.6);
    EXPECT_EQ(s.extract(static_cast<short>(4), &piece), 0);
}

TEST_F(SplineTest, ExtractFromAPeriodicSpline)
{
    // Range [0.25, 0.75]; the piece crosses no knot of full multiplicity.
    const Curve c{3, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {2, -2, 0}, {0, 0, 0}, {2, 3, 0}},
                  {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {}, BSP_PERIODIC};
    Spline s, piece;
    build(&s, c);
    ASSERT_EQ(s.extract(0.3125, 0.6875, &piece), 1);
    EXPECT_EQ(piece.is_periodic(), 0);
    EXPECT_EQ(piece.flags & BSP_EXTRACTED_PERIODIC, 0);
    EXPECT_EQ(piece.validate(0), 1);  // clamped at both ends
    expect_traces(piece, c, 0.3125, 0.6875);
    EXPECT_TRUE(s.is_periodic());

    Spline left, right;
    ASSERT_EQ(s.split(0.5, &left, &right), 1);
    expect_traces(left, c, 0.25, 0.5);
    expect_traces(right, c, 0.5, 0.75);
}

TEST_F(SplineTest, LengthBetweenKnotsOfAStraightPiece)
{
    Spline s;
    build(&s, {4, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0});
    // Uniformly spaced control points: the parameter is proportional to length.
    EXPECT_NEAR(s.length_between_knots(0.25, 0.75), 1.5, 1e-6);
    EXPECT_EQ(s.length_between_knots(0.5, 0.5), 0.0);
}

TEST_F(SplineTest, SplitAndExtractKeepEveryShape)
{
    for (const NamedCurve& row : shape_curves()) {
        SCOPED_TRACE(row.name);
        double a, b;
        curve_range(row.c, &a, &b);
        const double u = a + 0.37 * (b - a);
        Spline s, left, right, piece;
        build(&s, row.c);
        ASSERT_EQ(s.split(u, &left, &right), 1);
        expect_same_shape(left, row.c, a, u);
        expect_same_shape(right, row.c, u, b);
        const double p = a + 0.15 * (b - a), q = a + 0.8 * (b - a);
        ASSERT_EQ(s.extract(q, p, &piece), 1);
        expect_same_shape(piece, row.c, p, q, true);
    }
}

TEST_F(SplineTest, SplitCutsAtItsOwnParameter)
{
    // A run of order equal knots at 0.3 lies before the split at 0.7: the
    // pieces must meet at 0.7, not at 0.3.
    const Curve c{4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}, {3.5, -1, 0}, {5, 1, 2}, {6, 0, 0}, {7, 2, 1}},
                  {0, 0, 0, 0, 0.3, 0.3, 0.3, 0.3, 1, 1, 1, 1}, {}, 0};
    Spline s, left, right;
    build(&s, c);
    ASSERT_EQ(s.split(0.7, &left, &right), 1);
    expect_same_shape(left, c, 0.0, 0.7);
    expect_same_shape(right, c, 0.7, 1.0);
    // At the full-multiplicity knot itself the split needs no insertion.
    ASSERT_EQ(s.split(0.3, &left, &right), 1);
    EXPECT_EQ(left.cpt_count(), 4);
    EXPECT_EQ(right.cpt_count(), 4);
    expect_same_shape(left, c, 0.0, 0.3);
    expect_same_shape(right, c, 0.3, 1.0);
}

// A cubic refined by knot insertion, as the offsets refine their curves:
// knots closer together than the linear tolerance (and to the split
// parameter) are distinct knots, not one multiple knot.
TEST_F(SplineTest, ExtractFromARefinedCurve)
{
    const Curve c = clamped_cubic();  // interior knots 0.25 and 0.6
    const double T = zarotoll.linear;
    const double grid = 98.0 / 186.0;  // 0.5268...
    std::vector<double> add;
    for (int j = 1; j <= 183; ++j) add.push_back(j / 186.0);
    add.push_back(0.3);
    add.push_back(0.3 + 0.5 * T);  // a pair closer than T
    add.push_back(0.25 + 0.5 * T);  // just above an existing knot
    std::sort(add.begin(), add.end());
    Spline s;
    build(&s, c);
    VLST l;
    VLST_clear(&l);
    ASSERT_TRUE(bsp_store_doubles(add, &l));
    ASSERT_EQ(s.insert_knots(&l), 1) << s.error;
    VLST_free(&l);
    ASSERT_EQ(s.cpt_count(), 192);
    const std::vector<double> t = knots_of(s);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    expect_same_shape(s, c, 0.0, 1.0, false, 1e-10);

    const double ends[] = {
        grid + 0.4 * T,     // within T of a knot
        grid - 0.4 * T,     // within T below it
        0.3 + 0.25 * T,     // between two knots closer than T
        0.25 + 0.25 * T,    // between a knot of the curve and one inserted
        grid,               // at a knot
        0.41,               // away from every knot
        0.4 * T,            // closer than T to the start
        1.0 - 0.4 * T,      // closer than T to the end
    };
    for (double b : ends) {
        SCOPED_TRACE(b);
        Spline piece;
        ASSERT_EQ(s.extract(0.0, b, &piece), 1) << s.error;
        expect_same_shape(piece, c, 0.0, b, false, 1e-10);
        Spline rest;
        ASSERT_EQ(s.extract(b, 1.0, &rest), 1) << s.error;
        expect_same_shape(rest, c, b, 1.0, false, 1e-10);
    }
    // The span between the two knots closer than T is a piece of its own.
    Spline span;
    ASSERT_EQ(s.extract(0.3, 0.3 + 0.5 * T, &span), 1) << s.error;
    expect_same_shape(span, c, 0.3, 0.3 + 0.5 * T, false, 1e-10);
}

TEST_F(SplineTest, ExtendAnEndToAPoint)
{
    const Curve c = clamped_cubic();  // (0,0,0) .. (7,1,0)
    for (short at_end : {1, 0}) {
        SCOPED_TRACE(at_end);
        Spline s;
        build(&s, c);
        V_POINT target = at_end ? V_POINT{10, 3, 0} : V_POINT{-3, -2, 1};
        V_VECTOR t{0, 4, 0};
        ASSERT_EQ(s.extend(at_end, &target, &t), 1);
        V_POINT a, b;
        s.get_start_end_point(&a, &b);
        EXPECT_LT(dist(at_end ? b : a, target), 1e-12);
        EXPECT_LT(dist(at_end ? a : b, at_end ? c.P.front() : c.P.back()), 1e-12);
        // The old part is kept and the new one leaves it without a kink.
        const Curve r = to_curve(s);
        double joint = -1;
        for (size_t i = 4; i + 2 < r.t.size() && joint < 0; ++i)
            if (r.t[i] == r.t[i + 1] && r.t[i] == r.t[i + 2] && r.t[i] < 1.0) joint = r.t[i];
        ASSERT_GT(joint, 0.0);
        Spline old_part;
        ASSERT_EQ(at_end ? s.extract(0.0, joint, &old_part) : s.extract(joint, 1.0, &old_part), 1);
        expect_same_shape(old_part, c, 0.0, 1.0, false, 1e-10);
        V_VECTOR before = reference(r, joint - 1e-9).d1, after = reference(r, joint + 1e-9).d1;
        EXPECT_LT(vdist({before.x / norm(before), before.y / norm(before), before.z / norm(before)},
                        {after.x / norm(after), after.y / norm(after), after.z / norm(after)}),
                  1e-6);
        // The new end leaves along the given tangent (backwards at the start).
        const V_VECTOR d = reference(r, at_end ? 1.0 : 0.0).d1;
        const double sign = at_end ? 1.0 : -1.0;
        EXPECT_LT(vdist({d.x / norm(d), d.y / norm(d), d.z / norm(d)}, {0, sign, 0}), 1e-9);
    }
    // Only an open cubic can be extended; a failed join leaves the spline.
    Spline q, s;
    build(&q, quarter_circle());
    V_POINT p{2, 2, 0};
    EXPECT_EQ(q.extend(1, &p, nullptr), 0);
    EXPECT_EQ(q.error, BSP_ERR_EXTEND);
    build(&s, c);
    V_POINT end = c.P.back();
    EXPECT_EQ(s.extend(1, &end, nullptr), 0);
    EXPECT_EQ(knots_of(s), c.t);
    EXPECT_EQ(s.cpt_count(), 6);
    // A join that fails (an end weight of 0 cannot carry it) fails the extension.
    zarotoll.weight = 0.0;
    Spline r;
    const Curve rc{4, c.P, c.t, {1, 2, 1, 2, 1, 0}, 0};
    build(&r, rc);
    EXPECT_EQ(r.extend(1, &p, nullptr), 0);
    EXPECT_EQ(r.error, BSP_ERR_SIZES);
    EXPECT_EQ(weights_of(r), rc.w);
    EXPECT_EQ(knots_of(r), c.t);
}
