/*
 * Evaluates points and derivatives of cubic spline surfaces by reducing each 4 x 4 patch of poles
 * to a four-pole curve and handing that to the curve routines. A surface is first made current,
 * directly or through one of two slots; then a patch is located or loaded into the caller's
 * buffer, collapsed at one fraction into fdescr, and evaluated there at the other fraction. The
 * current surface, fdescr, crv_first_pole and the last derivatives and normal are shared globals,
 * so a result must be read before the next call overwrites it.
 */
#include "igesimport/kernel/surf_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/surf_math.h"
#include "igesimport/modeldb/db.h"

// Starts with no poles in either direction, so patch_in_net rejects every index until a surface is
// loaded.
SurfCurrent surf_current = {0, 0, -1, -1, 0.0};
// Derivatives left behind for surf_offset_point, which builds the offset direction from this pair
// and takes no derivatives of its own.
Point3d surf_du = {0, 0, 0};
Point3d surf_dv = {0, 0, 0};
Point3d surf_normal = {0, 0, 0};
SurfIsoSelection surf_iso_selection = {0, 0, 0.0};

using surf_math::cross;
using surf_math::plus;

namespace {

SurfCurrent slot_a = {0, 0, -1, -1, 0.0};
SurfCurrent slot_b = {0, 0, -1, -1, 0.0};
// Kept apart from slot_b because loading the slot doesn't set it; surf_use_slot_b copies it into
// crv_pole_count.
int16_t slot_b_pole_count = 0;

const SSplineRec* surface_record(int32_t row)
{
    return static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
}

// The surface of a row, or an empty one (nu = nv = 0) that never locates.
int load_surface(int32_t row, double offset, SurfCurrent* out)
{
    int16_t contours;
    int32_t first_contour;
    *out = {0, 0, -1, -1, offset};
    // On failure none of the outputs is written, so *out keeps the empty surface set above and not
    // the one it held before.
    return surf_get_info(row, &out->nu, &out->nv, &out->first_pole, &contours, &first_contour,
                         &out->model);
}

Point3d lin4(double w0, const Point3d& a, double w1, const Point3d& b, double w2, const Point3d& c,
             double w3, const Point3d& d)
{
    return {w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y,
            w0 * a.z + w1 * b.z + w2 * c.z + w3 * d.z};
}

// The weights that collapse four poles into one iso-curve pole at
// fraction f: the cubic basis (or its derivative), and at a knot the exact
// knot values (P0 + 4 P1 + P2)/6 and (P2 - P0)/2, or their shift by one
// pole at f = 1.
void iso_weights(double f, bool deriv, double w[4])
{
    // Fractions within the knot tolerance snap to the knot. For f = 1 with deriv, s is 1 and the
    // weights become 0, -0.5, 0, 0.5, which gives (P3 - P1)/2.
    const double ktol = crv_knot_tolerance();
    if (std::fabs(f) < ktol || std::fabs(f - 1.0) < ktol) {
        const int s = std::fabs(f) < ktol ? 0 : 1;
        w[0] = w[1] = w[2] = w[3] = 0.0;
        if (deriv) {
            w[s] = -0.5;
            w[s + 2] = 0.5;
        } else {
            w[s] = w[s + 2] = 1.0 / 6.0;
            w[s + 1] = 4.0 / 6.0;
        }
        return;
    }
    if (deriv) crv_basis_d1(f, &w[0], &w[1], &w[2], &w[3]);
    else crv_basis(f, &w[0], &w[1], &w[2], &w[3]);
}

// Pole (k, l) of the buffered patch.
const Point3d& P(const Point3d* buf, int k, int l)
{
    return buf[4 * k + l];
}

// The four iso-curve poles; along_v: Q_l = sum_k w_k P(k, l), else
// Q_k = sum_l w_l P(k, l).
void iso_poles(double f, bool deriv, bool along_v, const Point3d* buf, Point3d q[4])
{
    double w[4];
    iso_weights(f, deriv, w);
    for (int a = 0; a < 4; ++a) {
        if (along_v)
            q[a] = lin4(w[0], P(buf, 0, a), w[1], P(buf, 1, a), w[2], P(buf, 2, a), w[3], P(buf, 3, a));
        else
            q[a] = lin4(w[0], P(buf, a, 0), w[1], P(buf, a, 1), w[2], P(buf, a, 2), w[3], P(buf, a, 3));
    }
}

// Stores the curve at crv_first_pole, where curve_point and its companions read it back. Nothing
// is written when the buffer is absent or the four entries don't fit.
void put_curve(const Point3d q[4])
{
    if (!fdescr || !fd_range_ok(crv_first_pole, 4, FD_DESCR_POINTS)) return;
    std::memcpy(fdescr + crv_first_pole, q, 4 * sizeof(Point3d));
}

// Unlike put_curve this ignores crv_first_pole: it overwrites one coordinate of entries 0 to 3 and
// leaves the other two coordinates as they were.
void put_coord(const Point3d q[4], int c)
{
    if (!fdescr || c < 0 || c > 2) return;
    for (int k = 0; k < 4; ++k) {
        double* p = c == 0 ? &fdescr[k].x : (c == 1 ? &fdescr[k].y : &fdescr[k].z);
        *p = crv_coord(q[k], c);
    }
}

void iso_to_fdescr(double f, bool deriv, bool along_v, const Point3d* buf)
{
    Point3d q[4];
    iso_poles(f, deriv, along_v, buf, q);
    put_curve(q);
}

// The curve just written, evaluated from its first pole.
void curve_point(double t, Point3d* out)
{
    crv_eval_point(crv_first_pole, t, out);
}

void curve_d1(double t, Point3d* out)
{
    crv_eval_deriv1(crv_first_pole, t, out);
}

void curve_d2(double t, Point3d* out)
{
    crv_eval_deriv2(crv_first_pole, t, out);
}

// n poles in a direction make n - 3 spans, so the last patch starts at n - 4. With nu = 7, i may
// run from 0 to 3.
bool patch_in_net(int16_t i, int16_t j)
{
    return i >= 0 && j >= 0 && i <= surf_current.nu - 4 && j <= surf_current.nv - 4;
}

// Copies the 16 poles starting at (i, j), with v running fastest in the table. With first_pole
// 100, nv 5, i 1 and j 0, pole (2, 3) is row 100 + 3 * 5 + 3 = 118. The row is computed in 64 bits
// so that a large net can't wrap round to a wrong row.
int load_patch(int16_t i, int16_t j, Point3d* buf, bool model)
{
    if (!patch_in_net(i, j)) return 0;
    Point3d tmp[SURF_PATCH_POLES];
    const int64_t nv = surf_current.nv;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) {
            const int64_t row = surf_current.first_pole + (i + k) * nv + (j + l);
            const void* p = row <= INT32_MAX ? db_row(DB_POLE_S_SPLINE, static_cast<int32_t>(row))
                                             : nullptr;
            if (!p) return 0;
            std::memcpy(&tmp[4 * k + l], p, sizeof(Point3d));
        }
    // The buffer is touched only once all 16 poles are found, so a failed load leaves the previous
    // patch whole and the caller's cached indices still true.
    std::memcpy(buf, tmp, sizeof tmp);
    if (model) model_transform_points(surf_current.model, SURF_PATCH_POLES, buf);
    return 1;
}

