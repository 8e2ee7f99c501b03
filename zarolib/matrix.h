// 4x4 transformation matrices. A point is a row vector multiplied on the left
// (translation in row 3); mat_mul(A, B) applies A first, then B. The homogeneous
// term is m33 alone.
#pragma once
#include "zarolib/vectors.h"

// Result of mat_inverse for a singular matrix (the matrix-stack error number).
constexpr short MAT_SINGULAR = 13;

void mat_identity(V_MATRIX* m);
void mat_zero(V_MATRIX* m);
void mat_scale(V_MATRIX* m, double s);
void mat_nuscale(V_MATRIX* m, double sx, double sy, double sz);
void mat_translate(V_MATRIX* m, const V_POINT* p);
void mat_rotate(V_MATRIX* m, double angle, char axis);
void mat_shear(V_MATRIX* m, double a, double b, double c, double d, double e, double f);
void mat_mul(const V_MATRIX* a, const V_MATRIX* b, V_MATRIX* out);
double mat_determinant(const V_MATRIX* m);
double mat_cofactor(const V_MATRIX* m, int row, int col);
short mat_inverse(const V_MATRIX* m, V_MATRIX* out);
void mat_transform_point(const V_POINT* p, const V_MATRIX* m, V_POINT* out);
void mat_transform_vector(const V_VECTOR* v, const V_MATRIX* m, V_VECTOR* out);
void mat_transform_radius(double r, const V_MATRIX* m, const V_VECTOR* dir, double* out);
void mat_WorkPlane_World(const V_WORKPLANE* wp, V_MATRIX* world_to_plane, V_MATRIX* plane_to_world);
void mat_PlaneWorld(const V_PLANE* plane, V_MATRIX* world_to_plane, V_MATRIX* plane_to_world);
void mat_arbitrary_axis_rotation(const V_POINT* p, const V_VECTOR* axis, double angle, V_MATRIX* out);
void mat_mirror(const V_PLANE* plane, V_MATRIX* out);
void mat_general_transformation(const V_POINT* from, const V_VECTOR* axis, const V_POINT* to,
                                double angle, double scale, V_MATRIX* out);
