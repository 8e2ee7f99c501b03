#include "igesimport/kernel/crv_solve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

double newton_x[NEWTON_MAX_VARS];
double newton_jac[NEWTON_MAX_VARS][NEWTON_MAX_VARS + 1];

namespace {

// Gauss-Legendre nodes and weights of six points on [-1, 1], to full double
// precision: exact for polynomials up to degree 11.
constexpr double GL6_NODE[3] = {0.2386191860831969086305017, 0.6612093864662645136613996,
                                0.9324695142031520278123016};
constexpr double GL6_WEIGHT[3] = {0.4679139345726910473898703, 0.3607615730481386075698335,
                                  0.1713244923791703450402961};

// Arc-length march: a length reached within this, the rest accepted at
// the curve end below the second; an overshoot is retried with a secant
// step at most this many times, and the march takes at most so many steps.
constexpr double LENGTH_TOL = 0.00001;
constexpr double LENGTH_END_TOL = 0.005;
constexpr int LENGTH_MAX_RETRIES = 60;
constexpr int LENGTH_MAX_STEPS = 1 << 20;
// Turning-angle march: accepted within 1e-6 x unit factor, 100 passes.
constexpr double ANGLE_TOL_FACTOR = 1e-6;
constexpr int ANGLE_MAX_PASSES = 100;
// A direction from the centre shorter than this has no angle.
constexpr double DIRECTION_MIN_LENGTH = 0.0001;
// Regula falsi of the offset foot: until the bracket is this short, at
// most this many steps (one end may stay fixed for ever).
constexpr double FALSI_BRACKET = 0.00001;
constexpr int FALSI_MAX_STEPS = 60;
// The offset intersection has settled when its parameters moved less.
constexpr double SETTLED_STEP = 1e-8;
// Newton line solvers: converged below (5 b)^2, resp. 2 b^2.
constexpr double LINE_TOL_FACTOR = 5.0;
constexpr double OFFSET_LINE_TOL_FACTOR = 2.0;
// Starting fractions of the span-pair intersections: 0.1, 0.5, 0.9.
constexpr double START_FRACTIONS[3] = {0.1, 0.5, 0.9};

double knot_tol()
{
    return crv_knot_tolerance();
}

double dot2(const Point3d& a, const Point3d& b)
{
    return a.x * b.x + a.y * b.y;
}

Point3d sub(const Point3d& a, const Point3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Third derivative of a span, constant inside it: P3 - 3 P2 + 3 P1 - P0.
void eval_deriv3(int16_t span, Point3d* out)
{
    *out = {0, 0, 0};
    if (!fdescr || span < 0 || span + 3 >= FD_DESCR_POINTS) return;
    const Point3d* p = fdescr + span;
    out->x = p[3].x - 3.0 * p[2].x + 3.0 * p[1].x - p[0].x;
    out->y = p[3].y - 3.0 * p[2].y + 3.0 * p[1].y - p[0].y;
    out->z = p[3].z - 3.0 * p[2].z + 3.0 * p[1].z - p[0].z;
}

struct Derivs {
    Point3d p, d1, d2;
};

void curve_derivs(int16_t span, double t, Derivs* out)
{
    crv_eval_point(span, t, &out->p);
    crv_eval_deriv1(span, t, &out->d1);
    crv_eval_deriv2(span, t, &out->d2);
}

// Point and derivatives of the planar offset O = C + d n with the unit
// right normal n = (y', -x') / L; the derivatives of n by the quotient
// rule (L' = u.u'/L, L'' = (u'.u' + u.u'' - L'^2)/L for u = (y', -x')).
void offset_derivs(int16_t span, double t, double d, Derivs* out)
{
    Derivs c;
    curve_derivs(span, t, &c);
    c.p.z = c.d1.z = c.d2.z = 0.0;
    *out = c;
    const double L = std::hypot(c.d1.x, c.d1.y);
    if (!(std::fabs(d) > tol_base) || !(L > tol_base)) return;
    Point3d d3;
    eval_deriv3(span, &d3);
    const Point3d u = {c.d1.y, -c.d1.x, 0}, u1 = {c.d2.y, -c.d2.x, 0}, u2 = {d3.y, -d3.x, 0};
    const double L1 = dot2(u, u1) / L;
    const double L2 = (dot2(u1, u1) + dot2(u, u2) - L1 * L1) / L;
    const double iL = 1.0 / L, iL2 = iL * iL, iL3 = iL2 * iL;
    const Point3d n = {u.x * iL, u.y * iL, 0};
    const Point3d n1 = {u1.x * iL - u.x * L1 * iL2, u1.y * iL - u.y * L1 * iL2, 0};
    const Point3d n2 = {u2.x * iL - 2.0 * u1.x * L1 * iL2 - u.x * L2 * iL2 + 2.0 * u.x * L1 * L1 * iL3,
                        u2.y * iL - 2.0 * u1.y * L1 * iL2 - u.y * L2 * iL2 + 2.0 * u.y * L1 * L1 * iL3,
                        0};
    out->p = {c.p.x + d * n.x, c.p.y + d * n.y, 0};
    out->d1 = {c.d1.x + d * n1.x, c.d1.y + d * n1.y, 0};
    out->d2 = {c.d2.x + d * n2.x, c.d2.y + d * n2.y, 0};
}

// A curve in fdescr: its first pole and pole count.
struct Curve {
    int base;
    int16_t n;
    int spans() const { return n - 3; }
    int16_t span(int i) const { return static_cast<int16_t>(base + i); }
};

bool curve_ok(const Curve& c)
{
    return fdescr && c.n >= CRV_MIN_POLES && fd_range_ok(c.base, c.n, FD_DESCR_POINTS);
}

// The closest point of q to a curve, in space or (offset) in the plane:
// f = (C - q) . C' is sampled at 0, 0.5 and 1 of every span, each sign
// change is refined (regula falsi first for offset curves) and solved by
// Newton, and every point met is a candidate.
struct FootSearch {
    Curve curve;
    bool planar;
    double offset;
    Point3d q;
    double excluded;
    double best_dist = DBL_MAX;
    double best_param = 0.0;

    void derivs(int i, double t, Derivs* out) const
    {
        if (planar) offset_derivs(curve.span(i), t, offset, out);
        else curve_derivs(curve.span(i), t, out);
    }
    Point3d target() const { return planar ? Point3d{q.x, q.y, 0} : q; }
    // f at (i, t), offering the point itself.
    double foot(int i, double t)
    {
        Derivs c;
        derivs(i, t, &c);
        const Point3d w = sub(c.p, target());
        keep_closer(static_cast<int16_t>(i), t, vec3_length(&w), &best_dist, &best_param, excluded);
        return vec3_dot(&w, &c.d1);
    }
    // Newton on f = 0 from t; the foot is offered when it settles inside
    // the span.
    void newton(int i, double t)
    {
        const int ok = planar ? crv_offset_newton_2d(curve.span(i), t, offset, &q)
                              : crv_point_newton(curve.span(i), t, &q);
        const double x = newton_x[0];
        if (!ok || !(x > -knot_tol() && x < 1.0 + knot_tol())) return;
        foot(i, std::clamp(x, 0.0, 1.0));
    }
    // Narrows a sign change of f on [a, b] by regula falsi.
    double falsi(int i, double a, double fa, double b, double fb)
    {
        double c = a;
        for (int k = 0; k < FALSI_MAX_STEPS && b - a >= FALSI_BRACKET; ++k) {
            if (fb == fa) break;
            c = b - fb * (b - a) / (fb - fa);
            if (!(c > a && c < b)) break;
            const double fc = foot(i, c);
            if (fc == 0.0) return c;
            if ((fc < 0.0) == (fa < 0.0)) {
                a = c;
                fa = fc;
            } else {
                b = c;
                fb = fc;
            }
        }
        return c;
    }
    void bracket(int i, double a, double fa, double b, double fb)
    {
        if (!(fa * fb < 0.0)) return;
        double t = a + (b - a) * fa / (fa - fb);
        if (planar) t = falsi(i, a, fa, b, fb);
        newton(i, t);
    }
    bool run(double limit)
    {
        if (!curve_ok(curve)) return false;
        for (int i = 0; i < curve.spans() && !(best_dist < limit); ++i) {
            const double f0 = foot(i, 0.0), fh = foot(i, 0.5), f1 = foot(i, 1.0);
            bracket(i, 0.0, f0, 0.5, fh);
            bracket(i, 0.5, fh, 1.0, f1);
        }
        return best_dist < DBL_MAX;
    }
};

// Points of the two curves of an intersection search.
struct PairSearch {
    Curve a, b;
    bool planar;
    double da, db;

    void point(const Curve& c, double d, double param, Point3d* out) const
    {
        int16_t span = 0;
        const double t = param_split(param, &span);
        Derivs v;
        if (planar) offset_derivs(c.span(span), t, d, &v);
        else curve_derivs(c.span(span), t, &v);
        *out = v.p;
    }
    // Closest point on `other` of the end (param) of `from`.
    bool end_foot(const Curve& from, double dfrom, double param, const Curve& other, double dother,
                  double* foot, double* dist) const
    {
        FootSearch s{other, planar, dother, {0, 0, 0}, -1.0};
        point(from, dfrom, param, &s.q);
        if (!s.run(0.0)) return false;
        *foot = s.best_param;
        *dist = s.best_dist;
        return true;
    }
    bool boxes_meet(int i, int j, double tol) const
    {
        const int dims = planar ? 2 : 3;
        for (int c = 0; c < dims; ++c) {
            double alo, ahi, blo, bhi;
            crv_span_coord_box(a.span(i), c, std::fabs(da) + tol, &alo, &ahi);
            crv_span_coord_box(b.span(j), c, std::fabs(db) + tol, &blo, &bhi);
            if (!intervals_overlap(alo, ahi, blo, bhi)) return false;
        }
        return true;
    }
    bool run(double* pa, double* pb, double* dist, double tol) const
    {
        double best_a = *pa, best_b = *pb, best_d = DBL_MAX;
        const bool found = search(&best_a, &best_b, &best_d, tol);
        if (!found) {
            *pa = *pb = 0.0;
            *dist = CRV_NO_INTERSECTION;
            return false;
        }
        *pa = best_a;
        *pb = best_b;
        *dist = best_d;
        return true;
    }
    bool search(double* ba, double* bb, double* bd, double tol) const
    {
        if (!curve_ok(a) || !curve_ok(b)) return false;
        const double a_end = a.spans(), b_end = b.spans();
        double foot, d;
        for (double e : {0.0, a_end})
            if (end_foot(a, da, e, b, db, &foot, &d) && accept_intersection(e, foot, d, ba, bb, bd, tol))
                return true;
        for (double e : {0.0, b_end})
            if (end_foot(b, db, e, a, da, &foot, &d) && accept_intersection(foot, e, d, ba, bb, bd, tol))
                return true;
        for (int i = 0; i < a.spans(); ++i)
            for (int j = 0; j < b.spans(); ++j) {
                if (!boxes_meet(i, j, tol)) continue;
                for (double s : START_FRACTIONS)
                    for (double t : START_FRACTIONS)
                        if (try_pair(i, s, j, t, ba, bb, bd, tol)) return true;
            }
        return false;
    }
    bool try_pair(int i, double s, int j, double t, double* ba, double* bb, double* bd,
                  double tol) const
    {
        const int ok = planar ? crv_offset_intersect_newton(a.span(i), s, b.span(j), t, da, db)
                              : crv_intersect_newton(a.span(i), s, b.span(j), t);
        const double x0 = newton_x[0], x1 = newton_x[1];
        const double lo = -knot_tol(), hi = 1.0 + knot_tol();
        if (!ok || !(x0 > lo && x0 < hi && x1 > lo && x1 < hi)) return false;
        const double pa = i + std::clamp(x0, 0.0, 1.0), pb = j + std::clamp(x1, 0.0, 1.0);
        Point3d p, q;
        point(a, da, pa, &p);
        point(b, db, pb, &q);
        const Point3d w = sub(p, q);
        return accept_intersection(pa, pb, vec3_length(&w), ba, bb, bd, tol) != 0;
    }
};

// One Newton pass of a single-variable solver: the row coef * dx = rhs.
int newton_1d(double coef, double rhs)
{
    newton_jac[0][0] = coef;
    newton_jac[0][1] = rhs;
    return newton_solve_step(1);
}

// Newton on two parameters of two (offset) curves: minimise |A(s) - B(t)|^2.
// Fills the gradient g = (w.A', -w.B') and the Hessian; answers |g|.
double pair_system(const Derivs& A, const Derivs& B)
{
    const Point3d w = sub(A.p, B.p);
    const double g0 = vec3_dot(&w, &A.d1), g1 = -vec3_dot(&w, &B.d1);
    const double ab = vec3_dot(&A.d1, &B.d1);
    newton_jac[0][0] = vec3_dot(&A.d1, &A.d1) + vec3_dot(&w, &A.d2);
    newton_jac[0][1] = -ab;
    newton_jac[0][2] = -g0;
    newton_jac[1][0] = -ab;
    newton_jac[1][1] = vec3_dot(&B.d1, &B.d1) - vec3_dot(&w, &B.d2);
    newton_jac[1][2] = -g1;
    return std::hypot(g0, g1);
}

}  // namespace

// Gaussian elimination with partial pivoting on the n x (n + 1) system.
int newton_solve_step(int16_t n)
{
    if (n < 1 || n > NEWTON_MAX_VARS) return 0;
    double a[NEWTON_MAX_VARS][NEWTON_MAX_VARS + 1];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= n; ++c) {
            a[r][c] = newton_jac[r][c];
            if (!std::isfinite(a[r][c])) return 0;
        }
    for (int col = 0; col < n; ++col) {
        int best = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
        if (best != col)
            for (int c = 0; c <= n; ++c) std::swap(a[best][c], a[col][c]);
        const double pivot = a[col][col];
        if (pivot == 0.0) return 0;
        for (int c = col; c <= n; ++c) a[col][c] /= pivot;
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col];
            if (std::fabs(f) < NEWTON_NEGLIGIBLE) continue;
            for (int c = col; c <= n; ++c) a[r][c] -= f * a[col][c];
        }
    }
    double step[NEWTON_MAX_VARS];
    for (int r = n - 1; r >= 0; --r) {
        double v = a[r][n];
        for (int c = r + 1; c < n; ++c) v -= a[r][c] * step[c];
        step[r] = v;
    }
    for (int r = 0; r < n; ++r)
        if (!std::isfinite(step[r])) return 0;
    for (int r = 0; r < n; ++r) newton_x[r] += step[r];
    for (int r = 0; r < n; ++r) {
        double& x = newton_x[r];
        if (x < -NEWTON_DIVERGED_MARGIN || x > 1.0 + NEWTON_DIVERGED_MARGIN) return 0;
        if (x < -NEWTON_CLAMP_MARGIN) x = -NEWTON_CLAMP_MARGIN;
        if (x > 1.0 + NEWTON_CLAMP_MARGIN) x = 1.0 + NEWTON_CLAMP_MARGIN;
    }
    return 1;
}

