// The geometry operations that dispatch on a V_ELEMENT's type code.
#include "zarolib/GEOMETRY.h"
#include "zarolib/v_elem.h"

// Foot of the perpendicular onto the element's carrier: segments and arcs are
// not held to their extents here.
short project_point_onto_element(const V_POINT* p, V_ELEMENT* element, V_POINT* out)
{
    // Copied first because out may be the same point as p and is overwritten on the next line.
    // That early write leaves the unchanged point in out when 0 is returned for an unsupported
    // type.
    const V_POINT src = *p;
    *out = src;
    switch (element->type) {
        case V_ELEM_SEGM: {
            V_LINE l;
            convert_S_L(&element->segm, &l);
            project_point_onto_line(&src, &l, out);
            return 1;
        }
        case V_ELEM_LINE:
            project_point_onto_line(&src, &element->line, out);
            return 1;
        case V_ELEM_CIRCLE:
            // At the centre no direction is preferred; the helper returns before writing, so out
            // still holds the source point.
            if (project_point_onto_circle(&src, &element->circle, out) == PROJ_AT_CENTRE) return 0;
            return 1;
        case V_ELEM_ARC: {
            V_CIRCLE c;
            // The arc is widened to its full circle, so the foot can fall outside the sweep;
            // point_in_arc_extents tells.
            convert_A_C(&element->arc, &c);
            if (project_point_onto_circle(&src, &c, out) == PROJ_AT_CENTRE) return 0;
            return 1;
        }
        case V_ELEM_SPLINE: {
            V_POINT q = src;
            return element->spline.project_point_onto(&q, out, nullptr, nullptr, nullptr);
        }
        default: return 0;
    }
}

short coplaner(const V_ELEMENT* element, const V_PLANE* plane)
{
    switch (element->type) {
        case V_ELEM_POINT: return coplaner_PPl(&element->point, plane);
        case V_ELEM_SEGM: return coplaner_SPl(&element->segm, plane);
        case V_ELEM_LINE: return coplaner_LPl(&element->line, plane);
        case V_ELEM_CIRCLE: return coplaner_CPl(&element->circle, plane);
        case V_ELEM_ARC: return coplaner_APl(&element->arc, plane);
        case V_ELEM_ELLIPSE: return coplaner_EPl(&element->ellipse, plane);
        case V_ELEM_ELLIPTICALARC: return coplaner_EaPl(&element->ellarc, plane);
        case V_ELEM_TEXT: return coplaner_TPl(&element->text, plane);
        // Splines and other types end here too, so 0 can also mean that the type is not tested.
        default: return 0;
    }
}
