// B-splines of any degree as IGES gives them (entities 126 and 128): the
// Cox-de Boor basis functions with their first derivatives, points and
// first derivatives of curves with and without weights, and the working
// storage the curve and the surface conversion share (two knot arrays and
// scratch arrays known by their allocation tags), which lives until
// nurbs_free_work at the end of the import.
//
// Knot arguments point at knot t[M] of their vector, the first knot of the
// curve's own range: t[M + j] is entry j, and t[0] is entry -M. Pole i
// (0 .. K) owns the half-open support t[i] <= x < t[i + M + 1], so nothing
// contributes at the last knot itself: callers stop 1e-12 short of it.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Largest knot vector accepted, and the two arrays a conversion copies its
// knots into (a surface uses both).
constexpr int32_t BSP_MAX_KNOTS = 5000;
extern double bsp_knots1[BSP_MAX_KNOTS];
extern double bsp_knots2[BSP_MAX_KNOTS];

// A basis function whose support is narrower than this is zero.
constexpr double BSP_MIN_SUPPORT = 1e-10;

// Scratch arrays of doubles, by role. Each has its allocation tag ("bik_1",
// "bik_2", "db_bik_1", "db_bik_2", "gpd1", "bik_t1", "gpd3", "pd_cour1",
// "pd_cour2"), grows to the largest size ever asked for and is zero-filled
// before every use.
enum BspScratch : int {
    BSP_BIK_1,      // basis values of the previous level
    BSP_BIK_2,      // basis values of the current level: entry M + i is pole i
    BSP_DB_BIK_1,   // their first derivatives
    BSP_DB_BIK_2,
    BSP_GPD1,       // the weights of a curve
    BSP_BIK_T1,     // first-direction basis of a surface
    BSP_GPD3,       // the weights of a surface
    BSP_PD_COUR1,   // weights of one column or row of a surface
    BSP_PD_COUR2,   // weight sums of the intermediate curve
    BSP_SCRATCH_COUNT
};

// Scratch array `which` with at least n entries, all zero; null when it
// cannot grow (or n is negative).
double* bsp_scratch(int which, int32_t n);
// The array as it stands, to read what an operation left in it (null
// before its first use), and the entries it holds (0 once released).
const double* bsp_scratch_data(int which);
int32_t bsp_scratch_size(int which);
// Releases every scratch array (the driver's last step).
void nurbs_free_work();

// Fills "bik_2" with the K + 1 basis values of degree M at t (entry M + i
// belongs to pole i, K + M + 2 entries); 1, or 0 without memory.
int bsp_basis(int32_t M, int32_t K, double t, const double* knots);
// The same, with the first derivatives in "db_bik_2".
int bsp_basis_deriv(int32_t M, int32_t K, double t, const double* knots);

// Point of a polynomial curve.
void bsp_eval_point(Point3d* out, int32_t M, double t, int32_t K, const double* knots,
                    const Point3d* poles);
// Point of a rational curve (x, y, z) and its weight sum W in out[3]; the
// point is zero when W is zero.
void bsp_eval_rational(double* out, int32_t M, double t, int32_t K, const double* knots,
                       const double* weights, const Point3d* poles);
// First derivatives with respect to t.
void bsp_deriv_point(Point3d* out, int32_t M, double t, int32_t K, const double* knots,
                     const Point3d* poles);
void bsp_deriv_rational(Point3d* out, int32_t M, double t, int32_t K, const double* knots,
                        const double* weights, const Point3d* poles);