// A parameter at the end of its range names the last patch at fraction 1.
void clamp_upper(int16_t* i, double* f, int16_t n)
{
    // With n = 7 the range ends at parameter 4, which arrives as span 4, fraction 0. No patch
    // starts there, so it becomes span 3, fraction 1, the same point.
    if (*i == n - 3) {
        *i = static_cast<int16_t>(n - 4);
        *f = 1.0;
    }
}

// Works on copies, so the caller's spans and fractions change only when the patch was loaded.
int load_clamped(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf, bool model)
{
    int16_t ii = *i, jj = *j;
    double uu = *fu, vv = *fv;
    clamp_upper(&ii, &uu, surf_current.nu);
    clamp_upper(&jj, &vv, surf_current.nv);
    if (!load_patch(ii, jj, buf, model)) return 0;
    *i = ii;
    *j = jj;
    *fu = uu;
    *fv = vv;
    return 1;
}

int refresh(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf, int16_t* ci, int16_t* cj,
            bool model)
{
    // The test sees only the patch indices. After a change of surface, or between model and local
    // poles, the caller must reset *ci and *cj, for instance to -1, or the old poles are reused.
    if (*ci == *i && *cj == *j) return 1;
    if (!load_clamped(i, fu, j, fv, buf, model)) return 0;
    *ci = *i;
    *cj = *j;
    return 1;
}

