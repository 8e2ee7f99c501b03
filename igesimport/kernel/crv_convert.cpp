/*
 * Loads, resamples, cuts and trims Segments, Arcs and C_Splines as uniform cubic B-splines, where
 * n poles make n - 3 spans, and brings poles from another Model's frame into the current one. The
 * work passes through shared state: the pole buffer fdescr, crv_first_pole (where a load goes),
 * crv_pole_count and the end tangent switches. A cut reads its source from CRV_SECOND_CURVE and
 * writes from entry 0, so the source has to be loaded there first. The trims evaluate or cut in
 * the element's own frame and write the row back, while the queries load through the model
 * transform.
 */
#include "igesimport/kernel/crv_convert.h"

#include <algorithm>
#include <cmath>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_solve.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"

namespace {

const ModelRec* model_row(int32_t m)
{
    return m < 0 ? nullptr : static_cast<const ModelRec*>(db_row(DB_MODEL, m));
}

// The matrix from Model m's frame into the current model's frame.
void model_matrix(int32_t m, double* out)
{
    mat4_identity(out);
    if (const ModelRec* rec = model_row(m)) mat4_copy(out, rec->global);
    if (const ModelRec* cur = model_row(db_current_model)) mat4_mul(out, cur->inverse, out);
}

// Without a header the current model is answered, which turns the later transform into no
// operation.
int32_t element_model(int16_t type, int32_t row)
{
    const ElementHeader* h = db_Get_Header(type, row);
    return h ? h->model : db_current_model;
}

// The switches and first pole as a resampling found them (its scratch
// rows are put back by their own guard).
struct InterpState {
    // The values are taken when the guard is constructed and put back when it goes out of scope,
    // so an early return restores them too. crv_pole_count is not covered.
    int16_t start_on = crv_start_tangent_on, end_on = crv_end_tangent_on;
    int16_t first = crv_first_pole;
    ~InterpState()
    {
        crv_start_tangent_on = start_on;
        crv_end_tangent_on = end_on;
        crv_first_pole = first;
    }
};

// The sum i + t is checked, not t alone: with n = 6 it may run from 0 to 3, plus or minus the knot
// tolerance. The finite test keeps out a NaN.
bool param_ok(int16_t n, int16_t i, double t)
{
    const double p = i + t;
    return std::isfinite(t) && i >= 0 && p >= -crv_knot_tolerance() &&
           p <= n - 3 + crv_knot_tolerance();
}

// The source point at a normalised parameter of the n-pole curve at base.
void point_at(int base, int16_t n, double s, Point3d* out)
{
    // With n = 6 and s = 0.5 the curve parameter is 1.5, which is the middle of the second span.
    int16_t span = 0;
    const double t = param_split((n - 3) * s, &span);
    crv_eval_point(static_cast<int16_t>(base + span), t, out);
}

// Several spans: interpolate count points of the source, equally spaced in
// its parameter, and check every new span's middle against the source;
// more points while the check fails.
int extract_spans(int16_t n, int16_t i0, double t0, int16_t i1, double t1)
{
    const int src = CRV_SECOND_CURVE;
    // One new span for each source span touched: from span 1 to span 3 takes 4 points and so 3
    // spans.
    int count = i1 - i0 + 2;
    crv_eval_deriv1(static_cast<int16_t>(src + i0), t0, &crv_start_tangent);
    crv_eval_deriv1(static_cast<int16_t>(src + i1), t1, &crv_end_tangent);
    // Start and length of the piece in the normalised parameter. With n = 6, from (0, 0.5) to (2,
    // 0.5), s0 is 1/6 and ds is 2/3, so 4 points fall at 0.5, 1.167, 1.833 and 2.5.
    const double s0 = (i0 + t0) / (n - 3), ds = (i1 + t1) / (n - 3) - s0;
    for (;;) {
        // Interpolating count points gives count + 2 poles, and it is the poles that must stay
        // within the limit.
        if (count + 2 > CRV_EXTRACT_MAX_POINTS) return CRV_TOO_MANY_POINTS;
        {
            // The block ends before the check, so the scratch points of one round are gone before
            // the next, denser round appends its own.
            CrvScratchRows rows;
            for (int k = 0; k < count; ++k) {
                Point3d p;
                point_at(src, n, s0 + k * ds / (count - 1), &p);
                if (db_Create_Pole_C_Spline_Tmp(&p) < 0) return CRV_NO_ROW;
            }
            crv_scale_end_tangents(static_cast<int16_t>(count), rows.first);
            if (!crv_interpolate(static_cast<int16_t>(count), rows.first)) return CRV_TOO_MANY_POINTS;
        }
        // The search starts at the cut's start, and span and frac carry over from one middle to
        // the next, so each projection continues along the source from the last one.
        int16_t span = static_cast<int16_t>(src + i0);
        double frac = t0;
        bool found = true;
        for (int k = 0; k + 1 < count && found; ++k)
            found = crv_project_march(static_cast<int16_t>(k), 0.5, &span, &frac, n) != 0;
        crv_pole_count = static_cast<int16_t>(count + 2);
        if (found) return CRV_DONE;
        count += 2;
    }
}

// The start or end parameter of a trim differs from the curve's own end.
bool moved(int16_t i, double t, double end)
{
    // Comparing the sum makes (0, 1.0) and (1, 0.0) the same place.
    return std::fabs(i + t - end) > CRV_TRIM_END_TOL;
}

// The angle range an arc runs over, in the sense of its radius.
void arc_range(const ArcRec& a, double* lo, double* hi)
{
    // The sign of the radius gives the direction: positive runs to larger angles, negative to
    // smaller. With radius 5, start 4.712 and end 1.571 the end becomes 7.854. Equal angles become
    // a full turn.
    double a1 = a.end;
    if (a.radius > 0.0 && a1 - a.start <= 0.0) a1 += VM_TWO_PI;
    else if (a.radius < 0.0 && a1 - a.start >= 0.0) a1 -= VM_TWO_PI;
    *lo = std::min(a.start, a1);
    *hi = std::max(a.start, a1);
}

// Shifts an angle by a whole turn to lie in the arc's range, which may reach past two pi or below
// zero. In 4.712 to 7.854 the angle 0.5 becomes 6.783. The last choice, one turn below the given
// angle, is returned untested.
double into_range(double angle, double lo, double hi)
{
    if (in_interval_tol(angle, lo, hi, 0.0)) return angle;
    angle += VM_TWO_PI;
    if (in_interval_tol(angle, lo, hi, 0.0)) return angle;
    return angle - 2.0 * VM_TWO_PI;
}

}  // namespace

