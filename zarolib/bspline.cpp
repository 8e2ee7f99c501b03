// Spline data model: special members, creation from control points and validation.
#include "zarolib/bspline.h"

#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/numeric.h"

namespace {

// Manages the control point, knot and weight lists of a spline: copies and releases them, fills
// them from given points and checks that they fit together. create_spline_by_cpts sets order and
// flags, then has the lists and knots built. validate compares the list sizes first, passes the
// knots to validate_knots, which may go on to clamp_knots or validate_periodic_knots, and
// normalises last. Positions are 1-based, and the knot count must equal the control point count
// plus the order.
constexpr uint32_t POINT_SIZE = sizeof(V_POINT);
constexpr uint32_t DOUBLE_SIZE = sizeof(double);
// The control polygon must be longer than this many linear tolerances.
constexpr double MIN_POLYGON_TOLERANCES = 100.0;

// Copies src into a fresh list dst (not set up on entry). On failure dst is
// left without storage.
short copy_into_fresh(VLST* dst, VLST* src, uint32_t elsize, uint32_t capacity)
{
    // dst may hold stray values on entry, so it is cleared before a failure path can release it.
    bsp_list_clear(dst);
    if (!bsp_list_init(dst, elsize, capacity > 0 ? capacity : 1)) {
        bsp_list_release(dst);
        return 0;
    }
    if (!VLST_copy(dst, src)) {
        bsp_list_release(dst);
        return 0;
    }
    return 1;
}

}  // namespace

// The lists have no constructor of their own; clearing marks them as not set up, which the
// destructor relies on.
Spline::Spline() : flags(0), order(0), error(0)
{
    bsp_list_clear(&cpts);
    bsp_list_clear(&weights);
    bsp_list_clear(&knots);
}

// A failed list leaves the copy empty (no list set up) with 1003, never half copied.
Spline::Spline(const Spline& other) : GeoObject(other), flags(other.flags), order(other.order),
                                      error(other.error)
{
    bsp_list_clear(&cpts);
    bsp_list_clear(&weights);
    bsp_list_clear(&knots);
    VLST* src_c = const_cast<VLST*>(&other.cpts);
    VLST* src_k = const_cast<VLST*>(&other.knots);
    VLST* src_w = const_cast<VLST*>(&other.weights);
    // A source without control points or knots gives a copy without lists, though flags, order and
    // error have already been taken over.
    if (!bsp_list_ready(src_c) || !bsp_list_ready(src_k)) return;
    short ok = copy_into_fresh(&cpts, src_c, POINT_SIZE, bsp_list_next(src_c));
    if (ok) ok = copy_into_fresh(&knots, src_k, DOUBLE_SIZE, bsp_list_next(src_k));
    if (ok && bsp_list_ready(src_w))
        ok = copy_into_fresh(&weights, src_w, DOUBLE_SIZE, bsp_list_next(src_w));
    if (!ok) {
        bsp_list_release(&cpts);
        bsp_list_release(&knots);
        bsp_list_release(&weights);
        error = BSP_ERR_NO_LISTS;
    }
}

Spline::~Spline()
{
    bsp_list_release(&cpts);
    bsp_list_release(&weights);
    bsp_list_release(&knots);
}

// Drops the result of assign: after a failure the receiver keeps its old curve and its error field
// is not touched, so call assign where the outcome matters.
void Spline::operator=(const Spline& other)
{
    assign(other);
}

