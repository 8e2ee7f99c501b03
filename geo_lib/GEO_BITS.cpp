// Element-level helpers of the construction library: carriers of bounded
// elements, the orientation of three points in a view, the box of an element
// list and the extent test of one element.
#include "geo_lib/GEO_BITS.h"

#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

void build_compound_type(short n, V_ELEMENT* in, V_ELEMENT* out)
{
    if (!in || !out) return;
    for (short i = 0; i < n; ++i) {
        const V_ELEMENT src = in[i];  // in and out may be the same array
        out[i] = src;
        switch (src.type) {
        case V_ELEM_SEGM:
            out[i].type = V_ELEM_LINE;
            convert_S_L(&src.segm, &out[i].line);
            break;
        case V_ELEM_ARC:
            out[i].type = V_ELEM_CIRCLE;
            convert_A_C(&src.arc, &out[i].circle);
            break;
        case V_ELEM_ELLIPTICALARC:
            out[i].type = V_ELEM_ELLIPSE;
            convert_Ea_E(&src.ellarc, &out[i].ellipse);
            break;
        default:
            break;
        }
    }
}

// The sign of the determinant of the homogeneous eye points (x, y, 1): twice
// the signed area of the triangle as the viewer sees it.
short vertex_orientation(V_MATRIXSTACK* stack, V_POINT* p1, V_POINT* p2, V_POINT* p3)
{
    if (!stack) return 1;
    V_POINT e[3];
    const V_POINT* p[3] = {p1, p2, p3};
    for (int i = 0; i < 3; ++i) {
        e[i] = *p[i];
        matst_transform_point(stack, MATST_WORLD_EYE, p[i], &e[i]);
    }
    const double d = e[0].x * (e[1].y - e[2].y) - e[0].y * (e[1].x - e[2].x) +
                     (e[1].x * e[2].y - e[1].y * e[2].x);
    return dsgn(d);
}

namespace {

// The element's own box; false for the kinds without one.
bool element_box(V_ELEMENT* e, V_BOUNDS* box)
{
    switch (e->type) {
    case V_ELEM_SEGM: bbox_segment(&e->segm, box); return true;
    case V_ELEM_CIRCLE: bbox_circle(&e->circle, box); return true;
    case V_ELEM_ARC: bbox_arc(&e->arc, box); return true;
    case V_ELEM_ELLIPSE: bbox_ellipse(&e->ellipse, box); return true;
    case V_ELEM_ELLIPTICALARC: bbox_ellipticalarc(&e->ellarc, box); return true;
    case V_ELEM_SPLINE: e->spline.bbox(box); return true;
    case V_ELEM_POLYLINE: e->polyline.bbox(box); return true;
    default: return false;
    }
}

}  // namespace

void bbox_Ellist(V_ELLIST_FNT fn, V_BOUNDS* out)
{
    if (!out) return;
    *out = V_BOUNDS{};
    if (!fn) return;
    V_ELEMENT e;
    uint32_t cursor = 0;
    uint32_t boxed = 0;
    for (short flag = GEO_ELLIST_FIRST;; flag = GEO_ELLIST_NEXT) {
        const short r = fn(&e, &cursor, flag, 0);
        if (r == GEO_ELLIST_END) break;
        if (r == GEO_ELLIST_SKIP) continue;
        V_BOUNDS box;
        if (!element_box(&e, &box)) continue;
        if (boxed++ == 0)
            *out = box;
        else
            bbox_bounds(&box, out, out);
    }
}

short point_in_element_extents(V_ELEMENT* element, V_POINT* point)
{
    switch (element->type) {
    case V_ELEM_SEGM: return point_in_segment_extents(&element->segm, point);
    case V_ELEM_ARC: return point_in_arc_extents(&element->arc, point);
    case V_ELEM_ELLIPTICALARC: return point_in_ellipticalarc_extents(&element->ellarc, point);
    case V_ELEM_SPLINE: {
        // The search reads the point while it writes the foot: work on a copy.
        V_POINT p = *point;
        return element->spline.project_point_onto(&p, point, nullptr, nullptr, nullptr);
    }
    default: return 1;
    }
}