void model_transform_points(int32_t m, int16_t n, Point3d* points)
{
    // Points already in the current frame are left exactly as they are, without rounding from a
    // matrix product.
    if (m == db_current_model || n <= 0 || !points) return;
    double M[16];
    model_matrix(m, M);
    for (int k = 0; k < n; ++k) mat4_transform_point(&points[k], M, &points[k]);
}

void model_transform_box(FloatBox* out, const FloatBox* in, int32_t m)
{
    // The corners of an empty box must not be added, or the result would no longer be empty.
    if (m == db_current_model || box_is_empty(in)) {
        *out = *in;
        return;
    }
    double M[16];
    model_matrix(m, M);
    // Collected in a local box, so out may be the same box as in.
    FloatBox b;
    box_init(&b);
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the corner: k = 5 takes max x, min y and max z. All eight are needed
        // because a rotation can make any of them extreme; a unit square turned by 45 degrees
        // needs a box 1.414 wide.
        const Point3d corner = {(k & 1) ? in->max[0] : in->min[0], (k & 2) ? in->max[1] : in->min[1],
                                (k & 4) ? in->max[2] : in->min[2]};
        Point3d p;
        mat4_transform_point(&p, M, &corner);
        box_add_point(&b, &p);
    }
    *out = b;
}

int crv_load_poles_model(int16_t type, int32_t row)
{
    // Loads at the caller's crv_first_pole and moves the poles there. The basis weights sum to 1,
    // so moving the poles moves the whole curve with them.
    if (!crv_load_poles(type, row)) return 0;
    model_transform_points(element_model(type, row), crv_pole_count, fdescr + crv_first_pole);
    return 1;
}

