#include <cfloat>
#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_solve.h"
#include "kernel_fixture.h"

namespace {

class Solve : public KernelTest {};

void set_system(int n, const std::vector<double>& rows)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= n; ++c) newton_jac[r][c] = rows[r * (n + 1) + c];
}

}  // namespace

TEST_F(Solve, NewtonStepMovesClampsAndRefuses)
{
    struct Case {
        double x0;
        int answer;
        double x1;
    } const cases[] = {
        {0.2, 1, 0.7},     // coefficient 2, right side 1: a step of 0.5
        {0.55, 1, 1.01},   // 1.05 is clamped
        {0.7, 0, 1.2},     // 1.2 has diverged (left at the iterate)
        {-0.58, 1, -0.08}, // inside the diverged margin: clamped to -0.01
    };
    for (const Case& c : cases) {
        newton_x[0] = c.x0;
        set_system(1, {2, 1});
        EXPECT_EQ(newton_solve_step(1), c.answer) << c.x0;
        EXPECT_NEAR(newton_x[0], c.x1 < -0.01 ? -0.01 : c.x1, 1e-15) << c.x0;
    }
}

TEST_F(Solve, NewtonStepSolvesWithRowExchanges)
{
    // A zero first pivot forces an exchange; the step is checked by
    // multiplying back.
    const int n = 6;
    std::vector<double> a = {0, 2, 1, 0, 3, 1,  0.01,
                             4, 1, 0, 2, 0, 1,  0.02,
                             1, 0, 5, 1, 1, 0, -0.03,
                             0, 3, 1, 6, 0, 2,  0.04,
                             2, 1, 0, 1, 7, 1, -0.05,
                             1, 1, 1, 1, 1, 9,  0.06};
    set_system(n, a);
    for (int k = 0; k < n; ++k) newton_x[k] = 0.5;
    ASSERT_EQ(newton_solve_step(n), 1);
    for (int r = 0; r < n; ++r) {
        double lhs = 0;
        for (int c = 0; c < n; ++c) lhs += a[r * (n + 1) + c] * (newton_x[c] - 0.5);
        EXPECT_NEAR(lhs, a[r * (n + 1) + n], 1e-15);
    }
}

TEST_F(Solve, NewtonStepRefusesSingularAndNonFiniteSystems)
{
    const std::vector<std::vector<double>> bad = {
        {1, 1, 1, 1, 1, 1},                 // singular
        {NAN, 0, 1, 0, 1, 1},               // a NaN entry
        {1, 0, INFINITY, 0, 1, 1},          // an infinite right side
        {1e-300, 0, 1e300, 0, 1, 0},        // a step that overflows
    };
    for (const auto& rows : bad) {
        newton_x[0] = newton_x[1] = 0.25;
        set_system(2, rows);
        EXPECT_EQ(newton_solve_step(2), 0);
        EXPECT_EQ(newton_x[0], 0.25);   // untouched
        EXPECT_EQ(newton_x[1], 0.25);
    }
    EXPECT_EQ(newton_solve_step(0), 0);
    EXPECT_EQ(newton_solve_step(7), 0);
}

namespace {

// Curve A at entry 0, curve B at the second curve's entry.
void put(int first, const std::vector<Point3d>& P)
{
    std::copy(P.begin(), P.end(), fdescr + first);
}

std::vector<Point3d> circle_poles(double r, double a0, double a1)
{
    crv_first_pole = 0;
    EXPECT_EQ(crv_arc_to_poles(r, a0, a1, 0, 0, 0), 1);
    return std::vector<Point3d>(fdescr, fdescr + crv_pole_count);
}

// Closest distance of q to the curve: 400 samples a span, the best
// refined by golden-section search.
double brute_distance(const std::vector<Point3d>& P, const Point3d& q, double* at = nullptr)
{
    const int spans = static_cast<int>(P.size()) - 3;
    double best = 1e300, bu = 0;
    for (int j = 0; j <= spans * 400; ++j) {
        const double d = dist(q, bspline_at(P, j / 400.0));
        if (d < best) best = d, bu = j / 400.0;
    }
    double a = std::max(0.0, bu - 1 / 400.0), b = std::min(1.0 * spans, bu + 1 / 400.0);
    for (int it = 0; it < 80; ++it) {
        const double x1 = b - 0.618034 * (b - a), x2 = a + 0.618034 * (b - a);
        if (dist(q, bspline_at(P, x1)) < dist(q, bspline_at(P, x2))) b = x2;
        else a = x1;
    }
    if (at) *at = dist(q, bspline_at(P, a)) < best ? a : bu;
    return std::min(best, dist(q, bspline_at(P, a)));
}

// The offset point written out: C + d (y', -x') / |(x', y')| in the plane.
Point3d offset_at(const std::vector<Point3d>& P, double u, double d)
{
    const double h = 1e-6;
    const Point3d a = bspline_at(P, std::max(0.0, u - h)), b = bspline_at(P, std::min(P.size() - 3.0, u + h));
    const Point3d c = bspline_at(P, u);
    const double dx = b.x - a.x, dy = b.y - a.y, L = std::hypot(dx, dy);
    return {c.x + d * dy / L, c.y - d * dx / L, 0};
}

int power_k;
double power_t(int16_t, double t)
{
    return std::pow(t, power_k);
}

}  // namespace

