// Geometry of the simple value types: conversions, intersections, projections,
// extent tests, bounding boxes, distances and coplanarity. Every comparison reads
// the tolerances of zarotoll; "snapped" measures pass through toll_testp.
#pragma once
#include "zarolib/vectors.h"

// Declares free functions that read their operands through pointers and write results into storage
// the caller owns, so nothing here hands over memory. V_ELEMENT is only named, which is enough for
// pointers and keeps its definition out of this header. Two kinds of short result occur side by
// side: status codes, where 0 is success, and yes/no answers, where non-zero means yes. The
// element checks in GEOMETRY_check.cpp combine the point, distance and coplanarity tests, and so
// depend on these conventions.
class V_ELEMENT;

// Relation codes of overlap_BB.
constexpr short BB_APART = 0;
// Zero is kept for boxes that are apart; the three relations with contact have non-zero codes.
constexpr short BB_OVERLAP = 1;
constexpr short BB_INSIDE = 2;
constexpr short BB_EQUAL = 4;

// Status of the plane constructions.
constexpr short PLANE_OK = 0;
// Success is 0 here, so a plain truth test on such a status reads the opposite way from one on the
// coplaner functions.
constexpr short PLANE_DEGENERATE = 2;

// project_point_onto_circle: the point projects onto the centre.
constexpr short PROJ_AT_CENTRE = 3;

// ---- Conversions and intersections ----------------------------------------
void convert_P_SPH(const V_POINT* p, V_SPHPOINT* out);
void convert_SPH_P(const V_SPHPOINT* s, V_POINT* out);
short intersect_LL(const V_LINE* l1, const V_LINE* l2, V_POINT* out);
short intersect_LL2D(const V_LINE2D* l1, const V_LINE2D* l2, V_POINT2D* out);
short intersect_LPl(const V_LINE* line, const V_PLANE* plane, V_POINT* out);
// The caller provides room for two points, or passes null when the points are not wanted.
short intersect_LB(const V_LINE* line, const V_BOUNDS* box, V_POINT* out /*[2] or null*/);
short intersect_LC(const V_LINE* line, const V_CIRCLE* circle, V_POINT* out /*[2]*/);
short intersect_LC2D(const V_LINE2D* line, const V_CIRCLE2D* circle, V_POINT2D* out /*[2]*/);
short intersect_CC(const V_CIRCLE* c1, const V_CIRCLE* c2, V_POINT* out /*[2]*/);
short intersect_CC2D(const V_CIRCLE2D* c1, const V_CIRCLE2D* c2, V_POINT2D* out /*[2]*/);
short intersect_PlPl(const V_PLANE* p1, const V_PLANE* p2, V_LINE* out);
short intersect_PlPlPl(const V_PLANE* p1, const V_PLANE* p2, const V_PLANE* p3, V_POINT* out);
short overlap_BB(const V_BOUNDS* a, const V_BOUNDS* b);
short plane_PPP(const V_POINT* p1, const V_POINT* p2, const V_POINT* p3, V_PLANE* out);
short plane_PL(const V_POINT* p, const V_LINE* line, V_PLANE* out);
short plane_LL(const V_LINE* l1, const V_LINE* l2, V_PLANE* out);
// There is no status to tell of a segment without length. Callers that can meet one need their own
// test, as superimposed_segment does through nvector_PP.
void convert_S_L(const V_SEGM* s, V_LINE* out);
// The ends of the arc are lost, so a comparison made on the circle says nothing about which part
// of it the arc covers.
void convert_A_C(const V_ARC* a, V_CIRCLE* out);
void convert_C_A(const V_CIRCLE* c, V_ARC* out);
void convert_Ea_E(const V_ELLIPTICALARC* ea, V_ELLIPSE* out);
void convert_E_Ea(const V_ELLIPSE* e, V_ELLIPTICALARC* out);
void convert_BOUNDS_P(const V_BOUNDS* b, V_POINT* out /*[8]*/);

