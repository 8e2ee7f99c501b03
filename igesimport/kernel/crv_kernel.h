// The curve kernel's part in the model database: the hooks through which
// the database fills the pivot tables when it opens, tessellates curve
// splines and finds their end points (profile area and orientation).
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Sets db_hook_kernel_init, db_hook_curve_polyline and
// db_hook_curve_end_points; called once at start-up.
void crv_kernel_install();

// The hook bodies.
void crv_kernel_init();
// C_Spline row as a polyline within tol (array freed with s_lib_free);
// the point count, 0 and no array when the curve cannot be loaded.
int crv_curve_polyline(int32_t row, double tol, Point3d** out);
// The points at parameters 0 and N - 3; 1, or 0 with nothing written.
int crv_curve_end_points(int32_t row, Point3d* start, Point3d* end);
