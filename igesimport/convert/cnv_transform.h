// Transforms of stored poles and of IGES coordinates: a 124 matrix or a
// view's scale and origin applied to the poles of a curve spline already in
// the model database, and the matrices of lines and points applied to their
// coordinates before the conversion starts.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"

// Every 110 line and 116 point with a matrix gets its coordinates moved by
// it in place and its matrix field cleared.
void bake_line_point_matrices(IgesEntity* head);

// Poles of C_Spline row: P := matrix applied to P (transform), or
// P := s P + (ox, oy, oz) (scale); then the box is renewed. 1 done; 0
// nothing to do (table closed, no such row, null matrix); -1 refused
// because a pole would not be finite (nothing is written).
int transform_curve_poles(int32_t row, const double* matrix);
int scale_curve_poles(int32_t row, double s, double ox, double oy, double oz);
