// Interpolation through points, hyperbola and parabola, checked with the
// test's own evaluator: the points are met at their chord parameters, the
// ends have the given derivative or no second derivative, the conics satisfy
// their equations.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

using namespace bsptest;

namespace {

// Degree 3 gives splines of order 4. The refusal table below varies the first field for the
// degree, the second for periodic and the fourth for rational.
BS_PARAMS cubic_params()
{
    return {3, 0, 0, 0, 0, 0, 0};
}

// Chord-length parameters on [0, n], computed here without the library.
std::vector<double> chord_parameters(const std::vector<V_POINT>& P)
{
    // Needs at least two distinct points, since the total length is the divisor below.
    std::vector<double> d{0.0};
    for (size_t i = 1; i < P.size(); ++i) d.push_back(d.back() + dist(P[i - 1], P[i]));
    const double n = static_cast<double>(P.size() - 1);
    // Scales the total to the number of spans: chords of 1.414 and 1.414 give 0, 1, 2. The last
    // entry is the divisor and is overwritten only on the final pass, so every entry is divided by
    // the unscaled total.
    for (double& v : d) v = v / d.back() * n;
    return d;
}

// Each step in x is between 0.3 and 1.0, so x strictly increases and no two points are close
// enough to be merged. Tests can therefore rely on a control point count of count + 2.
std::vector<V_POINT> wavy_points(int count)
{
    std::vector<V_POINT> P;
    double x = 0.0;
    for (int i = 0; i < count; ++i) {
        x += 0.3 + 0.7 * std::fabs(std::sin(1.7 * i));  // uneven spacing
        P.push_back({x, std::sin(x) * 2.0, std::cos(0.5 * x)});
    }
    return P;
}

}  // namespace

// Three points and two end conditions give 5 control points, hence 5 + 4 = 9 knots. Both chords
// are sqrt(2) long, so the middle point falls exactly on knot 1 of [0, 2].
TEST_F(SplineTest, InterpolationOfThreePoints)
{
    const std::vector<V_POINT> P{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    VLST l = point_list(P);
    Spline s;
    BS_PARAMS bp = cubic_params();
    ASSERT_EQ(s.create_spline_by_interpolation(&l, &bp, nullptr, nullptr), 1);
    VLST_free(&l);
    EXPECT_EQ(s.order, 4);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.cpt_count(), 5);
    EXPECT_EQ(knots_of(s), (std::vector<double>{0, 0, 0, 0, 1, 2, 2, 2, 2}));
    const Curve c = to_curve(s);
    for (int i = 0; i < 3; ++i) EXPECT_LT(dist(reference(c, i).c, P[static_cast<size_t>(i)]), 1e-12) << i;
    // With no tangent passed, the end condition is a zero second derivative.
    EXPECT_LT(norm(reference(c, 0.0).d2), 1e-12);
    EXPECT_LT(norm(reference(c, 2.0).d2), 1e-12);
}

TEST_F(SplineTest, InterpolationMeetsEveryPointAndItsEnds)
{
    struct Row {
        const char* name;
        std::vector<V_POINT> P;
        bool start, end;
    };
    // Two points give the smallest system, a single cubic segment with 4 control points; the 2000
    // point row shows that accuracy holds on a long one.
    const Row rows[] = {
        {"two points", {{0, 0, 0}, {3, 4, 0}}, false, false},
        {"two points, both tangents", {{0, 0, 0}, {3, 4, 0}}, true, true},
        {"wavy, natural", wavy_points(40), false, false},
        {"wavy, start tangent", wavy_points(40), true, false},
        {"wavy, end tangent", wavy_points(41), false, true},
        {"many points, both", wavy_points(2000), true, true},
    };
    // Neither vector has unit length, so a result that kept only the direction would fail the
    // derivative checks.
    const V_VECTOR t0{2.0, -1.0, 0.5}, t1{-0.5, 3.0, 1.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VLST l = point_list(row.P);
        Spline s;
        BS_PARAMS bp = cubic_params();
        // The call gets pointers to these copies, so the expected values t0 and t1 stay out of its
        // reach.
        V_VECTOR a = t0, b = t1;
        ASSERT_EQ(s.create_spline_by_interpolation(&l, &bp, row.start ? &a : nullptr, row.end ? &b : nullptr), 1);
        VLST_free(&l);
        const Curve c = to_curve(s);
        const std::vector<double> u = chord_parameters(row.P);
        // One control point per input point plus one per end condition. This also confirms that no
        // point was dropped, which the index pairing of u and row.P relies on.
        ASSERT_EQ(c.P.size(), row.P.size() + 2);
        for (size_t i = 0; i < row.P.size(); ++i)
            EXPECT_LT(dist(reference(c, u[i]).c, row.P[i]), 1e-10) << i;
        const RefPoint s0 = reference(c, 0.0), s1 = reference(c, u.back());
        if (row.start)
            EXPECT_LT(vdist(s0.d1, t0), 1e-10);
        else
            EXPECT_LT(norm(s0.d2), 1e-9);
        if (row.end)
            EXPECT_LT(vdist(s1.d1, t1), 1e-10);
        else
            EXPECT_LT(norm(s1.d2), 1e-9);
    }
}

