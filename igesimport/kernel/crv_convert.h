// Curve conversions and transforms: the model transform that brings poles
// stored in one Model's frame into the current model's, and the curve
// queries and edits on Segments, Arcs and C_Splines (loading with the
// transform, resampling, end derivatives, curvature, extraction of a
// piece, trimming, the parameter of a point).
//
// Source curves of the extractions lie at fdescr entry CRV_SECOND_CURVE on;
// results are written from entry 0.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Result codes of this family.
constexpr int CRV_DONE = 0;
constexpr int CRV_NO_POLES = 300;
constexpr int CRV_STRAIGHT = 301;
constexpr int CRV_TOO_MANY_POINTS = 302;
constexpr int CRV_TYPE_NOT_HANDLED = 303;
constexpr int CRV_BAD_METHOD = 304;
constexpr int CRV_NO_ROW = 4;
// The most points a piece may be made of (the work-array limit).
constexpr int CRV_EXTRACT_MAX_POINTS = 5000;
// Trims leave an end alone within this of the curve's own end.
constexpr double CRV_TRIM_END_TOL = 1e-8;
// An intersection of method 3 counts within this many base tolerances.
constexpr double CRV_CROSSING_TOL_FACTOR = 10.0;

// Points of Model m into the current model's frame: M = (world-to-model
// of the current model) x (model-to-world of m), identity parts for -1 or
// a row that does not exist. Nothing happens when m is the current model.
void model_transform_points(int32_t m, int16_t n, Point3d* points);
// The box of the eight transformed corners (an empty box stays empty).
void model_transform_box(FloatBox* out, const FloatBox* in, int32_t m);

// crv_load_poles, then the transform of the element's model. 1 / 0.
int crv_load_poles_model(int16_t type, int32_t row);
// m points of a Segment, Arc or C_Spline re-interpolated from entry f
// (crv_first_pole := f, crv_pole_count := m + 2). 1 done, 0 failed or
// another type.
int crv_load_resampled(int16_t f, int16_t m, int16_t type, int32_t row);
int crv_load_resampled_model(int16_t f, int16_t m, int16_t type, int32_t row);
// First derivative at the start (end 0) or the end. 1 / 0.
int crv_end_derivative(int16_t type, int32_t row, int16_t end, double* x, double* y, double* z);
// Point, first derivative and curvature radius at the normalised
// parameter s. 0, 300 or 301.
int crv_curvature_radius(int16_t type, int32_t row, double s, double* x, double* y, double* z,
                         double* dx, double* dy, double* dz, double* radius);
// The piece of the source curve (n poles at CRV_SECOND_CURVE) between
// (i0, t0) and (i1, t1) as a new curve from entry 0. 0 done; 302 too many
// points or a range that gives fewer than two; 4 a row cannot be appended.
int crv_extract(int16_t n, int16_t i0, double t0, int16_t i1, double t1);
// The d-pole curve at entry f resampled at m points and re-interpolated in
// place (the caller sets crv_pole_count to m + 2). 1 done (also for m =
// d - 2); 0 when the poles would not fit or a row cannot be appended.
int crv_resample(int16_t f, int16_t m, int16_t d);

int crv_trim_element(int16_t type, int32_t row, int16_t i0, double t0, int16_t i1, double t1);
int segment_trim(int32_t row, int16_t i0, double t0, int16_t i1, double t1);
int arc_trim(int32_t row, int16_t i0, double t0, int16_t i1, double t1);
int cspline_trim(int32_t row, int16_t i0, double t0, int16_t i1, double t1);

// The parameter (span, frac) of a point of the element by method 0
// (normalised parameter g), 1 (coordinate trunc(g) takes the value h), 2
// (arc length g from (start_span, start_frac)) or 3 (crossing with element
// type h, row g). *found is 1 when the method found it. 0 done, 300 the
// poles cannot be loaded, 304 another method.
int crv_param_of_point(int16_t type, int32_t row, int16_t* span, double* frac, int16_t start_span,
                       double start_frac, int16_t* found, int16_t method, double g, double h);
