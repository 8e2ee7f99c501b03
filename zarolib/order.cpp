// Ordering points along an element by their signed position from a plane
// through the element's start.
#include "zarolib/order.h"

#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"

namespace {

// Shared by all points of an unsupported kind, so sorting finds no smaller key and leaves their
// order alone.
constexpr double NO_KEY = 1e255;

// Signed position of p along the element (NO_KEY for kinds without one).
double order_key(V_ELEMENT* element, V_PLANE* plane, const V_POINT& p)
{
    const double d = dist_PPl(&p, plane);
    switch (element->type) {
    case V_ELEM_SEGM:
    case V_ELEM_LINE:
        return d;
    case V_ELEM_CIRCLE: {
        V_ARC arc;
        convert_C_A(&element->circle, &arc);
        arc.start = plane->point;
        arc.end = p;
        double L = arc_length(&arc);
        // Folding keeps the key within half a turn: with radius 1, a length of 4.71 becomes 6.28 -
        // 4.71 = 1.57, and the side of the plane gives the sign.
        const double half = std::fabs(element->circle.radius) * V_PI;
        if (L > half) L = 2.0 * half - L;  // the shorter way round
        return dsgn(d) * L;
    }
    case V_ELEM_ARC: {
        V_ELEMENT copy;
        copy.type = V_ELEM_ARC;
        copy.arc = element->arc;
        copy.arc.start = plane->point;
        copy.arc.end = p;
        // Unless the trial arc is found to lie within the element, its normal is turned so that
        // the length runs the other way round.
        if (check_superimposed(element, &copy) != SUPERIMPOSED_SECOND_IN_FIRST)
            copy.arc.normal = {-copy.arc.normal.x, -copy.arc.normal.y, -copy.arc.normal.z};
        double L = arc_length(&copy.arc);
        // Past half a turn the point is behind the start plane again, so both signs are negative
        // and cancel: at radius 1, three quarters round gives -1 * -4.71 = 4.71, still ahead.
        if (L > std::fabs(element->arc.radius) * V_PI) L = -L;
        return dsgn(d) * L;
    }
    case V_ELEM_SPLINE: {
        V_POINT from = plane->point, to = p;
        return dsgn(d) * element->spline.length(&from, &to);
    }
    default:
        return NO_KEY;
    }
}

}  // namespace

uint32_t order_points(V_ELEMENT* element, V_PLANE* plane, short mode, VLST* points)
{
    if (!points || points->next_free == 0) return 0;
    // Positions count from 1, so next_free is one past the last.
    const uint32_t n = points->next_free - 1;
    if (n <= 1 || !element || !plane) return n;
    if (mode == ORDER_SORT) {
        for (uint32_t i = 1; i < n; ++i) {
            for (uint32_t j = i + 1; j <= n; ++j) {
                V_POINT a, b;
                // Point i is read again for each j, since an exchange may have replaced it; unset
                // positions are skipped.
                if (!VLST_get(points, i, &a) || !VLST_get(points, j, &b)) continue;
                if (order_key(element, plane, b) < order_key(element, plane, a)) {
                    VLST_put(points, i, &b);
                    VLST_put(points, j, &a);
                }
            }
        }
        return n;
    }
    if (mode != ORDER_NEAREST_PAIR) return n;
    bool have_neg = false, have_pos = false;
    double best_neg = 0.0, best_pos = 0.0;
    V_POINT neg{}, pos{};
    for (uint32_t i = 1; i <= n; ++i) {
        V_POINT p;
        if (!VLST_get(points, i, &p)) continue;
        const double key = order_key(element, plane, p);
        // Keys -5, -2, 3 and 7 keep -2 and 3; a key of 0 belongs to neither side.
        if (key < 0.0 && (!have_neg || key > best_neg)) {
            have_neg = true;
            best_neg = key;
            neg = p;
        } else if (key > 0.0 && (!have_pos || key < best_pos)) {
            have_pos = true;
            best_pos = key;
            pos = p;
        }
    }
    // The negative side goes first. The list is not rewound here, so callers must rely on the
    // returned count.
    uint32_t written = 0;
    if (have_neg) VLST_put(points, ++written, &neg);
    if (have_pos) VLST_put(points, ++written, &pos);
    return written;
}
