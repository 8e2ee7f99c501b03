#include "igesimport/convert/cnv_bspline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/units.h"

bool bsp_check_passed = true;
int32_t bsp_last_samples = 0;
double bsp_check_deviation = 0.0;

namespace {

constexpr int32_t IGES_BSPLINE_CURVE = 126;
// Value index of knot t[0] in a 126's list.
constexpr int32_t FIRST_KNOT_VALUE = 7;
constexpr int32_t POLYNOMIAL_FLAG_VALUE = 5;
constexpr const char* TAG_SPLIT_BLOCKS = "malloc";
// A piece's second list holds its range: exactly two values.
constexpr int32_t PIECE_RANGE_VALUES = 2;
// Start values of the near-point searches of the check: 0 and then sums of
// 0.1 below 1.1 (twelve values, the last 1.0999999999999999).
constexpr double CHECK_START_STEP = 0.1;
constexpr double CHECK_START_END = 1.1;
constexpr double CHECK_MIDDLE = 0.5;
// Thresholds of the two searches of crv_span_near_point.
constexpr double NEAR_FLAT = 1e-10;
constexpr double NEAR_NEWTON_FLAT = 1e-8;
// The searches evaluate a span from t = -0.001 to 1.1 (a start value up
// to 1.1, steps inside [-0.001, 1.001]); the test of whether it can come
// near a point bounds the distance over that range in 4 intervals, halved
// at most 12 times.
constexpr double NEAR_REACH_LO = -0.001;
constexpr double NEAR_REACH_HI = 1.1;
constexpr int NEAR_REACH_STEPS = 4;
constexpr int NEAR_REACH_DEPTH = 12;

// ------------------------------------------------------------ reading

// A 126's parameters, checked for what the conversion reads. Indices are
// value numbers of its list.
struct CurveParams {
    const double* list = nullptr;
    int32_t K = 0, M = 0, A = 0;
    bool polynomial = false;   // flag set, or every weight within 1e-12 of 1
    int32_t weight0 = 0, pole0 = 0, range0 = 0;
};

double knot_value(const CurveParams& c, int32_t j)
{
    return param_value(c.list, FIRST_KNOT_VALUE + j);
}

bool is_count(double v)
{
    return std::isfinite(v) && v == std::floor(v);
}

// Null when the curve can be converted, else why not. The range values are
// read only for a whole 126 (a piece has its own).
const char* read_curve(const double* list, bool own_range, CurveParams* c)
{
    if (!list) return "no parameters";
    const double k = param_value(list, 1), m = param_value(list, 2);
    if (!is_count(k) || !is_count(m)) return "K or M is not a count";
    if (m < 1.0) return "degree below 1";
    if (k > BSP_MAX_K) return "K above 4997";
    if (m > k) return "degree above K";
    c->list = list;
    c->K = static_cast<int32_t>(k);
    c->M = static_cast<int32_t>(m);
    c->A = c->K + c->M + 2;
    if (c->A > BSP_MAX_KNOTS) return "more than 5000 knots";
    c->weight0 = FIRST_KNOT_VALUE + c->A;
    c->pole0 = c->weight0 + c->K + 1;
    c->range0 = c->pole0 + 3 * (c->K + 1);
    const int32_t last = own_range ? c->range0 + 1 : c->range0 - 1;
    if (param_count(list) < last) return "count beyond its list";
    for (int32_t j = 0; j < c->A; ++j) {
        const double t = knot_value(*c, j);
        if (!std::isfinite(t)) return "knot not finite";
        if (j > 0 && t < knot_value(*c, j - 1)) return "decreasing knots";
    }
    if (knot_value(*c, c->A - 1) - knot_value(*c, 0) < BSP_PARAM_TOL) return "knot range below 1e-12";
    bool unit = true;
    for (int32_t v = c->weight0; v <= last; ++v)
        if (!std::isfinite(param_value(list, v))) return "weight, pole or range not finite";
    for (int32_t i = 0; i <= c->K; ++i)
        unit = unit && std::fabs(param_value(list, c->weight0 + i) - 1.0) <= BSP_PARAM_TOL;
    c->polynomial = param_value(list, POLYNOMIAL_FLAG_VALUE) == 1.0 || unit;
    return nullptr;
}

// Knots to bsp_knots1 (the pointer at t[M] is answered), weights to
// "gpd1" (null when polynomial), poles to fdescr entries 0 .. K.
struct Loaded {
    const double* knots = nullptr;
    const double* weights = nullptr;
};

bool load_curve(const CurveParams& c, Loaded* out)
{
    for (int32_t j = 0; j < c.A; ++j) bsp_knots1[j] = knot_value(c, j);
    out->knots = bsp_knots1 + c.M;
    out->weights = nullptr;
    if (!c.polynomial) {
        double* w = bsp_scratch(BSP_GPD1, c.K + 1);
        if (!w) return false;
        for (int32_t i = 0; i <= c.K; ++i) w[i] = param_value(c.list, c.weight0 + i);
        out->weights = w;
    }
    if (!fdescr) return false;
    for (int32_t i = 0; i <= c.K; ++i) {
        const int32_t v = c.pole0 + 3 * i;
        fdescr[i] = {param_value(c.list, v), param_value(c.list, v + 1), param_value(c.list, v + 2)};
    }
    return true;
}

// ------------------------------------------------------------ evaluation

// A curve being converted: degree, upper pole index, knots at t[M],
// weights (null: polynomial).
struct Curve {
    int32_t K, M;
    const double* knots;
    const double* weights;
    double t(int32_t j) const { return knots[j - M]; }
};

// The curve point; false when it is not finite (or its weight sum is 0).
bool point_at(const Curve& c, const Point3d* poles, double x, Point3d* out)
{
    if (c.weights) {
        double r[4];
        bsp_eval_rational(r, c.M, x, c.K, c.knots, c.weights, poles);
        if (r[3] == 0.0) return false;
        *out = {r[0], r[1], r[2]};
    } else {
        bsp_eval_point(out, c.M, x, c.K, c.knots, poles);
    }
    return cnv_finite(*out);
}

bool deriv_at(const Curve& c, const Point3d* poles, double x, Point3d* out)
{
    if (c.weights)
        bsp_deriv_rational(out, c.M, x, c.K, c.knots, c.weights, poles);
    else
        bsp_deriv_point(out, c.M, x, c.K, c.knots, poles);
    return cnv_finite(*out);
}

// ------------------------------------------------------------ near point

// The two searches of crv_span_near_point; *best is the smallest distance
// met (for the trace of a check that never passes).
// Span i of the current curve as its cubic in power form, a + b t + c t^2
// + d t^3: the uniform cubic basis multiplied out, so that a point and its
// derivatives cost a few multiplications. It is the same polynomial the
// kernel evaluates (and at t = 1 the next span's start, the curve being C2).
struct SpanCubic {
    double a[3], b[3], c[3], d[3];
    bool ok = false;
    explicit SpanCubic(int16_t i)
    {
        if (!fdescr || i < 0 || i + 3 >= FD_DESCR_POINTS) return;
        const Point3d* p = fdescr + i;
        for (int k = 0; k < 3; ++k) {
            const double p0 = crv_coord(p[0], k), p1 = crv_coord(p[1], k), p2 = crv_coord(p[2], k),
                         p3 = crv_coord(p[3], k);
            a[k] = (p0 + 4.0 * p1 + p2) / 6.0;
            b[k] = (p2 - p0) / 2.0;
            c[k] = (p0 - 2.0 * p1 + p2) / 2.0;
            d[k] = (p3 - p0 + 3.0 * (p1 - p2)) / 6.0;
        }
        ok = true;
    }
    // The offset C(t) - P and the first and second derivatives.
    void eval(double t, const Point3d& P, double* off, double* d1, double* d2) const
    {
        const double q[3] = {P.x, P.y, P.z};
        for (int k = 0; k < 3; ++k) {
            off[k] = a[k] + t * (b[k] + t * (c[k] + t * d[k])) - q[k];
            d1[k] = b[k] + t * (2.0 * c[k] + 3.0 * t * d[k]);
            d2[k] = 2.0 * c[k] + 6.0 * t * d[k];
        }
    }
};

double dot3(const double* u, const double* v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

int near_point(int16_t i, double t0, const Point3d* P, double* best)
{
    const double tol = BSP_GAP_FACTOR * unit_factor;
    const SpanCubic span(i);
    if (!span.ok) return 0;
    double d[3], c1[3], c2[3];
    auto distance = [&](double t) {
        span.eval(t, *P, d, c1, c2);
        const double len = std::sqrt(dot3(d, d));
        if (len < *best) *best = len;
        return len;
    };
    // Steps of |d|^2 / (C' . d) towards the point.
    double t = t0;
    for (int pass = 0; pass < BSP_NEAR_PASSES; ++pass) {
        const double len = distance(t);
        if (len < tol) return 1;
        const double g = dot3(c1, d);
        if (!(std::fabs(g) >= NEAR_FLAT)) break;
        const double s = len * len / g;
        if (!(std::fabs(s) >= NEAR_FLAT)) break;
        t -= s;
        if (t <= -BSP_NEAR_WINDOW || t >= 1.0 + BSP_NEAR_WINDOW) break;
    }
    // Newton on C' . d = 0: the foot of the point on the span.
    t = t0;
    for (int pass = 0; pass < BSP_NEAR_PASSES; ++pass) {
        if (distance(t) < tol) return 1;
        const double g = dot3(c1, d);
        if (!(std::fabs(g) >= NEAR_NEWTON_FLAT)) return 0;
        const double h = dot3(c2, d) + dot3(c1, c1);
        if (!(std::fabs(h) >= NEAR_FLAT)) return 0;
        const double s = g / h;
        if (!(std::fabs(s) >= NEAR_FLAT)) return 0;
        t -= s;
        if (t <= -BSP_NEAR_WINDOW || t >= 1.0 + BSP_NEAR_WINDOW) return 0;
    }
    return 0;
}

}  // namespace

bool bsp_span_near_any(int16_t i, const Point3d* P, double end, double hint, double* nearest)
{
    // The start values as the sums give them, tried nearest the hint first
    // (outwards from the nearest, the lower side first on a tie); after the
    // first, a span that cannot reach the point ends the search.
    double starts[16];
    int n = 0;
    for (double t0 = 0.0; t0 < end && n < 16; t0 += CHECK_START_STEP) starts[n++] = t0;
    int below = 0;
    while (below < n && starts[below] < hint) ++below;
    int lo = below - 1, hi = below;
    for (int k = 0; k < n; ++k) {
        const bool take_lo = hi >= n || (lo >= 0 && hint - starts[lo] <= starts[hi] - hint);
        const double t0 = take_lo ? starts[lo--] : starts[hi++];
        if (near_point(i, t0, P, nearest)) return true;
        if (k == 0 && !bsp_span_may_reach(i, P, nearest)) return false;
    }
    return false;
}

namespace {

// Is P near span i from one of the check's twelve start values? *best as
// above. The check's points lie halfway between samples: their feet near
// the middle of the span.
bool near_span_any_start(int16_t i, const Point3d* P, double* best)
{
    return bsp_span_near_any(i, P, CHECK_START_END, CHECK_MIDDLE, best);
}

// ------------------------------------------------------------ resampling

void restore_rows(int32_t s)
{
    db_types[DB_POLE_C_SPLINE].row_count = s;
}

// n samples of the curve whose poles lie in fdescr, evenly over [a, b],
// appended to table 31 from its row count; the end tangents are the
// curve's derivatives at a and b. Then the interpolation into fdescr from
// entry 0. False (rows back where they were) when a sample is not finite
// or a row cannot be appended.
bool sample_and_interpolate(const Curve& c, double a, double b, int32_t n)
{
    const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
    for (int32_t i = 0; i < n; ++i) {
        Point3d p;
        if (!point_at(c, fdescr, a + i * (b - a) / (n - 1), &p) ||
            db_Create_Pole_C_Spline_Tmp(&p) < 0) {
            restore_rows(s);
            return false;
        }
        console_spinner(1);
    }
    if (!deriv_at(c, fdescr, a, &crv_start_tangent) || !deriv_at(c, fdescr, b, &crv_end_tangent)) {
        restore_rows(s);
        return false;
    }
    crv_first_pole = 0;
    crv_scale_end_tangents(static_cast<int16_t>(n), s);
    const int ok = crv_interpolate(static_cast<int16_t>(n), s);
    restore_rows(s);
    return ok != 0;
}

// The check of one pass: the curve point halfway between samples i and
// i + 1 (poles in fdescr1) must lie near span i of the interpolation.
// With all set every i is tried and the largest distance kept. Whether a
// pass passes does not depend on the order of the i, so the one nearest
// the parameter that failed the pass before (*failed, NaN for none) is
// tried first: a failing pass usually ends there at once.
bool check_pass(const Curve& c, double a, double b, int32_t n, bool all, double* deviation, double* failed)
{
    bool passed = true;
    *deviation = 0.0;
    const double step = (b - a) / (2.0 * n - 2.0);
    int32_t first = -1;
    if (std::isfinite(*failed)) first = std::clamp<int32_t>(static_cast<int32_t>((*failed - a) / (2.0 * step)), 0, n - 2);
    for (int32_t k = -1; k + 1 < n; ++k) {
        const int32_t i = k < 0 ? first : k;
        if (i < 0 || (k >= 0 && k == first)) continue;
        const double u = a + (2.0 * i + 1.0) * step;
        Point3d q;
        if (!point_at(c, fdescr1, u, &q)) return false;
        double best = HUGE_VAL;
        if (!near_span_any_start(static_cast<int16_t>(i), &q, &best)) {
            passed = false;
            *failed = u;
            *deviation = std::max(*deviation, best);
            if (!all) return false;
        }
    }
    return passed;
}

// Ends of the sampled range: a = max(V0, t[M]); b stops 1e-12 short of the
// end of the curve's domain t[K + 1], where no pole contributes.
void sample_range(const Curve& c, double V0, double V1, double* a, double* b)
{
    *a = std::max(V0, c.t(c.M));
    *b = std::min(V1, c.t(c.K + 1) - BSP_PARAM_TOL);
}

int refine(const Curve& c, double V0, double V1, int32_t (*table)(int32_t))
{
    crv_first_pole = 0;
    bsp_check_passed = false;
    bsp_check_deviation = 0.0;
    if (!fdescr || !fdescr1 || c.K + 1 > FD_ARRAY_POINTS) return 0;
    std::copy(fdescr, fdescr + c.K + 1, fdescr1);
    // Knots strictly inside the range.
    int32_t inside = 0;
    for (int32_t j = c.M; j <= c.K + c.M; ++j) {
        if (c.t(j) > V1) break;
        if (c.t(j) > V0 && c.t(j) < V1) ++inside;
    }
    int32_t n;
    if (inside == 0)
        n = 2;
    else if (std::fabs(V0 - c.t(c.M)) <= BSP_PARAM_TOL && std::fabs(V1 - c.t(c.K + 1)) <= BSP_PARAM_TOL)
        n = table(c.K);
    else
        n = inside + c.M + 1;
    double a, b;
    sample_range(c, V0, V1, &a, &b);
    double failed = std::nan("");
    for (int pass = 1;; ++pass) {
        std::copy(fdescr1, fdescr1 + c.K + 1, fdescr);
        if (!sample_and_interpolate(c, a, b, n)) return 0;
        const bool last = pass >= BSP_REFINE_PASSES || n + BSP_SAMPLE_STEP >= BSP_MAX_SAMPLES;
        if (check_pass(c, a, b, n, last, &bsp_check_deviation, &failed)) {
            bsp_check_passed = true;
            break;
        }
        if (last) break;
        n += BSP_SAMPLE_STEP;
    }
    bsp_last_samples = n;
    return n + 2;
}

int fixed(const Curve& c, double V0, double V1, int32_t n)
{
    double a, b;
    sample_range(c, V0, V1, &a, &b);
    if (!fdescr || !sample_and_interpolate(c, a, b, n)) return 0;
    return n + 2;
}

// ------------------------------------------------------------ splitting

// Knots within 1e-8 of c (the knots are sorted).
int32_t knots_near(const std::vector<double>& knots, double c)
{
    const auto lo = std::lower_bound(knots.begin(), knots.end(), c - BSP_SPLIT_TOL);
    const auto hi = std::upper_bound(knots.begin(), knots.end(), c + BSP_SPLIT_TOL);
    return static_cast<int32_t>(hi - lo);
}

// Unit first derivative (zero when it vanishes).
bool unit_deriv(const Curve& c, double x, Point3d* out)
{
    if (!deriv_at(c, fdescr, x, out)) return false;
    const double len = vec3_length(out);
    if (len > 0.0) vec3_scale(out, 1.0 / len);
    return true;
}

// A break at c: the position or the unit tangent jumps. Also true when the
// curve cannot be evaluated there (the split then leaves the curve whole
// through the caller's test).
int break_at(const Curve& c, double x)
{
    Point3d pm, pp, dm, dp;
    if (!point_at(c, fdescr, x - BSP_PARAM_TOL, &pm) || !point_at(c, fdescr, x, &pp) ||
        !unit_deriv(c, x - BSP_PARAM_TOL, &dm) || !unit_deriv(c, x, &dp))
        return -1;
    Point3d gap;
    vec3_diff(&gap, &pm, &pp);
    Point3d turn;
    vec3_diff(&turn, &dm, &dp);
    return vec3_length(&gap) > BSP_GAP_FACTOR * unit_factor ||
                   vec3_length(&turn) > BSP_TANGENT_JUMP_FACTOR * unit_factor
               ? 1
               : 0;
}

// Sequence numbers in a list are doubles.
constexpr double SEQ_ROUNDING = 0.1;

}  // namespace

// ------------------------------------------------------------ interface

int32_t bsp_sample_count(int32_t K)
{
    const int32_t b = std::min(K, BSP_TABLE_K);
    if (b == 1) return 2;
    if (b == 2 || b == 3) return 9;
    if (b == 4 || b == 5) return 11;
    return std::max<int32_t>(21, b + 1);
}

int32_t bsp_sample_count_rational(int32_t K)
{
    const int32_t b = std::min(K, BSP_TABLE_K);
    if (b < 4) return 7;
    if (b == 4 || b == 5) return 11;
    return std::max<int32_t>(21, b + 1);
}

int bsp_resample(int32_t K, int32_t M, const double* knots, double V0, double V1)
{
    return refine(Curve{K, M, knots, nullptr}, V0, V1, bsp_sample_count);
}

int bsp_resample_rational(int32_t K, int32_t M, const double* weights, const double* knots,
                          double V0, double V1)
{
    return refine(Curve{K, M, knots, weights}, V0, V1, bsp_sample_count_rational);
}

int bsp_resample_fixed(int32_t K, int32_t M, const double* knots, double V0, double V1)
{
    return fixed(Curve{K, M, knots, nullptr}, V0, V1, bsp_sample_count(K));
}

int bsp_resample_fixed_rational(int32_t K, int32_t M, const double* weights,
                                const double* knots, double V0, double V1)
{
    return fixed(Curve{K, M, knots, weights}, V0, V1, bsp_sample_count_rational(K));
}

int crv_span_near_point(int16_t i, double t0, const Point3d* P)
{
    double best = HUGE_VAL;
    return near_point(i, t0, P, &best);
}

namespace {

// f(m + h) = |C(m + h) - P|^2 is a polynomial of degree 6 in h; over
// |h| <= r its quadratic part has an exact minimum and the rest is bounded
// by the sizes of its coefficients, which bounds f from below. Intervals
// whose bound exceeds tol^2 hold no point within tol; the others are
// halved until they are rejected, their middle lies within tol, or they
// are small (then the span may reach P).
bool reach_in(const SpanCubic& span, const Point3d& P, double lo, double hi, double tol2, int depth,
              double* nearest)
{
    const double m = (lo + hi) / 2.0, r = (hi - lo) / 2.0;
    double A[3], B[3], C[3];
    span.eval(m, P, A, B, C);
    for (double& c : C) c /= 2.0;
    const double* D = span.d;
    const double f0 = dot3(A, A);
    *nearest = std::min(*nearest, std::sqrt(f0));
    if (f0 < tol2) return true;
    const double f1 = 2.0 * dot3(A, B), f2 = dot3(B, B) + 2.0 * dot3(A, C);
    const double f3 = 2.0 * (dot3(A, D) + dot3(B, C)), f4 = dot3(C, C) + 2.0 * dot3(B, D);
    const double f5 = 2.0 * dot3(C, D), f6 = dot3(D, D);
    double q = std::min(f0 - f1 * r + f2 * r * r, f0 + f1 * r + f2 * r * r);
    if (f2 > 0.0 && std::fabs(f1) < 2.0 * f2 * r) q = std::min(q, f0 - f1 * f1 / (4.0 * f2));
    const double r3 = r * r * r;
    const double rest = std::fabs(f3) * r3 + std::fabs(f4) * r3 * r + std::fabs(f5) * r3 * r * r + f6 * r3 * r3;
    if (q - rest > tol2) return false;
    if (depth >= NEAR_REACH_DEPTH) return true;
    return reach_in(span, P, lo, m, tol2, depth + 1, nearest) || reach_in(span, P, m, hi, tol2, depth + 1, nearest);
}

}  // namespace

bool bsp_span_may_reach(int16_t i, const Point3d* P, double* nearest)
{
    const SpanCubic span(i);
    if (!span.ok) return true;
    const double tol = BSP_GAP_FACTOR * unit_factor;
    const double step = (NEAR_REACH_HI - NEAR_REACH_LO) / NEAR_REACH_STEPS;
    bool may = false;
    for (int k = 0; k < NEAR_REACH_STEPS && !may; ++k)
        may = reach_in(span, *P, NEAR_REACH_LO + k * step, NEAR_REACH_LO + (k + 1) * step, tol * tol, 0, nearest);
    return may;
}

// ------------------------------------------------------------ split

IgesEntity* split_bspline_curve(IgesEntity* e, int32_t* next)
{
    if (!e || !e->params || e->type != IGES_BSPLINE_CURVE) return nullptr;
    CurveParams p;
    // A curve that cannot be converted is left for the conversion to refuse.
    if (read_curve(e->params, true, &p) || p.M == 1) return nullptr;

    // The split keeps its own copies of the knots and weights.
    double* knots = static_cast<double*>(s_lib_alloc(static_cast<uint32_t>(p.A), sizeof(double), TAG_SPLIT_BLOCKS));
    double* weights = static_cast<double*>(s_lib_alloc(static_cast<uint32_t>(p.K + 1), sizeof(double), TAG_SPLIT_BLOCKS));
    auto release = [&]() {
        if (knots) s_lib_free(knots, TAG_SPLIT_BLOCKS);
        if (weights) s_lib_free(weights, TAG_SPLIT_BLOCKS);
    };
    if (!knots || !weights || !fdescr) {
        release();
        return nullptr;
    }
    for (int32_t j = 0; j < p.A; ++j) knots[j] = knot_value(p, j);
    for (int32_t i = 0; i <= p.K; ++i) weights[i] = param_value(p.list, p.weight0 + i);
    for (int32_t i = 0; i <= p.K; ++i) {
        const int32_t v = p.pole0 + 3 * i;
        fdescr[i] = {param_value(p.list, v), param_value(p.list, v + 1), param_value(p.list, v + 2)};
    }
    const Curve c{p.K, p.M, knots + p.M, p.polynomial ? nullptr : weights};
    const int32_t K = p.K, M = p.M;

    const double V0 = std::max(param_value(p.list, p.range0), c.t(M));
    const double V1 = std::min(param_value(p.list, p.range0 + 1), c.t(K + 1));
    bool multiple = false;
    for (int32_t i = M; i <= K && !multiple; ++i) multiple = c.t(i + 1) - c.t(i) < BSP_SPLIT_TOL;
    if (!(std::fabs(V0 - V1) >= BSP_SPLIT_TOL) || !multiple) {
        release();
        return nullptr;
    }

    // V0, the knots inside the range, V1; then only knots of multiplicity
    // M or more stay between the ends.
    std::vector<double> cand{V0};
    int32_t i = M;
    while (i <= K + 1 && c.t(i) <= V0) ++i;
    for (; i <= K + 1 && c.t(i) < V1; ++i)
        if (c.t(i) - cand.back() > BSP_SPLIT_TOL) cand.push_back(c.t(i));
    if (V1 - cand.back() > BSP_SPLIT_TOL) cand.push_back(V1);
    const std::vector<double> all(knots, knots + p.A);
    std::vector<double> kept{cand.front()};
    for (size_t k = 1; k + 1 < cand.size(); ++k)
        if (knots_near(all, cand[k]) >= M) kept.push_back(cand[k]);
    if (cand.size() > 1) kept.push_back(cand.back());

    bool broken = false;
    for (size_t k = 1; k + 1 < kept.size() && !broken; ++k) broken = break_at(c, kept[k]) == 1;
    release();
    if (kept.size() < 3 || !broken) return nullptr;

    IgesEntity* pieces = nullptr;
    IgesEntity* tail = nullptr;
    for (size_t k = 0; k + 1 < kept.size(); ++k) {
        const double range[PIECE_RANGE_VALUES] = {kept[k], kept[k + 1] - BSP_SPLIT_TOL};
        if (!(range[1] - range[0] > BSP_SPLIT_TOL)) continue;
        IgesEntity* piece = igs_entity_append(&pieces, &tail);
        piece->type = IGS_BSPLINE_PIECE;
        piece->seq = (*next)++;
        piece->params = e->params;   // shared, not a copy
        piece->label = e->label;
        piece->matrix = e->matrix;
        piece->level = e->level;
        piece->colour = e->colour;
        piece->status = e->status;
        piece->form = e->form;
        piece->view = e->view;
        piece->line_font = e->line_font;
        piece->second = param_list_make(range, PIECE_RANGE_VALUES);
        param_list_add(static_cast<double>(piece->seq), &e->second);
        console_spinner(1);
    }
    if (pieces) {
        e->type = IGS_BSPLINE_SPLIT;
        ++*next;
    }
    return pieces;
}

void split_bspline_curves(IgesEntity* head)
{
    bool any = false;
    int32_t next = 0;
    IgesEntity* last = nullptr;
    for (IgesEntity* e = head; e; e = e->next) {
        any = any || e->type == IGES_BSPLINE_CURVE;
        next = std::max(next, e->seq);
        last = e;
    }
    if (!any) return;
    ++next;
    IgesEntity* pieces = nullptr;
    IgesEntity* tail = nullptr;
    for (IgesEntity* e = head; e; e = e->next) {
        if (e->type != IGES_BSPLINE_CURVE) continue;
        IgesEntity* made = split_bspline_curve(e, &next);
        if (!made) continue;
        if (tail)
            tail->next = made;
        else
            pieces = made;
        for (tail = made; tail->next; tail = tail->next) {
        }
    }
    // The pieces of all curves go after the last entity, in that order.
    if (pieces && last) last->next = pieces;
}

// ------------------------------------------------------------ conversion

void bsp_curve_name(char* name)
{
    if (!name[0] || (name[0] >= '0' && name[0] <= '9'))
        std::snprintf(name, CNV_NAME_SIZE, "%s%d", "C", static_cast<int>(igs_curve_name_counter));
    ++igs_curve_name_counter;
}

namespace {

// The uniform cubic B-spline the database stores: degree 3, polynomial,
// knots -3, -2, ..., K + 1 and the range [0, K - 2].
bool uniform_cubic(const CurveParams& p, double V0, double V1)
{
    if (!p.polynomial || p.M != 3) return false;
    if (std::fabs(V0) > BSP_PARAM_TOL || std::fabs(V1 - (p.K - 2)) > BSP_PARAM_TOL) return false;
    for (int32_t i = 0; i <= p.K + 4; ++i)
        if (std::fabs(knot_value(p, i) - (i - 3)) > BSP_PARAM_TOL) return false;
    return true;
}

// The points of a degree-1 curve: its ends and the knots between them.
int degree1_points(const Curve& c, double V0, double V1, const IgesEntity* e, int32_t* count,
                   Point3d** table)
{
    Point3d* out = static_cast<Point3d*>(
        s_lib_alloc(static_cast<uint32_t>(c.K + 2), sizeof(Point3d), BSP_TAG_POINT_TABLE));
    if (!out) return 0;
    int32_t n = 0;
    bool ok = point_at(c, fdescr, V0, &out[n++]);
    for (int32_t j = 1; ok && j <= c.K + 1; ++j)
        if (c.t(j) > V0 && c.t(j) < V1) ok = point_at(c, fdescr, c.t(j), &out[n++]);
    const double end = std::fabs(V1 - c.t(c.K + 1)) <= BSP_PARAM_TOL ? V1 - BSP_PARAM_TOL : V1;
    ok = ok && point_at(c, fdescr, end, &out[n++]);
    if (!ok) {
        s_lib_free(out, BSP_TAG_POINT_TABLE);
        pass1_trace("126 D%d: a point is not finite or its weight sum is zero", e->seq);
        return 0;
    }
    *count = n;
    *table = out;
    return 1;
}

int convert(IgesEntity* e, char* name, int create, bool confirm, int32_t* count, Point3d** table)
{
    *count = 0;
    *table = nullptr;
    if (!e || !e->params) return 0;
    const bool piece = e->type == IGS_BSPLINE_PIECE;
    if (piece && !e->second) return 0;
    if (create) bsp_curve_name(name);

    CurveParams p;
    if (const char* why = read_curve(e->params, !piece, &p)) {
        pass1_trace("126 D%d not converted: %s", e->seq, why);
        return 0;
    }
    Loaded l;
    if (!load_curve(p, &l)) return 0;
    const Curve c{p.K, p.M, l.knots, l.weights};

    double V0, V1;
    if (piece) {
        const double n = e->second[0];
        if (std::fabs(n - PIECE_RANGE_VALUES) > SEQ_ROUNDING) {
            pass1_trace("126 piece D%d not converted: its range has %g values", e->seq, n);
            return 0;
        }
        V0 = param_value(e->second, 1);
        V1 = param_value(e->second, 2);
    } else {
        V0 = param_value(p.list, p.range0);
        V1 = param_value(p.list, p.range0 + 1);
    }
    V0 = std::max(V0, c.t(p.M));
    V1 = std::min(V1, c.t(p.K + 1));
    if (!(V1 - V0 >= BSP_PARAM_TOL)) {
        pass1_trace("126 D%d not converted: empty parameter range [%g, %g]", e->seq, V0, V1);
        return 0;
    }

    if (p.M == 1) return degree1_points(c, V0, V1, e, count, table);

    int N;
    if (uniform_cubic(p, V0, V1)) {
        N = p.K + 1;
    } else {
        crv_start_tangent_on = 1;
        crv_end_tangent_on = 1;
        N = p.polynomial ? bsp_resample(p.K, p.M, c.knots, V0, V1)
                         : bsp_resample_rational(p.K, p.M, c.weights, c.knots, V0, V1);
        if (N == 0) {
            pass1_trace("126 D%d not converted: a sample is not finite or its weight sum is zero",
                      e->seq);
            return 0;
        }
        if (!bsp_check_passed)
            pass1_trace("126 D%d: %d samples still deviate by up to %g; the last interpolation stands",
                      e->seq, static_cast<int>(bsp_last_samples), bsp_check_deviation);
    }
    if (!cnv_finite_poles(fdescr, N)) {
        pass1_trace("126 D%d not converted: poles are not finite", e->seq);
        return 0;
    }
    if (create) {
        const int32_t row = confirm ? crv_create_from_fdescr(N) : crv_create_from_fdescr_tmp(N);
        if (row < 0) return 0;
    }
    return N;
}

}  // namespace

int igs_convert_bspline_curve(IgesEntity* entity, char* name, int create, int32_t* count,
                              Point3d** table)
{
    return convert(entity, name, create, true, count, table);
}

int igs_convert_bspline_curve_pending(IgesEntity* entity, char* name, int create,
                                      int32_t* count, Point3d** table)
{
    return convert(entity, name, create, false, count, table);
}

int igs_convert_offset_curve(IgesEntity* entity)
{
    if (!entity || !entity->params) return 0;
    const IgesEntity* base = igs_entity_by_de(static_cast<int32_t>(param_value(entity->params, 1)));
    pass1_trace("130 D%d: offset curves are not converted (base curve D%d%s)", entity->seq,
              static_cast<int>(param_value(entity->params, 1)), base ? "" : ", missing");
    return 0;
}