int locate(double u, double v, double* fu, double* fv, Point3d* buf, int16_t* ci, int16_t* cj,
           bool model)
{
    const double umax = surf_current.nu - 3.0, vmax = surf_current.nv - 3.0;
    // Written as a negated conjunction so that a NaN parameter fails it too. Values slightly
    // outside the range pass and are then pulled back to its ends.
    if (!(u >= -SURF_RANGE_TOL && u <= umax + SURF_RANGE_TOL && v >= -SURF_RANGE_TOL &&
          v <= vmax + SURF_RANGE_TOL))
        return 0;
    u = std::clamp(u, 0.0, umax);
    v = std::clamp(v, 0.0, vmax);
    // Both values are non-negative after the clamp, so the cast rounds down. With nu = 7, u = 2.25
    // gives span 2 and fraction 0.25, while u = 4 gives span 4 and fraction 0, which clamp_upper
    // turns into span 3 and fraction 1.
    int16_t i = static_cast<int16_t>(u), j = static_cast<int16_t>(v);
    double uu = u - i, vv = v - j;
    // The clamp comes before the cache test so that the end of the range
    // finds the last patch already buffered.
    clamp_upper(&i, &uu, surf_current.nu);
    clamp_upper(&j, &vv, surf_current.nv);
    // The indices are updated only after a successful load, so they keep naming the patch that buf
    // really holds.
    if (i != *ci || j != *cj) {
        if (!load_patch(i, j, buf, model)) return 0;
        *ci = i;
        *cj = j;
    }
    *fu = uu;
    *fv = vv;
    return 1;
}

// Point, derivatives along u (first and second) and along v at a pair of
// fractions; duv from the v-derivative iso-curve.
struct PatchDerivs {
    Point3d p, du, duu, dv, dvv, duv;
};

// Builds three iso-curves in turn at the same place in fdescr, so everything needed from one must
// be read before the next is written. Derivatives are per span, not per whole parameter range, and
// the offset is not applied.
void patch_derivs2(double fu, double fv, const Point3d* buf, PatchDerivs* d)
{
    iso_to_fdescr(fv, false, false, buf);
    curve_point(fu, &d->p);
    curve_d1(fu, &d->du);
    curve_d2(fu, &d->duu);
    iso_to_fdescr(fu, false, true, buf);
    curve_d1(fv, &d->dv);
    curve_d2(fv, &d->dvv);
    // Collapsing with derivative weights in v leaves a curve along u whose values are S_v; its
    // first derivative at fu is therefore the mixed derivative.
    iso_to_fdescr(fv, true, false, buf);
    curve_d1(fu, &d->duv);
}

}  // namespace

// Adds the model index to the record's data, -1 when the row has no header. When 0 is returned no
// output has been written.
int surf_get_info(int32_t row, int16_t* nu, int16_t* nv, int32_t* first_pole, int16_t* contours,
                  int32_t* first_contour, int32_t* model)
{
    if (!surf_get_record(row, nu, nv, first_pole, contours, first_contour)) return 0;
    const ElementHeader* h = db_Get_Header(DB_S_SPLINE, row);
    *model = h ? h->model : -1;
    return 1;
}

int surf_get_record(int32_t row, int16_t* nu, int16_t* nv, int32_t* first_pole, int16_t* contours,
                    int32_t* first_contour)
{
    const SSplineRec* r = surface_record(row);
    if (!r) return 0;
    *nu = r->nu;
    *nv = r->nv;
    *first_pole = r->first_pole;
    *contours = r->contour_count;
    *first_contour = r->first_contour;
    return 1;
}

// A row without a record returns 0 and leaves an empty current surface, so later patch loads fail
// and don't use the previous surface.
int surf_set_current(int32_t row, double offset)
{
    return load_surface(row, offset, &surf_current);
}

int surf_load_slot_a(int32_t row, double offset)
{
    return load_surface(row, offset, &slot_a);
}

int surf_load_slot_b(int32_t row, double offset)
{
    return load_surface(row, offset, &slot_b);
}

// The slot is copied, so reloading it later doesn't change the current surface until this is
// called again.
void surf_use_slot_a()
{
    surf_current = slot_a;
}

// Also replaces crv_pole_count, so the count for the slot must have been set with
// surf_slot_b_set_pole_count beforehand.
void surf_use_slot_b()
{
    surf_current = slot_b;
    crv_pole_count = slot_b_pole_count;
}

