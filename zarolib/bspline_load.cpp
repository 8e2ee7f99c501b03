// Loading a spline's lists directly, element conversion, and bringing two
// splines onto one order, rationality and knot vector; the same-curve test.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"
#include "zarolib/polyline.h"
#include "zarolib/v_elem.h"
#include "zarolib/valloc.h"

namespace {

// Prepares, checks, compares and aligns splines, and turns other elements into splines. lists_fit
// is the gate: combine_knots, equalise and identical call it before relying on the sizes and
// values of the lists. equalise works in a fixed order, first the order, then periodicity and
// weights, and finally hands over to combine_knots for a common knot vector. init_db and
// get_data_lst give callers direct access to the lists, so data entered that way is checked only
// once lists_fit runs.
constexpr uint32_t POINT_SIZE = sizeof(V_POINT);
constexpr uint32_t DOUBLE_SIZE = sizeof(double);
// Counts are 16-bit in the class; a larger count from a file only sets up
// this much room (the lists grow as they are filled).
constexpr unsigned long COUNT_LIMIT = 32767;
constexpr uint32_t MIN_KNOT_LIST = 2;
constexpr short SAME_DIRECTION = 4;
constexpr short OPPOSITE_DIRECTION = 5;

uint32_t capacity_for(unsigned long count)
{
    return static_cast<uint32_t>(std::min(count, COUNT_LIMIT));
}

// A list that is set up is emptied; otherwise set up with the given room.
void prepare_list(VLST* l, uint32_t elsize, unsigned long count)
{
    if (bsp_list_ready(l)) {
        bsp_list_rewind(l);
        // If the list is no longer ready after the rewind, control falls through and it is set up
        // again.
        if (bsp_list_ready(l)) return;
    }
    bsp_list_clear(l);
    if (!bsp_list_init(l, elsize, capacity_for(count))) {
        bsp_list_release(l);
        zaro_assert_failed();
    }
}

uint32_t raw_count(const VLST* l)
{
    // Unlike cpt_count and knot_count, this is not capped, so lists_fit can detect a list with
    // more than 32767 elements.
    return l->next_free > 1 ? l->next_free - 1 : 0;
}

// Equal values always agree, also with a tolerance of 0.
bool within(double d, double tol)
{
    d = std::fabs(d);
    return d == 0.0 || d < tol;
}

bool same_point(const V_POINT& a, const V_POINT& b)
{
    return (a.x == b.x && a.y == b.y && a.z == b.z) || coincident_points(&a, &b);
}

double largest(const std::vector<double>& w)
{
    // Starting from 0 means that weights without a positive value yield 0, which weights_agree
    // tests for.
    double m = 0.0;
    for (double v : w) m = std::max(m, v);
    return m;
}

// Weight agreement of two splines with n control points each.
bool weights_agree(Spline* a, Spline* b)
{
    const double tol = zarotoll.weight;
    std::vector<double> wa, wb;
    const bool ra = a->is_rational(), rb = b->is_rational();
    if (!ra && !rb) return true;
    if (ra && rb) {
        if (!bsp_load_doubles(&a->weights, &wa) || !bsp_load_doubles(&b->weights, &wb) ||
            wa.size() != wb.size())
            return false;
        double da = largest(wa), db = largest(wb);
        // Multiplying all weights by one factor leaves the curve unchanged, so each set is scaled
        // by its largest: 1 2 1 and 2 4 2 both become 0.5 1 0.5. If either maximum is too small to
        // divide by, the raw values are compared.
        if (da < tol || db < tol || !(da > 0.0) || !(db > 0.0)) da = db = 1.0;
        for (size_t i = 0; i < wa.size(); ++i)
            if (!within(wa[i] / da - wb[i] / db, tol)) return false;
        return true;
    }
    // Uniform weights describe the same curve as none.
    if (!bsp_load_doubles(ra ? &a->weights : &b->weights, &wa)) return false;
    // Only one spline has weights here. They must all be equal, so 3 3 3 passes and 1 2 1 does
    // not.
    const double d = largest(wa);
    if (d < tol || !(d > 0.0)) return false;
    for (double v : wa)
        if (!within(v / d - 1.0, tol)) return false;
    return true;
}

// Same control points, knots and weights, position by position.
bool same_lists(Spline* a, Spline* b)
{
    std::vector<V_POINT> pa, pb;
    std::vector<double> ta, tb;
    if (!bsp_load_points(&a->cpts, &pa) || !bsp_load_points(&b->cpts, &pb) || pa.size() != pb.size() ||
        !bsp_load_doubles(&a->knots, &ta) || !bsp_load_doubles(&b->knots, &tb) || ta.size() != tb.size())
        return false;
    for (size_t i = 0; i < pa.size(); ++i)
        if (!same_point(pa[i], pb[i])) return false;
    for (size_t i = 0; i < ta.size(); ++i)
        if (!within(ta[i] - tb[i], zarotoll.knot)) return false;
    return weights_agree(a, b);
}

// Knots from position order to knot count - order + 1: the active range.
bool active_knots(Spline* s, short order, std::vector<double>* out)
{
    std::vector<double> t;
    if (!bsp_load_doubles(&s->knots, &t)) return false;
    const long m = static_cast<long>(t.size());
    // The range needs at least one knot, hence m >= 2 * order - 1. With 8 knots and order 3 it
    // covers positions 3 to 6.
    if (m < 2 * order - 1 || order < 1) return false;
    out->assign(t.begin() + (order - 1), t.begin() + (m - order + 1));
    return true;
}

}  // namespace

