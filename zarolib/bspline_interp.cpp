// Curves defined by points other than their control points: the cubic through
// a sequence of points, and a hyperbola or parabola branch as one cubic span.
#include <algorithm>
#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

constexpr short CUBIC_ORDER = 4;
constexpr short CUBIC_DEGREE = 3;
// n spans make n + 3 control points and n + 7 knots, and the class counts in
// 16 bits.
constexpr unsigned long MAX_SPANS = 32767 - 7;
// Row pivots below this share of the row's largest entry (rows are scaled to
// 1 first) count as zero: the system is singular.
constexpr double PIVOT_FLOOR = 1e-13;
constexpr uint32_t CONIC_POINTS = 4;
constexpr double TWO_THIRDS = 0.6666666666666666;
constexpr double ONE_THIRD = 0.33333333333333337;  // 1 - 2/3 as the original rounds it

const char* const TAG_POINTS = "Point Array";
const char* const TAG_DIST = "Dist  vector";
const char* const TAG_DIST_FREE = "Distance Array";
const char* const TAG_PARAM = "Param vector";
const char* const TAG_KNOTS = "knot_arr vector";
const char* const TAG_BAND = "Band matrix";

// A banded system A x = B (three right-hand sides) solved by Gaussian
// elimination with partial pivoting, as LAPACK's dgbsv does: row i keeps the
// columns i - kl .. i + kl + ku, the extra kl columns for the fill-in of row
// exchanges. Memory and time are linear in the number of rows.
struct BandSystem {
    long n = 0, kl = 0, ku = 0, width = 0;
    double* a = nullptr;    // n x width, row i starting at column i - kl
    double* rhs = nullptr;  // n x 3

    bool allocate(long rows, long lower, long upper)
    {
        n = rows;
        kl = lower;
        ku = upper;
        width = 2 * kl + ku + 1;
        const uint64_t cells = static_cast<uint64_t>(n) * static_cast<uint64_t>(width + 3);
        if (cells > UINT32_MAX / sizeof(double)) return false;
        a = static_cast<double*>(v_calloc(static_cast<unsigned>(cells), sizeof(double), TAG_BAND));
        if (!a) return false;
        rhs = a + n * width;
        return true;
    }
    void release()
    {
        if (a) v_free(a, TAG_BAND);
        a = rhs = nullptr;
    }
    double& at(long row, long col) { return a[row * width + (col - (row - kl))]; }
    bool in_row(long row, long col) const { return col >= row - kl && col < row - kl + width; }

    // Moves row p (with its columns lo .. hi) into row q's storage and back.
    void exchange(long p, long q, long lo, long hi)
    {
        for (long c = lo; c <= hi; ++c) std::swap(at(p, c), at(q, c));
        for (int d = 0; d < 3; ++d) std::swap(rhs[p * 3 + d], rhs[q * 3 + d]);
    }

    // 1 solved (x in rhs), 0 singular.
    short solve()
    {
        for (long j = 0; j < n; ++j) {
            const long last_row = std::min(n - 1, j + kl);
            long piv = j;
            double best = std::fabs(at(j, j));
            for (long i = j + 1; i <= last_row; ++i)
                if (std::fabs(at(i, j)) > best) {
                    best = std::fabs(at(i, j));
                    piv = i;
                }
            if (!(best > PIVOT_FLOOR) || !std::isfinite(best)) return 0;
            const long last_col = std::min(n - 1, j + kl + ku);
            if (piv != j) exchange(piv, j, j, last_col);
            const double p = at(j, j);
            for (long i = j + 1; i <= last_row; ++i) {
                const double f = at(i, j) / p;
                if (f == 0.0) continue;
                at(i, j) = 0.0;
                for (long c = j + 1; c <= last_col; ++c)
                    if (in_row(i, c)) at(i, c) -= f * at(j, c);
                for (int d = 0; d < 3; ++d) rhs[i * 3 + d] -= f * rhs[j * 3 + d];
            }
        }
        for (long i = n - 1; i >= 0; --i) {
            const long last_col = std::min(n - 1, i + kl + ku);
            for (int d = 0; d < 3; ++d) {
                double v = rhs[i * 3 + d];
                for (long c = i + 1; c <= last_col; ++c) v -= at(i, c) * rhs[c * 3 + d];
                rhs[i * 3 + d] = v / at(i, i);
            }
        }
        return 1;
    }
};

