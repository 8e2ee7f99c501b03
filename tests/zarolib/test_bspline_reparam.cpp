// Concatenation, knot mapping, corner knots, arc-length reparameterisation
// and the flattening onto a plane.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

Curve segment_cubic(const V_POINT& a, const V_POINT& b)
{
    auto at = [&](double f) { return V_POINT{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)}; };
    return {4, {a, at(1.0 / 3), at(2.0 / 3), b}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0};
}

// The joint of a concatenation: the interior knot of multiplicity order - 1.
double joint_of(const Curve& c)
{
    for (size_t i = static_cast<size_t>(c.order); i + 1 < c.t.size(); ++i) {
        size_t run = 1;
        while (i + run < c.t.size() && c.t[i + run] == c.t[i]) ++run;
        if (c.t[i] > 0.0 && c.t[i] < 1.0 && run + 1 >= static_cast<size_t>(c.order)) return c.t[i];
        i += run - 1;
    }
    return -1.0;
}

}  // namespace

TEST_F(SplineTest, ConcatenatedSegmentsKeepTheirSpeed)
{
    for (short keep : {0, 1}) {
        SCOPED_TRACE(keep);
        Spline a, b;
        build(&a, segment_cubic({0, 0, 0}, {1, 0, 0}));
        build(&b, segment_cubic({1, 0, 0}, {1, 2, 0}));
        ASSERT_EQ(a.concatonate(&b, keep), 1);
        EXPECT_EQ(a.cpt_count(), 7);
        const std::vector<double> t = knots_of(a);
        ASSERT_EQ(t.size(), 11u);
        // 0,0,0,0,1,1,1,3,3,3,3 (keep 0) or ...,2,2,2,2 (keep 1), normalised.
        const double joint = keep ? 0.5 : 1.0 / 3;
        for (size_t i = 4; i < 7; ++i) EXPECT_NEAR(t[i], joint, 1e-9);
        EXPECT_EQ(t.back(), 1.0);
        EXPECT_EQ(a.flags & BSP_UNIFORM, 0);
        EXPECT_EQ(b.cpt_count(), 4);  // other is not changed
    }
}