// Newton on (C - q) . C' = 0: step -(C - q).C' / ((C - q).C'' + C'.C').
int crv_project_newton(int16_t span, double t, const Point3d* q, double tol)
{
    newton_x[0] = t;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        if (pass == NEWTON_STALL_PASSES && std::fabs(newton_x[0] - t) < knot_tol()) return 0;
        Derivs c;
        curve_derivs(span, newton_x[0], &c);
        const Point3d w = sub(c.p, *q);
        if (vec3_length(&w) < tol) return 1;
        if (!newton_1d(vec3_dot(&w, &c.d2) + vec3_dot(&c.d1, &c.d1), -vec3_dot(&w, &c.d1)))
            return 0;
    }
    return 0;
}

int crv_project_march(int16_t k, double t, int16_t* span, double* frac, int16_t source_count)
{
    Point3d q;
    crv_eval_point(k, t, &q);
    // Starts run over the source's own spans: a start at its end knot
    // (span N - 3) would read the entries after its last pole.
    const int last = CRV_SECOND_CURVE + source_count - 3;
    int16_t s = *span;
    double f = *frac;
    while (s < last && s >= CRV_SECOND_CURVE) {
        if (crv_project_newton(s, f, &q, tol_base500)) {
            *span = s;
            *frac = newton_x[0];
            return 1;
        }
        f += 0.25;
        if (f >= 1.0) {
            f = 0.0;
            ++s;
        }
    }
    return 0;
}

