#include "igesimport/kernel/crv_interp.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"

Point3d crv_start_tangent = {0, 0, 0};
Point3d crv_end_tangent = {0, 0, 0};
int16_t crv_start_tangent_on = 0;
int16_t crv_end_tangent_on = 0;

namespace {

// d[k] = (4 d[k-1] - 1) / d[k-1]: the diagonal left after eliminating the
// sub-diagonal 1 of the rows (1 4 1); it tends to 2 + sqrt(3) and has
// converged to double precision by entry 14.
struct PivotTable {
    double d[CRV_PIVOT_ENTRIES];
};

constexpr PivotTable make_pivots(double first)
{
    PivotTable t{};
    t.d[0] = first;
    for (int k = 1; k < CRV_PIVOT_ENTRIES; ++k) t.d[k] = (4.0 * t.d[k - 1] - 1.0) / t.d[k - 1];
    return t;
}

// Filled here as well, so that a solve before the database opens still
// reads sound pivots.
PivotTable pivots_a = make_pivots(CRV_PIVOT_FREE_START);
PivotTable pivots_b = make_pivots(CRV_PIVOT_TANGENT_START);

double pivot(const PivotTable& t, int k)
{
    return t.d[std::clamp(k, 0, CRV_PIVOT_ENTRIES - 1)];
}

// Input row k (validated by crv_interp_fits).
Point3d& Q(int32_t s, int k)
{
    return *static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, s + k));
}

Point3d& P(int k)
{
    return fdescr[crv_first_pole + k];
}

// f applied coordinate by coordinate to two points.
template <typename F>
Point3d each(const Point3d& u, const Point3d& v, F f)
{
    return {f(u.x, v.x), f(u.y, v.y), f(u.z, v.z)};
}

void reverse_rows(int32_t s, int n)
{
    for (int k = 0; k < n / 2; ++k) std::swap(Q(s, k), Q(s, n - 1 - k));
}

void reverse_poles(int count)
{
    std::reverse(&P(0), &P(0) + count);
}

bool all_finite(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}

// One pass of the arc construction: `segments` equal steps from a0 over
// the sweep, their points appended to table 31 from row s and
// interpolated with the tangents of the true circle. False when a row
// cannot be appended or the poles do not fit.
bool arc_pass(int segments, double R, double r, double a0, double a1, double sweep, int16_t h,
              double z0, double z1, int32_t s)
{
    const double dt = 1.0 / segments;
    const double e = dt * sweep;
    const double c = std::sqrt(2.0 * (1.0 - std::cos(e))) * r;   // chord, signed by r
    const int points = segments + 1;
    const double dz = h ? (z1 - z0) * dt : 0.0;
    crv_start_tangent = {-std::sin(a0) * c, std::cos(a0) * c, dz};
    crv_end_tangent = {-std::sin(a1) * c, std::cos(a1) * c, dz};
    for (int j = 0; j < points; ++j) {
        const double a = a0 + j * e;
        const Point3d p = {R * std::cos(a), R * std::sin(a), blend_value(h, j * dt, z0, z1)};
        if (db_Create_Pole_C_Spline_Tmp(&p) < 0) return false;
    }
    return crv_interpolate(static_cast<int16_t>(points), s) != 0;
}

// The sweep in the sense of the radius: a positive radius runs
// counter-clockwise, so an arc with a0 = a1 is a full turn.
double directed_sweep(double r, double a0, double a1)
{
    double sweep = a1 - a0;
    if (r > 0.0 && sweep <= 0.0) sweep += VM_TWO_PI;
    else if (r < 0.0 && sweep >= 0.0) sweep -= VM_TWO_PI;
    return sweep;
}

// Segments of the first pass: one per 0.1 rad, at least 2.
int first_pass_segments(double sweep)
{
    const double m = std::fabs(sweep) / CRV_ARC_FIRST_STEP + 1.0;
    if (!(m > 2.0)) return 2;
    return m >= CRV_ARC_MAX_POINTS ? CRV_ARC_MAX_POINTS : static_cast<int>(m);
}

// The straight line from (0, 0, z0) to (0, 0, z1) at uniform speed: an arc
// whose radius is below the base tolerance.
int degenerate_arc(double z0, double z1, int32_t s)
{
    const Point3d a = {0, 0, z0}, b = {0, 0, z1};
    if (db_Create_Pole_C_Spline_Tmp(&a) < 0 || db_Create_Pole_C_Spline_Tmp(&b) < 0 ||
        db_Create_Pole_C_Spline_Tmp(&a) < 0 || db_Create_Pole_C_Spline_Tmp(&b) < 0)
        return 0;
    if (!crv_interp_free_ends(2, s)) return 0;
    crv_pole_count = 4;
    Q(s, 0) = Q(s, 2);
    Q(s, 1) = Q(s, 3);
    crv_eval_deriv1(crv_first_pole, 0.0, &crv_start_tangent);
    crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + 1), 0.0, &crv_end_tangent);
    crv_scale_end_tangents(2, s);
    return crv_interpolate(2, s);
}

}  // namespace

