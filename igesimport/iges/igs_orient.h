// Orientation byte of a surface spline: whether its normals point, on the
// whole, down the axis the element type names (z for surface splines),
// from the unit normals at a 3 x 3 grid of parameters.
#pragma once
#include <cstdint>

// A mean component at most this in magnitude leaves the byte at 0.
constexpr double ORIENT_MIN_MEAN = 0.1;

// Sets the orientation byte of S_Spline row: with type 6, 1 when the mean
// z component of the unit normals at u, v in {0, 0.5, 1} is below -0.1,
// else 0. Nothing for a row that is not an S_Spline.
void surface_orientation(int32_t row, int16_t type);
// Component c of the unit normal of the current surface at the global
// parameters (u, v) in [0, 1]; 0 where the normal vanishes or the point
// does not locate.
double surface_normal_component(double u, double v, int c);
