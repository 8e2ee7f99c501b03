/*
 * Evaluates points and derivatives of uniform cubic B-spline spans held in fdescr, and builds on
 * them a test for spans that fold back and the search for a curve's plane and its extent there. A
 * span is named by the entry of its first pole, and the point and derivative calls all go through
 * eval_span, which treats knots separately. The plane functions first load an element's poles at
 * entry 0, overwriting what was there, and pass them one by one to a collector or a range. The
 * rest are small interval, box, triangle and distance helpers that share tol_base.
 */
#include "igesimport/kernel/crv_eval.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

// Pole count of the curve last loaded or made, shared with the conversion code; a curve of n poles
// has n - 3 spans.
int16_t crv_pole_count = 0;

namespace {

// Roots of a span's coordinate derivative count inside this widened [0, 1].
constexpr double FOLD_ROOT_LO = -1e-6;
constexpr double FOLD_ROOT_HI = 1.000001;
// A tangent turning back by more than this cosine folds the span.
constexpr double FOLD_BACK_COS = -0.9;
// Loop test: the first and last tangents lie within 60 degrees of each other while the middle one
// is more than 120 degrees from the last.
constexpr double FOLD_LOOP_COS = 0.5;

// The four poles of a span, or null when the span does not lie inside the
// buffer (the program never asks for one; we answer a zero result then).
const Point3d* span_poles(int16_t span, bool knot)
{
    // A knot needs three poles instead of four, so the final knot of a curve that ends at the
    // buffer's end can still be evaluated.
    const int last = span + (knot ? 2 : 3);
    if (!fdescr || span < 0 || last >= FD_DESCR_POINTS) return nullptr;
    return fdescr + span;
}

using BasisFn = void (*)(double, double*, double*, double*, double*);

// Weighted sum of the four poles of the span, or the knot form (P3 unused).
void eval_span(int16_t span, double t, BasisFn basis, int order, Point3d* out)
{
    // Has to come before the poles are fetched, as it may move the span on by one.
    const bool knot = crv_span_normalize(&span, &t) != 0;
    const Point3d* p = span_poles(span, knot);
    if (!p) {
        vec3_zero(out);
        return;
    }
    double w[4] = {0, 0, 0, 0};
    if (knot) {
        // Closed forms at t = 0: (P0 + 4P1 + P2)/6, (P2 - P0)/2, P0 - 2P1 + P2.
        static const double kw[3][3] = {
            {1.0 / 6.0, 4.0 / 6.0, 1.0 / 6.0}, {-0.5, 0.0, 0.5}, {1.0, -2.0, 1.0}};
        w[0] = kw[order][0];
        w[1] = kw[order][1];
        w[2] = kw[order][2];
    } else {
        basis(t, &w[0], &w[1], &w[2], &w[3]);
    }
    // In the knot form the fourth pole is never read, because it may lie beyond the curve.
    const int n = knot ? 3 : 4;
    out->x = out->y = out->z = 0.0;
    for (int k = 0; k < n; ++k) {
        out->x += w[k] * p[k].x;
        out->y += w[k] * p[k].y;
        out->z += w[k] * p[k].z;
    }
}

// The roots of the span's coordinate derivative that lie inside (lo, hi).
int derivative_roots(double p0, double p1, double p2, double p3, double lo, double hi,
                     double* roots)
{
    // The bounds are exclusive, which is why the callers' interval is slightly wider than 0 to 1:
    // a turning point exactly on a knot still counts.
    double cand[2];
    const int nc = crv_derivative_roots(p0, p1, p2, p3, cand);
    int n = 0;
    for (int k = 0; k < nc; ++k)
        if (cand[k] > lo && cand[k] < hi) roots[n++] = cand[k];
    return n;
}

// Unit first derivative at t of the span; false when it vanishes.
bool unit_tangent(int16_t span, double t, Point3d* out)
{
    // When the answer is false, out holds the unscaled derivative, not a direction.
    crv_eval_deriv1(span, t, out);
    const double len = vec3_length(out);
    if (len < CRV_ZERO_LENGTH) return false;
    vec3_scale(out, 1.0 / len);
    return true;
}

}  // namespace

