/*
 * Answers geometric questions about the surface held in surf_current: its closest point to a point
 * in space, where a line or a curve meets it, and which curve runs through given surface
 * parameters. The searches go patch by patch, discard patches by box or sign tests, and refine the
 * rest by Newton steps. A Newton routine leaves its fractions within the patch or span in
 * newton_x, and the caller must add the indices before another solve overwrites them. Curves share
 * one pole table addressed by fixed entries, so crv_first_pole is switched and restored around
 * surface evaluations. Except in the routines that take a row and make it current themselves, the
 * surface must be current beforehand.
 */
#include "igesimport/kernel/surf_query.h"

#include <algorithm>
#include <cmath>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_polyline.h"
#include "igesimport/kernel/crv_solve.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_interp.h"
#include "igesimport/kernel/surf_invert.h"
#include "igesimport/kernel/surf_math.h"
#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

// While nonzero, accept_point also demands that a candidate pass surf_classify_uv. The value
// outlasts the call that sets it: surf_closest_point and surf_closest_point_patches work in
// whichever mode was set last.
int16_t surf_closest_restricted = 0;
// The row accept_point classifies against; read only in restricted mode.
int32_t surf_closest_row = -1;

using namespace surf_math;

namespace {

// Newton start fractions, used in pairs, so a patch or a pair of spans gets up to nine starts
// spread over its interior.
constexpr double STARTS[3] = {0.1, 0.5, 0.9};

int16_t sign_of(double x)
{
    // Values within QUERY_SIGN_ZERO of zero give 0, a third state that the grid tests treat as
    // different from both signs.
    return x > QUERY_SIGN_ZERO ? 1 : (x < -QUERY_SIGN_ZERO ? -1 : 0);
}

void poles_box(const Point3d* p, int n, Point3d* lo, Point3d* hi)
{
    *lo = *hi = p[0];
    // The box is seeded from p[0], so n must be at least 1.
    for (int k = 1; k < n; ++k) {
        minmax_update(p[k].x, &lo->x, &hi->x);
        minmax_update(p[k].y, &lo->y, &hi->y);
        minmax_update(p[k].z, &lo->z, &hi->z);
    }
}

bool unit(const Point3d* d, Point3d* out)
{
    const double L = vec3_length(d);
    // The negated comparison refuses NaN as well as zero length; out is then left unset.
    if (!(L > 0.0) || !std::isfinite(L)) return false;
    *out = {d->x / L, d->y / L, d->z / L};
    return true;
}

// Surface evaluations while a curve is kept at entry 0 write their
// iso-curves at the scratch entry.
struct ScratchEntry {
    // Initialised before the constructor body runs, so it holds the caller's entry. Restoring this
    // value rather than 0 lets scopes nest and covers early returns.
    const int16_t saved = crv_first_pole;
    ScratchEntry() { crv_first_pole = FD_SECOND_CURVE; }
    ~ScratchEntry() { crv_first_pole = saved; }
};

// The whole-net iso-curve of edge e (0: u = 0, 1: u = nu - 3, 2: v = 0,
// 3: v = nv - 3) from entry `at`, model-transformed; its pole count or 0.
int16_t edge_curve(int e, int16_t at)
{
    const SurfCurrent& s = surf_current;
    const int16_t saved = crv_first_pole;
    // The entry is redirected only for the build and put back on success and failure alike, so
    // callers must address the curve by the entry they passed in.
    crv_first_pole = at;
    int ok;
    // The far edge is span nu - 3 at fraction 0: with nu = 7 that is u = 4, the end of the last
    // patch, whose index is 3.
    if (e < 2) ok = surf_net_iso_at_u_model(static_cast<int16_t>(e == 0 ? 0 : s.nu - 3), 0.0, s.first_pole, s.nv, 0, s.model);
    else ok = surf_net_iso_at_v_model(static_cast<int16_t>(e == 2 ? 0 : s.nv - 3), 0.0, s.first_pole, s.nu, 0, s.model);
    crv_first_pole = saved;
    return ok ? crv_pole_count : 0;
}

// Surface parameters of a point of edge e at the running parameter r.
void edge_params(int e, double r, double* u, double* v)
{
    // All values are in span units. With nu = 7, edge 1 at r = 2.5 gives u = 4, v = 2.5.
    const SurfCurrent& s = surf_current;
    *u = e == 0 ? 0.0 : (e == 1 ? s.nu - 3.0 : r);
    *v = e == 2 ? 0.0 : (e == 3 ? s.nv - 3.0 : r);
}

bool accept_point(int16_t i, int16_t j, double d, double best)
{
    // Strictly closer is required, so the first of two equal candidates stays; a NaN distance is
    // refused too.
    if (!(d < best)) return false;
    if (!surf_closest_restricted) return true;
    // The classifier takes parameters over 0..1, hence the division by the span counts: patch 1 at
    // fraction 0.5 with nu = 7 gives 1.5 / 4 = 0.375.
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    return surf_classify_uv(surf_closest_row, (i + newton_x[0]) / U, (j + newton_x[1]) / V) != 0;
}

// The line through the origin along d misses the box in coordinate c.
bool box_rejects(const Point3d& lo, const Point3d& hi, const Point3d& d)
{
    int16_t flags[3];
    box_line_test(&lo, &hi, &d, flags);
    // Both conditions must hold in the same coordinate: the box lies on one side of zero there,
    // and all eight corners gave the same nonzero sign. Some boxes the line misses still get
    // through, which costs Newton time but loses no hit.
    for (int c = 0; c < 3; ++c)
        if (crv_coord(lo, c) * crv_coord(hi, c) > QUERY_BOX_SIDE && flags[c]) return true;
    return false;
}

}  // namespace

