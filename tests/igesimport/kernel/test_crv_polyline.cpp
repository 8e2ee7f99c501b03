/*
 * Checks the conversion of B-spline curves to polylines, its use for profiles, and the reverse
 * task of fitting a curve with few poles to many points. Poles are loaded into the shared buffer
 * fdescr, the kernel returns an allocated array, and the distance between curve and polyline is
 * then measured with helpers that do not use the routine under test. Ranges are fractions of the
 * whole curve, while the helpers use span units, so the two differ by the factor of poles minus 3.
 * Arrays handed out belong to the caller and are released with the tag of the routine that made
 * them.
 */
#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_polyline.h"
#include "igesimport/support/lib_alloc.h"
#include "platform/igs/heap.h"
#include "kernel_fixture.h"

namespace {

class Tessellate : public KernelTest {
protected:
    void load(const std::vector<Point3d>& P)
    {
        std::copy(P.begin(), P.end(), fdescr);
        // The count and the first pole are globals that go with the buffer. They are set together
        // so that nothing remains from a curve loaded earlier.
        crv_pole_count = static_cast<int16_t>(P.size());
        crv_first_pole = 0;
    }
    // The polyline of [s0, s1] as a vector; frees the array.
    static std::vector<Point3d> polyline(int16_t n, double s0, double s1, double tol)
    {
        Point3d* arr = nullptr;
        const int count = Spline3dLimitToPolyline(n, s0, s1, &arr, tol);
        // When no array comes back, arr is null and count has to be 0, so this builds an empty
        // vector.
        std::vector<Point3d> out(arr, arr + count);
        if (arr) s_lib_free(arr, SPL_POLYLINE_TAG);
        else EXPECT_EQ(count, 0);
        return out;
    }
};

double dist_to_segment(const Point3d& p, const Point3d& a, const Point3d& b)
{
    const Point3d ab = {b.x - a.x, b.y - a.y, b.z - a.z}, ap = {p.x - a.x, p.y - a.y, p.z - a.z};
    const double l2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    // Coincident end points have no direction. u = 0 then measures the distance to the point
    // itself and avoids a division by zero.
    double u = l2 > 0 ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / l2 : 0;
    // Beyond the ends of the segment the nearest point is an end point, not the foot on the
    // extended line.
    u = std::clamp(u, 0.0, 1.0);
    return dist(p, {a.x + u * ab.x, a.y + u * ab.y, a.z + u * ab.z});
}

double dist_to_polyline(const Point3d& p, const std::vector<Point3d>& pl)
{
    // The list must not be empty. Starting from its first point lets a single point work without a
    // segment.
    double best = dist(p, pl[0]);
    for (size_t k = 0; k + 1 < pl.size(); ++k) best = std::min(best, dist_to_segment(p, pl[k], pl[k + 1]));
    return best;
}

std::vector<Point3d> circle_poles()
{
    EXPECT_EQ(crv_arc_to_poles(10, 0, 2 * M_PI, 0, 0, 0), 1);
    // A copy is returned because loading the next case overwrites fdescr.
    return std::vector<Point3d>(fdescr, fdescr + crv_pole_count);
}

}  // namespace

TEST_F(Tessellate, PolylineStaysWithinTheTolerance)
{
    const std::vector<Point3d> circle = circle_poles();
    struct Case {
        std::vector<Point3d> P;
        double s0, s1, tol;
    } const cases[] = {
        {circle, 0, 1, 0.01},
        {circle, 0, 1, 0.0001},
        {circle, 0.3, 0.55, 0.001},
        {{{0, 0, 0}, {1, 3, 0}, {2, 3, 0}, {3, 0, -1}}, 0, 1, 0.001},
        {helix(15, 5, 2, 0.8), 0, 1, 0.002},
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {50, -40, 3}, {2, 2, 2}}, 0.1, 0.9, 0.05},
    };
    for (const Case& c : cases) {
        load(c.P);
        const std::vector<Point3d> pl = polyline(crv_pole_count, c.s0, c.s1, c.tol);
        ASSERT_GE(pl.size(), 2u);
        const double size = extent(c.P), spans = c.P.size() - 3.0;
        EXPECT_LT(dist(pl.front(), bspline_at(c.P, c.s0 * spans)), 1e-9 * size);
        EXPECT_LT(dist(pl.back(), bspline_at(c.P, c.s1 * spans)), 1e-9 * size);
        // For the circle's 63 spans, the range 0.3 to 0.55 becomes 18.9 to 34.65 in span units.
        const double u0 = c.s0 * spans, u1 = c.s1 * spans;
        const int samples = static_cast<int>(50 * (u1 - u0)) + 2;
        for (int k = 0; k <= samples; ++k) {
            // The samples lie on the curve and are measured against the polyline, so a skipped
            // bulge shows up. Checking the polyline's vertices would not reveal it, since they lie
            // on the curve anyway.
            const Point3d p = bspline_at(c.P, u0 + (u1 - u0) * k / samples);
            ASSERT_LE(dist_to_polyline(p, pl), c.tol + 1e-9 * size) << k << " of " << c.tol;
        }
    }
}

