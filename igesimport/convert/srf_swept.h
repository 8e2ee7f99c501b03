// Planes and swept surfaces into surface splines: the bounded plane (108)
// as one square patch around its boundary, trimmed by it; the holes of a
// plane (402 form 9); the ruled surface between two rails (118); the
// tabulated cylinder (122); and the surface of revolution (120). The
// curves are reduced to poles, resampled at a common number of points, and
// the rows of points, placed by translation or rotation, go through
// surface_from_rows.
#pragma once
#include <cstdint>
#include <vector>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// Converters: the number of surfaces made (the last rows of table 6, each
// confirmed), 0 for none.
int igs_convert_plane(IgesEntity* entity, IgesEntity* head);
// One hole contour per child of the 402 on S_Spline row. 1 when every
// child was used, 0 when the operation stopped early.
int igs_convert_plane_with_holes(int32_t row, const double* params);
int igs_convert_ruled_surface(IgesEntity* entity, IgesEntity* head);
int igs_convert_tabulated_cylinder(IgesEntity* entity, IgesEntity* head);
int igs_convert_surface_of_revolution(IgesEntity* entity, IgesEntity* head);

// Three points of the plane A x + B y + C z = D; 0 when A, B and C are all
// at most 1e-5 in magnitude.
int plane_frame_points(double A, double B, double C, double D, Point3d* P0, Point3d* P1, Point3d* P2);
// The points of a boundary curve (100, 106 or 110); false for anything else.
bool boundary_to_points(const IgesEntity* curve, IgesEntity* head, std::vector<Point3d>* out);
// surface_from_rows on the rows (c1, c2) and (c4, c3), kind 14.
int bilinear_patch(const Point3d* c1, const Point3d* c2, const Point3d* c3, const Point3d* c4);
// 1 when the Polyline's points lie on one line (within 1e-4 x unit_factor).
int polyline_is_straight(const std::vector<Point3d>& points);
// One ruled surface between the two pole lists (the first reversed with
// the flag), both resampled at max(c1, c2) points. 1 or 0.
int ruled_patch(const Point3d* A, int32_t a, const Point3d* B, int32_t b, int flag, int32_t c1,
                int32_t c2);
int ruled_surface(const IgesEntity* rail1, const IgesEntity* rail2, int flag, IgesEntity* head);
int tabulated_cylinder(const IgesEntity* directrix, const Point3d* L, IgesEntity* head);
int surface_of_revolution(const IgesEntity* generatrix, const Point3d* X1, const Point3d* X2,
                          double SA, double TA, IgesEntity* head);

// The angles of a surface of revolution from SA to TA in steps of
// |TA - SA| / 30 (at most 12 degrees); when the rows would not fit, one
// turn from SA. Empty for a step of 1e-6 or less.
std::vector<double> revolution_angles(double SA, double TA);
// The ends of a surface of revolution's axis (a 110 line) through the
// line's matrix. False when it is missing, not a line or not finite.
bool revolution_axis(const IgesEntity* axis, Point3d* X1, Point3d* X2);
// Rows are interpolated into at most this many poles.
constexpr int32_t SRF_MAX_ROWS = 4998;