void surf_slot_b_set_pole_count(int16_t count)
{
    slot_b_pole_count = count;
}

int surf_load_patch_poles(int16_t i, int16_t j, Point3d* buf)
{
    return load_patch(i, j, buf, false);
}

int surf_load_patch_poles_model(int16_t i, int16_t j, Point3d* buf)
{
    return load_patch(i, j, buf, true);
}

int surf_load_patch_clamped(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf)
{
    return load_clamped(i, fu, j, fv, buf, false);
}

int surf_load_patch_clamped_model(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf)
{
    return load_clamped(i, fu, j, fv, buf, true);
}

int surf_refresh_patch(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf, int16_t* ci,
                       int16_t* cj)
{
    return refresh(i, fu, j, fv, buf, ci, cj, false);
}

int surf_refresh_patch_model(int16_t* i, double* fu, int16_t* j, double* fv, Point3d* buf,
                             int16_t* ci, int16_t* cj)
{
    return refresh(i, fu, j, fv, buf, ci, cj, true);
}

// Here the plain name gives model-transformed poles and the _local form untransformed ones, the
// reverse of the load functions. The two forms must not share a buffer and its cached indices,
// since a hit doesn't tell them apart.
int surf_locate_patch(double u, double v, double* fu, double* fv, Point3d* buf, int16_t* ci,
                      int16_t* cj)
{
    return locate(u, v, fu, fv, buf, ci, cj, true);
}

int surf_locate_patch_local(double u, double v, double* fu, double* fv, Point3d* buf,
                            int16_t* ci, int16_t* cj)
{
    return locate(u, v, fu, fv, buf, ci, cj, false);
}

// Fixes u, so the resulting curve runs along v and is to be evaluated at the v fraction.
void surf_patch_iso_at_u(double fu, const Point3d* buf)
{
    iso_to_fdescr(fu, false, true, buf);
}

void surf_patch_iso_at_v(double fv, const Point3d* buf)
{
    iso_to_fdescr(fv, false, false, buf);
}

void surf_patch_dv_iso(double fv, const Point3d* buf)
{
    iso_to_fdescr(fv, true, false, buf);
}

void surf_patch_iso_at_u_coord(double fu, int c, const Point3d* buf)
{
    Point3d q[4];
    iso_poles(fu, false, true, buf, q);
    put_coord(q, c);
}

void surf_patch_iso_at_v_coord(double fv, int c, const Point3d* buf)
{
    Point3d q[4];
    iso_poles(fv, false, false, buf, q);
    put_coord(q, c);
}

void surf_patch_dv_iso_coord(double fv, int c, const Point3d* buf)
{
    Point3d q[4];
    iso_poles(fv, true, false, buf, q);
    put_coord(q, c);
}

// Leaves the derivatives of the base surface in surf_du and surf_dv, and only the point is moved
// by the offset. Both must be set before surf_apply_offset, which takes its direction from them.
void surf_patch_derivs(double fu, double fv, Point3d* p, const Point3d* buf)
{
    Point3d pt;
    surf_patch_iso_at_v(fv, buf);
    curve_point(fu, &pt);
    curve_d1(fu, &surf_du);
    surf_patch_iso_at_u(fu, buf);
    curve_d1(fv, &surf_dv);
    *p = pt;
    surf_apply_offset(p, surf_current.offset);
}

// Gives the base surface without its offset, and returns everything through the arguments, leaving
// surf_du, surf_dv and surf_normal alone.
void surf_patch_derivs2(double fu, double fv, Point3d* p, Point3d* du, Point3d* duu, Point3d* dv,
                        Point3d* dvv, Point3d* duv, const Point3d* buf)
{
    PatchDerivs d;
    patch_derivs2(fu, fv, buf, &d);
    *p = d.p;
    *du = d.du;
    *duu = d.duu;
    *dv = d.dv;
    *dvv = d.dvv;
    *duv = d.duv;
}

// The normal is the plain cross product S_u x S_v; it is not normalised, and it vanishes where the
// two derivatives are parallel or zero.
void surf_patch_derivs2_normal(double fu, double fv, Point3d* p, Point3d* du, Point3d* duu,
                               Point3d* dv, Point3d* dvv, Point3d* duv, Point3d* n,
                               const Point3d* buf)
{
    PatchDerivs d;
    patch_derivs2(fu, fv, buf, &d);
    *p = d.p;
    *du = d.du;
    *duu = d.duu;
    *dv = d.dv;
    *dvv = d.dvv;
    *duv = d.duv;
    *n = cross(d.du, d.dv);
}

