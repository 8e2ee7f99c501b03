// Parametric spline curves (IGES 112): each cubic piece in power form
// becomes the four poles of a uniform cubic span by one constant matrix; a
// chain that is at least twice differentiable is rebuilt into one uniform
// cubic by sampling its pieces, densely enough that the rebuilt curve
// passes through each piece within 0.001 x unit_factor. Also the creation
// of curve splines from lists of poles, which the other converters use.
#pragma once
#include <cstdint>

#include "igesimport/convert/cnv_util.h"
#include "igesimport/support/vecmat.h"

// Limits: pieces a curve may have, poles a rebuilt curve may have, and the
// point counts of the rebuild stay below the first.
constexpr int32_t PSP_MAX_PIECES = 1022;
constexpr int32_t PSP_MAX_POLES = 1024;
// Where the four poles of the piece being sampled lie in fdescr.
constexpr int16_t PSP_PIECE_ENTRY = 5000;

// The power-to-pole matrix: the inverse of the uniform cubic B-spline
// basis matrix, so that c0 + c1 s + c2 s^2 + c3 s^3 on [0, 1] has the poles
// P_r = sum_k A[r][k] c_k. Filled at the start of every conversion.
extern double psp_curve_matrix[4][4];
extern double psp_surface_matrix[4][4];
void psp_fill_curve_matrix();
void psp_fill_surface_matrix();

// A curve spline (kind 10) through n poles appended to table 31 from its
// row count, its header reset, its box computed. crv_create_from_points
// answers 1 and confirms it (0: n = 0 or a failed creation, nothing left
// pending); the _tmp forms answer the new row and leave it pending (-1
// and nothing pending on failure). The fdescr forms take the poles from
// fdescr entries 0 .. n - 1 (the answer is the row).
int crv_create_from_points(const Point3d* poles, int32_t n);
int32_t crv_create_from_points_tmp(const Point3d* poles, int32_t n);
int32_t crv_create_from_fdescr(int32_t n);
int32_t crv_create_from_fdescr_tmp(int32_t n);

// The chain of n pieces whose poles lie in table 31 from row first (four
// a piece) rebuilt into one uniform cubic in fdescr from entry 0; answers
// its pole count (0 when the samples or the interpolation fail). k samples
// a piece, k = 1, 2, ..., until every piece's points at 0, 0.33, 0.5 and
// 0.75 and halfway between its samples lie near the rebuilt curve, or
// n (k + 1) + 1 would reach 1022.
int crv_rebuild_segments(int32_t first, int32_t n);
// The same with q points ((q - 1) / n a piece) and no check.
int crv_rebuild_segments_fixed(int32_t first, int32_t q, int32_t n);
// 1 and *out when a span of the rebuilt curve (q points: spans 0 .. q - 2,
// tried from start on, then from 0) passes within 0.001 x unit_factor of
// P; 0 when none does.
int crv_find_span_near(int16_t start, int32_t q, const Point3d* P, int16_t* out);
// Whether the last rebuild's check passed, and its samples a piece.
extern bool psp_check_passed;
extern int32_t psp_last_samples_per_piece;

// Converts the 112 of these parameters: one C_Spline for a chain with
// H > 1 and N > 1, else one per piece (each confirmed). Answers how many
// were made; 0 for N beyond 1022, a rebuilt curve of more than 1024 poles,
// or bad data (a trace line says which, naming seq).
int igs_convert_parametric_curve(const double* params, char* name, int32_t seq = 0);
// The same, leaving the curves pending: they are the last rows of table 5.
int igs_convert_parametric_curve_tmp(const double* params, char* name, int32_t seq = 0);
