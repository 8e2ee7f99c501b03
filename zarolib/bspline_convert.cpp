// Conversion of the simple curve elements into exact splines: segments as
// straight cubics, arcs and circles as rational cubics, ellipses as stretched
// circles.
#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {
constexpr uint32_t SEGMENT_POINTS = 4;
constexpr uint32_t ARC_POINTS = 4;
// Inner control points of the straight cubic (not exact thirds).
constexpr double FIRST_THIRD = 0.333333;
constexpr double SECOND_THIRD = 0.666667;

V_POINT minus(const V_POINT& a, const V_POINT& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

V_POINT plus(const V_POINT& a, const V_POINT& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Four points into a fresh list for the creation; 0 (reported) when it
// cannot be set up.
short make_list(VLST* list, const V_POINT pts[4])
{
    bsp_list_clear(list);
    if (!bsp_list_init(list, sizeof(V_POINT), 4)) {
        zaro_assert_failed();
        return 0;
    }
    for (uint32_t i = 0; i < 4; ++i) bsp_put_point(list, i + 1, pts[i]);
    return 1;
}

}  // namespace

// A segment as the clamped uniform cubic with knots 0, 0, 0, 0, 1, 1, 1, 1.
short segm_to_spline(V_SEGM* segment, Spline* spline)
{
    if (!segment || !spline) return 0;
    V_VECTOR d;
    double L = 0.0;
    nvector_dist_PP(&segment->start, &segment->end, &d, &L);
    if (L == 0.0) return 0;
    const V_POINT& s = segment->start;
    const V_POINT pts[SEGMENT_POINTS] = {
        s,
        {s.x + FIRST_THIRD * L * d.x, s.y + FIRST_THIRD * L * d.y, s.z + FIRST_THIRD * L * d.z},
        {s.x + SECOND_THIRD * L * d.x, s.y + SECOND_THIRD * L * d.y, s.z + SECOND_THIRD * L * d.z},
        segment->end};
    VLST list;
    if (!make_list(&list, pts)) return 0;
    BS_PARAMS params{3, 0, 1, 0, 0, 0, 0};
    // A failed creation is a failed conversion.
    const short r = spline->create_spline_by_cpts(&list, &params);
    bsp_list_release(&list);
    return r;
}

// One rational cubic for an arc of at most a half turn: the degree-raised
// conic arc P0, T, P3 with apex weight cos(theta/2), written with the arc's
// middle point M (2 cos(theta/2) T = 2M about the centre): P1 = (2M + P0) /
// (3w), P2 = (2M + P3) / (3w), inner weights w = (2 cos(theta/2) + 1) / 3.
short Spline::arc_to_spline(V_ARC* arc)
{
    if (!arc) return 0;
    V_ARC a = *arc;
    const V_POINT c = arc->center;
    a.center = {0.0, 0.0, 0.0};
    a.start = minus(arc->start, c);
    a.end = minus(arc->end, c);
    const double theta = arc_angle(&a);
    const double atol = zarotoll.angular;
    if (theta > V_PI + atol || theta < atol) return 0;
    V_POINT M;
    project_point_on_arc(&a, arc_length(&a) / 2.0, &M);
    const double w = (2.0 * std::cos(theta / 2.0) + 1.0) / 3.0;
    const V_POINT p0 = a.start, p3 = a.end;
    const V_POINT p1{(2.0 * M.x + p0.x) / (3.0 * w), (2.0 * M.y + p0.y) / (3.0 * w), (2.0 * M.z + p0.z) / (3.0 * w)};
    const V_POINT p2{(2.0 * M.x + p3.x) / (3.0 * w), (2.0 * M.y + p3.y) / (3.0 * w), (2.0 * M.z + p3.z) / (3.0 * w)};
    const V_POINT pts[ARC_POINTS] = {plus(p0, c), plus(p1, c), plus(p2, c), plus(p3, c)};
    VLST list;
    if (!make_list(&list, pts)) return 0;
    BS_PARAMS params{3, 0, 1, 1, 0, 0, 0};
    const short r = create_spline_by_cpts(&list, &params);
    bsp_list_release(&list);
    if (r != 1) return r;
    const double wts[4] = {1.0, w, w, 1.0};
    for (uint32_t i = 0; i < 4; ++i) bsp_put_double(&weights, i + 1, wts[i]);
    return 1;
}

// Any arc or full circle: its chord when it is too short to bend, one cubic
// up to a half turn, two joined at the middle point beyond.
short arc_to_spline(V_ARC* arc, Spline* spline)
{
    if (!arc || !spline) return 0;
    const double theta = arc_angle(arc);
    const double atol = zarotoll.angular;
    if (theta < atol && !coincident_points(&arc->start, &arc->end)) {
        V_SEGM chord{arc->start, arc->end};
        return segm_to_spline(&chord, spline);
    }
    if (theta <= V_PI + atol && theta > atol) return spline->arc_to_spline(arc);
    const bool full = coincident_points(&arc->start, &arc->end) != 0;
    const double length = full ? V_TWO_PI * std::fabs(arc->radius) : arc_length(arc);
    V_POINT M;
    project_point_on_arc(arc, length / 2.0, &M);
    V_ARC first = *arc, second = *arc;
    first.end = M;
    second.start = M;
    Spline work;
    if (spline->arc_to_spline(&first) != 1 || work.arc_to_spline(&second) != 1) return 0;
    return spline->concatonate(&work, 0);
}

short circle_to_spline(V_CIRCLE* circle, Spline* spline)
{
    if (!circle || !spline) return 0;
    V_ARC arc;
    convert_C_A(circle, &arc);
    return arc_to_spline(&arc, spline);
}

short ellipse_to_spline(V_ELLIPSE* ellipse, Spline* spline)
{
    if (!ellipse || !spline) return 0;
    V_ELLIPTICALARC arc;
    convert_E_Ea(ellipse, &arc);
    return ellipticalarc_to_spline(&arc, spline);
}

// The ellipse stretched along its minor axis into the circle of its major
// semi-axis, converted, and the control points shrunk back (an affine map
// keeps a rational spline's weights).
short ellipticalarc_to_spline(V_ELLIPTICALARC* arc, Spline* spline)
{
    if (!arc || !spline) return 0;
    // A flat ellipse has no circle to stretch into.
    if (!(arc->minor_radius >= zarotoll.linear) || !(arc->minor_radius > 0.0) ||
        !std::isfinite(arc->major_radius))
        return 0;
    const double ratio = arc->major_radius / arc->minor_radius;
    V_WORKPLANE wp{};
    wp.origin = arc->center;
    wp.xaxis = arc->major_axis;
    wp.yaxis = arc->minor_axis;
    naXb(&wp.xaxis, &wp.yaxis, &wp.zaxis);
    V_MATRIX to_plane, to_world;
    mat_WorkPlane_World(&wp, &to_plane, &to_world);
    V_ARC circle;
    circle.center = {0.0, 0.0, 0.0};
    circle.radius = arc->major_radius;
    circle.normal = {0.0, 0.0, 1.0};
    mat_transform_point(&arc->start, &to_plane, &circle.start);
    mat_transform_point(&arc->end, &to_plane, &circle.end);
    circle.start.y *= ratio;
    circle.end.y *= ratio;
    circle.start.z = circle.end.z = 0.0;
    Spline work;
    if (arc_to_spline(&circle, &work) != 1) return 0;
    const short n = work.cpt_count();
    for (short i = 1; i <= n; ++i) {
        V_POINT p;
        if (!VLST_get(&work.cpts, static_cast<uint32_t>(i), &p)) return 0;
        p.y /= ratio;
        V_POINT q;
        mat_transform_point(&p, &to_world, &q);
        bsp_put_point(&work.cpts, static_cast<uint32_t>(i), q);
    }
    return spline->assign(work);
}
