// The 124 transformation matrix held as a ParamList (R11 R12 R13 T1 R21 R22
// R23 T2 R31 R32 R33 T3: p maps to R p + T) and the plane angles that the
// conversion of arcs, conics and dimensions needs. A null list is identity.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"

constexpr int32_t IGS_MATRIX_TYPE = 124;
constexpr int32_t IGS_MATRIX_VALUES = 12;

// R p + T into the outputs; a null matrix leaves them as they are. Values
// missing from a short list count as 0.
void igs_matrix_apply(double x, double y, double z, double* xo, double* yo, double* zo,
                      const double* matrix);
// R v into the outputs; nothing with a null matrix.
void igs_vector_apply(double x, double y, double z, double* xo, double* yo, double* zo,
                      const double* matrix);
// New 13-double list (12, values) applying inner first and outer second:
// R = R1 R2, T = R1 T2 + T1. Null when either argument is null.
double* igs_matrix_compose(const double* outer, const double* inner);

// The matrix of an entity: the parameters of the entity its matrix field
// names, when that is a 124 with its twelve values; otherwise null. Valid
// once the index is built.
const double* igs_entity_matrix(const IgesEntity* entity);

// Angle of (x, y) in [-pi, pi], with the base tolerance 1e-4 snapping the
// axes.
double igs_angle(double x, double y);
// Signed angle at (xc, yc) from (xr, yr) to (xp, yp).
double igs_angle_between(double xc, double yc, double xr, double yr, double xp, double yp);
// Start and end angle of an arc about (xc, yc) from (x1, y1) to (x2, y2);
// the end always exceeds the start (by a full turn for equal points).
void igs_arc_angles(double xc, double yc, double x1, double y1, double x2, double y2,
                    double* start, double* end);
double igs_det3(double a, double b, double c, double d, double e, double f, double g,
                double h, double i);
