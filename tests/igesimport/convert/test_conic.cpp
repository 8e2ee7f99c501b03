/*
 * Checks how conic arcs (entity 104) are classified, sampled and turned into cubic poles, against
 * curves worked out by hand. The fixture builds an entity from one set of coefficients and end
 * points, converts it, copies the result into a vector and gives the buffer back. Samples are
 * judged by the conic's own equation and by their ends and tangents, poles by their distance to
 * the exact arc. Form 0 leaves the kind to be found from the coefficients, while another form
 * states it. The last test goes past the entity and calls the ellipse sampler directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_conic.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// The member order matters twice: the tests fill it by position, and values() hands the numbers
// over in the parameter order of the entity, with the plane's height zt between the coefficients
// and the two end points.
struct Conic {
    double A, B, C, D, E, F, zt, x1, y1, x2, y2;
    std::vector<double> values() const { return {A, B, C, D, E, F, zt, x1, y1, x2, y2}; }
};

class Conics : public cf::ConvertTest {
protected:
    struct Result {
        int ok = 0;
        std::vector<Point3d> samples;
        Point3d ts{}, te{};
    };
    // Form 0 is the default, so a test that gives no form also exercises the finding of the kind.
    // ok is passed on unchecked, because some tests expect a failure.
    Result points(const Conic& c, int form = 0)
    {
        IgesEntity* e = entity(104, c.values(), 0, form);
        Result r;
        Point3d* s = nullptr;
        int32_t n = 0;
        r.ok = conic_to_points(e, &r.ts, &r.te, &s, &n);
        // The pointer stays null when no samples were made, and samples is then empty. Otherwise
        // they are copied first, since the buffer is freed under its own tag right after.
        if (s) {
            r.samples.assign(s, s + n);
            s_lib_free(s, CONIC_TAG_SAMPLES);
        }
        return r;
    }
    // Largest distance of the exact arc (300 points of its own parameter)
    // to the cubic made from the conic, relative to the arc's extent.
    double relative_deviation(const Conic& c, int form, const std::function<Point3d(double)>& arc, double u0,
                              double u1)
    {
        IgesEntity* e = entity(104, c.values(), 0, form);
        Point3d* poles = nullptr;
        int32_t n = 0;
        // EXPECT, not ASSERT: a gtest ASSERT returns without a value and can't be used in a
        // function that returns a double. The infinite result below makes the caller's upper bound
        // fail as well.
        EXPECT_EQ(conic_to_poles(e, &poles, &n), 1);
        if (!poles) return HUGE_VAL;
        const std::vector<Point3d> P(poles, poles + n);
        s_lib_free(poles, CNV_TAG_POLES);
        double worst = 0.0, extent = 0.0;
        // The count runs to 300 inclusive, so both ends of the arc are among the points tested.
        for (int k = 0; k <= 300; ++k) {
            const Point3d q = arc(u0 + (u1 - u0) * k / 300.0);
            // The extent is the largest absolute coordinate, so it is measured from the origin.
            // For the hyperbola from (1, 0) to (sqrt 2, 1) it is about 1.414, and a bound of 1e-4
            // then allows a distance of about 1.4e-4.
            extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
            worst = std::max(worst, cf::curve_distance(P, q));
        }
        return worst / extent;
    }
};

// Left side of the conic's equation: zero on the curve, but not a distance elsewhere, because it
// grows with the coefficients. For x^2 + 4y^2 - 4 the point (0, 1) gives 4 - 4 = 0.
double on_conic(const Conic& c, const Point3d& p)
{
    return c.A * p.x * p.x + c.B * p.x * p.y + c.C * p.y * p.y + c.D * p.x + c.E * p.y + c.F;
}

}  // namespace

TEST(ConicKind, ScalingTheEquationOrTheConicKeepsItsKind)
{
    // k holds A to F. Several rows are one curve with its equation multiplied or its size changed,
    // so a fixed threshold on the raw coefficients would fail some of them: the radius 100 circle
    // appears with A = 1e-4 and with A = 1.
    struct Case {
        const char* what;
        double k[6];
        double x1, y1, x2, y2;
        int kind;
    } const cases[] = {
        {"ellipse x^2/4 + y^2 = 1", {1, 0, 4, 0, 0, -4}, 2, 0, 0, 1, CONIC_ELLIPSE},
        {"the same divided by 10^4", {1e-4, 0, 4e-4, 0, 0, -4e-4}, 2, 0, 0, 1, CONIC_ELLIPSE},
        {"circle of radius 100, x^2/10^4 + y^2/10^4 = 1", {1e-4, 0, 1e-4, 0, 0, -1}, 100, 0, 0, 100, CONIC_ELLIPSE},
        {"the same circle, x^2 + y^2 = 10^4", {1, 0, 1, 0, 0, -1e4}, 100, 0, 0, 100, CONIC_ELLIPSE},
        {"that circle a thousand times smaller", {1e2, 0, 1e2, 0, 0, -1}, 0.1, 0, 0, 0.1, CONIC_ELLIPSE},
        {"a slot: semi-axes 100 and 1", {1e-4, 0, 1, 0, 0, -1}, 100, 0, 0, 1, CONIC_ELLIPSE},
        {"hyperbola x^2 - y^2 = 1", {1, 0, -1, 0, 0, -1}, 1, 0, std::sqrt(2.0), 1, CONIC_HYPERBOLA},
        {"the same hyperbola at 10^-3", {1e6, 0, -1e6, 0, 0, -1}, 1e-3, 0, 1.4e-3, 1e-3, CONIC_HYPERBOLA},
        {"parabola y = x^2", {1, 0, 0, 0, -1, 0}, -1, 1, 2, 4, CONIC_PARABOLA},
        {"parabola y = x^2 / 1000, a thousand times larger", {1e-3, 0, 0, 0, -1, 0}, -1000, 1000, 2000, 4000, CONIC_PARABOLA},
        {"all coefficients 0", {0, 0, 0, 0, 0, 0}, 1, 0, 0, 1, CONIC_REJECTED},
        {"two lines x^2 - y^2 = 0", {1, 0, -1, 0, 0, 0}, 1, 1, 2, 2, CONIC_REJECTED},
        {"the point x^2 + y^2 = 0", {1, 0, 1, 0, 0, 0}, 1, 0, 0, 1, CONIC_REJECTED},
        {"ends at the origin", {1, 0, 1, 0, 0, -1}, 0, 0, 0, 0, CONIC_REJECTED},
    };
    // Form 0 makes conic_kind decide from the numbers. The ends need not fit exactly: in the small
    // hyperbola row the second end gives 1.96 - 1 = 0.96 instead of 1, and the kind is still
    // expected.
    for (const Case& c : cases) EXPECT_EQ(conic_kind(0, c.k, c.x1, c.y1, c.x2, c.y2), c.kind) << c.what;
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(conic_kind(CONIC_HYPERBOLA, zero, 1, 0, 0, 1), CONIC_HYPERBOLA);   // as stated
    // Form 4 is refused although the coefficients are those of a good ellipse. This uses row 0 of
    // the table, so that row has to stay a valid conic.
    EXPECT_EQ(conic_kind(4, cases[0].k, 2, 0, 0, 1), CONIC_REJECTED);
}

TEST_F(Conics, EllipseQuarterAndWholeEllipse)
{
    // x^2 + 4y^2 = 4 has semi-axes 2 and 1. The arc goes from (2, 0) to (0, 1) in the plane z = 3.
    const Conic quarter = {1, 0, 4, 0, 0, -4, 3, 2, 0, 0, 1};
    Result r = points(quarter);
    ASSERT_EQ(r.ok, 1);
    // 40 steps give 41 samples, as both ends are included.
    ASSERT_EQ(r.samples.size(), 41u);
    EXPECT_NEAR(cf::dist(r.samples.front(), {2, 0, 3}), 0.0, 1e-15);
    EXPECT_NEAR(cf::dist(r.samples.back(), {0, 1, 3}), 0.0, 1e-15);
    for (const Point3d& p : r.samples) {
        EXPECT_NEAR(on_conic(quarter, p), 0.0, 1e-12);
        EXPECT_EQ(p.z, 3.0);
    }
    // d/dt (2 cos t, sin t) at 0 and pi/2.
    EXPECT_NEAR(cf::dist(r.ts, {0, 1, 0}), 0.0, 1e-15);
    // The tangents keep the length of the derivative: (-2 sin t, cos t) at pi/2 is (-2, 0), not a
    // unit vector.
    EXPECT_NEAR(cf::dist(r.te, {-2, 0, 0}), 0.0, 1e-15);

    // Equal start and end points mean the full turn, not an arc of length zero.
    const Conic whole = {1, 0, 4, 0, 0, -4, 0, 0, 1, 0, 1};
    r = points(whole, CONIC_ELLIPSE);
    ASSERT_EQ(r.ok, 1);
    // An arc of no length would pass this check too. The x range below tells them apart: the
    // samples start at x = 0 and must come close to both 2 and -2.
    EXPECT_NEAR(cf::dist(r.samples.front(), r.samples.back()), 0.0, 1e-12);
    double maxx = 0, minx = 0;
    for (const Point3d& p : r.samples) maxx = std::max(maxx, p.x), minx = std::min(minx, p.x);
    EXPECT_GT(maxx, 1.99);
    EXPECT_LT(minx, -1.99);
}

TEST_F(Conics, HyperbolaTakesTheBranchOfItsStartPoint)
{
    const double r2 = std::sqrt(2.0);
    struct Case {
        const char* what;
        Conic c;
        double sign;   // of the coordinate along which it opens
        bool along_x;
    } const cases[] = {
        {"along x, right", {1, 0, -1, 0, 0, -1, 0, 1, 0, r2, 1}, 1, true},
        {"along x, left", {1, 0, -1, 0, 0, -1, 0, -1, 0, -r2, 1}, -1, true},
        {"along x, left, downwards", {1, 0, -1, 0, 0, -1, 0, -r2, 1, -1, 0}, -1, true},
        {"along y, top", {-1, 0, 1, 0, 0, -1, 0, 0, 1, 1, r2}, 1, false},
        {"along y, bottom", {-1, 0, 1, 0, 0, -1, 0, 0, -1, 1, -r2}, -1, false},
    };
    for (const Case& k : cases) {
        const Result r = points(k.c, CONIC_HYPERBOLA);
        ASSERT_EQ(r.ok, 1) << k.what;
        ASSERT_EQ(r.samples.size(), 41u) << k.what;
        EXPECT_NEAR(cf::dist(r.samples.front(), {k.c.x1, k.c.y1, 0}), 0.0, 1e-12) << k.what;
        EXPECT_NEAR(cf::dist(r.samples.back(), {k.c.x2, k.c.y2, 0}), 0.0, 1e-12) << k.what;
        for (const Point3d& p : r.samples) {
            EXPECT_NEAR(on_conic(k.c, p), 0.0, 1e-12) << k.what;
            // Multiplying by the sign makes the opening coordinate positive on the expected
            // branch, so a sample on the opposite branch fails even though it satisfies the
            // equation.
            EXPECT_GT((k.along_x ? p.x : p.y) * k.sign, 0.0) << k.what;
        }
        // The start tangent points from the first sample to the second.
        const Point3d d = {r.samples[1].x - r.samples[0].x, r.samples[1].y - r.samples[0].y, 0};
        // A positive dot product tests the direction alone; the length of the tangent is left
        // open.
        EXPECT_GT(d.x * r.ts.x + d.y * r.ts.y, 0.0) << k.what;
        // The exact arc is (±sec p, tan p), or the same with x and y swapped, so p is the
        // arctangent of the coordinate across the opening. From (1, 0) to (sqrt 2, 1) it runs from
        // 0 to pi/4, where sec p = sqrt 2. This holds because the hyperbolas in the table have
        // both semi-axes equal to 1; a row with others would need scaled formulas.
        EXPECT_LE(relative_deviation(k.c, CONIC_HYPERBOLA,
                                     [&](double p) {
                                         const double s = 1 / std::cos(p);
                                         return k.along_x ? Point3d{k.sign * s, std::tan(p), 0}
                                                          : Point3d{std::tan(p), k.sign * s, 0};
                                     },
                                     std::atan(k.along_x ? k.c.y1 : k.c.x1), std::atan(k.along_x ? k.c.y2 : k.c.x2)),
                  1e-4)
            << k.what;
    }
    // Ends on different branches are no arc.
    const Conic apart = {1, 0, -1, 0, 0, -1, 0, 1, 0, -r2, 1};
    EXPECT_EQ(points(apart, CONIC_HYPERBOLA).ok, 0);
}

TEST_F(Conics, ParabolaBothWays)
{
    // Both conics are y = x^2 between (-1, 1) and (2, 4), with the ends swapped.
    const Conic up = {1, 0, 0, 0, -1, 0, 0, -1, 1, 2, 4};
    const Conic down = {1, 0, 0, 0, -1, 0, 0, 2, 4, -1, 1};
    const Result a = points(up), b = points(down);
    ASSERT_EQ(a.ok, 1);
    ASSERT_EQ(b.ok, 1);
    // The fortieth sum from -1 stays a rounding below 2: that copy of the
    // end is no sample.
    EXPECT_EQ(a.samples.size(), 41u);
    // The step is 3/40 = 0.075, so sample 39 lies near -1 + 39 * 0.075 = 1.925, below the bound of
    // 1.93, and a full step is left before the end.
    EXPECT_LT(a.samples[39].x, 2.0 - 0.07);
    // The other way: from 2 down to -1, the same arc.
    for (const Result* r : {&a, &b})
        for (const Point3d& p : r->samples) EXPECT_NEAR(p.y, p.x * p.x, 1e-12);
    for (size_t i = 1; i < b.samples.size(); ++i) EXPECT_LT(b.samples[i].x, b.samples[i - 1].x);
    // Compared exactly: the ends have to be the stated values, not the result of adding up steps.
    EXPECT_EQ(b.samples.front().x, 2.0);
    EXPECT_EQ(b.samples.back().x, -1.0);
    // The derivative of (x, x^2) is (1, 2x), which gives (1, -2) at x = -1. Running downwards
    // flips both components, so x = 2 gives (-1, -4) instead of (1, 4).
    EXPECT_NEAR(cf::dist(a.ts, {1, -2, 0}), 0.0, 1e-15);
    EXPECT_NEAR(cf::dist(b.ts, {-1, -4, 0}), 0.0, 1e-15);   // negated
    EXPECT_NEAR(cf::dist(b.te, {-1, 2, 0}), 0.0, 1e-15);
    // From 0 to 1 the fortieth sum reaches the end: 41 samples too.
    const Conic unit = {1, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(points(unit).samples.size(), 41u);
    // x = y^2 / 2.
    const Conic side = {0, 0, 1, -2, 0, 0, 0, 2, -2, 0.5, 1};
    const Result s = points(side);
    ASSERT_EQ(s.ok, 1);
    for (const Point3d& p : s.samples) EXPECT_NEAR(p.x, p.y * p.y / 2, 1e-12);
    // The same exact arc serves both directions, as the distance to the curve doesn't depend on
    // the way it is run.
    for (const Conic* c : {&up, &down})
        EXPECT_LE(relative_deviation(*c, 0, [](double x) { return Point3d{x, x * x, 0}; }, -1, 2), 1e-4);
}

TEST_F(Conics, ArcsStayNearTheirConic)
{
    const Conic arcs[] = {{1, 0, 4, 0, 0, -4, 0, 2, 0, 0, -1},              // three quarters
                          {1e-2, 0, 1, 0, 0, -1, 0, 10, 0, -10, 0},          // half a slot
                          {1.548296385e-4, 0, 1.586708182e-3, 0, 0, -1, 0, 45.085056833, 20.781966767,
                           -29.30767879, -23.375649091}};
    for (const Conic& c : arcs) {
        // With B, D and E zero the equation is x^2 / (-F/A) + y^2 / (-F/C) = 1. The first arc
        // gives a = sqrt(4/1) = 2 and b = sqrt(4/4) = 1.
        const double a = std::sqrt(-c.F / c.A), b = std::sqrt(-c.F / c.C);
        // Dividing by the semi-axes turns the ends into angles on the unit circle. The arc runs
        // counterclockwise, so the end angle must exceed the start: in the first case it is -pi/2,
        // raised by 2 pi to 3 pi/2, which makes three quarters. Without that the comparison would
        // follow the missing quarter.
        double t0 = std::atan2(c.y1 / b, c.x1 / a), t1 = std::atan2(c.y2 / b, c.x2 / a);
        while (t1 <= t0) t1 += 2 * M_PI;
        EXPECT_LE(relative_deviation(c, CONIC_ELLIPSE,
                                     [&](double t) { return Point3d{a * std::cos(t), b * std::sin(t), 0}; }, t0, t1),
                  1e-4)
            << a << " " << b;
    }
}

TEST_F(Conics, ConicsThatCannotBeUsed)
{
    // Each row breaks one condition. The shifted parabola does pass through its ends, since y =
    // x^2 + 2 gives 2 at 0 and 3 at 1, but its vertex is not at the origin. In the semi-axis row a
    // = sqrt(1/1e10) = 1e-5.
    struct Case {
        const char* what;
        Conic c;
        int form;
    } const cases[] = {
        {"not in standard position: B", {1, 0.5, 4, 0, 0, -4, 0, 2, 0, 0, 1}, 1},
        {"not in standard position: D", {1, 0, 4, 1, 0, -4, 0, 2, 0, 0, 1}, 0},
        {"shifted parabola", {1, 0, 0, 0, -1, 2, 0, 0, 2, 1, 3}, 3},
        {"semi-axis too small", {1e10, 0, 1, 0, 0, -1, 0, 1e-5, 0, 0, 1}, 1},
        {"form 5", {1, 0, 4, 0, 0, -4, 0, 2, 0, 0, 1}, 5},
    };
    for (const Case& k : cases) {
        IgesEntity* e = entity(104, k.c.values(), 0, k.form);
        Point3d* poles = nullptr;
        int32_t n = 0;
        // A refused conic returns 0 and leaves the caller's pointer null, so there is nothing to
        // free.
        EXPECT_EQ(conic_to_poles(e, &poles, &n), 0) << k.what;
        EXPECT_EQ(poles, nullptr) << k.what;
    }
    // A hyperbola with no fitting opening gives no sample and no poles.
    const Conic wrong = {1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 1};
    EXPECT_EQ(points(wrong, CONIC_HYPERBOLA).samples.size(), 0u);
    IgesEntity* e = entity(104, wrong.values(), 0, CONIC_HYPERBOLA);
    Point3d* poles = nullptr;
    int32_t n = 0;
    EXPECT_EQ(conic_to_poles(e, &poles, &n), 0);
}

TEST_F(Conics, EllipseToPointsRotatesMovesAndTransforms)
{
    Point3d ts, te, *s = nullptr;
    int32_t n = 0;
    // Three rows of four, with the shift as the last number of each row.
    const double m[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};   // a shift by (5, 6, 7)
    double* matrix = param_list_make(m, 12);
    // Semi-axes 2 and 1, parameter from 0 to pi/2, a turn by pi/2, then the centre (10, 0) and the
    // height 1. The steps apply in this order: (2, 0) becomes (0, 2), then (10, 2, 1), and the
    // matrix makes it (15, 8, 8).
    ASSERT_EQ(ellipse_to_points(2, 1, 0, M_PI / 2, M_PI / 2, 10, 0, 1, matrix, &ts, &te, &s, &n), 1);
    // (2, 0) turned a quarter is (0, 2), moved by (10, 0) and the shift.
    EXPECT_NEAR(cf::dist(s[0], {15, 8, 8}), 0.0, 1e-12);
    // A tangent is a direction, so the turn applies to it but the centre and the shift don't.
    EXPECT_NEAR(cf::dist(ts, {-1, 0, 0}), 0.0, 1e-12);   // (0, 1) turned
    s_lib_free(s, CONIC_TAG_SAMPLES);
    param_list_free(&matrix);
    // The parameter range is just 0.00005 long, which is too short for an arc. The next call fails
    // on a semi-axis of that size.
    EXPECT_EQ(ellipse_to_points(2, 1, 1, 1.00005, 0, 0, 0, 0, nullptr, &ts, &te, &s, &n), 0);
    EXPECT_EQ(ellipse_to_points(0.00005, 1, 0, 1, 0, 0, 0, 0, nullptr, &ts, &te, &s, &n), 0);
}
