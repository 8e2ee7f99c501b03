// Rational B-spline surfaces (IGES 128, and the 200003 surface pieces)
// into the database's uniform bicubic surface splines: a uniform bicubic
// keeps its poles; any other surface is sampled in rows along its second
// direction, each row reduced to a uniform cubic (the curve conversion's
// fixed resampling), and the columns of that pole net interpolated with the
// surface's own end tangents. Also the two tensor-product evaluators the
// parameter-space boundaries use.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// A 128's parameters, checked: counts, where each part starts (value
// indices of the list), and whether it is polynomial.
struct BspSurfParams {
    const double* list = nullptr;
    int32_t K1 = 0, K2 = 0, M1 = 0, M2 = 0;
    int32_t A1 = 0, A2 = 0;                    // knot counts
    int32_t knots1 = 0, knots2 = 0, weights = 0, poles = 0, range = 0;
    bool polynomial = false;   // PROP3 set or every weight within 1e-12 of 1
    bool prop3 = false;        // PROP3 alone
};
// Null when the surface can be converted, else why not. own_range: the
// four range values must be in the list (a 128; a piece has its own).
const char* bsp_surf_read(const double* list, bool own_range, BspSurfParams* out);
// Knots into bsp_knots1 and bsp_knots2; the pointers at s[M1] and t[M2].
void bsp_surf_load_knots(const BspSurfParams& p, const double** s, const double** t);

// Converts one 128 or 200003 into one S_Spline of kind 13 (the last row
// of table 6, its poles in the first IGES direction fastest, nu counting
// the second). *native is 1 when the surface kept its IGES poles, 0 when it
// was resampled. 1 made (confirmed); 0 nothing made (a trace line says why,
// and every table is back as it was).
int igs_convert_bspline_surface(IgesEntity* entity, char* name, int* native);
// The same, leaving the surface pending.
int igs_convert_bspline_surface_pending(IgesEntity* entity, char* name, int* native);

// sum N_i(u) M_j(v) w(i, j) P(i, j) over the poles (i fastest), knots at
// s[M1] and t[M2], each pole inside its half-open support. The rational
// form divides by the weight sum (and answers the zero point for a zero
// sum).
void bsp_surf_eval_point(double u, int32_t M1, int32_t K1, const double* s, double v, int32_t M2,
                         int32_t K2, const double* t, const double* weights, const Point3d* poles,
                         Point3d* out);
void bsp_surf_eval_rational(double u, int32_t M1, int32_t K1, const double* s, double v,
                            int32_t M2, int32_t K2, const double* t, const double* weights,
                            const Point3d* poles, Point3d* out);

// Name rule of unnamed surfaces: "S" and the surface counter, which
// advances on every call.
void bsp_surface_name(char* name);