// Builds the copy in fresh lists first and swaps them in only when all of it
// succeeded, so a failure leaves the receiver exactly as it was.
short Spline::assign(const Spline& other)
{
    if (&other == this) return 1;
    if (other.cpt_count() < 2) return 0;
    VLST* src_c = const_cast<VLST*>(&other.cpts);
    VLST* src_k = const_cast<VLST*>(&other.knots);
    VLST* src_w = const_cast<VLST*>(&other.weights);
    const bool has_weights = bsp_list_ready(src_w) && bsp_list_next(src_w) > 1;

    VLST nc, nk, nw;
    bsp_list_clear(&nc);
    bsp_list_clear(&nk);
    bsp_list_clear(&nw);
    short ok = copy_into_fresh(&nc, src_c, POINT_SIZE, bsp_list_next(src_c) - 1);
    if (ok) {
        if (bsp_list_ready(src_k) && bsp_list_next(src_k) > 1)
            ok = copy_into_fresh(&nk, src_k, DOUBLE_SIZE, bsp_list_next(src_k) - 1);
        else
            ok = bsp_list_init(&nk, DOUBLE_SIZE, 1);
    }
    if (ok && has_weights) ok = copy_into_fresh(&nw, src_w, DOUBLE_SIZE, bsp_list_next(src_w) - 1);
    if (!ok) {
        bsp_list_release(&nc);
        bsp_list_release(&nk);
        bsp_list_release(&nw);
        return 0;
    }
    // The old storage goes first, as overwriting the structs would lose its pointers. Afterwards
    // the members own the storage of nc, nk and nw, so these must not be released.
    bsp_list_release(&cpts);
    bsp_list_release(&knots);
    bsp_list_release(&weights);
    cpts = nc;
    knots = nk;
    weights = nw;  // not set up when the source has no weights
    flags = other.flags;
    order = other.order;
    error = other.error;
    return 1;
}

short Spline::create_spline_by_cpts(VLST* points, BS_PARAMS* params)
{
    error = 0;
    if (!points || !params) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    const long n = static_cast<long>(delete_duplicated_points(points, 1));
    const short degree = params->degree;
    if (degree < 0 || degree + 1 > BSP_MAX_ORDER) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    // A cubic needs 4 points when open but 3 when periodic; n < 2 covers low degrees, where the
    // other tests would let a single point through.
    if ((!params->periodic && n < degree + 1) || (params->periodic && n < degree) || n < 2) {
        error = BSP_ERR_TOO_FEW_POINTS;
        return 0;
    }
    order = static_cast<short>(degree + 1);
    // Replaces the flags as a whole, so the open-end, extracted and keep-knots bits of an earlier
    // curve are dropped.
    flags = static_cast<unsigned short>((params->periodic ? BSP_PERIODIC : 0) |
                                        (params->uniform ? BSP_UNIFORM : 0) |
                                        (params->rational ? BSP_RATIONAL : 0));
    if (!initialise_vlsts(points) || !compute_knots()) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    return 1;
}

short Spline::validate(short fix)
{
    error = 0;
    const short n = cpt_count();
    const short k = order;
    if (knot_count() != k + n || (is_rational() && weight_count() != n) || k < 1 ||
        k > BSP_MAX_ORDER) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    // At least one span of non-zero length inside the parameter range.
    const double ktol = zarotoll.knot;
    // The range t(k) to t(n + 1) has n - k + 1 spans, and those of zero length are taken off. With
    // k = 4, n = 6 and knots 0 0 0 0 1 1 2 2 2 2, 3 spans less 1 leave 2. The equality test still
    // finds equal knots when the tolerance is 0.
    int spans = n - k + 1;
    for (short i = static_cast<short>(k + 1); i <= n + 1; ++i)
        if (std::fabs(knot(i) - knot(static_cast<short>(i - 1))) < ktol ||
            knot(i) == knot(static_cast<short>(i - 1)))
            --spans;
    if (spans <= 0) {
        error = BSP_ERR_KNOTS;
        return 0;
    }
    double polygon = 0.0;
    for (short i = 1; i < n; ++i) {
        const V_POINT a = cpt(i), b = cpt(static_cast<short>(i + 1));
        polygon += dist_PP(&a, &b);
    }
    // Written as a negation so that a NaN length is refused too.
    if (!(MIN_POLYGON_TOLERANCES * zarotoll.linear < polygon)) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    if (!validate_knots(fix)) return 0;
    normalise();
    return 1;
}

