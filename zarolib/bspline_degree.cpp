// Degree change: the exact raise, the control-polygon raise, the exchange of
// two splines and the query of the parameter range.
#include <cmath>
#include <vector>

#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {
// The exact raise reaches at most order 21, the control-polygon raise 19.
constexpr short MAX_RAISED_DEGREE = 20;
constexpr short POLYGON_RAISE_ORDER_LIMIT = 20;
}  // namespace

short Spline::get_knot_start_end_intervals(double* start, double* end)
{
    const short m = knot_count();
    if (m < 1) return 0;
    const short k = order;
    if (is_periodic()) {
        if (start) *start = knot(k);
        if (end) *end = knot(m - k + 1);
    } else {
        if (start) *start = knot(1);
        if (end) *end = knot(m);
    }
    return static_cast<short>(cpt_count() - k + 1 + (is_periodic() ? 1 : 0));
}

void swap(Spline* a, Spline* b)
{
    if (!a || !b || a == b) return;
    // The lists are owned by value, so exchanging the records moves them whole.
    const unsigned short f = a->flags;
    const short o = a->order;
    const short e = a->error;
    const VLST c = a->cpts, w = a->weights, k = a->knots;
    a->flags = b->flags;
    a->order = b->order;
    a->error = b->error;
    a->cpts = b->cpts;
    a->weights = b->weights;
    a->knots = b->knots;
    b->flags = f;
    b->order = o;
    b->error = e;
    b->cpts = c;
    b->weights = w;
    b->knots = k;
}

short Spline::change_degree(short degree)
{
    if (degree > MAX_RAISED_DEGREE || degree + 1 < order) return 0;
    while (order < degree + 1) {
        Spline raised;
        if (!raise_one_step(&raised)) return 0;
        swap(this, &raised);
    }
    return 1;
}

// One-step degree elevation by the algorithm of Prautzsch and Piper: with the
// identity N(i,k) = 1/k sum_j N(i,k+1 | t(i+j) doubled), the curve is 1/k
// times the sum over j = 1 .. k+1 of the order k+1 curves over T_j (every
// (k+1)-th knot from position j doubled, a zero coefficient for each extra
// B-spline), each refined by the Oslo algorithm onto the final vector, where
// every distinct knot gains one multiplicity. Rational curves are raised in
// homogeneous form.
short Spline::raise_one_step(Spline* out)
{
    if (!lists_fit()) return 0;
    flags &= static_cast<unsigned short>(~(BSP_KEEP_KNOTS | BSP_PERIODIC));
    if (!validate(1)) return 0;
    const short k = order;
    const short n = cpt_count();
    const bool rational = is_rational();
    const int d = rational ? 4 : 3;
    std::vector<V_POINT> P;
    std::vector<double> t, w;
    if (!bsp_load_points(&cpts, &P) || !bsp_load_doubles(&knots, &t) ||
        (rational && !bsp_load_doubles(&weights, &w)))
        return 0;
    std::vector<double> flat(static_cast<size_t>(n * d));
    for (short i = 0; i < n; ++i) {
        const double wi = rational ? w[static_cast<size_t>(i)] : 1.0;
        double* f = &flat[static_cast<size_t>(i * d)];
        f[0] = P[static_cast<size_t>(i)].x * wi;
        f[1] = P[static_cast<size_t>(i)].y * wi;
        f[2] = P[static_cast<size_t>(i)].z * wi;
        if (rational) f[3] = wi;
    }
    // Distinct values and their raised multiplicities make the new vector.
    std::vector<double> tn;
    const double ktol = zarotoll.knot;
    size_t g = 0;
    while (g < t.size()) {
        size_t h = g + 1;
        while (h < t.size() && (t[h] == t[g] || std::fabs(t[h] - t[g]) < ktol)) ++h;
        tn.insert(tn.end(), h - g + 1, t[g]);
        g = h;
    }
    const long m_new = static_cast<long>(tn.size());
    const short k1 = static_cast<short>(k + 1);
    const long n_new = m_new - k1;
    if (n_new < 1 || m_new > 32767) return 0;
    std::vector<double> acc(static_cast<size_t>(n_new * d), 0.0);
    std::vector<double> tj, cj, alpha;
    const long m = static_cast<long>(t.size());
    for (short j = 1; j <= k1; ++j) {
        tj.clear();
        cj.clear();
        for (long pos = 1; pos <= m; ++pos) {
            tj.push_back(t[static_cast<size_t>(pos - 1)]);
            if ((pos - 1) % k1 == j - 1) tj.push_back(t[static_cast<size_t>(pos - 1)]);
        }
        for (long pos = 1; pos <= n; ++pos) {
            const double* f = &flat[static_cast<size_t>((pos - 1) * d)];
            cj.insert(cj.end(), f, f + d);
            if ((pos - 1) % k1 == j - 1 && pos != n) cj.insert(cj.end(), static_cast<size_t>(d), 0.0);
        }
        const short nj = static_cast<short>(cj.size() / static_cast<size_t>(d));
        if (static_cast<long>(tj.size()) != nj + k1) return 0;
        for (long i = 1; i <= n_new; ++i) {
            const short r = oslo_alpha(k1, nj, tj.data(), tn.data(), m_new, static_cast<short>(i), &alpha);
            if (r == 0) return 0;
            for (long p = r - k; p <= r; ++p) {
                if (p < 1 || p > nj) continue;
                const double a = alpha[static_cast<size_t>(p)];
                if (a == 0.0) continue;
                const double* c = &cj[static_cast<size_t>((p - 1) * d)];
                double* s = &acc[static_cast<size_t>((i - 1) * d)];
                for (int q = 0; q < d; ++q) s[q] += a * c[q];
            }
        }
    }
    std::vector<V_POINT> Pn(static_cast<size_t>(n_new));
    std::vector<double> wn;
    for (long i = 0; i < n_new; ++i) {
        const double* s = &acc[static_cast<size_t>(i * d)];
        if (!rational) {
            Pn[static_cast<size_t>(i)] = {s[0] / k, s[1] / k, s[2] / k};
            continue;
        }
        // A weight not above the tolerance (0 before a start) cannot divide.
        if (!(s[3] > zarotoll.weight)) return 0;
        Pn[static_cast<size_t>(i)] = {s[0] / s[3], s[1] / s[3], s[2] / s[3]};
        wn.push_back(s[3] / k);
    }
    out->init_db(k1, static_cast<short>(flags), static_cast<unsigned long>(n_new),
                 static_cast<unsigned long>(m_new), rational ? static_cast<unsigned long>(n_new) : 0);
    if (!bsp_store_points(Pn, &out->cpts) || !bsp_store_doubles(tn, &out->knots) ||
        (rational && !bsp_store_doubles(wn, &out->weights)))
        return 0;
    out->error = 0;
    return 1;
}