int signs_all_equal(const int16_t* signs)
{
    // A zero at the first sample means the derivative vanishes there, so the patch must not be
    // discarded even if all the samples are zero.
    if (signs[0] == 0) return 0;
    for (int k = 1; k < QUERY_SIGN_GRID * QUERY_SIGN_GRID; ++k)
        if (signs[k] != signs[0]) return 0;
    return 1;
}

int signs_cell_changes(int index, const int16_t* signs)
{
    // The index is the cell's low corner; its row and column must both be below QUERY_SIGN_GRID -
    // 1, or the neighbours read belong to another row or lie past the array.
    const int s = signs[index];
    return signs[index + 1] != s || signs[index + QUERY_SIGN_GRID] != s ||
           signs[index + QUERY_SIGN_GRID + 1] != s;
}

// Stationary points of |S - P| by Gauss-Newton, then by the full Newton.
int surf_closest_point_newton(double fu, double fv, const Point3d* rel, double* dist)
{
    // The poles are relative to P, so D is S - P itself. The solution stays in newton_x; dist is
    // written only on success.
    const double t = tol_base;
    newton_x[0] = fu;
    newton_x[1] = fv;
    for (int pass = 0; pass < QUERY_NEWTON_PASSES; ++pass) {
        Point3d D, Su, Sv;
        surf_offset_derivs(newton_x[0], newton_x[1], &D, &Su, &Sv, rel);
        const double lu = vec3_length(&Su), lv = vec3_length(&Sv);
        // Dividing by the tangent's length turns the test into a length along the surface,
        // comparable with tol_base. A vanished tangent counts as satisfied, which avoids dividing
        // by zero at a degenerate edge.
        const double cu = lu > 0.0 ? dot(Su, D) / lu : 0.0, cv = lv > 0.0 ? dot(Sv, D) / lv : 0.0;
        if (std::fabs(cu) < t && std::fabs(cv) < t) {
            *dist = vec3_length(&D);
            return 1;
        }
        // The normal equations for the step that brings S - P closest to zero, without second
        // derivatives. They suit points near the surface; far from it the neglected curvature
        // terms matter.
        set_system2(dot(Su, Su), dot(Su, Sv), dot(Sv, Sv), -dot(Su, D), -dot(Sv, D));
        if (!newton_solve_step(2)) break;
    }
    // The second phase starts again from the caller's estimate, since the first may have wandered
    // off.
    newton_x[0] = fu;
    newton_x[1] = fv;
    for (int pass = 0; pass < QUERY_NEWTON_PASSES; ++pass) {
        Point3d D, Su, Suu, Sv, Svv, Suv;
        surf_patch_derivs2(newton_x[0], newton_x[1], &D, &Su, &Suu, &Sv, &Svv, &Suv, rel);
        const double gu = dot(D, Su), gv = dot(D, Sv);
        if (std::hypot(gu, gv) < 5.0 * t) {
            *dist = vec3_length(&D);
            return 1;
        }
        // The D . Suu, D . Suv and D . Svv terms complete the second derivatives of half the
        // squared distance. Convergence means a stationary point, which may also be a farthest
        // one; the caller's comparison with its best distance decides whether it is of use.
        set_system2(dot(Su, Su) + dot(D, Suu), dot(Su, Sv) + dot(D, Suv), dot(Sv, Sv) + dot(D, Svv), -gu, -gv);
        if (!newton_solve_step(2)) break;
    }
    return 0;
}