void crv_offset_point_2d(int16_t span, double t, double d, double* x, double* y)
{
    Derivs o;
    offset_derivs(span, t, d, &o);
    *x = o.p.x;
    *y = o.p.y;
}

void crv_offset_point_deriv_2d(int16_t span, double t, double d, double* x, double* y, double* dx,
                               double* dy)
{
    Derivs o;
    offset_derivs(span, t, d, &o);
    *x = o.p.x;
    *y = o.p.y;
    *dx = o.d1.x;
    *dy = o.d1.y;
}

void crv_offset_derivs_2d(int16_t span, double t, double d, Point3d* p, Point3d* d1, Point3d* d2)
{
    Derivs o;
    offset_derivs(span, t, d, &o);
    *p = o.p;
    *d1 = o.d1;
    *d2 = o.d2;
}

void crv_span_coord_box(int16_t span, int c, double margin, double* lo, double* hi)
{
    *lo = *hi = 0.0;
    if (!fdescr || span < 0 || span + 3 >= FD_DESCR_POINTS) return;
    *lo = *hi = crv_coord(fdescr[span], c);
    for (int k = 1; k < 4; ++k) minmax_update(crv_coord(fdescr[span + k], c), lo, hi);
    *lo -= margin;
    *hi += margin;
}

void keep_closer(int16_t span, double t, double dist, double* best_dist, double* best_param,
                 double excluded)
{
    const double param = span + t;
    if (dist < *best_dist && std::fabs(param - excluded) > CRV_SAME_PARAM * unit_factor) {
        *best_dist = dist;
        *best_param = param;
    }
}

