// Segments, arcs, circles and ellipses as exact splines, checked with the
// test's own evaluator against the circle and ellipse equations.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

// Converts segments, arcs, circles and ellipses to splines and checks that the result satisfies
// the equation of the source shape. The helpers build an orthonormal frame in the shape's plane,
// place start and end points in it and turn evaluated points back into angles. The tests evaluate
// through the fixture's reference function on a plain copy of the spline, so the evaluator of
// Spline takes no part in those checks. Tolerances come from the global zarotoll, and one test
// makes chosen allocations fail and switches that off after each attempt.
V_VECTOR unit(double x, double y, double z)
{
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

// Operand order sets the sense of rotation: normal cross x gives the y axis that makes angles grow
// counter-clockwise about the normal.
V_VECTOR cross(const V_VECTOR& a, const V_VECTOR& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const V_VECTOR& a, const V_VECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Needs x and y to be perpendicular unit vectors; otherwise the points do not lie on a circle of
// radius r.
V_POINT along(const V_POINT& c, const V_VECTOR& x, const V_VECTOR& y, double r, double phi)
{
    return {c.x + r * (std::cos(phi) * x.x + std::sin(phi) * y.x),
            c.y + r * (std::cos(phi) * x.y + std::sin(phi) * y.y),
            c.z + r * (std::cos(phi) * x.z + std::sin(phi) * y.z)};
}

// Angle of p about the normal, from the x axis of the frame, in [0, 2 pi).
double angle_of(const V_POINT& p, const V_POINT& c, const V_VECTOR& x, const V_VECTOR& y)
{
    // An offset along the normal has no effect, because d is measured along the two in-plane axes;
    // the caller checks the distance from the plane separately.
    const V_VECTOR d{p.x - c.x, p.y - c.y, p.z - c.z};
    double a = std::atan2(dot(d, y), dot(d, x));
    if (a < 0) a += 2 * M_PI;
    return a;
}

}  // namespace

TEST_F(SplineTest, QuarterCirclePointsAndWeights)
{
    V_ARC arc{{0, 0, 0}, 1.0, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    Spline s;
    ASSERT_EQ(arc_to_spline(&arc, &s), 1);
    // These values follow from raising the quadratic quarter circle, whose middle weight is
    // sqrt(2) / 2, by one degree. The inner weight is (1 + 2 * 0.7071) / 3 = 0.8047, and the first
    // inner point is ((1, 0) + 1.4142 * (1, 1)) / 2.4142 = (1, 0.5858).
    const double inner = std::sqrt(2.0) / (1 + std::sqrt(2.0));
    const std::vector<V_POINT> want{{1, 0, 0}, {1, inner, 0}, {inner, 1, 0}, {0, 1, 0}};
    ASSERT_EQ(points_of(s).size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_LT(dist(points_of(s)[i], want[i]), 1e-15) << i;
    EXPECT_NEAR(inner, 0.5858, 5e-5);
    const double w = (1 + std::sqrt(2.0)) / 3;
    const std::vector<double> ws = weights_of(s);
    ASSERT_EQ(ws.size(), 4u);
    EXPECT_EQ(ws[0], 1.0);
    EXPECT_NEAR(ws[1], w, 1e-15);
    EXPECT_NEAR(ws[2], w, 1e-15);
    EXPECT_EQ(ws[3], 1.0);
    EXPECT_EQ(knots_of(s), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST_F(SplineTest, ArcsAndCirclesStayOnTheirCircle)
{
    struct Row {
        const char* name;
        double degrees;  // 360: full circle
        double radius;
        V_POINT centre;
        V_VECTOR normal;
        size_t cpts;
    };
    // Up to a half turn one cubic piece with 4 points is enough; beyond it two pieces share their
    // joint, giving 4 + 4 - 1 = 7.
    const Row rows[] = {
        {"10 degrees", 10, 1, {0, 0, 0}, {0, 0, 1}, 4},
        {"quarter, tilted", 90, 2.5, {1, -2, 3}, unit(1, 2, 2), 4},
        {"half circle", 180, 1, {0, 0, 0}, {0, 0, 1}, 4},
        {"200 degrees", 200, 3, {5, 0, 1}, unit(0, 1, 1), 7},
        {"300 degrees, far out", 300, 1000, {1e4, -3e3, 2e3}, unit(-1, 0.3, 0.2), 7},
        {"full circle", 360, 0.5, {1, 1, 1}, unit(1, 1, 1), 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This vector is perpendicular to any normal, since its dot product with it is n.x * n.z -
        // n.z * n.x = 0. It vanishes for a normal along y, which is why the next line has a
        // substitute.
        V_VECTOR x = unit(row.normal.z, 0, -row.normal.x);
        if (std::fabs(row.normal.z) < 1e-9 && std::fabs(row.normal.x) < 1e-9) x = {1, 0, 0};
        const V_VECTOR y = cross(row.normal, x);
        const double theta = row.degrees * M_PI / 180.0;
        V_ARC arc{row.centre, row.radius, row.normal, along(row.centre, x, y, row.radius, 0.0),
                  along(row.centre, x, y, row.radius, row.degrees == 360 ? 0.0 : theta)};
        Spline s;
        if (row.degrees == 360) {
            V_CIRCLE circle{row.centre, row.radius, row.normal};
            ASSERT_EQ(circle_to_spline(&circle, &s), 1);
            V_POINT a, b;
            s.get_start_end_point(&a, &b);
            // V_CIRCLE carries no start point, so angles are measured from wherever the spline
            // begins.
            x = unit(a.x - row.centre.x, a.y - row.centre.y, a.z - row.centre.z);
        } else {
            ASSERT_EQ(arc_to_spline(&arc, &s), 1);
        }
        // Computed again because x may just have been replaced; the earlier y would not match it.
        const V_VECTOR yy = cross(row.normal, x);
        EXPECT_EQ(points_of(s).size(), row.cpts);
        const Curve c = to_curve(s);
        // The swept angle, unwrapped step by step: it starts at 0 and only grows.
        double swept = 0.0, last_angle = 0.0;
        for (int i = 0; i <= 400; ++i) {
            const double u = (i == 400) ? 1.0 : i / 400.0;
            const V_POINT p = reference(c, u).c;
            const V_VECTOR d{p.x - row.centre.x, p.y - row.centre.y, p.z - row.centre.z};
            // Dividing by the radius lets one limit serve radii from 0.5 to 1000.
            EXPECT_LT(std::fabs(norm(d) - row.radius) / row.radius, 1e-12) << u;
            EXPECT_LT(std::fabs(dot(d, row.normal)) / row.radius, 1e-12) << u;
            const double a = angle_of(p, row.centre, x, yy);
            double step = a - last_angle;
            // Rounding can put the first point just below angle 0, which angle_of reports as
            // nearly 2 pi; this brings it back to about 0.
            if (i == 0) step = a > M_PI ? a - 2 * M_PI : a;
            while (step > M_PI) step -= 2 * M_PI;
            while (step <= -M_PI) step += 2 * M_PI;
            EXPECT_GE(step, -1e-12) << u;
            swept += step;
            last_angle = a;
        }
        const double previous = swept;
        // The total separates an arc from its complement: both lie on the same circle, but 10
        // degrees must not come out as 350.
        EXPECT_NEAR(previous, row.degrees == 360 ? 2 * M_PI : theta, 1e-9);
    }
}

TEST_F(SplineTest, SegmentsAndTheirFailures)
{
    V_SEGM seg{{1, 1, 1}, {4, 1, 1}};
    Spline s;
    ASSERT_EQ(segm_to_spline(&seg, &s), 1);
    EXPECT_EQ(knots_of(s), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    // The inner points sit at the six-digit fractions 0.333333 and 0.666667 of the length 3, not
    // at exact thirds, and the limit of 1e-12 tells the two apart.
    EXPECT_NEAR(points_of(s)[1].x - 1, 0.999999, 1e-12);
    EXPECT_NEAR(points_of(s)[2].x - 1, 2.000001, 1e-12);

    // Shorter than the tolerance: nothing. Long enough, but its four points
    // collapse: the creation's failure is the result.
    const double tol = zarotoll.linear;
    V_SEGM tiny{{0, 0, 0}, {0.5 * tol, 0, 0}};
    EXPECT_EQ(segm_to_spline(&tiny, &s), 0);
    // At 2 tolerances long, the points lie about 2/3 of a tolerance apart, too close to count as
    // distinct.
    V_SEGM short_seg{{0, 0, 0}, {2 * tol, 0, 0}};
    Spline t;
    EXPECT_EQ(segm_to_spline(&short_seg, &t), 0);
    EXPECT_EQ(t.error, BSP_ERR_TOO_FEW_POINTS);
    V_ARC small{{0, 0, 0}, 0.4 * tol, {0, 0, 1}, {0.4 * tol, 0, 0}, {0, 0.4 * tol, 0}};
    EXPECT_EQ(t.arc_to_spline(&small), 0);
    EXPECT_EQ(t.error, BSP_ERR_TOO_FEW_POINTS);

    // The one-piece member refuses arcs over a half turn; a failed list is a failure.
    V_ARC wide{{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    EXPECT_EQ(t.arc_to_spline(&wide), 0);
    int refused = 0;
    // Fails a later allocation on each pass. The bound is a minimum because a high number may
    // never be reached, in which case the conversion succeeds.
    for (unsigned long nth = 1; nth < 12; ++nth) {
        Spline f;
        zp_heap_fail_at(nth, 0);
        const short r = arc_to_spline(&wide, &f);
        zp_heap_fail_at(0, 0);
        if (!r) ++refused;
    }
    EXPECT_GE(refused, 3);
}

TEST_F(SplineTest, EllipsesSatisfyTheirEquation)
{
    struct Row {
        const char* name;
        double a, b;
        V_VECTOR major, mn;
        double from, to;  // degrees of the eccentric angle; 0, 0: whole ellipse
    };
    const Row rows[] = {
        {"whole 2:1", 2, 1, {1, 0, 0}, {0, 1, 0}, 0, 0},
        {"arc 5:0.5 tilted", 5, 0.5, unit(1, 1, 0), unit(-1, 1, 0), 30, 250},
        {"short arc", 3, 2, {0, 0, 1}, {1, 0, 0}, 100, 140},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const V_POINT c{1, 2, 3};
        const V_VECTOR mn = row.mn;
        V_ELLIPTICALARC e{c, row.major, mn, row.a, row.b, {}, {}};
        // The eccentric angle is not the polar one: at 30 degrees with semi-axes 5 and 0.5 the
        // point is 4.33 along the major axis and 0.25 along the minor, a polar angle of about 3.3
        // degrees.
        auto on = [&](double deg) {
            const double t = deg * M_PI / 180;
            return V_POINT{c.x + row.a * std::cos(t) * row.major.x + row.b * std::sin(t) * mn.x,
                           c.y + row.a * std::cos(t) * row.major.y + row.b * std::sin(t) * mn.y,
                           c.z + row.a * std::cos(t) * row.major.z + row.b * std::sin(t) * mn.z};
        };
        // Filled in afterwards because the lambda needs the row's axes; equal angles stand for the
        // whole ellipse, which starts and ends at the tip of the major axis.
        e.start = on(row.from);
        e.end = on(row.to);
        Spline s;
        if (row.from == row.to) {
            V_ELLIPSE whole{c, row.major, mn, row.a, row.b};
            ASSERT_EQ(ellipse_to_spline(&whole, &s), 1);
        } else {
            ASSERT_EQ(ellipticalarc_to_spline(&e, &s), 1);
        }
        const Curve cv = to_curve(s);
        EXPECT_LT(dist(reference(cv, 0.0).c, e.start), 1e-12);
        EXPECT_LT(dist(reference(cv, 1.0).c, e.end), 1e-12);
        for (int i = 0; i <= 300; ++i) {
            const V_POINT p = reference(cv, i / 300.0).c;
            const V_VECTOR d{p.x - c.x, p.y - c.y, p.z - c.z};
            // Dividing by the semi-axes maps the ellipse to the unit circle, so one equation
            // serves each row.
            const double X = dot(d, row.major) / row.a, Y = dot(d, mn) / row.b;
            EXPECT_NEAR(X * X + Y * Y, 1.0, 1e-12) << i;
        }
    }
    // Semi-axes 2 and 1: the minor-axis offsets are half those of the circle of radius 2.
    V_ELLIPSE e{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    V_CIRCLE circle{{0, 0, 0}, 2, {0, 0, 1}};
    Spline se, sc;
    ASSERT_EQ(ellipse_to_spline(&e, &se), 1);
    ASSERT_EQ(circle_to_spline(&circle, &sc), 1);
    ASSERT_EQ(se.cpt_count(), sc.cpt_count());
    // An ellipse is a circle squeezed along one axis, and control points follow such a map with
    // unchanged weights; here y shrinks by 1 / 2 and x stays.
    for (size_t i = 0; i < points_of(se).size(); ++i) {
        EXPECT_NEAR(points_of(se)[i].y, points_of(sc)[i].y / 2, 1e-12);
        EXPECT_NEAR(points_of(se)[i].x, points_of(sc)[i].x, 1e-12);
    }
    // A minor semi-axis below the tolerance would divide by nothing.
    V_ELLIPSE flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 0.5 * zarotoll.linear};
    EXPECT_EQ(ellipse_to_spline(&flat, &se), 0);
}