// One pass merges near-equal knots, checks order and multiplicity and notes whether the ends are
// clamped. The merging writes to the knot list even when fix is 0; fix governs only the clamping
// and the periodic rebuild.
short Spline::validate_knots(short fix)
{
    const short n = cpt_count();
    const short k = order;
    const short m = knot_count();
    if (m != k + n || k < 1) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    const double ktol = zarotoll.knot;
    // For order 1 a single knot is already a clamped end, and the loop starts at 2, so it would
    // miss the start.
    bool start_clamped = (k == 1);
    bool end_clamped = (k == 1);
    int run = 0;
    double previous = knot(1);
    for (short i = 2; i <= m; ++i) {
        double value = knot(i);
        double d = value - previous;
        if (d < -ktol && d < 0.0) {
            error = BSP_ERR_KNOTS;
            return 0;
        }
        // previous holds the merged value, so small steps do not chain: with tolerance 0.1, knots
        // 0, 0.06, 0.12 become 0, 0, 0.12.
        if (std::fabs(d) < ktol || d == 0.0) {
            value = previous;
            bsp_put_double(&knots, i, value);
            d = 0.0;
        }
        // run counts equal predecessors, so k - 1 means k equal knots. For k = 4, equal knots 1 to
        // 4 give run 3 at i = 4, a clamped start; a fifth gives run 4 and is refused unless it is
        // the last knot of the vector.
        run = (d == 0.0) ? run + 1 : 0;
        if (i == k && run == k - 1) start_clamped = true;
        if (i == m && run == k - 1) end_clamped = true;
        if (run >= k && i > k && i < m) {
            error = BSP_ERR_KNOTS;
            return 0;
        }
        previous = value;
    }
    bool need_clamp = is_periodic() || !start_clamped || !end_clamped;
    if (flags & (BSP_EXTRACTED_PERIODIC | BSP_KEEP_KNOTS)) need_clamp = false;
    if (need_clamp) {
        if (!fix) {
            error = BSP_ERR_KNOTS;
            return 0;
        }
        if (!clamp_knots()) return 0;
    }
    // clamp_knots clears BSP_PERIODIC, so a curve is still periodic here only when one of the two
    // flags above skipped the clamping.
    if (is_periodic()) return validate_periodic_knots(fix);
    return 1;
}

// Rewrites the curve on its parameter range [t(k), t(n + 1)] with clamped ends:
// Oslo coefficients from the old to the new knot vector.
short Spline::clamp_knots()
{
    const short n = cpt_count();
    const short k = order;
    std::vector<double> t_old;
    std::vector<V_POINT> p_old;
    std::vector<double> w_old;
    const bool rational = is_rational();
    if (!bsp_load_doubles(&knots, &t_old) || !bsp_load_points(&cpts, &p_old) ||
        (rational && !bsp_load_doubles(&weights, &w_old))) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    std::vector<double> t_new;
    t_new.reserve(static_cast<size_t>(n + k));
    // The new vector again has n + k knots, so the number of control points stays n. For k = 4, n
    // = 6 it is four times t(4), then t(5), t(6), then four times t(7). t_old is 0-based, so t(k)
    // is t_old[k - 1].
    for (short i = 0; i < k; ++i) t_new.push_back(t_old[static_cast<size_t>(k - 1)]);
    for (short i = static_cast<short>(k + 1); i <= n; ++i) t_new.push_back(t_old[static_cast<size_t>(i - 1)]);
    for (short i = 0; i < k; ++i) t_new.push_back(t_old[static_cast<size_t>(n)]);

    VLST old_vl, new_vl;
    bsp_list_clear(&old_vl);
    bsp_list_clear(&new_vl);
    std::vector<V_POINT> p_new;
    std::vector<double> w_new;
    const short ok = bsp_store_doubles(t_old, &old_vl) && bsp_store_doubles(t_new, &new_vl) &&
                     oslo_refine(k, p_old, rational ? &w_old : nullptr, &old_vl, &new_vl, n, &p_new, &w_new);
    bsp_list_release(&old_vl);
    bsp_list_release(&new_vl);
    if (!ok || !bsp_store_points(p_new, &cpts) || !bsp_store_doubles(t_new, &knots) ||
        (rational && !bsp_store_doubles(w_new, &weights))) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    flags &= static_cast<unsigned short>(BSP_UNIFORM | BSP_RATIONAL);

    // Surplus end knots: a clamped end needs only k equal knots.
    const double ktol = zarotoll.knot;
    // Dropping one knot together with one control point and weight keeps the knot count at n + k.
    // Compacting at once closes the gap, so the next test finds position 1 filled.
    while (cpt_count() > 1 && knot_count() > k + 1 &&
           std::fabs(knot(static_cast<short>(k + 1)) - knot(1)) <= ktol) {
        VLST_delete(&cpts, 1);
        VLST_delete(&knots, 1);
        if (rational) VLST_delete(&weights, 1);
        bsp_list_compact(&cpts);
        bsp_list_compact(&knots);
        if (rational) bsp_list_compact(&weights);
    }
    // At the end the clamped run is nn + 1 to nn + k: for k = 4, nn = 6 that is 7 to 10, and knot
    // 6 is surplus when it equals knot 7.
    while (cpt_count() > 1) {
        const short nn = cpt_count();
        if (!(std::fabs(knot(nn) - knot(static_cast<short>(nn + 1))) <= ktol)) break;
        VLST_delete(&cpts, static_cast<uint32_t>(nn));
        VLST_delete(&knots, static_cast<uint32_t>(nn));
        if (rational) VLST_delete(&weights, static_cast<uint32_t>(nn));
        bsp_list_compact(&cpts);
        bsp_list_compact(&knots);
        if (rational) bsp_list_compact(&weights);
    }
    return 1;
}