void crv_offset_foot_fn(int16_t span, double t, double d, const Point3d* q, double* value,
                        double* best_dist, double* best_param)
{
    Derivs o;
    offset_derivs(span, t, d, &o);
    const Point3d w = {o.p.x - q->x, o.p.y - q->y, 0};
    keep_closer(span, t, vec3_length(&w), best_dist, best_param, -1.0);
    *value = dot2(w, o.d1);
}

// Newton on f = (O - q).O' for the planar offset curve; settled when the
// foot lies within 1e-6 x unit factor along the tangent (|f| / |O'|).
int crv_offset_newton_2d(int16_t span, double t, double d, const Point3d* q)
{
    newton_x[0] = t;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        Derivs o;
        offset_derivs(span, newton_x[0], d, &o);
        const Point3d w = {o.p.x - q->x, o.p.y - q->y, 0};
        const double f = dot2(w, o.d1);
        if (std::fabs(f) <= tol_micro * std::hypot(o.d1.x, o.d1.y)) return 1;
        if (!newton_1d(dot2(w, o.d2) + dot2(o.d1, o.d1), -f)) return 0;
    }
    return 0;
}

int crv_offset_closest_2d(int16_t n, double d, double* param, double* dist, const Point3d* q,
                          double limit)
{
    FootSearch s{{0, n}, true, d, *q, *param};
    const bool found = s.run(limit);
    *param = s.best_param;
    *dist = s.best_dist;
    return found ? 1 : 0;
}

