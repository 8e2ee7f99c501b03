// Knot vectors: the lists of a new spline, uniform and chord-length knots,
// normalisation to [0, 1], periodic end knots and the Oslo algorithm.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

// Fills a spline's lists and computes its knots, along with the coefficients for moving control
// points to a refined knot vector. initialise_vlsts has to run before compute_knots, because the
// knot formulas take the number of control points from the filled list. normalise_knot_vector and
// periodic_knots load a list into a vector, work there and store the result, so a failed load
// leaves the list as it was. List positions count from 1 and vector indices from 0, hence the many
// offsets of one. Setting the switch below to 0 turns Spline::normalise off for all splines.
short bspline_normalise_switch = 1;

namespace {
constexpr uint32_t POINT_SIZE = sizeof(V_POINT);
constexpr uint32_t DOUBLE_SIZE = sizeof(double);
constexpr double SECOND_WEIGHT = 0.5;  // placeholder weight; creators overwrite what they need
}  // namespace

// Returns 0 for an empty point list. Lists that are already set up are rewound instead of
// allocated again, so a spline can be refilled. The knot list is left empty here and compute_knots
// writes it.
short Spline::initialise_vlsts(VLST* points)
{
    error = 0;
    const long n = static_cast<long>(bsp_list_next(points)) - 1;
    if (n < 1) return 0;
    const long e = is_periodic() ? order - 1 : 0;
    const uint32_t capacity = static_cast<uint32_t>(n + e);
    const uint32_t growth = static_cast<uint32_t>(n / 10 + 1);
    if (bsp_list_ready(&cpts))
        bsp_list_rewind(&cpts);
    else if (!bsp_list_initialize(&cpts, POINT_SIZE, capacity, growth))
        return 0;
    for (long i = 1; i <= n; ++i) {
        V_POINT p;
        if (!VLST_get(points, static_cast<uint32_t>(i), &p)) return 0;
        if (!bsp_put_point(&cpts, static_cast<short>(i), p)) return 0;
    }
    // A periodic curve repeats its first order - 1 control points at the end: with order 4 and 5
    // points, positions 6, 7 and 8 copy 1, 2 and 3. They are read back through cpt, so the loop
    // above must have stored them.
    for (long j = 1; j <= e; ++j)
        if (!bsp_put_point(&cpts, static_cast<short>(n + j), cpt(static_cast<short>(j)))) return 0;

    if (is_rational()) {
        if (bsp_list_ready(&weights))
            bsp_list_rewind(&weights);
        else if (!bsp_list_initialize(&weights, DOUBLE_SIZE, capacity, growth))
            return 0;
        for (long i = 1; i <= n; ++i)
            if (!bsp_put_double(&weights, static_cast<short>(i), i == 2 ? SECOND_WEIGHT : 1.0)) return 0;
        // The weights wrap in the same way, which keeps one weight per stored control point.
        for (long j = 1; j <= e; ++j)
            if (!bsp_put_double(&weights, static_cast<short>(n + j), weight(static_cast<short>(j))))
                return 0;
    }
    if (bsp_list_ready(&knots)) {
        bsp_list_rewind(&knots);
        return 1;
    }
    return bsp_list_init(&knots, DOUBLE_SIZE, static_cast<uint32_t>(n + e + order));
}

short Spline::compute_knots()
{
    short r;
    if (flags & BSP_UNIFORM)
        r = uniform_knots(is_periodic());
    else
        r = nonuniform_knots();
    // Chord-length knots come out clamped, with k equal knots at each end, so a periodic curve
    // needs its outer knots rewritten. uniform_knots deals with the periodic case itself.
    if (r && !(flags & BSP_UNIFORM) && is_periodic()) periodic_knots(order, &knots, nullptr);
    if (!r) return 0;
    return normalise();
}

// The clamped form for n = 5 and order 3 is 0 0 0 1 2 3 3 3; the periodic form counts from 0 to n
// + k - 1.
short Spline::uniform_knots(short periodic)
{
    const short n = cpt_count();
    const short k = order;
    if (periodic) {
        for (short i = 1; i <= n + k; ++i) bsp_put_double(&knots, i, i - 1);
        return 1;
    }
    for (short i = 1; i <= k; ++i) bsp_put_double(&knots, i, 0.0);
    for (short i = static_cast<short>(k + 1); i <= n; ++i) bsp_put_double(&knots, i, i - k);
    for (short i = static_cast<short>(n + 1); i <= n + k; ++i) bsp_put_double(&knots, i, n - k + 1);
    return 1;
}