// Twice the derivative is T t^2 + 2U t + O. The poles 0, 1, 1, 0 give T = 0, U = -1, O = 1 and the
// single root 0.5. A constant coordinate gives none and a double root is reported once. The two
// roots come in no fixed order, as the sign of T decides which is larger.
int crv_derivative_roots(double p0, double p1, double p2, double p3, double* roots)
{
    const double T = 3.0 * (p1 - p2) + (p3 - p0);
    const double U = p0 - 2.0 * p1 + p2;
    const double O = p2 - p0;
    int n = 0;
    if (T == 0.0) {
        if (U != 0.0) roots[n++] = -O / (2.0 * U);
        return n;
    }
    const double disc = U * U - T * O;
    if (disc == 0.0) {
        roots[n++] = -U / T;
    } else if (disc > 0.0) {
        const double s = std::sqrt(disc);
        roots[n++] = (-U + s) / T;
        roots[n++] = (-U - s) / T;
    }
    return n;
}

double crv_coord(const Point3d& p, int c)
{
    return c == 0 ? p.x : (c == 1 ? p.y : p.z);
}

double crv_knot_tolerance()
{
    // Computed on each call, so it follows a change of unit_factor.
    return CRV_KNOT_TOL_FACTOR * unit_factor;
}

// Uniform cubic B-spline basis (values, first and second derivatives).
void crv_basis(double t, double* b0, double* b1, double* b2, double* b3)
{
    // The weights sum to 1. They are 1/6, 4/6, 1/6, 0 at t = 0 and 0, 1/6, 4/6, 1/6 at t = 1, so
    // neighbouring spans, which share three poles, meet without a gap.
    const double t2 = t * t, t3 = t2 * t;
    *b0 = (1.0 - 3.0 * t + 3.0 * t2 - t3) / 6.0;
    *b1 = (4.0 - 6.0 * t2 + 3.0 * t3) / 6.0;
    *b2 = (1.0 + 3.0 * t + 3.0 * t2 - 3.0 * t3) / 6.0;
    *b3 = t3 / 6.0;
}

void crv_basis_d1(double t, double* b0, double* b1, double* b2, double* b3)
{
    // These weights sum to 0, so shifting all poles leaves the derivative unchanged. At t = 0.5
    // they are -0.125, -0.625, 0.625, 0.125.
    const double t2 = t * t;
    *b0 = (2.0 * t - 1.0 - t2) / 2.0;
    *b1 = (3.0 * t2 - 4.0 * t) / 2.0;
    *b2 = (2.0 * t + 1.0 - 3.0 * t2) / 2.0;
    *b3 = t2 / 2.0;
}

void crv_basis_d2(double t, double* b0, double* b1, double* b2, double* b3)
{
    *b0 = 1.0 - t;
    *b1 = 3.0 * t - 2.0;
    *b2 = 1.0 - 3.0 * t;
    *b3 = t;
}

// Maps the end of a span to the start of the next, so (2, 1.0) becomes (3, 0.0), and answers 1 at
// a knot. A t just off 0 is not rounded, but the answer still selects the closed form. The
// resulting span may be one past the curve's last.
int crv_span_normalize(int16_t* span, double* t)
{
    const double tol = crv_knot_tolerance();
    if (std::fabs(*t - 1.0) < tol) {
        *t = 0.0;
        *span = static_cast<int16_t>(*span + 1);
    }
    return std::fabs(*t) < tol ? 1 : 0;
}

void crv_eval_point(int16_t span, double t, Point3d* out)
{
    eval_span(span, t, crv_basis, 0, out);
}

void crv_eval_deriv1(int16_t span, double t, Point3d* out)
{
    eval_span(span, t, crv_basis_d1, 1, out);
}