// The third point lies 0.3 of the tolerance from the second and the fifth repeats the fourth. The
// first of each pair stays, so the result must equal the spline through kept.
TEST_F(SplineTest, InterpolationDropsCoincidentPointsAndReadsSetSlots)
{
    const double tol = zarotoll.linear;
    const std::vector<V_POINT> P{{0, 0, 0}, {1, 1, 0}, {1, 1, 0.3 * tol}, {2, 0, 0}, {2, 0, 0}, {3, 1, 1}};
    const std::vector<V_POINT> kept{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 1}};
    List<V_POINT> list;
    // The points go to positions 1, 3, 5 up to 11, so the gaps must be skipped and not read as
    // points.
    uint32_t pos = 1;
    for (const V_POINT& p : P) {
        list.put(pos, p);
        pos += 2;  // every other slot unset
    }
    Spline a, b;
    BS_PARAMS bp = cubic_params();
    ASSERT_EQ(a.create_spline_by_interpolation(&list, &bp, nullptr, nullptr), 1);
    VLST l = point_list(kept);
    ASSERT_EQ(b.create_spline_by_interpolation(&l, &bp, nullptr, nullptr), 1);
    VLST_free(&l);
    // Compared exactly: even the tiny chord to a dropped point must not enter the chord lengths,
    // as it would shift the knots.
    EXPECT_EQ(knots_of(a), knots_of(b));
    ASSERT_EQ(a.cpt_count(), 6);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(dist(points_of(a)[i], points_of(b)[i]), 0.0);
}

TEST_F(SplineTest, RefusedInterpolationLeavesTheSplineAsItWas)
{
    struct Row {
        const char* name;
        BS_PARAMS params;
        std::vector<V_POINT> P;
    };
    std::vector<V_POINT> too_many;
    // n points need n + 2 control points and n + 6 knots, so 32762 points would need 32768 knots,
    // one more than a signed 16-bit count can hold.
    for (int i = 0; i < 32762; ++i) too_many.push_back({static_cast<double>(i), 0.0, 0.0});
    const std::vector<V_POINT> ok{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    const Row rows[] = {
        {"degree 2", {2, 0, 0, 0, 0, 0, 0}, ok},
        {"rational", {3, 0, 0, 1, 0, 0, 0}, ok},
        {"periodic", {3, 1, 0, 0, 0, 0, 0}, ok},
        {"one distinct point", cubic_params(), {{1, 1, 1}, {1, 1, 1}}},
        {"no point", cubic_params(), {}},
        {"more spans than the lists count", cubic_params(), too_many},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, clamped_cubic());
        // An arbitrary marker: a refusal must leave even the error field untouched.
        s.error = 1234;
        // Taken before the point list is built; the list is freed before the comparison, so a
        // difference can only come from the refused call.
        const uint32_t before = v_allocated_memory();
        VLST l = point_list(row.P);
        BS_PARAMS bp = row.params;
        EXPECT_EQ(s.create_spline_by_interpolation(&l, &bp, nullptr, nullptr), 0);
        VLST_free(&l);
        EXPECT_EQ(v_allocated_memory(), before);
        EXPECT_EQ(s.order, 4);
        EXPECT_EQ(s.error, 1234);
        EXPECT_EQ(knots_of(s), clamped_cubic().t);
    }
    // The largest count that fits: 32761 points, 32767 knots.
    too_many.pop_back();
    VLST l = point_list(too_many);
    Spline s;
    BS_PARAMS bp = cubic_params();
    EXPECT_EQ(s.create_spline_by_interpolation(&l, &bp, nullptr, nullptr), 1);
    EXPECT_EQ(s.knot_count(), 32767);
    VLST_free(&l);
}