// Each test runs only while ok still holds, so later ones can rely on earlier ones. On failure
// error becomes BSP_ERR_SIZES; on success it is left alone and may still hold an older value.
short Spline::lists_fit()
{
    const short k = order;
    bool ok = k >= 1 && k <= BSP_MAX_ORDER && bsp_list_ready(&cpts) && bsp_list_ready(&knots) &&
              cpts.elsize == POINT_SIZE && knots.elsize == DOUBLE_SIZE &&
              raw_count(&cpts) <= COUNT_LIMIT && raw_count(&knots) <= COUNT_LIMIT;
    const long n = ok ? static_cast<long>(raw_count(&cpts)) : 0;
    // The basic size rule: n control points of order k go with exactly n + k knots, and n is at
    // least k.
    ok = ok && n >= k && static_cast<long>(raw_count(&knots)) == n + k;
    if (ok && is_rational())
        ok = bsp_list_ready(&weights) && weights.elsize == DOUBLE_SIZE &&
             static_cast<long>(raw_count(&weights)) == n;
    std::vector<double> t, w;
    std::vector<V_POINT> P;
    ok = ok && bsp_load_doubles(&knots, &t) && bsp_load_points(&cpts, &P) &&
         (!is_rational() || bsp_load_doubles(&weights, &w));
    // Knots may decrease by up to zarotoll.knot, which tolerates rounding, but NaN and infinity
    // are rejected.
    for (size_t i = 0; ok && i < t.size(); ++i)
        ok = std::isfinite(t[i]) && (i == 0 || t[i] - t[i - 1] >= -zarotoll.knot);
    for (size_t i = 0; ok && i < P.size(); ++i)
        ok = std::isfinite(P[i].x) && std::isfinite(P[i].y) && std::isfinite(P[i].z);
    for (size_t i = 0; ok && i < w.size(); ++i) ok = std::isfinite(w[i]);
    if (!ok) error = BSP_ERR_SIZES;
    return ok ? 1 : 0;
}

void Spline::get_data_lst(short* order_out, short* flags_out, VLST** cpts_out, VLST** knots_out,
                          VLST** weights_out)
{
    if (order_out) *order_out = order;
    if (flags_out) *flags_out = static_cast<short>(flags);
    // The pointers lead to the spline's own lists, not to copies. They must not outlive the
    // spline, and a change made through them changes the curve.
    if (cpts_out) *cpts_out = &cpts;
    if (knots_out) *knots_out = &knots;
    if (weights_out) *weights_out = &weights;
}