void crv_eval_deriv2(int16_t span, double t, Point3d* out)
{
    eval_span(span, t, crv_basis_d2, 2, out);
}

double crv_eval_coord(int16_t span, double t, int c)
{
    Point3d p;
    crv_eval_point(span, t, &p);
    return crv_coord(p, c);
}

double crv_eval_deriv1_coord(int16_t span, double t, int c)
{
    Point3d p;
    crv_eval_deriv1(span, t, &p);
    return crv_coord(p, c);
}

double crv_eval_deriv2_coord(int16_t span, double t, int c)
{
    Point3d p;
    crv_eval_deriv2(span, t, &p);
    return crv_coord(p, c);
}

// Does the span turn back on itself? Looks at the real roots of each
// coordinate's derivative (a quadratic in t) and the tangent directions
// between them.
int crv_span_folds(int16_t span)
{
    const Point3d* p = span_poles(span, false);
    if (!p) return 0;
    const double tol = tol_base;
    // All four poles within tolerance of the first make the span a point, which has no direction
    // to fold.
    if (dist_3d_points(&p[1], &p[0]) < tol && dist_3d_points(&p[2], &p[0]) < tol &&
        dist_3d_points(&p[3], &p[0]) < tol)
        return 0;

    // K counts the coordinates that vary over the span, R their turning points. A coordinate that
    // stays within tolerance is left out, as its roots would be noise.
    int K = 0, R = 0;
    double roots[3][2];
    int nroots[3] = {0, 0, 0};
    bool varies[3] = {false, false, false};
    std::vector<double> list = {0.0, 1.0};
    for (int c = 0; c < 3; ++c) {
        const double c0 = crv_coord(p[0], c);
        for (int k = 1; k < 4; ++k)
            if (std::fabs(crv_coord(p[k], c) - c0) > tol) varies[c] = true;
        if (!varies[c]) continue;
        ++K;
        nroots[c] = derivative_roots(c0, crv_coord(p[1], c), crv_coord(p[2], c), crv_coord(p[3], c),
                                     FOLD_ROOT_LO, FOLD_ROOT_HI, roots[c]);
        R += nroots[c];
    }
    // With fewer turning points than varying coordinates, at least one of them runs in a single
    // direction through the span, so it is taken as not folding.
    if (R < K) return 0;

    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < nroots[c]; ++k) {
            const double r = roots[c][k];
            // Keeps the list sorted. Coordinates that turn at the same t leave an interval of zero
            // length whose middle is that very root; if the whole derivative vanishes there, the
            // loop below reports a fold.
            auto pos = std::upper_bound(list.begin(), list.end(), r);
            list.insert(pos, r);
        }
    Point3d a, b, d;
    crv_eval_point(span, 0.0, &a);
    crv_eval_point(span, 1.0, &b);   // the next knot
    vec3_diff(&d, &a, &b);
    const double dl = vec3_length(&d);
    // A chord of zero length stays zero. Its dot product with any tangent is then 0, and the
    // turning-back test cannot fire.
    if (dl > 0.0) vec3_scale(&d, 1.0 / dl);
    for (size_t k = 0; k + 1 < list.size(); ++k) {
        Point3d tan;
        if (!unit_tangent(span, 0.5 * (list[k] + list[k + 1]), &tan)) return 1;
        // A cosine of -0.9 is about 154 degrees from the chord.
        if (vec3_dot(&tan, &d) < FOLD_BACK_COS) return 1;
    }

    // Holds only when every varying coordinate turns twice, the pattern of a loop or an S. The
    // extremes of the first and second roots mark off the parts before, between and after the
    // turns.
    if (R == 2 * K) {
        double min_r1 = 1.0, max_r1 = 0.0, min_r2 = 1.0, max_r2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            if (!varies[c]) continue;
            const double r1 = std::min(roots[c][0], roots[c][1]);
            const double r2 = std::max(roots[c][0], roots[c][1]);
            min_r1 = std::min(min_r1, r1);
            max_r1 = std::max(max_r1, r1);
            min_r2 = std::min(min_r2, r2);
            max_r2 = std::max(max_r2, r2);
        }
        // With roots 0.2 and 0.8 in x and 0.3 and 0.7 in y the tangents are taken at 0.1, 0.5 and
        // 0.9. Starting and ending the same way but running against it in the middle is a fold.
        Point3d t1, t2, t3;
        if (!unit_tangent(span, min_r1 / 2.0, &t1)) return 1;
        if (!unit_tangent(span, (max_r1 + min_r2) / 2.0, &t2)) return 1;
        if (!unit_tangent(span, (max_r2 + 1.0) / 2.0, &t3)) return 1;
        if (vec3_dot(&t1, &t3) > FOLD_LOOP_COS && vec3_dot(&t2, &t3) < -FOLD_LOOP_COS) return 1;
    }
    return 0;
}