// Two-variable Newton on the offset curves; settled when the gradient is
// below the base tolerance and the parameters moved less than 1e-8. A run
// that ends otherwise while the gradient is small keeps the previous pass.
int crv_offset_intersect_newton(int16_t span_a, double ta, int16_t span_b, double tb, double da,
                                double db)
{
    newton_x[0] = ta;
    newton_x[1] = tb;
    double prev[2] = {ta, tb};
    double g = DBL_MAX;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        Derivs A, B;
        offset_derivs(span_a, newton_x[0], da, &A);
        offset_derivs(span_b, newton_x[1], db, &B);
        g = pair_system(A, B);
        const double moved = std::hypot(newton_x[0] - prev[0], newton_x[1] - prev[1]);
        if (g < tol_base && pass > 0 && moved < SETTLED_STEP) return 1;
        prev[0] = newton_x[0];
        prev[1] = newton_x[1];
        if (!newton_solve_step(2)) break;
    }
    if (g < tol_base) {
        newton_x[0] = prev[0];
        newton_x[1] = prev[1];
        return 1;
    }
    return 0;
}

int accept_intersection(double pa, double pb, double dist, double* best_pa, double* best_pb,
                        double* best_dist, double tol)
{
    const double same = CRV_SAME_PARAM * unit_factor;
    if (!(dist <= tol) || std::fabs(pa - *best_pa) < same || std::fabs(pb - *best_pb) < same)
        return 0;
    *best_pa = pa;
    *best_pb = pb;
    *best_dist = dist;
    return 1;
}

int crv_offset_intersect_2d(int16_t na, int16_t nb, double da, double db, double* pa, double* pb,
                            double* dist, double tol)
{
    if (na > CRV_SECOND_CURVE) na = 0;   // would overlap the second curve
    const PairSearch s{{0, na}, {CRV_SECOND_CURVE, nb}, true, da, db};
    return s.run(pa, pb, dist, tol) ? 1 : 0;
}

int crv_point_distance(int16_t n, const Point3d* q, double* param, double* dist, double limit)
{
    FootSearch s{{0, n}, false, 0.0, *q, -1.0};
    const bool found = s.run(limit);
    *param = s.best_param;
    *dist = s.best_dist;
    return found ? 1 : 0;
}

// Newton on (C - q) . C' = 0 in space; settled as the planar one.
int crv_point_newton(int16_t span, double t, const Point3d* q)
{
    newton_x[0] = t;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        Derivs c;
        curve_derivs(span, newton_x[0], &c);
        const Point3d w = sub(c.p, *q);
        const double f = vec3_dot(&w, &c.d1);
        if (std::fabs(f) <= tol_micro * vec3_length(&c.d1)) return 1;
        if (!newton_1d(vec3_dot(&w, &c.d2) + vec3_dot(&c.d1, &c.d1), -f)) return 0;
    }
    return 0;
}

