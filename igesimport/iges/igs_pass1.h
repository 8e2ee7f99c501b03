// The entities that pass 1 converts itself: points (116), lines (110),
// circular arcs (100) and copious data below form 20 (106) as polylines.
// Each converter answers the number of elements made (0: nothing) and
// leaves the attributes to igs_set_curve_attributes.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/support/vecmat.h"

// Copious data: interpretation flags and the forms pass 1 takes.
constexpr int32_t IGS_COPIOUS_PAIRS = 1;
constexpr int32_t IGS_COPIOUS_TRIPLES = 2;
constexpr int32_t IGS_COPIOUS_SEXTUPLES = 3;
constexpr int32_t IGS_COPIOUS_LAST_CURVE_FORM = 19;
// Status texts of the pieces of split curves.
constexpr int IGS_MSG_PIECE_POINTS = 65;
constexpr int IGS_MSG_PIECE_CURVE = 68;
// Kind of the Profile that carries a copious-data polyline.
constexpr uint8_t IGS_PROFILE_POLYLINE = 14;

// A converter's answer for an entity whose conversion this build does not
// carry: the driver counts it as left unconverted.
constexpr int IGS_NOT_CONVERTED = -1;

// Operations of the geometry conversion that pass 1 hands curves to; null
// until that code installs them (the entities are then left unconverted).
// The rational B-spline conversion: entity (126 or a 200001 piece), its name
// (in/out, 128 bytes), create flag, out point count and point table (tag
// "tab_point", the caller's) for degree 1; 0 when nothing was made, else 1
// (points) or the pole count of the C_Spline it created (the last row).
typedef int (*IgsBsplineCurveFn)(IgesEntity* entity, char* name, int create, int32_t* count,
                                 Point3d** table);
// A C_Spline through n poles (the last row); 1, or 0 when nothing was made.
typedef int (*IgsPolesCurveFn)(const Point3d* poles, int32_t n);
extern IgsBsplineCurveFn igs_hook_bspline_curve;
extern IgsPolesCurveFn igs_hook_poles_curve;

int pass1_point(IgsPrepared* prep);
int pass1_line(IgsPrepared* prep);
int pass1_arc(IgsPrepared* prep);
int pass1_copious(IgsPrepared* prep);
int pass1_bspline(IgsPrepared* prep);
int pass1_split_curve(IgsPrepared* prep);
int pass1_points_curve(IgsPrepared* prep);
int pass1_split_points(IgsPrepared* prep);

// Moves the poles of C_Spline row by a 124 matrix and renews its box.
void pass1_curve_matrix(int32_t row, const double* matrix);

// The points of a 106 (IP 1 pairs at height ZT, 2 triples, 3 sextuples of
// which the point is read) into out, with the entity's 124 matrix applied.
// Answers the number of points (at most room), 0 when the entity has no
// parameters, an unknown IP or a count its list does not hold.
int32_t pass1_copious_points(const IgesEntity* entity, Point3d* out, int32_t room);
// The number of points a 106 declares (value 2), 0 when none or damaged.
int32_t pass1_copious_count(const IgesEntity* entity);

// Moves every 110 line and 116 point by its 124 matrix in place and clears
// the matrix field.
void pass1_bake_line_point_matrices(IgesEntity* head);

// Orientation of an arc under a 124 matrix: its rotation part, row by row.
void pass1_matrix_rotation(const double* matrix, double* m3);
