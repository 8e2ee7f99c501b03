/*
 * Computes bounding boxes of spline surfaces, trimmed or not, and merges the stored boxes over a
 * piece or the whole model. surf_update_box widens one lo/hi pair in stages: border lines, contour
 * images, then the extremes inside the patches, and stores the result as floats. The order saves
 * work, because a patch whose poles already lie in the box is skipped. The stages share
 * surf_current for the surface and the first entries of fdescr for the iso-curve in hand, so a
 * curve must be read before the next one is made. The merging functions use the stored boxes and
 * do not recompute them. A few small surface helpers follow at the end.
 */
#include "igesimport/kernel/surf_box.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_solve.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_interp.h"
#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"

namespace {

constexpr double BOX_EMPTY = 3.4028234663852886e38;   // the largest float

// An empty box has its minima above its maxima, which is what box_valid rejects; one inverted axis
// is enough for that.
void box_empty(double* lo, double* hi)
{
    for (int m = 0; m < 3; ++m) {
        lo[m] = BOX_EMPTY;
        hi[m] = -BOX_EMPTY;
    }
}

bool box_valid(const double* lo, const double* hi)
{
    return lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2];
}

void box_add(const Point3d& p, double* lo, double* hi)
{
    minmax_update(p.x, &lo[0], &hi[0]);
    minmax_update(p.y, &lo[1], &hi[1]);
    minmax_update(p.z, &lo[2], &hi[2]);
}

// The float at or below x (at or above for up): a stored box still holds
// every point it was computed from.
float to_float(double x, bool up)
{
    if (std::isnan(x)) return static_cast<float>(x);
    float f = static_cast<float>(x);
    // The cast rounds to the nearest float, which may fall on the wrong side of x by less than one
    // step. As a minimum, 0.1 becomes 0.1000000015 and is moved one float down; as a maximum it is
    // kept.
    if (up && static_cast<double>(f) < x) f = std::nextafter(f, FLT_MAX);
    if (!up && static_cast<double>(f) > x) f = std::nextafter(f, -FLT_MAX);
    return f;
}

void store_box(SSplineRec* rec, const double* lo, const double* hi)
{
    if (!box_valid(lo, hi)) {
        box_init(&rec->box);
        return;
    }
    for (int m = 0; m < 3; ++m) {
        rec->box.min[m] = to_float(lo[m], false);
        rec->box.max[m] = to_float(hi[m], true);
    }
}

double pole_coord(int k, int m)
{
    return crv_coord(fdescr[k], m);
}

// The surface point at (u, v) in span units, without the model transform.
bool surface_point(double u, double v, Point3d* out, Point3d* buf, int16_t* ci, int16_t* cj)
{
    // Callers start ci and cj at -1 and pass them along with the same buf from call to call, so
    // the three have to stay together.
    double fu, fv;
    if (!surf_locate_patch_local(u, v, &fu, &fv, buf, ci, cj)) return false;
    surf_patch_iso_at_v(fv, buf);
    crv_eval_point(crv_first_pole, fu, out);
    return true;
}

// One boundary line: the points of its iso-curve at the ends of its inside
// intervals. k = 0: the line u = c (curve along v), else v = c.
void add_boundary(int32_t row, int k, double c, double* lo, double* hi)
{
    const SurfCurrent& s = surf_current;
    TrimIntervals list;
    const int n = k == 0 ? surf_iso_intervals_at_u(row, &list, c) : surf_iso_intervals_at_v(row, &list, c);
    if (n <= 0) return;
    const double U = s.nu - 3.0, V = s.nv - 3.0;
    // The far border is span n - 3 at fraction 0, the end of the last span. With nu = 7 there are
    // 4 spans, and u = 1 is span 4, fraction 0.
    const int16_t span = static_cast<int16_t>(c == 0.0 ? 0 : (k == 0 ? s.nu - 3 : s.nv - 3));
    const bool net = k == 0 ? surf_net_iso_at_u(span, 0.0, s.first_pole, s.nv, 0) != 0
                            : surf_net_iso_at_v(span, 0.0, s.first_pole, s.nu, 0) != 0;
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    for (const TrimInterval& r : list)
        for (double e : {r.start, r.end}) {
            // Interval ends are fractions of the line, scaled here to span units. With V = 4, e =
            // 0.625 gives 2.5, which is span 2 at t = 0.5. Extremes between the ends are left to
            // the patch edges.
            const double run = (k == 0 ? V : U) * e;
            if (net) {
                int16_t i;
                const double t = param_split(run, &i);
                box_add_curve_point(i, t, lo, hi);
            } else {
                // Beyond the pole buffer: the same point from its patch.
                Point3d p;
                const double fixed = c * (k == 0 ? U : V);
                if (k == 0 ? surface_point(fixed, run, &p, buf, &ci, &cj)
                           : surface_point(run, fixed, &p, buf, &ci, &cj))
                    box_add(p, lo, hi);
            }
        }
}