// The normal's derivatives follow the product rule, N_u = S_uu x S_v + S_u x S_uv and N_v = S_u x
// S_vv + S_uv x S_v. The order of the factors matters, because swapping a cross product flips its
// sign.
void surf_patch_normal_derivs(double fu, double fv, Point3d* p, Point3d* du, Point3d* dv,
                              Point3d* n, Point3d* nu, Point3d* nv, const Point3d* buf)
{
    PatchDerivs d;
    patch_derivs2(fu, fv, buf, &d);
    *p = d.p;
    *du = d.du;
    *dv = d.dv;
    *n = cross(d.du, d.dv);
    *nu = plus(cross(d.duu, d.dv), cross(d.du, d.duv));
    *nv = plus(cross(d.du, d.dvv), cross(d.duv, d.dv));
}

// The offset surface S + d N/|N|: its derivatives are S_u + d (N_u/|N| -
// n (n . N_u)/|N|), the tangential part of the normal's change.
void surf_offset_derivs(double fu, double fv, Point3d* p, Point3d* du, Point3d* dv,
                        const Point3d* buf)
{
    const double d = surf_current.offset;
    if (std::fabs(d) > tol_base) {
        Point3d pt, N, Nu, Nv;
        surf_patch_normal_derivs(fu, fv, &pt, &surf_du, &surf_dv, &N, &Nu, &Nv, buf);
        surf_normal = N;
        const double L = vec3_length(&N);
        Point3d a = surf_du, b = surf_dv;
        // Where the normal is too short to give a direction, the point and derivatives stay those
        // of the base surface and surf_normal keeps the unnormalised vector.
        if (L > SURF_NORMAL_MIN) {
            const Point3d n = {N.x / L, N.y / L, N.z / L};
            surf_normal = n;
            vec3_add_scaled(&pt, &n, d);
            // Scaling first puts d/|N| into the dot products below as well. With N = (0, 0, 2),
            // N_u = (1, 0, 3) and d = 4, the scaled N_u is (2, 0, 6), au is 6, and S_u gains (2,
            // 0, 0).
            const double s = d / L;
            vec3_scale(&Nu, s);
            vec3_scale(&Nv, s);
            const double au = vec3_dot(&Nu, &n), av = vec3_dot(&Nv, &n);
            a = {surf_du.x + Nu.x - n.x * au, surf_du.y + Nu.y - n.y * au, surf_du.z + Nu.z - n.z * au};
            b = {surf_dv.x + Nv.x - n.x * av, surf_dv.y + Nv.y - n.y * av, surf_dv.z + Nv.z - n.z * av};
        }
        *p = pt;
        *du = a;
        *dv = b;
        return;
    }
    // Without an offset the results go only to the arguments; surf_du, surf_dv and surf_normal
    // keep their earlier values.
    Point3d pt, a, b;
    surf_patch_iso_at_v(fv, buf);
    curve_point(fu, &pt);
    curve_d1(fu, &a);
    surf_patch_iso_at_u(fu, buf);
    curve_d1(fv, &b);
    *p = pt;
    *du = a;
    *dv = b;
}

// Needs surf_du and surf_dv to belong to the point p. With a negligible d or a degenerate normal,
// p stays put and dir holds the raw cross product; otherwise dir holds the displacement added to
// p.
void surf_offset_point(Point3d* p, double d, Point3d* dir)
{
    vec3_cross(dir, &surf_du, &surf_dv);
    if (std::fabs(d) >= tol_base && vec3_length(dir) >= tol_base * tol_base) {
        vec3_set_length(dir, d);
        vec3_add(p, dir);
    }
}

void surf_apply_offset(Point3d* p, double offset)
{
    surf_offset_point(p, offset, &surf_normal);
}

// ------------------------------------------------------------ iso-curve facility

void surf_select_iso_curve(double fraction, int16_t direction, const Point3d* buf)
{
    // The selection's span is not set here, yet iso_load relies on it for the fixed direction. A
    // nonzero direction means the curve runs along u at a fixed v.
    surf_iso_selection.fraction = fraction;
    surf_iso_selection.direction = direction;
    // The selected curve gets its own place in fdescr, away from the start where the other
    // iso-curves go. The first pole is then set to 0, not to its earlier value.
    crv_first_pole = SURF_ISO_CURVE_ENTRY;
    if (direction) surf_patch_iso_at_v(fraction, buf);
    else surf_patch_iso_at_u(fraction, buf);
    crv_first_pole = 0;
}

