#include "igesimport/kernel/crv_polyline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_solve.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// Chord sampling lookahead and the straight-piece steps.
constexpr double STEP_PROBE = 0.05;
constexpr double STRAIGHT_PROBE = 0.1;
constexpr double STRAIGHT_STEP_SHORT = 0.1;
constexpr double STRAIGHT_STEP_LONG = 1.0;
// Four times the tolerance over the curvature: a chord of parameter length
// h deviates by about |C''| h^2 / 8, so this keeps it within tol / 2.
constexpr double CHORD_FACTOR = 4.0;

double second_derivative_length(int16_t span, double t)
{
    Point3d d;
    crv_eval_deriv2(span, t, &d);
    return vec3_length(&d);
}

// The parameter step at (i, t) from the largest second derivative near it.
double chord_step(int16_t i, double t, double tol)
{
    double m = second_derivative_length(i, t);
    if (t + STEP_PROBE < 1.0) m = std::max(m, second_derivative_length(i, t + STEP_PROBE));
    if (t - STEP_PROBE > 0.0) m = std::max(m, second_derivative_length(i, t - STEP_PROBE));
    double step;
    if (m >= SPL_STRAIGHT) step = std::sqrt(CHORD_FACTOR * tol / m);
    else if (t + STRAIGHT_PROBE >= 1.0) step = STRAIGHT_STEP_LONG;
    else if (second_derivative_length(i, t + STRAIGHT_PROBE) >= SPL_STRAIGHT) step = STRAIGHT_STEP_SHORT;
    else step = STRAIGHT_STEP_LONG;
    return std::max(step, 1.0 / SPL_MAX_POINTS_PER_SPAN);
}

// A chord of parameter length h over a piece whose second derivative is
// at most m deviates from the curve by at most m h^2 / 8. Inside a span
// the second derivative is linear, so its length peaks at an end of the
// step: the step is shortened until that bound is within tol (the
// curvature guess above only looks near the start). Answers the bound.
double bounded_step(int16_t i, double t, double* next, double tol)
{
    const double min_step = 1.0 / SPL_MAX_POINTS_PER_SPAN;
    double bound = 0.0;
    for (int k = 0; k < SPL_STEP_REFINEMENTS; ++k) {
        const double h = *next - t;
        // Within the span: at t = 1 the value is that of the next knot.
        const double m = std::max(second_derivative_length(i, t), second_derivative_length(i, *next));
        bound = m * h * h / 8.0;
        if (!(bound > tol) || h <= min_step) break;
        *next = t + std::max(min_step, std::sqrt(8.0 * tol / m));
    }
    return bound;
}

double dist_to_chord(const Point3d& p, const Point3d& a, const Point3d& b)
{
    Point3d ab, ap;
    vec3_diff(&ab, &a, &b);
    vec3_diff(&ap, &a, &p);
    const double l2 = vec3_dot(&ab, &ab);
    const double u = l2 > 0.0 ? std::clamp(vec3_dot(&ap, &ab) / l2, 0.0, 1.0) : 0.0;
    const Point3d q = {a.x + u * ab.x, a.y + u * ab.y, a.z + u * ab.z};
    return dist_3d_points(&p, &q);
}

// Thinning measures each dropped point against the chord of its pass,
// not the final one, so a final chord may leave the curve by more than
// tol. Every final chord is checked with the walk's own bounds (the curve
// between walk points j and j + 1 lies within bound[j] of their chord)
// and, when it fails, gets its walk points back. Answers the new count.
int refill_chords(const std::vector<Point3d>& walk, const std::vector<double>& bound, Point3d* pts,
                  int count, double tol)
{
    std::vector<int> at(count);
    size_t w = 0;
    for (int k = 0; k < count; ++k) {
        while (w < walk.size() && std::memcmp(&walk[w], &pts[k], sizeof(Point3d)) != 0) ++w;
        if (w == walk.size()) return count;   // not a walk point: leave as thinned
        at[k] = static_cast<int>(w);
    }
    std::vector<Point3d> out = {pts[0]};
    for (int k = 0; k + 1 < count; ++k) {
        const Point3d& a = pts[k];
        const Point3d& b = pts[k + 1];
        bool ok = true;
        for (int j = at[k]; j < at[k + 1] && ok; ++j)
            ok = std::max(dist_to_chord(walk[j], a, b), dist_to_chord(walk[j + 1], a, b)) + bound[j] <= tol;
        if (!ok) out.insert(out.end(), walk.begin() + at[k] + 1, walk.begin() + at[k + 1]);
        out.push_back(b);
    }
    std::copy(out.begin(), out.end(), pts);
    return static_cast<int>(out.size());
}

