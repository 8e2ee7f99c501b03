// Clipping of segments against the limits of a view: the viewport in screen
// pixels and the shown window in eye coordinates (Cohen-Sutherland), and the
// near and far limits along the line of sight.
#pragma once
#include <cstdint>

#include "zarolib/matrix.h"

// Outcode bits of the rectangle clippers; a point on an edge is inside.
constexpr short CLIP_LEFT = 1;
constexpr short CLIP_RIGHT = 2;
constexpr short CLIP_BELOW = 4;  // y below the minimum
constexpr short CLIP_ABOVE = 8;  // y above the maximum

// Volume code bits (set only when the view flag of the same value is set).
constexpr short CLIP_NEAR = 2;   // in front of the near limit
constexpr short CLIP_FAR = 4;    // beyond the far limit

// Results of the segment clippers.
constexpr short CLIP_INSIDE = 1;   // wholly inside, returned unchanged
constexpr short CLIP_OUTSIDE = 2;  // nothing inside; the output is not to be used
constexpr short CLIP_CUT = 3;      // the output holds the part inside

// The view flags become flags OR the present flags outside VIEW_CLIP_MASK.
void clip_flags_set(V_MATRIXSTACK* stack, int16_t flags);
short clip_code_screen(const V_S2POINT* rect, const V_SPOINT* point);
short clip_code_eye(const V_EWINDOW* window, const V_POINT2D* point);
short clip_code_volume(V_MATRIXSTACK* stack, const V_POINT* eye_point);
// The output may be the input for every clipper.
short clip_segm_screen(const V_S2POINT* rect, const V_SSEGM* in, V_SSEGM* out);
short clip_segm_eye(const V_EWINDOW* window, const V_SEGM2D* in, V_SEGM2D* out);
short clip_segm_nearfar(V_MATRIXSTACK* stack, const V_SEGM* in, V_SEGM* out);
short clip_segm(V_MATRIXSTACK* stack, const V_SUNION* in, V_SUNION* out);
