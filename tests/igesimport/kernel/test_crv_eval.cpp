/*
 * Checks the uniform cubic B-spline evaluator and the small geometry helpers around it against
 * values worked out by hand. The fixture points the global fdescr at its own zeroed buffer and
 * sets the other globals the kernel reads. A test writes its poles there and then evaluates a span
 * by its index and a parameter t. Span i blends poles i to i + 3, so n poles carry n - 3 spans,
 * and the curve's end is reached as span n - 3 at t = 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

namespace {

// A pole buffer of its own for each test.
class CurveEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        buffer_.assign(FD_DESCR_POINTS, Point3d{0, 0, 0});
        fdescr = buffer_.data();
        crv_first_pole = 0;
        unit_factor = 1.0;
        tol_base = 1e-4;
    }
    // buffer_ dies with the fixture, so the global must not keep pointing into it.
    void TearDown() override { fdescr = nullptr; }
    void poles(int first, const std::vector<Point3d>& p)
    {
        for (size_t k = 0; k < p.size(); ++k) buffer_[first + k] = p[k];
    }
    std::vector<Point3d> buffer_;
};

void expect_point(const Point3d& p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

}  // namespace

TEST_F(CurveEval, BasisIsAPartitionOfUnityWithItsDerivatives)
{
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.9}) {
        double b[4], d1[4], d2[4];
        crv_basis(t, &b[0], &b[1], &b[2], &b[3]);
        crv_basis_d1(t, &d1[0], &d1[1], &d1[2], &d1[3]);
        crv_basis_d2(t, &d2[0], &d2[1], &d2[2], &d2[3]);
        EXPECT_NEAR(b[0] + b[1] + b[2] + b[3], 1.0, 1e-15);
        EXPECT_NEAR(d1[0] + d1[1] + d1[2] + d1[3], 0.0, 1e-15);
        EXPECT_NEAR(d2[0] + d2[1] + d2[2] + d2[3], 0.0, 1e-15);
        // Central differences of the values give the derivatives.
        const double h = 1e-6;
        // The step is a compromise: truncation error shrinks with h squared, while rounding error
        // grows as 1/h to roughly 1e-10. At t = 0 the lower sample lies at -1e-6, so the basis
        // functions must extend as plain polynomials a little outside 0 to 1.
        double p[4], m[4];
        crv_basis(t + h, &p[0], &p[1], &p[2], &p[3]);
        crv_basis(t - h, &m[0], &m[1], &m[2], &m[3]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR((p[k] - m[k]) / (2 * h), d1[k], 1e-8);
        crv_basis_d1(t + h, &p[0], &p[1], &p[2], &p[3]);
        crv_basis_d1(t - h, &m[0], &m[1], &m[2], &m[3]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR((p[k] - m[k]) / (2 * h), d2[k], 1e-7);
    }
}

TEST_F(CurveEval, LinePolesGiveUniformSpeed)
{
    poles(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    for (double t : {0.0, 0.25, 0.5, 0.75}) {
        Point3d p, d, dd;
        crv_eval_point(0, t, &p);
        crv_eval_deriv1(0, t, &d);
        crv_eval_deriv2(0, t, &dd);
        // Poles spaced by 1 give (0 + 4 * 1 + 2)/6 = 1 at t = 0, hence the curve starts at the
        // second pole and moves by one unit per span.
        expect_point(p, 1 + t, 0, 0);
        expect_point(d, 1, 0, 0);
        expect_point(dd, 0, 0, 0);
        EXPECT_NEAR(crv_eval_coord(0, t, 0), 1 + t, 1e-12);
        EXPECT_NEAR(crv_eval_deriv1_coord(0, t, 0), 1.0, 1e-12);
    }
}

TEST_F(CurveEval, KnotSnapping)
{
    poles(0, {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}, {0, 0, 6}, {12, 6, 0}});
    // Just below 1 is the first knot of the next span: (P1 + 4 P2 + P3)/6.
    Point3d p;
    crv_eval_point(0, 0.999999999, &p);
    expect_point(p, 1, 4, 1);
    // The end of a 4-pole curve: span 1 at t = 0, the last three poles only.
    crv_eval_point(1, 0.0, &p);
    expect_point(p, 1, 4, 1);
    int16_t span = 0;
    double t = 1.0 - 1e-9;
    EXPECT_EQ(crv_span_normalize(&span, &t), 1);
    EXPECT_EQ(span, 1);
    EXPECT_EQ(t, 0.0);
    span = 0;
    t = 0.5;
    EXPECT_EQ(crv_span_normalize(&span, &t), 0);
    // Knot derivatives: (P2 - P0)/2 and P0 - 2 P1 + P2.
    Point3d d, dd;
    crv_eval_deriv1(0, 0.0, &d);
    crv_eval_deriv2(0, 0.0, &dd);
    expect_point(d, 0, 3, 0);
    expect_point(dd, -12, 6, 0);
    // A span beyond the buffer answers zeros instead of reading past it.
    crv_eval_point(FD_DESCR_POINTS - 2, 0.5, &p);
    expect_point(p, 0, 0, 0);
}

TEST_F(CurveEval, SpanFolds)
{
    struct Case {
        std::vector<Point3d> p;
        int folds;
    } const cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0},      // straight
        {{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, 0},      // an arch
        {{{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {-2, 0, 0}}, 1},     // a cusp: zero tangent at 0
        {{{0, 0, 0}, {3, 0, 0}, {-3, 0, 0}, {6, 0, 0}}, 1},     // turns back near its end
        {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0},      // a single point
    };
    for (const Case& c : cases) {
        // Entry 100 shows that the span index is taken from the start of the buffer. In the case
        // that turns back, the x derivative runs from -1.5 at t = 0 to 1.5 at t = 1 and crosses
        // zero near t = 0.89.
        poles(100, c.p);
        EXPECT_EQ(crv_span_folds(100), c.folds) << c.p[1].x << "," << c.p[1].y;
    }
}

TEST_F(CurveEval, NumericRoutines)
{
    EXPECT_DOUBLE_EQ(blend_value(0, 0.0, 2, 6), 2.0);
    EXPECT_DOUBLE_EQ(blend_value(0, 1.0, 2, 6), 6.0);
    EXPECT_DOUBLE_EQ(blend_value(0, 0.5, 2, 6), 4.0);
    EXPECT_DOUBLE_EQ(blend_value(1, 0.25, 2, 6), 3.0);
    const double h = 1e-6;   // zero slope at both ends of the cubic blend
    EXPECT_NEAR((blend_value(0, h, 2, 6) - 2.0) / h, 0.0, 1e-4);
    EXPECT_NEAR((6.0 - blend_value(0, 1 - h, 2, 6)) / h, 0.0, 1e-4);

    // 0.001 R above the base tolerance, the base tolerance below.
    const Point3d far_ok = {1000.9, 0, 0}, far_bad = {1001.1, 0, 0};
    // At R = 1000 the allowance is 1.0, so 0.9 passes and 1.1 fails. At R = 0.01 it is tol_base =
    // 1e-4, so 0.00009 passes and 0.0002 fails.
    EXPECT_EQ(crv_radius_deviates(1000, &far_ok), 0);
    EXPECT_EQ(crv_radius_deviates(1000, &far_bad), 1);
    const Point3d near_ok = {0.01009, 0, 0}, near_bad = {0.0102, 0, 0};
    EXPECT_EQ(crv_radius_deviates(0.01, &near_ok), 0);
    EXPECT_EQ(crv_radius_deviates(0.01, &near_bad), 1);

    // The bounds come in descending order on purpose. Widened by 0.5 they span 0.5 to 3.5, with
    // the limit itself included.
    EXPECT_EQ(in_interval_tol(2.5, 3, 1, 0.5), 1);
    EXPECT_EQ(in_interval_tol(0.5, 3, 1, 0.5), 1);
    EXPECT_EQ(in_interval_tol(3.6, 3, 1, 0.5), 0);
    EXPECT_DOUBLE_EQ(dbl_clamp(-1, 0, 2), 0.0);
    EXPECT_DOUBLE_EQ(dbl_clamp(3, 0, 2), 2.0);
    // The angle is measured from 0 up to a full turn, where atan2 would answer -pi/2.
    EXPECT_NEAR(vec2_angle(0, -1), 1.5 * M_PI, 1e-12);
    EXPECT_NEAR(dist_point_line_2d_tol(1, 1, 0, 0, 2, 2, 1e-4), 0.0, 1e-12);
    EXPECT_NEAR(dist_point_line_2d_tol(0, 1, 0, 0, 2, 2, 1e-4), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(dist_point_line_2d_tol(3, 7, 1, 0, 1, 5, 1e-4), 2.0, 1e-12);   // vertical
    const Point3d a{0, 0, 0}, b{2, 0, 0}, c{0, 3, 0};
    // The result is twice the area, here 2 * 3 = 6; divided by the length 2 of ab it gives the
    // distance 3 of c from that line.
    EXPECT_DOUBLE_EQ(tri_area2(&a, &b, &c), 6.0);
    EXPECT_DOUBLE_EQ(dist_point_line_3d(&a, &b, &c), 3.0);
    // A gap of 5e-6 still counts as touching, a gap of 0.1 does not.
    EXPECT_EQ(intervals_overlap(0, 1, 1.000005, 2), 1);
    EXPECT_EQ(intervals_overlap_any_order(1, 0, 1.1, 2), 0);
}

TEST_F(CurveEval, PlanePointsNeedThreeSpreadPoints)
{
    // The struct carries the accepted points from call to call, so it must start zeroed and the
    // order of the points matters. The first four lie on the x axis; the fifth is the first to
    // leave it and completes the plane.
    PlanePoints s{};
    const Point3d pts[] = {{0, 0, 0}, {0.0001, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
    const int answers[] = {0, 0, 0, 0, 1};   // the collinear point is no third
    for (int k = 0; k < 5; ++k) EXPECT_EQ(plane_points_collect(&pts[k], &s), answers[k]) << k;
    PlaneFrame f{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double r1[2] = {0, 0}, r2[2] = {0, 0};
    const Point3d in{3, -2, 0}, off{0, 0, 1};
    EXPECT_EQ(plane_point_extent(&in, &f, r1, r2), 0);
    // Both ranges start as 0 to 0 and are widened by the point's plane coordinates: 3 raises the
    // upper end of r1, -2 lowers the lower end of r2.
    EXPECT_EQ(r1[1], 3.0);
    EXPECT_EQ(r2[0], -2.0);
    EXPECT_EQ(plane_point_extent(&off, &f, r1, r2), CRV_PLANE_OFF);
}
