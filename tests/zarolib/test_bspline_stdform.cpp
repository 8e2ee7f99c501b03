// Standard form: the rebuilt non-rational cubic follows the original within
// the standard-form chord limit, measured both ways against a dense
// polyline of the original from the test's own evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

// Points at count + 1 equal parameter steps and at every knot (corners).
std::vector<V_POINT> dense(const Curve& c, int count)
{
    double a, b;
    curve_range(c, &a, &b);
    std::vector<double> u;
    for (int i = 0; i <= count; ++i) u.push_back(a + (b - a) * i / count);
    for (double t : c.t)
        if (t > a && t < b) u.push_back(t);
    std::sort(u.begin(), u.end());
    std::vector<V_POINT> out;
    for (double v : u) out.push_back(reference(c, v).c);
    return out;
}

double dist_to_polyline(const V_POINT& p, const std::vector<V_POINT>& line)
{
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const V_POINT& a = line[i];
        const V_POINT& b = line[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const double len2 = dx * dx + dy * dy + dz * dz;
        double f = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len2 : 0.0;
        f = std::min(1.0, std::max(0.0, f));
        best = std::min(best, dist(p, {a.x + f * dx, a.y + f * dy, a.z + f * dz}));
    }
    return best;
}

// Both curves within limit of each other (sampled Hausdorff distance).
void expect_follows(const Curve& result, const Curve& original, double limit)
{
    const std::vector<V_POINT> orig = dense(original, 4000), res = dense(result, 4000);
    for (size_t i = 0; i < res.size(); i += 17) EXPECT_LT(dist_to_polyline(res[i], orig), limit) << "result " << i;
    for (size_t i = 0; i < orig.size(); i += 17) EXPECT_LT(dist_to_polyline(orig[i], res), limit) << "original " << i;
}

void expect_standard(Spline& s)
{
    EXPECT_EQ(s.order, 4);
    EXPECT_FALSE(s.is_rational());
    EXPECT_EQ(s.flags & (BSP_OPEN_START | BSP_OPEN_END | BSP_PERIODIC), 0);
    EXPECT_EQ(knots_of(s).front(), 0.0);
    EXPECT_EQ(knots_of(s).back(), 1.0);
    EXPECT_EQ(s.validate(0), 1);
}

}  // namespace

TEST_F(SplineTest, AcceptableSplinesStayAsTheyAre)
{
    Spline s;
    build(&s, clamped_cubic());
    ASSERT_EQ(s.convert_to_standard_form(), 1);
    EXPECT_EQ(knots_of(s), clamped_cubic().t);
    EXPECT_EQ(points_of(s).size(), 6u);
    Spline p;
    const Curve periodic{3, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {2, -2, 0}, {0, 0, 0}, {2, 3, 0}},
                         {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {1, 2, 1, 2, 1, 2}, BSP_PERIODIC};
    build(&p, periodic);
    ASSERT_EQ(p.convert_to_standard_form(), 1);
    EXPECT_TRUE(p.is_rational());
    EXPECT_EQ(knots_of(p), periodic.t);
    // Lists that do not fit: nothing is read or changed.
    Spline bad;
    build(&bad, {4, clamped_cubic().P, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 0});
    EXPECT_EQ(bad.convert_to_standard_form(), 0);
    EXPECT_EQ(bad.error, BSP_ERR_SIZES);
    EXPECT_TRUE(bad.is_rational());
}

