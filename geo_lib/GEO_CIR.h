// Circle constructions: circles through points and tangent to lines, circles
// and splines, and between any two elements. Each construction writes its
// solutions (type-4 elements holding a V_CIRCLE, or V_CIRCLEs in a list for
// the spline constructions) ordered by the hint points, so that the circle
// nearest to where the user picked comes first, and returns a status.
#pragma once
#include <cstdint>

#include "zarolib/VLIST.h"
#include "zarolib/bspline.h"
#include "zarolib/v_elem.h"
#include "zarolib/vectors.h"

// Status of the constructions (the count of solutions is written apart).
constexpr short CIR_OK = 0;
constexpr short CIR_NOT_COPLANAR = 3;
constexpr short CIR_NO_SOLUTION = 4;
constexpr short CIR_COLLINEAR = 7;
constexpr short CIR_LINES_APART = 9;
constexpr short CIR_NO_MEMORY = 10;       // a list could not be set up
constexpr short CIR_POINT_ON_LINE = 11;   // ... and the line leaves the work plane
constexpr short CIR_ZERO_RADIUS = 13;
constexpr short CIR_AT_CENTRE = 14;

// Ordering modes of order_circles.
constexpr short CIR_ORDER_KEEP = 0;    // input order
constexpr short CIR_ORDER_NEAR = 1;    // by distance from reference point 0
constexpr short CIR_ORDER_ANGLE = 2;   // by summed distance, the one in the hints' angle first

// Largest number of solutions cir_EE writes (its out array holds this many).
constexpr short CIR_EE_MAX = 8;

// The centre of the guard circle order_circles leaves after the last solution.
constexpr double CIR_GUARD = 1e255;

// Resolution of the spline searches. The walks and bisections are bounded
// by these; a search that finds nothing contributes no circle.
constexpr double CIR_WALK_STEP = 0.08726646259971649;   // 5 degrees about a centre locus
constexpr int CIR_LINE_SAMPLES = 1000;    // frames per knot interval and offset line
constexpr int CIR_SPAN_SAMPLES = 100;     // frames per side for each pair of spans
constexpr int CIR_HALVINGS = 40;          // midpoints of every bisection

// Reorders a list of V_CIRCLE in place by the reference lines (one for mode
// 1, two for mode 2); leaves a guard circle after the last. 0 for an empty list.
short order_circles(VLST* circles, short mode, V_LINE* refs);

short cir_PcP(V_POINT* centre, V_POINT* on, short* n, V_ELEMENT* out);
short cir_PcL(V_POINT* centre, V_LINE* line, short* n, V_ELEMENT* out);
short cir_PcC(V_POINT* centre, V_CIRCLE* circle, V_POINT* hint, short* n, V_ELEMENT* out);
short cir_PP(V_POINT* p1, V_POINT* p2, double r, short* n, V_ELEMENT* out);
short cir_PL(V_POINT* p, V_LINE* line, double r, V_POINT* hint, short* n, V_ELEMENT* out);
short cir_PC(V_POINT* p, V_CIRCLE* circle, double r, V_POINT* hint, short* n, V_ELEMENT* out);
short cir_LL(V_LINE* l1, V_POINT* hint1, V_LINE* l2, V_POINT* hint2, double r, short* n,
             V_ELEMENT* out);
short cir_CL(V_CIRCLE* c, V_POINT* hint_c, V_LINE* l, V_POINT* hint_l, double r, short* n,
             V_ELEMENT* out);
short cir_CC(V_CIRCLE* c1, V_POINT* hint1, V_CIRCLE* c2, V_POINT* hint2, double r, short* n,
             V_ELEMENT* out);
// The circle through three points, running from p1 through p2 to p3.
short cir_PPP(V_POINT* p1, V_POINT* p2, V_POINT* p3, short* n, V_ELEMENT* out);

// Circles of radius r tangent to a spline and through a point, tangent to a
// line, a circle or a second spline; into the caller's list of V_CIRCLE. The
// spline's hint is moved onto the spline (not by cir_BspBsp).
short cir_PBsp(V_POINT* p, Spline* s, V_POINT* hint, double r, short* n, VLST* list);
short cir_LBsp(V_LINE* l, V_POINT* hint_l, Spline* s, V_POINT* hint_s, double r, short* n,
               VLST* list);
short cir_CBsp(V_CIRCLE* c, V_POINT* hint_c, Spline* s, V_POINT* hint_s, double r, short* n,
               VLST* list);
short cir_BspBsp(Spline* s1, V_POINT* hint1, Spline* s2, V_POINT* hint2, double r, short* n,
                 VLST* list);

// Circles of radius r tangent to (or through, for a point element's hint) any
// two elements; out holds CIR_EE_MAX elements. For two segments or arcs picked
// at their common corner only the fillet circle is kept.
short cir_EE(double r, V_ELEMENT* e1, V_POINT* hint1, V_ELEMENT* e2, V_POINT* hint2, short* n,
             V_ELEMENT* out);