// A negative row turns off the region test for the extremes found. A patch whose poles cannot be
// loaded adds nothing.
void add_patches(int32_t row, double* lo, double* hi)
{
    const SurfCurrent& s = surf_current;
    Point3d buf[SURF_PATCH_POLES];
    for (int16_t i = 0; i < s.nu - 3; ++i)
        for (int16_t j = 0; j < s.nv - 3; ++j)
            if (surf_load_patch_poles(i, j, buf)) box_add_patch_extremes(lo, hi, buf, row, i, j);
}

// Fallback when the trimmed pass gave no valid box, either because the contours failed their check
// or because no point was found inside. It starts again from an empty box and takes the four
// corners and the extremes of the full surface.
void untrimmed_box(double* lo, double* hi)
{
    const SurfCurrent& s = surf_current;
    box_empty(lo, hi);
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    const double U = s.nu - 3.0, V = s.nv - 3.0;
    for (double u : {0.0, U})
        for (double v : {0.0, V}) {
            Point3d p;
            if (surface_point(u, v, &p, buf, &ci, &cj)) box_add(p, lo, hi);
        }
    add_patches(-1, lo, hi);
}

// Coordinate m of all 16 poles lies in the box, so the patch does.
bool poles_in_box(const Point3d* P, int m, const double* lo, const double* hi)
{
    for (int k = 0; k < SURF_PATCH_POLES; ++k) {
        const double x = crv_coord(P[k], m);
        // Written as a negated test so that a NaN coordinate counts as outside and the patch is
        // still examined.
        if (!(x >= lo[m] && x <= hi[m])) return false;
    }
    return true;
}

// Newton on the gradient of coordinate m inside the patch from the nine
// starts; every stationary point reached counts (a patch may hold a peak
// and a pit).
void interior_extremes(int m, double* lo, double* hi, const Point3d* P, int32_t row, double i,
                       double j)
{
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    const double starts[3] = {0.1, 0.5, 0.9};
    for (double o : starts)
        for (double s : starts) {
            newton_x[0] = o;
            newton_x[1] = s;
            for (int pass = 0; pass < BOX_NEWTON_PASSES; ++pass) {
                const double xu = newton_x[0], xv = newton_x[1];
                surf_patch_iso_at_u_coord(xu, m, P);
                // Both derivatives along v are read before the next call, which puts the curve
                // along u into the same fdescr entries.
                const double gv = crv_eval_deriv1_coord(0, xv, m), gvv = crv_eval_deriv2_coord(0, xv, m);
                surf_patch_iso_at_v_coord(xv, m, P);
                const double gu = crv_eval_deriv1_coord(0, xu, m), guu = crv_eval_deriv2_coord(0, xu, m);
                if (std::hypot(gu, gv) < BOX_STATIONARY_FACTOR * tol_base) {
                    // The entries still hold the curve at v = xv, so evaluating it at xu gives the
                    // surface coordinate. That is why the mixed derivative is prepared afterwards.
                    // A saddle may be reported too; it does no harm, being a value the surface
                    // takes.
                    box_add_extreme_value(0, xu, m, &lo[m], &hi[m], row, (i + xu) / U, (j + xv) / V);
                    break;
                }
                surf_patch_dv_iso_coord(xv, m, P);
                const double guv = crv_eval_deriv1_coord(0, xu, m);
                // Newton system for a zero gradient: the second derivatives times the step equal
                // minus the gradient. The mixed derivative guv fills both off-diagonal cells.
                newton_jac[0][0] = guu;
                newton_jac[0][1] = guv;
                newton_jac[0][2] = -gu;
                newton_jac[1][0] = guv;
                newton_jac[1][1] = gvv;
                newton_jac[1][2] = -gv;
                // A singular or diverged step gives up this start and goes on with the next one.
                if (!newton_solve_step(2)) break;
            }
        }
}