// Chord length: interior knot k + i sits at the polygon length up to point
// i + 1 plus the fraction i / s of the next chord, the polygon mapped onto [0, s].
short Spline::nonuniform_knots()
{
    const short n = cpt_count();
    const short k = order;
    if (n < 2) return 0;
    std::vector<double> d(static_cast<size_t>(n), 0.0);
    double L = 0.0;
    for (short i = 1; i < n; ++i) {
        const V_POINT a = cpt(i), b = cpt(static_cast<short>(i + 1));
        d[static_cast<size_t>(i)] = dist_PP(&a, &b);
        L += d[static_cast<size_t>(i)];
    }
    const double s = n - k + 1;
    for (short i = 1; i <= k; ++i) bsp_put_double(&knots, i, 0.0);
    double a = 0.0;
    // With n = 4, k = 3 and chords 1, 2, 1, s is 2 and L is 4, so the one interior knot is 2 * (1
    // + 0.5 * 2) / 4 = 1 and the vector is 0 0 0 1 2 2 2.
    for (short i = 1; i <= n - k; ++i) {
        a += d[static_cast<size_t>(i)];
        const double next = d[static_cast<size_t>(i + 1)];
        // A polygon of zero length falls back to equal spacing.
        const double value = (L > 0.0) ? s * (a + (i / s) * next) / L : i;
        bsp_put_double(&knots, static_cast<short>(k + i), value);
    }
    for (short i = static_cast<short>(n + 1); i <= n + k; ++i) bsp_put_double(&knots, i, s);
    return 1;
}

short Spline::normalise()
{
    // Keeping the knots as they are counts as success, so compute_knots still returns 1.
    if (!bspline_normalise_switch || (flags & BSP_KEEP_KNOTS)) return 1;
    error = 0;
    const short r = normalise_knot_vector(&knots);
    if (!r) error = BSP_ERR_PARAMETER;
    return r;
}

short normalise_knot_vector(VLST* knots)
{
    std::vector<double> t;
    if (!bsp_load_doubles(knots, &t) || t.size() < 2) return 0;
    // An exact match at both ends skips the rewrite, so repeated calls add no rounding.
    if (t.front() == 0.0 && t.back() == 1.0) return 1;
    const double f = t.front();
    const double r = t.back() - t.front();
    if (!(r > 0.0)) return 0;  // a vector without extent cannot be mapped
    double previous = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        double v = (t[i] - f) / r;
        // No knot may fall below the one before it, so small decreases in the input are flattened.
        // As an example, 2 2 4 6 6 becomes 0 0 0.5 1 1.
        if (v < previous) v = previous;
        t[i] = v;
        previous = v;
    }
    // Rounding may leave the last knot a hair away from 1.
    t.back() = 1.0;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] > 1.0) t[i] = 1.0;
    return bsp_store_doubles(t, knots);
}

// Without a target the outer k - 1 knots at each end are rewritten in place. With one, knots holds
// a single period and target receives m + 2k - 2 knots. Input that is too short changes neither
// list, and the caller gets no signal.
void periodic_knots(short order, VLST* knots, VLST* target)
{
    const int k = order;
    std::vector<double> t;
    if (!bsp_load_doubles(knots, &t)) return;
    const int m = static_cast<int>(t.size());
    auto at = [&t](int i) -> double& { return t[static_cast<size_t>(i - 1)]; };
    if (!target) {
        if (m < 2 * k || k < 1) return;
        // The period T runs from position k to m - k + 1. For order 3, 0 0 0 1 2 3 3 3 has T = 3
        // and becomes -2 -1 0 1 2 3 4 5. The first loop must go down and the second up, because
        // for m near 2k a knot is derived from a neighbour rewritten just before.
        const double T = at(m - k + 1) - at(k);
        for (int q = k - 1; q >= 1; --q) at(q) = at(m - 2 * k + 1 + q) - T;
        for (int q = m - k + 2; q <= m; ++q) at(q) = at(q - m + 2 * k - 1) + T;
        bsp_store_doubles(t, knots);
        return;
    }
    if (m < 1 || k < 1 || m < k) return;
    const double T = at(m) - at(1);
    std::vector<double> out;
    out.reserve(static_cast<size_t>(m + 2 * k - 2));
    // Order 3 and the period 0 0.5 1 give -1 -0.5 0 0.5 1 1.5 2.
    for (int q = 1; q <= k - 1; ++q) out.push_back(at(m - k + q) - T);
    for (int q = 1; q <= m; ++q) out.push_back(at(q));
    for (int j = 1; j <= k - 1; ++j) out.push_back(at(1 + j) + T);
    bsp_store_doubles(out, target);
}