int crv_resample(int16_t f, int16_t m, int16_t d)
{
    // d poles already interpolate d - 2 knot points, so there is nothing to redo.
    if (m == d - 2) return 1;
    // m needs at least 2 because the step divides by m - 1. The new poles are range checked
    // separately, since m + 2 may exceed d.
    if (!fdescr || d < CRV_MIN_POLES || m < 2 || !fd_range_ok(f, d, FD_DESCR_POINTS) ||
        !fd_range_ok(f, m + 2, FD_DESCR_POINTS) || !db_type_open(DB_POLE_C_SPLINE))
        return 0;
    InterpState saved;
    CrvScratchRows rows;
    const int32_t s = rows.first;
    crv_start_tangent_on = crv_end_tangent_on = 1;
    // The points, and the end derivatives below, are read out before the interpolation writes its
    // poles over the source at entry f.
    for (int k = 0; k < m; ++k) {
        Point3d p;
        point_at(f, d, static_cast<double>(k) / (m - 1), &p);
        if (db_Create_Pole_C_Spline_Tmp(&p) < 0) return 0;
    }
    const double scale = static_cast<double>(d - 2) / m;
    crv_eval_deriv1(f, 0.0, &crv_start_tangent);
    // This is the knot after the last span. At t = 0 only three poles are used, so with d = 6 and
    // f = 0 span 3 reads entries 3 to 5 and stays inside the curve.
    crv_eval_deriv1(static_cast<int16_t>(f + d - 3), 0.0, &crv_end_tangent);
    vec3_scale(&crv_start_tangent, scale);
    vec3_scale(&crv_end_tangent, scale);
    crv_first_pole = f;
    return crv_interpolate(m, s);
}

int crv_load_resampled(int16_t f, int16_t m, int16_t type, int32_t row)
{
    crv_first_pole = f;
    if (!fdescr || !fd_range_ok(f, CRV_MIN_POLES, FD_DESCR_POINTS)) return 0;
    int ok = 0;
    if (type == DB_SEGMENT || type == DB_C_SPLINE) {
        ok = crv_load_poles(type, row) && crv_resample(f, m, crv_pole_count);
        crv_first_pole = f;
    } else if (type == DB_ARC) {
        const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, row));
        if (a && crv_arc_to_poles_n(m, a->radius, a->start, a->end, 0, 0.0, 0.0)) {
            const Point3d c = {a->cx, a->cy, a->cz};
            // The arc's poles come in its own plane about the origin. They are turned first and
            // then shifted; the other order would swing the centre around the origin as well.
            for (int k = 0; k < m + 2; ++k) {
                Point3d& p = fdescr[f + k];
                mat3_transform(&p, a->orient, &p);
                vec3_add(&p, &c);
            }
            ok = 1;
        }
    }
    // crv_resample leaves the count to its caller. After a failure the count is not meaningful.
    if (ok) crv_pole_count = static_cast<int16_t>(m + 2);
    return ok;
}

int crv_load_resampled_model(int16_t f, int16_t m, int16_t type, int32_t row)
{
    if (!crv_load_resampled(f, m, type, row)) return 0;
    model_transform_points(element_model(type, row), static_cast<int16_t>(m + 2), fdescr + f);
    return 1;
}

int crv_end_derivative(int16_t type, int32_t row, int16_t end, double* x, double* y, double* z)
{
    if (!crv_load_poles_model(type, row)) return 0;
    Point3d d;
    // The end is the last knot, evaluated at t = 0 of the span after the last: with 6 poles it is
    // (P5 - P3) / 2. The derivative is per unit of span parameter.
    const int16_t span = static_cast<int16_t>(crv_first_pole + (end ? crv_pole_count - 3 : 0));
    crv_eval_deriv1(span, 0.0, &d);
    *x = d.x;
    *y = d.y;
    *z = d.z;
    return 1;
}