int surf_closest_point_patch(int16_t i, int16_t j, const Point3d* rel, double* best, double* u,
                             double* v)
{
    constexpr int G = QUERY_SIGN_GRID;
    // Signs of S . Su and S . Sv, the slopes of half the squared distance in u and v. The first
    // index runs along u, the second along v.
    int16_t su[G * G], sv[G * G];
    for (int a = 0; a < G; ++a)
        for (int b = 0; b < G; ++b) {
            Point3d S;
            surf_patch_derivs(a / double(G - 1), b / double(G - 1), &S, rel);
            sv[G * a + b] = sign_of(dot(S, surf_dv));
            su[G * a + b] = sign_of(dot(S, surf_du));
        }
    // An interior closest point needs both slopes to vanish. If either keeps one sign over the
    // whole grid, the patch is taken to have none and Newton is spared.
    if (signs_all_equal(sv) || signs_all_equal(su)) return 0;
    auto take = [&](double fu, double fv) {
        double d;
        // The outputs change only when a candidate is accepted, so after a failed start u, v and
        // best still belong together.
        if (!surf_closest_point_newton(fu, fv, rel, &d) || !accept_point(i, j, d, *best)) return false;
        *u = i + newton_x[0];
        *v = j + newton_x[1];
        *best = d;
        return true;
    };
    // The centre is tried first. The first accepted start ends the search of this patch; later
    // cells are not compared with it.
    if (take(0.5, 0.5)) return 1;
    // Only cells in which both slopes change sign serve as starts, from their low corner. The
    // divisor 3.0 goes with a grid of four samples a side.
    for (int r = 0; r < G - 1; ++r)
        for (int c = 0; c < G - 1; ++c)
            if (signs_cell_changes(G * r + c, sv) && signs_cell_changes(G * r + c, su) &&
                take(r / 3.0, c / 3.0))
                return 1;
    return 0;
}

void surf_closest_point_patches(const Point3d* P, double* best, double* u, double* v)
{
    const SurfCurrent& s = surf_current;
    Point3d buf[SURF_PATCH_POLES], rel[SURF_PATCH_POLES];
    for (int16_t i = 0; i <= s.nu - 4; ++i)
        for (int16_t j = 0; j <= s.nv - 4; ++j) {
            // best comes in as a bound and shrinks from patch to patch; below tol_base no later
            // patch is worth a search.
            if (*best < tol_base) return;
            if (!surf_load_patch_poles_model(i, j, buf)) continue;
            Point3d lo, hi;
            poles_box(buf, SURF_PATCH_POLES, &lo, &hi);
            // q is the point of the pole box nearest to P. The patch lies within the hull of its
            // poles, so the distance to q is a lower bound for the patch. With a box of 0..10 on
            // each axis and P = (13, 4, -4), q is (10, 4, 0) at distance 5, and a best of 4 skips
            // the patch.
            const Point3d q = {std::clamp(P->x, lo.x, hi.x), std::clamp(P->y, lo.y, hi.y),
                               std::clamp(P->z, lo.z, hi.z)};
            if (!(dist_3d_points(&q, P) <= *best)) continue;
            relative_poles(buf, *P, rel);
            surf_closest_point_patch(i, j, rel, best, u, v);
        }
}

void surf_closest_point(double* u, double* v, double* best, const Point3d* P)
{
    // best must hold a bound on entry; u, v and best stay as they were if no patch beats it.
    surf_closest_point_patches(P, best, u, v);
}

void surf_closest_point_edges(const Point3d* P, double* best, double* u, double* v)
{
    for (int e = 0; e < 4; ++e) {
        // Each edge curve is built at entry 0, over any curve the caller had there. The test n >=
        // 4 below also drops edges that could not be built.
        const int16_t n = edge_curve(e, 0);
        double param, d;
        if (n >= 4 && crv_point_distance(n, P, &param, &d, tol_base) && d < *best) {
            *best = d;
            edge_params(e, param, u, v);
        }
    }
}

void surf_closest_point_with_edges(double* u, double* v, double* best, const Point3d* P)
{
    // The whole surface counts here, so a restriction left by surf_closest_point_trimmed has to be
    // cleared.
    surf_closest_restricted = 0;
    *best = QUERY_START_DISTANCE;
    // The edges go first: they cover closest points on the border, where the slopes need not
    // vanish, and their distance lets the patch pass discard more boxes.
    surf_closest_point_edges(P, best, u, v);
    surf_closest_point_patches(P, best, u, v);
}

