// Curves and point lists: the tessellation of the current curve into a
// polyline within a chord deviation, and the fit of a cubic spline with few
// poles to a long list of points.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Allocation tag of the tessellation's point array (freed by the caller
// with s_lib_free).
constexpr const char* SPL_POLYLINE_TAG = "Spline3dLimitToPolyline";
// The array starts with room for this many points and grows by the step.
constexpr int SPL_POLYLINE_START = 100;
constexpr int SPL_POLYLINE_GROW = 50;
// A range shorter than this gives no polyline.
constexpr double SPL_MIN_RANGE = 0.00001;
// The tessellation stops within this of its end parameter.
constexpr double SPL_END_TOL = 1e-6;
// Second derivatives below this are straight.
constexpr double SPL_STRAIGHT = 1e-10;
// Points per span at most, whatever the curvature: the step never falls
// below 1 / SPL_MAX_POINTS_PER_SPAN, so the operation always ends.
constexpr int SPL_MAX_POINTS_PER_SPAN = 1024;
// Shortenings of one step until its chord bound holds.
constexpr int SPL_STEP_REFINEMENTS = 8;

// The current curve (N poles from entry 0) between the normalised
// parameters s0 and s1 as a thinned polyline within tol. Answers the
// point count and hands over the array; 0 and no array for a range shorter
// than 0.00001, a tolerance not above 0 or not finite, a curve that does
// not lie in fdescr, or no memory.
int Spline3dLimitToPolyline(int16_t n, double s0, double s1, Point3d** out, double tol);
int Spline3dToPolyline(int16_t n, Point3d** out, double tol);

// Fitting: a point of the fit within this of a polyline vertex is the
// vertex; tangents point to the first point farther than the second value;
// the first pass uses at most 6 points and each failed pass adds 5.
constexpr double APPROX_VERTEX_SNAP = 0.0005;
constexpr double APPROX_TANGENT_MIN = 0.001;
constexpr int16_t APPROX_FIRST_POINTS = 6;
constexpr int16_t APPROX_POINT_STEP = 5;
constexpr int16_t APPROX_MAX_POINTS = 4998;

// Poles of a cubic spline within tol of the n points, in fdescr from
// crv_first_pole: answers their count (m + 2 for m fitting points, n + 2
// for the exact interpolation it falls back to); 0 when interrupted, for
// fewer than two points, or when the poles or scratch rows do not fit.
int crv_approx_points(int16_t n, const Point3d* points, double tol);