// Bisection of the directional derivative on [t0, t1] (f0 its sign at t0):
// the point where it vanishes (or the bracket is narrow enough) widens the
// box when it lies in the region.
void bisect_extreme(int m, double ua, double va, double ub, double vb, double t0, double f0,
                    double t1, double* lo, double* hi, int32_t row, Point3d* buf, int16_t* ci,
                    int16_t* cj)
{
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    for (int step = 0; step < BOX_BISECT_STEPS; ++step) {
        const double mid = t0 + (t1 - t0) / 2.0;
        const double f = surf_dir_derivative(m, ua, va, ub, vb, mid, buf, ci, cj);
        if (std::fabs(f) >= tol_base && t1 - t0 >= BOX_BISECT_WIDTH) {
            // The end with the same sign as f0 moves, so the sign change stays between t0 and t1
            // and f0 remains valid for the new t0.
            if ((f > 0.0) == (f0 > 0.0)) t0 = mid;
            else t1 = mid;
            continue;
        }
        const double u = ua + mid * (ub - ua), v = va + mid * (vb - va);
        double fu, fv;
        // If the steps run out before the derivative or the bracket is small enough, this part is
        // not reached and the box stays as it was.
        if (surf_locate_patch_local(u, v, &fu, &fv, buf, ci, cj)) {
            surf_patch_iso_at_v_coord(fv, m, buf);
            box_add_extreme_value(0, fu, m, &lo[m], &hi[m], row, u / U, v / V);
        }
        return;
    }
}

}  // namespace

int surf_update_box(int32_t row)
{
    SSplineRec* rec = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
    if (!rec) return 0;
    surf_current.nu = rec->nu;
    surf_current.nv = rec->nv;
    surf_current.first_pole = rec->first_pole;
    const int16_t contours = rec->contour_count;
    const int32_t first_contour = rec->first_contour;
    double lo[3], hi[3];
    box_empty(lo, hi);
    // An untrimmed surface takes this path too, without the contour stage. Contours that fail the
    // check skip it altogether, which leaves the box empty for the fallback below.
    if (contours <= 0 || trim_contours_ok(first_contour, contours)) {
        add_boundary(row, 0, 0.0, lo, hi);
        add_boundary(row, 0, 1.0, lo, hi);
        add_boundary(row, 1, 0.0, lo, hi);
        add_boundary(row, 1, 1.0, lo, hi);
        if (contours > 0) {
            surf_current.offset = 0.0;
            Point3d buf[SURF_PATCH_POLES];
            int16_t ci = -1, cj = -1;
            for (int r = 0; r < contours; ++r) {
                const ContRec* c = static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, first_contour + r));
                box_add_contour_image(c->first_point, c->count, lo, hi, row, &ci, &cj, buf);
            }
        }
        // Comes last because the points added above let many patches pass the pole test at once.
        add_patches(row, lo, hi);
    }
    if (!box_valid(lo, hi)) untrimmed_box(lo, hi);
    // The record is looked up again, so the pointer from the start is not relied on after the
    // calls in between.
    store_box(static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row)), lo, hi);
    return 1;
}

void box_add_curve_point(int16_t span, double t, double* lo, double* hi)
{
    Point3d p;
    crv_eval_point(static_cast<int16_t>(crv_first_pole + span), t, &p);
    box_add(p, lo, hi);
}

void box_add_patch_extremes(double* lo, double* hi, const Point3d* P, int32_t row, double i,
                            double j)
{
    for (int m = 0; m < 3; ++m) {
        if (poles_in_box(P, m, lo, hi)) continue;
        for (double f : {0.0, 1.0}) {
            // Makes the patch edge u = f as a curve along v, hence direction 1 with i + f as the
            // fixed value. For i = 2 and f = 1 the fixed value is 3. The second loop does the same
            // with the roles of u and v exchanged.
            surf_patch_iso_at_u_coord(f, m, P);
            box_add_edge_extremes(m, &lo[m], &hi[m], row, 1, i + f, j);
        }
        for (double f : {0.0, 1.0}) {
            surf_patch_iso_at_v_coord(f, m, P);
            box_add_edge_extremes(m, &lo[m], &hi[m], row, 0, j + f, i);
        }
        // The interior may still reach beyond the box whatever the edges
        // showed (an edge inside the box reports no stationary point).
        if (!poles_in_box(P, m, lo, hi)) interior_extremes(m, lo, hi, P, row, i, j);
    }
}