TEST_F(SplineTest, InterpolationUnderFailingAllocations)
{
    const std::vector<V_POINT> P = wavy_points(12);
    VLST l = point_list(P);
    bool completed = false;
    int refused = 0;
    // Each pass moves the failure one allocation further, until the call needs fewer than nth
    // allocations and succeeds. The bound of 60 ends the loop if that never happens.
    for (unsigned long nth = 1; nth < 60 && !completed; ++nth) {
        Spline s;
        build(&s, clamped_cubic());
        const uint32_t before = v_allocated_memory();
        BS_PARAMS bp = cubic_params();
        zp_heap_fail_at(nth, 0);
        const short r = s.create_spline_by_interpolation(&l, &bp, nullptr, nullptr);
        // Disarmed straight after the call, so that the checks and the next build run with normal
        // allocation.
        zp_heap_fail_at(0, 0);
        if (r) {
            completed = true;
            EXPECT_EQ(s.cpt_count(), 14);
        } else {
            ++refused;
            EXPECT_EQ(v_allocated_memory(), before) << nth;
            EXPECT_EQ(knots_of(s), clamped_cubic().t);
        }
    }
    VLST_free(&l);
    EXPECT_TRUE(completed);
    // At least four different allocations were made to fail, so the rollback is tested at several
    // stages of the work.
    EXPECT_GE(refused, 4);
}

