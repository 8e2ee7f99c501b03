// Concatenation and reparameterisation: joining at a shared end, knots where
// the curve has a corner, arc-length parameters, and the flattening of a
// spline onto a plane.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {
constexpr double FLAT_POINT_TOLERANCES = 10.0;  // a polygon shorter than this collapses to a point
}  // namespace

void Spline::corner_knots(std::vector<short>* positions) const
{
    positions->clear();
    const short k = order;
    const short m = knot_count();
    // Positions are 1-based, and the scan leaves out the k knots at each end of the vector. A
    // vector with fewer than 2k knots gives an empty list.
    const double ktol = zarotoll.knot;
    if (k < 2 || m < 2 * k) return;
    double reference = knot(k);
    int mult = 0;
    for (short q = static_cast<short>(k + 1); q <= m - k; ++q) {
        const double value = knot(q);
        // Each knot is compared with the first of its run, so small steps cannot add up unnoticed.
        // The second test keeps equal knots together when the tolerance is 0.
        const bool differs = std::fabs(value - reference) >= ktol && value != reference;
        if (differs && k != 2) {
            reference = value;
            mult = 0;
            continue;
        }
        // The first knot of a run is not counted, so k - 2 further copies make multiplicity k - 1.
        // For order 4 and knots 0 0 0 0 .5 .5 .5 1 1 1 1, position 5 starts the run, 6 brings mult
        // to 1 and 7 to 2, so 7 is stored. Order 2 skips the count and stores every position
        // scanned.
        if (k != 2 && ++mult != k - 2) continue;
        mult = 0;
        positions->push_back(q);
    }
}

// Knots of multiplicity order - 1 (every interior knot for order 2), where the
// curve is only position-continuous; modes 0 and 1 count only tangent breaks.
short Spline::knot_discontinuities(short mode, List<V_KNOT_DISCONTINUITY>* found)
{
    if (found) found->rewind();
    const short k = order;
    const double ktol = zarotoll.knot;
    short count = 0;
    std::vector<short> corners;
    corner_knots(&corners);
    for (short q : corners) {
        const double value = knot(q);
        V_FRENET_FRAME before, after;
        short brk = 0;
        // The tangent is ambiguous at the corner itself, so it is taken one knot tolerance to
        // either side. If a frame cannot be had, brk stays 0: modes 0 and 1 pass over the knot,
        // other modes still report it.
        if (frenet_frame(value - ktol, &before) && frenet_frame(value + ktol, &after) &&
            vector_orientation(&before.tangent, &after.tangent) != 1)
            brk = 1;
        if ((mode == 0 || mode == 1) && !brk) continue;
        ++count;
        if (found) {
            V_KNOT_DISCONTINUITY d;
            d.tangent_break = brk;
            d.parameter = value;
            // q is the last knot of its group, so this control point lies on the curve at the
            // corner: order 4 and q = 7 give point 4, where two cubic pieces meet.
            d.point = cpt(q - k + 1);
            found->append(d);
        }
    }
    return count;
}

// Moves the control points and keeps knots and weights, unless the projections fall on one line.
// Then a straight segment covering them replaces the spline, or 0 is returned with the spline
// unchanged if that line is too short.
short Spline::project_onto_plane(V_PLANE* plane)
{
    const short n = cpt_count();
    if (!plane || n < 1) return 0;
    std::vector<V_POINT> proj(static_cast<size_t>(n));
    for (short i = 1; i <= n; ++i) {
        const V_POINT p = cpt(i);
        project_point_onto_plane(&p, plane, &proj[static_cast<size_t>(i - 1)]);
    }
    const V_POINT base = proj[0];
    bool have_reference = false, collinear = true;
    V_VECTOR reference{0.0, 0.0, 0.0};
    double plus = 0.0, minus = 0.0;
    for (short i = 2; i <= n && collinear; ++i) {
        V_VECTOR dir;
        double dist = 0.0;
        // A point coinciding with the base has no direction and is skipped. The first distinct one
        // sets the reference for judging the others.
        if (nvector_dist_PP(&base, &proj[static_cast<size_t>(i - 1)], &dir, &dist) != 0) continue;
        if (!have_reference) {
            reference = dir;
            have_reference = true;
        }
        const short o = vector_orientation(&reference, &dir);
        if (o == 1) {
            if (dist > plus) plus = dist;
        } else if (o == -1) {
            if (dist > minus) minus = dist;
        } else {
            collinear = false;
        }
    }
    if (!collinear) {
        bsp_store_points(proj, &cpts);
        return 1;
    }
    // The comparison with 0 still refuses a single point when the linear tolerance is 0.
    if (plus + minus < FLAT_POINT_TOLERANCES * zarotoll.linear || plus + minus == 0.0) return 0;
    V_SEGM seg;
    // The base may lie inside the covered stretch, so the reach is kept for both sides.
    // Projections at 0, 3 and -2 along the reference give plus 3 and minus 2, a segment of length
    // 5 starting at 3.
    seg.start = {base.x + plus * reference.x, base.y + plus * reference.y, base.z + plus * reference.z};
    seg.end = {base.x - minus * reference.x, base.y - minus * reference.y, base.z - minus * reference.z};
    return segm_to_spline(&seg, this);
}