// The row of one condition: the basis functions (or a derivative of them) at
// u, over the whole knot array of the interpolation. At the end parameter the
// last non-empty span holds u.
struct BasisRow {
    long first = 0;  // 0-based index of the first of the CUBIC_ORDER functions
    double value[CUBIC_ORDER] = {};
};

bool basis_row(const double* knots, long knot_count, double u, int derivative, BasisRow* row)
{
    const long k = CUBIC_ORDER;
    // Span s (0-based) with knots[s] <= u < knots[s + 1] among k - 1 .. count - k - 1.
    long s = static_cast<long>(std::upper_bound(knots, knots + knot_count, u) - knots) - 1;
    if (s > knot_count - k - 1) s = knot_count - k - 1;
    while (s > k - 1 && !(knots[s + 1] > knots[s])) --s;
    if (s < k - 1) s = k - 1;
    double ders[3][BSP_MAX_ORDER];
    if (!bsp_basis_derivatives(u, CUBIC_ORDER, knots + (s - k + 1), derivative, ders)) return false;
    row->first = s - k + 1;
    for (long j = 0; j < k; ++j) row->value[j] = ders[derivative][j];
    return true;
}

void free_arrays(V_POINT* points, double* dist, double* param, double* knots)
{
    if (points) v_free(points, TAG_POINTS);
    if (dist) v_free(dist, TAG_DIST_FREE);
    if (param) v_free(param, TAG_PARAM);
    if (knots) v_free(knots, TAG_KNOTS);
}

bool parameters_fit(BS_PARAMS* params)
{
    return params && !params->rational && !params->periodic && params->degree == CUBIC_DEGREE;
}

// Appends p to the 1-based array when it is the first point or at least the
// linear tolerance away from the last kept one.
void keep_point(V_POINT* array, unsigned long* kept, const V_POINT& p)
{
    if (*kept > 0 && toll_testp(dist_PP(&array[*kept], &p)) == 0.0) return;
    array[++*kept] = p;
}

}  // namespace

short Spline::create_spline_by_interpolation(List<V_POINT>* points, BS_PARAMS* params,
                                             V_VECTOR* start_tangent, V_VECTOR* end_tangent)
{
    if (!points || !parameters_fit(params)) return 0;
    const uint32_t next = points->next_free();
    V_POINT* array = static_cast<V_POINT*>(v_calloc(next, sizeof(V_POINT), TAG_POINTS));
    if (!array) return 0;
    unsigned long kept = 0;
    for (uint32_t p = 1; p < next; ++p) {
        V_POINT pt;
        if (points->get(p, pt)) keep_point(array, &kept, pt);
    }
    if (kept < 2) {
        free_arrays(array, nullptr, nullptr, nullptr);
        return 0;
    }
    return create_spline_by_interpolation(array, kept - 1, params, start_tangent, end_tangent);
}

short Spline::create_spline_by_interpolation(VLST* points, BS_PARAMS* params, V_VECTOR* start_tangent,
                                             V_VECTOR* end_tangent)
{
    if (!points || !parameters_fit(params) || !bsp_list_ready(points) ||
        points->elsize != sizeof(V_POINT))
        return 0;
    const uint32_t next = bsp_list_next(points);
    V_POINT* array = static_cast<V_POINT*>(v_calloc(next, sizeof(V_POINT), TAG_POINTS));
    if (!array) return 0;
    unsigned long kept = 0;
    for (uint32_t p = 1; p < next; ++p) {
        V_POINT pt;
        if (VLST_get(points, p, &pt)) keep_point(array, &kept, pt);
    }
    if (kept < 2) {
        free_arrays(array, nullptr, nullptr, nullptr);
        return 0;
    }
    return create_spline_by_interpolation(array, kept - 1, params, start_tangent, end_tangent);
}

