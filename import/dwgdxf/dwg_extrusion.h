// The object coordinate system of a DWG/DXF entity: the plane-to-world
// matrix of its extrusion direction, by the format's arbitrary-axis rule.
// Shared by the import and the export, which compile this source in.
#pragma once
#include <cstdint>

#include "zarolib/vectors.h"

// The extrusion matrix last built (object to world); the identity for the
// default direction.
extern V_MATRIX dwg_extrusion;

// Builds dwg_extrusion for the direction (x, y, z): 0 when it is the default
// (0, 0, 1), the matrix then being the identity; 1 when a matrix was built.
// A direction of no length (or not finite) counts as the default, and any
// other is taken at unit length.
int16_t dwg_extrusion_matrix(double x, double y, double z);

// The unit extrusion direction as dwg_extrusion_matrix takes it.
V_VECTOR dwg_extrusion_direction(double x, double y, double z);