// Raise of the control polygon by one (exact for a single Bezier span):
// Q(i+1) = (i / n) P(i) + (1 - i / n) P(i+1), rational points in homogeneous
// form; the knots are computed anew.
short Spline::raise_degree(short)
{
    if (order + 1 >= POLYGON_RAISE_ORDER_LIMIT) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    const short n = cpt_count();
    const bool rational = is_rational();
    std::vector<V_POINT> P;
    std::vector<double> w;
    if (n < 2 || !bsp_load_points(&cpts, &P) || (rational && (!bsp_load_doubles(&weights, &w) ||
                                                              w.size() != P.size()))) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    std::vector<V_POINT> Q(static_cast<size_t>(n + 1));
    std::vector<double> wq(rational ? static_cast<size_t>(n + 1) : 0);
    Q.front() = P.front();
    Q.back() = P.back();
    if (rational) {
        wq.front() = w.front();
        wq.back() = w.back();
    }
    for (short i = 1; i <= n - 1; ++i) {
        const double a = static_cast<double>(i) / n;
        const V_POINT& p0 = P[static_cast<size_t>(i - 1)];
        const V_POINT& p1 = P[static_cast<size_t>(i)];
        const double w0 = rational ? w[static_cast<size_t>(i - 1)] : 1.0;
        const double w1 = rational ? w[static_cast<size_t>(i)] : 1.0;
        const double W = a * w0 + (1.0 - a) * w1;
        if (rational && !(W > zarotoll.weight)) {
            error = BSP_ERR_SIZES;
            return 0;
        }
        Q[static_cast<size_t>(i)] = {(a * w0 * p0.x + (1.0 - a) * w1 * p1.x) / W,
                                     (a * w0 * p0.y + (1.0 - a) * w1 * p1.y) / W,
                                     (a * w0 * p0.z + (1.0 - a) * w1 * p1.z) / W};
        if (rational) wq[static_cast<size_t>(i)] = W;
    }
    Spline fresh(*this);
    if (fresh.error == BSP_ERR_NO_LISTS && !bsp_list_ready(&fresh.cpts)) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    if (!bsp_store_points(Q, &fresh.cpts) || (rational && !bsp_store_doubles(wq, &fresh.weights))) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    fresh.order = static_cast<short>(order + 1);
    if (!fresh.compute_knots()) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    swap(this, &fresh);
    return 1;
}