void crv_init_pivots_5()
{
    pivots_a = make_pivots(CRV_PIVOT_FREE_START);
}

void crv_init_pivots_2()
{
    pivots_b = make_pivots(CRV_PIVOT_TANGENT_START);
}

double crv_pivot_a(int16_t k)
{
    return pivot(pivots_a, k);
}

double crv_pivot_b(int16_t k)
{
    return pivot(pivots_b, k);
}

bool crv_interp_fits(int16_t n, int32_t s)
{
    if (n < 2 || s < 0 || !fdescr || !db_type_open(DB_POLE_C_SPLINE)) return false;
    if (static_cast<int64_t>(s) + n > db_types[DB_POLE_C_SPLINE].row_count) return false;
    if (!db_row(DB_POLE_C_SPLINE, s) || !db_row(DB_POLE_C_SPLINE, s + n - 1)) return false;
    return fd_range_ok(crv_first_pole, n + 2, FD_DESCR_POINTS);
}

// Free ends: rows 5 P1 + P2 = 6 Q0, P(k) + 4 P(k+1) + P(k+2) = 6 Qk,
// P(n-1) + 5 Pn = 6 Q(n-1). Forward elimination keeps each row as
// P(k+1) + P(k+2) / A[k] = y(k), written over the input rows.
int crv_interp_free_ends(int16_t n, int32_t s)
{
    if (!crv_interp_fits(n, s)) return 0;
    Q(s, 0) = each(Q(s, 0), Q(s, 0), [](double q, double) { return 1.2 * q; });
    for (int k = 1; k <= n - 2; ++k) {
        const double a = crv_pivot_a(k);
        Q(s, k) = each(Q(s, k), Q(s, k - 1), [a](double q, double y) { return (6.0 * q - y) / a; });
    }
    const double last = crv_pivot_a(n - 1) + 1.0;
    Q(s, n - 1) = each(Q(s, n - 1), Q(s, n - 2), [last](double q, double y) { return (6.0 * q - y) / last; });
    P(n + 1) = {0, 0, 0};
    for (int k = n; k >= 1; --k) {
        const double a = crv_pivot_a(k - 1);
        P(k) = each(Q(s, k - 1), P(k + 1), [a](double y, double p) { return y - p / a; });
    }
    P(0) = P(1);
    P(n + 1) = P(n);
    return 1;
}

// Start tangent: (P2 - P0)/2 = Ts gives the first row 2 P1 + P2 = 3 Q0 + Ts;
// with the end switch on the last row is P(n-1) + 2 Pn = 3 Q(n-1) - Te,
// else the free end P(n-1) + 5 Pn = 6 Q(n-1).
int crv_interp_tangents(int16_t n, int32_t s)
{
    if (!crv_interp_fits(n, s)) return 0;
    const Point3d ts = crv_start_tangent;
    const Point3d te = crv_end_tangent;
    const bool end_on = crv_end_tangent_on != 0;
    Q(s, 0) = each(Q(s, 0), ts, [](double q, double t) { return (3.0 * q + t) / 2.0; });
    for (int k = 1; k <= n - 2; ++k) {
        const double b = crv_pivot_b(k);
        Q(s, k) = each(Q(s, k), Q(s, k - 1), [b](double q, double y) { return (6.0 * q - y) / b; });
    }
    const double d = (end_on ? 2.0 : 5.0) - 1.0 / crv_pivot_b(n - 2);
    const Point3d rhs = end_on ? each(Q(s, n - 1), te, [](double q, double t) { return 3.0 * q - t; })
                               : each(Q(s, n - 1), te, [](double q, double) { return 6.0 * q; });
    P(n) = each(rhs, Q(s, n - 2), [d](double r, double y) { return (r - y) / d; });
    for (int k = n - 1; k >= 1; --k) {
        const double b = crv_pivot_b(k - 1);
        P(k) = each(Q(s, k - 1), P(k + 1), [b](double y, double p) { return y - p / b; });
    }
    P(0) = each(P(2), ts, [](double p, double t) { return p - 2.0 * t; });
    P(n + 1) = end_on ? each(P(n - 1), te, [](double p, double t) { return p + 2.0 * t; }) : P(n);
    return 1;
}

