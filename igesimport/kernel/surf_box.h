// Tight boxes of trimmed surfaces: the box of the surface points at the
// ends of the inside intervals of the four boundary iso-curves, of the
// images of the trim contours, and of the interior and edge extremes of
// every patch that lie inside the trimmed region. In the frame of the
// poles; stored in the S_Spline record as six floats rounded outwards.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Interior stationary test (x base tolerance) and the Newton's passes.
constexpr double BOX_STATIONARY_FACTOR = 10.0;
constexpr int BOX_NEWTON_PASSES = 21;
// A contour segment on the border of the square is skipped.
constexpr double BOX_BORDER_LOW = 1e-8;
constexpr double BOX_BORDER_HIGH = 0.99999999;
// Bisection of a directional derivative ends below this width.
constexpr double BOX_BISECT_WIDTH = 1e-6;
constexpr int BOX_BISECT_STEPS = 64;
// Sign probes of the derivative along each piece of a contour segment.
constexpr int BOX_PIECE_PROBES = 8;

// Computes and stores the box; the surface becomes the current surface
// (nu, nv, first pole). 1, or 0 when the row is not an S_Spline. A surface
// with damaged contours, or whose trimmed region holds nothing, gets its
// untrimmed box.
int surf_update_box(int32_t row);

// Widens the box by the current curve's point at (span, t).
void box_add_curve_point(int16_t span, double t, double* lo, double* hi);
// The patch's interior and edge extremes; row -1: no trimming test.
void box_add_patch_extremes(double* lo, double* hi, const Point3d* poles, int32_t row, double i,
                            double j);
// Stationary points of coordinate m of the edge curve at fdescr 0..3;
// direction 1: along v (fixed = u span value).
int box_add_edge_extremes(int m, double* lo_m, double* hi_m, int32_t row, int16_t direction,
                          double fixed, double running);
int box_add_extreme_value(int16_t span, double t, int m, double* lo_m, double* hi_m, int32_t row,
                          double u, double v);
void box_add_contour_image(int32_t first, int16_t count, double* lo, double* hi, int32_t row,
                           int16_t* ci, int16_t* cj, Point3d* buf);
// d/dt of coordinate m at (ua, va) + t ((ub, vb) - (ua, va)), span units;
// 0 when the point does not locate.
double surf_dir_derivative(int m, double ua, double va, double ub, double vb, double t,
                           Point3d* buf, int16_t* ci, int16_t* cj);

// ---- further operations
double surf_signed_by_orientation(int16_t flag, int32_t row, double x);
int16_t elem_type_class(int16_t type);
int max_with_flag(int16_t a, int16_t b, int16_t flag, int16_t* out);
// 16 poles of the patch through the corners a (0, 0), b (0, 1), c (1, 0),
// d (1, 1) of its fractions (u, v).
void surf_bilinear_patch_poles(const Point3d* a, const Point3d* b, const Point3d* c,
                               const Point3d* d, Point3d* out);
// Boxes of every S_Spline whose header state is set (or of one Piece's
// surfaces), each stored box through its Model; the rounded forms round
// outwards to whole numbers.
void surfs_box(FloatBox* out);
void surfs_box_rounded(FloatBox* out);
double surfs_max_z();
int piece_box(int32_t piece, FloatBox* out);
int piece_box_rounded(int32_t piece, FloatBox* out);
double piece_max_z(int32_t piece);
// Slot B becomes current and its whole-net iso-curve at the normalised
// parameter s (along the selection's direction) goes to fdescr from entry
// 5000, model-transformed. 1 / 0.
int surf_select_net_iso_curve(double s);