TEST_F(Solve, GaussLegendreIsExactToDegreeEleven)
{
    for (power_k = 0; power_k <= 11; ++power_k) {
        const double a = 0.1, b = 0.9;
        const double exact = (std::pow(b, power_k + 1) - std::pow(a, power_k + 1)) / (power_k + 1);
        EXPECT_NEAR(gauss_legendre_6(0, a, b, power_t), exact, 1e-14 * exact) << power_k;
    }
    put(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    crv_pole_count = 4;
    EXPECT_NEAR(crv_length(crv_speed), 1.0, 1e-15);
    EXPECT_NEAR(crv_length(crv_speed_x), 1.0, 1e-15);
    EXPECT_NEAR(crv_length(crv_speed_y), 0.0, 1e-15);
    circle_poles(10, 0, 2 * M_PI);
    EXPECT_NEAR(crv_length(crv_speed), 20 * M_PI, 2e-3);
}

TEST_F(Solve, ClosestPointsAgreeWithBruteForce)
{
    const std::vector<std::vector<Point3d>> curves = {
        circle_poles(10, 0, 2 * M_PI),
        helix(15, 5, 2, 0.8),
        {{0, 0, 0}, {1, 3, 0}, {2, 3, 0}, {3, 0, -1}},
    };
    const Point3d targets[] = {{0, 0, 0}, {12, 3, 1}, {-4, 7, 2}, {1.5, 2.9, 0}, {30, -20, 5}, {2, 0.5, -3}};
    for (const auto& P : curves) {
        put(0, P);
        const double size = extent(P);
        for (const Point3d& q : targets) {
            double param = -1, d = -1;
            ASSERT_EQ(crv_point_distance(static_cast<int16_t>(P.size()), &q, &param, &d, 0.0), 1);
            const double ref = brute_distance(P, q);
            EXPECT_NEAR(d, ref, 1e-7 * size) << q.x << "," << q.y;
            EXPECT_NEAR(dist(bspline_at(P, param), q), d, 1e-9 * size);
        }
    }
}

TEST_F(Solve, TheMarchFindsPointsOnlyOnItsSource)
{
    // Source: 5 poles along x at the second curve, x = 1 + u for u in
    // [0, 2]. The buffer after its last pole continues the line, so a
    // march that read past the source would find points beyond its end.
    std::vector<Point3d> line;
    for (int k = 0; k < 12; ++k) line.push_back({static_cast<double>(k), 0, 0});
    put(CRV_SECOND_CURVE, line);
    struct Case {
        double x;              // the new curve's point
        int16_t span;          // march start
        double frac;
        int found;
        double u;              // where x = 1 + u, when found
    } const cases[] = {
        {1.6, CRV_SECOND_CURVE, 0.0, 1, 0.6},
        {2.75, CRV_SECOND_CURVE, 0.0, 1, 1.75},
        {3.0, CRV_SECOND_CURVE, 0.0, 1, 2.0},      // the source's end
        {3.5, CRV_SECOND_CURVE, 0.0, 0, 0.0},      // beyond it
        {0.5, CRV_SECOND_CURVE, 0.0, 0, 0.0},      // before its start
        {1.6, CRV_SECOND_CURVE + 1, 0.5, 0, 0.0},  // behind the march start
    };
    for (const Case& c : cases) {
        put(0, {{c.x - 1, 0, 0}, {c.x, 0, 0}, {c.x + 1, 0, 0}, {c.x + 2, 0, 0}});
        int16_t span = c.span;
        double frac = c.frac;
        EXPECT_EQ(crv_project_march(0, 0.0, &span, &frac, 5), c.found) << c.x;
        if (c.found) {
            EXPECT_NEAR(span - CRV_SECOND_CURVE + frac, c.u, 1e-9) << c.x;
            EXPECT_LE(span, CRV_SECOND_CURVE + 1) << c.x;   // a span of the source
        } else {
            EXPECT_EQ(span, c.span) << c.x;
            EXPECT_EQ(frac, c.frac) << c.x;
        }
    }
}

TEST_F(Solve, OffsetCurvesAgreeWithTheirFormula)
{
    const std::vector<Point3d> P = {{0, 0, 0}, {2, 3, 1}, {5, 3, 0}, {7, -1, 2}, {10, 2, 0}, {12, 6, 1}};
    put(0, P);
    for (double d : {0.5, -1.25}) {
        for (double u : {0.1, 0.5, 1.7, 2.25}) {
            int16_t span;
            const double t = param_split(u, &span);
            Point3d o, d1, d2;
            crv_offset_derivs_2d(span, t, d, &o, &d1, &d2);
            const Point3d ref = offset_at(P, u, d);
            EXPECT_NEAR(o.x, ref.x, 1e-8);
            EXPECT_NEAR(o.y, ref.y, 1e-8);
            // Derivatives against central differences of the offset point.
            const double h = 1e-5;
            double xa, ya, xb, yb, x0, y0, dx, dy;
            crv_offset_point_2d(span, t - h, d, &xa, &ya);
            crv_offset_point_2d(span, t + h, d, &xb, &yb);
            crv_offset_point_deriv_2d(span, t, d, &x0, &y0, &dx, &dy);
            EXPECT_NEAR(dx, (xb - xa) / (2 * h), 1e-5);
            EXPECT_NEAR(dy, (yb - ya) / (2 * h), 1e-5);
            Point3d pa, pb, da, db, dda, ddb;
            crv_offset_derivs_2d(span, t - h, d, &pa, &da, &dda);
            crv_offset_derivs_2d(span, t + h, d, &pb, &db, &ddb);
            EXPECT_NEAR(d2.x, (db.x - da.x) / (2 * h), 1e-4);
            EXPECT_NEAR(d2.y, (db.y - da.y) / (2 * h), 1e-4);
        }
        // The closest point of the offset curve against dense samples of it.
        for (const Point3d& q : {Point3d{3, 5, 9}, Point3d{8, -3, 0}, Point3d{11, 3, 0}}) {
            double param = -1, got = 0;
            ASSERT_EQ(crv_offset_closest_2d(6, d, &param, &got, &q, 0.0), 1);
            double ref = 1e300;
            for (int j = 0; j <= 3 * 4000; ++j) {
                const Point3d o = offset_at(P, j / 4000.0, d);
                ref = std::min(ref, std::hypot(o.x - q.x, o.y - q.y));
            }
            EXPECT_NEAR(got, ref, 1e-5) << d;
            const Point3d at = offset_at(P, param, d);
            EXPECT_NEAR(std::hypot(at.x - q.x, at.y - q.y), got, 1e-6);
        }
    }
}

TEST_F(Solve, IntersectionsAgreeWithBruteForce)
{
    // A: a planar wave; B: a slanted curve crossing it once in space.
    const std::vector<Point3d> A = {{0, 0, 0}, {2, 3, 0}, {5, 3, 0}, {7, -1, 0}, {10, 2, 0}};
    // B: a bent curve through A(1.3), crossing A's plane there.
    const Point3d x = bspline_at(A, 1.3);
    std::vector<Point3d> B;
    for (int k = -2; k <= 2; ++k) B.push_back({x.x + 2.0 * k, x.y - 1.5 * k + 0.3 * k * k, x.z + 1.0 * k});
    B[2].y -= 0.15;   // so that B at its middle knot is x
    put(0, A);
    put(CRV_SECOND_CURVE, B);
    double pa = -1, pb = -1, d = 0;
    ASSERT_EQ(crv_intersect(5, 5, &pa, &pb, &d, 1e-6), 1);
    EXPECT_LE(dist(bspline_at(A, pa), bspline_at(B, pb)), 1e-6);
    double at = 0;
    EXPECT_LT(brute_distance(A, bspline_at(B, pb), &at), 1e-6);
    EXPECT_NEAR(at, pa, 1e-4);
    // Excluding it finds no second one; lifting B finds none at all.
    ASSERT_EQ(crv_intersect(5, 5, &pa, &pb, &d, 1e-6), 0);
    EXPECT_EQ(pa, 0.0);
    EXPECT_EQ(d, CRV_NO_INTERSECTION);
    std::vector<Point3d> lifted = B;
    for (Point3d& p : lifted) p.z += 0.5;
    put(CRV_SECOND_CURVE, lifted);
    pa = pb = -1;
    EXPECT_EQ(crv_intersect(5, 5, &pa, &pb, &d, 1e-6), 0);
    EXPECT_EQ(d, CRV_NO_INTERSECTION);
    // In the plane: the offsets of A and of the flattened B meet exactly
    // when dense samples of their formulas come together.
    std::vector<Point3d> flat = B;
    for (Point3d& p : flat) p.z = 0;
    put(CRV_SECOND_CURVE, flat);
    const double offsets[][2] = {{0, 0}, {0.4, 0.2}, {-0.3, 0.2}, {0.5, -0.5}, {-1, -1}};
    int met = 0, apart = 0;
    for (const auto& o : offsets) {
        std::vector<Point3d> sa, sb;
        for (int j = 0; j <= 1000; ++j) {
            sa.push_back(offset_at(A, j / 500.0, o[0]));
            sb.push_back(offset_at(flat, j / 500.0, o[1]));
        }
        double brute = 1e300;
        for (const Point3d& p : sa)
            for (const Point3d& q : sb) brute = std::min(brute, std::hypot(p.x - q.x, p.y - q.y));
        pa = pb = -1;
        const int found = crv_offset_intersect_2d(5, 5, o[0], o[1], &pa, &pb, &d, 1e-5);
        if (brute < 0.01) {
            ++met;
            ASSERT_EQ(found, 1) << o[0] << " " << o[1];
            const Point3d oa = offset_at(A, pa, o[0]), ob = offset_at(flat, pb, o[1]);
            EXPECT_LT(std::hypot(oa.x - ob.x, oa.y - ob.y), 1e-5);
        } else if (brute > 0.05) {
            ++apart;
            EXPECT_EQ(found, 0) << o[0] << " " << o[1];
            EXPECT_EQ(d, CRV_NO_INTERSECTION);
        }
    }
    EXPECT_GE(met, 2);
    EXPECT_GE(apart, 1);
    // Two offset curves that do not meet.
    std::vector<Point3d> far = flat;
    for (Point3d& p : far) p.x += 100;
    put(CRV_SECOND_CURVE, far);
    pa = pb = -1;
    EXPECT_EQ(crv_offset_intersect_2d(5, 5, 0.1, 0.1, &pa, &pb, &d, 1e-5), 0);
    EXPECT_EQ(d, CRV_NO_INTERSECTION);
    EXPECT_EQ(pb, 0.0);
}

TEST_F(Solve, ArcLengthMarches)
{
    put(0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
    crv_pole_count = 7;
    int16_t span = -1;
    double t = -1;
    ASSERT_EQ(crv_param_at_length(0, 0.0, &span, &t, 1.0, 2.3, crv_speed), 1);
    EXPECT_EQ(span, 2);
    EXPECT_NEAR(t, 0.3, 1e-5);
    ASSERT_EQ(crv_param_at_length(1, 0.5, &span, &t, 0.25, 1.0, crv_speed), 1);
    EXPECT_NEAR(span + t, 2.5, 1e-5);
    // Past the end: the end, accepted only within 0.005.
    EXPECT_EQ(crv_param_at_length(0, 0.0, &span, &t, 1.0, 4.004, crv_speed), 1);
    EXPECT_EQ(span, 4);
    EXPECT_EQ(crv_param_at_length(0, 0.0, &span, &t, 1.0, 4.5, crv_speed), 0);
    EXPECT_EQ(crv_param_at_length(0, 0.0, &span, &t, 0.0, 1.0, crv_speed), 0);
    // Equal lengths: 5 points at 1 .. 5.
    const int32_t s = rows31();
    ASSERT_EQ(crv_divide_equal_length(4.0, 5, crv_speed), 0);
    ASSERT_EQ(rows31(), s + 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, s + k))->x, 1.0 + k, 1e-5);
    EXPECT_EQ(crv_divide_equal_length(4.0, 1, crv_speed), CRV_DIVIDE_FAILED);
    // A quarter of a circle of radius 10.
    circle_poles(10, 0, 2 * M_PI);
    ASSERT_EQ(crv_param_at_length(0, 0.0, &span, &t, 1.0, 5 * M_PI, crv_speed), 1);
    Point3d p;
    crv_eval_point(span, t, &p);
    EXPECT_NEAR(p.x, 0.0, 2e-3);
    EXPECT_NEAR(p.y, 10.0, 2e-3);
    // A curve a billion long: the absolute 0.00001 is out of reach, and the
    // march still ends.
    put(0, {{0, 0, 0}, {1e9, 0, 0}, {2e9, 0, 0}, {3e9, 0, 0}});
    crv_pole_count = 4;
    crv_param_at_length(0, 0.0, &span, &t, 1.0, 0.3e9 + 0.1234567, crv_speed);
    EXPECT_NEAR(t, 0.3, 1e-9);
}