TEST_F(Tessellate, RangesAndStraightCurves)
{
    load({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    std::vector<Point3d> pl = polyline(4, 0, 1, 0.01);
    ASSERT_EQ(pl.size(), 2u);   // the start, then one step of 1.0
    // These poles give x = 1 + s, so the results can be read off directly: 0.2 lies at 1.2 and 0.7
    // at 1.7.
    EXPECT_EQ(pl[0].x, 1.0);
    EXPECT_EQ(pl[1].x, 2.0);
    pl = polyline(4, 0.7, 0.2, 0.01);   // swapped
    ASSERT_EQ(pl.size(), 2u);
    EXPECT_NEAR(pl[0].x, 1.2, 1e-12);
    EXPECT_NEAR(pl[1].x, 1.7, 1e-12);
    pl = polyline(4, 0.5, 1.3, 0.01);   // clamped
    EXPECT_NEAR(pl.back().x, 2.0, 1e-12);
    EXPECT_TRUE(polyline(4, 0.4, 0.4, 0.01).empty());
    // A range of 5e-6 is treated as empty, just like one of zero length.
    EXPECT_TRUE(polyline(4, 0.4, 0.400005, 0.01).empty());
    // A tolerance of 0, below 0 or not finite, and curves outside the buffer.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_TRUE(polyline(4, 0, 1, bad).empty());
    EXPECT_TRUE(polyline(3, 0, 1, 0.01).empty());
    EXPECT_TRUE(polyline(FD_DESCR_POINTS + 1, 0, 1, 0.01).empty());
    EXPECT_TRUE(polyline(4, NAN, 1, 0.01).empty());
}

TEST_F(Tessellate, HugeCurvatureEndsWithBoundedPoints)
{
    load({{0, 0, 0}, {1e15, -1e15, 0}, {-1e15, 1e15, 0}, {0, 0, 1}, {1e14, 0, 0}});
    Point3d* arr = nullptr;
    const int n = Spline3dLimitToPolyline(5, 0, 1, &arr, 1e-6);
    EXPECT_GT(n, 0);
    // Five poles make two spans. Each may add up to SPL_MAX_POINTS_PER_SPAN + 1 points, and the
    // start point is one more; without such a cap this curvature would demand an enormous number
    // of steps.
    EXPECT_LE(n, 2 * (SPL_MAX_POINTS_PER_SPAN + 1) + 1);
    s_lib_free(arr, SPL_POLYLINE_TAG);
    // NaN poles end as well.
    load({{0, 0, 0}, {NAN, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    const int m = Spline3dLimitToPolyline(4, 0, 1, &arr, 0.01);
    EXPECT_LE(m, SPL_MAX_POINTS_PER_SPAN + 1);
    if (arr) s_lib_free(arr, SPL_POLYLINE_TAG);
}

TEST_F(Tessellate, ProfilesOfCurveSplinesGetAreaAndEnds)
{
    // A half circle of radius 5 from (5, 0) over the top to (-5, 0), closed
    // by its diameter: counter-clockwise, area 25 pi / 2.
    crv_first_pole = 0;
    ASSERT_EQ(crv_arc_to_poles(5, 0, M_PI, 0, 0, 0), 1);
    // The spline record refers to its poles by first row and count, so the row number is taken
    // before the poles are appended one after another.
    const int32_t first = rows31();
    for (int k = 0; k < crv_pole_count; ++k) db_Create_Pole_C_Spline_Tmp(&fdescr[k]);
    const int32_t c = db_Create_C_Spline_Tmp(CRV_KIND_CONVERTED, crv_pole_count, first, -1, nullptr);
    // The diameter runs from the arc's end back to its start, which closes the loop in the same
    // sense.
    const int32_t s = db_Create_Segment_Tmp(-5, 0, 0, 5, 0, 0, nullptr);
    Point3d a{}, b{};
    db_Member_End_Points(DB_C_SPLINE, c, &a, &b);
    EXPECT_LT(dist(a, {5, 0, 0}), 1e-12);
    EXPECT_LT(dist(b, {-5, 0, 0}), 1e-9);
    const ElementRef members[2] = {{DB_C_SPLINE, c}, {DB_SEGMENT, s}};
    const double depths[3] = {0, 0, 0}, values[3] = {0, 0, 0}, refs[6] = {0, 0, 0, 0, 0, 0};
    const int32_t p = db_Create_Profile_Tmp(0, 2, members, depths, values, refs, 1, 1, nullptr);
    ASSERT_GE(p, 0);
    const ProfileRec* rec = static_cast<const ProfileRec*>(db_row(DB_PROFILE, p));
    // The exact value is about 39.27. The margin allows for measuring the arc through an
    // approximation.
    EXPECT_NEAR(rec->area, 25 * M_PI / 2, 0.2);
    EXPECT_TRUE(rec->flags & PRF_CCW);
    Point3d* pts = nullptr;
    const int n = ProfileToPolyline(rec, 0.01, 0.01, &pts);
    EXPECT_GT(n, 10);
    if (pts) s_lib_free(pts, "ProfileToPolyline");
    // No such curve: the hooks give nothing.
    Point3d* none = reinterpret_cast<Point3d*>(&a);
    EXPECT_EQ(db_hook_curve_polyline(99, 0.01, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(db_hook_curve_end_points(99, &a, &b), 0);
}

namespace {

// Largest distance of the points from the curve of poles P: dense samples
// refined by golden-section search.
double worst_fit(const std::vector<Point3d>& P, const Point3d* q, int n)
{
    const int spans = static_cast<int>(P.size()) - 3;
    double worst = 0;
    for (int k = 0; k < n; ++k) {
        double best = 1e300, bu = 0;
        for (int j = 0; j <= spans * 200; ++j) {
            // The dense samples pick the right part of the curve first, since the search below
            // could settle in a wrong valley if it started from the whole range.
            const double d = dist(q[k], bspline_at(P, j / 200.0));
            if (d < best) best = d, bu = j / 200.0;
        }
        double a = std::max(0.0, bu - 0.005), b = std::min(1.0 * spans, bu + 0.005);
        // Each pass keeps 0.618 of the bracket, so 60 passes shrink it to about 3e-13 of its
        // width.
        for (int it = 0; it < 60; ++it) {
            const double x1 = b - 0.618 * (b - a), x2 = a + 0.618 * (b - a);
            if (dist(q[k], bspline_at(P, x1)) < dist(q[k], bspline_at(P, x2))) b = x2;
            else a = x1;
        }
        // The best sample is kept as an upper bound in case the refinement ends at a slightly
        // worse place.
        worst = std::max(worst, std::min(best, dist(q[k], bspline_at(P, a))));
    }
    return worst;
}

}  // namespace

TEST_F(Tessellate, FitUsesFewPolesWithinTheTolerance)
{
    std::vector<Point3d> q;
    for (int k = 0; k < 200; ++k) q.push_back({k * 0.05, std::sin(k * 0.05), 0.1 * std::cos(k * 0.03)});
    crv_first_pole = 0;
    const int32_t rows = rows31();
    const int n = crv_approx_points(200, q.data(), 0.001);
    EXPECT_EQ(rows31(), rows);
    ASSERT_GT(n, 4);
    // Interpolating all 200 points would take 202 poles, so a count below 60 shows that the fit
    // really reduces them.
    EXPECT_LT(n, 60);
    const std::vector<Point3d> P(fdescr, fdescr + n);
    EXPECT_LE(worst_fit(P, q.data(), 200), 0.001 + 1e-9);
    EXPECT_LT(dist(bspline_at(P, 0), q.front()), 1e-9);
    EXPECT_LT(dist(bspline_at(P, n - 3), q.back()), 1e-9);
}

TEST_F(Tessellate, FitFallsBackToExactInterpolation)
{
    // A zigzag no smooth fit of 4n points follows within 1e-9: all points.
    std::vector<Point3d> q;
    for (int k = 0; k < 7; ++k) q.push_back({k * 1.0, (k % 2) * 3.0, 0});
    crv_first_pole = 0;
    const int n = crv_approx_points(7, q.data(), 1e-9);
    // Exact interpolation needs two poles more than points, hence 7 + 2, and the curve passes
    // through point k at knot k.
    ASSERT_EQ(n, 9);
    for (int k = 0; k < 7; ++k) {
        Point3d p;
        crv_eval_point(static_cast<int16_t>(k), 0, &p);
        EXPECT_LT(dist(p, q[k]), 1e-12) << k;
    }
    EXPECT_EQ(crv_approx_points(2, q.data(), 0.01), 4);   // nothing inner to measure
    EXPECT_EQ(crv_approx_points(1, q.data(), 0.01), 0);
    EXPECT_EQ(crv_approx_points(7, q.data(), NAN), 0);
}

TEST_F(Tessellate, MemoryFailuresAnswerZeroAndLeakNothing)
{
    load(circle_poles());
    // The baseline is taken after the poles are loaded, so that blocks allocated on the way there
    // are not counted as leaks.
    const size_t live = igs_heap_live_blocks();
    for (long k = 1; k <= 3; ++k) {
        igs_heap_fail_after(k);   // the first array, then its growths
        // The pointer starts with a non-null value, so the null check below proves that the failed
        // call reset it.
        Point3d* arr = reinterpret_cast<Point3d*>(fdescr);
        EXPECT_EQ(Spline3dToPolyline(crv_pole_count, &arr, 1e-5), 0) << k;
        EXPECT_EQ(arr, nullptr);
        EXPECT_EQ(igs_heap_live_blocks(), live);
    }
    // Failure injection is global state and has to be switched off before other tests allocate.
    igs_heap_fail_after(0);
}