int surf_closest_point_trimmed(int32_t row, double* u, double* v, double* best, const Point3d* P)
{
    // Patches and edges are still read from surf_current; the row serves the trimming tests, so it
    // must be the row of the current surface.
    surf_closest_restricted = 1;
    surf_closest_row = row;
    *best = QUERY_START_DISTANCE;
    // Because a later edge must be strictly closer, a tie at a shared corner goes to the v edges.
    for (int e : {2, 3, 0, 1}) {
        TrimIntervals list;
        const int n_int = e >= 2 ? surf_iso_intervals_at_v(row, &list, e == 2 ? 0.0 : 1.0)
                                 : surf_iso_intervals_at_u(row, &list, e == 0 ? 0.0 : 1.0);
        if (n_int <= 0) continue;
        // The edge stays at CRV_SECOND_CURVE for the whole interval loop, as it is evaluated again
        // after each extraction.
        const int16_t n = edge_curve(e, CRV_SECOND_CURVE);
        if (n < 4) continue;
        for (const TrimInterval& r : list) {
            int16_t i0, i1;
            // Interval ends run over 0..1 of the edge. With n = 7, the interval 0.3..0.8 becomes
            // 1.2..3.2: span 1 at 0.2 to span 3 at 0.2.
            const double t0 = param_split((n - 3) * r.start, &i0), t1 = param_split((n - 3) * r.end, &i1);
            if (crv_extract(n, i0, t0, i1, t1) != CRV_DONE) continue;
            double param, d;
            const int16_t np = crv_pole_count;
            if (!crv_point_distance(np, P, &param, &d, tol_base)) continue;
            // The piece runs over [start, end] of the edge; its point goes back
            // to the edge's own parameter, whose point gives the distance.
            const double sn = r.start + (r.end - r.start) * (np > 3 ? param / (np - 3) : 0.0);
            int16_t k;
            // Continuing with n = 7 and 0.3..0.8: a piece of 5 poles has 2 spans, so param 1.0 is
            // halfway, sn is 0.55 and 4 x 0.55 = 2.2 gives span 2 at 0.2. The clamp catches values
            // just outside the edge.
            const double f = param_split((n - 3) * std::clamp(sn, 0.0, 1.0), &k);
            Point3d q;
            crv_eval_point(static_cast<int16_t>(CRV_SECOND_CURVE + k), f, &q);
            const double dq = dist_3d_points(&q, P);
            if (dq < *best) {
                *best = dq;
                edge_params(e, k + f, u, v);
            }
        }
    }
    crv_first_pole = 0;
    surf_closest_point_patches(P, best, u, v);
    // If nothing beat the start distance the result is 0, and u and v were never written.
    return *best < QUERY_START_DISTANCE ? 1 : 0;
}

// ------------------------------------------------------------ line hits

void box_line_corner_test(const Point3d* corner, const Point3d* d, int16_t* flags)
{
    // Each component of corner x d tells on which side of the line the corner lies, seen along
    // that axis.
    const Point3d w = cross(*corner, *d);
    for (int c = 0; c < 3; ++c) {
        const double x = crv_coord(w, c);
        // A cleared flag can't come back, since the sign compared with it is 1 or -1 and never 0.
        if (std::fabs(x) < QUERY_BOX_SIDE || (x > 0.0 ? 1 : -1) != flags[c]) flags[c] = 0;
    }
}

void box_line_test(const Point3d* lo, const Point3d* hi, const Point3d* d, int16_t* flags)
{
    // The first corner sets the signs and the other seven can only confirm or clear them. For a
    // box of 1..2 on each axis and d = (1, 0, 0), corner x d is (0, z, -y), so the flags end as 0,
    // 1, -1 if QUERY_BOX_SIDE is below 1.
    const Point3d w = cross(*lo, *d);
    for (int c = 0; c < 3; ++c) {
        const double x = crv_coord(w, c);
        flags[c] = std::fabs(x) < QUERY_BOX_SIDE ? 0 : (x > 0.0 ? 1 : -1);
    }
    for (int k = 1; k < 8; ++k) {
        // The bits of k pick the corner: k = 5 takes the high x, low y and high z.
        const Point3d corner = {(k & 1) ? hi->x : lo->x, (k & 2) ? hi->y : lo->y, (k & 4) ? hi->z : lo->z};
        box_line_corner_test(&corner, d, flags);
    }
}

int surf_patch_line_hit(int16_t i, int16_t j, double* u, double* v, const Point3d* P,
                        const Point3d* d)
{
    Point3d e, buf[SURF_PATCH_POLES], rel[SURF_PATCH_POLES];
    if (!unit(d, &e) || !surf_load_patch_poles_model(i, j, buf)) return 0;
    // Moving the poles by P puts the line through the origin, as the box tests and
    // surf_pierce_axis_line expect.
    relative_poles(buf, *P, rel);
    Point3d lo, hi;
    poles_box(rel, SURF_PATCH_POLES, &lo, &hi);
    // The pole box costs no surface evaluation, so it goes first; the box of surface samples below
    // is tighter and rejects more.
    if (box_rejects(lo, hi, e)) return 0;
    constexpr int G = QUERY_SIGN_GRID;
    Point3d pts[G * G];
    for (int a = 0; a < G; ++a)
        for (int b = 0; b < G; ++b) surf_patch_derivs(a / double(G - 1), b / double(G - 1), &pts[G * a + b], rel);
    poles_box(pts, G * G, &lo, &hi);
    if (box_rejects(lo, hi, e)) return 0;
    // The first start that pierces wins, so a patch crossed twice yields one hit, not necessarily
    // the one nearer to P.
    for (double a : STARTS)
        for (double b : STARTS)
            if (surf_pierce_axis_line(a, b, &e, rel)) {
                *u = i + newton_x[0];
                *v = j + newton_x[1];
                return 1;
            }
    return 0;
}

