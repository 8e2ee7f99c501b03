/*
 * Checks the interpolation that turns a list of points into B-spline poles, and the arc and circle
 * conversions that yield such poles. Points go into scratch rows of the pole table,
 * crv_interpolate reads them by row and writes n + 2 poles to fdescr from crv_first_pole on, and
 * the evaluator then has to find the points again at the knots. End tangents, their switches and
 * the first pole are globals that outlive a call, so the tests set or restore them around each
 * use. The expected poles come from a separate dense solver, from closed formulas or from the
 * circle itself.
 */
#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/support/dbf.h"
#include "kernel_fixture.h"

namespace {

// The interpolation conditions written as a dense (n + 2) x (n + 2)
// system and solved by plain Gaussian elimination with row pivoting:
// (P(k) + 4 P(k+1) + P(k+2)) / 6 = Q(k), then either P0 = P1 or
// (P2 - P0)/2 = Ts, and Pn+1 = Pn or (Pn+1 - Pn-1)/2 = Te.
std::vector<Point3d> dense_solve(const std::vector<Point3d>& Q, const Point3d* ts, const Point3d* te)
{
    // There are n conditions for n + 2 poles, and the two end conditions supply the missing rows.
    // Three extra columns hold the right-hand sides for x, y and z, so one elimination solves all
    // three.
    const int n = static_cast<int>(Q.size()), m = n + 2;
    std::vector<std::vector<double>> A(m, std::vector<double>(m + 3, 0.0));
    for (int k = 0; k < n; ++k) {
        A[k][k] = 1.0 / 6;
        A[k][k + 1] = 4.0 / 6;
        A[k][k + 2] = 1.0 / 6;
        A[k][m] = Q[k].x;
        A[k][m + 1] = Q[k].y;
        A[k][m + 2] = Q[k].z;
    }
    std::vector<double>& s = A[n];
    std::vector<double>& e = A[n + 1];
    if (ts) {
        s[0] = -0.5, s[2] = 0.5, s[m] = ts->x, s[m + 1] = ts->y, s[m + 2] = ts->z;
    } else {
        // The right-hand side stays at the zero it was created with, which states P0 - P1 = 0.
        s[0] = 1, s[1] = -1;
    }
    if (te) {
        e[n + 1] = 0.5, e[n - 1] = -0.5, e[m] = te->x, e[m + 1] = te->y, e[m + 2] = te->z;
    } else {
        e[n + 1] = 1, e[n] = -1;
    }
    for (int c = 0; c < m; ++c) {
        // The diagonal 1/6 is smaller than its neighbour 4/6. Eliminating without row swaps would
        // let errors grow by about 3.73 per row, which would swamp the result for 40 points.
        int p = c;
        for (int r = c + 1; r < m; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
        std::swap(A[p], A[c]);
        // Rows above the pivot are cleared too, so the matrix ends up diagonal and one division
        // per pole replaces back substitution.
        for (int r = 0; r < m; ++r) {
            if (r == c) continue;
            const double f = A[r][c] / A[c][c];
            for (int k = c; k < m + 3; ++k) A[r][k] -= f * A[c][k];
        }
    }
    std::vector<Point3d> P(m);
    for (int r = 0; r < m; ++r) P[r] = {A[r][m] / A[r][r], A[r][m + 1] / A[r][r], A[r][m + 2] / A[r][r]};
    return P;
}

void expect_near(const Point3d& a, const Point3d& b, double tol, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

std::vector<Point3d> sine_points(int n)
{
    std::vector<Point3d> p;
    // x is linear, y a sine and z quadratic, so the three coordinates put different right-hand
    // sides through the solver and the curve is not planar.
    for (int k = 0; k < n; ++k) p.push_back({k * 1.5, 3 * std::sin(k * 0.7), 0.2 * k * k});
    return p;
}

class Interp : public KernelTest {};

}  // namespace

TEST_F(Interp, PivotTables)
{
    // With P0 = P1 the first condition becomes 5 P1 + P2 = 6 Q0, which gives the pivot 5. Each
    // later pivot is 4 minus the reciprocal of the one before: 4 - 1/5 = 3.8, then 4 - 1/3.8 =
    // 3.7368.
    EXPECT_DOUBLE_EQ(crv_pivot_a(0), 5.0);
    EXPECT_DOUBLE_EQ(crv_pivot_a(1), 3.8);
    EXPECT_NEAR(crv_pivot_a(2), 3.7368421052631575, 1e-15);
    // With a start tangent the first condition, halved, is 2 P1 + P2 = 3 Q0 + Ts, so this table
    // starts at 2 and continues with 4 - 1/2 = 3.5.
    EXPECT_DOUBLE_EQ(crv_pivot_b(0), 2.0);
    EXPECT_DOUBLE_EQ(crv_pivot_b(1), 3.5);
    EXPECT_NEAR(crv_pivot_b(2), 3.7142857142857144, 1e-15);
    // Both sequences converge to 2 + sqrt(3), the solution of x = 4 - 1/x. Entry 14 has reached it
    // to double precision, so larger indices can share that entry.
    EXPECT_EQ(crv_pivot_a(20), crv_pivot_a(14));
    EXPECT_EQ(crv_pivot_b(15), crv_pivot_b(14));
    EXPECT_NEAR(crv_pivot_a(14), 2.0 + std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(crv_pivot_b(14), 2.0 + std::sqrt(3.0), 1e-15);
}

// Every combination of end conditions, short and long point lists (beyond
// the 15 pivot entries), at entry 0 and further into the buffer.
TEST_F(Interp, PolesMatchTheDenseSystem)
{
    const Point3d ts = {2, -1, 0.5}, te = {-1, 3, 2};
    struct Case {
        std::vector<Point3d> q;
        bool start, end;
        int16_t first;
    } const cases[] = {
        {{{0, 0, 0}, {4, 1, -2}}, false, false, 0},
        {{{0, 0, 0}, {4, 1, -2}}, true, true, 0},
        {{{0, 0, 0}, {4, 1, -2}}, false, true, 0},
        {sine_points(3), true, false, 0},
        {helix(5, 10, 1, 0.4), false, false, 7},
        {helix(20, 10, 1, 0.3), true, false, 0},
        {helix(30, 5, 0.5, 0.25), false, true, 100},
        {sine_points(12), true, true, 0},
        {sine_points(40), false, false, 5000},
    };
    for (const Case& c : cases) {
        const int16_t n = static_cast<int16_t>(c.q.size());
        const int32_t s = scratch(c.q);
        crv_first_pole = c.first;
        // Both tangents are set again for each case, because a run with an end tangent alone
        // leaves its negated copy in crv_start_tangent.
        crv_start_tangent = ts;
        crv_end_tangent = te;
        crv_start_tangent_on = c.start;
        crv_end_tangent_on = c.end;
        ASSERT_EQ(crv_interpolate(n, s), 1);
        EXPECT_EQ(crv_start_tangent_on, c.start);   // switches restored
        EXPECT_EQ(crv_end_tangent_on, c.end);
        const std::vector<Point3d> P = poles(c.first, n + 2);
        const std::vector<Point3d> D = dense_solve(c.q, c.start ? &ts : nullptr, c.end ? &te : nullptr);
        // The allowed error grows with the size of the poles but does not drop below that of a
        // unit-sized curve.
        const double scale = std::max(1.0, extent(D));
        for (int k = 0; k < n + 2; ++k) expect_near(P[k], D[k], 1e-10 * scale, "pole");
        // Through every point at its knot, with the given end derivatives.
        const double size = std::max(1.0, extent(c.q));
        for (int k = 0; k < n; ++k) {
            Point3d p;
            crv_eval_point(static_cast<int16_t>(c.first + k), 0.0, &p);
            expect_near(p, c.q[k], 1e-12 * size, "point");
        }
        Point3d d0, d1;
        crv_eval_deriv1(c.first, 0.0, &d0);
        // The last point is the knot after the last span. n + 2 poles make n - 1 spans, so span n
        // - 1 at t = 0 gives (Pn+1 - Pn-1)/2, the derivative the end condition prescribes.
        crv_eval_deriv1(static_cast<int16_t>(c.first + n - 1), 0.0, &d1);
        if (c.start) expect_near(d0, ts, 1e-12 * size, "start tangent");
        if (c.end) expect_near(d1, te, 1e-12 * size, "end tangent");
        crv_first_pole = 0;
        // Setting the count back to s drops this case's scratch points, so the next case starts
        // from the same table size.
        db_types[DB_POLE_C_SPLINE].row_count = s;
    }
}

TEST_F(Interp, TwoPointsAndTheirTangents)
{
    const Point3d a = {1, 2, 3}, b = {5, 0, -1};
    crv_start_tangent_on = crv_end_tangent_on = 0;
    ASSERT_EQ(crv_interpolate(2, scratch({a, b})), 1);
    // Free ends make the poles pairwise equal, leaving 5 P1 + P2 = 6 a and P1 + 5 P2 = 6 b. For x
    // that is P1 = (5 - 5)/4 = 0 and P2 = (25 - 1)/4 = 6, and indeed (5 * 0 + 6)/6 = 1.
    const Point3d p = {(5 * a.x - b.x) / 4, (5 * a.y - b.y) / 4, (5 * a.z - b.z) / 4};
    const Point3d q = {(5 * b.x - a.x) / 4, (5 * b.y - a.y) / 4, (5 * b.z - a.z) / 4};
    expect_near(fdescr[0], p, 1e-14);
    expect_near(fdescr[1], p, 1e-14);
    expect_near(fdescr[2], q, 1e-14);
    expect_near(fdescr[3], q, 1e-14);

    crv_start_tangent = crv_end_tangent = {b.x - a.x, b.y - a.y, b.z - a.z};
    crv_start_tangent_on = crv_end_tangent_on = 1;
    ASSERT_EQ(crv_interpolate(2, scratch({a, b})), 1);
    // With the chord as both tangents the poles are equally spaced along the line, in x at -3, 1,
    // 5 and 9, and the two inner ones coincide with the points.
    expect_near(fdescr[0], {2 * a.x - b.x, 2 * a.y - b.y, 2 * a.z - b.z}, 1e-14);
    expect_near(fdescr[1], a, 1e-14);
    expect_near(fdescr[2], b, 1e-14);
    expect_near(fdescr[3], {2 * b.x - a.x, 2 * b.y - a.y, 2 * b.z - a.z}, 1e-14);

    // Three collinear, equally spaced points with the spacing as tangents.
    crv_start_tangent = crv_end_tangent = {2, 0, 0};
    ASSERT_EQ(crv_interpolate(3, scratch({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}})), 1);
    for (int k = 0; k < 5; ++k) expect_near(fdescr[k], {-2.0 + 2 * k, 0, 0}, 1e-13);
}

TEST_F(Interp, OnlyAnEndTangentReversesAndKeepsTheNegatedTangent)
{
    const std::vector<Point3d> q = sine_points(6);
    const Point3d te = {1, 1, 0};
    crv_start_tangent_on = 0;
    crv_end_tangent_on = 1;
    crv_end_tangent = te;
    ASSERT_EQ(crv_interpolate(6, scratch(q)), 1);
    // The poles are copied out here because the second run overwrites fdescr.
    const std::vector<Point3d> got = poles(0, 8);
    expect_near(crv_start_tangent, {-1, -1, 0}, 0.0);
    // The reverse of the reversed points with the negated start tangent.
    const std::vector<Point3d> rq(q.rbegin(), q.rend());
    // crv_start_tangent still holds (-1, -1, 0) from the first run, and this run relies on it.
    // Setting it to te here would describe a different curve.
    crv_start_tangent_on = 1;
    crv_end_tangent_on = 0;
    ASSERT_EQ(crv_interpolate(6, scratch(rq)), 1);
    for (int k = 0; k < 8; ++k) expect_near(got[k], fdescr[7 - k], 1e-12);
}

TEST_F(Interp, TinyTangentsAreAbsent)
{
    const std::vector<Point3d> q = sine_points(5);
    crv_start_tangent_on = crv_end_tangent_on = 0;
    ASSERT_EQ(crv_interpolate(5, scratch(q)), 1);
    const std::vector<Point3d> free_ends = poles(0, 7);
    crv_start_tangent = {1e-9, 0, 0};
    crv_end_tangent = {0, -1e-9, 0};
    // The switches are on, but vectors this short carry no usable direction. The result has to
    // equal the free-ended poles exactly, hence the tolerance of zero.
    crv_start_tangent_on = crv_end_tangent_on = 1;
    ASSERT_EQ(crv_interpolate(5, scratch(q)), 1);
    for (int k = 0; k < 7; ++k) expect_near(fdescr[k], free_ends[k], 0.0);
    EXPECT_EQ(crv_start_tangent_on, 1);
}

TEST_F(Interp, ScaledTangentsTakeTheChordLengthAndSide)
{
    const int32_t s = scratch({{0, 0, 0}, {3, 4, 0}, {6, 4, 0}, {6, 6, 0}});
    crv_start_tangent = {-1, 0, 0};   // against its chord (3, 4): reversed
    crv_end_tangent = {0, 10, 0};     // along its chord (0, 2)
    crv_scale_end_tangents(4, s);
    // The chord (3, 4) has length 5, and its dot product with (-1, 0, 0) is -3. The tangent is
    // therefore turned round and stretched to 5, keeping its own direction line rather than the
    // chord's.
    expect_near(crv_start_tangent, {5, 0, 0}, 1e-14);
    expect_near(crv_end_tangent, {0, 2, 0}, 1e-14);
    crv_start_tangent = {1e-9, 0, 0};   // too short: left alone
    crv_scale_end_tangents(4, s);
    expect_near(crv_start_tangent, {1e-9, 0, 0}, 0.0);
}

TEST_F(Interp, RefusedInputWritesNothing)
{
    const Point3d mark = {7, 7, 7};
    // A non-zero mark in the buffer reveals a stray write even when the value written is zero.
    for (int k = 0; k < FD_DESCR_POINTS; ++k) fdescr[k] = mark;
    const int32_t s = scratch(sine_points(10));
    crv_start_tangent_on = crv_end_tangent_on = 0;
    EXPECT_EQ(crv_interpolate(1, s), 0);
    EXPECT_EQ(crv_interpolate(0, s), 0);
    EXPECT_EQ(crv_interpolate(11, s), 0);        // a row beyond the table
    EXPECT_EQ(crv_interpolate(2, -1), 0);
    crv_first_pole = FD_DESCR_POINTS - 11;       // 12 poles do not fit
    EXPECT_EQ(crv_interpolate(10, s), 0);
    // The two routines for the separate end conditions check the range themselves, so calling them
    // directly gives the same protection to the buffer.
    EXPECT_EQ(crv_interp_free_ends(10, s), 0);
    EXPECT_EQ(crv_interp_tangents(10, s), 0);
    crv_first_pole = -3;
    EXPECT_EQ(crv_interpolate(10, s), 0);
    crv_first_pole = 0;
    for (int k = 0; k < FD_DESCR_POINTS; ++k) ASSERT_EQ(fdescr[k].x, 7.0) << k;
    // This must come after the check of the marks, since a successful run overwrites the last 12
    // entries.
    crv_first_pole = FD_DESCR_POINTS - 12;       // exactly fits
    EXPECT_EQ(crv_interpolate(10, s), 1);
}

namespace {

// Largest radial deviation over 32 parameters per span, in the arc's plane.
double worst_radial(int first, int n, double R)
{
    double worst = 0;
    // n counts poles, so there are n - 3 spans. The parameter stops at 31/32, short of the next
    // knot, which belongs to the following span.
    for (int i = 0; i < n - 3; ++i)
        for (int j = 0; j < 32; ++j) {
            Point3d p;
            crv_eval_point(static_cast<int16_t>(first + i), j / 32.0, &p);
            worst = std::max(worst, std::fabs(std::hypot(p.x, p.y) - R));
        }
    return worst;
}

}  // namespace

TEST_F(Interp, FullCircleOfRadiusTen)
{
    const int32_t before = rows31();
    ASSERT_EQ(crv_arc_to_poles(10, 0, 2 * M_PI, 0, 0, 0), 1);
    // The turn is divided into 63 segments, close to ten per radian. That makes 64 points, with
    // the start point repeated at the end, and two more poles than points.
    EXPECT_EQ(crv_pole_count, 66);
    EXPECT_EQ(rows31(), before);
    // The conversion leaves both tangent switches on, so a later interpolation with free ends has
    // to turn them off first.
    EXPECT_EQ(crv_start_tangent_on, 1);
    EXPECT_EQ(crv_end_tangent_on, 1);
    EXPECT_LE(worst_radial(0, 66, 10), std::max(tol_base, 0.01));
    Point3d s, e;
    crv_eval_point(0, 0, &s);
    // With 66 poles the spans are 0 to 62, so the closing point is span 63 at t = 0.
    crv_eval_point(63, 0, &e);
    expect_near(s, {10, 0, 0}, 1e-12);
    expect_near(e, {10, 0, 0}, 1e-9);
}

TEST_F(Interp, ArcPolesStayOnTheirCircle)
{
    struct Case {
        double r, a0, a1;
        int16_t h;
        double z0, z1;
    } const cases[] = {
        {10, 0, M_PI / 2, 0, 0, 0},
        {-10, 0, M_PI / 2, 0, 0, 0},      // clockwise: the long way round
        {10, 5, 1, 0, 0, 0},              // crosses 0 counter-clockwise
        {0.01, 1, 2, 0, 0, 0},            // the base tolerance governs
        {1000, -1, 2, 0, 0, 0},
        {3, 0, 4 * M_PI, 1, 0, 8},        // a helix of two turns
        {3, 0, M_PI, 0, -2, 2},           // heights by the flat-ended blend
        {5, 2, 2, 0, 0, 0},               // equal angles: a full turn
    };
    for (const Case& c : cases) {
        const int32_t before = rows31();
        ASSERT_EQ(crv_arc_to_poles(c.r, c.a0, c.a1, c.h, c.z0, c.z1), 1) << c.r << " " << c.a0;
        EXPECT_EQ(rows31(), before);
        const double R = std::fabs(c.r);
        const int n = crv_pole_count;
        EXPECT_LE(worst_radial(0, n, R), std::max(tol_base, 0.001 * R)) << c.r;
        double sweep = c.a1 - c.a0;
        // A positive radius runs counter-clockwise and a negative one clockwise. From 5 to 1 the
        // sweep is -4 + 2 pi = 2.28; for radius -10 it is pi/2 - 2 pi, three quarters of a turn. A
        // sweep already in the right sense is kept, even when it exceeds one turn.
        if (c.r > 0 && sweep <= 0) sweep += 2 * M_PI;
        if (c.r < 0 && sweep >= 0) sweep -= 2 * M_PI;
        // Points j at a0 + j e, heights blended between z0 and z1.
        const int m = n - 2;
        for (int j = 0; j < m; ++j) {
            const double u = static_cast<double>(j) / (m - 1), a = c.a0 + u * sweep;
            // A non-zero h rises evenly, while zero uses the cubic with level ends. Between -2 and
            // 2 a quarter of the way gives -1 evenly but -1.375 by the cubic.
            const double z = c.h ? c.z0 + u * (c.z1 - c.z0)
                                 : c.z0 + u * u * (3 - 2 * u) * (c.z1 - c.z0);
            Point3d p;
            crv_eval_point(static_cast<int16_t>(j), 0, &p);
            expect_near(p, {R * std::cos(a), R * std::sin(a), z}, 1e-9 * std::max(1.0, R));
        }
        // The middle of the curve lies half-way round in the radius's sense.
        int16_t span;
        // The curve has n - 3 spans, so half that number is its middle; param_split separates it
        // into a span index and a parameter within the span. The point may fall between two knots,
        // where the curve only approximates the circle, so the tolerance is wider here.
        const double t = param_split((n - 3) / 2.0, &span);
        Point3d mid;
        crv_eval_point(span, t, &mid);
        const double am = c.a0 + sweep / 2;
        EXPECT_NEAR(mid.x, R * std::cos(am), 0.002 * R + 1e-4);
        EXPECT_NEAR(mid.y, R * std::sin(am), 0.002 * R + 1e-4);
    }
}

TEST_F(Interp, DegenerateArcIsAStraightLine)
{
    ASSERT_EQ(crv_arc_to_poles(1e-6, 0, 1, 0, 2, 5), 1);
    ASSERT_EQ(crv_pole_count, 4);
    // The radius is dropped altogether and the line runs along the axis from z = 2 to z = 5. The
    // outer poles continue the spacing of 3 on both sides.
    expect_near(fdescr[0], {0, 0, -1}, 1e-12);
    expect_near(fdescr[1], {0, 0, 2}, 1e-12);
    expect_near(fdescr[2], {0, 0, 5}, 1e-12);
    expect_near(fdescr[3], {0, 0, 8}, 1e-12);
}

TEST_F(Interp, ArcFailuresAnswerZeroAndRestoreTheRowCount)
{
    const DbfFile* file = Dbf_Descriptor(DB_POLE_C_SPLINE);
    // The descriptor's record count shows whether points were written to the table, which the
    // restored row count alone would hide.
    const uint32_t written = file->record_count;
    const int32_t before = rows31();
    // A sweep of 10^6 rad is refused before a single point is sampled.
    EXPECT_EQ(crv_arc_to_poles(10, 0, 1e6, 0, 0, 0), 0);
    EXPECT_EQ(Dbf_Descriptor(DB_POLE_C_SPLINE)->record_count, written);
    // Just inside the limit (4998 segments, 4999 points) it still works.
    EXPECT_EQ(crv_arc_to_poles(10, 0, 499.75, 0, 0, 0), 1);
    EXPECT_EQ(crv_pole_count, 5001);
    EXPECT_EQ(crv_arc_to_poles(10, 0, 499.85, 0, 0, 0), 0);
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(crv_arc_to_poles(bad, 0, 1, 0, 0, 0), 0);
        EXPECT_EQ(crv_arc_to_poles(1, bad, 1, 0, 0, 0), 0);
        EXPECT_EQ(crv_arc_to_poles(1, 0, bad, 0, 0, 0), 0);
        EXPECT_EQ(crv_arc_to_poles_n(5, 1, 0, bad, 0, 0, 0), 0);
    }
    // A pass whose poles do not fit fails with the row count put back.
    crv_first_pole = FD_DESCR_POINTS - 10;
    EXPECT_EQ(crv_arc_to_poles(10, 0, 2 * M_PI, 0, 0, 0), 0);
    crv_first_pole = 0;
    EXPECT_EQ(rows31(), before);
}

TEST_F(Interp, ArcWithAGivenPointCount)
{
    ASSERT_EQ(crv_arc_to_poles_n(10, 4, 0, M_PI, 0, 0, 0), 1);
    ASSERT_EQ(crv_pole_count, 12);
    for (int j = 0; j < 10; ++j) {
        Point3d p;
        crv_eval_point(static_cast<int16_t>(j), 0, &p);
        expect_near(p, {4 * std::cos(j * M_PI / 9), 4 * std::sin(j * M_PI / 9), 0}, 1e-12);
    }
    // A degenerate arc: the line resampled to 5 points at uniform speed.
    ASSERT_EQ(crv_arc_to_poles_n(5, 0, 0, 1, 0, 0, 4), 1);
    ASSERT_EQ(crv_pole_count, 7);
    for (int j = 0; j < 5; ++j) {
        Point3d p;
        crv_eval_point(static_cast<int16_t>(j), 0, &p);
        // Heights advance evenly although h is 0. The level-ended cubic would put the second point
        // at 0.625 instead of 1.
        expect_near(p, {0, 0, j * 1.0}, 1e-12);
    }
    EXPECT_EQ(crv_arc_to_poles_n(1, 4, 0, 1, 0, 0, 0), 0);
    // This many points would need FD_DESCR_POINTS + 1 poles, one more than the buffer holds.
    EXPECT_EQ(crv_arc_to_poles_n(FD_DESCR_POINTS - 1, 4, 0, 1, 0, 0, 0), 0);
}

TEST_F(Interp, CirclesAndArcsLoadAroundTheirCentres)
{
    const int32_t c = db_Create_Circle_3d_Tmp(1, 2, 3, 10, 0, 0, 1, nullptr);
    crv_first_pole = 0;
    ASSERT_EQ(crv_load_poles(DB_CIRCLE, c), 1);
    EXPECT_EQ(crv_pole_count, 66);
    for (int i = 0; i < 63; ++i)
        for (int j = 0; j < 32; ++j) {
            Point3d p;
            crv_eval_point(static_cast<int16_t>(i), j / 32.0, &p);
            EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 10, 0.01);
            EXPECT_NEAR(p.z, 3, 1e-12);
        }
    // An arc in a tilted frame: rotation by 90 degrees about x.
    const double frame[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    const int32_t a = db_Create_Arc_3d_Tmp(5, 0, 0, 2, frame, 0.5, 2.5, 0, nullptr);
    const ArcRec* rec = static_cast<const ArcRec*>(db_row(DB_ARC, a));
    // A start entry other than 0 shifts the span indices as well: the arc's end knot is 40 + n -
    // 3.
    crv_first_pole = 40;
    ASSERT_EQ(crv_load_poles(DB_ARC, a), 1);
    const int n = crv_pole_count;
    Point3d s, e;
    crv_eval_point(40, 0, &s);
    crv_eval_point(static_cast<int16_t>(40 + n - 3), 0, &e);
    expect_near(s, {rec->sx, rec->sy, rec->sz}, 1e-12);
    expect_near(e, {rec->ex, rec->ey, rec->ez}, 1e-9);
    for (int i = 0; i < n - 3; ++i) {
        Point3d p;
        crv_eval_point(static_cast<int16_t>(40 + i), 0.5, &p);
        EXPECT_NEAR(std::hypot(p.x - 5, p.z), 2, 0.002);
        EXPECT_NEAR(p.y, 0, 1e-12);   // the frame's normal is -y
    }
    crv_first_pole = 0;
}