// Global cubic interpolation (Piegl & Tiller 9.2.1 with end conditions):
// chord-length parameters scaled to [0, n], knots 0,0,0,0, t2 .. tn, n,n,n,n,
// n + 3 control points from n + 1 point rows and two end rows (a derivative
// when a tangent is given, otherwise a zero second derivative). Rows are
// ordered P1, start, P2 .. Pn, end, Pn+1 so that the system is banded.
short Spline::create_spline_by_interpolation(V_POINT* P, unsigned long spans, BS_PARAMS* params,
                                             V_VECTOR* start_tangent, V_VECTOR* end_tangent)
{
    if (!P) return 0;
    const long n = static_cast<long>(spans);
    if (!parameters_fit(params) || spans < 1 || spans > MAX_SPANS) {
        free_arrays(P, nullptr, nullptr, nullptr);
        return 0;
    }
    const long unknowns = n + 3;
    const long knot_total = n + 7;
    double* dist = static_cast<double*>(v_calloc(static_cast<unsigned>(n + 1), sizeof(double), TAG_DIST));
    double* param = dist ? static_cast<double*>(v_calloc(static_cast<unsigned>(n + 2), sizeof(double), TAG_PARAM))
                         : nullptr;
    double* knots_arr = param ? static_cast<double*>(v_calloc(static_cast<unsigned>(knot_total), sizeof(double), TAG_KNOTS))
                              : nullptr;
    if (!knots_arr) {
        free_arrays(P, dist, param, knots_arr);
        return 0;
    }
    double L = 0.0;
    for (long i = 1; i <= n; ++i) {
        dist[i] = dist_PP(&P[i], &P[i + 1]);
        L += dist[i];
    }
    // Parameters by chord length on [0, n]; they must rise strictly.
    bool rising = std::isfinite(L) && L > 0.0;
    param[1] = 0.0;
    double run = 0.0;
    for (long i = 2; i <= n && rising; ++i) {
        run += dist[i - 1];
        param[i] = static_cast<double>(n) * run / L;
        rising = param[i] > param[i - 1];
    }
    param[n + 1] = static_cast<double>(n);
    if (!rising || !(param[n + 1] > param[n])) {
        free_arrays(P, dist, param, knots_arr);
        return 0;
    }
    for (long i = 0; i < CUBIC_ORDER; ++i) {
        knots_arr[i] = 0.0;
        knots_arr[knot_total - 1 - i] = static_cast<double>(n);
    }
    for (long i = 2; i <= n; ++i) knots_arr[CUBIC_ORDER + i - 2] = param[i];

    // The conditions in band order: (parameter, derivative, right-hand side).
    struct Condition {
        double u;
        int derivative;
        V_POINT rhs;
    };
    auto condition = [&](long row) -> Condition {
        if (row == 0) return {param[1], 0, P[1]};
        if (row == 1) {
            if (start_tangent) return {param[1], 1, {start_tangent->x, start_tangent->y, start_tangent->z}};
            return {param[1], 2, {0.0, 0.0, 0.0}};
        }
        if (row == unknowns - 2) {
            if (end_tangent) return {param[n + 1], 1, {end_tangent->x, end_tangent->y, end_tangent->z}};
            return {param[n + 1], 2, {0.0, 0.0, 0.0}};
        }
        if (row == unknowns - 1) return {param[n + 1], 0, P[n + 1]};
        return {param[row], 0, P[row]};  // rows 2 .. n hold P2 .. Pn
    };
    // First pass: the band's widths from the non-zero entries of every row.
    long kl = 0, ku = 0;
    bool ok = true;
    for (long row = 0; row < unknowns && ok; ++row) {
        const Condition c = condition(row);
        BasisRow b;
        ok = basis_row(knots_arr, knot_total, c.u, c.derivative, &b);
        for (long j = 0; ok && j < CUBIC_ORDER; ++j) {
            if (b.value[j] == 0.0) continue;
            const long col = b.first + j;
            kl = std::max(kl, row - col);
            ku = std::max(ku, col - row);
        }
    }
    BandSystem sys;
    ok = ok && sys.allocate(unknowns, kl, ku);
    for (long row = 0; row < unknowns && ok; ++row) {
        const Condition c = condition(row);
        BasisRow b;
        ok = basis_row(knots_arr, knot_total, c.u, c.derivative, &b);
        double scale = 0.0;
        for (long j = 0; j < CUBIC_ORDER; ++j) scale = std::max(scale, std::fabs(b.value[j]));
        ok = ok && scale > 0.0 && std::isfinite(scale);
        for (long j = 0; ok && j < CUBIC_ORDER; ++j)
            if (b.value[j] != 0.0) sys.at(row, b.first + j) = b.value[j] / scale;
        if (ok) {
            sys.rhs[row * 3 + 0] = c.rhs.x / scale;
            sys.rhs[row * 3 + 1] = c.rhs.y / scale;
            sys.rhs[row * 3 + 2] = c.rhs.z / scale;
        }
    }
    ok = ok && sys.solve();
    for (long i = 0; ok && i < unknowns * 3; ++i) ok = std::isfinite(sys.rhs[i]);

    // The new lists are built apart and exchanged in whole, so that a failure
    // leaves the receiver as it was.
    Spline fresh;
    if (ok) {
        fresh.init_db(CUBIC_ORDER, 0, static_cast<unsigned long>(unknowns),
                      static_cast<unsigned long>(knot_total), 0);
        ok = bsp_list_ready(&fresh.cpts) && bsp_list_ready(&fresh.knots);
        for (long i = 0; ok && i < unknowns; ++i) {
            const V_POINT q{sys.rhs[i * 3], sys.rhs[i * 3 + 1], sys.rhs[i * 3 + 2]};
            ok = bsp_put_point(&fresh.cpts, static_cast<uint32_t>(i + 1), q);
        }
        for (long i = 0; ok && i < knot_total; ++i)
            ok = bsp_put_double(&fresh.knots, static_cast<uint32_t>(i + 1), knots_arr[i]);
    }
    sys.release();
    free_arrays(P, dist, param, knots_arr);
    if (!ok) return 0;
    swap(this, &fresh);
    return 1;
}

