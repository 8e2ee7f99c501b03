// Extraction, splitting and knot insertion (Oslo algorithm), and the merge of
// knot lists.
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {
constexpr uint32_t DOUBLE_SIZE = sizeof(double);
constexpr uint32_t PERIODIC_WORK_CAPACITY = 12;

// One knot value: within the knot tolerance, as the knot check merges them.
// A refined curve may hold distinct knots closer than the linear tolerance,
// so multiplicities are never judged by that.
bool same_knot(double a, double b)
{
    return a == b || std::fabs(a - b) < zarotoll.knot;
}
}  // namespace

// Sorted union with multiplicities (mode 1), or the values of b that have no
// partner in a (mode 0); values compare equal within the linear tolerance.
void merge_knot_lists(VLST* a, VLST* b, short mode, VLST* out)
{
    std::vector<double> A, B, R;
    bsp_load_doubles(a, &A);
    bsp_load_doubles(b, &B);
    size_t i = 0, j = 0;
    double last_a = 0.0;
    while (i < A.size() || j < B.size()) {
        if (i >= A.size()) {
            if (dsgn(B[j] - last_a) > 0) R.push_back(B[j]);
            ++j;
        } else if (j >= B.size()) {
            if (mode == 1) R.push_back(A[i]);
            last_a = A[i];
            ++i;
        } else {
            short c = dsgn(A[i] - B[j]);
            // In the union two values within the tolerance are still
            // distinct knots: the smaller goes first, or the vector would
            // run backwards.
            if (mode == 1 && c == 0 && A[i] < B[j]) c = -1;
            if (c >= 0) {
                if (c > 0 || mode == 1) R.push_back(B[j]);
                ++j;
                if (c == 0 && mode == 0) {
                    last_a = A[i];
                    ++i;
                }
            } else {
                if (mode == 1) R.push_back(A[i]);
                last_a = A[i];
                ++i;
            }
        }
    }
    bsp_store_doubles(R, out);
}

short Spline::insert_knots(VLST* new_knots)
{
    if (knot_count() < 2) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    std::vector<double> add;
    if (!new_knots || !bsp_load_doubles(new_knots, &add) || add.empty()) return 1;
    double s = 0.0, e = 0.0;
    get_knot_start_end_intervals(&s, &e);
    const double ktol = zarotoll.knot;
    for (double x : add)
        if (!(s < x - ktol && x - ktol < e) || !(x > s && x < e)) {
            error = BSP_ERR_PARAMETER;
            return 0;
        }
    if (is_periodic()) {
        VLST one;
        bsp_list_clear(&one);
        if (!bsp_list_init(&one, DOUBLE_SIZE, PERIODIC_WORK_CAPACITY)) {
            zaro_assert_failed();
            return 0;
        }
        for (double x : add) {
            bsp_store_doubles(std::vector<double>{x}, &one);
            insert_knots(&one, 0);
            periodic_knots(order, &knots, nullptr);
        }
        bsp_list_release(&one);
    } else {
        insert_knots(new_knots, 0);
    }
    return validate(1);
}

// Refinement by the Oslo algorithm: every new control point is a combination
// of at most k old ones; rational curves are refined in homogeneous form.
void Spline::insert_knots(VLST* new_knots, short)
{
    const short k = order;
    const bool rational = is_rational();
    std::vector<V_POINT> P;
    std::vector<double> w;
    VLST old_knots;
    bsp_list_clear(&old_knots);
    std::vector<double> told;
    if (!bsp_load_points(&cpts, &P) || !bsp_load_doubles(&knots, &told) ||
        (rational && !bsp_load_doubles(&weights, &w)) || !bsp_store_doubles(told, &old_knots)) {
        bsp_list_release(&old_knots);
        error = BSP_ERR_NO_LISTS;
        return;
    }
    merge_knot_lists(&old_knots, new_knots, 1, &knots);
    const short m_new = knot_count();
    const short n_new = static_cast<short>(m_new - k);
    std::vector<V_POINT> Pn;
    std::vector<double> wn;
    const short ok = oslo_refine(k, P, rational ? &w : nullptr, &old_knots, &knots, n_new, &Pn, &wn);
    bsp_list_release(&old_knots);
    if (!ok) {
        zaro_assert_failed();
        return;
    }

    if (is_periodic()) {
        // Bring the repeated points at the two ends back into agreement.
        const short nn = n_new;
        for (short i = 1; i <= k; ++i) {
            short found = 0;
            for (short j = nn; j >= nn - k + 1 && j >= 1; --j)
                if (coincident_points(&Pn[static_cast<size_t>(j - 1)], &Pn[static_cast<size_t>(i - 1)])) {
                    found = j;
                    break;
                }
            if (!found) continue;
            const short j = found;
            for (short q = 1; q <= i - 1; ++q) {
                const short src = static_cast<short>(j - i + q);
                if (src >= 1 && src <= nn) {
                    Pn[static_cast<size_t>(q - 1)] = Pn[static_cast<size_t>(src - 1)];
                    wn[static_cast<size_t>(q - 1)] = wn[static_cast<size_t>(src - 1)];
                }
            }
            for (short q = static_cast<short>(j + 1); q <= nn; ++q) {
                const short src = static_cast<short>(i + q - j);
                if (src >= 1 && src <= nn) {
                    Pn[static_cast<size_t>(q - 1)] = Pn[static_cast<size_t>(src - 1)];
                    wn[static_cast<size_t>(q - 1)] = wn[static_cast<size_t>(src - 1)];
                }
            }
            break;
        }
    }
    bsp_store_points(Pn, &cpts);
    if (rational) bsp_store_doubles(wn, &weights);
}

