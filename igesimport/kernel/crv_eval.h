// Uniform cubic B-spline curves of igesimport: the basis, the split of a
// parameter into span and local parameter with its knot snapping, and the
// evaluation of points and derivatives from poles in the shared pole buffer
// fdescr; with the small numeric routines the rest of the kernel shares.
//
// A curve of N poles (N >= 4) has N - 3 spans and the parameter range
// [0, N - 3]; span i reads the fdescr entries i .. i + 3. Derivatives are
// with respect to that parameter (one unit per span).
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// The current curve: its first pole lives at fdescr entry crv_first_pole
// (declared with the work arrays in modeldb/db.h); crv_pole_count poles.
extern int16_t crv_pole_count;

// Knot tolerance relative to the import's unit factor.
constexpr double CRV_KNOT_TOL_FACTOR = 1e-8;
// A tangent or derivative shorter than this is taken as zero.
constexpr double CRV_ZERO_LENGTH = 1e-8;
// Relative radial tolerance of an arc's poles.
constexpr double CRV_RADIUS_REL_TOL = 0.001;
// Slack of intervals_overlap.
constexpr double CRV_OVERLAP_SLACK = 0.00001;
// Multiple of the base tolerance below which three points are not a plane.
constexpr double CRV_PLANE_TOL_FACTOR = 10.0;
// Answers of the plane routines.
constexpr int CRV_PLANE_NO_POLES = 300;
constexpr int CRV_PLANE_OFF = 542;

double crv_knot_tolerance();
// Coordinate c (0 = x, 1 = y, 2 = z) of a point.
double crv_coord(const Point3d& p, int c);

void crv_basis(double t, double* b0, double* b1, double* b2, double* b3);
void crv_basis_d1(double t, double* b0, double* b1, double* b2, double* b3);
void crv_basis_d2(double t, double* b0, double* b1, double* b2, double* b3);
int crv_span_normalize(int16_t* span, double* t);

double crv_eval_coord(int16_t span, double t, int c);
void crv_eval_point(int16_t span, double t, Point3d* out);
double crv_eval_deriv1_coord(int16_t span, double t, int c);
void crv_eval_deriv1(int16_t span, double t, Point3d* out);
double crv_eval_deriv2_coord(int16_t span, double t, int c);
void crv_eval_deriv2(int16_t span, double t, Point3d* out);
int crv_span_folds(int16_t span);
// Real roots of T t^2 + 2U t + O with T = 3(p1 - p2) + (p3 - p0),
// U = p0 - 2 p1 + p2, O = p2 - p0: where the derivative of one coordinate of
// a span with poles p0..p3 vanishes. Answers how many (0 to 2).
int crv_derivative_roots(double p0, double p1, double p2, double p3, double* roots);

// Numeric routines.
double blend_value(int16_t linear, double u, double a, double b);
double vec2_angle(double x, double y);
int crv_radius_deviates(double radius, const Point3d* p);
double dist_point_line_2d_tol(double x, double y, double x1, double y1, double x2, double y2,
                              double e);
double dist_point_line_2d(double x, double y, double x1, double y1, double x2, double y2);
int in_interval_tol(double x, double a, double b, double e);
int intervals_overlap(double a0, double a1, double b0, double b1);
int intervals_overlap_any_order(double a0, double a1, double b0, double b1);
int boxes_overlap(const Point3d* lo1, const Point3d* hi1, const Point3d* lo2, const Point3d* hi2);
double dbl_clamp(double x, double lo, double hi);
double dist_3d_points(const Point3d* a, const Point3d* b);
void tri_normal_chain(const Point3d* a, const Point3d* b, const Point3d* c, Point3d* n);
void tri_normal(const Point3d* a, const Point3d* b, const Point3d* c, Point3d* n);
double tri_area2(const Point3d* a, const Point3d* b, const Point3d* c);
double dist_point_line_3d(const Point3d* a, const Point3d* b, const Point3d* c);
void minmax_update(double v, double* lo, double* hi);
void points_box(int16_t n, const Point3d* points, Point3d* lo, Point3d* hi);
void points_box_grown(int16_t n, const Point3d* points, double margin, Point3d* lo, Point3d* hi);

// Plane detection over a stream of points: the caller keeps the three
// flags and points between calls (all clear at the start).
struct PlanePoints {
    int16_t has_a, has_b, has_c;
    Point3d a, b, c;
};
int plane_points_collect(const Point3d* p, PlanePoints* state);
int crv_plane_points(int16_t type, int32_t row, PlanePoints* state);
int polyline_plane_points(int32_t row, PlanePoints* state);

// A plane as origin, two in-plane axes and its normal; the extents are
// [min, max] ranges along the two axes.
struct PlaneFrame {
    Point3d origin, axis1, axis2, normal;
};
int plane_point_extent(const Point3d* p, const PlaneFrame* plane, double* range1,
                       double* range2);
int crv_plane_extent(int16_t type, int32_t row, const PlaneFrame* plane, double* range1,
                     double* range2);
int polyline_plane_extent(int32_t row, const PlaneFrame* plane, double* range1, double* range2);
