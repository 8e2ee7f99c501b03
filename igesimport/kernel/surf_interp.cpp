/*
 * Fits a bicubic pole net through grid values held in the S_Spline pole table, column by column,
 * and computes iso-curves, normals and offset points from whole nets. The end tangents are first
 * widened from one entry per grid column to one per net column, because the column fit indexes
 * them by net column. Input for a fit goes through temporary scratch rows and its poles come back
 * in fdescr from crv_first_pole. Iso-curves use the same fdescr area, so each result has to be
 * read before the next curve is built. The net size comes from surf_current, which the column fit
 * sets on success.
 */
#include "igesimport/kernel/surf_interp.h"

#include <algorithm>
#include <cmath>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"

namespace {

// The row arrives as 64 bits so that index products are range-checked here instead of wrapping;
// callers treat null as a missing row.
const Point3d* pole_row(int64_t row)
{
    if (row < 0 || row > INT32_MAX) return nullptr;
    return static_cast<const Point3d*>(db_row(DB_POLE_S_SPLINE, static_cast<int32_t>(row)));
}

Point3d* scratch_row(int32_t row)
{
    return static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, row));
}

// The value of a row of three net entries at its middle knot,
// (P0 + 4 P1 + P2) / 6; false when a row is missing.
bool knot_value(int64_t r, Point3d* out)
{
    // These are the uniform cubic B-spline weights at a knot: poles 0, 6 and 12 give (0 + 24 + 12)
    // / 6 = 6.
    const Point3d* a = pole_row(r);
    const Point3d* b = pole_row(r + 1);
    const Point3d* c = pole_row(r + 2);
    if (!a || !b || !c) return false;
    *out = {(a->x + 4.0 * b->x + c->x) / 6.0, (a->y + 4.0 * b->y + c->y) / 6.0,
            (a->z + 4.0 * b->z + c->z) / 6.0};
    return true;
}

// Both end-tangent switches, put back when the scope ends.
struct SwitchGuard {
    // The old values are captured on construction, so the guard has to be declared before the
    // switches are changed.
    const int16_t start_on = crv_start_tangent_on, end_on = crv_end_tangent_on;
    ~SwitchGuard()
    {
        crv_start_tangent_on = start_on;
        crv_end_tangent_on = end_on;
    }
};

// One tangent row: a free-ends fit gives the end slopes, scaled to the end
// chords, of the curve along v that interpolates the m tangents.
bool interp_tangent_row(Point3d* arr, int16_t m)
{
    CrvScratchRows rows;
    const int32_t s = rows.first;
    // The tangents go in twice: rows s to s + m - 1 feed the first fit, rows s + m to s + 2m - 1
    // keep a copy for the second.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < m; ++k)
            if (db_Create_Pole_C_Spline_Tmp(&arr[k]) < 0) return false;
    if (!crv_interp_free_ends(m, s)) return false;
    // The second fit must start from the tangents themselves, whatever the first fit left in its
    // input rows.
    for (int k = 0; k < m; ++k) *scratch_row(s + k) = *scratch_row(s + m + k);
    int ok;
    {
        SwitchGuard switches;
        crv_start_tangent_on = crv_end_tangent_on = 1;
        // Both slopes are read before crv_interpolate builds the next curve. The m values bound m
        // - 1 spans, so the last knot is index m - 1 at fraction 0: entry crv_first_pole + 4 for m
        // = 5.
        crv_eval_deriv1(crv_first_pole, 0.0, &crv_start_tangent);
        crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + m - 1), 0.0, &crv_end_tangent);
        crv_scale_end_tangents(m, s);
        ok = crv_interpolate(m, s);
    }
    if (!ok) return false;
    // The row grows in place from m to m + 2 entries; the caller has checked that the array has
    // that room.
    std::copy(fdescr + crv_first_pole, fdescr + crv_first_pole + m + 2, arr);
    return true;
}

// A column tangent pointing against its end chord is turned round.
void orient_tangent(Point3d* t, int16_t on, const Point3d& from, const Point3d& to)
{
    // A tangent that is switched off or too short is left as it is, and so is one nearly square to
    // the chord, because the dot product must fall below -tol_base.
    if (!on || !(vec3_length(t) > SURF_COLUMN_TANGENT_MIN)) return;
    Point3d chord;
    vec3_diff(&chord, &from, &to);
    if (vec3_dot(t, &chord) < -tol_base) vec3_scale(t, -1.0);
}