// Oslo algorithm (Cohen, Lyche and Riesenfeld): the coefficients of the old
// control points that give new control point s over the refined vector. The
// span is found by bisection; alpha holds positions 0 .. n + k + 1.
short oslo_alpha(short order, short n_old, const double* t, const double* tn, long tn_count,
                 short s, std::vector<double>* alpha)
{
    const int k = order;
    const int n = n_old;
    const int nk = n + k;
    // The recurrence reads the new knots s to s + k - 1, so they must exist. A return of 0 means
    // failure, since spans count from 1.
    if (k < 1 || n < 1 || s < 1 || s + k - 1 > tn_count) return 0;
    auto T = [t](int i) { return t[i - 1]; };
    const double x0 = tn[s - 1];
    // The r with t(r) <= x0 < t(r + 1): the last knot not above x0.
    int r = static_cast<int>(std::upper_bound(t, t + nk, x0) - t);
    if (r < 1 || r > nk - 1) {
        // For 0 0 0 1 1 1 and x0 = 1 the bisection yields 6, and the scan steps back to span 3,
        // the last one with any width.
        r = 0;
        // At or beyond the end of the vector: the last non-empty span.
        for (int i = nk - 1; i >= 1; --i)
            if (T(i) < T(i + 1) && T(i) <= x0) {
                r = i;
                break;
            }
        if (r == 0) r = (x0 < T(1)) ? 1 : nk - 1;
    }
    std::vector<double>& a = *alpha;
    a.assign(static_cast<size_t>(nk + 2), 0.0);
    a[static_cast<size_t>(r)] = 1.0;
    // Each pass raises the order by one. Since p ascends, a[p + 1] still holds the previous
    // order's value when a[p] is overwritten. With k = 2, old knots 0 0 1 1, new knots 0 0 0.5 1 1
    // and s = 2, r is 2 and both coefficients become 0.5, the midpoint.
    for (int j = 2; j <= k; ++j) {
        const double x = tn[s + j - 2];
        for (int p = r - j + 1; p <= r; ++p) {
            if (p < 1) continue;
            // Beyond this, T(p + j) would read past the nk knots.
            if (p > nk - j) break;
            const double ap = a[static_cast<size_t>(p)];
            const double ap1 = a[static_cast<size_t>(p + 1)];
            if (ap == 0.0 && ap1 == 0.0) {
                a[static_cast<size_t>(p)] = 0.0;
                continue;
            }
            double A = 0.0, B = 0.0;
            // Terms over a zero-width span count as 0, which avoids dividing by zero at repeated
            // knots.
            if (ap != 0.0 && T(p + j - 1) > T(p)) A = (x - T(p)) / (T(p + j - 1) - T(p)) * ap;
            if (ap1 != 0.0 && T(p + j) > T(p + 1)) B = (T(p + j) - x) / (T(p + j) - T(p + 1)) * ap1;
            a[static_cast<size_t>(p)] = A + B;
        }
    }
    return static_cast<short>(r);
}

short oslo_coefficients(short order, short n_old, VLST* old_knots, short s, VLST* new_knots,
                        VLST* alpha)
{
    const int k = order;
    std::vector<double> t, tn, a;
    if (!bsp_load_doubles(old_knots, &t) || !bsp_load_doubles(new_knots, &tn)) return 0;
    const int nk = n_old + k;
    if (static_cast<int>(t.size()) < nk) return 0;
    const short r = oslo_alpha(order, n_old, t.data(), tn.data(), static_cast<long>(tn.size()), s, &a);
    if (r == 0) return 0;
    // Only positions near the span are written; other entries of alpha keep whatever they held.
    for (int p = r - k; p <= r + k; ++p)
        if (p >= 1 && p <= nk) bsp_put_double(alpha, static_cast<short>(p), a[static_cast<size_t>(p)]);
    return r;
}

// New control points (and weights) over a refined knot vector: each is the
// Oslo combination of at most k old ones, rational curves in homogeneous form.
short oslo_refine(short order, const std::vector<V_POINT>& P, const std::vector<double>* w,
                  VLST* old_knots, VLST* new_knots, short n_new, std::vector<V_POINT>* Pn,
                  std::vector<double>* wn)
{
    const short k = order;
    const short n = static_cast<short>(P.size());
    std::vector<double> t, tn, alpha;
    if (!bsp_load_doubles(old_knots, &t) || !bsp_load_doubles(new_knots, &tn)) return 0;
    if (static_cast<long>(t.size()) < n + k) return 0;
    Pn->clear();
    wn->clear();
    for (short s = 1; s <= n_new; ++s) {
        const short r = oslo_alpha(k, n, t.data(), tn.data(), static_cast<long>(tn.size()), s, &alpha);
        if (r == 0) return 0;
        V_POINT sum{0.0, 0.0, 0.0};
        double W = 0.0;
        for (short j = static_cast<short>(r - k + 1); j <= r; ++j) {
            if (j < 1 || j > n) continue;
            const double a = alpha[static_cast<size_t>(j)];
            if (a == 0.0 || std::isnan(a)) continue;
            const double wj = w ? (*w)[static_cast<size_t>(j - 1)] : 1.0;
            const V_POINT& pj = P[static_cast<size_t>(j - 1)];
            sum.x += a * wj * pj.x;
            sum.y += a * wj * pj.y;
            sum.z += a * wj * pj.z;
            W += a * wj;
        }
        // The sums carry the weight as a factor, so dividing by W returns to plain coordinates.
        // Without w, W is merely the sum of the coefficients, and it is still appended to wn.
        if (w && W != 0.0) {
            sum.x /= W;
            sum.y /= W;
            sum.z /= W;
        }
        Pn->push_back(sum);
        wn->push_back(W);
    }
    return 1;
}