TEST_F(SplineTest, StartTangentIsTheDerivative)
{
    // Used with its length, as a derivative in the chord parameter.
    const std::vector<V_POINT> P{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    VLST l = point_list(P);
    Spline s;
    BS_PARAMS bp = cubic_params();
    // Length 2 on purpose: a normalised tangent would miss by 1. The chords 1 and 1.414 are scaled
    // to [0, 2], putting the middle point near 0.83.
    V_VECTOR t{0.0, 2.0, 0.0};
    ASSERT_EQ(s.create_spline_by_interpolation(&l, &bp, &t, nullptr), 1);
    VLST_free(&l);
    EXPECT_LT(vdist(reference(to_curve(s), 0.0).d1, t), 1e-12);
}

namespace {

// The axes are the world axes, so local_xy only has to shift by the origin and turn within x and
// y, and z stays that of the centre.
V_WORKPLANE world_plane()
{
    V_WORKPLANE wp{};
    wp.xaxis = {1, 0, 0};
    wp.yaxis = {0, 1, 0};
    wp.zaxis = {0, 0, 1};
    return wp;
}

// Coordinates of p in the plane through o with the x axis turned by angle.
void local_xy(const V_POINT& p, const V_POINT& o, double angle, double* x, double* y)
{
    // Turns the offset back by angle: for a quarter turn, the offset (0, 1) becomes local (1, 0).
    const double dx = p.x - o.x, dy = p.y - o.y;
    *x = dx * std::cos(angle) + dy * std::sin(angle);
    *y = -dx * std::sin(angle) + dy * std::cos(angle);
}

}  // namespace

TEST_F(SplineTest, HyperbolaLiesOnItsConic)
{
    struct Row {
        double a, b, extent, angle;
        V_POINT centre;
    };
    // Each extent exceeds its a, the last only just (0.31 against 0.3), which gives a very short
    // branch.
    const Row rows[] = {{1, 1, 2, 0, {0, 0, 0}}, {2, 0.5, 7, 0.4, {1, -2, 3}}, {0.3, 3, 0.31, -2, {5, 5, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a);
        V_WORKPLANE wp = world_plane();
        V_POINT centre = row.centre;
        Spline s;
        ASSERT_EQ(s.create_hyperbola(&wp, &centre, row.a, row.b, row.extent, row.angle), 1);
        EXPECT_TRUE(s.is_rational());
        const Curve c = to_curve(s);
        double x, y;
        // The curve starts on the upper half at x = extent; the first row gives y = sqrt(4 - 1),
        // about 1.732. It reaches the vertex at the middle parameter.
        local_xy(reference(c, 0.0).c, centre, row.angle, &x, &y);
        EXPECT_NEAR(x, row.extent, 1e-12);
        EXPECT_NEAR(y, row.b * std::sqrt((row.extent / row.a) * (row.extent / row.a) - 1), 1e-12);
        local_xy(reference(c, 0.5).c, centre, row.angle, &x, &y);
        EXPECT_NEAR(x, row.a, 1e-12);  // the vertex
        EXPECT_NEAR(y, 0.0, 1e-12);
        for (int i = 0; i <= 200; ++i) {
            // The factor keeps the last sample just below the end parameter 1.
            const V_POINT p = reference(c, i / 200.0 * 0.999999999).c;
            local_xy(p, centre, row.angle, &x, &y);
            EXPECT_NEAR(x * x / (row.a * row.a) - y * y / (row.b * row.b), 1.0, 1e-12) << i;
            EXPECT_NEAR(p.z, row.centre.z, 1e-12);
        }
    }
    V_WORKPLANE wp = world_plane();
    V_POINT o{0, 0, 0};
    Spline s;
    // At x = a the equation gives y = 0, so the branch would shrink to its vertex.
    EXPECT_EQ(s.create_hyperbola(&wp, &o, 1, 1, 1, 0), 0);  // extent equal to a
    // Here the extent is large enough, and it is a, at half the tolerance, that causes the
    // refusal.
    EXPECT_EQ(s.create_hyperbola(&wp, &o, 0.5 * zarotoll.linear, 1, 2, 0), 0);
}

TEST_F(SplineTest, ParabolaLiesOnItsConic)
{
    V_WORKPLANE wp = world_plane();
    V_POINT vertex{0, 0, 0};
    Spline s;
    ASSERT_EQ(s.create_parabola(&wp, &vertex, 1.0, 1.0, 0.0), 1);
    // A parabola is a polynomial curve, so unlike the hyperbola it needs no weights.
    EXPECT_FALSE(s.is_rational());
    const Curve c = to_curve(s);
    // With focal length 1 and extent 1, y * y = 4 * x gives y = 2 and -2 at x = 1; the curve runs
    // from the upper end through the vertex to the lower one.
    EXPECT_LT(dist(reference(c, 0.0).c, {1, 2, 0}), 1e-12);
    EXPECT_LT(dist(reference(c, 0.5).c, {0, 0, 0}), 1e-12);
    EXPECT_LT(dist(reference(c, 1.0).c, {1, -2, 0}), 1e-12);
    // The cubic form of the quadratic with apex (-1, 0): points 2/3 of the way to it.
    EXPECT_LT(dist(points_of(s)[1], {-1.0 / 3, 2.0 / 3, 0}), 1e-12);

    // A shifted and turned case, built into the same spline. The ends lie at local x = 3, where y
    // is about 1.732 and -1.732.
    V_POINT v2{2, 1, -1};
    ASSERT_EQ(s.create_parabola(&wp, &v2, 0.25, 3.0, 1.1), 1);
    const Curve c2 = to_curve(s);
    for (int i = 0; i <= 200; ++i) {
        double x, y;
        local_xy(reference(c2, i / 200.0 * 0.999999999).c, v2, 1.1, &x, &y);
        EXPECT_NEAR(y * y, 4 * 0.25 * x, 1e-12) << i;
    }
    // A focal length or extent not above the tolerance: no branch.
    const double tol = zarotoll.linear;
    // A value equal to the tolerance is already refused, so the limit itself is excluded.
    EXPECT_EQ(s.create_parabola(&wp, &vertex, tol, 1.0, 0.0), 0);
    EXPECT_EQ(s.create_parabola(&wp, &vertex, -1.0, 1.0, 0.0), 0);
    EXPECT_EQ(s.create_parabola(&wp, &vertex, 1.0, 0.0, 0.0), 0);
}
