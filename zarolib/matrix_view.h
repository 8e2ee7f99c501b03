// Inside the matrix module: the view conversions and the process-wide screen
// limits, shared by the stack, output, mark and clipping sources.
#pragma once
#include <cstdint>

#include "zarolib/matrix.h"

namespace matst_view {

// World to eye by the view matrix (no homogeneous divide); with the
// perspective flag, x and y are scaled by distance / depth.
void world_to_eye(const V_MATRIXSTACK* stack, const V_POINT* in, V_POINT* out);
// Eye to screen pixels, rounded to the nearest (halves towards zero); false,
// with out untouched, when a value is no number or beyond VIEW_SCREEN_LIMIT.
bool eye_to_screen(const V_MATRIXSTACK* stack, const V_POINT* in, V_SPOINT* out);
void screen_to_eye(const V_MATRIXSTACK* stack, double x, double y, V_POINT* out);
void eye_to_world(const V_MATRIXSTACK* stack, const V_POINT* in, V_POINT* out);
// A double truncated towards zero into a 32-bit screen integer; false when
// it is no number or does not fit.
bool screen_integer(double v, int32_t* out);
// The screen limits in force (as matst_init fills them in).
int32_t screen_width();
int32_t screen_height();

}  // namespace matst_view
