// Spline tessellation: adaptive stepping through each knot span under a
// chord tolerance, an angle tolerance and a maximum segment length.
#include <cmath>
#include <cstring>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {

constexpr double DEFAULT_MAX_LENGTH2 = 0.000225;  // a maximum segment of 0.015
constexpr double ANGLE_FLOOR_FACTOR = 100.0;      // angles below 100 x A take the limit
constexpr double FINE_STEP = 0.0001;              // absolute, in parameter units
constexpr double FINE_DIVISIONS = 30.0;
constexpr double STEP_GROWTH = 0.333;
constexpr short SEGMENT_STATUS = 0;

// The point list that polygonise is filling (one at a time).
VLST* g_polygon_target = nullptr;

// Compares bit patterns, so a value that differs from the marker in even one bit is taken as a
// real limit.
bool not_given(double v)
{
    uint64_t a, b;
    const double marker = BSP_NOT_GIVEN;
    std::memcpy(&a, &v, sizeof a);
    std::memcpy(&b, &marker, sizeof b);
    return a == b;
}

// Consecutive segments of a span share a point, so the start is stored only while the list is
// empty and each call then appends its end: three segments give four points.
void collect_polygon_point(V_SUNION* piece, short)
{
    VLST* target = g_polygon_target;
    if (!target) return;
    const V_SEGM* seg = bsp_piece_segment(piece);
    if (bsp_list_next(target) <= 1) bsp_put_point(target, 1, seg->start);
    bsp_put_point(target, bsp_list_next(target), seg->end);
}

}  // namespace

// Steps through each non-empty span on its own, halving a refused step and lengthening an accepted
// one. Inconsistent lists also return 1, without any callback.
short Spline::segmentise(double chord, double angle, double max_length, double start, double end,
                         VLST* parameters, V_OUTPUT_FN callback)
{
    const short k = order;
    const short m = knot_count();
    const short n = cpt_count();
    if (k < 1 || k > BSP_MAX_ORDER || m != n + k || n < k) return 1;
    if (chord < zarotoll.linear) chord = zarotoll.chord_error;
    if (angle < ANGLE_FLOOR_FACTOR * zarotoll.angular) angle = zarotoll.angle_error;
    // Lengths are compared squared. A max_length of 0.0, as the standard-form conversion passes,
    // selects the default.
    const double L2 = (max_length < zarotoll.linear) ? DEFAULT_MAX_LENGTH2 : max_length * max_length;
    const bool no_length_limit = (L2 == BSP_NOT_GIVEN);

    std::vector<double> t;
    std::vector<V_POINT> P;
    std::vector<double> w;
    if (!bsp_load_doubles(&knots, &t) || !bsp_load_points(&cpts, &P)) return 1;
    const bool rational = is_rational() && bsp_load_doubles(&weights, &w) &&
                          w.size() >= static_cast<size_t>(n);
    const double a = not_given(start) ? t.front() : start;
    const double b = not_given(end) ? t.back() : end;
    const double last = t.back();
    const double ktol = zarotoll.knot;

    // A cubic (k = 4) with 5 points has 9 knots and so 9 - 8 + 1 = 2 spans. The check above
    // ensures at least one.
    const int spans = m - 2 * k + 1;
    for (int s = 0; s < spans; ++s) {
        // Window: knots s+1 .. s+2k, points and weights s+1 .. s+k (1-based).
        const double* tw = &t[static_cast<size_t>(s)];
        const V_POINT* pw = &P[static_cast<size_t>(s)];
        const double* ww = rational ? &w[static_cast<size_t>(s)] : nullptr;
        double ts = tw[k - 1], te = tw[k];
        if (a > te) continue;
        if (b < te) te = b;
        // Stopping short of an inner knot keeps the end inside this span's window; the next span
        // starts on the knot itself.
        if (te < last) te -= ktol;
        if (a > ts) ts = a;
        const double len = te - ts;
        // Repeated knots give spans of no length, which are skipped here.
        if (!(len > ktol) || !(len > 0.0)) continue;

        double step = len;
        double cur = ts;
        bool fine = false;
        V_SUNION piece_record = {};
        V_SUNION* piece = &piece_record;
        V_SEGM* seg = &piece_record.segm;
        V_VECTOR T0, T1;
        if (!evaluate_span(cur, last, k, pw, ww, tw, &seg->start, &T0, nullptr)) continue;
        real_normalise(&T0);
        while (cur < te) {
            // This bounds the halving where the limits cannot be met, for example at a kink. From
            // a step of 1.0, 14 refusals give about 0.00006; the rest of the span then runs
            // untested in steps of len / 30.
            if (!fine && step < FINE_STEP) {
                fine = true;
                step = len / FINE_DIVISIONS;
            }
            double next = cur + step;
            // A step lost in the rounding of a large parameter still ends the span.
            if (!(next < te) || !(next > cur)) next = te;
            V_POINT middle;
            if (!fine && !evaluate_span((cur + next) / 2.0, last, k, pw, ww, tw, &middle, nullptr, nullptr))
                break;
            // A failed evaluation gives up the rest of this span only; segments already delivered
            // stay.
            if (!evaluate_span(next, last, k, pw, ww, tw, &seg->end, &T1, nullptr)) break;
            real_normalise(&T1);
            if (!fine) {
                const V_VECTOR d{seg->end.x - seg->start.x, seg->end.y - seg->start.y,
                                 seg->end.z - seg->start.z};
                const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
                const bool refused = !chord_tolerance_in_limits(seg, &middle, chord) ||
                                     !angular_tolerance_in_limits(&T0, &T1, angle) ||
                                     (!no_length_limit && !(len2 < L2));
                // The retry starts from the same cur, with seg->start and T0 unchanged; only the
                // end is computed again.
                if (refused) {
                    step /= 2.0;
                    continue;
                }
            }
            // The same record serves the next segment, so a callback must take what it needs
            // before returning.
            if (callback) callback(piece, SEGMENT_STATUS);
            // Only end parameters are stored, so entry i belongs to point i + 1 of the polygon.
            if (parameters) bsp_put_double(parameters, static_cast<short>(bsp_list_next(parameters)), next);
            seg->start = seg->end;
            cur = next;
            if (!fine) {
                T0 = T1;
                // Growth by a third lets the step recover after a tight bend: 0.3 becomes about
                // 0.4.
                step += STEP_GROWTH * step;
            }
        }
    }
    return 1;
}

short Spline::polygonise(VLST* points, VLST* parameters, double chord, double angle,
                         double max_length, double start, double end)
{
    error = 0;
    if (!points) return 0;
    // The callback has no context argument, so the target must be set before segmentise runs. A
    // nested call would redirect the outer one's points.
    g_polygon_target = points;
    // Rewinding makes the collector see an empty list and store the first start point.
    bsp_list_rewind(points);
    if (parameters) bsp_list_rewind(parameters);
    const short r = segmentise(chord, angle, max_length, start, end, parameters, collect_polygon_point);
    g_polygon_target = nullptr;
    return r;
}