// Radius |D1|^3 / |D1 x D2|; a straight place has none.
int crv_curvature_radius(int16_t type, int32_t row, double s, double* x, double* y, double* z,
                         double* dx, double* dy, double* dz, double* radius)
{
    if (!crv_load_poles_model(type, row)) return CRV_NO_POLES;
    int16_t span = 0;
    const double t = param_split((crv_pole_count - 3) * std::clamp(s, 0.0, 1.0), &span);
    span = static_cast<int16_t>(span + crv_first_pole);
    Point3d p, d1, d2, c;
    crv_eval_point(span, t, &p);
    crv_eval_deriv1(span, t, &d1);
    crv_eval_deriv2(span, t, &d2);
    vec3_cross(&c, &d1, &d2);
    const double k = vec3_length(&c);
    // Written as a negated comparison so that a NaN also counts as straight. The outputs are
    // untouched in that case.
    if (!(k >= CRV_ZERO_LENGTH)) return CRV_STRAIGHT;
    // With |D1| = 2 and |D1 x D2| = 4 the radius is 8 / 4 = 2. Stretching the parameter scales
    // both terms by the same cube, so derivatives per span serve as they are.
    const double l = vec3_length(&d1);
    *x = p.x;
    *y = p.y;
    *z = p.z;
    *dx = d1.x;
    *dy = d1.y;
    *dz = d1.z;
    *radius = l * l * l / k;
    return CRV_DONE;
}

int crv_extract(int16_t n, int16_t i0, double t0, int16_t i1, double t1)
{
    const int src = CRV_SECOND_CURVE;
    if (!fdescr || n < CRV_MIN_POLES || !fd_range_ok(src, n, FD_DESCR_POINTS) ||
        !param_ok(n, i0, t0) || !param_ok(n, i1, t1))
        return CRV_TOO_MANY_POINTS;
    // These switches and crv_first_pole stay set after the return; unlike crv_resample, no guard
    // puts them back.
    crv_start_tangent_on = crv_end_tangent_on = 1;
    crv_first_pole = 0;
    const double ktol = crv_knot_tolerance();
    // An end on a knot moves to the close of the span before, and a start on a knot to the opening
    // of the span after. So (1, 1.0) to (3, 0.0) becomes (2, 0.0) to (2, 1.0) and takes the exact
    // single-span branch below.
    if (i1 > 0 && std::fabs(t1) < ktol) {
        --i1;
        t1 = 1.0;
    }
    if (i0 < n - 3 && std::fabs(t0 - 1.0) < ktol) {
        ++i0;
        t0 = 0.0;
    }
    // A piece without length becomes four equal poles, a valid curve that stays at one point.
    if (std::fabs((i0 + t0) - (i1 + t1)) < ktol) {
        Point3d p;
        crv_eval_point(static_cast<int16_t>(src + i0), t0, &p);
        for (int k = 0; k < CRV_MIN_POLES; ++k) fdescr[k] = p;
        crv_pole_count = CRV_MIN_POLES;
        return CRV_DONE;
    }
    if (i0 == i1) {
        // The exact cubic piece: starts at A with derivative dA, ends at B
        // with dB (both scaled to the new parameter).
        const int16_t span = static_cast<int16_t>(src + i0);
        Point3d A, B, dA, dB;
        crv_eval_point(span, t0, &A);
        crv_eval_point(span, t1, &B);
        crv_eval_deriv1(span, t0, &dA);
        crv_eval_deriv1(span, t1, &dB);
        // The new parameter runs over 0 to 1 while the old one covers t1 - t0, so a piece from
        // 0.25 to 0.75 has its derivatives halved. With t1 below t0 the piece runs backwards.
        vec3_scale(&dA, t1 - t0);
        vec3_scale(&dB, t1 - t0);
        Point3d& P0 = fdescr[0];
        Point3d& P1 = fdescr[1];
        // Solves (P0 + 4P1 + P2)/6 = A, (P2 - P0)/2 = dA, (P1 + 4P2 + P3)/6 = B and (P3 - P1)/2 =
        // dB. For A = 0, B = 1, dA = dB = 1 the poles are -1, 0, 1, 2.
        P0 = {2.0 * B.x - A.x - (7.0 * dA.x + 2.0 * dB.x) / 3.0,
              2.0 * B.y - A.y - (7.0 * dA.y + 2.0 * dB.y) / 3.0,
              2.0 * B.z - A.z - (7.0 * dA.z + 2.0 * dB.z) / 3.0};
        P1 = {2.0 * A.x - B.x + (2.0 * dA.x + dB.x) / 3.0, 2.0 * A.y - B.y + (2.0 * dA.y + dB.y) / 3.0,
              2.0 * A.z - B.z + (2.0 * dA.z + dB.z) / 3.0};
        fdescr[2] = {P0.x + 2.0 * dA.x, P0.y + 2.0 * dA.y, P0.z + 2.0 * dA.z};
        fdescr[3] = {P1.x + 2.0 * dB.x, P1.y + 2.0 * dB.y, P1.z + 2.0 * dB.z};
        crv_pole_count = CRV_MIN_POLES;
        return CRV_DONE;
    }
    if (i1 - i0 + 2 < 2) return CRV_TOO_MANY_POINTS;   // the start lies past the end
    if (!db_type_open(DB_POLE_C_SPLINE)) return CRV_NO_ROW;
    return extract_spans(n, i0, t0, i1, t1);
}

