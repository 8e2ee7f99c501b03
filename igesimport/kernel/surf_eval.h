// Bicubic surface splines of igesimport, patch by patch: the current
// surface, the loading of one patch's 16 poles into a caller's buffer (kept
// while the caller stays in that patch), the iso-curves of a patch written
// to fdescr, and points, first and second derivatives, normal derivatives
// and offset points evaluated through the curve kernel.
//
// A surface of nu x nv poles has the parameters u in [0, nu - 3] and v in
// [0, nv - 3] (span units): the integer part names the patch, the fraction
// the local parameter. Pole (i, j) is row first_pole + i nv + j of table 32.
// Patch buffer entry 4k + l holds pole (i + k, j + l); the caller keeps
// the patch indices (ci, cj) beside it, -1 when the buffer is empty.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// The surface the evaluations read (one per process).
struct SurfCurrent {
    int16_t nu, nv;
    int32_t first_pole;
    int32_t model;    // Model row whose frame the poles are in, -1 none
    double offset;    // signed distance of the offset surface
};
extern SurfCurrent surf_current;

// Last derivatives and raw normal (du x dv, or the offset direction).
extern Point3d surf_du, surf_dv, surf_normal;

// A parameter may lie this far outside its range and still locate.
constexpr double SURF_RANGE_TOL = 0.0001;
// Patches per buffer: 16 poles.
constexpr int SURF_PATCH_POLES = 16;
// First fdescr entry of the iso-curve facility's curve.
constexpr int16_t SURF_ISO_CURVE_ENTRY = 5000;
// The normal derivative terms of an offset curve need |N| above this.
constexpr double SURF_NORMAL_MIN = 1e-8;

// Record fields; 1 done, 0 when the row is not an S_Spline (nothing
// written).
int surf_get_info(int32_t row, int16_t* nu, int16_t* nv, int32_t* first_pole, int16_t* contours,
                  int32_t* first_contour, int32_t* model);
int surf_get_record(int32_t row, int16_t* nu, int16_t* nv, int32_t* first_pole, int16_t* contours,
                    int32_t* first_contour);
// Loads the row as the current surface; a row that is not an S_Spline
// leaves an empty surface (nothing locates). 1 / 0.
int surf_set_current(int32_t row, double offset);

// Save slots of the current surface; slot B also keeps a curve's pole
// count (set by surf_select_net_iso_curve).
int surf_load_slot_a(int32_t row, double offset);
int surf_load_slot_b(int32_t row, double offset);
void surf_use_slot_a();
void surf_use_slot_b();
void surf_slot_b_set_pole_count(int16_t count);

// Patch (i, j) into the buffer. 1 loaded; 0 (buffer untouched) for a patch
// outside the net or a pole row outside table 32.
int surf_load_patch_poles(int16_t i, int16_t j, Point3d* buf);
int surf_load_patch_poles_model(int16_t i, int16_t j, Point3d* buf);
// An index at the end of its range (n - 3) becomes n - 4 with fraction 1.
int surf_load_patch_clamped(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf);
int surf_load_patch_clamped_model(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf);
// Clamped load when the cache names another patch; cache := loaded indices.
int surf_refresh_patch(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf, int16_t* ci,
                       int16_t* cj);
int surf_refresh_patch_model(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf,
                             int16_t* ci, int16_t* cj);

// The patch holding (u, v) (span units) into the buffer unless the cache
// names it already; the fractions out. 1, or 0 for a pair outside the
// range by more than SURF_RANGE_TOL (or a patch that cannot be read), with
// buffer, cache and fractions untouched.
int surf_locate_patch(double u, double v, double* fu, double* fv, Point3d* buf, int16_t* ci,
                      int16_t* cj);
int surf_locate_patch_local(double u, double v, double* fu, double* fv, Point3d* buf,
                            int16_t* ci, int16_t* cj);

// Iso-curves of the buffered patch: 4 poles at fdescr crv_first_pole on.
void surf_patch_iso_at_u(double fu, const Point3d* buf);   // the curve along v
void surf_patch_iso_at_v(double fv, const Point3d* buf);   // the curve along u
void surf_patch_dv_iso(double fv, const Point3d* buf);     // d/dv, along u
// One coordinate c only, into entries 0..3.
void surf_patch_iso_at_u_coord(double fu, int c, const Point3d* buf);
void surf_patch_iso_at_v_coord(double fv, int c, const Point3d* buf);
void surf_patch_dv_iso_coord(double fv, int c, const Point3d* buf);

// Point with surf_du, surf_dv and surf_normal; the offset applied.
void surf_patch_derivs(double fu, double fv, Point3d* p, const Point3d* buf);
void surf_patch_derivs2(double fu, double fv, Point3d* p, Point3d* du, Point3d* duu, Point3d* dv,
                        Point3d* dvv, Point3d* duv, const Point3d* buf);
void surf_patch_derivs2_normal(double fu, double fv, Point3d* p, Point3d* du, Point3d* duu,
                               Point3d* dv, Point3d* dvv, Point3d* duv, Point3d* n,
                               const Point3d* buf);
// N = du x dv, N_u = duu x dv + du x duv, N_v = du x dvv + duv x dv.
void surf_patch_normal_derivs(double fu, double fv, Point3d* p, Point3d* du, Point3d* dv,
                              Point3d* n, Point3d* nu, Point3d* nv, const Point3d* buf);
// Point and first derivatives of the offset surface (du, dv may be
// &surf_du, &surf_dv).
void surf_offset_derivs(double fu, double fv, Point3d* p, Point3d* du, Point3d* dv,
                        const Point3d* buf);
// dir := surf_du x surf_dv; moved by |d| along it when both are large
// enough. surf_apply_offset is the same with dir = surf_normal.
void surf_offset_point(Point3d* p, double d, Point3d* dir);
void surf_apply_offset(Point3d* p, double offset);

// The iso-curve facility: one iso-curve of the current surface kept at
// fdescr entry SURF_ISO_CURVE_ENTRY. Direction nonzero: the curve runs
// along u at a fixed v; zero: along v at a fixed u.
struct SurfIsoSelection {
    int16_t direction;
    int16_t span;      // fixed patch index (set by surf_select_net_iso_curve)
    double fraction;   // fixed fraction
};
extern SurfIsoSelection surf_iso_selection;
void surf_select_iso_curve(double fraction, int16_t direction, const Point3d* buf);
int surf_iso_load_patch(int16_t k, Point3d* buf);
int surf_iso_load_patch_model(int16_t k, Point3d* buf);
int surf_iso_load_patch_clamped(int16_t* k, double* t, Point3d* buf);
int surf_iso_load_patch_clamped_model(int16_t* k, double* t, Point3d* buf);
// Point of the selected curve at (span, t), span absolute in fdescr; the
// buffer holds the patch the point lies in.
void surf_iso_eval(int16_t span, double t, Point3d* p, const Point3d* buf);
void surf_iso_tangent_offset(int16_t span, double t, Point3d* tangent, const Point3d* buf);
