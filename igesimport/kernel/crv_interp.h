// Interpolation of points by uniform cubic B-splines: the n + 2 poles of the
// curve through n points (point k at the knot k), the end-tangent rules, and
// the pole sets of arcs and circles.
//
// Input points are scratch rows of table 31 (Pole_C_Spline) that the caller
// appends and later discards by resetting the row count; the solver writes
// intermediate values over them. Poles go to fdescr from crv_first_pole.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// End tangents (derivatives per span) and their switches (0 or 1); callers
// set them before crv_interpolate. crv_arc_to_poles sets them itself.
extern Point3d crv_start_tangent;
extern Point3d crv_end_tangent;
extern int16_t crv_start_tangent_on;
extern int16_t crv_end_tangent_on;

// Diagonal pivots of the tridiagonal elimination, read by index min(k, 14).
constexpr int CRV_PIVOT_ENTRIES = 15;
// First pivot of the free-end system (5 P1 + P2) and of the tangent system
// (2 P1 + P2).
constexpr double CRV_PIVOT_FREE_START = 5.0;
constexpr double CRV_PIVOT_TANGENT_START = 2.0;
// The most points an arc pass may use (the work-array limit).
constexpr int CRV_ARC_MAX_POINTS = 5000;
// Angular step of an arc's first pass (radians per segment).
constexpr double CRV_ARC_FIRST_STEP = 0.1;

void crv_init_pivots_5();
void crv_init_pivots_2();
double crv_pivot_a(int16_t k);
double crv_pivot_b(int16_t k);

// True when n points from row s of table 31 exist and the n + 2 poles fit
// in fdescr from crv_first_pole (the contract every solver checks first).
bool crv_interp_fits(int16_t n, int32_t s);

// The n + 2 poles through the n points of rows s .. s + n - 1 (n >= 2),
// with the end conditions the switches choose; the switches are restored on
// return. 1 done; 0 (nothing written) when n < 2, a row is missing or the
// poles would not fit in fdescr.
int crv_interpolate(int16_t n, int32_t s);
// The two solvers behind it: free ends (P0 = P1, Pn+1 = Pn), and the start
// tangent with the end tangent when its switch is on. Same answers.
int crv_interp_free_ends(int16_t n, int32_t s);
int crv_interp_tangents(int16_t n, int32_t s);
// Rescales each tangent longer than 1e-8 to the length of its end chord,
// turned to the chord's side.
void crv_scale_end_tangents(int16_t n, int32_t s);

// Poles of an arc in its own frame (centre at the origin, angles in
// radians, signed radius giving the sense of travel; heights z0 to z1,
// linear when h is set, else the flat-ended cubic blend) from
// crv_first_pole; crv_pole_count set. 1 done, 0 failed (table 31's row
// count is back where it was on every exit).
int crv_arc_to_poles(double r, double a0, double a1, int16_t h, double z0, double z1);
// The same with exactly n points and no refinement.
int crv_arc_to_poles_n(int16_t n, double r, double a0, double a1, int16_t h, double z0, double z1);
