// Points, lines, circles and ellipses against an ellipse, worked out in the
// ellipse's own frame: origin its centre, rows major axis, minor axis and
// normal; there the ellipse is x^2/a^2 + y^2/b^2 = 1 in z = 0. The normal
// searches expect a > b > 0.
#pragma once
#include "zarolib/vectors.h"

// Relation of a point to an ellipse.
constexpr short ELL_OUTSIDE = 1;
constexpr short ELL_ON = 2;
constexpr short ELL_INSIDE = 3;
// Axis code of a frame point.
constexpr short ELL_AXIS_NONE = 0;
constexpr short ELL_AXIS_MAJOR = 1;   // on the major axis (|y| < T)
constexpr short ELL_AXIS_MINOR = 2;   // on the minor axis (|x| < T)
constexpr short ELL_AXIS_CENTRE = 3;

// Rows major, minor and naXb(major, minor).
void ellipse_frame(const V_ELLIPSE* e, double frame[3][3]);
void point_to_xy(const V_POINT* p, const V_POINT* origin, const double frame[3][3], V_POINT* out);
void point_from_xy(const V_POINT* q, const V_POINT* origin, const double frame[3][3],
                   V_POINT* out);
// Distance in x and y alone, not snapped.
double pp2d(const V_POINT* p, const V_POINT* q);
// Relation of a frame point; gap (the distance in y to the curve) only for ELL_ON.
short p_and_e(const V_POINT* p, const V_ELLIPSE* e, double* gap);
// A frame line against the ellipse: 0, 1 or 2 points.
short el2b(const V_LINE* line, const V_ELLIPSE* e, V_POINT out[2]);
short intersect_LEl(const V_LINE* line, const V_ELLIPSE* e, V_POINT out[2]);
// Every foot of a normal from p to the ellipse (up to four); 0, or 2 when p
// was off the ellipse's plane and its projection was used.
short project_point_onto_ellipse(const V_POINT* p, const V_ELLIPSE* e, short* relation,
                                 short* axis, short* count, V_POINT out[4]);
// The same search on a frame point with x, y >= 0, feet in frame
// coordinates and not mirrored; the number of feet.
short ellipse_normal_feet(const V_POINT* q, const V_ELLIPSE* e, short* relation, short* axis,
                          V_POINT feet[4]);

short intersect_CEl(const V_CIRCLE* circle, const V_ELLIPSE* e, V_POINT out[4]);
short intersect_ElEl(const V_ELLIPSE* first, const V_ELLIPSE* second, V_POINT out[4]);
// Points where the tangents from a frame point outside touch the ellipse: 2, or 0.
short tang_p_e(const V_POINT* q, const V_ELLIPSE* e, V_POINT out[2]);
// Bisection on a frame circle for a point of the ellipse; mode 1 has the
// outside end at lo, mode 2 at hi.
short iter_p(const V_CIRCLE* circle, const V_ELLIPSE* e, short mode, double lo, double hi,
             double* angle, V_POINT* point);
double angle_p_c(const V_CIRCLE* circle, const V_POINT* p);
// 1 when p lies within the linear tolerance in x and in y of one of list[0..n-1].
short p_exist(short n, const V_POINT* p, const V_POINT list[]);
double step_v(double size);
