// Standard form: a rational, open-ended, non-cubic or kinked spline rebuilt
// as a non-rational clamped cubic that follows the same curve within the
// standard-form tessellation limits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

constexpr short STANDARD_ORDER = 4;
constexpr short EVERY_FULL_KNOT = 2;  // knot_discontinuities: with and without a tangent break
constexpr uint32_t POINT_CAPACITY = 50;
constexpr uint32_t POINT_GROWTH = 1024;
constexpr uint32_t BREAK_GROWTH = 10;
// A piece tessellated into fewer points is sampled at these parameters.
constexpr size_t MIN_PIECE_POINTS = 6;
constexpr double PIECE_SAMPLES[] = {0.05, 0.25, 0.5, 0.75, 0.95};
// A straight piece contributes its ends and these fractions of its chord.
constexpr double STRAIGHT_FRACTIONS[] = {0.25, 0.75};

// Every leg of the control polygon runs along the chord from the first to
// the last control point; a repeated control point is not straight.
bool straight_polygon(Spline* s)
{
    std::vector<V_POINT> P;
    if (!bsp_load_points(&s->cpts, &P) || P.size() < 2) return false;
    V_VECTOR chord;
    if (nvector_PP(&P.front(), &P.back(), &chord) != 0) return false;
    for (size_t i = 0; i + 1 < P.size(); ++i) {
        V_VECTOR leg;
        if (nvector_PP(&P[i], &P[i + 1], &leg) != 0) return false;
        if (vector_orientation(&leg, &chord) != 1) return false;
    }
    return true;
}

// The curve between its parameters as points: the whole range under the
// standard-form limits.
bool tessellate(Spline* s, std::vector<V_POINT>* out)
{
    VLST pts;
    bsp_list_clear(&pts);
    if (!bsp_list_initialize(&pts, sizeof(V_POINT), POINT_CAPACITY, POINT_GROWTH)) {
        zaro_assert_failed();
        return false;
    }
    s->polygonise(&pts, nullptr, zarotoll.std_chord_error, zarotoll.std_angle_error, 0.0, BSP_NOT_GIVEN,
                  BSP_NOT_GIVEN);
    const bool ok = bsp_load_points(&pts, out) != 0;
    bsp_list_release(&pts);
    return ok;
}

// One extracted piece (normalised to [0, 1]) as points.
bool piece_points(Spline* piece, std::vector<V_POINT>* out)
{
    out->clear();
    V_POINT a, b;
    if (piece->get_start_end_point(&a, &b) != 1) return false;
    if (straight_polygon(piece)) {
        out->push_back(a);
        for (double f : STRAIGHT_FRACTIONS) {
            V_POINT p;
            point_parametric_PP(&a, &b, f, &p);
            out->push_back(p);
        }
        out->push_back(b);
        return true;
    }
    if (!tessellate(piece, out)) return false;
    if (out->size() >= MIN_PIECE_POINTS) return true;
    out->clear();
    out->push_back(a);
    for (double u : PIECE_SAMPLES) {
        V_POINT p;
        if (!piece->point_derivatives(u, &p, nullptr, nullptr)) return false;
        out->push_back(p);
    }
    out->push_back(b);
    return true;
}

// The derivative that a unit end tangent stands for in the interpolation's
// chord parameter: the points' chord length per span.
V_VECTOR end_derivative(const V_VECTOR& unit, const std::vector<V_POINT>& P, size_t from, size_t to)
{
    double L = 0.0;
    long spans = 0;
    for (size_t i = from; i < to; ++i) {
        const double d = dist_PP(&P[i], &P[i + 1]);
        if (toll_testp(d) == 0.0) continue;
        L += d;
        ++spans;
    }
    const double speed = spans > 0 ? L / spans : 0.0;
    return {unit.x * speed, unit.y * speed, unit.z * speed};
}