TEST_F(SplineTest, ConcatenationFindsTheSharedEnd)
{
    const Curve first = clamped_cubic();  // (0,0,0) .. (7,1,0)
    struct Row {
        const char* name;
        Curve other;
        bool other_first, other_reversed;
    };
    const Row rows[] = {
        {"end to start", {4, {{7, 1, 0}, {8, 3, 0}, {9, 2, 1}, {10, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0}, false, false},
        {"end to end", {4, {{10, 0, 0}, {9, 2, 1}, {8, 3, 0}, {7, 1, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0}, false, true},
        {"start to start", {4, {{0, 0, 0}, {-1, 2, 0}, {-2, 2, 1}, {-3, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0}, true, true},
        {"start to end", {4, {{-3, 0, 0}, {-2, 2, 1}, {-1, 2, 0}, {0, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0}, true, false},
        {"rational other", {4, {{7, 1, 0}, {8, 3, 0}, {9, 2, 1}, {10, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {2, 0.5, 3, 1}, 0}, false, false},
        {"quadratic other", {3, {{7, 1, 0}, {8, 3, 0}, {10, 0, 0}}, {0, 0, 0, 1, 1, 1}, {}, 0}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s, o;
        build(&s, first);
        build(&o, row.other);
        ASSERT_EQ(s.concatonate(&o, 0), 1);
        const double cut = joint_of(to_curve(s));
        ASSERT_GT(cut, 0.0);
        // Each part traces its own curve on its share of [0, 1].
        Spline part1, part2;
        ASSERT_EQ(s.extract(0.0, cut, &part1), 1);
        ASSERT_EQ(s.extract(cut, 1.0, &part2), 1);
        Spline& mine = row.other_first ? part2 : part1;
        Spline& theirs = row.other_first ? part1 : part2;
        expect_same_shape(mine, first, 0.0, 1.0, false, 1e-10);
        const Curve other_curve = to_curve(o);  // raised in place when of lower order
        expect_same_shape(theirs, other_curve, 0.0, 1.0, row.other_reversed, 1e-10);
        V_POINT a, b;
        s.get_start_end_point(&a, &b);
        if (row.name == std::string("start to start")) {
            EXPECT_LT(dist(a, {-3, 0, 0}), 1e-12);  // starts at the end of other
            EXPECT_LT(dist(b, {7, 1, 0}), 1e-12);   // ends at the end of the receiver
        }
    }
}

TEST_F(SplineTest, ConcatenationOfAnOpenCurve)
{
    // An unclamped quadratic is clamped before the join, so the joint is its
    // end point and both parts keep their shapes.
    const Curve open = shape_curves()[1].c;
    Spline s;
    build(&s, open);
    s.flags |= BSP_OPEN_START | BSP_OPEN_END;
    V_POINT a, b;
    ASSERT_EQ(s.get_start_end_point(&a, &b), 1);
    const Curve next{3, {b, {b.x + 1, b.y + 2, b.z}, {b.x + 3, b.y, b.z}}, {0, 0, 0, 1, 1, 1}, {}, 0};
    Spline o;
    build(&o, next);
    ASSERT_EQ(s.concatonate(&o, 0), 1);
    EXPECT_EQ(s.flags & (BSP_OPEN_START | BSP_OPEN_END), 0);
    const double cut = joint_of(to_curve(s));
    ASSERT_GT(cut, 0.0);
    Spline first, second;
    ASSERT_EQ(s.extract(0.0, cut, &first), 1);
    ASSERT_EQ(s.extract(cut, 1.0, &second), 1);
    double u0, u1;
    curve_range(open, &u0, &u1);
    expect_same_shape(first, open, u0, u1, false, 1e-10);
    // The open end is evaluated a knot tolerance inside its range, so other
    // starts that far from the joint.
    expect_same_shape(second, next, 0.0, 1.0, false, 1e-8);
}

TEST_F(SplineTest, ConcatenationFailuresLeaveTheReceiver)
{
    Spline s, far, periodic;
    build(&s, clamped_cubic());
    EXPECT_EQ(s.concatonate(&s, 0), 0);
    EXPECT_EQ(s.error, BSP_ERR_CONCAT_IDENTICAL);
    Spline copy;
    build(&copy, clamped_cubic());
    copy.reverse();
    EXPECT_EQ(s.concatonate(&copy, 0), 0);
    EXPECT_EQ(s.error, BSP_ERR_CONCAT_IDENTICAL);
    build(&far, segment_cubic({20, 0, 0}, {30, 0, 0}));
    EXPECT_EQ(s.concatonate(&far, 0), 0);
    EXPECT_EQ(s.error, BSP_ERR_CONCAT_NO_JOINT);
    build(&periodic, {3, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {2, -2, 0}, {0, 0, 0}, {2, 3, 0}},
                      {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {}, BSP_PERIODIC});
    EXPECT_EQ(s.concatonate(&periodic, 0), 0);
    EXPECT_EQ(s.error, BSP_ERR_CONCAT_PERIODIC);
    EXPECT_TRUE(periodic.is_periodic());  // refused before any raise
    EXPECT_EQ(periodic.order, 3);
    Spline p2(periodic);
    V_MATRIX shift{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
    p2.mat_transform(&shift);
    EXPECT_EQ(periodic.concatonate(&p2, 0), 0);  // two periodic curves
    EXPECT_EQ(periodic.error, BSP_ERR_CONCAT_PERIODIC);

    // A weight that cannot carry the joint is found before anything is joined.
    zarotoll.weight = 0.0;
    Spline r, plain;
    build(&r, {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 2, 2, 0}, 0});
    build(&plain, segment_cubic({3, 0, 0}, {5, 1, 0}));
    EXPECT_EQ(r.concatonate(&plain, 0), 0);
    EXPECT_EQ(r.error, BSP_ERR_SIZES);
    EXPECT_EQ(r.cpt_count(), 4);
    EXPECT_EQ(r.knot_count(), 8);
    EXPECT_EQ(weights_of(r), (std::vector<double>{1, 2, 2, 0}));
    EXPECT_EQ(s.cpt_count(), 6);
}

TEST_F(SplineTest, ConcatenationWithACurveOfNoLength)
{
    // All points of the receiver in one place: its length gives no speed, the scale is 1.
    Spline dot, s;
    build(&dot, {2, {{1, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1}, {}, 0});
    build(&s, {2, {{1, 0, 0}, {4, 0, 0}}, {0, 0, 1, 1}, {}, 0});
    ASSERT_EQ(dot.concatonate(&s, 0), 1);
    for (double t : knots_of(dot)) EXPECT_TRUE(std::isfinite(t));
    EXPECT_EQ(knots_of(dot), (std::vector<double>{0, 0, 0.5, 1, 1}));
}

TEST_F(SplineTest, KnotMapping)
{
    Spline s;
    build(&s, {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {2, 2, 2, 3, 4, 4, 4}, {}, 0});
    ASSERT_EQ(s.knot_reparam(nullptr), 1);
    EXPECT_EQ(knots_of(s), (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
    double len = 5.0;
    ASSERT_EQ(s.knot_reparam(&len), 1);
    EXPECT_EQ(knots_of(s), (std::vector<double>{0, 0, 0, 2.5, 5, 5, 5}));
    len = 0.5 * zarotoll.knot;
    EXPECT_EQ(s.knot_reparam(&len), 0);
    EXPECT_EQ(knots_of(s).back(), 5.0);
}

TEST_F(SplineTest, CornerKnots)
{
    // A triple knot at a corner, and one where the polygon runs straight through.
    Spline corner, smooth;
    build(&corner, {4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 2, 0}, {5, 2, 0}, {6, 0, 0}},
                    {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0});
    build(&smooth, {4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 2, 0}, {6, 0, 0}},
                    {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0});
    List<V_KNOT_DISCONTINUITY> found(10);
    EXPECT_EQ(corner.knot_discontinuities(1, &found), 1);
    V_KNOT_DISCONTINUITY d{};
    ASSERT_TRUE(found.get(1, d));
    EXPECT_EQ(d.tangent_break, 1);
    EXPECT_EQ(d.parameter, 0.5);
    EXPECT_EQ(dist(d.point, {3, 0, 0}), 0.0);
    EXPECT_EQ(smooth.knot_discontinuities(1, &found), 0);
    EXPECT_EQ(smooth.knot_discontinuities(2, &found), 1);
    ASSERT_TRUE(found.get(1, d));
    EXPECT_EQ(d.tangent_break, 0);
}

TEST_F(SplineTest, ReparameteriseByArcLength)
{
    // A cubic whose parameter runs very unevenly.
    Spline s;
    build(&s, {4, {{0, 0, 0}, {0.1, 0.1, 0}, {0.2, 0.1, 0}, {5, 3, 0}, {9, 0, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0});
    Spline before(s);
    ASSERT_EQ(s.reparamaterise(1, 41), 1);
    EXPECT_EQ(s.order, 4);
    EXPECT_FALSE(s.is_rational());
    // Equal parameter steps now make nearly equal chords, and the curve is kept.
    const Curve c = to_curve(s);
    std::vector<double> chords;
    for (int i = 0; i < 40; ++i) chords.push_back(dist(reference(c, i / 40.0).c, reference(c, (i + 1) / 40.0).c));
    for (double ch : chords) EXPECT_NEAR(ch, chords[20], 0.02 * chords[20]);
    for (int i = 0; i <= 40; ++i) {
        V_POINT p = reference(c, i / 40.0 * 0.9999999).c, foot;
        double d = 1;
        ASSERT_TRUE(before.project_point_onto(&p, &foot, &d, nullptr, nullptr));
        EXPECT_LT(d, 1e-3) << i;
    }
    EXPECT_EQ(s.reparamaterise(1, 1), 0);  // at least two points
    EXPECT_EQ(s.reparamaterise(1, 0), 0);
}

TEST_F(SplineTest, FlatteningOntoAPlane)
{
    V_PLANE xy{{0, 0, 0}, {0, 0, 1}};
    Spline s;
    build(&s, clamped_cubic());
    ASSERT_EQ(s.project_onto_plane(&xy), 1);
    for (const V_POINT& p : points_of(s)) EXPECT_EQ(p.z, 0.0);
    // Standing upright on the plane: its shadow is a straight segment.
    Spline upright;
    build(&upright, {3, {{1, 0, 0}, {2, 0, 3}, {4, 0, 1}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    ASSERT_EQ(upright.project_onto_plane(&xy), 1);
    V_POINT a, b;
    upright.get_start_end_point(&a, &b);
    EXPECT_LT(dist(a, {4, 0, 0}), 1e-12);
    EXPECT_LT(dist(b, {1, 0, 0}), 1e-12);
    Spline pole;
    build(&pole, {3, {{1, 1, 0}, {1, 1, 3}, {1, 1, 1}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    EXPECT_EQ(pole.project_onto_plane(&xy), 0);
    EXPECT_EQ(points_of(pole)[1].z, 3.0);
}
