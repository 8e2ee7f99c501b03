/*
 * Builds uniform cubic pole lists from points, from an IGES entity or from a stored curve row, and
 * evaluates such lists at even parameters. Lines, arcs and points are computed from their
 * parameters and then placed, while the converted types are read back from the row their entity
 * names. Results go to the shared array fdescr or to a block the caller owns. A later call that
 * fills fdescr overwrites the earlier poles, so they must be used or copied first. An answer of 0
 * means there is no result.
 */
#include "igesimport/convert/cnv_poles.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

namespace {

constexpr int32_t T_ARC = 100;
constexpr int32_t T_CONIC = 104;
constexpr int32_t T_LINE = 110;
constexpr int32_t T_PARAMETRIC = 112;
constexpr int32_t T_POINT = 116;
constexpr int32_t T_BSPLINE = 126;
// An arc of a smaller radius gives no poles; its end angle is raised by
// full turns until it lies this far past the start.
constexpr double ARC_MIN_RADIUS = 1e-4;
constexpr double ARC_MIN_SPAN = 1e-4;
// resample_poles: parameters this near 0 or 1 are the curve's ends.
constexpr double RESAMPLE_END_TOL = 1e-8;

// Poles of a C_Spline row into out (n of them); false when the table is
// closed, holds no row or the row is missing.
bool read_stored(int32_t row, Point3d* out, int32_t room, int32_t* n)
{
    *n = 0;
    if (!db_type_open(DB_C_SPLINE) || db_types[DB_C_SPLINE].row_count <= 0) return false;
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    // A curve with more poles than room is refused outright, never cut short.
    if (!c || c->pole_count <= 0 || c->pole_count > room) return false;
    for (int32_t k = 0; k < c->pole_count; ++k) {
        const Point3d* p = static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, c->first_pole + k));
        if (!p) return false;
        // A missing later row leaves out partly written, but *n stays 0, so callers must go by the
        // count.
        out[k] = *p;
    }
    *n = c->pole_count;
    return true;
}

int32_t stored_count(int32_t row)
{
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    return c ? c->pole_count : 0;
}

// The entity's matrix and, in drawing mode, its view, on n poles.
void place(const IgesEntity* e, IgesEntity* head, Point3d* poles, int32_t n)
{
    // The matrix acts first and the view placement on its result; swapping them would give other
    // coordinates.
    const double* m = igs_entity_matrix(e);
    IgsViewPlacement v;
    const bool placed = igs_view_placement(head, e->view, &v) == 1;
    for (int32_t k = 0; k < n; ++k) {
        Point3d& p = poles[k];
        igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, m);
        if (placed) igs_view_place_point(&v, &p.x, &p.y, &p.z);
    }
}