// One column of the net: values of rows 1 .. n in, poles of rows 0 ..
// n + 1 out.
bool interp_column(int16_t n, int16_t e, int32_t b, int16_t j)
{
    CrvScratchRows rows;
    const int32_t s = rows.first;
    for (int k = 1; k <= n; ++k) {
        // Net row k of column j is table row b + j + k e. With b = 100, e = 5, j = 2 and n = 3 the
        // values are read from 107, 112 and 117, and the poles go to 102, 107, 112, 117 and 122.
        const Point3d* p = pole_row(static_cast<int64_t>(b) + j + static_cast<int64_t>(k) * e);
        if (!p) return false;
        const Point3d q = *p;
        if (db_Create_Pole_C_Spline_Tmp(&q) < 0) return false;
    }
    crv_start_tangent = fd_vi[j];
    crv_end_tangent = fd_vf[j];
    // Scratch row s holds the value of net row 1, so the end chords are s to s + 1 and s + n - 2
    // to s + n - 1, which needs n >= 2.
    orient_tangent(&crv_start_tangent, crv_start_tangent_on, *scratch_row(s), *scratch_row(s + 1));
    orient_tangent(&crv_end_tangent, crv_end_tangent_on, *scratch_row(s + n - 2),
                   *scratch_row(s + n - 1));
    if (!crv_interpolate(n, s)) return false;
    // The poles overwrite the values they were fitted to, which works because all n values were
    // copied to scratch rows first.
    for (int k = 0; k <= n + 1; ++k) {
        const int64_t row = static_cast<int64_t>(b) + j + static_cast<int64_t>(k) * e;
        if (Dbf_Write(static_cast<uint16_t>(DB_POLE_S_SPLINE), static_cast<uint32_t>(row),
                      &fdescr[crv_first_pole + k]) != 0)
            return false;
    }
    return true;
}

// Iso-curve of the net: fixed index i (with fraction t) in the direction
// whose poles are `stride` rows apart; the running index walks rows
// `step` apart over [start, end).
int net_iso(int16_t i, double t, int32_t first, int16_t start, int16_t end, int16_t fixed_count,
            int64_t stride, int64_t step, int32_t model, bool transform)
{
    if (!fdescr || start < 0) return 0;
    // The call may change i and t, so the range is tested afterwards. On a knot three poles
    // suffice: with fixed_count = 7, index 4 passes on a knot (poles 4 to 6) but fails off it (4
    // to 7).
    const bool knot = crv_span_normalize(&i, &t) != 0;
    const int last = i + (knot ? 2 : 3);
    if (i < 0 || last >= fixed_count) return 0;
    if (start >= end) return 1;
    // Entry j of the curve sits at crv_first_pole + j even when start > 0, so a partial curve
    // keeps its absolute indices.
    if (!fd_range_ok(crv_first_pole + start, end - start, FD_DESCR_POINTS)) return 0;
    double w[4];
    if (knot) {
        w[0] = w[2] = 1.0 / 6.0;
        w[1] = 4.0 / 6.0;
        w[3] = 0.0;
    } else {
        crv_basis(t, &w[0], &w[1], &w[2], &w[3]);
    }
    const int count = knot ? 3 : 4;
    // Every row of the range lies between these two, and table rows are
    // consecutive.
    if (!pole_row(first + i * stride + start * step) ||
        !pole_row(first + last * stride + (end - 1) * step))
        return 0;
    for (int j = start; j < end; ++j) {
        Point3d q = {0, 0, 0};
        for (int k = 0; k < count; ++k)
            vec3_add_scaled(&q, pole_row(first + (i + k) * stride + j * step), w[k]);
        fdescr[crv_first_pole + j] = q;
    }
    // Only the blended poles go through the model frame, not the net rows behind each of them.
    if (transform)
        model_transform_points(model, static_cast<int16_t>(end - start), fdescr + crv_first_pole + start);
    return 1;
}