int surf_line_hit(double* u, double* v, const Point3d* P, const Point3d* d)
{
    // Returns the first hit in patch order, in span units, without comparing distances along the
    // line.
    for (int16_t i = 0; i <= surf_current.nu - 4; ++i)
        for (int16_t j = 0; j <= surf_current.nv - 4; ++j)
            if (surf_patch_line_hit(i, j, u, v, P, d)) return 1;
    return 0;
}

int surf_line_hit_near(double* u, double* v, const Point3d* P, const Point3d* d)
{
    Point3d e, buf[SURF_PATCH_POLES], rel[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double fu, fv;
    if (!unit(d, &e) || !surf_locate_patch(*u, *v, &fu, &fv, buf, &ci, &cj)) return 0;
    relative_poles(buf, *P, rel);
    // Newton from the estimate itself comes first; it needs neither box tests nor nine starts.
    if (surf_pierce_axis_line(fu, fv, &e, rel)) {
        *u = ci + newton_x[0];
        *v = cj + newton_x[1];
        return 1;
    }
    // The neighbourhood includes the patch itself, now with all its starts. Indices can leave the
    // net, such as -1 beside patch 0, so this depends on surf_load_patch_poles_model returning 0
    // for them.
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
            if (surf_patch_line_hit(static_cast<int16_t>(ci + di), static_cast<int16_t>(cj + dj), u, v, P, d))
                return 1;
    return 0;
}

// ------------------------------------------------------------ curves and edges

int hits_record(double t, double u, double v, SurfEdgeHit* hits, int* count)
{
    // Keeps the lowest and highest t, in ascending order, so hits needs room for two. With
    // QUERY_HIT_SAME below 0.3, the values 0.4, 0.7, 0.5, 0.9 leave 0.4 and 0.9.
    const SurfEdgeHit h = {t, u, v};
    if (*count == 0) {
        hits[0] = h;
        *count = 1;
    } else if (*count == 1) {
        // Several starts converge to the same crossing; without this check one crossing would be
        // stored as two.
        if (std::fabs(t - hits[0].t) < QUERY_HIT_SAME) return 1;
        hits[1] = h;
        if (hits[1].t < hits[0].t) std::swap(hits[0], hits[1]);
        *count = 2;
    } else if (t < hits[0].t) {
        hits[0] = h;
    } else if (t > hits[1].t) {
        hits[1] = h;
    }
    return *count;
}

// Gauss-Newton on r = (C(a) - E(b)) x w, the gap seen along w.
int crv_crv_meet_along(int16_t span_c, double a, int16_t span_e, double b, const Point3d* w)
{
    const double t = tol_base;
    newton_x[0] = a;
    newton_x[1] = b;
    for (int pass = 0; pass < QUERY_MEET_PASSES; ++pass) {
        Point3d C, dC, E, dE;
        crv_eval_point(span_c, newton_x[0], &C);
        crv_eval_deriv1(span_c, newton_x[0], &dC);
        crv_eval_point(span_e, newton_x[1], &E);
        crv_eval_deriv1(span_e, newton_x[1], &dE);
        const Point3d D = sub(C, E), r = cross(D, *w);
        // r vanishes when the gap is parallel to w, so the curves need only cross as seen along w.
        // Its length scales with w, which makes the test a true distance only for a unit w.
        if (vec3_length(&D) < t || vec3_length(&r) < t) return 1;
        const Point3d ja = cross(dC, *w);
        Point3d jb = cross(dE, *w);
        // E is subtracted in D, so its column of the Jacobian carries the opposite sign.
        vec3_scale(&jb, -1.0);
        set_system2(dot(ja, ja), dot(ja, jb), dot(jb, jb), -dot(ja, r), -dot(jb, r));
        if (!newton_solve_step(2)) return 0;
    }
    return 0;
}

int crv_net_curve_hits(int16_t n, int16_t ne, const Point3d* w, int edge, SurfEdgeHit* hits,
                       int* count)
{
    // n poles make n - 3 spans. The first curve is read from entry 0, the edge from
    // CRV_SECOND_CURVE.
    for (int16_t a = 0; a + 3 < n; ++a)
        for (int16_t b = 0; b + 3 < ne; ++b)
            for (double sa : STARTS)
                for (double sb : STARTS)
                    if (crv_crv_meet_along(a, sa, static_cast<int16_t>(CRV_SECOND_CURVE + b), sb, w)) {
                        double u, v;
                        edge_params(edge, b + newton_x[1], &u, &v);
                        // t is normalised over the curve: with n = 7, span 2 at 0.5 gives 2.5 / 4
                        // = 0.625.
                        hits_record((a + newton_x[0]) / (n - 3), u, v, hits, count);
                    }
    return *count;
}

int crv_surface_boundary_hits(int16_t n, const Point3d* w, SurfEdgeHit* hits)
{
    int count = 0;
    if (n < 4 || !fdescr || !fd_range_ok(0, n, CRV_SECOND_CURVE)) return 0;
    // One count serves all four edges, so hits ends with the first and last crossing over the
    // entire boundary. Each edge replaces the previous one at the second entry, while the caller's
    // curve stays at entry 0.
    for (int e = 0; e < 4; ++e) {
        const int16_t ne = edge_curve(e, CRV_SECOND_CURVE);
        if (ne >= 4) crv_net_curve_hits(n, ne, w, e, hits, &count);
    }
    return count;
}

namespace {

// Newton on the closest approach of the curve span and the 4-pole
// iso-curve at the scratch entry: gradient (D . C', -D . E').
int meet_scratch_curve(int16_t span, double t, double s0)
{
    const double tol = 2.0 * tol_base;
    newton_x[0] = t;
    newton_x[1] = s0;
    for (int pass = 0; pass < QUERY_MEET_PASSES; ++pass) {
        Point3d C, dC, ddC, E, dE, ddE;
        crv_eval_point(span, newton_x[0], &C);
        crv_eval_deriv1(span, newton_x[0], &dC);
        crv_eval_deriv2(span, newton_x[0], &ddC);
        crv_eval_point(FD_SECOND_CURVE, newton_x[1], &E);
        crv_eval_deriv1(FD_SECOND_CURVE, newton_x[1], &dE);
        crv_eval_deriv2(FD_SECOND_CURVE, newton_x[1], &ddE);
        const Point3d D = sub(C, E);
        const double g0 = dot(D, dC), g1 = -dot(D, dE);
        // This tests the slope of the squared distance, not the distance: 1 means a closest
        // approach, and the curves may still be apart.
        if (std::fabs(g0) + std::fabs(g1) < tol) return 1;
        const double ce = -dot(dC, dE);
        // D shrinks as E advances, so the curvature term of E enters with a minus while that of C
        // is added.
        set_system2(dot(dC, dC) + dot(D, ddC), ce, dot(dE, dE) - dot(D, ddE), -g0, -g1);
        if (!newton_solve_step(2)) return 0;
    }
    return 0;
}

}  // namespace

int crv_iso_u_meet(int16_t span, double t, double fu, double fv0, const Point3d* buf)
{
    {
        // The inner scope ends before the Newton run, so crv_first_pole is already back when the
        // two curves are evaluated by explicit entry.
        ScratchEntry scratch;
        surf_patch_iso_at_u(fu, buf);
    }
    return meet_scratch_curve(span, t, fv0);
}

int crv_iso_v_meet(int16_t span, double t, double fv, double fu0, const Point3d* buf)
{
    {
        ScratchEntry scratch;
        surf_patch_iso_at_v(fv, buf);
    }
    return meet_scratch_curve(span, t, fu0);
}

int crv_surface_edge_meet(int16_t n, double step, double* s, double* u, double* v)
{
    const SurfCurrent& sc = surf_current;
    if (n < 4 || sc.nu < 4 || sc.nv < 4 || !(step > 0.0) || !std::isfinite(*s)) return 0;
    // The nearest edge within reach.
    int edge = -1;
    // Starting from the reach makes an edge count only if it is closer than that. For u = 0.02, v
    // = 0.97 the distances are 0.02, 0.98, 0.97, 0.03, and edge 0 is chosen if the reach exceeds
    // 0.02.
    double nearest = QUERY_EDGE_NEAR;
    const double dist[4] = {*u, 1.0 - *u, *v, 1.0 - *v};
    for (int e = 0; e < 4; ++e)
        if (dist[e] < nearest) {
            nearest = dist[e];
            edge = e;
        }
    if (edge < 0) return 0;
    const double U = sc.nu - 3.0, V = sc.nv - 3.0;
    const bool along_v = edge < 2;   // an edge u = const runs along v
    const double run = along_v ? *v : *u;
    int16_t k;
    const double fk = param_split((along_v ? V : U) * std::clamp(run, 0.0, 1.0), &k);
    // On a far edge the index is one past the last patch, with fraction 0. The load below takes
    // indices and fractions by address, and the code after it uses whatever it leaves in them.
    int16_t i = along_v ? static_cast<int16_t>(edge == 0 ? 0 : sc.nu - 3) : k;
    int16_t j = along_v ? k : static_cast<int16_t>(edge == 2 ? 0 : sc.nv - 3);
    double fu = along_v ? 0.0 : fk, fv = along_v ? fk : 0.0;
    Point3d buf[SURF_PATCH_POLES];
    if (!surf_load_patch_clamped_model(&i, &fu, &j, &fv, buf)) return 0;
    // Retries walk towards the nearer end of the curve. From s = 0.9 with step 0.04 the tries are
    // 0.9, 0.94 and 0.98; 1.02 would leave the curve and stops the loop, if the try limit has not
    // done so.
    const double dir = *s < 0.5 ? -1.0 : 1.0;
    double cs = std::clamp(*s, 0.0, 1.0);
    for (int attempt = 0; attempt < QUERY_EDGE_TRIES; ++attempt) {
        int16_t span;
        const double t = param_split((n - 3) * cs, &span);
        const int met = along_v ? crv_iso_u_meet(span, t, fu, fv, buf) : crv_iso_v_meet(span, t, fv, fu, buf);
        // s, u and v are written only on success. The coordinate across the edge is set to exactly
        // 0 or 1, so no rounding moves the point off the border.
        if (met) {
            *s = (span + newton_x[0]) / (n - 3);
            if (along_v) {
                *u = edge == 0 ? 0.0 : 1.0;
                *v = (j + newton_x[1]) / V;
            } else {
                *u = (i + newton_x[1]) / U;
                *v = edge == 2 ? 0.0 : 1.0;
            }
            return 1;
        }
        const double next = cs + dir * step;
        if (next < 0.0 || next > 1.0) break;
        cs = next;
    }
    return 0;
}

// ------------------------------------------------------------ curves on surfaces

// Common point of the surface patch and the curve span at entry 0 by a
// 3 x 3 Newton on |S(fu, fv) - C(t)|^2: Gauss-Newton first, then with the
// second derivatives.
int surf_curve_surface_newton(double fu, double fv, int16_t span, double t, const Point3d* buf,
                              double* dist)
{
    // Both phases start from the caller's values; a failed solve leaves only the current phase.
    for (int phase = 0; phase < 2; ++phase) {
        newton_x[0] = fu;
        newton_x[1] = fv;
        newton_x[2] = t;
        for (int pass = 0; pass < QUERY_CURVE_PASSES; ++pass) {
            Point3d S, Su, Suu, Sv, Svv, Suv, C, dC, ddC;
            {
                ScratchEntry scratch;
                surf_patch_derivs2(newton_x[0], newton_x[1], &S, &Su, &Suu, &Sv, &Svv, &Suv, buf);
            }
            crv_eval_point(span, newton_x[2], &C);
            crv_eval_deriv1(span, newton_x[2], &dC);
            crv_eval_deriv2(span, newton_x[2], &ddC);
            const Point3d D = sub(S, C);
            const double g[3] = {dot(D, Su), dot(D, Sv), -dot(D, dC)};
            const double d = vec3_length(&D);
            if (d < tol_base || std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) < QUERY_CURVE_GRADIENT) {
                *dist = d;
                // A solution outside the span's allowed range of t is refused at once, without
                // trying the second phase; dist is set even then.
                return newton_x[2] >= QUERY_CURVE_LO && newton_x[2] <= QUERY_CURVE_HI ? 1 : 0;
            }
            double H[3][3] = {{dot(Su, Su), dot(Su, Sv), -dot(Su, dC)},
                              {dot(Su, Sv), dot(Sv, Sv), -dot(Sv, dC)},
                              {-dot(Su, dC), -dot(Sv, dC), dot(dC, dC)}};
            if (phase == 1) {
                H[0][0] += dot(D, Suu);
                H[0][1] += dot(D, Suv);
                H[1][0] += dot(D, Suv);
                H[1][1] += dot(D, Svv);
                // The third unknown moves C, which enters D negatively, so its second derivative
                // is subtracted.
                H[2][2] -= dot(D, ddC);
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) newton_jac[r][c] = H[r][c];
                newton_jac[r][3] = -g[r];
            }
            if (!newton_solve_step(3)) break;
        }
    }
    return 0;
}