// Linear, or the cubic Hermite blend a + u^2 (3 - 2u) (b - a) with zero
// slope at both ends.
double blend_value(int16_t linear, double u, double a, double b)
{
    // From 0 to 10 at u = 0.25 the linear form gives 2.5 and the smooth one 1.5625. u is not
    // clamped.
    if (linear) return a + u * (b - a);
    return a + u * u * (3.0 - 2.0 * u) * (b - a);
}

// Angle from 0 to two pi. The arc cosine covers the upper half only, so a negative y is mirrored:
// (0, -1) gives three quarters of a turn. x and y must not both be zero.
double vec2_angle(double x, double y)
{
    const double a = std::acos(x / std::hypot(x, y));
    return y >= 0.0 ? a : VM_TWO_PI - a;
}

// Compares the distance from the origin in the xy plane; z is ignored. The larger of the absolute
// and the relative limit applies, so big circles are allowed more.
int crv_radius_deviates(double radius, const Point3d* p)
{
    const double limit = std::max(tol_base, CRV_RADIUS_REL_TOL * radius);
    return std::fabs(std::hypot(p->x, p->y) - radius) > limit ? 1 : 0;
}

double dist_point_line_2d_tol(double x, double y, double x1, double y1, double x2, double y2,
                              double e)
{
    // Nearly vertical and nearly horizontal lines are measured along one axis, which also keeps
    // the division below away from zero when the two points coincide. Otherwise the cross product
    // over the length gives it: (5, 0) from the line (0, 0)-(4, 3) is 15 / 5 = 3. The line is
    // unbounded, not a segment.
    if (std::fabs(x2 - x1) < e) return std::fabs(x1 - x);
    if (std::fabs(y2 - y1) < e) return std::fabs(y1 - y);
    return std::fabs((x1 - x) * (y2 - y1) - (y1 - y) * (x2 - x1)) / std::hypot(x2 - x1, y2 - y1);
}

double dist_point_line_2d(double x, double y, double x1, double y1, double x2, double y2)
{
    return dist_point_line_2d_tol(x, y, x1, y1, x2, y2, tol_base);
}

// The ends a and b may come in either order.
int in_interval_tol(double x, double a, double b, double e)
{
    return (std::min(a, b) - e <= x && x <= std::max(a, b) + e) ? 1 : 0;
}

// Both intervals must be given low end first.
int intervals_overlap(double a0, double a1, double b0, double b1)
{
    return (a0 <= b1 + CRV_OVERLAP_SLACK && b0 < a1 + CRV_OVERLAP_SLACK) ? 1 : 0;
}

// Puts only the first interval in order; b0 must already be the lower end.
int intervals_overlap_any_order(double a0, double a1, double b0, double b1)
{
    if (a0 > a1) std::swap(a0, a1);
    return intervals_overlap(a0, a1, b0, b1);
}