namespace {

constexpr uint32_t RESAMPLE_CAPACITY = 50;
constexpr uint32_t BREAK_GROWTH = 10;
constexpr double RESAMPLE_TOLERANCES = 100.0;  // snap distance of the resampling, in linear tolerances
constexpr double REPARAM_ANGLE_FACTOR = 100.0;

V_POINT offset_point(const V_POINT& p, const V_VECTOR& u, double d)
{
    return {p.x + d * u.x, p.y + d * u.y, p.z + d * u.z};
}

// The weights of the joined curve, checked before anything is joined:
// c1 and c2 control points, the receiver's weights w1 (empty when not
// rational) and the second curve's w2.
bool join_weights(std::vector<double>* w1, std::vector<double>* w2, size_t c1, size_t c2,
                  std::vector<double>* out)
{
    // Each successful rational case yields c1 + c2 - 1 weights, because the two curves share the
    // control point at the joint. The input lists may be rescaled in place.
    const double tol = zarotoll.weight;
    out->clear();
    if (w1->empty() && w2->empty()) return true;
    if (w1->empty()) {
        // A curve without weights equals one whose weights are all alike, so all its points can
        // take the other curve's weight at the joint.
        if (!(w2->front() > tol)) return false;
        out->assign(c1, w2->front());
        out->insert(out->end(), w2->begin() + 1, w2->end());
        return true;
    }
    if (w2->empty()) {
        if (!(w1->back() > tol)) return false;
        *out = *w1;
        out->insert(out->end(), c2 - 1, w1->back());
        return true;
    }
    const double a = w1->back(), b = w2->front();
    // A rational curve keeps its shape when all its weights take one factor.
    if (std::fabs(a - b) > tol) {
        // The factor makes both weights at the joint agree. With w1 ending in 2 and w2 = 1, 0.5,
        // w2 becomes 2, 1, and its second value is then appended.
        if (b > tol) {
            for (double& v : *w2) v *= a / b;
        } else if (a > tol) {
            for (double& v : *w1) v *= b / a;
        } else {
            return false;
        }
    }
    *out = *w1;
    out->insert(out->end(), w2->begin() + 1, w2->end());
    return true;
}

}  // namespace