// The poles of a converted curve into out (room for `room`), by type.
int32_t poles_of(const IgesEntity* e, IgesEntity* head, Point3d* out, int32_t room)
{
    if (!e || !out) return 0;
    const double* v = e->params;
    // Curves converted before read their curve splines; the others their
    // parameters.
    const bool stored = e->type == T_CONIC || e->type == T_PARAMETRIC || e->type == T_BSPLINE ||
                        e->type == IGS_BSPLINE_PIECE || e->type == IGS_POINTS_PIECE ||
                        e->type == IGS_POINTS_CURVE;
    // Only the types computed below need parameters; a stored curve can do without them.
    if (!v && !stored) return 0;
    switch (e->type) {
    case T_ARC: {
        const double zt = param_value(v, 1), xc = param_value(v, 2), yc = param_value(v, 3);
        const double xs = param_value(v, 4), ys = param_value(v, 5);
        const double xe = param_value(v, 6), ye = param_value(v, 7);
        // The radius comes from the start point alone. The end point supplies only an angle, so an
        // end at a slightly different distance does not change the circle.
        const double R = std::hypot(xs - xc, ys - yc);
        // Written as a negated comparison so that a NaN radius is refused too.
        if (!(R >= ARC_MIN_RADIUS)) return 0;
        const double a0 = angle_2d(xc, yc, xs, ys);
        // With a0 = 3.0 and a1 = 1.0 the end becomes 7.283. Coinciding start and end points give
        // a1 = a0 + 2 pi, a full circle rather than an empty arc.
        double a1 = angle_2d(xc, yc, xe, ye);
        while (a1 < a0 || std::fabs(a1 - a0) < ARC_MIN_SPAN) a1 += VM_TWO_PI;
        crv_first_pole = 0;
        if (!crv_arc_to_poles(R, a0, a1, 0, zt, zt) || crv_pole_count > room) return 0;
        const int32_t n = crv_pole_count;
        // The arc was built around the origin, so the centre is added here, before the entity's
        // matrix is applied.
        for (int32_t k = 0; k < n; ++k) out[k] = {fdescr[k].x + xc, fdescr[k].y + yc, fdescr[k].z};
        place(e, head, out, n);
        return n;
    }
    case T_LINE: {
        if (room < 4) return 0;
        const Point3d P = {param_value(v, 1), param_value(v, 2), param_value(v, 3)};
        const Point3d Q = {param_value(v, 4), param_value(v, 5), param_value(v, 6)};
        // (5P - Q)/4 twice and (5Q - P)/4 twice: the curve runs from P to Q.
        const Point3d E0 = {(5 * P.x - Q.x) / 4, (5 * P.y - Q.y) / 4, (5 * P.z - Q.z) / 4};
        const Point3d E1 = {(5 * Q.x - P.x) / 4, (5 * Q.y - P.y) / 4, (5 * Q.z - P.z) / 4};
        // On one axis with P = 0 and Q = 4 the poles are -1, -1, 5, 5. The span starts at (-1 - 4
        // + 5) / 6 = 0 and ends at (-1 + 20 + 5) / 6 = 4.
        out[0] = out[1] = E0;
        out[2] = out[3] = E1;
        place(e, head, out, 4);
        return 4;
    }
    case T_POINT: {
        if (room < 4) return 0;
        Point3d p = {param_value(v, 1), param_value(v, 2), param_value(v, 3)};
        igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, igs_entity_matrix(e));
        // Four equal poles make a span that stays on the point, so callers can treat it like a
        // curve.
        std::fill(out, out + 4, p);
        return 4;
    }
    case T_CONIC:
    case T_PARAMETRIC:
    case T_BSPLINE:
    case IGS_BSPLINE_PIECE:
    case IGS_POINTS_PIECE:
    case IGS_POINTS_CURVE: {
        int32_t n = 0;
        // Stored poles are handed over as they are; neither matrix nor view is applied here.
        return read_stored(e->element_row, out, room, &n) ? n : 0;
    }
    default:
        return 0;
    }
}

// Poles an entity may give at most, for sizing a block.
int32_t poles_room(const IgesEntity* e)
{
    switch (e ? e->type : 0) {
    case T_LINE:
    case T_POINT: return 4;
    case T_ARC: return CRV_ARC_MAX_POINTS + 2;
    // Exact for a stored curve. A type poles_of does not handle may get room here as well, and
    // poles_of then answers 0.
    default: return stored_count(e ? e->element_row : -1);
    }
}

}  // namespace

int interpolate_poles(const Point3d* points, int32_t n, const Point3d* start_tangent,
                      const Point3d* end_tangent, int start_on, int end_on)
{
    // The upper bound keeps n + 2, the pole count, within 16 bits.
    if (n < 2 || !points || n > INT16_MAX - 2 || !fdescr) return 0;
    crv_start_tangent_on = static_cast<int16_t>(start_on ? 1 : 0);
    crv_end_tangent_on = static_cast<int16_t>(end_on ? 1 : 0);
    // The points are only scratch rows at the end of the table. Success and failure both set the
    // count back to s, so the rows must not be used after the call.
    const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
    for (int32_t k = 0; k < n; ++k)
        if (db_Create_Pole_C_Spline_Tmp(&points[k]) < 0) {
            db_types[DB_POLE_C_SPLINE].row_count = s;
            return 0;
        }
    crv_start_tangent = start_tangent ? *start_tangent : Point3d{0, 0, 0};
    crv_end_tangent = end_tangent ? *end_tangent : Point3d{0, 0, 0};
    crv_first_pole = 0;
    // Works on the tangents held in the globals, so it must follow their assignment and precede
    // the interpolation.
    crv_scale_end_tangents(static_cast<int16_t>(n), s);
    const int ok = crv_interpolate(static_cast<int16_t>(n), s);
    db_types[DB_POLE_C_SPLINE].row_count = s;
    // Five points, for example, bound four spans and give seven poles.
    return ok ? n + 2 : 0;
}

int interpolate_poles_copy(const Point3d* points, int32_t n, const Point3d* start_tangent,
                           const Point3d* end_tangent, int start_on, int end_on, Point3d** out,
                           int32_t* count)
{
    *out = nullptr;
    *count = 0;
    const int m = interpolate_poles(points, n, start_tangent, end_tangent, start_on, end_on);
    if (m == 0) return 0;
    Point3d* block = static_cast<Point3d*>(s_lib_alloc(static_cast<uint32_t>(m), sizeof(Point3d), CNV_TAG_POLES));
    if (!block) return 0;
    // Copied at once, because the next interpolation reuses fdescr.
    std::copy(fdescr, fdescr + m, block);
    *out = block;
    *count = m;
    return 1;
}