int boxes_overlap(const Point3d* lo1, const Point3d* hi1, const Point3d* lo2, const Point3d* hi2)
{
    return intervals_overlap(lo1->x, hi1->x, lo2->x, hi2->x) &&
                   intervals_overlap(lo1->y, hi1->y, lo2->y, hi2->y) &&
                   intervals_overlap(lo1->z, hi1->z, lo2->z, hi2->z)
               ? 1
               : 0;
}

double dbl_clamp(double x, double lo, double hi)
{
    return x < lo ? lo : std::min(x, hi);
}

double dist_3d_points(const Point3d* a, const Point3d* b)
{
    return dist_3d(a->x, a->y, a->z, b->x, b->y, b->z);
}

// The edges ab and bc give the same normal as ab and ac in tri_normal, since bc is ac minus ab.
// Its length is twice the area, not 1.
void tri_normal_chain(const Point3d* a, const Point3d* b, const Point3d* c, Point3d* n)
{
    Point3d ab, bc;
    vec3_diff(&ab, a, b);
    vec3_diff(&bc, b, c);
    vec3_cross(n, &ab, &bc);
}

void tri_normal(const Point3d* a, const Point3d* b, const Point3d* c, Point3d* n)
{
    Point3d ab, ac;
    vec3_diff(&ab, a, b);
    vec3_diff(&ac, a, c);
    vec3_cross(n, &ab, &ac);
}

// Twice the area: (0, 0), (2, 0), (0, 2) gives 4. Points on one line give 0.
double tri_area2(const Point3d* a, const Point3d* b, const Point3d* c)
{
    Point3d n;
    tri_normal(a, b, c, &n);
    return vec3_length(&n);
}

double dist_point_line_3d(const Point3d* a, const Point3d* b, const Point3d* c)
{
    Point3d u, ac, n;
    // With u of length 1, the cross product's length is the distance of c from the unbounded line
    // through a and b, so a and b must differ.
    vec3_unit_diff(&u, a, b);
    vec3_diff(&ac, a, c);
    vec3_cross(&n, &u, &ac);
    return vec3_length(&n);
}

void minmax_update(double v, double* lo, double* hi)
{
    // Two separate tests, not an else: in a range that starts inverted the first value has to set
    // both ends.
    if (*lo > v) *lo = v;
    if (*hi < v) *hi = v;
}

void points_box(int16_t n, const Point3d* points, Point3d* lo, Point3d* hi)
{
    // Without points lo and hi stay as they were, so points_box_grown needs at least one point.
    if (n <= 0) return;
    *lo = *hi = points[0];
    for (int k = 1; k < n; ++k) {
        minmax_update(points[k].x, &lo->x, &hi->x);
        minmax_update(points[k].y, &lo->y, &hi->y);
        minmax_update(points[k].z, &lo->z, &hi->z);
    }
}

void points_box_grown(int16_t n, const Point3d* points, double margin, Point3d* lo, Point3d* hi)
{
    points_box(n, points, lo, hi);
    lo->x -= margin;
    lo->y -= margin;
    lo->z -= margin;
    hi->x += margin;
    hi->y += margin;
    hi->z += margin;
}

// Picks three points that fix a plane over any number of calls, so the flags in s must be cleared
// before the first one. Answers 1 only on the call that finds the third point; later points are
// ignored with 0.
int plane_points_collect(const Point3d* p, PlanePoints* s)
{
    const double lim = CRV_PLANE_TOL_FACTOR * tol_base;
    if (!s->has_a) {
        s->a = *p;
        s->has_a = 1;
        return 0;
    }
    if (!s->has_b) {
        if (dist_3d_points(p, &s->a) > lim) {
            s->b = *p;
            s->has_b = 1;
        }
        return 0;
    }
    if (s->has_c) return 0;
    // The third point must be clear of both others and span enough area with them, or a nearly
    // straight run of points would give an unreliable normal.
    if (dist_3d_points(p, &s->a) >= lim && dist_3d_points(p, &s->b) >= lim &&
        tri_area2(&s->a, &s->b, p) >= lim) {
        s->c = *p;
        s->has_c = 1;
        return 1;
    }
    return 0;
}

