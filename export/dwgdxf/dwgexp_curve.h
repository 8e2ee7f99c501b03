// Curves the drawing gets as polylines (ellipses, elliptical arcs, splines
// where no SPLINE is written): their points within the host's chord and angle
// limits (zarotoll's chord_error and angle_error).
#pragma once
#include <vector>

#include "zarolib/bspline.h"
#include "zarolib/vectors.h"

// Depth of the bisection of one piece: at most 2^16 segments a piece.
constexpr int DWGEXP_TESS_MAX_DEPTH = 16;
// Points of one curve at most; the bisection stops refining beyond.
constexpr size_t DWGEXP_TESS_MAX_POINTS = 1u << 20;

// The spline over its whole parameter range; false when it cannot be
// evaluated (counts that do not fit, a point list with holes).
bool dwgexp_tessellate_spline(Spline* s, std::vector<V_POINT>* out);
// The ellipse (whole: its first point not repeated at the end), or its arc
// from start to end counter-clockwise about major x minor; false for an
// ellipse without semi-axes.
bool dwgexp_tessellate_ellipse(const V_ELLIPTICALARC& e, bool whole, std::vector<V_POINT>* out);