TEST_F(Solve, TurningAnglesAndCoordinates)
{
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Point3d o = {0, 0, 0};
    circle_poles(10, 0, M_PI / 2);
    EXPECT_NEAR(crv_turning_angle(&o, I), M_PI / 2, 1e-3);
    const int32_t s = rows31();
    ASSERT_EQ(crv_divide_equal_angle(M_PI / 2, 3, &o, I, nullptr), 0);
    const Point3d* mid = static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, s + 1));
    EXPECT_NEAR(std::atan2(mid->y, mid->x), M_PI / 4, 1e-5);
    EXPECT_EQ(crv_divide_equal_angle(0.0, 3, &o, I, nullptr), CRV_DIVIDE_FAILED);
    circle_poles(10, 0, 1.5 * M_PI);   // the long way round
    EXPECT_NEAR(crv_turning_angle(&o, I), 1.5 * M_PI, 1e-3);
    // A vanishing direction: the centre on the curve's start.
    const Point3d on = {10, 0, 0};
    EXPECT_EQ(crv_turning_angle(&on, I), 0.0);

    // Crossings of x = 5, then the partition at a reference curve's x.
    circle_poles(10, 0, M_PI / 2);
    Point3d p;
    ASSERT_EQ(crv_coord_crossing(0, 5.0, &p), 1);
    EXPECT_NEAR(p.x, 5.0, 5e-4);
    EXPECT_NEAR(p.y, std::sqrt(75.0), 0.01);
    EXPECT_EQ(crv_coord_crossing(0, 11.0, &p), 0);
    const std::vector<Point3d> ref = {{10, 0, 0}, {8, 0, 0}, {5, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    const int32_t r = rows31();
    ASSERT_EQ(crv_divide_at_coords(7, 0, ref.data()), 0);
    ASSERT_EQ(rows31(), r + 5);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, r + k))->x, ref[k].x, 5e-4);
    const std::vector<Point3d> miss = {{10, 0, 0}, {20, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(crv_divide_at_coords(5, 0, miss.data()), CRV_COORDS_FAILED);

    // The curve meets the line x = 5 (direction y); its offset by 1 too.
    const Point3d lp = {5, -1, 0}, ld = {0, 1, 0};
    ASSERT_EQ(crv_newton_line(10, 0.5, &lp, &ld), 1);
    Point3d c;
    crv_eval_point(10, newton_x[0], &c);
    EXPECT_NEAR(c.x, 5.0, 1e-3);
    ASSERT_EQ(crv_offset_newton_line(11, 0.5, &lp, &ld, 1.0), 1);
    double ox, oy;
    crv_offset_point_2d(11, newton_x[0], 1.0, &ox, &oy);
    EXPECT_NEAR(ox, 5.0, 1e-3);
    EXPECT_EQ(crv_newton_coord(10, 0.5, 3, 1.0), 0);
}

// Every solver on curves it cannot work on answers its failure (or a
// sound value) within its bounded passes.
TEST_F(Solve, BadCurvesEndWithFailureAnswers)
{
    const std::vector<Point3d> wave = {{0, 0, 0}, {2, 3, 0}, {5, 3, 0}, {7, -1, 0}, {10, 2, 0}};
    std::vector<Point3d> nan_poles = wave, huge = wave, twin = wave, shifted = wave;
    nan_poles[2].x = NAN;
    for (Point3d& p : huge) p.x *= 1e300, p.y *= 1e300;
    twin[2] = twin[1];
    for (Point3d& p : shifted) p.y += 1;   // parallel to the wave in y
    const std::vector<Point3d> point(5, Point3d{1, 1, 1});
    const Point3d I3[1] = {{0, 0, 0}};
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<Point3d> a, b;
        int closest, intersects;   // expected answers
    } const cases[] = {
        {"nan", nan_poles, wave, 0, 0},
        {"huge", huge, wave, 0, 0},
        {"zero length", point, wave, 1, 0},
        {"coincident poles", twin, wave, 1, 1},
        {"parallel", wave, shifted, 1, 0},
    };
    for (const Case& c : cases) {
        put(0, c.a);
        put(CRV_SECOND_CURVE, c.b);
        crv_pole_count = 5;
        const Point3d q = {3, 1, 0};
        double param = 0, d = 0, pa = -1, pb = -1;
        EXPECT_EQ(crv_point_distance(5, &q, &param, &d, 0.0), c.closest) << c.name;
        if (c.closest) {
            EXPECT_TRUE(std::isfinite(d)) << c.name;
        }
        param = -1;
        EXPECT_EQ(crv_offset_closest_2d(5, 0.5, &param, &d, &q, 0.0), c.closest) << c.name;
        EXPECT_EQ(crv_intersect(5, 5, &pa, &pb, &d, 1e-6), c.intersects) << c.name;
        pa = pb = -1;
        EXPECT_EQ(crv_offset_intersect_2d(5, 5, 0.0, 0.0, &pa, &pb, &d, 1e-6), c.intersects) << c.name;
        if (!c.intersects) {
            EXPECT_EQ(d, CRV_NO_INTERSECTION) << c.name;
        }
        // Newton solvers: a failure or a converged cell inside its margins.
        for (int ok : {crv_project_newton(1, 0.5, &q, 1e-9), crv_point_newton(1, 0.5, &q),
                       crv_offset_newton_2d(1, 0.5, 0.5, &q), crv_intersect_newton(0, 0.5, 5000, 0.5),
                       crv_offset_intersect_newton(0, 0.5, 5000, 0.5, 0.1, 0.1),
                       crv_newton_coord(1, 0.5, 0, 1e6), crv_newton_line(1, 0.5, &q, &I3[0]),
                       crv_offset_newton_line(1, 0.5, &q, &I3[0], 0.5)}) {
            EXPECT_TRUE(ok == 0 || (newton_x[0] >= -0.01 && newton_x[0] <= 1.01)) << c.name;
        }
        int16_t span;
        double t;
        crv_param_at_length(0, 0.0, &span, &t, 0.5, 3.0, crv_speed);
        crv_divide_equal_length(3.0, 4, crv_speed);
        crv_divide_equal_angle(1.0, 4, &q, I, nullptr);
        Point3d p;
        crv_coord_crossing(0, 4.0, &p);
    }
    // A target at the centre of curvature of a circle: every point is a foot.
    circle_poles(10, 0, 2 * M_PI);
    const Point3d centre = {0, 0, 0};
    double param = 0, d = 0;
    ASSERT_EQ(crv_point_distance(crv_pole_count, &centre, &param, &d, 0.0), 1);
    EXPECT_NEAR(d, 10.0, 0.01);
    EXPECT_EQ(crv_project_newton(5, 0.5, &centre, 1e-6), 0);
}