TEST_F(SplineTest, StandardFormFollowsTheCurve)
{
    const double limit = zarotoll.std_chord_error;
    struct Row {
        const char* name;
        Curve c;
    };
    const Row rows[] = {
        {"rational quarter circle", quarter_circle()},
        {"quadratic without interior knots", {3, {{0, 0, 0}, {1, 2, 0}, {3, 0, 1}}, {0, 0, 0, 1, 1, 1}, {}, 0}},
        {"rational cubic", {4, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {5, 1, 0}, {6, -1, 2}},
                            {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {1, 2.5, 0.7, 1.3, 1}, 0}},
        {"degree 7", shape_curves()[7].c},
        {"unclamped quadratic", shape_curves()[1].c},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, row.c);
        if (row.c.t.front() != row.c.t[static_cast<size_t>(row.c.order - 1)]) s.flags |= BSP_OPEN_START | BSP_OPEN_END;
        ASSERT_EQ(s.convert_to_standard_form(), 1);
        expect_standard(s);
        const Curve r = to_curve(s);
        expect_follows(r, row.c, limit);
        // The ends leave in the original's direction at a speed of the
        // curve's own size, so the end spans are not bent.
        double a, b;
        curve_range(row.c, &a, &b);
        for (int end = 0; end < 2; ++end) {
            const V_VECTOR d = reference(r, end).d1, o = reference(row.c, end ? b - 1e-12 : a).d1;
            EXPECT_LT(vdist({d.x / norm(d), d.y / norm(d), d.z / norm(d)}, {o.x / norm(o), o.y / norm(o), o.z / norm(o)}), 1e-6);
            const double chord = dist(row.c.P.front(), row.c.P.back()) + 1e-9;
            EXPECT_GT(norm(d), 0.2 * chord) << end;
        }
    }
}

TEST_F(SplineTest, StandardFormOfCornersAndSmoothTripleKnots)
{
    const double limit = zarotoll.std_chord_error;
    // A corner: two interpolations joined there, the joint keeps the break.
    const Curve corner{4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 2, 0}, {5, 2, 0}, {6, 0, 0}},
                       {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0};
    Spline s;
    build(&s, corner);
    ASSERT_EQ(s.convert_to_standard_form(), 1);
    expect_standard(s);
    expect_follows(to_curve(s), corner, limit);
    List<V_KNOT_DISCONTINUITY> found(10);
    ASSERT_EQ(s.knot_discontinuities(1, &found), 1);
    V_KNOT_DISCONTINUITY d{};
    found.get(1, d);
    EXPECT_LT(dist(d.point, {3, 0, 0}), 1e-12);

    // Smooth across its triple knot: one interpolation, no knot of full multiplicity.
    const Curve smooth{4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 2, 0}, {6, 0, 0}},
                       {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0};
    Spline m;
    build(&m, smooth);
    ASSERT_EQ(m.convert_to_standard_form(), 1);
    expect_standard(m);
    expect_follows(to_curve(m), smooth, limit);
    EXPECT_EQ(m.knot_discontinuities(2, nullptr), 0);
}

TEST_F(SplineTest, StandardFormOfStraightPiecesAndARevisitedCorner)
{
    const double limit = zarotoll.std_chord_error;
    // Two straight pieces give four points each: two cubics of 6 points, joined.
    const Curve vee{2, {{0, 0, 0}, {2, 2, 0}, {4, 0, 0}}, {0, 0, 0.5, 1, 1}, {}, 0};
    Spline v;
    build(&v, vee);
    ASSERT_EQ(v.convert_to_standard_form(), 1);
    EXPECT_EQ(v.cpt_count(), 11);
    expect_follows(to_curve(v), vee, limit);

    // The last corner (1, 0) lies on the first piece, where that piece's
    // quarter point is: each stretch must still run to its own corner.
    const Curve revisit{2, {{0, 0, 0}, {4, 0, 0}, {2, 2, 0}, {1, 0, 0}, {1, -3, 0}}, {0, 0, 0.25, 0.5, 0.75, 1, 1}, {}, 0};
    Spline r;
    build(&r, revisit);
    ASSERT_EQ(r.convert_to_standard_form(), 1);
    expect_standard(r);
    expect_follows(to_curve(r), revisit, limit);
    EXPECT_EQ(r.knot_discontinuities(1, nullptr), 3);
}
