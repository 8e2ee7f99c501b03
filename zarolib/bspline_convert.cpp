// Conversion of the simple curve elements into splines.
#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

namespace {
constexpr uint32_t SEGMENT_POINTS = 4;
// Inner control points of the straight cubic (not exact thirds).
constexpr double FIRST_THIRD = 0.333333;
constexpr double SECOND_THIRD = 0.666667;
}  // namespace

// A segment as the clamped uniform cubic with knots 0, 0, 0, 0, 1, 1, 1, 1.
short segm_to_spline(V_SEGM* segment, Spline* spline)
{
    if (!segment || !spline) return 0;
    V_VECTOR d;
    double L = 0.0;
    nvector_dist_PP(&segment->start, &segment->end, &d, &L);
    if (L == 0.0) return 0;
    VLST pts;
    bsp_list_clear(&pts);
    if (!bsp_list_init(&pts, sizeof(V_POINT), SEGMENT_POINTS)) {
        zaro_assert_failed();
        return 0;
    }
    const V_POINT& s = segment->start;
    const V_POINT p1{s.x + FIRST_THIRD * L * d.x, s.y + FIRST_THIRD * L * d.y, s.z + FIRST_THIRD * L * d.z};
    const V_POINT p2{s.x + SECOND_THIRD * L * d.x, s.y + SECOND_THIRD * L * d.y, s.z + SECOND_THIRD * L * d.z};
    bsp_put_point(&pts, 1, segment->start);
    bsp_put_point(&pts, 2, p1);
    bsp_put_point(&pts, 3, p2);
    bsp_put_point(&pts, 4, segment->end);
    BS_PARAMS params{3, 0, 1, 0, 0, 0, 0};
    spline->create_spline_by_cpts(&pts, &params);
    bsp_list_release(&pts);
    return 1;
}
