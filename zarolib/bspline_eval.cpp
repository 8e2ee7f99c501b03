// Spline evaluation and the queries that read a spline without changing its
// shape: points and derivatives, Frenet frame, end and corner points, boxes,
// plane, nearest point, length, transforms and reversal.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/curve_shared.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"

namespace {

using curve_shared::grow_box;

constexpr uint32_t DOUBLE_SIZE = sizeof(double);
// Serves twice: as the start of an inverted box that the first union replaces, and in
// project_point_onto as the mark that no foot has been found yet.
constexpr double FAR_AWAY = 1e255;
// Limit on the halvings in closest_point; running through all of them makes that call return 0.
constexpr int CLOSEST_POINT_HALVINGS = 100;
constexpr uint32_t INTERVAL_CAPACITY = 10;
constexpr uint32_t CORNER_CAPACITY = 20;
constexpr short CORNER_MODE = 2;  // every knot of full multiplicity

// Sum of segment lengths for length_between_knots (not re-entrant).
double g_length_sum = 0.0;

// Callback handed to segmentise by length_between_knots, which must set the sum to zero first,
// since this only adds to it.
void add_segment_length(V_SUNION* piece, short)
{
    const V_SEGM* seg = bsp_piece_segment(piece);
    g_length_sum += dist_PP(&seg->start, &seg->end);
}

V_VECTOR sub(const V_POINT& a, const V_POINT& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

// Basis functions with their first and second derivatives: the triangular
// scheme of Piegl & Tiller (algorithm A2.3) on a window of 2k knots whose
// span is [t(k), t(k + 1)].
short bsp_basis_derivatives(double u, short k, const double* t, int nd,
                            double ders[3][BSP_MAX_ORDER])
{
    // The arrays hold at most BSP_MAX_ORDER entries and ders has three rows, so order and
    // derivative count are checked before anything is written.
    if (k < 1 || k > BSP_MAX_ORDER || nd < 0 || nd > 2) return 0;
    const int p = k - 1;
    const int span = k - 1;  // 0-based index of t(k)
    // An empty span would put a zero knot difference under the divisions below. The negated
    // comparison refuses NaN knots as well.
    if (!(t[span + 1] > t[span])) return 0;
    // Derivatives of a basis function above its degree p are zero, so only the first p are
    // computed; the rows beyond keep the zeros set below.
    nd = std::min(nd, p);

    double ndu[BSP_MAX_ORDER][BSP_MAX_ORDER];
    double left[BSP_MAX_ORDER], right[BSP_MAX_ORDER];
    ndu[0][0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - t[span + 1 - j];
        right[j] = t[span + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            // The table is shared: below the diagonal it holds knot differences, on and above it
            // the basis values. The derivative loop needs both halves.
            ndu[j][r] = right[r + 1] + left[j - r];  // a knot difference spanning the span: > 0
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        // For k = 2, knots 0, 0, 1, 1 and u = 0.25, left is 0.25 and right is 0.75. Column 1 then
        // holds 0.75 and 0.25, which sum to 1.
        ndu[j][j] = saved;
    }
    for (int q = 0; q < 3; ++q)
        for (int j = 0; j < BSP_MAX_ORDER; ++j) ders[q][j] = 0.0;
    for (int j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
    double a[2][BSP_MAX_ORDER];
    for (int r = 0; r <= p; ++r) {
        int s1 = 0, s2 = 1;
        // The two rows of a hold the coefficients of the previous and the current derivative. They
        // swap roles after each order, so every function r must start again from row 0 with 1.
        a[0][0] = 1.0;
        for (int q = 1; q <= nd; ++q) {
            double d = 0.0;
            const int rk = r - q, pk = p - q;
            if (r >= q) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                d = a[s2][0] * ndu[rk][pk];
            }
            // The limits j1 and j2 keep rk + j between 0 and pk, inside the filled triangle. With
            // r = 0 and q = 2, j1 is 2 and j2 is at most 1, so the loop does not run.
            const int j1 = (rk >= -1) ? 1 : -rk;
            const int j2 = (r - 1 <= pk) ? q - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                d += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][q] = -a[s1][q - 1] / ndu[pk + 1][r];
                d += a[s2][q] * ndu[r][pk];
            }
            ders[q][r] = d;
            std::swap(s1, s2);
        }
    }
    // The loops above leave out the factor from the degree. For p = 3 the first derivatives are
    // multiplied by 3 and the second by 3 * 2 = 6.
    double f = p;  // p! / (p - q)!
    for (int q = 1; q <= nd; ++q) {
        for (int j = 0; j <= p; ++j) ders[q][j] *= f;
        f *= (p - q);
    }
    return 1;
}

// Span evaluation: the basis functions above, then the rational quotient
// rule (Piegl & Tiller A4.2). The window holds k points, k weights (or none)
// and 2k knots; the span is [t(k), t(k + 1)]. The span's polynomial is
// evaluated, so a parameter at the span's right end gets the left-hand limit.
short evaluate_span(double u, double last_knot, short k, const V_POINT* P, const double* w,
                    const double* t, V_POINT* C, V_VECTOR* C1, V_VECTOR* C2)
{
    (void)last_knot;  // the span polynomial is closed at both ends
    if (k < 1 || k > BSP_MAX_ORDER) return 0;
    const int p = k - 1;
    // A second derivative is computed only when the first is requested too, because the quotient
    // rule for C2 uses C1.
    const int nd = std::min(C1 ? (C2 ? 2 : 1) : 0, p);
    double ders[3][BSP_MAX_ORDER];
    if (!bsp_basis_derivatives(u, k, t, nd, ders)) return 0;

    double A[3][3] = {};
    double W[3] = {};
    for (int q = 0; q <= nd; ++q) {
        for (int j = 0; j <= p; ++j) {
            // Points are summed in weighted form and the weights alongside them. Without weights
            // W[0] is the sum of the basis functions, 1 up to rounding, and its derivatives
            // vanish, so the same quotient serves both kinds of curve.
            const double b = ders[q][j] * (w ? w[j] : 1.0);
            A[q][0] += b * P[j].x;
            A[q][1] += b * P[j].y;
            A[q][2] += b * P[j].z;
            W[q] += b;
        }
    }
    // With weights of mixed sign the denominator can vanish, and then there is no finite point to
    // return.
    if (W[0] == 0.0 || !std::isfinite(W[0])) return 0;
    double c0[3], c1[3] = {}, c2[3] = {};
    for (int d = 0; d < 3; ++d) c0[d] = A[0][d] / W[0];
    // The order matters: c1 is derived from c0, and c2 from both, by differentiating A = W * C
    // once and twice and solving for the highest derivative of C.
    if (nd >= 1)
        for (int d = 0; d < 3; ++d) c1[d] = (A[1][d] - W[1] * c0[d]) / W[0];
    if (nd >= 2)
        for (int d = 0; d < 3; ++d) c2[d] = (A[2][d] - W[2] * c0[d] - 2.0 * W[1] * c1[d]) / W[0];
    if (C) *C = {c0[0], c0[1], c0[2]};
    if (C1) *C1 = {c1[0], c1[1], c1[2]};
    if (C2) *C2 = {c2[0], c2[1], c2[2]};
    return 1;
}

// Checks the parameter, finds the knot span that holds it, copies that span's k points, weights
// and 2k knots into local arrays and passes them to evaluate_span. On failure it sets error,
// returns 0 and leaves the outputs untouched. d2 is filled only together with d1.
short Spline::point_derivatives(double u, V_POINT* const point, V_VECTOR* const d1,
                                V_VECTOR* const d2)
{
    error = 0;
    const short k = order;
    const short m = knot_count();
    const short n = cpt_count();
    double start = 0.0, end = 0.0;
    // The relation m = n + k keeps all the window indices below within the lists. The negated
    // range test also turns away a NaN parameter.
    if (m < 2 || k < 1 || n < k || m != n + k || !get_knot_start_end_intervals(&start, &end) ||
        !(u >= start && u <= end)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    const double e = knot(m);
    if (u < knot(k)) u = knot(k);
    // The span [t(j - 1), t(j)) holding u: with u >= t(k) and knots that do
    // not decrease, the first j in k + 1 .. m - k + 1 with t(j - 1) <= u <
    // t(j) is the first with u < t(j), found by halving (an upper bound).
    const int last_j = m - k + 1;
    // hi starts one past last_j, so ending there means that no span has u strictly below its right
    // knot. For k = 4 and m = 8, last_j is 5 and a result of 6 means u is at the end.
    int lo = k + 1, hi = last_j + 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (u < knot(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    const bool found = lo <= last_j;
    // s is the number of leading points and knots to skip. For k = 4 and lo = 6, s is 1: the
    // window takes points 2 to 5 and knots 2 to 9, and its span is knots 5 to 6.
    short s = static_cast<short>(lo - (k + 1));
    const double span_end = knot(found ? lo : last_j);
    if (!found) {
        // The end of a closed curve is its start, so the parameter wraps to knot k and the values
        // there are returned.
        if (is_periodic()) {
            s = 0;
            u = knot(k);
            // The first non-empty span holds the start.
            while (s < m - 2 * k && !(knot(static_cast<short>(k + s + 1)) > knot(static_cast<short>(k + s))))
                ++s;
        } else {
            s = static_cast<short>(m - 2 * k);
            // The last non-empty span holds the end.
            while (s > 0 && !(knot(static_cast<short>(k + s + 1)) > knot(static_cast<short>(k + s)))) --s;
            // The end of an open curve is evaluated one knot tolerance inside the last span, so
            // the point may differ slightly from the last control point. The next line keeps u
            // from leaving a span narrower than that tolerance.
            u = span_end - zarotoll.knot;
            if (u < knot(static_cast<short>(k + s))) u = knot(static_cast<short>(k + s));
        }
    }
    V_POINT P[BSP_MAX_ORDER];
    double w[BSP_MAX_ORDER];
    double t[2 * BSP_MAX_ORDER];
    for (short i = 0; i < k; ++i) {
        P[i] = cpt(static_cast<short>(s + 1 + i));
        w[i] = is_rational() ? weight(static_cast<short>(s + 1 + i)) : 1.0;
    }
    for (short i = 0; i < 2 * k; ++i) t[i] = knot(static_cast<short>(s + 1 + i));
    V_POINT c;
    V_VECTOR c1, c2;
    if (!evaluate_span(u, e, k, P, is_rational() ? w : nullptr, t, &c, d1 ? &c1 : nullptr,
                       (d1 && d2) ? &c2 : nullptr)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    if (point) *point = c;
    if (d1) *d1 = c1;
    if (d1 && d2) *d2 = c2;
    return 1;
}

void Spline::get_virtual_parametric_point(double u, V_POINT* point, double* parameter)
{
    error = 0;
    // The caller's parameter is written only for a curve flagged uniform and only if the
    // evaluation succeeded; otherwise it keeps its old value. A failure shows only in error.
    if (point_derivatives(u, point, nullptr, nullptr) && (flags & BSP_UNIFORM) && parameter)
        *parameter = u;
}

// Returns 0 only for a null frame or a failed evaluation. A point without speed or curvature still
// returns 1 with the frame partly filled, so callers must look at the curvature before using
// normal and binormal.
short Spline::frenet_frame(double u, V_FRENET_FRAME* frame)
{
    if (!frame) return 0;
    *frame = V_FRENET_FRAME{};
    frame->param = u;
    V_POINT p;
    V_VECTOR c1, c2;
    if (!point_derivatives(u, &p, &c1, &c2)) return 0;
    frame->point = p;
    const double speed = modulus(&c1);
    if (speed == 0.0) return 1;  // no direction: no tangent, no curvature
    V_VECTOR cross;
    aXb(&c1, &c2, &cross);
    // Curvature is |C' x C''| / |C'|^3. On a circle of radius 2 run at unit angular speed both
    // derivatives have length 2, giving 4 / 8 = 0.5.
    frame->curvature = modulus(&cross) / (speed * speed * speed);
    frame->tangent = c1;
    ::normalise(&frame->tangent);
    if (frame->curvature == 0.0) return 1;
    V_VECTOR n2 = c2;
    ::normalise(&n2);
    // The second derivative usually has a part along the tangent, so it is not the normal itself.
    // Crossing it with the tangent gives the binormal, and crossing back gives a normal at right
    // angles to both.
    naXb(&frame->tangent, &n2, &frame->binormal);
    naXb(&frame->binormal, &frame->tangent, &frame->normal);
    return 1;
}

// Returns 1 only for a curve that is not periodic. A periodic curve returns 0 although both points
// are filled with the same value, so 0 alone does not mean failure; project_point_onto relies on
// this to skip its end tests.
short Spline::get_start_end_point(V_POINT* start, V_POINT* end)
{
    error = 0;
    const short n = cpt_count();
    if (n < 1) return 0;
    const short k = order;
    const short m = knot_count();
    V_POINT s = cpt(1);
    // A clamped curve starts at its first control point. A periodic or open start does not in
    // general, so the curve is evaluated at the first active knot.
    if (is_periodic() || (flags & BSP_OPEN_START))
        if (!point_derivatives(knot(k), &s, nullptr, nullptr)) return 0;
    if (start) *start = s;
    if (is_periodic()) {
        if (end) *end = s;
        return 0;
    }
    V_POINT e = cpt(n);
    if (flags & BSP_OPEN_END)
        if (!point_derivatives(knot(static_cast<short>(m - k + 1)), &e, nullptr, nullptr)) return 0;
    if (end) *end = e;
    return 1;
}

short Spline::get_points(List<V_POINT>* points)
{
    error = 0;
    const short n = cpt_count();
    if (n < 1 || !points) return 0;
    points->rewind();
    short count = 0;
    V_POINT p = cpt(1);
    points->put(static_cast<uint32_t>(++count), p);
    List<V_KNOT_DISCONTINUITY> corners(CORNER_CAPACITY);
    knot_discontinuities(CORNER_MODE, &corners);
    // next_free is one past the last entry in use. A corner that cannot be read is skipped without
    // leaving a gap, because count grows only when a point is stored.
    for (long i = 1; i < static_cast<long>(corners.next_free()); ++i) {
        V_KNOT_DISCONTINUITY d;
        if (!corners.get(static_cast<uint32_t>(i), d)) continue;
        points->put(static_cast<uint32_t>(++count), d.point);
    }
    // A periodic curve closes on itself, so no separate end point is added.
    if (!is_periodic()) {
        p = cpt(n);
        points->put(static_cast<uint32_t>(++count), p);
    }
    return count;
}

// Boxes the control points, not the curve. With positive weights the curve lies in their convex
// hull, so the box encloses it but may be larger than needed.
void Spline::bbox(V_BOUNDS* box) const
{
    if (!box) return;
    const short n = cpt_count();
    if (n < 2) {
        *box = V_BOUNDS{};
        return;
    }
    box->min = box->max = cpt(1);
    for (short i = 2; i <= n; ++i) grow_box(box, cpt(i));
}

void Spline::bbox(double u1, double u2, V_BOUNDS* box)
{
    if (!box) return;
    V_POINT p1, p2;
    if (!point_derivatives(u1, &p1, nullptr, nullptr) || !point_derivatives(u2, &p2, nullptr, nullptr)) {
        bbox(box);  // a parameter off the curve: the whole curve's box
        return;
    }
    double start = 0.0, end = 0.0;
    get_knot_start_end_intervals(&start, &end);
    // Two parameters that meet in one point give a box of that point. The tests against start and
    // end keep a closed curve's full range, whose ends also coincide, from shrinking to a point.
    if (toll_testp(dist_PP(&p1, &p2)) == 0.0 && u1 != start && u2 != end) {
        box->min = box->max = p1;
        return;
    }
    if (u1 > u2) std::swap(u1, u2);
    if (is_rational()) {
        // The piece in standard form gives the tight box; a periodic piece
        // stays rational and takes its control points' hull (positive weights).
        Spline piece;
        if (!(std::fabs(u2 - u1) > zarotoll.knot && extract(u1, u2, &piece))) {
            bbox(box);
            return;
        }
        if (is_periodic() || !piece.convert_to_standard_form() || piece.is_rational()) {
            piece.bbox(box);
            return;
        }
        double a = 0.0, b = 0.0;
        piece.get_knot_start_end_intervals(&a, &b);
        // The piece is no longer rational here, so this call goes through the knot intervals below
        // and does not come back to this branch.
        piece.bbox(a, b, box);
        return;
    }
    // The box starts inverted, so the first union takes over the bounds of its part.
    box->min = {FAR_AWAY, FAR_AWAY, FAR_AWAY};
    box->max = {-FAR_AWAY, -FAR_AWAY, -FAR_AWAY};
    const short m = knot_count();
    for (short i = 1; i < m; ++i) {
        const double ta = knot(i), tb = knot(static_cast<short>(i + 1));
        const double mid = (ta + tb) / 2.0;
        // q1 and q3 are the quarter points of the whole knot interval, even when only part of it
        // is boxed: for 0 to 1 they are 0.25 and 0.75.
        const double q1 = (mid + ta) / 2.0, q3 = (mid + tb) / 2.0;
        if (tb < u1) continue;
        V_BOUNDS part;
        if (u1 >= ta && u1 <= tb && u2 >= ta && u2 <= tb) {
            bbox_in_knot_interval(q1, q3, u1, u2, &part);
            bbox_bounds(box, &part, box);
            return;
        }
        // This is the interval where the range ends. With knots 0, 1, 2, 3 and a range of 0.5 to
        // 2.5, the parts are 0.5 to 1, 1 to 2 and, here, 2 to 2.5.
        if (u1 < ta && u2 <= tb) {
            bbox_in_knot_interval(q1, q3, ta, u2, &part);
            bbox_bounds(box, &part, box);
            return;
        }
        if (u1 < ta)
            bbox_in_knot_interval(q1, q3, ta, tb, &part);
        else
            bbox_in_knot_interval(q1, q3, u1, tb, &part);
        bbox_bounds(box, &part, box);
    }
}

void Spline::reverse()
{
    error = 0;
    const short n = cpt_count();
    const short m = knot_count();
    if (n >= 2) VLST_reverse(cpts);
    // Each weight belongs to the point of the same index, so both lists must be reversed together.
    if (is_rational() && weight_count() >= 2) VLST_reverse(weights);
    std::vector<double> t;
    if (m < 1 || !bsp_load_doubles(&knots, &t)) return;
    // t(1) + t(m) - t(m - j + 1) maps [t(1), t(m)] onto itself, so reversing
    // twice restores knots that do not start at 0.
    std::vector<double> r(t.size());
    const double first = t.front(), last = t.back();
    // Knots 0, 0, 1, 3, 3 become 0, 0, 2, 3, 3: the spacing is mirrored and the order stays
    // ascending.
    for (size_t j = 0; j < t.size(); ++j) r[j] = (first + last) - t[t.size() - 1 - j];
    // The sum and difference above may round, so the two outer knots are set to their exact
    // values.
    r.front() = first;
    r.back() = last;
    bsp_store_doubles(r, &knots);
}

short Spline::cpts_colinear(V_LINE* line, V_SEGM* segment)
{
    const short n = cpt_count();
    if (n < 2) return 0;
    V_SEGM s{cpt(1), cpt(n)};
    V_LINE l;
    l.point = s.start;
    if (nvector_PP(&s.start, &s.end, &l.dir) != 0) return 0;
    // The line and segment are handed out before the inner points are tested, so they are filled
    // even when the result is 0 because a point lies off the line.
    if (line) *line = l;
    if (segment) *segment = s;
    for (short i = 2; i < n; ++i) {
        const V_POINT p = cpt(i);
        if (dist_PL(&p, &l) != 0.0) return 0;
    }
    return 1;
}

// Only the points move; weights and knots stay, because an affine map of the control points maps
// the curve likewise. The result is 0 on every path and says nothing about success.
short Spline::mat_transform(V_MATRIX* matrix)
{
    const short n = cpt_count();
    for (short i = 1; i <= n; ++i) {
        const V_POINT p = cpt(i);
        V_POINT q;
        mat_transform_point(&p, matrix, &q);
        bsp_put_point(&cpts, i, q);
    }
    return 0;
}

short Spline::plane(V_PLANE* out) const
{
    Spline& self = const_cast<Spline&>(*this);
    const short n = cpt_count();
    if (n <= 2) return 0;
    // Long curves are sampled at about a tenth of their points when looking for three that span a
    // plane. For n = 45 the step is 4 and the second point is tried at 23, 19, 15 and so on.
    const short step = std::max<short>(1, static_cast<short>(n / 10));
    const V_POINT p1 = cpt(1);
    V_VECTOR A;
    short pos = std::max<short>(2, static_cast<short>((n + 1) / 2));
    V_POINT p2{};
    bool found = false;
    for (; pos >= 1; pos = static_cast<short>(pos - step)) {
        p2 = self.cpt(pos);
        if (nvector_PP(&p1, &p2, &A) == 0) {
            found = true;
            break;
        }
    }
    if (!found || pos < step + 1) return 0;
    V_POINT p3{};
    found = false;
    for (short q = n; q > 0; q = static_cast<short>(q - step)) {
        p3 = self.cpt(q);
        V_VECTOR B;
        if (nvector_PP(&p2, &p3, &B) != 0) continue;
        const short o = vector_orientation(&A, &B);
        // A third point in line with the first two fixes no plane, so directions that are parallel
        // or opposite to A are passed over.
        if (o != 1 && o != -1) {
            found = true;
            break;
        }
    }
    if (!found) return 0;
    V_PLANE pl;
    if (plane_PPP(&p1, &p2, &p3, &pl) != PLANE_OK) return 0;
    // Sampling only chose the candidate plane; this tests every control point against it. The
    // plane is handed out even if that test fails.
    const short r = coplaner(&pl);
    if (out) *out = pl;
    return r;
}

short Spline::coplaner(V_PLANE* pl) const
{
    const short n = cpt_count();
    for (short i = 1; i <= n; ++i) {
        const V_POINT p = cpt(i);
        if (!coplaner_PPl(&p, pl)) return 0;
    }
    return 1;
}

short Spline::coplaner(V_WORKPLANE* workplane) const
{
    V_PLANE pl{workplane->origin, workplane->zaxis};
    return coplaner(&pl);
}

// The nearest point: the ends and corners first, then a bisection on every
// interval whose ends see the point on opposite sides.
short Spline::project_point_onto(V_POINT* point, V_POINT* foot, double* distance,
                                 double* parameter, short* spans)
{
    error = 0;
    // The hits on an end or corner below return without writing the distance, so this zero is
    // their result.
    if (distance) *distance = 0.0;
    if (parameter) *parameter = 0.0;
    if (!point || cpt_count() < 1) return 0;
    // The parameters of the ends: the curve's own range, an open end at its
    // first or last knot of the active range.
    double start = 0.0, end = 0.0;
    get_knot_start_end_intervals(&start, &end);
    if (flags & BSP_OPEN_START) start = knot(order);
    if (flags & BSP_OPEN_END) end = knot(knot_count() - order + 1);
    V_POINT s, e;
    if (get_start_end_point(&s, &e) == 1) {
        if (coincident_points(point, &s)) {
            if (foot) *foot = s;
            if (parameter) *parameter = start;
            return 1;
        }
        if (coincident_points(point, &e)) {
            if (foot) *foot = e;
            if (parameter) *parameter = end;
            return 1;
        }
    }
    {
        // The corners as knot_discontinuities lists them in its mode 2, read
        // without their tangents: only their points and parameters count here,
        // and evaluating two frames at every knot of a long degree-1 curve
        // made each projection cost quadratic time.
        std::vector<short> corners;
        corner_knots(&corners);
        for (short q : corners) {
            // If q is the last of k - 1 equal knots, the curve passes through this control point.
            // For k = 4 with knots 5 to 7 equal, q = 7 gives point 4.
            const V_POINT c = cpt(q - order + 1);
            if (coincident_points(point, &c)) {
                if (foot) *foot = c;
                if (parameter) *parameter = knot(q);
                return 1;
            }
        }
    }
    VLST intervals;
    bsp_list_clear(&intervals);
    if (!bsp_list_init(&intervals, DOUBLE_SIZE, INTERVAL_CAPACITY)) return 0;
    const short pairs = potential_intervals(point, &intervals, spans);
    double best = FAR_AWAY;
    for (short i = 0; i < pairs; ++i) {
        const double a = bsp_get_double(&intervals, static_cast<short>(2 * i + 1));
        const double b = bsp_get_double(&intervals, static_cast<short>(2 * i + 2));
        double u = 0.0;
        if (!closest_point(point, a, b, &u)) continue;
        V_POINT p;
        if (!point_derivatives(u, &p, nullptr, nullptr)) continue;
        const double d = dist_PP(point, &p);
        if (d <= best) {
            best = d;
            if (foot) *foot = p;
            if (distance) *distance = d;
            if (parameter) *parameter = u;
        }
    }
    bsp_list_release(&intervals);
    // Ends and corners count only when the point coincides with them. If no interval yields a foot
    // the result is 0, even when an end of the curve is close by.
    return best == FAR_AWAY ? 0 : 1;
}

// Walks the spans and stores the parameter intervals that may hold a foot as consecutive pairs,
// returning the number of pairs. Pair 0 takes entries 1 and 2, pair 1 entries 3 and 4, which is
// how project_point_onto reads them.
short Spline::potential_intervals(V_POINT* point, VLST* intervals, short* spans)
{
    const short n = cpt_count();
    const short k = order;
    if (n < 1 || k < 1) return 0;
    short first = 1, last = static_cast<short>(n + 1 - k);
    if (spans) {
        first = std::max<short>(spans[0], 1);
        last = std::min<short>(spans[1], static_cast<short>(n + 1 - k));
    }
    const double ktol = zarotoll.knot;
    short pairs = 0;
    auto eval = [this](double u, V_POINT* p, V_VECTOR* tan) {
        V_VECTOR d1{0.0, 0.0, 0.0};
        if (!point_derivatives(u, p, &d1, nullptr)) return false;
        *tan = d1;
        real_normalise(tan);
        return true;
    };
    double ta = knot(static_cast<short>(k + first - 1));
    V_POINT Pa;
    V_VECTOR Ta;
    if (!eval(ta, &Pa, &Ta)) return 0;
    V_VECTOR va = sub(*point, Pa);
    // The sign tells whether the point lies ahead of or behind this place along the tangent. Going
    // from ahead to behind means that a foot lies in between.
    double da = real_adotb(&va, &Ta);
    for (short i = first; i <= last; ++i) {
        const double tb = knot(static_cast<short>(k + i));
        if (!(tb > ta)) continue;  // an empty span holds no foot point
        V_POINT Pb;
        V_VECTOR Tb;
        // Evaluating just short of the knot gives the tangent of this span; at the knot itself it
        // would be that of the next one, which differs at a corner.
        if (!eval(tb - ktol, &Pb, &Tb)) break;
        V_VECTOR normal_ab;
        bool two = false;
        if (naXb(&Ta, &Tb, &normal_ab) == 0) {
            two = vector_angle(&Ta, &Tb, &normal_ab) >= V_HALF_PI;
        } else {
            two = vector_orientation(&Ta, &Tb) == -1;
        }
        double s = ta, e = tb;
        // A span that turns by a right angle or more could hide a foot from a single sign test, so
        // it is halved and each half is tested.
        if (two) {
            e = (ta + tb) / 2.0;
            if (!eval(e, &Pb, &Tb)) break;
        }
        const int parts = two ? 2 : 1;
        for (int part = 0; part < parts; ++part) {
            V_VECTOR vb = sub(*point, Pb);
            const double db = real_adotb(&vb, &Tb);
            if (modulus(&va) == 0.0 || modulus(&vb) == 0.0 || (da >= 0.0 && db <= 0.0)) {
                bsp_put_double(intervals, static_cast<short>(2 * pairs + 1), s);
                bsp_put_double(intervals, static_cast<short>(2 * pairs + 2), e);
                ++pairs;
            }
            s = e;
            e = tb;
            // The next piece starts just past the boundary, with the tangent of its own side. If
            // that step leaves the curve's range, the evaluation fails and the pairs gathered so
            // far are returned.
            if (!eval(s + ktol, &Pa, &Ta)) return pairs;
            va = vb;
            da = real_adotb(&va, &Ta);
            if (!eval(e, &Pb, &Tb)) return pairs;
        }
        ta = tb;
    }
    return pairs;
}

// Bisection on the sign of (point - C(u)) . T(u). When the interval has shrunk
// to one representable parameter strictly inside [a, b] the foot is found
// even if no tolerance can be met (a linear tolerance of 0).
short Spline::closest_point(V_POINT* point, double a, double b, double* parameter)
{
    const double a0 = a, b0 = b;
    for (int step = 0; step < CLOSEST_POINT_HALVINGS; ++step) {
        const double m = (a + b) / 2.0;
        if ((m == a || m == b) && m != a0 && m != b0) {
            if (parameter) *parameter = m;
            return 1;
        }
        V_POINT P;
        V_VECTOR T;
        if (!point_derivatives(m, &P, &T, nullptr)) return 0;
        real_normalise(&T);
        const V_VECTOR v = sub(*point, P);
        const double vt = real_adotb(&v, &T);
        // T has unit length, so vt is the distance still to go along the tangent and can be
        // compared with the linear tolerance.
        if (modulus(&v) == 0.0 || std::fabs(vt) < zarotoll.linear) {
            if (parameter) *parameter = m;
            return 1;
        }
        // On a line from 0 to 8 with its foot at 5, m = 4 sees the point ahead and raises a, m = 6
        // sees it behind and lowers b, and m = 5 ends the search.
        if (vt > 0.0)
            a = m;
        else
            b = m;
    }
    return 0;
}

double Spline::length(V_POINT* from, V_POINT* to)
{
    error = 0;
    const short k = order;
    const short m = knot_count();
    if (m < 2 || k < 1) return 0.0;
    // Without from or to, the active range's own ends are used. The points may come in either
    // order, because extract accepts a > b.
    double a = knot(k), b = knot(static_cast<short>(m - k + 1));
    if (from && !project_point_onto(from, nullptr, nullptr, &a, nullptr)) return 0.0;
    if (to && !project_point_onto(to, nullptr, nullptr, &b, nullptr)) return 0.0;
    return length_between_knots(a, b);
}

double Spline::length_between_knots(double a, double b)
{
    Spline piece;
    // Parameters closer than the knot tolerance make extract fail, so such a stretch has length 0
    // and error is set.
    if (!extract(a, b, &piece)) return 0.0;
    g_length_sum = 0.0;
    if (!piece.segmentise(0.0, 0.0, 0.0, BSP_NOT_GIVEN, BSP_NOT_GIVEN, nullptr, add_segment_length)) {
        error = BSP_ERR_SIZES;
        return 0.0;
    }
    return toll_testp(g_length_sum);
}

// Mode 1 moves the control points through the stack's current matrix; mode
// 8 sends the tessellated curve, already in world coordinates, to the callback.
short Spline::matst_transform(V_MATRIXSTACK* stack, short mode, V_OUTPUT_FN callback)
{
    error = 0;
    // The callback mode returns before the stack is looked at, so it works without one.
    if (mode == MATST_WORLD)
        return segmentise(0.0, 0.0, 0.0, BSP_NOT_GIVEN, BSP_NOT_GIVEN, nullptr, callback);
    if (mode == MATST_MODEL_WORLD) {
        if (!stack || !stack->block) {
            error = BSP_ERR_PARAMETER;
            return 0;
        }
        const short n = cpt_count();
        for (short i = 1; i <= n; ++i) {
            const V_POINT p = cpt(i);
            V_POINT q;
            matst_transform_point(stack, MATST_MODEL_WORLD, &p, &q);
            bsp_put_point(&cpts, i, q);
        }
        return 1;
    }
    error = BSP_ERR_MATST_MODE;
    return 0;
}