// The derivative of a cubic's coordinate vanishes where a t^2 + 2 b t + c
// = 0 (the poles' differences of the uniform basis).
int box_add_edge_extremes(int m, double* lo_m, double* hi_m, int32_t row, int16_t direction,
                          double fixed, double running)
{
    if (!fdescr) return 0;
    const double p0 = pole_coord(0, m), p1 = pole_coord(1, m), p2 = pole_coord(2, m),
                 p3 = pole_coord(3, m);
    bool inside = true;
    // The poles are read from entries 0 to 3, whatever crv_first_pole is. If they lie within the
    // bounds so does the edge, and 0 is answered without looking for roots.
    for (double p : {p0, p1, p2, p3}) inside = inside && p >= *lo_m && p <= *hi_m;
    if (inside) return 0;
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3, b = p0 - 2.0 * p1 + p2, c = p2 - p0;
    double roots[2];
    int n = 0;
    if (a != 0.0) {
        const double D = b * b - a * c;
        if (D > 0.0) {
            roots[n++] = (-b + std::sqrt(D)) / a;
            roots[n++] = (-b - std::sqrt(D)) / a;
        } else if (D == 0.0) {
            roots[n++] = -b / a;
        }
    } else if (b != 0.0) {
        // With a = 0 the derivative is linear. Poles 0, 1, 1, 0 give a = 0, b = -1, c = 1 and the
        // root -1 / -2 = 0.5, the top of the arch. If b is 0 as well, the slope is constant and
        // there is no root to add.
        roots[n++] = -c / (2.0 * b);
    }
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    int any = 0;
    for (int k = 0; k < n; ++k) {
        const double t = roots[k];
        // Back to fractions of the whole surface for the region test. With U = 4, running = 2 and
        // t = 0.5 this gives u = 0.625.
        const double u = direction ? fixed / U : (running + t) / U;
        const double v = direction ? (running + t) / V : fixed / V;
        any |= box_add_extreme_value(0, t, m, lo_m, hi_m, row, u, v);
    }
    return any;
}

int box_add_extreme_value(int16_t span, double t, int m, double* lo_m, double* hi_m, int32_t row,
                          double u, double v)
{
    // The negated comparison also turns away a NaN parameter.
    if (!(std::fabs(t - 0.5) < 0.5 + crv_knot_tolerance())) return 0;
    const double x = crv_eval_coord(span, t, m);
    // The return value below tells that the parameter lies in the span, not that the box grew: a
    // point outside the trimmed region still answers 1.
    if (row < 0 || surf_classify_uv(row, u, v) != 0) minmax_update(x, lo_m, hi_m);
    return 1;
}

void box_add_contour_image(int32_t first, int16_t count, double* lo, double* hi, int32_t row,
                           int16_t* ci, int16_t* cj, Point3d* buf)
{
    const SurfCurrent& s = surf_current;
    const double U = s.nu - 3.0, V = s.nv - 3.0;
    const int max_pieces = std::max<int>(s.nu, s.nv);
    // True when both values lie on the same border of the parameter square, near 0 or near 1.
    auto on_border = [](double a, double b) {
        return std::fabs(a - b) < BOX_BORDER_LOW && (a < BOX_BORDER_LOW || a > BOX_BORDER_HIGH);
    };
    bool need_start = true;
    for (int k = 0; k + 1 < count; ++k) {
        const LimRec* pa = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, first + k));
        const LimRec* pb = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, first + k + 1));
        if (!pa || !pb) return;
        const LimRec a = *pa, b = *pb;
        // A stretch along the border is covered by the border lines and the patch edges. No end
        // point is added for it, so the next stretch has to add its own start.
        if (on_border(a.u, b.u) || on_border(a.v, b.v)) {
            need_start = true;
            continue;
        }
        Point3d p;
        if (need_start && surface_point(U * a.u, V * a.v, &p, buf, ci, cj)) box_add(p, lo, hi);
        need_start = false;
        if (surface_point(U * b.u, V * b.v, &p, buf, ci, cj)) box_add(p, lo, hi);

        const double span_len = std::max(U * std::fabs(b.u - a.u), V * std::fabs(b.v - a.v));
        int N = 1;
        // Cuts the stretch so that a piece spans at most about one patch, up to the cap: a length
        // of 2.3 spans gives trunc(3.3) = 3 pieces. A length that is not finite must not reach the
        // integer cast and leaves one piece.
        if (std::isfinite(span_len)) N = static_cast<int>(std::min<double>(std::trunc(span_len + 1.0), max_pieces));
        N = std::max(N, 1);
        for (int piece = 0; piece < N; ++piece) {
            // The end of one piece and the start of the next come from the same formula, so no gap
            // opens between them.
            const double ua = U * (a.u + (b.u - a.u) * piece / N), va = V * (a.v + (b.v - a.v) * piece / N);
            const double ub = U * (a.u + (b.u - a.u) * (piece + 1) / N),
                         vb = V * (a.v + (b.v - a.v) * (piece + 1) / N);
            for (int m = 0; m < 3; ++m) {
                // Every sign change of the derivative along the piece, probed
                // on sub-intervals: one piece may hold several extremes.
                double ta = 0.0, fa = surf_dir_derivative(m, ua, va, ub, vb, 0.0, buf, ci, cj);
                for (int q = 1; q <= BOX_PIECE_PROBES; ++q) {
                    const double tb = static_cast<double>(q) / BOX_PIECE_PROBES;
                    const double fb = surf_dir_derivative(m, ua, va, ub, vb, tb, buf, ci, cj);
                    if (fa * fb < 0.0) bisect_extreme(m, ua, va, ub, vb, ta, fa, tb, lo, hi, row, buf, ci, cj);
                    ta = tb;
                    fa = fb;
                }
            }
        }
    }
}

