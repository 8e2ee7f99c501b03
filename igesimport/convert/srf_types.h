// The IGES entity types the surface conversion reads, by name.
#pragma once
#include <cstdint>

namespace srf_types {

// These values are the entity type numbers of the IGES standard as they stand in a file, so the
// format fixes them and they cannot be renumbered.
constexpr int32_t T_ARC = 100;
constexpr int32_t T_COMPOSITE = 102;
constexpr int32_t T_CONIC = 104;
constexpr int32_t T_COPIOUS = 106;
constexpr int32_t T_PLANE = 108;
constexpr int32_t T_LINE = 110;
constexpr int32_t T_PARAMETRIC = 112;
constexpr int32_t T_PARAMETRIC_SURFACE = 114;
constexpr int32_t T_POINT = 116;
constexpr int32_t T_RULED = 118;
constexpr int32_t T_REVOLUTION = 120;
constexpr int32_t T_TABULATED = 122;
constexpr int32_t T_DIRECTION = 123;
constexpr int32_t T_BSPLINE = 126;
constexpr int32_t T_BSPLINE_SURFACE = 128;
// Unlike 108, which holds plane coefficients, 190 points to a location and a normal.
constexpr int32_t T_PLANE_SURFACE = 190;
constexpr int32_t T_CYLINDER = 192;
constexpr int32_t T_CONE = 194;
constexpr int32_t T_SPHERE = 196;
constexpr int32_t T_TORUS = 198;
// The type alone does not identify a plane with holes; the form number must be 9.
constexpr int32_t T_ASSOCIATIVITY = 402;

}  // namespace srf_types