// The start spacings must repeat the last spacings of the range, as
// periodic_knots builds them (knot m - 2k + 1 + q before the range).
short Spline::validate_periodic_knots(short fix)
{
    error = 0;
    if (!is_periodic()) {
        error = BSP_ERR_NOT_PERIODIC;
        return 0;
    }
    const short k = order;
    const short m = knot_count();
    const double ktol = zarotoll.knot;
    auto same = [ktol](double a, double b) { return std::fabs(a - b) <= ktol; };
    bool ok = true;
    // For k = 4, m = 11 the range is t(4) to t(8): i = 2 compares t(2) - t(1) with t(6) - t(5),
    // and i = 4 compares t(4) - t(3) with t(8) - t(7).
    for (short i = 2; ok && i <= k; ++i) {
        const short j = static_cast<short>(m - 2 * k + 1 + i);
        if (j - 1 < 1 || j > m) {
            ok = false;
            break;
        }
        ok = same(knot(i) - knot(static_cast<short>(i - 1)), knot(j) - knot(static_cast<short>(j - 1)));
    }
    if (!ok && !fix) {
        error = BSP_ERR_KNOTS;
        return 0;
    }
    if (ok) {
        // Spacings after the range must repeat its first ones: with the same numbers, i = 9
        // compares t(9) - t(8) with t(5) - t(4).
        for (short i = static_cast<short>(m - k + 2); ok && i <= m; ++i) {
            const short j = static_cast<short>(k + i - (m - k + 1));
            if (j - 1 < 1 || j > m || i - 1 < 1) {
                ok = false;
                break;
            }
            ok = same(knot(i) - knot(static_cast<short>(i - 1)), knot(j) - knot(static_cast<short>(j - 1)));
        }
    }
    if (ok) return 1;
    if (!fix) {
        error = BSP_ERR_KNOTS;
        return 0;
    }
    periodic_knots(k, &knots, nullptr);
    return 1;
}

void Spline::get_bsp_param(BS_PARAMS* params)
{
    if (!params) return;
    params->degree = static_cast<short>(order - 1);
    params->periodic = (flags & BSP_PERIODIC) ? 1 : 0;
    params->uniform = (flags & BSP_UNIFORM) ? 1 : 0;
    params->rational = (flags & BSP_RATIONAL) ? 1 : 0;
    params->open_start = (flags & BSP_OPEN_START) ? 1 : 0;
    params->open_end = (flags & BSP_OPEN_END) ? 1 : 0;
    // A periodic curve counts as closed without a look at its points; otherwise the first and last
    // control points must coincide, and a spline without points is not closed.
    if (params->periodic) {
        params->closed = 1;
    } else {
        const short n = cpt_count();
        params->closed = 0;
        if (n >= 1) {
            const V_POINT a = cpt(1), b = cpt(n);
            params->closed = coincident_points(&a, &b);
        }
    }
}