void crv_foot_fn(int16_t span, double t, const Point3d* q, double* value, double* best_dist,
                 double* best_param)
{
    Derivs c;
    curve_derivs(span, t, &c);
    const Point3d w = sub(c.p, *q);
    keep_closer(span, t, vec3_length(&w), best_dist, best_param, -1.0);
    *value = vec3_dot(&w, &c.d1);
}

int crv_intersect_newton(int16_t span_a, double ta, int16_t span_b, double tb)
{
    newton_x[0] = ta;
    newton_x[1] = tb;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        Derivs A, B;
        curve_derivs(span_a, newton_x[0], &A);
        curve_derivs(span_b, newton_x[1], &B);
        if (pair_system(A, B) < tol_base) return 1;
        if (!newton_solve_step(2)) return 0;
    }
    return 0;
}

int crv_intersect(int16_t na, int16_t nb, double* pa, double* pb, double* dist, double tol)
{
    if (na > CRV_SECOND_CURVE) na = 0;
    const PairSearch s{{0, na}, {CRV_SECOND_CURVE, nb}, false, 0.0, 0.0};
    return s.run(pa, pb, dist, tol) ? 1 : 0;
}

double crv_speed(int16_t span, double t)
{
    Point3d d;
    crv_eval_deriv1(span, t, &d);
    return vec3_length(&d);
}

double crv_speed_x(int16_t span, double t)
{
    return std::fabs(crv_eval_deriv1_coord(span, t, 0));
}

double crv_speed_y(int16_t span, double t)
{
    return std::fabs(crv_eval_deriv1_coord(span, t, 1));
}

double crv_speed_z(int16_t span, double t)
{
    return std::fabs(crv_eval_deriv1_coord(span, t, 2));
}

double gauss_legendre_6(int16_t span, double a, double b, CrvIntegrand f)
{
    const double h = 0.5 * (b - a), m = 0.5 * (a + b);
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
        sum += GL6_WEIGHT[k] * (f(span, m - GL6_NODE[k] * h) + f(span, m + GL6_NODE[k] * h));
    return h * sum;
}

// March by steps of `step` along the span, each step's length by
// quadrature; an overshoot shortens the step by the secant rule and retries.
int crv_param_at_length(int16_t span, double t, int16_t* out_span, double* out_t, double step,
                        double length, CrvIntegrand f)
{
    const int last = crv_pole_count - 4;
    if (crv_pole_count < CRV_MIN_POLES || !(step > 0.0) || !(length >= 0.0) ||
        !std::isfinite(length) || !std::isfinite(t) || span < 0 || span > last)
        return 0;
    double L = length, h = step, t0 = t;
    int retries = 0;
    for (int steps = 0; steps < LENGTH_MAX_STEPS; ++steps) {
        const double t1 = std::min(1.0, t0 + h);
        const double l = gauss_legendre_6(span, t0, t1, f);
        if (!std::isfinite(l)) return 0;
        const double r = L - l;
        if (std::fabs(r) < LENGTH_TOL || (r < 0.0 && retries >= LENGTH_MAX_RETRIES)) {
            *out_span = span;
            *out_t = t1;
            return std::fabs(r) < LENGTH_END_TOL ? 1 : 0;
        }
        if (r >= 0.0) {
            L = r;
            t0 = t1;
            retries = 0;
            if (t0 >= 1.0) {
                if (span >= last) {
                    *out_span = static_cast<int16_t>(last + 1);
                    *out_t = 0.0;
                    return std::fabs(r) < LENGTH_END_TOL ? 1 : 0;
                }
                ++span;
                t0 = 0.0;
            }
        } else {
            h = (t1 - t0) * L / l;
            ++retries;
        }
    }
    return 0;
}

double crv_length(CrvIntegrand f)
{
    double sum = 0.0;
    for (int i = 0; i + 3 < crv_pole_count; ++i) sum += gauss_legendre_6(static_cast<int16_t>(i), 0.0, 1.0, f);
    return sum;
}

int32_t crv_append_point(int16_t span, double t)
{
    Point3d p;
    crv_eval_point(span, t, &p);
    return db_Create_Pole_C_Spline_Tmp(&p);
}

int crv_divide_equal_length(double length, int16_t n, CrvIntegrand f)
{
    const int N = crv_pole_count;
    if (n < 2 || N < CRV_MIN_POLES) return CRV_DIVIDE_FAILED;
    if (crv_append_point(0, 0.0) < 0) return CRV_APPEND_FAILED;
    const double step = std::min(1.0, static_cast<double>(N - 3) / (n - 1));
    int16_t span = 0;
    double t = 0.0;
    for (int k = 1; k <= n - 2; ++k) {
        if (!crv_param_at_length(span, t, &span, &t, step, length / (n - 1), f))
            return CRV_DIVIDE_FAILED;
        if (crv_append_point(span, t) < 0) return CRV_APPEND_FAILED;
    }
    if (crv_append_point(static_cast<int16_t>(N - 3), 0.0) < 0) return CRV_APPEND_FAILED;
    return 0;
}