// ---- Projections, extents and boxes ---------------------------------------
short project_point_onto_element(const V_POINT* p, V_ELEMENT* element, V_POINT* out);
void project_point_onto_line(const V_POINT* p, const V_LINE* line, V_POINT* out);
// validate_arc passes the same point as p and out, so p must be read completely before out is
// written.
void project_point_onto_plane(const V_POINT* p, const V_PLANE* plane, V_POINT* out);
short project_point_onto_circle(const V_POINT* p, const V_CIRCLE* circle, V_POINT* out);
void project_point_on_vector(const V_POINT* p, const V_VECTOR* v, double t, V_POINT* out);
void project_point_on_arc(const V_ARC* arc, double length, V_POINT* out);
void point_parametric_PP(const V_POINT* p, const V_POINT* q, double t, V_POINT* out);
short point_in_segment_extents(const V_SEGM* s, const V_POINT* p);
// superimposed_arc calls this in both directions, since the ends of a long arc can lie outside a
// short one that it covers.
short point_in_arc_extents(const V_ARC* arc, const V_POINT* p);
short point_in_ellipticalarc_extents(const V_ELLIPTICALARC* ea, const V_POINT* p);
short point_within_circle(const V_CIRCLE* c, const V_POINT* p);
short point_within_ellipse(const V_ELLIPSE* e, const V_POINT* p);
void bbox_segment(const V_SEGM* s, V_BOUNDS* out);
void bbox_circle(const V_CIRCLE* c, V_BOUNDS* out);
void bbox_arc(const V_ARC* a, V_BOUNDS* out);
void bbox_ellipse(const V_ELLIPSE* e, V_BOUNDS* out);
void bbox_ellipticalarc(const V_ELLIPTICALARC* ea, V_BOUNDS* out);
void bbox_bounds(const V_BOUNDS* a, const V_BOUNDS* b, V_BOUNDS* out);

// ---- Distances, closest points and coplanarity ----------------------------
double dist_PP(const V_POINT* p, const V_POINT* q);
double real_dist_PP(const V_POINT* p, const V_POINT* q);
double dist_PP2D(const V_POINT2D* p, const V_POINT2D* q);
// Superimposition tests also compare this with exactly 0.0, so the snapping decides whether a
// point counts as on the line.
double dist_PL(const V_POINT* p, const V_LINE* line);
double real_dist_PL(const V_POINT* p, const V_LINE* line);
double dist_LL(const V_LINE* l1, const V_LINE* l2);
double dist_LC(const V_LINE* line, const V_CIRCLE* circle);
double dist_PPl(const V_POINT* p, const V_PLANE* plane);
double dist_PlOrigin(const V_PLANE* plane);
// superimposed_arc takes a result that is not above zero as one full turn short, which covers an
// arc whose ends meet.
double arc_angle(const V_ARC* arc);
double arc_angle_2D(const V_ARC2D* arc);
double arc_length(const V_ARC* arc);
double arc_length_2D(const V_ARC2D* arc);
void closest_point_LL(const V_LINE* l1, const V_LINE* l2, V_POINT* out);
void closest_point_LC(const V_LINE* line, const V_CIRCLE* circle, V_POINT* out /*[2]*/);
short coincident_points(const V_POINT* p, const V_POINT* q);
short coincident_points_2D(const V_POINT2D* p, const V_POINT2D* q);

short coplaner_PPl(const V_POINT* p, const V_PLANE* plane);
short coplaner_LPl(const V_LINE* line, const V_PLANE* plane);
short coplaner_SPl(const V_SEGM* s, const V_PLANE* plane);
short coplaner_CPl(const V_CIRCLE* c, const V_PLANE* plane);
short coplaner_APl(const V_ARC* a, const V_PLANE* plane);
short coplaner_EPl(const V_ELLIPSE* e, const V_PLANE* plane);
short coplaner_EaPl(const V_ELLIPTICALARC* ea, const V_PLANE* plane);
short coplaner_TPl(const V_TEXT* t, const V_PLANE* plane);
short coplaner_PC(const V_POINT* p, const V_CIRCLE* c);
short coplaner_PA(const V_POINT* p, const V_ARC* a);
short coplaner_PE(const V_POINT* p, const V_ELLIPSE* e);
short coplaner_PEa(const V_POINT* p, const V_ELLIPTICALARC* ea);
// Being coplanar does not settle the sense: superimposed_circle looks at the normals afterwards to
// tell equal circles from reversed ones.
short coplaner_CC(const V_CIRCLE* c1, const V_CIRCLE* c2);
short coplaner_CA(const V_CIRCLE* c, const V_ARC* a);
short coplaner_AA(const V_ARC* a1, const V_ARC* a2);
short coplaner(const V_PLANE* p1, const V_PLANE* p2);
// The type of the first pointer selects the overload, so a bare nullptr there would be ambiguous.
short coplaner(const V_ELEMENT* element, const V_PLANE* plane);