// Keeps an end index such as iu + 4 from wrapping negative near the top of the 16-bit range.
int16_t cap16(int v)
{
    return static_cast<int16_t>(std::min(v, static_cast<int>(INT16_MAX)));
}

}  // namespace

namespace {

int normal_at(int16_t iu, double tu, int16_t iv, double tv, bool transform)
{
    const SurfCurrent& s = surf_current;
    // A derivative inside one span needs just four poles, so each iso-curve is built for that
    // window only and not for the whole net.
    const int16_t iu_end = cap16(iu + 4), iv_end = cap16(iv + 4);
    const int ok_u = transform ? surf_net_iso_at_v_model(iv, tv, s.first_pole, iu_end, iu, s.model)
                               : surf_net_iso_at_v(iv, tv, s.first_pole, iu_end, iu);
    if (!ok_u) return 0;
    // surf_du has to be taken now, because the second iso-curve is written to the same fdescr
    // area.
    crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + iu), tu, &surf_du);
    const int ok_v = transform ? surf_net_iso_at_u_model(iu, tu, s.first_pole, iv_end, iv, s.model)
                               : surf_net_iso_at_u(iu, tu, s.first_pole, iv_end, iv);
    if (!ok_v) return 0;
    crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + iv), tv, &surf_dv);
    vec3_cross(&surf_normal, &surf_du, &surf_dv);
    return 1;
}

}  // namespace

int surf_append_poles(int16_t k, int16_t flag)
{
    if (k < 0 || !fdescr || !fd_range_ok(crv_first_pole, k, FD_DESCR_POINTS)) return 0;
    const double zero[3] = {0.0, 0.0, 0.0};
    // The zero row only reserves net row 0, which surf_interp_columns fills later. With k = 7 the
    // first call appends 7 zero rows and then 7 poles, and later calls append 7 each.
    if (flag == 0)
        for (int e = 0; e < k; ++e)
            if (db_Create_Pole_S_Spline_Tmp(zero) < 0) return 0;
    for (int e = 0; e < k; ++e) {
        const Point3d& p = fdescr[crv_first_pole + e];
        const double xyz[3] = {p.x, p.y, p.z};
        if (db_Create_Pole_S_Spline_Tmp(xyz) < 0) return 0;
    }
    return 1;
}

void surf_scale_end_tangent(Point3d* T, int32_t b, int16_t c, int16_t j, int16_t e)
{
    double L = vec3_length(T);
    if (!(L > tol_base)) return;
    Point3d far, near;
    // Three neighbouring poles of one net row give the grid point at their middle knot, so columns
    // j to j + 2 are read and j + 2 must stay below e.
    const int64_t r = static_cast<int64_t>(b) + static_cast<int64_t>(c + 2) * e + j;
    const int64_t r1 = static_cast<int64_t>(b) + static_cast<int64_t>(c + 1) * e + j;
    if (!knot_value(r, &far) || !knot_value(r1, &near)) return;
    Point3d A;
    vec3_diff(&A, &near, &far);
    const double a = vec3_length(&A);
    if (a > tol_base) {
        // A negative L makes one scaling both resize and turn T: T = (0, 2, 0) with A = (0, -6, 0)
        // has L = -2 and factor 6 / -2 = -3, giving (0, -6, 0).
        if (vec3_dot(T, &A) < 0.0) L = -L;
        vec3_scale(T, a / L);
    } else {
        vec3_zero(T);
    }
}

int surf_interp_end_tangents(int16_t m)
{
    if (m < 2 || m + 2 > FD_ARRAY_POINTS || !fd_vi || !fd_vf || !fdescr ||
        !fd_range_ok(crv_first_pole, m + 2, FD_DESCR_POINTS) || !db_type_open(DB_POLE_C_SPLINE))
        return -1;
    if (!interp_tangent_row(fd_vi, m) || !interp_tangent_row(fd_vf, m)) return -1;
    return 1;
}