namespace {

int curve_through(int32_t row, int16_t n, const double* uv, double tol, const Point3d* start,
                  const Point3d* end)
{
    // The range check asks for n + 2 entries, the pole count of the finished curve. The row
    // becomes the current surface and remains so for the caller.
    if (n < 2 || !uv || !fdescr || !fd_range_ok(0, n + 2, FD_SECOND_CURVE) || !surf_set_current(row, 0.0))
        return 0;
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    CrvScratchRows rows;
    Point3d su0 = {0, 0, 0}, sv0 = su0, su1 = su0, sv1 = su0;
    {
        ScratchEntry scratch;
        for (int k = 0; k < n; ++k) {
            double fu, fv;
            if (!surf_locate_patch(U * uv[2 * k], V * uv[2 * k + 1], &fu, &fv, buf, &ci, &cj)) return 0;
            Point3d S;
            surf_patch_derivs(fu, fv, &S, buf);
            if (db_Create_Pole_C_Spline_Tmp(&S) < 0) return 0;
            // surf_du and surf_dv are overwritten at the next point, so the end derivatives are
            // copied now. With n = 2 the two points fill one pair each.
            if (k == 0) {
                su0 = surf_du;
                sv0 = surf_dv;
            }
            if (k == n - 1) {
                su1 = surf_du;
                sv1 = surf_dv;
            }
        }
    }
    // The end tangents: the surface derivatives along the first and last
    // polyline steps, per span of the new curve.
    auto along = [&](const Point3d& su, const Point3d& sv, int a, int b) {
        // Chain rule: the parameter step in span units times the surface derivatives. Each pair of
        // neighbouring points spans one unit of the new curve; with U = 4, u going from 0.25 to
        // 0.5 makes du = 1.
        const double du = U * (uv[2 * b] - uv[2 * a]), dv = V * (uv[2 * b + 1] - uv[2 * a + 1]);
        return Point3d{dv * sv.x + du * su.x, dv * sv.y + du * su.y, dv * sv.z + du * su.z};
    };
    // The switches are restored after the interpolation whether or not it succeeded; the tangent
    // vectors themselves are not.
    const int16_t start_on = crv_start_tangent_on, end_on = crv_end_tangent_on;
    crv_start_tangent = start ? *start : along(su0, sv0, 0, 1);
    crv_end_tangent = end ? *end : along(su1, sv1, n - 2, n - 1);
    crv_start_tangent_on = crv_end_tangent_on = 1;
    crv_first_pole = 0;
    const int ok = crv_interpolate(n, rows.first);
    crv_start_tangent_on = start_on;
    crv_end_tangent_on = end_on;
    if (!ok) return 0;
    // n points and two end tangents give n + 2 poles: 5 points make 7 poles and 4 spans, one per
    // pair of points.
    crv_pole_count = static_cast<int16_t>(n + 2);

    for (int16_t k = 0; k + 1 < n; ++k) {
        // The mean of the two end parameters, in span units, is the estimate for the middle of the
        // span.
        const double mu = U * (uv[2 * k] + uv[2 * k + 2]) / 2.0, mv = V * (uv[2 * k + 1] + uv[2 * k + 3]) / 2.0;
        double fu, fv, d;
        bool on = false;
        {
            ScratchEntry scratch;
            // Cheap check first: one common point near mid-span, within tol, passes the span. Only
            // if that fails are three points projected.
            if (surf_locate_patch(mu, mv, &fu, &fv, buf, &ci, &cj))
                on = surf_curve_surface_newton(fu, fv, k, 0.5, buf, &d) && d <= tol;
        }
        if (on) continue;
        for (double t : {0.33, 0.5, 0.8}) {
            Point3d Q;
            crv_eval_point(k, t, &Q);
            // Set afresh for each sample because the projection may overwrite it. One sample
            // without a surface point within tol fails the whole curve, though its poles remain at
            // entry 0.
            double est[2] = {mu, mv};
            ScratchEntry scratch;
            if (!surf_project_point_near(&Q, est, tol)) return 0;
        }
    }
    return 1;
}

}  // namespace