// Appends other at a shared end point: the second curve's control points
// after the joint, its knots after its first order knots shifted onto the
// end of the receiver's (the joint keeps multiplicity order - 1).
short Spline::concatonate(Spline* other, short keep_spacing)
{
    if (!other || !lists_fit() || !other->lists_fit()) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    if (identical(other) != 0) {
        error = BSP_ERR_CONCAT_IDENTICAL;
        return 0;
    }
    // Periodic curves are refused before a raise, which would open them.
    if (is_periodic() || other->is_periodic()) {
        error = BSP_ERR_CONCAT_PERIODIC;
        return 0;
    }
    if (order != other->order) {
        Spline* low = order < other->order ? this : other;
        // The argument is a degree, hence the order less one. The raise acts on the lower spline
        // itself, receiver or argument, not on a copy.
        if (!low->change_degree(static_cast<short>(std::max(order, other->order) - 1))) {
            error = BSP_ERR_SIZES;
            return 0;
        }
    }
    // Clamping, reversing and swapping work on these copies; the receiver takes the joined curve
    // in the final swap.
    Spline R(*this), W(*other);
    // Open ends are clamped first, so that the joint is a control point.
    if (!bsp_list_ready(&R.cpts) || !bsp_list_ready(&W.cpts) || !R.validate_knots(1) ||
        !W.validate_knots(1)) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    V_POINT s1, e1, s2, e2;
    R.get_start_end_point(&s1, &e1);
    W.get_start_end_point(&s2, &e2);
    // The first matching pair of ends decides, and each branch leaves R ending where W starts. In
    // the last two the other curve comes first. R's own direction is never reversed.
    if (coincident_points(&e1, &s2)) {
        // W follows as it is.
    } else if (coincident_points(&e1, &e2)) {
        W.reverse();
    } else if (coincident_points(&s1, &s2)) {
        W.reverse();
        swap(&R, &W);
    } else if (coincident_points(&s1, &e2)) {
        swap(&R, &W);
    } else {
        error = BSP_ERR_CONCAT_NO_JOINT;
        return 0;
    }
    double scale = 1.0;
    if (keep_spacing != 1) {
        const double lr = R.length(nullptr, nullptr);
        const double lw = W.length(nullptr, nullptr);
        // A curve without length gives no speed to keep.
        if (lr > 0.0 && lw > 0.0 && std::isfinite(lr / lw)) scale = lw / lr;
    }
    std::vector<V_POINT> p1, p2;
    std::vector<double> t1, t2, w1, w2, wj;
    if (!bsp_load_points(&R.cpts, &p1) || !bsp_load_points(&W.cpts, &p2) ||
        !bsp_load_doubles(&R.knots, &t1) || !bsp_load_doubles(&W.knots, &t2) ||
        (R.is_rational() && !bsp_load_doubles(&R.weights, &w1)) ||
        (W.is_rational() && !bsp_load_doubles(&W.weights, &w2)) ||
        !join_weights(&w1, &w2, p1.size(), p2.size(), &wj)) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    const size_t k = static_cast<size_t>(R.order);
    const double last = t1.back(), first = t2.front();
    p1.insert(p1.end(), p2.begin() + 1, p2.end());
    // Dropping one end knot leaves k - 1 copies at the joint, and W's first k knots are skipped.
    // Two cubics with knots 0 0 0 0 1 1 1 1 give 0 0 0 0 1 1 1 2 2 2 2 at scale 1: 11 knots for 7
    // points and order 4.
    t1.pop_back();
    for (size_t i = k; i < t2.size(); ++i) t1.push_back((t2[i] - first) * scale + last);
    // Knot and control point counts are held as short, whose largest value is 32767.
    if (p1.size() > 32767 || t1.size() > 32767) {
        error = BSP_ERR_SIZES;
        return 0;
    }
    // The multiple knot at the joint ends uniform spacing, and the far end now belongs to W, so
    // its open-end flag comes from there.
    unsigned short f = static_cast<unsigned short>(R.flags & ~(BSP_UNIFORM | BSP_OPEN_END));
    f = static_cast<unsigned short>(f | (W.flags & BSP_OPEN_END));
    if (!wj.empty()) f |= BSP_RATIONAL;
    Spline joined;
    joined.init_db(R.order, static_cast<short>(f), p1.size(), t1.size(), wj.size());
    if (!bsp_store_points(p1, &joined.cpts) || !bsp_store_doubles(t1, &joined.knots) ||
        (!wj.empty() && !bsp_store_doubles(wj, &joined.weights))) {
        error = BSP_ERR_NO_LISTS;
        return 0;
    }
    if (!joined.validate(1)) {
        error = joined.error;
        return 0;
    }
    swap(this, &joined);
    return 1;
}

short Spline::knot_reparam(double* length_in)
{
    const double len = length_in ? *length_in : 1.0;
    const double ktol = zarotoll.knot;
    // The negated comparisons also turn away NaN.
    if (!(len >= ktol) || !(len > 0.0) || !std::isfinite(len)) return 0;
    const short last = static_cast<short>(cpt_count() + order);
    if (last < 2 || last > knot_count()) return 0;
    // Both ends are read before the loop, which overwrites knot 1 first. The map is linear and
    // keeps the curve's shape: 2 2 3 4 4 with length 10 becomes 0 0 5 10 10.
    const double k0 = knot(1), k1 = knot(last);
    if (!(k1 - k0 >= ktol) || !(k1 > k0)) return 0;
    for (short i = 1; i <= last; ++i) bsp_put_double(&knots, i, (knot(i) - k0) / (k1 - k0) * len);
    return 1;
}

