// Periodic conversions and the rational flag. Both conversions build the new
// spline on a copy and take it only when it validates, so a refusal or a
// failed validation leaves the spline as it was.
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

namespace {

constexpr uint32_t DOUBLE_SIZE = sizeof(double);

// The checks of validate(0) for a periodic spline: with the knots kept as
// they are, the clamping that would undo the conversion gives way to the
// check of the periodic spacing.
short validate_periodic(Spline* s)
{
    const unsigned short saved = s->flags;
    s->flags = static_cast<unsigned short>(s->flags | BSP_KEEP_KNOTS);
    const short ok = s->validate(0);
    s->flags = static_cast<unsigned short>((s->flags & ~BSP_KEEP_KNOTS) | (saved & BSP_KEEP_KNOTS));
    return ok;
}

}  // namespace

// Closed clamped spline -> periodic: the knots of the range with its first
// k - 1 spans repeated after the end, extended periodically; the first
// k - 1 control points (and weights) repeated at the end.
short Spline::convert_to_periodic()
{
    if (is_periodic()) return 0;
    V_POINT s, e;
    if (get_start_end_point(&s, &e) != 1 || !coincident_points(&s, &e)) return 0;
    const short k = order, c = knot_count(), n = cpt_count();
    std::vector<double> t;
    std::vector<V_POINT> P;
    std::vector<double> w;
    if (k < 2 || c != n + k || !bsp_load_doubles(&knots, &t) || !bsp_load_points(&cpts, &P) ||
        (is_rational() && !bsp_load_doubles(&weights, &w)))
        return 0;
    std::vector<double> period(t.begin() + (k - 1), t.begin() + (c - k + 1));
    const double f = period.front(), l = period.back();
    for (short j = 1; j < k && j < static_cast<short>(period.size()); ++j) period.push_back(period[j] - f + l);
    for (short j = 0; j < k - 1; ++j) {
        P.push_back(P[static_cast<size_t>(j)]);
        if (!w.empty()) w.push_back(w[static_cast<size_t>(j)]);
    }
    Spline work(*this);
    VLST one;
    bsp_list_clear(&one);
    if (!bsp_store_doubles(period, &one) || !bsp_list_ready(&work.knots)) {
        bsp_list_release(&one);
        zaro_assert_failed();
        return 0;
    }
    bsp_list_rewind(&work.knots);
    periodic_knots(k, &one, &work.knots);
    bsp_list_release(&one);
    if (!bsp_store_points(P, &work.cpts) || (!w.empty() && !bsp_store_doubles(w, &work.weights))) return 0;
    work.flags = static_cast<unsigned short>(work.flags | BSP_PERIODIC);
    work.normalise();
    if (!validate_periodic(&work)) {
        error = work.error;
        return 0;
    }
    swap(this, &work);
    return 1;
}

// Periodic -> clamped: the knots from position k to c - 2k + 3 with k - 1
// copies of each end, and the last k - 2 control points (and weights)
// dropped, so that the counts agree for every order.
short Spline::convert_from_periodic()
{
    if (!is_periodic()) return 0;
    const short k = order, c = knot_count(), n = cpt_count();
    const int last = c - 2 * k + 3;
    std::vector<double> t;
    std::vector<V_POINT> P;
    std::vector<double> w;
    if (k < 2 || c != n + k || last < k || !bsp_load_doubles(&knots, &t) || !bsp_load_points(&cpts, &P) ||
        (is_rational() && !bsp_load_doubles(&weights, &w)))
        return 0;
    std::vector<double> nt(static_cast<size_t>(k - 1), t[static_cast<size_t>(k - 1)]);
    nt.insert(nt.end(), t.begin() + (k - 1), t.begin() + last);
    nt.insert(nt.end(), static_cast<size_t>(k - 1), t[static_cast<size_t>(last - 1)]);
    P.resize(static_cast<size_t>(n - (k - 2)));
    if (!w.empty()) w.resize(P.size());
    Spline work(*this);
    if (!bsp_store_doubles(nt, &work.knots) || !bsp_store_points(P, &work.cpts) ||
        (!w.empty() && !bsp_store_doubles(w, &work.weights)))
        return 0;
    work.flags = static_cast<unsigned short>(work.flags & ~BSP_PERIODIC);
    work.normalise();
    if (!work.validate(0)) {
        error = work.error;
        return 0;
    }
    swap(this, &work);
    return 1;
}