namespace {

int iso_load(int16_t* k, double* t, Point3d* buf, bool clamped, bool model)
{
    const SurfIsoSelection& s = surf_iso_selection;
    // k counts along the curve and the selection's span is the index across it, so direction
    // decides which of them is i and which is j.
    int16_t i = s.direction ? *k : s.span, j = s.direction ? s.span : *k;
    if (!clamped) return load_patch(i, j, buf, model);
    double fi = s.direction ? *t : s.fraction, fj = s.direction ? s.fraction : *t;
    if (!load_clamped(&i, &fi, &j, &fj, buf, model)) return 0;
    *k = s.direction ? i : j;
    *t = s.direction ? fi : fj;
    return 1;
}

}  // namespace

int surf_iso_load_patch(int16_t k, Point3d* buf)
{
    // The unclamped load ignores the fraction, so this value only fills the argument.
    double t = 0.0;
    return iso_load(&k, &t, buf, false, false);
}

int surf_iso_load_patch_model(int16_t k, Point3d* buf)
{
    double t = 0.0;
    return iso_load(&k, &t, buf, false, true);
}

int surf_iso_load_patch_clamped(int16_t* k, double* t, Point3d* buf)
{
    return iso_load(k, t, buf, true, false);
}

int surf_iso_load_patch_clamped_model(int16_t* k, double* t, Point3d* buf)
{
    return iso_load(k, t, buf, true, true);
}

void surf_iso_eval(int16_t span, double t, Point3d* p, const Point3d* buf)
{
    const SurfIsoSelection& s = surf_iso_selection;
    Point3d pt, along, across;
    // Point and tangent are taken from the stored curve before the next iso-curve is written to
    // fdescr. The span is an fdescr entry, and buf must hold the patch matching it, or the cross
    // derivative belongs to another place.
    crv_eval_point(span, t, &pt);
    crv_eval_deriv1(span, t, &along);
    // The cross derivative from the patch's iso-curve through the point.
    if (s.direction) surf_patch_iso_at_u(t, buf);
    else surf_patch_iso_at_v(t, buf);
    curve_d1(s.fraction, &across);
    // Sorted back into u and v order because the normal is surf_du x surf_dv; exchanging them
    // would move the offset to the other side of the surface.
    surf_du = s.direction ? along : across;
    surf_dv = s.direction ? across : along;
    *p = pt;
    surf_apply_offset(p, surf_current.offset);
}

// The tangent of the offset curve: C' + d (N'/|N| - N (N . N')/|N|^3).
void surf_iso_tangent_offset(int16_t span, double t, Point3d* tangent, const Point3d* buf)
{
    const SurfIsoSelection& s = surf_iso_selection;
    Point3d tan;
    // Read before patch_derivs2 runs, since that writes its own curves to fdescr.
    crv_eval_deriv1(span, t, &tan);
    const double d = surf_current.offset;
    if (std::fabs(d) > tol_base) {
        PatchDerivs q;
        if (s.direction) patch_derivs2(t, s.fraction, buf, &q);
        else patch_derivs2(s.fraction, t, buf, &q);
        const Point3d N = cross(q.du, q.dv);
        // The change of the normal along the running parameter only: N_u when the curve runs along
        // u, N_v otherwise.
        const Point3d dN = s.direction ? plus(cross(q.duu, q.dv), cross(q.du, q.duv))
                                       : plus(cross(q.du, q.dvv), cross(q.duv, q.dv));
        const double L = vec3_length(&N);
        if (L > SURF_NORMAL_MIN) {
            // With N = (0, 0, 2), dN = (1, 0, 3) and d = 4, L is 2 and k is 6 / 8 = 0.75. The
            // tangent gains 4 * 0.5 = 2 in x and 4 * (1.5 - 1.5) = 0 in z, so the part along the
            // normal drops out.
            const double k = vec3_dot(&N, &dN) / (L * L * L);
            tan.x += d * (dN.x / L - N.x * k);
            tan.y += d * (dN.y / L - N.y * k);
            tan.z += d * (dN.z / L - N.z * k);
        }
    }
    *tangent = tan;
}
