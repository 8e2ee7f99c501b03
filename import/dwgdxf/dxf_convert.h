// The converters of the drawing's entities: each turns the entity in the
// work buffers into the value of a V_ELEMENT (or into the records of a
// temporary file) and answers a code that the conversion step reads. The
// attribute record is already filled when a converter runs.
#pragma once
#include <cstdint>

#include "host/zaro_protocol.h"
#include "zarolib/v_elem.h"

// Codes of the converters.
constexpr int16_t DXF_DONE = 0;
constexpr int16_t DXF_NOTHING = 10;           // nothing to deliver (a spline that fails)
constexpr int16_t DXF_ATTRIB_HIDDEN = 1;
constexpr int16_t DXF_POLYLINE_MESH = 1;      // the edges wait in the edge list
constexpr int16_t DXF_POLYLINE_NOTHING = 2;   // fewer than two points
constexpr int16_t DXF_POLYLINE_CIRCLE = 4;
constexpr int16_t DXF_POLYLINE_ARC = 5;
constexpr int16_t DXF_INSERT_EXPANDED = 3;    // no symbol possible: expanded instead

// Simple curves (points, lines, circles, arcs, splines).
int16_t dxf_convert_point(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_line(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_circle(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_arc(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_spline(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
// A segment of no length made a point at its start (kind 1, type 1).
void dxf_short_segment_to_point(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);

// Polylines and meshes; SOLID, TRACE and 3DFACE. The polyline converter
// sets the element's type (and a circle's or arc's kind) from its code.
int16_t dxf_convert_polyline(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_corners(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);

// Texts and attributes.
int16_t dxf_convert_text(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_attrib(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
// The drawing's control codes ("%%c", "%%d", "%%p", "%%u", "%%o", "%%nnn")
// made characters, in place; text holds at most 255 characters.
void dxf_control_codes(char16_t* text);

// Dimensions and insertions: at the top level they fill the dimension or
// the insert file; inside a block they do nothing.
int16_t dxf_convert_dimension(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
int16_t dxf_convert_insert(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