// Prepares empty lists for a caller that appends knots, control points and
// weights itself; nothing is validated here (lists_fit does that before use).
void Spline::init_db(short order_in, short flags_in, unsigned long cpt_count_in,
                     unsigned long knot_count_in, unsigned long weight_flag)
{
    if (cpt_count_in == 0) cpt_count_in = 1;
    // A missing knot count is derived from the size rule, with a negative order counted as 0: 6
    // points of order 4 get room for 10 knots.
    if (knot_count_in == 0) knot_count_in = cpt_count_in + static_cast<unsigned long>(std::max<short>(order_in, 0));
    order = order_in;
    flags = static_cast<unsigned short>(flags_in);
    prepare_list(&cpts, POINT_SIZE, cpt_count_in);
    prepare_list(&knots, DOUBLE_SIZE, knot_count_in);
    // weight_flag decides only about the list and does not alter flags. A spline marked rational
    // needs its weights filled before lists_fit accepts it.
    if (weight_flag != 0)
        prepare_list(&weights, DOUBLE_SIZE, cpt_count_in);
    else
        bsp_list_release(&weights);
}

// Merges the two knot vectors by inserting into each the knots of the other
// that it lacks; both change only when both insertions succeed.
short Spline::combine_knots(Spline* other)
{
    if (!other || !lists_fit() || !other->lists_fit()) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    BS_PARAMS p;
    get_bsp_param(&p);
    // One order k is applied to both splines, so their orders must already agree; equalise sees to
    // that.
    const short k = static_cast<short>(p.degree + 1);
    std::vector<double> mine, theirs;
    if (!active_knots(this, k, &mine) || !active_knots(other, k, &theirs)) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    if (p.periodic) {
        // Both onto a period of [0, 1] first; this stays whatever follows.
        for (auto pair : {std::make_pair(this, &mine), std::make_pair(other, &theirs)}) {
            VLST range;
            bsp_list_clear(&range);
            if (!bsp_store_doubles(*pair.second, &range) || !normalise_knot_vector(&range) ||
                !bsp_load_doubles(&range, pair.second)) {
                bsp_list_release(&range);
                zaro_assert_failed();
                return 0;
            }
            // The active range of m - 2k + 2 knots grows by 2k - 2, so the knot count is again m
            // and still fits the control points.
            periodic_knots(k, &range, &pair.first->knots);
            bsp_list_release(&range);
        }
    }
    VLST A, B, add_mine, add_theirs;
    // All four lists are cleared before the first use, so the release at the end works even if
    // setting up stopped halfway.
    for (VLST* l : {&A, &B, &add_mine, &add_theirs}) bsp_list_clear(l);
    short r = 0;
    if (bsp_store_doubles(mine, &A) && bsp_store_doubles(theirs, &B) &&
        bsp_list_init(&add_mine, DOUBLE_SIZE, MIN_KNOT_LIST) &&
        bsp_list_init(&add_theirs, DOUBLE_SIZE, MIN_KNOT_LIST)) {
        merge_knot_lists(&A, &B, 0, &add_mine);
        merge_knot_lists(&B, &A, 0, &add_theirs);
        // Insertion is done on copies. The && chain reaches the assignments only after both
        // insertions have succeeded.
        Spline work_mine(*this), work_theirs(*other);
        if (work_mine.insert_knots(&add_mine) && work_theirs.insert_knots(&add_theirs) &&
            assign(work_mine) && other->assign(work_theirs))
            r = 1;
        else if (work_mine.error)
            error = work_mine.error;
    } else {
        zaro_assert_failed();
    }
    for (VLST* l : {&A, &B, &add_mine, &add_theirs}) bsp_list_release(l);
    return r;
}