double vec_angle(const Point3d* a, const Point3d* b)
{
    return std::acos(std::clamp(vec3_dot(a, b), -1.0, 1.0));
}

int crv_direction_in_frame(int16_t span, double t, Point3d* dir, const Point3d* centre,
                           const double* frame)
{
    Point3d p;
    crv_eval_point(span, t, &p);
    vec3_sub(&p, centre);
    mat3_transform(dir, frame, &p);
    dir->z = 0.0;
    const double len = std::hypot(dir->x, dir->y);
    if (!(len > DIRECTION_MIN_LENGTH)) {
        *dir = {0, 0, 0};
        return 0;
    }
    vec3_scale(dir, 1.0 / len);
    return 1;
}

// The angle swept around the centre: the direct angle between start and
// end, or its complement when the middle says the curve went the long way.
double crv_turning_angle(const Point3d* centre, const double* frame)
{
    const int N = crv_pole_count;
    if (N < CRV_MIN_POLES) return 0.0;
    int16_t mid_span = 0;
    const double mid_t = param_split((N - 3) / 2.0, &mid_span);
    Point3d s, m, e;
    if (!crv_direction_in_frame(0, 0.0, &s, centre, frame) ||
        !crv_direction_in_frame(mid_span, mid_t, &m, centre, frame) ||
        !crv_direction_in_frame(static_cast<int16_t>(N - 3), 0.0, &e, centre, frame))
        return 0.0;
    const double a = vec_angle(&s, &e);
    if (std::fabs(a - vec_angle(&s, &m) - vec_angle(&m, &e)) >= VM_TWO_PI / 3.0)
        return VM_TWO_PI - a;
    return a;
}

// Marching like the arc length, with the turning angle between successive
// directions in its place.
int crv_param_at_angle(int16_t span, double t, int16_t* out_span, double* out_t, double step,
                       double angle, const Point3d* ref_dir, const Point3d* centre,
                       const double* frame)
{
    const int last = crv_pole_count - 4;
    if (crv_pole_count < CRV_MIN_POLES || !(step > 0.0) || !(angle >= 0.0) || span < 0 ||
        span > last || !std::isfinite(t))
        return 0;
    const double tol = ANGLE_TOL_FACTOR * unit_factor;
    Point3d ref = *ref_dir;
    double A = angle, h = step, t0 = t;
    for (int pass = 0; pass < ANGLE_MAX_PASSES; ++pass) {
        const double t1 = std::min(1.0, t0 + h);
        Point3d dir;
        if (!crv_direction_in_frame(span, t1, &dir, centre, frame)) return 0;
        const double a = vec_angle(&ref, &dir);
        const double r = A - a;
        if (std::fabs(r) < tol) {
            *out_span = span;
            *out_t = t1;
            return 1;
        }
        if (r > 0.0) {
            A = r;
            ref = dir;
            t0 = t1;
            if (t0 >= 1.0) {
                if (span >= last) return 0;
                ++span;
                t0 = 0.0;
            }
        } else {
            h = (t1 - t0) * A / a;
        }
    }
    return 0;
}

int crv_divide_equal_angle(double angle, int16_t n, const Point3d* centre, const double* frame,
                           const Point3d* start_dir)
{
    const int N = crv_pole_count;
    if (n < 2 || N < CRV_MIN_POLES) return CRV_DIVIDE_FAILED;
    const double step_angle = angle / (n - 1);
    if (!(std::fabs(step_angle) > 0.0) || !std::isfinite(step_angle)) return CRV_DIVIDE_FAILED;
    Point3d ref;
    if (start_dir) {
        ref = *start_dir;
    } else if (!crv_direction_in_frame(0, 0.0, &ref, centre, frame)) {
        return CRV_DIVIDE_FAILED;
    }
    if (crv_append_point(0, 0.0) < 0) return CRV_APPEND_FAILED;
    const double step = std::min(1.0, static_cast<double>(N - 3) / (n - 1));
    int16_t span = 0;
    double t = 0.0;
    for (int k = 1; k <= n - 2; ++k) {
        if (!crv_param_at_angle(span, t, &span, &t, step, std::fabs(step_angle), &ref, centre,
                                frame))
            return CRV_DIVIDE_FAILED;
        if (!crv_direction_in_frame(span, t, &ref, centre, frame)) return CRV_DIVIDE_FAILED;
        if (crv_append_point(span, t) < 0) return CRV_APPEND_FAILED;
    }
    if (crv_append_point(static_cast<int16_t>(N - 3), 0.0) < 0) return CRV_APPEND_FAILED;
    return 0;
}