short Spline::split(double u, Spline* left, Spline* right)
{
    Spline work(*this);
    if (is_periodic())
        work.flags = static_cast<unsigned short>((work.flags & ~BSP_PERIODIC) | BSP_EXTRACTED_PERIODIC);
    double s = 0.0, e = 0.0;
    if (!get_knot_start_end_intervals(&s, &e)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    // At an end only within the knot tolerance: a piece narrower than the
    // linear tolerance in parameter is still a piece (a span of a refined
    // curve, the start of a long curve).
    if (same_knot(u, s)) {
        if (right) *right = *this;
        return left ? 0 : 1;
    }
    if (same_knot(u, e)) {
        if (left) *left = *this;
        return right ? 0 : 1;
    }
    const double ktol = zarotoll.knot;
    if (u - ktol < s || u + ktol > e || !(u > s && u < e)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    const short k = order;
    const short m = knot_count();
    short c = k;
    for (short i = k; i <= m - k + 1; ++i)
        if (same_knot(knot(i), u)) --c;
    // The run of u begins after the knots below it; insertion keeps that
    // position while clamping or normalisation may move the value.
    short run_at = 1;
    for (short i = 1; i <= m; ++i)
        if (knot(i) < u && !same_knot(knot(i), u)) ++run_at;
    if (c > 0) {
        VLST add;
        bsp_list_clear(&add);
        if (!bsp_store_doubles(std::vector<double>(static_cast<size_t>(c), u), &add)) {
            bsp_list_release(&add);
            error = BSP_ERR_NO_LISTS;
            return 0;
        }
        const short ok = work.insert_knots(&add);
        bsp_list_release(&add);
        if (!ok) {
            error = work.error;
            return 0;
        }
    }
    bool failed = false;
    const bool periodic = is_periodic();
    const double at = run_at <= work.knot_count() ? work.knot(run_at) : u;
    if (left) {
        if (!work.bs_extract(left, 0, at)) {
            failed = true;
        } else if (periodic) {
            Spline rest;
            if (left->split(left->knot(left->order), nullptr, &rest)) *left = rest;
            left->flags &= static_cast<unsigned short>(~BSP_EXTRACTED_PERIODIC);
        }
    }
    if (right) {
        if (!work.bs_extract(right, 1, at)) {
            failed = true;
        } else if (periodic) {
            // The periodic run-out beyond the range end is cut off directly at
            // knot n + 1, so that the piece keeps its parameters.
            Spline rest;
            const short cut = static_cast<short>(right->knot_count() - right->order + 1);
            if (right->split(right->knot(cut), &rest, nullptr)) *right = rest;
            right->flags &= static_cast<unsigned short>(~BSP_EXTRACTED_PERIODIC);
        }
    }
    if (failed) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    return 1;
}

// The part before (side 0) or after (side 1) a run of exactly k equal knots
// after the start: the first such run, or with at given the run of that
// value (a split must cut where it inserted, not at an earlier run). The
// search begins at knot k, so that a run made at the first knot of an
// unclamped start is found too; a run that continues the knots before knot k
// is the clamped start itself.
short Spline::bs_extract(Spline* piece, short side, double at)
{
    const short k = order;
    const short m = knot_count();
    const short n = cpt_count();
    const bool any_run = at == BSP_NOT_GIVEN;
    short r = 0;
    short run_start = k;
    short run = 1;
    bool eligible = k == 1 || !same_knot(knot(k), knot(static_cast<short>(k - 1)));
    for (short i = static_cast<short>(k + 1); i <= m - k + 1 + 1; ++i) {
        const bool same = (i <= m - k + 1) && same_knot(knot(i), knot(static_cast<short>(i - 1)));
        if (same) {
            ++run;
            continue;
        }
        if (run == k && eligible && run_start > 1 &&
            (any_run || same_knot(knot(run_start), at))) {
            r = run_start;
            break;
        }
        run_start = i;
        run = 1;
        eligible = true;
    }
    if (r == 0) return 0;
    std::vector<V_POINT> P;
    std::vector<double> t, w;
    if (!bsp_load_points(&cpts, &P) || !bsp_load_doubles(&knots, &t)) return 0;
    if (is_rational() && !bsp_load_doubles(&weights, &w)) return 0;
    short p0, p1, k0, k1;
    if (side == 0) {
        p0 = 1;
        p1 = static_cast<short>(r - 1);
        k0 = 1;
        k1 = static_cast<short>(r + k - 1);
    } else {
        p0 = r;
        p1 = n;
        k0 = r;
        k1 = m;
    }
    if (p1 < p0 || k1 < k0) return 0;
    VLST pts;
    bsp_list_clear(&pts);
    std::vector<V_POINT> sub(P.begin() + (p0 - 1), P.begin() + p1);
    if (!bsp_store_points(sub, &pts)) {
        bsp_list_release(&pts);
        return 0;
    }
    piece->flags = flags;
    piece->order = order;
    const short ok = piece->initialise_vlsts(&pts);
    bsp_list_release(&pts);
    if (!ok) return 0;
    // initialise_vlsts repeats points of a periodic curve; a piece keeps its own.
    if (!bsp_store_points(sub, &piece->cpts)) return 0;
    if (!bsp_store_doubles(std::vector<double>(t.begin() + (k0 - 1), t.begin() + k1), &piece->knots))
        return 0;
    if (is_rational()) {
        if (!bsp_store_doubles(std::vector<double>(w.begin() + (p0 - 1), w.begin() + p1), &piece->weights))
            return 0;
    } else {
        bsp_list_release(&piece->weights);
    }
    piece->error = 0;
    piece->normalise();
    return 1;
}

short Spline::extract(double a, double b, Spline* piece)
{
    if (!piece) return 0;
    *piece = *this;
    double s = 0.0, e = 0.0;
    const double ktol = zarotoll.knot;
    if (!get_knot_start_end_intervals(&s, &e) || a < s || a > e || b < s || b > e ||
        std::fabs(a - b) < ktol || a == b) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    const bool reversed = a > b;
    if (reversed) std::swap(a, b);
    bspline_normalise_switch = 0;
    if (a - s > ktol && a > s) {
        Spline after;
        if (!split(a, nullptr, &after)) {
            error = BSP_ERR_SIZES;
            bspline_normalise_switch = 1;
            return 0;
        }
        *piece = after;
    }
    if (e - b > ktol && b < e) {
        Spline copy(*piece);
        Spline before;
        if (!copy.split(b, &before, nullptr)) {
            error = BSP_ERR_SIZES;
            bspline_normalise_switch = 1;
            return 0;
        }
        *piece = before;
    }
    bspline_normalise_switch = 1;
    piece->normalise();
    if (reversed) piece->reverse();
    return 1;
}

short Spline::extract(short span, Spline* piece)
{
    const short n = cpt_count();
    const short k = order;
    if (span < 1 || span > n + 1 - k) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    return extract(knot(static_cast<short>(span + k - 1)), knot(static_cast<short>(span + k)), piece);
}

namespace {
constexpr short EXTEND_ORDER = 4;
constexpr uint32_t EXTEND_POINTS = 5;
}  // namespace

// Continues a cubic at one end to a point: an interpolating cubic piece that
// leaves the end along the curve's tangent (scaled by the distance to the
// point) and arrives with the given tangent, joined by concatenation.
short Spline::extend(short at_end, V_POINT* point, V_VECTOR* tangent)
{
    if (is_periodic() || order != EXTEND_ORDER || !point) {
        error = BSP_ERR_EXTEND;
        return 0;
    }
    if (!lists_fit()) return 0;
    Spline work(*this);
    if (!bsp_list_ready(&work.cpts)) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    work.normalise();
    double s = 0.0, e = 0.0;
    work.get_knot_start_end_intervals(&s, &e);
    V_POINT first, last, on;
    V_VECTOR D{0.0, 0.0, 0.0};
    if (work.get_start_end_point(&first, &last) != 1 ||
        !work.point_derivatives(at_end ? e : s, &on, &D, nullptr)) {
        error = BSP_ERR_EXTEND;
        return 0;
    }
    const V_POINT E = at_end ? last : first;
    if (!at_end) D = {-D.x, -D.y, -D.z};
    const double reach = dist_PP(&E, point);
    if (reach == 0.0) {
        error = BSP_ERR_EXTEND;  // nothing to extend to
        return 0;
    }
    const bool has_direction = real_normalise(&D) == 0;
    D = {D.x * reach, D.y * reach, D.z * reach};
    VLST pts;
    bsp_list_clear(&pts);
    if (!bsp_list_init(&pts, sizeof(V_POINT), EXTEND_POINTS)) {
        zaro_assert_failed();
        return 0;
    }
    bsp_put_point(&pts, 1, E);
    bsp_put_point(&pts, 2, *point);
    BS_PARAMS cubic{3, 0, 0, 0, 0, 0, 0};
    Spline piece;
    const short made = piece.create_spline_by_interpolation(&pts, &cubic, has_direction ? &D : nullptr, tangent);
    bsp_list_release(&pts);
    if (!made) {
        error = BSP_ERR_EXTEND;
        return 0;
    }
    // The concatenation's failure is the extension's; the spline stays as it was.
    if (!work.concatonate(&piece, 0)) {
        error = work.error;
        return 0;
    }
    work.normalise();
    swap(this, &work);
    return 1;
}
