// Numeric layer of the curve kernel: a Newton step on up to six curve
// parameters, projections of points onto curves and planar offset curves,
// intersections of two curves, arc length by Gauss-Legendre quadrature, and
// partitions of a curve by length, turning angle or coordinate values.
//
// Curves are read from fdescr with absolute span indices; the current curve
// lies at entry 0 (crv_first_pole = 0) and a second curve at entry
// CRV_SECOND_CURVE. The whole-curve searches answer parameters relative to
// each curve's first pole (span + fraction, 0 .. N - 3).
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

constexpr int NEWTON_MAX_VARS = 6;
// Newton cells (fractions inside a span) and the augmented matrix: row r
// holds the coefficients of the n variables, then the right side in
// column n. Every solver fills them and calls newton_solve_step.
extern double newton_x[NEWTON_MAX_VARS];
extern double newton_jac[NEWTON_MAX_VARS][NEWTON_MAX_VARS + 1];

// A cell farther than this outside [0, 1] has diverged; one farther than
// the clamp margin is put back to [-0.01, 1.01].
constexpr double NEWTON_DIVERGED_MARGIN = 0.1;
constexpr double NEWTON_CLAMP_MARGIN = 0.01;
// Entries below this are not eliminated.
constexpr double NEWTON_NEGLIGIBLE = 1e-15;
// Passes of every Newton solver (the line solver of offset curves: 100).
constexpr int NEWTON_MAX_PASSES = 21;
constexpr int NEWTON_LINE_MAX_PASSES = 100;
// A projection that has not left its start after this many passes stalls.
constexpr int NEWTON_STALL_PASSES = 5;

// Entry of the second curve of the two-curve operations.
constexpr int CRV_SECOND_CURVE = 5000;
// Distance answered by an intersection search that found none.
constexpr double CRV_NO_INTERSECTION = 1e10;
// Parameters closer than this (x unit factor) are the same point.
constexpr double CRV_SAME_PARAM = 0.01;

// Solves J for the step of the n cells (1 .. 6), adds it and keeps the
// cells near [0, 1]. 1 done; 0 singular (a zero pivot or a non-finite
// entry or step, the cells untouched) or diverged.
int newton_solve_step(int16_t n);

// ---- projections
int crv_project_newton(int16_t span, double t, const Point3d* q, double tol);
// The point of the curve at entry 0 at (k, t) found on the source curve at
// CRV_SECOND_CURVE (absolute spans), marching on from (span, frac). 1 found
// (span, frac updated), 0 not found.
int crv_project_march(int16_t k, double t, int16_t* span, double* frac, int16_t source_count);

// ---- planar offset curves: (x + d y'/L, y - d x'/L), L = hypot(x', y'),
// positive d to the right of the direction of travel; z is 0.
void crv_offset_point_2d(int16_t span, double t, double d, double* x, double* y);
void crv_offset_point_deriv_2d(int16_t span, double t, double d, double* x, double* y,
                               double* dx, double* dy);
void crv_offset_derivs_2d(int16_t span, double t, double d, Point3d* p, Point3d* d1, Point3d* d2);
void crv_span_coord_box(int16_t span, int c, double margin, double* lo, double* hi);

// Takes (span + t, distance) into best when it is closer and its parameter
// lies farther than 0.01 x unit factor from the excluded one.
void keep_closer(int16_t span, double t, double dist, double* best_dist, double* best_param,
                 double excluded);
void crv_offset_foot_fn(int16_t span, double t, double d, const Point3d* q, double* value,
                        double* best_dist, double* best_param);
int crv_offset_newton_2d(int16_t span, double t, double d, const Point3d* q);
// Closest point of q on the offset of the curve at entry 0. On entry
// *param is a parameter to exclude (negative: none); on return the found
// parameter and *dist its distance. 1 found, 0 none (bad poles).
int crv_offset_closest_2d(int16_t n, double d, double* param, double* dist, const Point3d* q,
                          double limit);
int crv_offset_intersect_newton(int16_t span_a, double ta, int16_t span_b, double tb, double da,
                                double db);
int accept_intersection(double pa, double pb, double dist, double* best_pa, double* best_pb,
                        double* best_dist, double tol);
// An intersection of the offset curves of A (entry 0) and B (entry
// CRV_SECOND_CURVE). On entry *pa, *pb are an intersection to skip (-1, -1
// for none); none found: pa = pb = 0 and distance 1e10. 1 found, else 0.
int crv_offset_intersect_2d(int16_t na, int16_t nb, double da, double db, double* pa, double* pb,
                            double* dist, double tol);

// ---- the same in space
int crv_point_distance(int16_t n, const Point3d* q, double* param, double* dist, double limit);
int crv_point_newton(int16_t span, double t, const Point3d* q);
void crv_foot_fn(int16_t span, double t, const Point3d* q, double* value, double* best_dist,
                 double* best_param);
int crv_intersect_newton(int16_t span_a, double ta, int16_t span_b, double tb);
int crv_intersect(int16_t na, int16_t nb, double* pa, double* pb, double* dist, double tol);

// ---- arc length (the current curve: crv_pole_count poles at entry 0)
using CrvIntegrand = double (*)(int16_t span, double t);
double crv_speed(int16_t span, double t);
double crv_speed_x(int16_t span, double t);
double crv_speed_y(int16_t span, double t);
double crv_speed_z(int16_t span, double t);
double gauss_legendre_6(int16_t span, double a, double b, CrvIntegrand f);
// Marches from (span, t) until the integral reaches length. 1 reached
// (within 0.00001), or at the curve end when the rest is below 0.005.
int crv_param_at_length(int16_t span, double t, int16_t* out_span, double* out_t, double step,
                        double length, CrvIntegrand f);
double crv_length(CrvIntegrand f);

// ---- partitions, appended to table 31: 0 complete, 304 / 308 a point not
// found, 4 a row that cannot be appended.
constexpr int CRV_DIVIDE_FAILED = 304;
constexpr int CRV_COORDS_FAILED = 308;
constexpr int CRV_APPEND_FAILED = 4;
int crv_divide_equal_length(double length, int16_t n, CrvIntegrand f);
int32_t crv_append_point(int16_t span, double t);
double crv_turning_angle(const Point3d* centre, const double* frame);
double vec_angle(const Point3d* a, const Point3d* b);
int crv_direction_in_frame(int16_t span, double t, Point3d* dir, const Point3d* centre,
                           const double* frame);
// start_dir: the direction of the curve start seen from the centre (null:
// taken from the curve).
int crv_divide_equal_angle(double angle, int16_t n, const Point3d* centre, const double* frame,
                           const Point3d* start_dir);
int crv_param_at_angle(int16_t span, double t, int16_t* out_span, double* out_t, double step,
                       double angle, const Point3d* ref_dir, const Point3d* centre,
                       const double* frame);
// points: the n - 2 interpolation points of the reference curve.
int crv_divide_at_coords(int16_t n, int c, const Point3d* points);
int crv_coord_crossing(int c, double value, Point3d* out);
int crv_newton_coord(int16_t span, double t, int c, double value);
int crv_newton_line(int16_t span, double t, const Point3d* p, const Point3d* dir);
int crv_offset_newton_line(int16_t span, double t, const Point3d* p, const Point3d* dir, double d);