// Points at equal arc length along a polyline.
struct PolylineWalk {
    const Point3d* p;
    int n;
    std::vector<double> cum;
    PolylineWalk(const Point3d* points, int count) : p(points), n(count), cum(count, 0.0)
    {
        for (int k = 1; k < n; ++k) cum[k] = cum[k - 1] + dist_3d_points(&p[k - 1], &p[k]);
    }
    double length() const { return cum[n - 1]; }
    Point3d at(double d) const
    {
        const int j = static_cast<int>(std::upper_bound(cum.begin(), cum.end(), d) - cum.begin()) - 1;
        const int a = std::clamp(j, 0, n - 2);
        if (d - cum[a] < APPROX_VERTEX_SNAP) return p[a];
        if (cum[a + 1] - d < APPROX_VERTEX_SNAP) return p[a + 1];
        const double u = (d - cum[a]) / (cum[a + 1] - cum[a]);
        return {p[a].x + u * (p[a + 1].x - p[a].x), p[a].y + u * (p[a + 1].y - p[a].y),
                p[a].z + u * (p[a + 1].z - p[a].z)};
    }
};

bool unit_towards(const Point3d& from, const Point3d& to, Point3d* out)
{
    if (!(dist_3d_points(&from, &to) > APPROX_TANGENT_MIN)) return false;
    vec3_unit_diff(out, &from, &to);
    return true;
}

// One pass with m fitting points: true when it could be made; *fits when
// every inner input point lies within tol of the curve.
bool fit_pass(const PolylineWalk& walk, int16_t m, const Point3d& ts, const Point3d& te,
              double tol, bool* fits)
{
    CrvScratchRows rows;
    const int n = walk.n;
    const double step = walk.length() / (m - 1);
    if (db_Create_Pole_C_Spline_Tmp(&walk.p[0]) < 0) return false;
    for (int k = 1; k <= m - 2; ++k) {
        const Point3d q = walk.at(k * step);
        if (db_Create_Pole_C_Spline_Tmp(&q) < 0) return false;
    }
    if (db_Create_Pole_C_Spline_Tmp(&walk.p[n - 1]) < 0) return false;
    crv_start_tangent = ts;
    crv_end_tangent = te;
    crv_scale_end_tangents(m, rows.first);
    if (!crv_interpolate(m, rows.first)) return false;
    *fits = true;
    for (int k = 1; k <= n - 2 && *fits; ++k) {
        double param, dist;
        *fits = crv_point_distance(static_cast<int16_t>(m + 2), &walk.p[k], &param, &dist, tol) &&
                dist <= tol;
    }
    return true;
}

// The exact interpolation of all n points, with the tangents of the
// free-end curve through them.
int interpolate_all(const Point3d* p, int16_t n)
{
    CrvScratchRows rows;
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < n; ++k)
            if (db_Create_Pole_C_Spline_Tmp(&p[k]) < 0) return 0;
    const int32_t r = rows.first;
    if (!crv_interp_free_ends(n, r)) return 0;
    for (int k = 0; k < n; ++k)
        *static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, r + k)) =
            *static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, r + n + k));
    const int16_t start_saved = crv_start_tangent_on;
    crv_start_tangent_on = crv_end_tangent_on = 1;
    crv_eval_deriv1(crv_first_pole, 0.0, &crv_start_tangent);
    crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + n - 1), 0.0, &crv_end_tangent);
    crv_scale_end_tangents(n, r);
    crv_interpolate(n, r);
    crv_start_tangent_on = start_saved;
    return n + 2;
}

}  // namespace