int surf_curve_through_uv(int32_t row, int16_t n, const double* uv, double tol)
{
    return curve_through(row, n, uv, tol, nullptr, nullptr);
}

int surf_curve_through_uv_tangents(int32_t row, int16_t n, const double* uv, double tol,
                                   const Point3d* start, const Point3d* end)
{
    // Both tangents are required here; a null would otherwise make curve_through derive that end
    // from the surface.
    if (!start || !end) return 0;
    return curve_through(row, n, uv, tol, start, end);
}

int surf_fit_through_uv(int32_t row, int16_t n, const double* uv, double tol)
{
    if (n < 2 || !uv || !surf_set_current(row, 0.0)) return 0;
    // The samples go into an array of their own, which each exit below has to free.
    Point3d* pts = static_cast<Point3d*>(s_lib_alloc(static_cast<uint32_t>(n), sizeof(Point3d), ""));
    if (!pts) return 0;
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    for (int k = 0; k < n; ++k) {
        double fu, fv;
        if (!surf_locate_patch(U * uv[2 * k], V * uv[2 * k + 1], &fu, &fv, buf, &ci, &cj)) {
            s_lib_free(pts, "");
            return 0;
        }
        surf_patch_derivs(fu, fv, &pts[k], buf);
    }
    // Here tol goes to the curve approximation of the sampled points; unlike curve_through,
    // nothing afterwards compares the curve with the surface between them.
    const int r = crv_approx_points(n, pts, tol);
    s_lib_free(pts, "");
    return r;
}