double surf_dir_derivative(int m, double ua, double va, double ub, double vb, double t,
                           Point3d* buf, int16_t* ci, int16_t* cj)
{
    double fu, fv;
    // A point without a patch answers 0, which the probing loop does not take for a sign change.
    if (!surf_locate_patch_local(ua + t * (ub - ua), va + t * (vb - va), &fu, &fv, buf, ci, cj))
        return 0.0;
    surf_patch_iso_at_v_coord(fv, m, buf);
    // Read before the next call reuses the entries for the curve along v.
    const double gu = crv_eval_deriv1_coord(0, fu, m);
    surf_patch_iso_at_u_coord(fu, m, buf);
    const double gv = crv_eval_deriv1_coord(0, fv, m);
    // Chain rule along the line from (ua, va) to (ub, vb), with t running from 0 to 1. A line at
    // constant u leaves just the v term.
    return (vb - va) * gv + (ub - ua) * gu;
}

// ------------------------------------------------------------ further operations

double surf_signed_by_orientation(int16_t flag, int32_t row, double x)
{
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    const bool oriented = s && s->flag != 0;
    // The sign turns when both flags are set or both are clear; a row that does not exist counts
    // as clear. With flag 0 and a surface flag of 0, x = 2 gives -2.
    return (flag != 0) == oriented ? -x : x;
}

// Apply it once to a raw type: 6 gives 7, and 7 passed in again would give 13.
int16_t elem_type_class(int16_t type)
{
    if (type == 5) return 3;
    if (type == 6) return 7;
    if (type == 7) return 13;
    if (type >= 8 && type <= 20) return 21;
    return type;
}

int max_with_flag(int16_t a, int16_t b, int16_t flag, int16_t* out)
{
    *out = std::max(a, b);
    // Answers 1 when flag is set and the two values are equal or one of them is 4; the maximum is
    // written in either case.
    return flag != 0 && (a == b || a == 4 || b == 4) ? 1 : 0;
}

void surf_bilinear_patch_poles(const Point3d* a, const Point3d* b, const Point3d* c,
                               const Point3d* d, Point3d* out)
{
    auto mix = [](double wa, const Point3d* pa, double wb, const Point3d* pb, double wc,
                  const Point3d* pc, double wd, const Point3d* pd) {
        return Point3d{(wa * pa->x + wb * pb->x + wc * pc->x + wd * pd->x) / 16.0,
                       (wa * pa->y + wb * pb->y + wc * pc->y + wd * pd->y) / 16.0,
                       (wa * pa->z + wb * pb->z + wc * pc->z + wd * pd->z) / 16.0};
    };
    // The two-point rule (5a - b) / 4 applied in both directions, hence the weights 25, -5, -5 and
    // 1 over 16. With a = b = c = 0 and d = 16 the blocks are 1, -5, -5 and 25, and the patch
    // takes the values 0 and 16 at the corners a and d.
    const Point3d block[2][2] = {
        {mix(25, a, -5, b, -5, c, 1, d), mix(-5, a, 25, b, 1, c, -5, d)},
        {mix(-5, a, 1, b, 25, c, -5, d), mix(1, a, -5, b, -5, c, 25, d)}};
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) out[4 * k + l] = block[k / 2][l / 2];
}

