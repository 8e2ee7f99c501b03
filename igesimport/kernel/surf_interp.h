// Pole nets through grids of points, and iso-curves of whole nets.
//
// A grid interpolation: every grid row is interpolated along v by the
// caller and appended with surf_append_poles (the first call also lays
// down a row of zero points, the net's first row); fd_vi and fd_vf get one
// u-direction tangent per grid column, scaled with surf_scale_end_tangent;
// surf_interp_end_tangents turns each tangent row into one entry per net
// column; surf_interp_columns runs every column through the curve solver,
// so the surface passes through every grid point at the knots.
//
// Iso-curves of the whole net go to fdescr from crv_first_pole (entry j
// for column or row j) and set crv_pole_count.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

// A tangent of the column solver counts when longer than this.
constexpr double SURF_COLUMN_TANGENT_MIN = 0.00001;

// Flag 0: k zero points first; then fdescr entries crv_first_pole ..
// crv_first_pole + k - 1, appended to table 32. 1 done, 0 when a row
// cannot be written or the entries lie outside fdescr.
int surf_append_poles(int16_t k, int16_t flag);
// Rescales T to the chord between grid rows c + 1 and c + 2 of grid column
// j (net rows of e poles from row b), turned to the chord's side; zero when
// the chord vanishes. T is left alone when a row does not exist.
void surf_scale_end_tangent(Point3d* T, int32_t b, int16_t c, int16_t j, int16_t e);
// fd_vi and fd_vf (m entries each) interpolated into m + 2 entries each.
// 1 done; -1 when a scratch row cannot be written, m < 2 or m + 2 entries do
// not fit the arrays. Table 31's row count is back where it was on every
// exit.
int surf_interp_end_tangents(int16_t m);
// Every column j < e of the net at row b: the n values of rows 1 .. n are
// interpolated with the tangents fd_vi[j], fd_vf[j] into n + 2 poles written
// back to rows 0 .. n + 1 of the column (table 32 grows to cover the last
// row); nu := n + 2, nv := e. 1 done; -1 when a row is missing or cannot be
// written, or the grid exceeds the work arrays.
int surf_interp_columns(int16_t n, int16_t e, int32_t b);

// Poles of the curve along v at u = (i, t) for v indices start .. end - 1
// (end capped at nv), net from row first. 1 done, 0 when a row is missing
// or the curve does not fit fdescr (nothing written).
int surf_net_iso_at_u(int16_t i, double t, int32_t first, int16_t end, int16_t start);
int surf_net_iso_at_u_model(int16_t i, double t, int32_t first, int16_t end, int16_t start,
                            int32_t model);
// The curve along u at v = (j, t), u indices start .. end - 1 (capped at nu).
int surf_net_iso_at_v(int16_t j, double t, int32_t first, int16_t end, int16_t start);
int surf_net_iso_at_v_model(int16_t j, double t, int32_t first, int16_t end, int16_t start,
                            int32_t model);

// surf_du, surf_dv and surf_normal = surf_du x surf_dv of the current
// surface at (iu + tu, iv + tv) from its whole-net iso-curves (with the
// model transform, or without in the local variant). 1 / 0.
int surf_normal_at(int16_t iu, double tu, int16_t iv, double tv);
int surf_normal_at_local(int16_t iu, double tu, int16_t iv, double tv);

// Point, tangents and offset on the iso-curve stored from entry 5000 by
// surf_select_net_iso_curve; span a is 5000 + the curve's span.
void surf_net_iso_eval(int16_t a, double t, Point3d* out);
