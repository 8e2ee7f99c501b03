// Pole builders the converters share: the uniform cubic through a list of
// points, the poles of an IGES curve already converted (a line, an arc, a
// point, or a curve stored as a C_Spline), and points of such a pole list
// at evenly spaced parameters.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// Allocation tags of the blocks handed to the caller.
constexpr const char* CNV_TAG_POLES = "poles";
constexpr const char* CNV_TAG_CURVE_POLES = "l_poles";
constexpr const char* CNV_TAG_POINTS = "l_pts";

// The n + 2 poles of the uniform cubic through the n points (point k at
// knot k) in fdescr from entry 0, with the end tangents whose switches are
// on. Answers n + 2; 0 when n < 2 or the points do not fit.
int interpolate_poles(const Point3d* points, int32_t n, const Point3d* start_tangent,
                      const Point3d* end_tangent, int start_on, int end_on);
// The same poles in a new block (tag "poles", the caller frees it). 1 done,
// 0 when the interpolation or the block fails.
int interpolate_poles_copy(const Point3d* points, int32_t n, const Point3d* start_tangent,
                           const Point3d* end_tangent, int start_on, int end_on, Point3d** out,
                           int32_t* count);

// Poles of a converted IGES curve in fdescr from entry 0: a 100 arc, a 110
// line (with its 124 matrix and, in drawing mode, its view), a 116 point,
// or a 104, 112, 126, 200001, 200005 or 200007 by the C_Spline made from
// it. Answers the pole count, 0 when the entity gives none.
int32_t curve_poles(const IgesEntity* entity, IgesEntity* head);
// The same into a new block (tag "l_poles", the caller frees it). 1 / 0.
int curve_poles_copy(const IgesEntity* entity, IgesEntity* head, int32_t* count, Point3d** out);
// Poles of C_Spline row (entity unused but for the record) in fdescr from
// entry 0; the pole count, 0 when the table is closed or the row missing.
int32_t stored_curve_poles(const IgesEntity* entity, int32_t row, IgesEntity* head);
int stored_curve_poles_copy(const IgesEntity* entity, int32_t row, IgesEntity* head,
                            int32_t* count, Point3d** out);

// k points of the uniform cubic of the n poles at the parameters 0,
// 1/(k - 1), ... (sums), 1, in a new block (tag "l_pts"). 1 done; 0 when
// the poles are fewer than four, k is below 2 or the block fails.
int resample_poles(const Point3d* poles, int32_t n, int32_t k, Point3d** out);