namespace {

// The placing plane: the given one moved to origin and turned about its z
// axis; returns its plane-to-world matrix.
void placing_matrix(const V_WORKPLANE* wp, const V_POINT* origin, double angle, V_MATRIX* to_world)
{
    V_WORKPLANE place = *wp;
    place.origin = *origin;
    nvector_rotate(&wp->xaxis, &wp->zaxis, angle, &place.xaxis);
    nvector_rotate(&wp->yaxis, &wp->zaxis, angle, &place.yaxis);
    V_MATRIX to_plane;
    mat_WorkPlane_World(&place, &to_plane, to_world);
}

// The tangent lines at E1 and E2 must meet in a point apart from both ends.
bool tangent_apex(const V_POINT& e1, const V_VECTOR& d1, const V_POINT& e2, const V_VECTOR& d2,
                  V_POINT* apex)
{
    V_LINE l1{e1, d1}, l2{e2, d2};
    if (normalise(&l1.dir) != 0 || normalise(&l2.dir) != 0) return false;
    if (!intersect_LL(&l1, &l2, apex)) return false;
    return !coincident_points(apex, &e1) && !coincident_points(apex, &e2) && !coincident_points(&e1, &e2);
}

// The four plane points placed in the world and turned into a uniform
// clamped cubic.
short build_conic(Spline* s, const V_POINT pts[CONIC_POINTS], const V_WORKPLANE* wp,
                  const V_POINT* origin, double angle, short rational)
{
    V_MATRIX to_world;
    placing_matrix(wp, origin, angle, &to_world);
    VLST list;
    bsp_list_clear(&list);
    if (!bsp_list_init(&list, sizeof(V_POINT), CONIC_POINTS)) {
        zaro_assert_failed();
        return 0;
    }
    for (uint32_t i = 0; i < CONIC_POINTS; ++i) {
        V_POINT w;
        mat_transform_point(&pts[i], &to_world, &w);
        bsp_put_point(&list, i + 1, w);
    }
    BS_PARAMS params{CUBIC_DEGREE, 0, 1, rational, 0, 0, 0};
    const short r = s->create_spline_by_cpts(&list, &params);
    bsp_list_release(&list);
    return r;
}

}  // namespace

