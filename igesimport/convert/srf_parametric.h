// Parametric spline surfaces (IGES 114): each bicubic patch in power form
// becomes 16 uniform cubic poles by the power-to-pole matrix on both
// sides; the patches are then rebuilt into one uniform bicubic surface
// spline, sampled in u and v as densely as the rebuild of its iso-curve
// chains needs (the parametric curve conversion's rebuild), or, for grids
// of 1022 patches or more in one direction, kept one surface per patch.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Grids with this many patches in a direction are kept patch by patch.
constexpr int32_t PSS_PATCH_LIMIT = 1022;

// The 16 poles of patch (i, j) of the 114 (pole (a, b) at 4a + b, a along
// v, b along u). False when the patch lies outside the list.
bool pss_patch_poles(const double* params, int32_t i, int32_t j, Point3d* out);

// Converts the 114 of these parameters into S_Splines of kind 1, each
// confirmed with its header reset and its box (the last rows of table 6;
// poles in the database order, u across the rows). Answers how many were
// made: 1, one per patch for a large grid, 0 for bad data (a trace line
// names seq and why; every table is back as it was).
int igs_convert_parametric_surface(const double* params, char* name, int32_t seq = 0);
