// Rational B-spline curves (IGES 126) into the database's uniform cubic
// curve splines: the split of a curve at its breaks (multiple knots where
// position or tangent jumps) into pieces, and the conversion of one curve
// or piece: a uniform cubic keeps its poles, a degree-1 curve gives its
// points for a polyline, any other curve is sampled, interpolated with its
// end tangents and resampled more densely until the interpolation stays
// within 0.001 x unit_factor of the curve between the samples. Also the
// offset curve (130), which makes nothing.
#pragma once
#include <cstdint>

#include "igesimport/convert/cnv_util.h"
#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// Limits and constants of the conversion.
constexpr int32_t BSP_MAX_K = 4997;               // largest upper pole index
constexpr int32_t BSP_TABLE_K = 1021;             // the sample tables clip K to this
constexpr int32_t BSP_MAX_SAMPLES = 1022;         // sample counts grow below this
constexpr int BSP_REFINE_PASSES = 10;
constexpr int32_t BSP_SAMPLE_STEP = 5;            // samples added per pass
constexpr double BSP_PARAM_TOL = 1e-12;           // unit weights, end of a range, uniform knots
constexpr double BSP_SPLIT_TOL = 1e-8;            // knot equality when splitting
constexpr double BSP_GAP_FACTOR = 0.001;          // x unit_factor: position gap, check deviation
constexpr double BSP_TANGENT_JUMP_FACTOR = 0.0005;   // x unit_factor: unit-tangent jump
// Searches of crv_span_near_point: passes of each, and the parameter window.
constexpr int BSP_NEAR_PASSES = 26;
constexpr double BSP_NEAR_WINDOW = 0.001;

// Kind of the curve splines this conversion creates.
constexpr uint8_t BSP_CURVE_KIND = 10;

// Allocation tags of the blocks handed out.
constexpr const char* BSP_TAG_POINT_TABLE = "tab_point";

// Sample counts of the refinement's first pass, from K clipped to 1021.
int32_t bsp_sample_count(int32_t K);
int32_t bsp_sample_count_rational(int32_t K);

// Uniform cubic poles in fdescr from entry 0 for the curve whose K + 1
// poles lie in fdescr entries 0 .. K (knots point at t[M]); the answer is
// their number (0 when a sample is not finite or its weight sum is zero,
// or a scratch row cannot be appended). The refining forms check the
// interpolation against the curve (kept in fdescr1) and grow the sample
// count; the fixed forms sample the poles in fdescr once with the table's
// count, end-tangent switches as the caller left them.
int bsp_resample(int32_t K, int32_t M, const double* knots, double V0, double V1);
int bsp_resample_rational(int32_t K, int32_t M, const double* weights, const double* knots,
                          double V0, double V1);
int bsp_resample_fixed(int32_t K, int32_t M, const double* knots, double V0, double V1);
int bsp_resample_fixed_rational(int32_t K, int32_t M, const double* weights,
                                const double* knots, double V0, double V1);
// What the last refinement found: whether its check passed, the samples of
// its last pass, and the largest distance between the curve and the
// interpolation at the check points of that pass.
extern bool bsp_check_passed;
extern int32_t bsp_last_samples;
extern double bsp_check_deviation;

// 1 when span i of the current curve (fdescr from entry 0) passes within
// 0.001 x unit_factor of P, searched from the local parameter t0.
int crv_span_near_point(int16_t i, double t0, const Point3d* P);
// False when no start value can make crv_span_near_point (i, t0, P)
// succeed: every point the searches may reach on span i lies farther than
// the tolerance (a bound from samples and the span's speed). *nearest takes
// the smallest sampled distance when it is smaller.
bool bsp_span_may_reach(int16_t i, const Point3d* P, double* nearest);
// Whether crv_span_near_point (i, t0, P) holds for one of the start values
// 0 and the sums of 0.1 below end (twelve values for 1.1, eleven for 1);
// they are tried nearest hint first, which changes only how soon the
// answer comes. *nearest as above.
bool bsp_span_near_any(int16_t i, const Point3d* P, double end, double hint, double* nearest);

// Splits every 126 of the list that has a break; the pieces (200001) are
// appended at the end of the list.
void split_bspline_curves(IgesEntity* head);
// The pieces of one 126 (null when it is not split); *next is the next
// free directory-entry number. The curve becomes 200002 when pieces are
// made.
IgesEntity* split_bspline_curve(IgesEntity* entity, int32_t* next);

// Converts a 126 or a 200001 piece. 0: nothing made (a trace line says
// why). Degree 1: 1, and *table (tag "tab_point", the caller's) holds
// *count points. Otherwise the number of uniform cubic poles; with create
// 1 the C_Spline is created from them (the last row of table 5) and the
// name rule applied; with 0 the poles are only left in fdescr.
int igs_convert_bspline_curve(IgesEntity* entity, char* name, int create, int32_t* count,
                              Point3d** table);
// The same, but a created C_Spline is left pending (with its poles) for
// the caller to place and confirm.
int igs_convert_bspline_curve_pending(IgesEntity* entity, char* name, int create,
                                      int32_t* count, Point3d** table);

// The offset curve: looks up its base curve; creates nothing, answers 0.
int igs_convert_offset_curve(IgesEntity* entity);

// Name rule of unnamed curves: an empty name or one beginning with a digit
// becomes "C" and the curve counter; the counter advances on every call.
void bsp_curve_name(char* name);