namespace {

// The poles of a curve element in fdescr from entry 0; false when they
// cannot be loaded.
bool load_element_poles(int16_t type, int32_t row)
{
    // Puts back the caller's load position, but crv_pole_count keeps the new count, which the
    // loops below rely on.
    const int16_t saved = crv_first_pole;
    crv_first_pole = 0;
    const int ok = crv_load_poles_model(type, row);
    crv_first_pole = saved;
    return ok != 0 && fdescr != nullptr;
}

// Polyline points of a Polyline row, or null with n = 0.
const Point3d* polyline_point(int32_t row, int16_t k)
{
    const PolylineRec* pl = static_cast<const PolylineRec*>(db_row(DB_POLYLINE, row));
    if (!pl || k >= pl->count) return nullptr;
    return static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + k));
}

int16_t polyline_count(int32_t row)
{
    const PolylineRec* pl = static_cast<const PolylineRec*>(db_row(DB_POLYLINE, row));
    return pl ? pl->count : 0;
}

}  // namespace

int crv_plane_points(int16_t type, int32_t row, PlanePoints* state)
{
    if (!load_element_poles(type, row)) return CRV_PLANE_NO_POLES;
    // The poles stand in for the curve: each curve point is a weighted mean of them, so a plane
    // that holds all the poles holds the curve. The state carries over, so several elements can
    // contribute to one plane.
    for (int k = 0; k < crv_pole_count && k < FD_DESCR_POINTS; ++k)
        if (plane_points_collect(&fdescr[k], state)) break;
    return 0;
}

int polyline_plane_points(int32_t row, PlanePoints* state)
{
    const int16_t n = polyline_count(row);
    for (int16_t k = 0; k < n; ++k) {
        const Point3d* p = polyline_point(row, k);
        if (!p) break;
        if (plane_points_collect(p, state)) break;
    }
    return 0;
}

int plane_point_extent(const Point3d* p, const PlaneFrame* plane, double* range1, double* range2)
{
    Point3d d;
    vec3_diff(&d, &plane->origin, p);
    // Tested before the ranges are touched, so a point off the plane does not widen them. The dot
    // product is a distance only if the normal has length 1.
    if (std::fabs(vec3_dot(&d, &plane->normal)) > CRV_PLANE_TOL_FACTOR * tol_base)
        return CRV_PLANE_OFF;
    // The ranges are only ever widened; the caller sets their starting values.
    minmax_update(vec3_dot(&d, &plane->axis1), &range1[0], &range1[1]);
    minmax_update(vec3_dot(&d, &plane->axis2), &range2[0], &range2[1]);
    return 0;
}

int crv_plane_extent(int16_t type, int32_t row, const PlaneFrame* plane, double* range1,
                     double* range2)
{
    if (!load_element_poles(type, row)) return CRV_PLANE_NO_POLES;
    // The ranges enclose the poles and so the curve, though they may be wider than it. At the
    // first pole off the plane the loop stops, with the earlier poles already included.
    for (int k = 0; k < crv_pole_count && k < FD_DESCR_POINTS; ++k) {
        const int r = plane_point_extent(&fdescr[k], plane, range1, range2);
        if (r) return r;
    }
    return 0;
}

int polyline_plane_extent(int32_t row, const PlaneFrame* plane, double* range1, double* range2)
{
    // A row that does not exist counts as zero points, which answers 0 and leaves the ranges
    // unchanged.
    const int16_t n = polyline_count(row);
    for (int16_t k = 0; k < n; ++k) {
        const Point3d* p = polyline_point(row, k);
        if (!p) break;
        const int r = plane_point_extent(p, plane, range1, range2);
        if (r) return r;
    }
    return 0;
}