int crv_trim_element(int16_t type, int32_t row, int16_t i0, double t0, int16_t i1, double t1)
{
    if (type == DB_SEGMENT) return segment_trim(row, i0, t0, i1, t1);
    if (type == DB_ARC) return arc_trim(row, i0, t0, i1, t1);
    if (type == DB_C_SPLINE) return cspline_trim(row, i0, t0, i1, t1);
    return CRV_TYPE_NOT_HANDLED;
}

int segment_trim(int32_t row, int16_t i0, double t0, int16_t i1, double t1)
{
    const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, row));
    if (!s || !fdescr) return CRV_NO_POLES;
    SegmentRec r = *s;
    const Point3d a = {r.sx, r.sy, r.sz}, b = {r.ex, r.ey, r.ez};
    crv_segment_poles(&a, &b, 0);
    Point3d p;
    // An end that has not moved keeps its stored coordinates bit for bit. Both ends are evaluated
    // from the poles of the original segment, so moving the start does not affect the end.
    if (moved(i0, t0, 0.0)) {
        crv_eval_point(i0, t0, &p);
        r.sx = p.x;
        r.sy = p.y;
        r.sz = p.z;
    }
    if (moved(i1, t1, 1.0)) {
        crv_eval_point(i1, t1, &p);
        r.ex = p.x;
        r.ey = p.y;
        r.ez = p.z;
    }
    return db_Update_Segment(row, &r) < 0 ? CRV_NO_POLES : CRV_DONE;
}

int arc_trim(int32_t row, int16_t i0, double t0, int16_t i1, double t1)
{
    const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, row));
    if (!a) return CRV_NO_POLES;
    ArcRec r = *a;
    crv_first_pole = 0;
    // These poles have neither the orientation nor the centre applied, so the angle of an
    // evaluated (x, y) about the origin is directly an arc angle.
    if (!crv_arc_to_poles(r.radius, r.start, r.end, 0, 0.0, 0.0)) return CRV_NO_POLES;
    const double end = crv_pole_count - 3;
    double lo, hi;
    // The range comes from the untrimmed arc, and both new angles are brought into it.
    arc_range(r, &lo, &hi);
    double start_angle = r.start, end_angle = r.end;
    Point3d p;
    if (moved(i0, t0, 0.0)) {
        crv_eval_point(i0, t0, &p);
        start_angle = into_range(vec2_angle(p.x, p.y), lo, hi);
    }
    if (moved(i1, t1, end)) {
        crv_eval_point(i1, t1, &p);
        end_angle = into_range(vec2_angle(p.x, p.y), lo, hi);
    }
    r.start = start_angle;
    r.end = end_angle;
    return db_Update_Arc_3d(row, &r) < 0 ? CRV_NO_POLES : CRV_DONE;
}

