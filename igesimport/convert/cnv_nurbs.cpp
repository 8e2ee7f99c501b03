#include "igesimport/convert/cnv_nurbs.h"

#include <cstring>

#include "igesimport/support/lib_alloc.h"

double bsp_knots1[BSP_MAX_KNOTS];
double bsp_knots2[BSP_MAX_KNOTS];

namespace {

const char* const kScratchTags[BSP_SCRATCH_COUNT] = {
    "bik_1", "bik_2", "db_bik_1", "db_bik_2", "gpd1", "bik_t1", "gpd3", "pd_cour1", "pd_cour2"};

struct Scratch {
    double* data;
    int32_t size;
};
Scratch g_scratch[BSP_SCRATCH_COUNT];

// Degrees up to this evaluate in a buffer on the stack; higher ones (rare,
// and only with a few poles) in the scratch arrays.
constexpr int32_t LOCAL_DEGREE = 63;

// Knot t[j] through a pointer at t[M].
inline double knot(const double* knots, int32_t M, int32_t j)
{
    return knots[j - M];
}

// The knot span s (t[s] <= x < t[s + 1], 0 <= s <= K + M) by bisection on
// the non-decreasing knots; -1 when x lies outside [t[0], t[K + M + 1]).
int32_t find_span(int32_t M, int32_t K, double x, const double* knots)
{
    const int32_t last = K + M + 1;
    if (!(x >= knot(knots, M, 0)) || !(x < knot(knots, M, last))) return -1;
    int32_t lo = 0, hi = last;   // t[lo] <= x < t[hi]
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (knot(knots, M, mid) <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The basis functions of degree M that can be non-zero at x, by the
// Cox-de Boor recursion over the triangle above the span s:
//   N(j,0) = 1 on t[j] <= x < t[j+1],
//   N(j,i) = (x - t[j]) / (t[j+i] - t[j]) N(j,i-1)
//          + (t[j+i+1] - x) / (t[j+i+1] - t[j+1]) N(j+1,i-1),
// a term with a zero denominator being 0, and N(j,i) = 0 outside
// t[j] <= x <= t[j+i+1] or on a support narrower than 1e-10. The
// derivatives follow level by level by the product rule and are 0 outside
// the half-open support. n[r] (and d[r]) receive N(s - M + r, M); every
// other function is zero at x. Answers s - M, or INT32_MIN when x lies
// outside the knots.
constexpr int32_t NO_SPAN = INT32_MIN;

// Without derivatives, on a span of the curve's domain at least 1e-10
// wide, every function the triangle holds has its support around the span,
// so no zero rule applies and the recursion takes the short form of the
// left and right differences (Piegl and Tiller, algorithm A2.2): the same
// values with every denominator at least the span's width.
void basis_on_span(int32_t M, int32_t s, double x, const double* knots, double* n)
{
    double left[LOCAL_DEGREE + 1], right[LOCAL_DEGREE + 1];
    n[0] = 1.0;
    for (int32_t j = 1; j <= M; ++j) {
        left[j] = x - knot(knots, M, s + 1 - j);
        right[j] = knot(knots, M, s + j) - x;
        double saved = 0.0;
        for (int32_t r = 0; r < j; ++r) {
            const double temp = n[r] / (right[r + 1] + left[j - r]);
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
}

int32_t local_basis(int32_t M, int32_t K, double x, const double* knots, double* n, double* d)
{
    const int32_t s = find_span(M, K, x, knots);
    if (s < 0) return NO_SPAN;
    if (!d && M <= LOCAL_DEGREE && s >= M && s <= K &&
        knot(knots, M, s + 1) - knot(knots, M, s) >= BSP_MIN_SUPPORT) {
        basis_on_span(M, s, x, knots, n);
        return s - M;
    }
    n[0] = 1.0;
    if (d) d[0] = 0.0;
    const int32_t last = K + M + 1;
    for (int32_t i = 1; i <= M; ++i) {
        // Descending, so that entries r - 1 and r still hold level i - 1.
        for (int32_t r = i; r >= 0; --r) {
            const int32_t j = s - i + r;
            const double left = r >= 1 ? n[r - 1] : 0.0;     // N(j, i-1)
            const double right = r <= i - 1 ? n[r] : 0.0;    // N(j+1, i-1)
            const double dleft = (d && r >= 1) ? d[r - 1] : 0.0;
            const double dright = (d && r <= i - 1) ? d[r] : 0.0;
            double v = 0.0, dv = 0.0;
            if (j >= 0 && j + i + 1 <= last) {
                const double tj = knot(knots, M, j), tji = knot(knots, M, j + i);
                const double tj1 = knot(knots, M, j + 1), tji1 = knot(knots, M, j + i + 1);
                const bool wide = tji1 - tj >= BSP_MIN_SUPPORT;
                const double dl = tji - tj, dr = tji1 - tj1;
                if (wide && tj <= x && x <= tji1) {
                    if (dl != 0.0) v += (x - tj) / dl * left;
                    if (dr != 0.0) v += (tji1 - x) / dr * right;
                }
                if (d && wide && tj <= x && x < tji1) {
                    if (dl != 0.0) dv += (left + (x - tj) * dleft) / dl;
                    if (dr != 0.0) dv += ((tji1 - x) * dright - right) / dr;
                }
            }
            n[r] = v;
            if (d) d[r] = dv;
        }
    }
    return s - M;
}

// Buffers of one evaluation: on the stack up to LOCAL_DEGREE, else the
// scratch arrays of the previous level.
struct BasisBuffers {
    double local_n[LOCAL_DEGREE + 1];
    double local_d[LOCAL_DEGREE + 1];
    double* n = nullptr;
    double* d = nullptr;
    bool get(int32_t M, bool deriv)
    {
        if (M < 0) return false;
        if (M <= LOCAL_DEGREE) {
            n = local_n;
            d = deriv ? local_d : nullptr;
            return true;
        }
        n = bsp_scratch(BSP_BIK_1, M + 1);
        d = deriv ? bsp_scratch(BSP_DB_BIK_1, M + 1) : nullptr;
        return n && (!deriv || d);
    }
};

// Sums of one evaluation: sum N P, sum N w P, sum N w (the weights are 1
// without a weight list), and the same with N'.
struct Sums {
    Point3d p{0, 0, 0}, dp{0, 0, 0};
    double w = 0.0, dw = 0.0;
};

bool evaluate(int32_t M, double t, int32_t K, const double* knots, const double* weights,
              const Point3d* poles, bool deriv, Sums* out)
{
    BasisBuffers b;
    if (!b.get(M, deriv)) return false;
    const int32_t first = local_basis(M, K, t, knots, b.n, b.d);
    if (first == NO_SPAN) return true;
    for (int32_t r = 0; r <= M; ++r) {
        const int32_t i = first + r;
        if (i < 0 || i > K) continue;
        const double w = weights ? weights[i] : 1.0;
        const double nw = b.n[r] * w;
        vec3_add_scaled(&out->p, &poles[i], nw);
        out->w += nw;
        if (deriv) {
            const double dnw = b.d[r] * w;
            vec3_add_scaled(&out->dp, &poles[i], dnw);
            out->dw += dnw;
        }
    }
    return true;
}

// The full layout of "bik_2" (and "db_bik_2"): entry M + i for pole i.
int fill_basis(int32_t M, int32_t K, double t, const double* knots, bool deriv)
{
    if (M < 0 || K < 0) return 0;
    const int32_t entries = K + M + 2;
    double* n = bsp_scratch(BSP_BIK_2, entries);
    double* d = deriv ? bsp_scratch(BSP_DB_BIK_2, entries) : nullptr;
    BasisBuffers b;
    if (!n || (deriv && !d) || !b.get(M, deriv)) return 0;
    const int32_t first = local_basis(M, K, t, knots, b.n, b.d);
    if (first == NO_SPAN) return 1;
    for (int32_t r = 0; r <= M; ++r) {
        const int32_t i = first + r;
        if (i < 0 || i > K) continue;
        n[M + i] = b.n[r];
        if (deriv) d[M + i] = b.d[r];
    }
    return 1;
}

}  // namespace

double* bsp_scratch(int which, int32_t n)
{
    if (which < 0 || which >= BSP_SCRATCH_COUNT || n < 0) return nullptr;
    Scratch& s = g_scratch[which];
    if (n > s.size || !s.data) {
        const int32_t size = n > 0 ? n : 1;
        double* grown = static_cast<double*>(
            s_lib_realloc(s.data, static_cast<uint32_t>(size), sizeof(double), kScratchTags[which]));
        if (!grown) return nullptr;
        s.data = grown;
        s.size = size;
    }
    std::memset(s.data, 0, sizeof(double) * static_cast<size_t>(s.size));
    return s.data;
}

const double* bsp_scratch_data(int which)
{
    if (which < 0 || which >= BSP_SCRATCH_COUNT) return nullptr;
    return g_scratch[which].data;
}

int32_t bsp_scratch_size(int which)
{
    if (which < 0 || which >= BSP_SCRATCH_COUNT) return 0;
    return g_scratch[which].data ? g_scratch[which].size : 0;
}

void nurbs_free_work()
{
    for (int k = 0; k < BSP_SCRATCH_COUNT; ++k) {
        if (g_scratch[k].data) s_lib_free(g_scratch[k].data, kScratchTags[k]);
        g_scratch[k] = Scratch{nullptr, 0};
    }
}

int bsp_basis(int32_t M, int32_t K, double t, const double* knots)
{
    return fill_basis(M, K, t, knots, false);
}

int bsp_basis_deriv(int32_t M, int32_t K, double t, const double* knots)
{
    return fill_basis(M, K, t, knots, true);
}

void bsp_eval_point(Point3d* out, int32_t M, double t, int32_t K, const double* knots,
                    const Point3d* poles)
{
    Sums s;
    evaluate(M, t, K, knots, nullptr, poles, false, &s);
    *out = s.p;
}

void bsp_eval_rational(double* out, int32_t M, double t, int32_t K, const double* knots,
                       const double* weights, const Point3d* poles)
{
    Sums s;
    evaluate(M, t, K, knots, weights, poles, false, &s);
    out[0] = out[1] = out[2] = 0.0;
    out[3] = s.w;
    if (s.w == 0.0) return;
    out[0] = s.p.x / s.w;
    out[1] = s.p.y / s.w;
    out[2] = s.p.z / s.w;
}

void bsp_deriv_point(Point3d* out, int32_t M, double t, int32_t K, const double* knots,
                     const Point3d* poles)
{
    Sums s;
    evaluate(M, t, K, knots, nullptr, poles, true, &s);
    *out = s.dp;
}

// Quotient rule: (sum N' w P - C sum N' w) / W with C = sum N w P / W.
void bsp_deriv_rational(Point3d* out, int32_t M, double t, int32_t K, const double* knots,
                        const double* weights, const Point3d* poles)
{
    Sums s;
    evaluate(M, t, K, knots, weights, poles, true, &s);
    *out = {0, 0, 0};
    if (s.w == 0.0) return;
    Point3d c = s.p;
    vec3_scale(&c, 1.0 / s.w);
    Point3d d = s.dp;
    vec3_add_scaled(&d, &c, -s.dw);
    vec3_scale(&d, 1.0 / s.w);
    *out = d;
}