// Rebuilds the curve from points spaced evenly along it, one interpolated
// piece per stretch between tangent breaks.
short Spline::reparamaterise(short whole, short point_count)
{
    if (point_count < 2 || !lists_fit()) return 0;
    const double L = length(nullptr, nullptr);
    if (!(L > 0.0)) return 0;
    // At least two points are required, so the divisor is never 0. Five points on a length of 8
    // lie 2 apart.
    const double step = L / (point_count - 1);
    List<V_KNOT_DISCONTINUITY> breaks(BREAK_GROWTH);
    const short nb = knot_discontinuities(1, &breaks);
    // Cutting at the tangent breaks keeps an interpolated piece from rounding off a corner; whole
    // = 1 does without the cuts.
    const short pieces = whole == 1 ? 1 : static_cast<short>(nb + 1);
    double start = 0.0, end = 0.0;
    get_knot_start_end_intervals(&start, &end);
    Spline result;
    short last = 0;
    double from = start;
    BS_PARAMS cubic{3, 0, 0, 0, 0, 0, 0};
    for (short i = 0; i < pieces; ++i) {
        Spline piece;
        if (pieces == 1) {
            last = piece.assign(*this);
        } else {
            V_KNOT_DISCONTINUITY d{};
            const double to = (i < nb && breaks.get(static_cast<uint32_t>(i + 1), d)) ? d.parameter : end;
            last = extract(from, to, &piece);
            from = to;
        }
        if (!last) break;
        VLST pts;
        bsp_list_clear(&pts);
        if (!bsp_list_init(&pts, sizeof(V_POINT), RESAMPLE_CAPACITY)) {
            zaro_assert_failed();
            last = 0;
            break;
        }
        piece.polygonise(&pts, nullptr, zarotoll.linear, REPARAM_ANGLE_FACTOR * zarotoll.angular, 0.0,
                         BSP_NOT_GIVEN, BSP_NOT_GIVEN);
        // The resampling runs on this spline, not on the piece, so points are pulled back onto the
        // full original curve. That curve must stay unchanged until the final swap.
        last = reparam_from_vlst(&pts, step);
        Spline rebuilt;
        if (last) last = rebuilt.create_spline_by_interpolation(&pts, &cubic, nullptr, nullptr);
        bsp_list_release(&pts);
        if (!last) break;
        // The first piece becomes the result; later ones are joined with their knots scaled by
        // length.
        if (i == 0)
            swap(&result, &rebuilt);
        else
            last = result.concatonate(&rebuilt, 0);
        if (!last) break;
    }
    if (last != 1) return last;
    result.normalise();
    swap(this, &result);
    return 1;
}

// Replaces a polyline by points step apart along it; where the polyline is
// coarse (a chord longer than the step) the new point is pulled back onto
// the curve.
short Spline::reparam_from_vlst(VLST* points, double step)
{
    std::vector<V_POINT> P;
    // The list is both input and output, so the polyline is copied before the rewind.
    if (!points || !bsp_load_points(points, &P) || P.empty() || !(step > 0.0)) return 0;
    const double t = RESAMPLE_TOLERANCES * zarotoll.linear;
    bsp_list_rewind(points);
    bsp_put_point(points, 1, P.front());
    V_POINT cur = P.front();
    const size_t n = P.size();
    size_t i = 0;
    while (i + 1 < n) {
        double sum = 0.0;
        size_t j = i;
        V_POINT from = cur;
        bool reached = false;
        while (j + 1 < n) {
            ++j;
            // Distance is measured from the last point written, so what is left over from one
            // stretch counts towards the next step.
            sum += dist_PP(&from, &P[j]);
            from = P[j];
            if (sum >= step) {
                reached = true;
                break;
            }
        }
        if (!reached) break;
        // The excess is how far the new point lies before vertex j. With step 2 and a single chord
        // of 5, it runs 3, 1, -1 and writes points at 2 and 4.
        double excess = sum - step;
        // The margin t lets an excess that rounding pushed just below 0 still snap to the vertex.
        while (excess > -t) {
            V_VECTOR u{0.0, 0.0, 0.0};
            double d = 0.0;
            nvector_dist_PP(&cur, &P[j], &u, &d);
            V_POINT next;
            if (std::fabs(excess) <= t) {
                next = P[j];
            } else {
                next = offset_point(cur, u, d - excess);
                if (d > step) {
                    V_POINT foot;
                    if (project_point_onto(&next, &foot, nullptr, nullptr, nullptr) != 1) return 0;
                    next = foot;
                }
            }
            bsp_put_point(points, bsp_list_next(points), next);
            cur = next;
            excess -= step;
        }
        i = j;
    }
    // The end point is kept even when the remainder is shorter than a step, so neighbouring pieces
    // still meet when they are joined.
    bsp_put_point(points, bsp_list_next(points), P.back());
    return 1;
}
