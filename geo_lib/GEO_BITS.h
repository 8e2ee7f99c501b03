// Operations over any two elements and over lists of elements that the caller
// keeps and hands out one at a time through a callback: carriers of bounded
// elements, intersections, the orientation of three points in a view, the box
// of a list, intersections of a line, circle or spline with a list, boundary
// tests and the tangency relation of two touching elements. No state is kept
// between calls; work lists are freed before each operation returns.
#pragma once
#include <cstdint>

#include "zarolib/VLIST.h"
#include "zarolib/matrix.h"
#include "zarolib/v_elem.h"
#include "zarolib/vectors.h"

// The element-list callback. It writes the next element into the given
// element and keeps its position in the cursor word, which it must set when
// the first-call flag is 0 (the start of a walk; 1 on every later call). The
// user value is always 0. Result GEO_ELLIST_END ends the walk,
// GEO_ELLIST_SKIP delivers nothing this time, anything else delivers one
// element. A walk calls until GEO_ELLIST_END.
typedef short (*V_ELLIST_FNT)(V_ELEMENT* element, uint32_t* cursor, short first, int32_t user);

constexpr short GEO_ELLIST_SKIP = 0;
constexpr short GEO_ELLIST_END = 4;
constexpr short GEO_ELLIST_FIRST = 0;
constexpr short GEO_ELLIST_NEXT = 1;

// Results of the boundary tests.
constexpr short GEO_BOUNDARY_NO_MEMORY = 0;
constexpr short GEO_BOUNDARY_INSIDE = 1;
constexpr short GEO_BOUNDARY_OUTSIDE = 2;  // also undecided
constexpr short GEO_BOUNDARY_MIXED = 3;

// Results of tangency_condition.
constexpr short GEO_TANGENCY_NONE = 0;      // cross, or do not meet in one point
constexpr short GEO_TANGENCY_CONTINUES = 1; // one ends where the other starts, same direction
constexpr short GEO_TANGENCY_TOUCH = 2;     // tangent (or perpendicular) ends that do not continue
constexpr short GEO_TANGENCY_UNKNOWN = 3;

// Widens each element to its carrier: a segment to its line, an arc to its
// circle, an elliptical arc to its ellipse; others copied. out may be in.
void build_compound_type(short n, V_ELEMENT* in, V_ELEMENT* out);

// The intersections of the carriers of two elements, into points from
// position 1 (or as the curve operations put them); the number found (-1:
// one point where a line pierces a circle's plane on the circle).
short geolib_intersect_any(V_ELEMENT* a, V_ELEMENT* b, VLST* points, V_BOUNDS* bounds);

// 1 counter-clockwise, -1 clockwise, 0 collinear, as seen in the view of the
// stack (its eye coordinates); 1 without a stack.
short vertex_orientation(V_MATRIXSTACK* stack, V_POINT* p1, V_POINT* p2, V_POINT* p3);

// The box of every boxed element of the list; the zero box when there is none.
void bbox_Ellist(V_ELLIST_FNT fn, V_BOUNDS* out);

// All intersection points of a line (a circle, a spline) with the elements of
// the list, in the order found, into points from position 1; their number (0
// also when a work list cannot be made or a point cannot be put).
uint32_t all_intersections_LEllist(V_LINE* line, V_ELLIST_FNT fn, VLST* points);
uint32_t all_intersections_CEllist(V_CIRCLE* circle, V_ELLIST_FNT fn, VLST* points);
uint32_t all_intersections_bSpEllist(Spline* spline, V_ELLIST_FNT fn, VLST* points);

// Parity test along the line through p with direction v (in the boundary's
// plane): 1 inside, 2 outside or undecided, 0 when a work list cannot be made.
short point_in_boundary(V_POINT* p, V_VECTOR* v, V_ELLIST_FNT fn);
// The same for n points, each with its own direction: 1 all inside, 2 all
// outside (also n <= 0), 3 mixed (the test stops at the first mix), 0 when a
// work list cannot be made.
short points_in_boundary(int32_t n, V_POINT* p, V_VECTOR* v, V_ELLIST_FNT fn);

// The relation of two elements at the points where they meet (results above).
short tangency_condition(V_ELEMENT* a, V_ELEMENT* b);

// Whether the point lies within a bounded element (segment, arc, elliptical
// arc); for a spline the point is moved onto it and the projection's result
// given; 1 for every other type.
short point_in_element_extents(V_ELEMENT* element, V_POINT* point);