// The same curve started at the knot nearest to t: the N = n - k + 1
// distinct control points turned cyclically, and the knots of one period
// from there, continued past the end of the range by the period.
short Spline::rotate_periodic(double t)
{
    if (!is_periodic()) return 0;
    const short k = order, c = knot_count(), n = cpt_count();
    std::vector<double> u;
    std::vector<V_POINT> P;
    std::vector<double> w;
    if (k < 2 || c != n + k || n < 2 * k - 2 || !bsp_load_doubles(&knots, &u) || !bsp_load_points(&cpts, &P) ||
        (is_rational() && !bsp_load_doubles(&weights, &w)))
        return 0;
    auto knot_at = [&u](int i) { return u[static_cast<size_t>(i - 1)]; };
    const double start = knot_at(k), end = knot_at(n + 1);
    if (!(t >= start && t <= end)) return 0;
    int b = c;
    for (int i = 1; i <= c - 1; ++i) {
        if (knot_at(i) > t) {
            b = (i > 1 && knot_at(i) - t <= (knot_at(i) - knot_at(i - 1)) / 2.0) ? i : i - 1;
            break;
        }
    }
    const int N = n - k + 1;
    const double period = end - start;
    if (b > n) b = k;  // the end of the range is its start
    if (b < k) b = k;
    // Knot j of the periodic vector, for any j from k on.
    auto periodic = [&](int j) {
        const int off = j - k;
        return knot_at(k + off % N) + period * (off / N);
    };
    const double r = periodic(b);
    std::vector<double> one{0.0};
    for (int j = b + 1; j <= b + N; ++j) one.push_back(periodic(j) - r);
    const int q = b + 1 - k;  // 1 .. N
    std::vector<V_POINT> nP;
    std::vector<double> nw;
    for (int j = 0; j < N; ++j) {
        const size_t src = static_cast<size_t>((q - 1 + j) % N);
        nP.push_back(P[src]);
        if (!w.empty()) nw.push_back(w[src]);
    }
    for (int j = 0; j < k - 1; ++j) {
        nP.push_back(nP[static_cast<size_t>(j)]);
        if (!w.empty()) nw.push_back(nw[static_cast<size_t>(j)]);
    }
    Spline work(*this);
    VLST list;
    bsp_list_clear(&list);
    if (!bsp_store_doubles(one, &list) || !bsp_list_ready(&work.knots)) {
        bsp_list_release(&list);
        zaro_assert_failed();
        return 0;
    }
    bsp_list_rewind(&work.knots);
    periodic_knots(k, &list, &work.knots);
    bsp_list_release(&list);
    if (!bsp_store_points(nP, &work.cpts) || (!nw.empty() && !bsp_store_doubles(nw, &work.weights))) return 0;
    swap(this, &work);
    return 1;
}

short Spline::flip_rational()
{
    if (is_rational()) {
        flags = static_cast<unsigned short>(flags & ~BSP_RATIONAL);
        bsp_list_release(&weights);
        return 1;
    }
    const short n = cpt_count();
    if (!bsp_list_ready(&weights) && !bsp_list_init(&weights, DOUBLE_SIZE, n > 0 ? static_cast<uint32_t>(n) : 1)) {
        zaro_assert_failed();
        return 0;
    }
    bsp_list_rewind(&weights);
    for (short i = 1; i <= n; ++i)
        if (!bsp_put_double(&weights, static_cast<uint32_t>(i), 1.0)) {
            bsp_list_release(&weights);
            zaro_assert_failed();
            return 0;
        }
    flags = static_cast<unsigned short>(flags | BSP_RATIONAL);
    return 1;
}