namespace {

void add_surface_box(int32_t row, FloatBox* out)
{
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    const ElementHeader* h = db_Get_Header(DB_S_SPLINE, row);
    // Surfaces without a header, in state 0 or with an empty box are left out of the merge.
    if (!s || !h || hdr_state(h) == 0 || box_is_empty(&s->box)) return;
    FloatBox b;
    model_transform_box(&b, &s->box, h->model);
    box_merge(out, &b);
}

// Minima down and maxima up to whole numbers; a value within the base
// tolerance of the neighbouring whole number is taken as it.
void round_box(FloatBox* b)
{
    if (box_is_empty(b)) return;
    const double t = tol_base;
    for (int m = 0; m < 3; ++m) {
        const double lo = b->min[m], hi = b->max[m];
        // If the tolerance were 0.001, a minimum of 2.9995 would become 3 and 2.4 would become 2;
        // a maximum of 7.0004 would become 7 and 7.2 would become 8. So the rounded box may cut
        // off less than the tolerance.
        b->min[m] = static_cast<float>(std::ceil(lo) - lo < t ? std::ceil(lo) : std::floor(lo));
        b->max[m] = static_cast<float>(hi - std::floor(hi) < t ? std::floor(hi) : std::ceil(hi));
    }
}

const PieceRec* piece_record(int32_t piece)
{
    return static_cast<const PieceRec*>(db_row(DB_PIECE, piece));
}

}  // namespace

void surfs_box(FloatBox* out)
{
    box_init(out);
    if (!db_type_open(DB_S_SPLINE)) return;
    for (int32_t r = 0; r < db_types[DB_S_SPLINE].row_count; ++r) add_surface_box(r, out);
}

void surfs_box_rounded(FloatBox* out)
{
    surfs_box(out);
    round_box(out);
}

double surfs_max_z()
{
    // With no surface to merge, the answer is whatever maximum box_init put into the empty box.
    FloatBox b;
    surfs_box(&b);
    return b.max[2];
}

int piece_box(int32_t piece, FloatBox* out)
{
    box_init(out);
    const PieceRec* p = piece_record(piece);
    if (!p) return 0;
    // A null row list ends the loop at once. The answer is still 1, with an empty box, because the
    // piece itself exists.
    for (int k = 0; k < p->count && p->rows; ++k) add_surface_box(p->rows[k], out);
    return 1;
}

int piece_box_rounded(int32_t piece, FloatBox* out)
{
    const int r = piece_box(piece, out);
    round_box(out);
    return r;
}

double piece_max_z(int32_t piece)
{
    FloatBox b;
    piece_box(piece, &b);
    return b.max[2];
}

int surf_select_net_iso_curve(double s)
{
    surf_use_slot_b();
    const SurfCurrent& cur = surf_current;
    SurfIsoSelection& sel = surf_iso_selection;
    const int16_t n = sel.direction ? cur.nv : cur.nu;
    // Fewer than 4 poles make no span, and a NaN or infinite s has to be stopped before it is
    // split into a span index.
    if (n < 4 || !std::isfinite(s)) return 0;
    int16_t span;
    double t;
    // The far end is taken as the last span at t = 1, so the stored span stays a real one. With n
    // = 7, s = 1 gives span 3 at t = 1, while s = 0.5 gives span 2 at t = 0.
    if (std::fabs(s - 1.0) < crv_knot_tolerance()) {
        span = static_cast<int16_t>(n - 4);
        t = 1.0;
    } else {
        t = param_split((n - 3) * std::clamp(s, 0.0, 1.0), &span);
    }
    sel.span = span;
    sel.fraction = t;
    // Sends the curve to its own entries of fdescr. crv_first_pole is 0 on return, whatever it was
    // before the call.
    crv_first_pole = SURF_ISO_CURVE_ENTRY;
    const int ok = sel.direction ? surf_net_iso_at_v_model(span, t, cur.first_pole, cur.nu, 0, cur.model)
                                 : surf_net_iso_at_u_model(span, t, cur.first_pole, cur.nv, 0, cur.model);
    surf_slot_b_set_pole_count(crv_pole_count);
    crv_first_pole = 0;
    return ok;
}