int surf_interp_columns(int16_t n, int16_t e, int32_t b)
{
    // The tangent arrays are indexed by net column, so e is bounded by their length, while n + 2
    // is bounded by the fdescr area.
    if (n < 2 || e < 1 || e > FD_ARRAY_POINTS || b < 0 || !fd_vi || !fd_vf || !fdescr ||
        !fd_range_ok(crv_first_pole, n + 2, FD_DESCR_POINTS) || !db_type_open(DB_POLE_C_SPLINE))
        return -1;
    // One past the last net row; for b = 100, n = 3 and e = 5 this is 125.
    const int64_t end = static_cast<int64_t>(b) + static_cast<int64_t>(n + 2) * e;
    if (end > INT32_MAX) return -1;
    for (int16_t j = 0; j < e; ++j)
        if (!interp_column(n, e, b, j)) return -1;
    // The last row of the net is new: the table covers it.
    TypeDescriptor& poles = db_types[DB_POLE_S_SPLINE];
    // The count is only ever raised, so a net lying before other rows does not cut them off.
    if (poles.row_count < end) poles.row_count = static_cast<int32_t>(end);
    surf_current.nv = e;
    surf_current.nu = static_cast<int16_t>(n + 2);
    return 1;
}

int surf_net_iso_at_u(int16_t i, double t, int32_t first, int16_t end, int16_t start)
{
    const int16_t nv = surf_current.nv;
    // The count describes the full curve even when only a part is filled. Along v, neighbouring
    // poles are one row apart and the blended net rows nv apart.
    crv_pole_count = nv;
    return net_iso(i, t, first, start, std::min(end, nv), surf_current.nu, nv, 1, -1, false);
}

int surf_net_iso_at_u_model(int16_t i, double t, int32_t first, int16_t end, int16_t start,
                            int32_t model)
{
    const int16_t nv = surf_current.nv;
    crv_pole_count = nv;
    return net_iso(i, t, first, start, std::min(end, nv), surf_current.nu, nv, 1, model, true);
}

int surf_net_iso_at_v(int16_t j, double t, int32_t first, int16_t end, int16_t start)
{
    const int16_t nu = surf_current.nu;
    // Here the roles are swapped: the blended poles are adjacent rows and the running u index
    // steps nv rows.
    crv_pole_count = nu;
    return net_iso(j, t, first, start, std::min(end, nu), surf_current.nv, 1, surf_current.nv, -1,
                   false);
}

int surf_net_iso_at_v_model(int16_t j, double t, int32_t first, int16_t end, int16_t start,
                            int32_t model)
{
    const int16_t nu = surf_current.nu;
    crv_pole_count = nu;
    return net_iso(j, t, first, start, std::min(end, nu), surf_current.nv, 1, surf_current.nv,
                   model, true);
}

int surf_normal_at(int16_t iu, double tu, int16_t iv, double tv)
{
    return normal_at(iu, tu, iv, tv, true);
}

int surf_normal_at_local(int16_t iu, double tu, int16_t iv, double tv)
{
    return normal_at(iu, tu, iv, tv, false);
}

void surf_net_iso_eval(int16_t a, double t, Point3d* out)
{
    const SurfIsoSelection& sel = surf_iso_selection;
    const SurfCurrent& s = surf_current;
    Point3d p;
    crv_eval_point(a, t, &p);
    // Entry 5000 is span 0 of the stored curve, so a = 5003 gives run 3; k0 is the span of the
    // fixed parameter.
    const int16_t run = static_cast<int16_t>(a - SURF_ISO_CURVE_ENTRY), k0 = sel.span;
    const int16_t k_end = cap16(k0 + 4);
    if (sel.direction) {
        // The stored curve supplies the point and its own tangent before the crossing iso-curve is
        // written to fdescr. That crossing curve, taken at (run, t), supplies the other tangent at
        // the fixed fraction.
        crv_eval_deriv1(a, t, &surf_du);
        surf_net_iso_at_u_model(run, t, s.first_pole, k_end, k0, s.model);
        crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + k0), sel.fraction, &surf_dv);
    } else {
        crv_eval_deriv1(a, t, &surf_dv);
        surf_net_iso_at_v_model(run, t, s.first_pole, k_end, k0, s.model);
        crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + k0), sel.fraction, &surf_du);
    }
    *out = p;
    // The offset direction is built from surf_du x surf_dv, so both tangents must be set by now.
    surf_apply_offset(out, s.offset);
}
