/*
 * Construction, copying and debug output of the tagged element, where the type code decides
 * whether spline, polyline or neither takes part.
 */
#include "zarolib/v_elem.h"

#include <cstring>

#include "zarolib/valloc.h"

V_ELEMENT::V_ELEMENT() : type(V_ELEM_NONE) {}

V_ELEMENT::V_ELEMENT(const V_ELEMENT& other) : type(other.type)
{
    // Copying the raw bytes carries over whichever simple kind the union holds, without a case per
    // type.
    std::memcpy(value, other.value, sizeof value);
    if (type == V_ELEM_SPLINE) spline = other.spline;
    if (type == V_ELEM_POLYLINE) polyline = other.polyline;
}

V_ELEMENT& V_ELEMENT::operator=(const V_ELEMENT& other)
{
    // Self-assignment would hand memcpy overlapping ranges, which is undefined.
    if (this == &other) return *this;
    type = other.type;
    std::memcpy(value, other.value, sizeof value);
    if (type == V_ELEM_SPLINE) spline = other.spline;
    if (type == V_ELEM_POLYLINE) polyline = other.polyline;
    return *this;
}

void V_ELEMENT::DebugOutput(char* title)
{
    if (type == V_ELEM_SPLINE) {
        spline.DebugOutput(title);
    } else if (type == V_ELEM_POLYLINE) {
        polyline.DebugOutput(title);
    } else {
        debug_printf("%s : V_ELEMENT %d\n", title ? title : "", type);
    }
}
