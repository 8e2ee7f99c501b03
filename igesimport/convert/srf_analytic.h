// The analytic surfaces (190 plane, 192 cylinder, 194 cone, 196 sphere,
// 198 torus) as surface splines: the unbounded ones cut to the extent of
// the trimming curves of their 143 and 144 referrers (widened by a tenth at
// each end), the closed ones whole; planes as a four-corner patch, the
// others as rings of points about the axis through surface_from_rows.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"

// The converters: nonzero when the surface was made (the last row of
// table 6, confirmed).
int plane_surface(IgesEntity* entity, IgesEntity* head);
int cylindrical_surface(IgesEntity* entity, IgesEntity* head);
int conical_surface(IgesEntity* entity, IgesEntity* head);
int spherical_surface(IgesEntity* entity, IgesEntity* head);
int toroidal_surface(IgesEntity* entity, IgesEntity* head);

// The box (x, y, z minimum then maximum) of the model-space curves of
// every boundary of the surface's referrers. 1, or 0 when a curve cannot
// be measured; a surface without boundary curves keeps the empty box.
int trim_bounding_box(const IgesEntity* entity, IgesEntity* head, double* box);
int trim_box_boundary(int32_t de, double* box);
int trim_box_curve(int32_t de, double* box);
int trim_box_element(int16_t table, int32_t row, double* box);

// Interpolation points of a full (or half) circle of radius r as the arc
// approximation chooses them; 0 when it has none for that radius.
int32_t circle_point_count(double r, bool half);