int crv_interpolate(int16_t n, int32_t s)
{
    if (!crv_interp_fits(n, s)) return 0;
    const int16_t start_saved = crv_start_tangent_on;
    const int16_t end_saved = crv_end_tangent_on;
    // A tangent not longer than 1e-8 counts as absent.
    crv_start_tangent_on = (start_saved && vec3_length(&crv_start_tangent) > CRV_ZERO_LENGTH) ? 1 : 0;
    crv_end_tangent_on = (end_saved && vec3_length(&crv_end_tangent) > CRV_ZERO_LENGTH) ? 1 : 0;
    if (crv_start_tangent_on) {
        crv_interp_tangents(n, s);
    } else if (crv_end_tangent_on) {
        // Only an end tangent: solve the reversed points with the reversed
        // tangent at their start, then reverse the poles back.
        crv_end_tangent_on = 0;
        crv_start_tangent_on = 1;
        crv_start_tangent = {-crv_end_tangent.x, -crv_end_tangent.y, -crv_end_tangent.z};
        reverse_rows(s, n);
        crv_interp_tangents(n, s);
        reverse_poles(n + 2);
    } else {
        crv_interp_free_ends(n, s);
    }
    crv_start_tangent_on = start_saved;
    crv_end_tangent_on = end_saved;
    return 1;
}

void crv_scale_end_tangents(int16_t n, int32_t s)
{
    if (!crv_interp_fits(n, s)) return;
    auto scale = [](Point3d* tangent, const Point3d& from, const Point3d& to) {
        double len = vec3_length(tangent);
        if (!(len > CRV_ZERO_LENGTH)) return;
        Point3d chord;
        vec3_diff(&chord, &from, &to);
        if (vec3_dot(tangent, &chord) < -tol_base) len = -len;
        vec3_scale(tangent, vec3_length(&chord) / len);
    };
    scale(&crv_start_tangent, Q(s, 0), Q(s, 1));
    scale(&crv_end_tangent, Q(s, n - 2), Q(s, n - 1));
}

int crv_arc_to_poles(double r, double a0, double a1, int16_t h, double z0, double z1)
{
    crv_start_tangent_on = 1;
    crv_end_tangent_on = 1;
    if (!all_finite(r, a0) || !all_finite(a1, z0) || !std::isfinite(z1)) return 0;
    if (!db_type_open(DB_POLE_C_SPLINE)) return 0;
    CrvScratchRows rows;
    const int32_t s = rows.first;
    const double R = std::fabs(r);
    if (R < tol_base) return degenerate_arc(z0, z1, s);

    const double sweep = directed_sweep(r, a0, a1);
    int m = first_pass_segments(sweep);
    // m + 1 points must stay below the limit: refuse before sampling.
    if (m + 1 >= CRV_ARC_MAX_POINTS) return 0;
    bool deviates = true;
    while (deviates && m < CRV_ARC_MAX_POINTS) {
        db_types[DB_POLE_C_SPLINE].row_count = s;
        if (!arc_pass(m, R, r, a0, a1, sweep, h, z0, z1, s)) return 0;
        ++m;   // now the number of points
        db_types[DB_POLE_C_SPLINE].row_count = s;
        deviates = false;
        for (int j = 0; j <= m - 2 && !deviates; ++j) {
            const int16_t span = static_cast<int16_t>(crv_first_pole + j);
            Point3d p;
            crv_eval_point(span, 0.25, &p);
            deviates = crv_radius_deviates(R, &p) != 0;
            if (!deviates) {
                crv_eval_point(span, 0.5, &p);
                deviates = crv_radius_deviates(R, &p) != 0;
            }
        }
    }
    if (m >= CRV_ARC_MAX_POINTS) return 0;
    crv_pole_count = static_cast<int16_t>(m + 2);
    return 1;
}

int crv_arc_to_poles_n(int16_t n, double r, double a0, double a1, int16_t h, double z0, double z1)
{
    crv_start_tangent_on = 1;
    crv_end_tangent_on = 1;
    if (!all_finite(r, a0) || !all_finite(a1, z0) || !std::isfinite(z1)) return 0;
    if (n < 2 || !fd_range_ok(crv_first_pole, n + 2, FD_DESCR_POINTS)) return 0;
    if (!db_type_open(DB_POLE_C_SPLINE)) return 0;
    CrvScratchRows rows;
    const int32_t s = rows.first;
    if (std::fabs(r) < tol_base) {
        if (!degenerate_arc(z0, z1, s)) return 0;
        db_types[DB_POLE_C_SPLINE].row_count = s;
        if (!crv_resample(crv_first_pole, n, 4)) return 0;
    } else {
        if (!arc_pass(n - 1, std::fabs(r), r, a0, a1, directed_sweep(r, a0, a1), h, z0, z1, s))
            return 0;
    }
    crv_pole_count = static_cast<int16_t>(n + 2);
    return 1;
}