int Spline3dLimitToPolyline(int16_t n, double s0, double s1, Point3d** out, double tol)
{
    *out = nullptr;
    if (!(tol > 0.0) || !std::isfinite(tol) || !std::isfinite(s0) || !std::isfinite(s1)) return 0;
    if (!fdescr || n < CRV_MIN_POLES || n > FD_DESCR_POINTS) return 0;
    s0 = std::clamp(s0, 0.0, 1.0);
    s1 = std::clamp(s1, 0.0, 1.0);
    if (s1 < s0) std::swap(s0, s1);
    if (s1 - s0 < SPL_MIN_RANGE) return 0;
    int16_t i = 0, i1 = 0;
    double t = param_split((n - 3) * s0, &i);
    const double t1 = param_split((n - 3) * s1, &i1);

    int capacity = SPL_POLYLINE_START;
    Point3d* pts = static_cast<Point3d*>(s_lib_alloc(capacity, sizeof(Point3d), SPL_POLYLINE_TAG));
    if (!pts) return 0;
    std::vector<double> bound;   // chord deviation bound of each step
    int count = 0;
    crv_eval_point(i, t, &pts[count++]);
    while (std::fabs((i1 + t1) - (i + t)) > SPL_END_TOL) {
        const double end = i == i1 ? t1 : 1.0;
        double next = t + chord_step(i, t, tol);
        if (next > end) next = end;
        bound.push_back(bounded_step(i, t, &next, tol));
        t = next;
        if (i != i1 && t >= 1.0) {
            t = 0.0;
            ++i;
        }
        if (count == capacity) {
            capacity += SPL_POLYLINE_GROW;
            Point3d* grown = static_cast<Point3d*>(
                s_lib_realloc(pts, capacity, sizeof(Point3d), SPL_POLYLINE_TAG));
            if (!grown) {
                s_lib_free(pts, SPL_POLYLINE_TAG);
                return 0;
            }
            pts = grown;
        }
        crv_eval_point(i, t, &pts[count++]);
    }
    *out = pts;
    const std::vector<Point3d> walk(pts, pts + count);
    const int thinned = polyline_thin(count, pts, tol);
    return refill_chords(walk, bound, pts, thinned, tol);
}

int Spline3dToPolyline(int16_t n, Point3d** out, double tol)
{
    return Spline3dLimitToPolyline(n, 0.0, 1.0, out, tol);
}

int crv_approx_points(int16_t n, const Point3d* points, double tol)
{
    // The fit is measured on the curve at entry 0.
    if (n < 2 || !points || !(tol >= 0.0) || crv_first_pole != 0 || !fdescr ||
        !db_type_open(DB_POLE_C_SPLINE))
        return 0;
    const PolylineWalk walk(points, n);
    Point3d ts = {0, 0, 0}, te = {0, 0, 0};
    crv_start_tangent_on = crv_end_tangent_on = 0;
    for (int k = 1; k <= n - 2 && !crv_start_tangent_on; ++k)
        if (unit_towards(points[0], points[k], &ts)) crv_start_tangent_on = 1;
    for (int k = n - 2; k >= 1 && !crv_end_tangent_on; --k)
        if (unit_towards(points[k], points[n - 1], &te)) crv_end_tangent_on = 1;

    // m only grows up to its cap; a failing pass at the cap gives up.
    const int16_t cap = static_cast<int16_t>(std::min<int>(4 * n, APPROX_MAX_POINTS));
    int16_t m = std::min<int16_t>(n, APPROX_FIRST_POINTS);
    for (;;) {
        if (db_hook_interrupt()) return 0;
        bool fits = false;
        if (!fit_pass(walk, m, ts, te, tol, &fits)) return 0;
        if (fits || m == APPROX_MAX_POINTS) return m + 2;
        if (m >= cap) break;
        m = static_cast<int16_t>(std::min<int>(m + APPROX_POINT_STEP, cap));
    }
    return interpolate_all(points, n);
}