// A cubic through the points from .. to (inclusive).
bool interpolate(const std::vector<V_POINT>& P, size_t from, size_t to, const V_VECTOR* start,
                 const V_VECTOR* end, Spline* out)
{
    VLST list;
    bsp_list_clear(&list);
    if (!bsp_list_init(&list, sizeof(V_POINT), static_cast<uint32_t>(to - from + 1))) {
        zaro_assert_failed();
        return false;
    }
    bool ok = true;
    for (size_t i = from; i <= to && ok; ++i)
        ok = bsp_put_point(&list, static_cast<uint32_t>(i - from + 1), P[i]) != 0;
    V_VECTOR ds, de;
    if (start) ds = end_derivative(*start, P, from, to);
    if (end) de = end_derivative(*end, P, from, to);
    BS_PARAMS cubic{3, 0, 0, 0, 0, 0, 0};
    ok = ok && out->create_spline_by_interpolation(&list, &cubic, start ? &ds : nullptr, end ? &de : nullptr);
    bsp_list_release(&list);
    return ok;
}

}  // namespace

// Stage 1 tessellates the curve (piece by piece between its knots of full
// multiplicity), stage 2 interpolates the points again, one cubic per stretch
// between tangent breaks, the stretches joined by concatenation.
short Spline::convert_to_standard_form()
{
    if (is_periodic()) return 1;
    if (!lists_fit()) return 0;
    const short full = knot_discontinuities(EVERY_FULL_KNOT, nullptr);
    const bool needed = (flags & (BSP_OPEN_START | BSP_OPEN_END)) || is_rational() || full > 0 ||
                        order != STANDARD_ORDER;
    if (!needed) return 1;
    if (order < 2) return 0;  // a degree-0 spline is no curve to follow

    const short k = order;
    const short m = knot_count();
    const double first = knot(k), last = knot(static_cast<short>(m - k + 1));
    V_FRENET_FRAME f0, f1;
    const bool have_start = frenet_frame(first, &f0) && real_modulus(&f0.tangent) > 0.0;
    const bool have_end = frenet_frame(last, &f1) && real_modulus(&f1.tangent) > 0.0;

    // Stage 1: the collected points, and where each tangent break ended up.
    std::vector<V_POINT> collected;
    std::vector<size_t> stretch_ends;  // positions in collected of tangent-break points
    List<V_KNOT_DISCONTINUITY> breaks(BREAK_GROWTH);
    knot_discontinuities(EVERY_FULL_KNOT, &breaks);
    const uint32_t nb = breaks.next_free() - 1;
    if (nb == 0) {
        if (!tessellate(this, &collected)) return 0;
    } else {
        V_POINT s, e;
        get_start_end_point(&s, &e);
        double from = first;
        std::vector<V_POINT> pts;
        for (uint32_t i = 1; i <= nb + 1; ++i) {
            V_KNOT_DISCONTINUITY d{0, last, e};
            if (i <= nb && !breaks.get(i, d)) return 0;
            Spline piece;
            if (!extract(from, d.parameter, &piece) || !piece_points(&piece, &pts)) return 0;
            collected.insert(collected.end(), pts.begin(), pts.end());
            if (i <= nb && d.tangent_break) stretch_ends.push_back(collected.size() - 1);
            from = d.parameter;
        }
    }
    if (collected.size() < 2) return 0;

    // Stage 2: one interpolation per stretch, the first with the start
    // tangent and the last with the end tangent.
    stretch_ends.push_back(collected.size() - 1);
    Spline result;
    size_t begin = 0;
    for (size_t j = 0; j < stretch_ends.size(); ++j) {
        const size_t end = stretch_ends[j];
        const bool first_piece = j == 0, last_piece = j + 1 == stretch_ends.size();
        Spline piece;
        if (end <= begin ||
            !interpolate(collected, begin, end, (first_piece && have_start) ? &f0.tangent : nullptr,
                         (last_piece && have_end) ? &f1.tangent : nullptr, &piece))
            return 0;
        if (first_piece)
            swap(&result, &piece);
        else if (!result.concatonate(&piece, 0))
            return 0;
        // The next stretch starts at the joint's second copy.
        begin = end + 1 < collected.size() ? end + 1 : end;
    }
    result.normalise();
    swap(this, &result);
    return 1;
}