int32_t curve_poles(const IgesEntity* entity, IgesEntity* head)
{
    if (!fdescr) return 0;
    const int32_t room = poles_room(entity);
    if (room <= 0 || room > FD_DESCR_POINTS) return 0;
    // poles_of writes here and not straight into fdescr, since its arc case uses fdescr as working
    // space.
    std::vector<Point3d> tmp(static_cast<size_t>(room));
    const int32_t n = poles_of(entity, head, tmp.data(), room);
    std::copy(tmp.begin(), tmp.begin() + n, fdescr);
    crv_first_pole = 0;
    return n;
}

int curve_poles_copy(const IgesEntity* entity, IgesEntity* head, int32_t* count, Point3d** out)
{
    *count = 0;
    *out = nullptr;
    // An arc is interpolated in fdescr anyway; its block takes what it gave.
    const bool arc = entity && entity->type == T_ARC;
    // An arc is computed before allocating, so its block has the exact size and not the maximum.
    const int32_t made = arc ? curve_poles(entity, head) : 0;
    const int32_t room = arc ? made : poles_room(entity);
    if (room <= 0) return 0;
    Point3d* block = static_cast<Point3d*>(
        s_lib_alloc(static_cast<uint32_t>(room), sizeof(Point3d), CNV_TAG_CURVE_POLES));
    if (!block) return 0;
    if (arc) std::copy(fdescr, fdescr + made, block);
    const int32_t n = arc ? made : poles_of(entity, head, block, room);
    // The block is freed here and the outputs stay null, so the caller has nothing to release.
    if (n == 0) {
        s_lib_free(block, CNV_TAG_CURVE_POLES);
        return 0;
    }
    *count = n;
    *out = block;
    return 1;
}

// The row comes from the caller, not from the entity, so any curve row can be read. After a
// failure fdescr may hold some of the poles.
int32_t stored_curve_poles(const IgesEntity*, int32_t row, IgesEntity*)
{
    int32_t n = 0;
    if (!fdescr || !read_stored(row, fdescr, FD_DESCR_POINTS, &n)) return 0;
    crv_first_pole = 0;
    return n;
}

int stored_curve_poles_copy(const IgesEntity*, int32_t row, IgesEntity*, int32_t* count,
                            Point3d** out)
{
    *count = 0;
    *out = nullptr;
    const int32_t room = stored_count(row);
    if (room <= 0) return 0;
    Point3d* block = static_cast<Point3d*>(
        s_lib_alloc(static_cast<uint32_t>(room), sizeof(Point3d), CNV_TAG_CURVE_POLES));
    if (!block) return 0;
    int32_t n = 0;
    if (!read_stored(row, block, room, &n)) {
        s_lib_free(block, CNV_TAG_CURVE_POLES);
        return 0;
    }
    *count = n;
    *out = block;
    return 1;
}

int resample_poles(const Point3d* poles, int32_t n, int32_t k, Point3d** out)
{
    *out = nullptr;
    // A uniform cubic needs four poles; k points need k >= 2 for a step.
    if (!poles || n < 4 || k < 2) return 0;
    Point3d* block = static_cast<Point3d*>(s_lib_alloc(static_cast<uint32_t>(k), sizeof(Point3d), CNV_TAG_POINTS));
    if (!block) return 0;
    const double step = 1.0 / (k - 1);
    double t = 0.0;
    for (int32_t j = 0; j < k; ++j, t += step) {
        // Adding step repeatedly drifts, so the last point is put at exactly 1.
        const double u = j == k - 1 ? 1.0 : t;
        int16_t span;
        double f;
        if (std::fabs(u) <= RESAMPLE_END_TOL) {
            span = 0;
            f = 0.0;
        } else if (std::fabs(u - 1.0) <= RESAMPLE_END_TOL) {
            // The end belongs to the last span at f = 1; a span n - 3 would need a pole past the
            // list.
            span = static_cast<int16_t>(n - 4);
            f = 1.0;
        } else {
            // n poles have n - 3 spans. With n = 6 and k = 5, u = 0.5 gives 1.5, the middle of
            // span 1.
            f = param_split(u * (n - 3), &span);
            // Keeps span + 3 inside the pole list.
            span = static_cast<int16_t>(std::clamp<int32_t>(span, 0, n - 4));
        }
        double b[4];
        crv_basis(f, &b[0], &b[1], &b[2], &b[3]);
        Point3d p = {0, 0, 0};
        for (int i = 0; i < 4; ++i) vec3_add_scaled(&p, &poles[span + i], b[i]);
        block[j] = p;
    }
    *out = block;
    return 1;
}