int crv_newton_coord(int16_t span, double t, int c, double value)
{
    if (c < 0 || c > 2) return 0;
    newton_x[0] = t;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        const double r = value - crv_eval_coord(span, newton_x[0], c);
        if (std::fabs(r) < tol_base5) return 1;
        if (!newton_1d(crv_eval_deriv1_coord(span, newton_x[0], c), r)) return 0;
    }
    return 0;
}

// The first crossing, span by span: sign changes of C_c - value at 0, 0.5
// and 1 refined by Newton from the linear estimate.
int crv_coord_crossing(int c, double value, Point3d* out)
{
    if (c < 0 || c > 2) return 0;
    for (int i = 0; i + 3 < crv_pole_count; ++i) {
        const int16_t span = static_cast<int16_t>(i);
        const double ts[3] = {0.0, 0.5, 1.0};
        double g[3];
        for (int k = 0; k < 3; ++k) g[k] = crv_eval_coord(span, ts[k], c) - value;
        for (int k = 0; k < 2; ++k) {
            if (!(g[k] * g[k + 1] <= 0.0)) continue;
            const double t0 = g[k] == g[k + 1] ? ts[k]
                                               : ts[k] + (ts[k + 1] - ts[k]) * g[k] / (g[k] - g[k + 1]);
            if (!crv_newton_coord(span, t0, c, value)) continue;
            const double x = newton_x[0];
            if (!(x > -knot_tol() && x < 1.0 + knot_tol())) continue;
            crv_eval_point(span, std::clamp(x, 0.0, 1.0), out);
            return 1;
        }
    }
    return 0;
}

int crv_divide_at_coords(int16_t n, int c, const Point3d* points)
{
    const int N = crv_pole_count;
    if (n < CRV_MIN_POLES || N < CRV_MIN_POLES || !points || c < 0 || c > 2)
        return CRV_COORDS_FAILED;
    if (crv_append_point(0, 0.0) < 0) return CRV_APPEND_FAILED;
    for (int k = 1; k <= n - 4; ++k) {
        Point3d p;
        if (!crv_coord_crossing(c, crv_coord(points[k], c), &p)) return CRV_COORDS_FAILED;
        if (db_Create_Pole_C_Spline_Tmp(&p) < 0) return CRV_APPEND_FAILED;
    }
    if (crv_append_point(static_cast<int16_t>(N - 3), 0.0) < 0) return CRV_APPEND_FAILED;
    return 0;
}

// Newton on |(C - p) x D|^2 = 0 (the curve meets the line p + s D).
int crv_newton_line(int16_t span, double t, const Point3d* p, const Point3d* dir)
{
    const double tol = (LINE_TOL_FACTOR * tol_base) * (LINE_TOL_FACTOR * tol_base);
    newton_x[0] = t;
    for (int pass = 0; pass < NEWTON_MAX_PASSES; ++pass) {
        Derivs c;
        curve_derivs(span, newton_x[0], &c);
        const Point3d cp = sub(c.p, *p);
        Point3d w, dw;
        vec3_cross(&w, &cp, dir);
        vec3_cross(&dw, &c.d1, dir);
        const double res = vec3_dot(&w, &w);
        if (res < tol) return 1;
        if (!newton_1d(2.0 * vec3_dot(&dw, &w), -res)) return 0;
    }
    return 0;
}

// The same in the plane for the offset curve: w = (O - p) x D is a scalar.
int crv_offset_newton_line(int16_t span, double t, const Point3d* p, const Point3d* dir, double d)
{
    const double tol = OFFSET_LINE_TOL_FACTOR * tol_base * tol_base;
    newton_x[0] = t;
    for (int pass = 0; pass < NEWTON_LINE_MAX_PASSES; ++pass) {
        Derivs o;
        offset_derivs(span, newton_x[0], d, &o);
        const double w = (o.p.x - p->x) * dir->y - (o.p.y - p->y) * dir->x;
        const double dw = o.d1.x * dir->y - o.d1.y * dir->x;
        if (w * w < tol) return 1;
        if (!newton_1d(2.0 * dw * w, -w * w)) return 0;
    }
    return 0;
}
