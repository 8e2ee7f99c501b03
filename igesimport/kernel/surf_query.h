// Patchwise surface queries on the current surface: the closest point
// (over all patches, with the edges, or inside the trimmed region), the
// first hit of a line, the meeting points of a curve with the surface's
// edges, and curves laid on a surface through a polyline of its parameter
// square. Patches are pruned by the boxes of their poles and by sign tests
// of the distance gradient on a 5 x 5 grid of fractions.
//
// Parameters out are in span units unless stated. Curves lie in fdescr
// from entry 0; the edge curves of the surface use entry 5000 and the
// surface evaluations entry 10000 while a curve is kept at 0.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

constexpr double QUERY_START_DISTANCE = 1e10;
constexpr double QUERY_SIGN_ZERO = 1e-6;
constexpr int QUERY_SIGN_GRID = 5;
constexpr int QUERY_NEWTON_PASSES = 21;
constexpr int QUERY_MEET_PASSES = 26;
constexpr double QUERY_BOX_SIDE = 0.01;
constexpr double QUERY_HIT_SAME = 0.001;
constexpr int QUERY_CURVE_PASSES = 6;
constexpr double QUERY_CURVE_GRADIENT = 1e-5;
constexpr double QUERY_CURVE_LO = 0.1;
constexpr double QUERY_CURVE_HI = 0.9;
constexpr double QUERY_EDGE_NEAR = 0.1;
constexpr int QUERY_EDGE_TRIES = 100;

// The restriction of the closest-point searches: when set, only points
// that surf_classify_uv does not put outside the row's region count.
extern int16_t surf_closest_restricted;
extern int32_t surf_closest_row;

// Closest point to P over all patches (best distance in/out).
void surf_closest_point(double* u, double* v, double* best, const Point3d* P);
// Unrestricted; best := 1e10; the four edges, then the patches.
void surf_closest_point_with_edges(double* u, double* v, double* best, const Point3d* P);
// Restricted to the row's trimmed region; best := 1e10; the inside pieces
// of the four edges, then the patches. The parameters are those of the
// point whose distance is returned. 1 when a point was found.
int surf_closest_point_trimmed(int32_t row, double* u, double* v, double* best, const Point3d* P);
void surf_closest_point_patches(const Point3d* P, double* best, double* u, double* v);
// One patch (poles relative to P): 1 when it lowered best.
int surf_closest_point_patch(int16_t i, int16_t j, const Point3d* rel, double* best, double* u,
                             double* v);
// From the fractions (newton_x); 1 and the distance of the stationary
// point reached.
int surf_closest_point_newton(double fu, double fv, const Point3d* rel, double* dist);
void surf_closest_point_edges(const Point3d* P, double* best, double* u, double* v);

int signs_all_equal(const int16_t* signs);
int signs_cell_changes(int index, const int16_t* signs);

int surf_line_hit(double* u, double* v, const Point3d* P, const Point3d* d);
int surf_line_hit_near(double* u, double* v, const Point3d* P, const Point3d* d);
int surf_patch_line_hit(int16_t i, int16_t j, double* u, double* v, const Point3d* P,
                        const Point3d* d);
// Can the line through the origin along d meet the box? A flag left
// nonzero means it cannot.
void box_line_test(const Point3d* lo, const Point3d* hi, const Point3d* d, int16_t* flags);
void box_line_corner_test(const Point3d* corner, const Point3d* d, int16_t* flags);

// Hits of the curve (n poles at entry 0) with the four surface edges seen
// along w: the lowest and the highest in the curve parameter.
struct SurfEdgeHit {
    double t;      // normalised curve parameter
    double u, v;   // surface parameters
};
int crv_surface_boundary_hits(int16_t n, const Point3d* w, SurfEdgeHit* hits);
// Spans of the curve at entry 0 against the curve at entry 5000.
int crv_net_curve_hits(int16_t n, int16_t ne, const Point3d* w, int edge, SurfEdgeHit* hits,
                       int* count);
int hits_record(double t, double u, double v, SurfEdgeHit* hits, int* count);
// Gauss-Newton on |(C(a) - E(b)) x w|, fractions in newton_x; 1 met.
int crv_crv_meet_along(int16_t span_c, double a, int16_t span_e, double b, const Point3d* w);

// The curve at entry 0 (n poles) where it meets the surface edge nearest
// to (u, v) (normalised): starting at the curve parameter s (normalised),
// moved by step towards the curve's end while the Newton fails. 1 met,
// s, u and v updated.
int crv_surface_edge_meet(int16_t n, double step, double* s, double* u, double* v);
// Newton on the curve span against the buffer's iso-curve at u-fraction fu
// (iso_u) or v-fraction fv (iso_v); newton_x = (curve fraction, iso
// fraction). 1 met.
int crv_iso_u_meet(int16_t span, double t, double fu, double fv0, const Point3d* buf);
int crv_iso_v_meet(int16_t span, double t, double fv, double fu0, const Point3d* buf);

// Curves on the surface through n (u, v) pairs (normalised). 1 when the
// curve (n + 2 poles from entry 0) stays on the surface within tol.
int surf_curve_through_uv(int32_t row, int16_t n, const double* uv, double tol);
int surf_curve_through_uv_tangents(int32_t row, int16_t n, const double* uv, double tol,
                                   const Point3d* start, const Point3d* end);
// 3 x 3 Newton on (fu, fv, t): newton_x holds them; 1 with the distance
// when found with t in [0.1, 0.9].
int surf_curve_surface_newton(double fu, double fv, int16_t span, double t, const Point3d* buf,
                              double* dist);
// The curve approximation through the surface points of the polyline.
int surf_fit_through_uv(int32_t row, int16_t n, const double* uv, double tol);