int cspline_trim(int32_t row, int16_t i0, double t0, int16_t i1, double t1)
{
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (!c) return CRV_NO_POLES;
    // Loaded where crv_extract expects its source, and without the model transform, because the
    // result is stored back in the element's own frame.
    crv_first_pole = CRV_SECOND_CURVE;
    const int loaded = crv_load_poles(DB_C_SPLINE, row);
    crv_first_pole = 0;
    if (!loaded) return CRV_NO_POLES;
    const int r = crv_extract(crv_pole_count, i0, t0, i1, t1);
    if (r != CRV_DONE) return r;
    // The new poles go to the end of the table as one consecutive run. If one cannot be appended,
    // the row count is set back and the C_Spline still names its old poles.
    const int32_t first = db_types[DB_POLE_C_SPLINE].row_count;
    for (int k = 0; k < crv_pole_count; ++k)
        if (db_Create_Pole_C_Spline_Tmp(&fdescr[k]) < 0) {
            db_types[DB_POLE_C_SPLINE].row_count = first;
            return CRV_NO_ROW;
        }
    CSplineRec rec = *static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    rec.pole_count = crv_pole_count;
    rec.first_pole = first;
    if (db_Modify_C_Spline(row, &rec) < 0) return CRV_NO_ROW;
    crv_update_box(row);
    return CRV_DONE;
}

int crv_param_of_point(int16_t type, int32_t row, int16_t* span, double* frac, int16_t start_span,
                       double start_frac, int16_t* found, int16_t method, double g, double h)
{
    *found = 0;
    // A return of CRV_DONE with *found still 0 means the query was valid but gave no parameter.
    if (method < 0 || method > 3) return CRV_BAD_METHOD;
    crv_first_pole = 0;
    if (!crv_load_poles_model(type, row)) return CRV_NO_POLES;
    const int16_t n = crv_pole_count;
    switch (method) {
    case 0:
        if (!std::isfinite(g)) return CRV_DONE;
        *frac = param_split((n - 3) * std::clamp(g, 0.0, 1.0), span);
        *found = 1;
        break;
    case 1: {
        // The coordinate is truncated, so 1.7 means y; a NaN fails the test.
        if (!(g >= 0.0 && g < 3.0)) return CRV_DONE;
        const int c = static_cast<int>(g);
        // Each span is tried from its start, middle and end. The first success in the lowest span
        // wins, so further places with the same coordinate are not reported.
        for (int i = 0; i + 3 < n && !*found; ++i)
            for (double t : {0.0, 0.5, 1.0})
                if (crv_newton_coord(static_cast<int16_t>(i), t, c, h)) {
                    *span = static_cast<int16_t>(i);
                    *frac = newton_x[0];
                    *found = 1;
                    break;
                }
        break;
    }
    case 2:
        *found = static_cast<int16_t>(
            crv_param_at_length(start_span, start_frac, span, frac, 1.0, g, crv_speed));
        break;
    case 3: {
        // The other element: its type in h, its row in g. The host's
        // matrix hook maps both curves; it gives the identity here.
        if (!(h >= INT16_MIN && h <= INT16_MAX && g >= INT32_MIN && g <= INT32_MAX)) return CRV_NO_POLES;
        db_hook_get_matrix();
        crv_first_pole = CRV_SECOND_CURVE;
        const int loaded = crv_load_poles_model(static_cast<int16_t>(h), static_cast<int32_t>(g));
        crv_first_pole = 0;
        if (!loaded) return CRV_NO_POLES;
        // The second load has overwritten crv_pole_count, so its value is kept as nb and the first
        // curve's count is put back.
        const int16_t nb = crv_pole_count;
        crv_pole_count = n;
        double pa = -1.0, pb = -1.0, dist = 0.0;
        const double tol = CRV_CROSSING_TOL_FACTOR * tol_base;
        if (crv_offset_intersect_2d(n, nb, 0.0, 0.0, &pa, &pb, &dist, tol) && dist < tol) {
            *frac = param_split(pa, span);
            *found = 1;
        }
        break;
    }
    }
    return CRV_DONE;
}