// The branch x^2/a^2 - y^2/b^2 = 1, x > 0, between x = extent: the rational
// quadratic E1, T, E2 with apex weight w = cosh u (the conic's shoulder
// passes through the vertex), raised to a cubic.
short Spline::create_hyperbola(V_WORKPLANE* workplane, V_POINT* centre, double a, double b,
                               double extent, double angle)
{
    if (!workplane || !centre) return 0;
    const double tol = zarotoll.linear;
    if (!(a >= tol) || !(extent - a >= tol) || !std::isfinite(b) || !std::isfinite(extent)) return 0;
    const double r = extent / a;
    const double u = std::log(r + std::sqrt(r * r - 1.0));
    const double h = b * std::sinh(u);
    const V_POINT e1{extent, h, 0.0}, e2{extent, -h, 0.0};
    const V_VECTOR d1{a * std::sinh(u), b * std::cosh(u), 0.0};
    const V_VECTOR d2{a * std::sinh(u), -b * std::cosh(u), 0.0};
    V_POINT T;
    if (!tangent_apex(e1, d1, e2, d2, &T)) return 0;
    const double omega = (extent - a) / (a - T.x);
    if (!std::isfinite(omega) || !(omega > 0.0)) return 0;
    const double inner = (1.0 + 2.0 * omega) / 3.0;
    auto raised = [&](const V_POINT& e) {
        return V_POINT{(e.x * ONE_THIRD + TWO_THIRDS * omega * T.x) / inner,
                       (e.y * ONE_THIRD + TWO_THIRDS * omega * T.y) / inner,
                       (e.z * ONE_THIRD + TWO_THIRDS * omega * T.z) / inner};
    };
    const V_POINT pts[CONIC_POINTS] = {e1, raised(e1), raised(e2), e2};
    const short res = build_conic(this, pts, workplane, centre, angle, 1);
    if (res == 1) {
        bsp_put_double(&weights, 2, inner);
        bsp_put_double(&weights, 3, inner);
    }
    return res;
}

// The parabola y^2 = 4 f x between x = extent: the quadratic E1, T, E2 in
// its exact cubic form.
short Spline::create_parabola(V_WORKPLANE* workplane, V_POINT* vertex, double focal_length,
                              double extent, double angle)
{
    if (!workplane || !vertex) return 0;
    const double tol = zarotoll.linear;
    // A focal length or extent not above the tolerance has no branch to build.
    if (!(focal_length > tol) || !(extent > tol) || !std::isfinite(focal_length) || !std::isfinite(extent))
        return 0;
    const double h = 2.0 * focal_length * std::sqrt(extent / focal_length);
    const V_POINT e1{extent, h, 0.0}, e2{extent, -h, 0.0};
    const V_VECTOR d1{h, 2.0 * focal_length, 0.0}, d2{h, -2.0 * focal_length, 0.0};
    V_POINT T;
    if (!tangent_apex(e1, d1, e2, d2, &T)) return 0;
    V_POINT p1, p2;
    point_parametric_PP(&e1, &T, TWO_THIRDS, &p1);
    point_parametric_PP(&e2, &T, TWO_THIRDS, &p2);
    const V_POINT pts[CONIC_POINTS] = {e1, p1, p2, e2};
    return build_conic(this, pts, workplane, vertex, angle, 0);
}