// Changes both splines in place. A step that fails later does not undo earlier ones, so a spline
// may keep its raised order or added weights although 0 is returned.
short Spline::equalise(Spline* other)
{
    if (!other || !lists_fit() || !other->lists_fit()) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    if (order != other->order) {
        Spline* low = order < other->order ? this : other;
        // The lower one is raised to the higher: orders 3 and 4 give degree 3, which is order 4.
        const short degree = static_cast<short>(std::max(order, other->order) - 1);
        if (!low->change_degree(degree)) {
            error = BSP_ERR_SIZES;
            return 0;
        }
    }
    BS_PARAMS a, b;
    get_bsp_param(&a);
    other->get_bsp_param(&b);
    if (a.periodic != b.periodic) {
        error = BSP_ERR_EQUALISE;
        return 0;
    }
    if (a.rational != b.rational) {
        // Weights of 1.0 describe the same curve.
        Spline* plain = a.rational ? other : this;
        const short n = plain->cpt_count();
        // The weights are stored before the flag is set, so a failed store does not leave the
        // spline marked rational.
        if (!bsp_store_doubles(std::vector<double>(static_cast<size_t>(n), 1.0), &plain->weights)) {
            zaro_assert_failed();
            return 0;
        }
        plain->flags |= BSP_RATIONAL;
    }
    return combine_knots(other);
}

void Spline::start_end_on_spline(V_POINT* start, V_POINT* end, VLST* found)
{
    if (!found) return;
    for (V_POINT* p : {start, end}) {
        if (!p) continue;
        V_POINT foot;
        // The starting value is non-zero so that a distance left unset cannot pass for a hit. Only
        // a distance of exactly 0 counts, without a tolerance.
        double d = 1.0;
        if (project_point_onto(p, &foot, &d, nullptr, nullptr) == 1 && d == 0.0)
            bsp_put_point(found, bsp_list_next(found), foot);
    }
}

// Returns 4 for the same direction, 5 for the opposite one and 0 for different curves. Curves of
// equal shape but different order or knot count give 0, as the lists themselves are compared.
short Spline::identical(Spline* other)
{
    if (!other) return 0;
    if (other == this) return lists_fit() ? SAME_DIRECTION : 0;
    if (!lists_fit() || !other->lists_fit()) return 0;
    if (order != other->order || is_periodic() != other->is_periodic() ||
        knot_count() != other->knot_count() || cpt_count() != other->cpt_count())
        return 0;
    V_POINT s1, e1, s2, e2;
    get_start_end_point(&s1, &e1);
    other->get_start_end_point(&s2, &e2);
    // Either pairing of the ends is accepted because a reversed curve swaps them. This cheap test
    // comes before the lists are loaded and a reversed copy is made.
    if (!(same_point(s1, s2) || same_point(s1, e2)) || !(same_point(e1, s2) || same_point(e1, e2)))
        return 0;
    if (same_lists(this, other)) return SAME_DIRECTION;
    // The reversal is done on a copy, so other stays unchanged.
    Spline reversed(*other);
    reversed.reverse();
    if (same_lists(this, &reversed)) return OPPOSITE_DIRECTION;
    return 0;
}

short coplaner(Spline* a, Spline* b)
{
    if (!a || !b) return 0;
    V_PLANE pa, pb;
    if (!a->plane(&pa) || !b->plane(&pb)) return 0;
    if (!coplaner_PPl(&pa.point, &pb)) return 0;
    // Both 1 and -1 are accepted, so the sign of the orientation does not matter. The plane test
    // on pa.point comes first, since the normals alone say nothing about the position of the
    // planes.
    const short o = vector_orientation(&pa.normal, &pb.normal);
    return (o == 1 || o == -1) ? 1 : 0;
}

short convert_E_Bsp(V_ELEMENT* element, Spline* spline)
{
    if (!element || !spline) return 0;
    // type selects which member of the element is read, so it must match the stored data. The
    // converter's result is passed on, and an unlisted type gives 0 with spline untouched.
    switch (element->type) {
    case V_ELEM_SEGM:
        return segm_to_spline(&element->segm, spline);
    case V_ELEM_CIRCLE:
        return circle_to_spline(&element->circle, spline);
    case V_ELEM_ARC:
        return arc_to_spline(&element->arc, spline);
    case V_ELEM_ELLIPSE:
        return ellipse_to_spline(&element->ellipse, spline);
    case V_ELEM_ELLIPTICALARC:
        return ellipticalarc_to_spline(&element->ellarc, spline);
    case V_ELEM_SPLINE:
        // A copy that could not be made is no conversion.
        return spline->assign(element->spline);
    case V_ELEM_POLYLINE:
        return element->polyline.convert_to_spline(spline);
    default:
        return 0;
    }
}
