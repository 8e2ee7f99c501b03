/*
 * Turns planes, ruled surfaces, tabulated cylinders and surfaces of revolution into stored spline
 * surfaces. The igs_convert functions read the parameters, look up the entities they refer to and
 * hand plain geometry to a worker; the worker reduces curves to pole lists, resamples these into
 * rows of equal length and gives the rows to surface_from_rows. A polyline or a split curve can
 * yield several surfaces, so the workers return how many were made, 0 meaning none. Planes have no
 * extent of their own: their patch is sized from boundary points, which are then projected back as
 * a trim contour. Work arrays, the current surface and table row counts are shared, so surfaces
 * are built one after another.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_swept.h"

#include <algorithm>
#include <cmath>

#include "igesimport/convert/cnv_copious.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_curves.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_invert.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/units.h"

namespace {

using namespace srf_types;

constexpr int32_t FORM_BOUNDED_PLANE = 1;

// Plane frames: coefficients and frame vectors shorter than this do not
// count; the frame points' spread; how far a boundary point may lie off
// the plane.
constexpr double PLANE_MIN = 1e-5;
constexpr double PLANE_FRAME_SIZE = 100.0;
constexpr double PLANE_OFF_TOL = 0.01;
// Boundary chords are projected at w = 0, 0.2, ... while w < 1.02, within
// 0.05 x unit_factor.
constexpr double BOUNDARY_STEP = 0.2;
// The end of a chord must be among its samples even when adding 0.2 five times does not give
// exactly 1. The margin allows for that and still excludes 1.2, so a chord gives six points.
constexpr double BOUNDARY_END = 1.02;
constexpr double PROJECT_FACTOR = 0.05;
// Boundary arcs: a radius at most this gives no points; chords within
// 0.005 x unit_factor; a sweep shorter than this is a full turn.
constexpr double ARC_MIN_RADIUS = 1e-5;
constexpr double ARC_CHORD_FACTOR = 0.005;
constexpr double ARC_MIN_SWEEP = 1e-4;
// Points within 1e-4 x unit_factor are one point to the straightness test.
constexpr double STRAIGHT_FACTOR = 0.0001;
// A generatrix or axis with every coordinate at most this is no vector.
constexpr double SWEEP_MIN = 0.001;
// Surfaces of revolution: 30 steps, at most 12 degrees, at least 1e-6.
constexpr double REVOLUTION_STEPS = 30.0;
// One full turn in 30 steps, so the cap takes effect only for sweeps of more than one turn.
constexpr double REVOLUTION_MAX_STEP = 0.20943951023931953;
constexpr double REVOLUTION_MIN_STEP = 1e-6;
// A line's poles are resampled at its two ends.
constexpr int32_t LINE_SAMPLES = 2;

// ------------------------------------------------------------ poles

bool poles_of(const IgesEntity* e, IgesEntity* head, std::vector<Point3d>* out)
{
    // The block belongs to the caller of curve_poles_copy, so it is copied and released at once. A
    // cubic needs 4 poles; with fewer, or with a pole that is not finite, the answer is false
    // although out has been filled.
    out->clear();
    int32_t n = 0;
    Point3d* block = nullptr;
    if (!e || !curve_poles_copy(e, head, &n, &block)) return false;
    out->assign(block, block + n);
    s_lib_free(block, CNV_TAG_CURVE_POLES);
    return n >= 4 && cnv_finite_poles(out->data(), n);
}

bool stored_poles_of(int32_t row, std::vector<Point3d>* out)
{
    // The same contract as poles_of, for a curve already stored in a table row, with no entity
    // behind it.
    out->clear();
    int32_t n = 0;
    Point3d* block = nullptr;
    if (!stored_curve_poles_copy(nullptr, row, nullptr, &n, &block)) return false;
    out->assign(block, block + n);
    s_lib_free(block, CNV_TAG_CURVE_POLES);
    return n >= 4 && cnv_finite_poles(out->data(), n);
}

bool samples(const std::vector<Point3d>& poles, int32_t k, std::vector<Point3d>* out)
{
    // More samples than a work row can hold are refused before resampling, and out is then left
    // empty.
    out->clear();
    Point3d* block = nullptr;
    if (k > SRF_MAX_ROWS ||
        !resample_poles(poles.data(), static_cast<int32_t>(poles.size()), k, &block))
        return false;
    out->assign(block, block + k);
    s_lib_free(block, CNV_TAG_POINTS);
    return true;
}

// Samples a curve of n poles gets: its ends for a line, else 2n - 3.
int32_t sample_count(const IgesEntity* e, int32_t n)
{
    // Example: 4 poles give 5 samples and 10 poles give 17. A straight line is fully described by
    // its 2 ends.
    return e && e->type == T_LINE ? LINE_SAMPLES : 2 * n - 3;
}

// The straight 4-pole curve from a to b.
std::vector<Point3d> segment_poles(const Point3d& a, const Point3d& b)
{
    // A uniform cubic with its end pole doubled starts at (5 E0 + E1) / 6, not at E0, so the poles
    // are pushed outward to make the curve end exactly on a and b. Example on one axis: a = 0 and
    // b = 4 give E0 = -1 and E1 = 5; the start is (-5 + 5) / 6 = 0 and the end (-1 + 25) / 6 = 4.
    const Point3d E0 = {(5 * a.x - b.x) / 4, (5 * a.y - b.y) / 4, (5 * a.z - b.z) / 4};
    const Point3d E1 = {(5 * b.x - a.x) / 4, (5 * b.y - a.y) / 4, (5 * b.z - a.z) / 4};
    return {E0, E0, E1, E1};
}

Point3d lerp(const Point3d& a, const Point3d& b, double w)
{
    return {(1 - w) * a.x + w * b.x, (1 - w) * a.y + w * b.y, (1 - w) * a.z + w * b.z};
}

bool is_split(const IgesEntity* e)
{
    return e && (e->type == IGS_BSPLINE_SPLIT || e->type == IGS_POINTS_SPLIT);
}

bool is_polyline(const IgesEntity* e)
{
    return e && e->type == IGS_DONE_POLYLINE;
}

bool in_kinds(const IgesEntity* e, std::initializer_list<int32_t> kinds)
{
    return e && std::find(kinds.begin(), kinds.end(), e->type) != kinds.end();
}

// A rail, directrix or generatrix as one pole list: a curve's own poles;
// a polyline's vertices each three times (the uniform cubic of those poles
// is the polyline itself); a split curve's pieces sampled and interpolated
// as one curve. *count receives the samples it asks for.
bool one_pole_list(const IgesEntity* e, IgesEntity* head, std::vector<Point3d>* out, int32_t* count)
{
    out->clear();
    if (is_polyline(e)) {
        std::vector<Point3d> pts;
        if (!srf_polyline_points(e, &pts) || pts.size() < 2) return false;
        if (polyline_is_straight(pts)) {
            *out = segment_poles(pts.front(), pts.back());
            *count = LINE_SAMPLES;
            return true;
        }
        // Tripled poles hold the curve to the vertex, and the spans between two vertices stay on
        // their segment. Example: 3 vertices give 9 poles and ask for 15 samples.
        for (const Point3d& p : pts) out->insert(out->end(), 3, p);
        *count = 2 * static_cast<int32_t>(out->size()) - 3;
        return true;
    }
    // One bad piece fails the whole curve here, since a gap would be bridged by the interpolation.
    // Example: two pieces of 5 poles give 7 samples each, 13 together without the repeated joint,
    // and so 15 poles.
    if (is_split(e)) {
        std::vector<Point3d> all, poles, s;
        for (IgesEntity* piece : srf_pieces(e)) {
            if (!piece || !poles_of(piece, head, &poles) ||
                !samples(poles, 2 * static_cast<int32_t>(poles.size()) - 3, &s))
                return false;
            const size_t skip = all.empty() ? 0 : 1;   // the joint is the last point already
            all.insert(all.end(), s.begin() + static_cast<long>(skip), s.end());
        }
        if (all.size() < 2 || all.size() > static_cast<size_t>(SRF_MAX_ROWS)) return false;
        if (interpolate_poles(all.data(), static_cast<int32_t>(all.size()), nullptr, nullptr, 0, 0) == 0)
            return false;
        // The interpolation leaves its n + 2 poles in the shared array fdescr, so they are copied
        // out before another interpolation can overwrite them.
        out->assign(fdescr, fdescr + all.size() + 2);
        *count = static_cast<int32_t>(all.size());
        return true;
    }
    if (!poles_of(e, head, out)) return false;
    *count = sample_count(e, static_cast<int32_t>(out->size()));
    return true;
}

// ------------------------------------------------------------ planes

double plane_distance(double A, double B, double C, double D, const Point3d& p)
{
    // The division brings the distance to model units for coefficients of any scale. The normal
    // must not be zero; igs_convert_plane ensures this by calling plane_frame_points first.
    return std::fabs(A * p.x + B * p.y + C * p.z - D) / std::sqrt(A * A + B * B + C * C);
}

// Boundary points of a plane's bounding curve: a 100, a 106 or a 102 of
// those and 110 lines. False for any other curve or member.
bool plane_boundary_points(const IgesEntity* c, IgesEntity* head, std::vector<Point3d>* out)
{
    out->clear();
    if (!c) return false;
    // Pass 1 has made a polyline of a copious-data curve.
    if (is_polyline(c)) return srf_polyline_points(c, out) && !out->empty();
    if (!c->params) return false;
    if (c->type == T_ARC || c->type == T_COPIOUS) return boundary_to_points(c, head, out);
    if (c->type != T_COMPOSITE) return false;
    int32_t n = 0;
    // The member count is parameter 1 and the members start at parameter 2. A composite with a
    // count of 0 returns true with no points, so a caller that needs points has to test for that
    // itself.
    if (!param_member_count(c->params, 1, 2, 1, &n)) return false;
    std::vector<Point3d> part;
    for (int32_t k = 0; k < n; ++k) {
        const IgesEntity* m = igs_entity_by_de(srf_seq_rounded(param_value(c->params, 2 + k)));
        if (is_polyline(m)) {
            if (!srf_polyline_points(m, &part)) return false;
        } else if (!in_kinds(m, {T_ARC, T_COPIOUS, T_LINE}) || !boundary_to_points(m, head, &part)) {
            return false;
        }
        // Each member brings both of its ends, so a joint stands in the list twice and makes a
        // chord of zero length.
        out->insert(out->end(), part.begin(), part.end());
    }
    return true;
}

// Projects the chords of the points onto the surface and stores them as
// one contour. False (nothing stored) when a projection fails.
bool project_boundary(int32_t row, const std::vector<Point3d>& pts, int16_t flag)
{
    // The projection routines work on the current surface, so it has to be set before nu and nv
    // are read.
    if (!surf_set_current(row, 0.0)) return false;
    // A uniform cubic net of nu poles has nu - 3 spans, and the projection returns parameters
    // counted in spans. Dividing by du brings them to the 0 to 1 square of the trim contours.
    // Example: nu = 5 gives du = 2, so u = 1.5 is stored as 0.75.
    const double du = surf_current.nu - 3, dv = surf_current.nv - 3;
    if (!(du > 0) || !(dv > 0)) return false;
    const int32_t f = db_types[DB_LIM_S_SPLINE].row_count;
    const double tol = PROJECT_FACTOR * unit_factor;
    double uv[2] = {0.0, 0.0};
    bool first = true;
    int32_t count = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        for (double w = 0.0; w < BOUNDARY_END; w += BOUNDARY_STEP) {
            const Point3d q = lerp(pts[i], pts[i + 1], w);
            // Only the first point is searched for over the whole surface. The later ones are
            // handed the uv of the point before, which lies close by along the boundary, so uv has
            // to outlive the loop body.
            const int ok = first ? surf_project_point_global(&q, uv, tol) : surf_project_point(&q, uv, tol);
            first = false;
            if (!ok || db_Create_Lim_S_Spline_Tmp(std::clamp(uv[0] / du, 0.0, 1.0),
                                                  std::clamp(uv[1] / dv, 0.0, 1.0)) < 0) {
                // Setting the row count back drops the raw points written so far, so a failure
                // leaves no half contour in the table.
                db_types[DB_LIM_S_SPLINE].row_count = f;
                return false;
            }
            ++count;
        }
    // restr_add_contour finds the raw points from the row count on.
    db_types[DB_LIM_S_SPLINE].row_count = f;
    // The result is not passed on: true from this function means that every point was projected,
    // not that a contour was kept, since one with fewer than 4 stored points is dropped.
    restr_add_contour(count, flag, row);
    surf_update_box(row);
    return true;
}

int32_t last_surface()
{
    // This is the surface just made only as long as no other surface has been added since; call it
    // directly after a successful build.
    return db_types[DB_S_SPLINE].row_count - 1;
}

// ------------------------------------------------------------ sweeps

// One surface per pair of rows (a, b); rows a and b of equal length k.
int rows_surface(const std::vector<Point3d>& a, const std::vector<Point3d>& b, uint8_t kind)
{
    // The row length is taken from a alone, so b must hold at least as many points. Point i of one
    // row is joined to point i of the other.
    Point3d* const rows[2] = {const_cast<Point3d*>(a.data()), const_cast<Point3d*>(b.data())};
    return surface_from_rows(rows, kind, 2, static_cast<int32_t>(a.size()));
}

std::vector<Point3d> shifted(const std::vector<Point3d>& s, const Point3d& v)
{
    std::vector<Point3d> out = s;
    for (Point3d& p : out) vec3_add(&p, &v);
    return out;
}

bool degenerate(const Point3d& v)
{
    // The test is made on each coordinate, not on the length: (0.001, 0.001, 0.001) counts as no
    // vector though it is about 0.0017 long.
    return std::fabs(v.x) <= SWEEP_MIN && std::fabs(v.y) <= SWEEP_MIN && std::fabs(v.z) <= SWEEP_MIN;
}

// Rotation about the axis through X1 with frame F (rows) and inverse G.
struct Axis {
    Point3d X1;
    double F[9], G[9];
    Point3d turn(const Point3d& p, double angle) const
    {
        // The point is taken relative to X1 and into the axis frame, where the axis is the third
        // direction. The turn therefore changes only x and y and leaves the height along the axis
        // alone; G and X1 then bring the point back to model space.
        Point3d d;
        vec3_diff(&d, &X1, &p);
        mat3_transform(&d, F, &d);
        const double c = std::cos(angle), s = std::sin(angle);
        const Point3d r = {d.x * c - d.y * s, d.x * s + d.y * c, d.z};
        Point3d out;
        mat3_transform(&out, G, &r);
        vec3_add(&out, &X1);
        return out;
    }
};

// The samples turned by every angle: one surface of the rows.
int revolve(const std::vector<Point3d>& s, const std::vector<double>& angles, const Axis& axis, uint8_t kind)
{
    // There is one row for each angle and one column for each sample. The rows lie in the shared
    // work net nd_poles_surface, so the surface has to be stored before the next call fills them
    // again.
    const int32_t m = static_cast<int32_t>(angles.size()), k = static_cast<int32_t>(s.size());
    std::vector<Point3d*> rows(static_cast<size_t>(m));
    for (int32_t j = 0; j < m; ++j) {
        Point3d* row = srf_row(&nd_poles_surface, j, k);
        if (!row) return 0;
        for (int32_t i = 0; i < k; ++i) row[i] = axis.turn(s[static_cast<size_t>(i)], angles[static_cast<size_t>(j)]);
        rows[static_cast<size_t>(j)] = row;
    }
    return surface_from_rows(rows.data(), kind, m, k);
}

int revolve_poles(const std::vector<Point3d>& poles, int32_t k, const std::vector<double>& angles,
                  const Axis& axis)
{
    std::vector<Point3d> s;
    return samples(poles, k, &s) ? revolve(s, angles, axis, SRF_KIND_REVOLUTION) : 0;
}

}  // namespace

// ------------------------------------------------------------ interface

int plane_frame_points(double A, double B, double C, double D, Point3d* P0, Point3d* P1, Point3d* P2)
{
    // A coefficient of at most 1e-5 is treated as zero, which avoids dividing by it. The points
    // are axis intercepts where these exist, filled up with points S away along the free axes.
    // Example: A = B = 0, C = 2, D = 10 give (0, 0, 5), (100, 100, 5) and (100, -100, 5). With D =
    // 0 intercepts can coincide; the caller has to check the frame for that.
    const bool a = std::fabs(A) > PLANE_MIN, b = std::fabs(B) > PLANE_MIN, c = std::fabs(C) > PLANE_MIN;
    const double S = PLANE_FRAME_SIZE;
    if (a && !b && !c) {
        *P0 = {D / A, 0, 0};
        *P1 = {D / A, S, S};
        *P2 = {D / A, S, -S};
    } else if (!a && b && !c) {
        *P0 = {0, D / B, 0};
        *P1 = {S, D / B, S};
        *P2 = {S, D / B, -S};
    } else if (!a && !b && c) {
        *P0 = {0, 0, D / C};
        *P1 = {S, S, D / C};
        *P2 = {S, -S, D / C};
    } else if (a && b && c) {
        *P0 = {D / A, 0, 0};
        *P1 = {0, D / B, 0};
        *P2 = {0, 0, D / C};
    } else if (a && b) {
        *P0 = {D / A, 0, 0};
        *P1 = {0, D / B, 0};
        *P2 = {D / A, 0, S};
    } else if (a && c) {
        *P0 = {D / A, 0, 0};
        *P1 = {0, 0, D / C};
        *P2 = {D / A, S, 0};
    } else if (b && c) {
        *P0 = {0, D / B, 0};
        *P1 = {0, 0, D / C};
        *P2 = {S, D / B, 0};
    } else {
        return 0;
    }
    return 1;
}

bool boundary_to_points(const IgesEntity* e, IgesEntity* head, std::vector<Point3d>* out)
{
    out->clear();
    if (!e || !e->params) return false;
    const double* v = e->params;
    const double* m = igs_entity_matrix(e);
    switch (e->type) {
    case T_ARC: {
        const double zt = param_value(v, 1), xc = param_value(v, 2), yc = param_value(v, 3);
        const double x1 = param_value(v, 4), y1 = param_value(v, 5);
        const double r = std::hypot(x1 - xc, y1 - yc);
        // Written as a negated comparison so that a radius that is not a number is refused too.
        if (!(r > ARC_MIN_RADIUS)) return false;
        double start, end;
        // The end angle is then raised by full turns until it lies past the start. Example: 350 to
        // 10 degrees becomes 350 to 370, a sweep of 20; equal angles, the usual way to write a
        // circle, become a sweep of 360.
        igs_arc_angles(xc, yc, x1, y1, param_value(v, 6), param_value(v, 7), &start, &end);
        while (end < start || std::fabs(end - start) <= ARC_MIN_SWEEP) end += VM_TWO_PI;
        const int n = std::max(1, arc_point_count(start, end, r, ARC_CHORD_FACTOR * unit_factor));
        const double step = (end - start) / n;
        // Points are computed in the arc's own plane at height zt, and only then moved by the
        // entity matrix; the angles would not fit after the matrix.
        auto add = [&](double a) {
            Point3d p = {xc + r * std::cos(a), yc + r * std::sin(a), zt};
            igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, m);
            out->push_back(p);
        };
        int k = 0;
        // The step count k is tested as well as the angle, because rounding could let an extra
        // point fall just short of the end. The exact end is added afterwards, so n steps give at
        // most n + 1 points.
        for (double a = start; a < end && k < n; a += step, ++k) add(a);
        add(end);
        return cnv_finite_poles(out->data(), static_cast<int32_t>(out->size()));
    }
    case T_COPIOUS: {
        const int32_t n = copious_point_count(e);
        if (n <= 0) return false;
        out->resize(static_cast<size_t>(n));
        // Fewer points may be written than were announced, so the list is cut to the number really
        // received.
        const int32_t got = copious_to_point_array(e, head, out->data(), n);
        out->resize(static_cast<size_t>(got));
        return got > 0 && cnv_finite_poles(out->data(), got);
    }
    case T_LINE: {
        Point3d a = {param_value(v, 1), param_value(v, 2), param_value(v, 3)};
        Point3d b = {param_value(v, 4), param_value(v, 5), param_value(v, 6)};
        igs_matrix_apply(a.x, a.y, a.z, &a.x, &a.y, &a.z, m);
        igs_matrix_apply(b.x, b.y, b.z, &b.x, &b.y, &b.z, m);
        *out = {a, b};
        return cnv_finite(a) && cnv_finite(b);
    }
    default:
        return false;
    }
}

int bilinear_patch(const Point3d* c1, const Point3d* c2, const Point3d* c3, const Point3d* c4)
{
    // The corners go round the patch, so the second row is c4, c3 and not c3, c4. Both rows then
    // run the same way; otherwise the patch would cross itself.
    return rows_surface({*c1, *c2}, {*c4, *c3}, SRF_KIND_PLANE);
}

int igs_convert_plane(IgesEntity* e, IgesEntity* head)
{
    if (!e || !e->params) return 0;
    const double A = param_value(e->params, 1), B = param_value(e->params, 2);
    const double C = param_value(e->params, 3), D = param_value(e->params, 4);
    if (!std::isfinite(A) || !std::isfinite(B) || !std::isfinite(C) || !std::isfinite(D)) return 0;
    // Form 1 carries its bounding curve in parameter 5. For any other form bound stays 0 and the
    // extent has to come from the surfaces that refer to the plane.
    const int32_t bound = e->form == FORM_BOUNDED_PLANE ? srf_seq_rounded(param_value(e->params, 5)) : 0;
    int32_t users = 0;
    // A plane with neither a bounding curve nor referrers has no extent and is not converted. The
    // call also fills the referrer table that restr_boundary_points reads below, so nothing in
    // between may fill it for another entity.
    if (bound == 0 && (users = restr_find_users(e, head)) == 0) return 0;
    Point3d P0, P1, P2;
    if (!plane_frame_points(A, B, C, D, &P0, &P1, &P2)) return 0;
    Point3d N = {A, B, C};
    vec3_set_length(&N, 1.0);
    Point3d e1, e2, n, e3;
    vec3_diff(&e1, &P0, &P2);
    vec3_diff(&e2, &P0, &P1);
    vec3_cross(&n, &e1, &e2);
    if (vec3_length(&e1) > PLANE_MIN && vec3_length(&e2) > PLANE_MIN && vec3_length(&n) > PLANE_MIN) {
        vec3_set_length(&e1, 1.0);
        vec3_set_length(&n, 1.0);
        // The cross product can point either way, depending on the frame points. Taking N in that
        // case keeps e3, and with it the side the patch faces, in step with the plane's normal.
        if (vec3_dot(&n, &N) < 0.0) n = N;
    } else {
        // A plane through the origin has coincident intercepts: its frame
        // comes from the normal.
        n = N;
        double F[9];
        // frame_from_axis takes a pointer it may write through, so it gets a copy and N stays as
        // it is. The first row of the frame is perpendicular to the normal and so lies in the
        // plane.
        Point3d a = N;
        frame_from_axis(&a, F);
        e1 = {F[0], F[1], F[2]};
    }
    vec3_cross(&e3, &e1, &n);
    if (!(vec3_length(&e3) > PLANE_MIN)) return 0;
    vec3_set_length(&e3, 1.0);

    std::vector<Point3d> pts;
    if (bound != 0) {
        if (!plane_boundary_points(igs_entity_by_de(bound), head, &pts)) return 0;
    } else {
        double* raw = nullptr;
        const int32_t got = restr_boundary_points(users, &raw);
        if (got <= 0) return 0;
        // The points arrive as flat x, y, z triples in a block this function owns, which is
        // released under its own tag as soon as they are copied.
        for (int32_t k = 0; k < got; ++k) pts.push_back({raw[3 * k], raw[3 * k + 1], raw[3 * k + 2]});
        s_lib_free(raw, RESTR_TAG_POINTS);
    }
    if (pts.empty()) return 0;
    double R = 0.0;
    for (const Point3d& p : pts) {
        // A single point off the plane rejects the whole entity, because its projection would not
        // describe the true boundary. The tolerance is an absolute 0.01, not scaled by
        // unit_factor.
        if (!cnv_finite(p) || plane_distance(A, B, C, D, p) > PLANE_OFF_TOL) {
            pass1_trace("108 D%d not converted: a boundary point lies off the plane", e->seq);
            return 0;
        }
        R = std::max(R, srf_distance(pts.front(), p));
    }
    // The patch is centred on the first boundary point, not on the middle of the boundary. With R
    // twice the largest distance from that point, every point lies at most halfway to an edge,
    // whatever the direction of e1. Example: a square of side 10 has its farthest corner 14.14
    // away, so R is 28.28 and the patch 56.57 wide.
    R *= 2.0;
    // When all the boundary points coincide there is nothing to span.
    if (!(R > PLANE_MIN)) return 0;
    vec3_scale(&e1, R);
    vec3_scale(&e3, R);
    const Point3d& P = pts.front();
    auto corner = [&](double s1, double s3) {
        Point3d c = P;
        vec3_add_scaled(&c, &e1, s1);
        vec3_add_scaled(&c, &e3, s3);
        return c;
    };
    const Point3d c1 = corner(1, 1), c2 = corner(1, -1), c3 = corner(-1, -1), c4 = corner(-1, 1);
    if (!bilinear_patch(&c1, &c2, &c3, &c4)) return 0;
    // A failed projection leaves the plane untrimmed.
    if (bound != 0) project_boundary(last_surface(), pts, 0);
    return 1;
}

int igs_convert_plane_with_holes(int32_t row, const double* params)
{
    if (!params || !srf_surface(row)) return 0;
    int32_t nc = 0;
    // The hole count is parameter 2 and the holes start at parameter 4. An entity without holes
    // returns 1, having nothing to do.
    if (!param_member_count(params, 2, 4, 1, &nc)) return 0;
    for (int32_t j = 0; j < nc; ++j) {
        const IgesEntity* child = igs_entity_by_de(srf_seq_rounded(param_value(params, 4 + j)));
        // A plane stands for its bounding curve; a cycle of planes ends it.
        std::vector<const IgesEntity*> planes;
        while (child && child->type == T_PLANE) {
            if (!child->params || std::find(planes.begin(), planes.end(), child) != planes.end()) return 0;
            planes.push_back(child);
            child = igs_entity_by_de(srf_seq_rounded(param_value(child->params, 5)));
        }
        // A hole that cannot be found ends the list, yet the function still returns 1. A child of
        // a kind that bounds nothing here is only passed over, and the holes after it are still
        // read.
        if (!child || (!child->params && !is_polyline(child))) break;
        if (!in_kinds(child, {T_ARC, T_COPIOUS, T_COMPOSITE}) && !is_polyline(child)) continue;
        std::vector<Point3d> pts;
        if (!plane_boundary_points(child, nullptr, &pts)) return 0;
        // Flag 1 marks a hole. On failure the holes stored before this one stay on the surface.
        if (!project_boundary(row, pts, 1)) return 0;
    }
    return 1;
}

int polyline_is_straight(const std::vector<Point3d>& p)
{
    // Fewer than three points cannot bend. Callers test for at least two before they use the ends.
    if (p.size() < 3) return 1;
    const double t = STRAIGHT_FACTOR * unit_factor;
    Point3d A = p[0], B = p[1];
    for (size_t k = 2; k < p.size(); ++k) {
        const Point3d& C = p[k];
        // On a straight run the two parts add up to the whole. Example with unit_factor 1: (0,0),
        // (1,0), (2,0) give 2 - 1 - 1 = 0 and pass; (0,0), (1,0), (1,1) give 1.414 - 2 = -0.586
        // and fail. A line that doubles back fails as well, since ac is then shorter than the sum,
        // so a straight result may be replaced by its two end points.
        const double ab = srf_distance(A, B), bc = srf_distance(B, C), ac = srf_distance(A, C);
        if (ab < t) {
            A = B;
        } else if (bc < t) {
            // C repeats B: nothing more to learn from it.
        } else if (ac < t || std::fabs(ac - bc - ab) > t) {
            return 0;
        } else {
            A = B;
        }
        B = C;
    }
    return 1;
}

int ruled_patch(const Point3d* A, int32_t a, const Point3d* B, int32_t b, int flag, int32_t c1, int32_t c2)
{
    if (!A || !B || a == 0 || b == 0) return 0;
    std::vector<Point3d> pa(A, A + a), pb(B, B + b);
    if (flag) std::reverse(pa.begin(), pa.end());
    // Both rails take the larger count, because the rows must be of equal length and the finer
    // rail should not lose shape. Example: counts of 5 and 17 give two rows of 17.
    const int32_t k = std::max(c1, c2);
    std::vector<Point3d> sa, sb;
    if (!samples(pa, k, &sa) || !samples(pb, k, &sb)) return 0;
    return rows_surface(sa, sb, SRF_KIND_RULED);
}

int ruled_surface(const IgesEntity* r1, const IgesEntity* r2, int flag, IgesEntity* head)
{
    if (!r1 || !r2) return 0;
    // Two polylines of equal point counts: segment against segment (the
    // first rail's segments in reverse order when it is reversed).
    std::vector<Point3d> p1, p2;
    if (is_polyline(r1) && is_polyline(r2) && srf_polyline_points(r1, &p1) &&
        srf_polyline_points(r2, &p2) && p1.size() == p2.size() && p1.size() >= 2) {
        // Both must be straight to be merged into one patch; if only one bends, the segments still
        // have to be paired one by one.
        if (polyline_is_straight(p1) && polyline_is_straight(p2)) {
            const std::vector<Point3d> a = segment_poles(p1.front(), p1.back());
            const std::vector<Point3d> b = segment_poles(p2.front(), p2.back());
            return ruled_patch(a.data(), 4, b.data(), 4, flag, LINE_SAMPLES, LINE_SAMPLES);
        }
        const size_t n = p1.size() - 1;
        int made = 0;
        for (size_t k = 0; k < n; ++k) {
            // Reversal takes two steps: the segments are taken from the far end here, and
            // ruled_patch turns each one round. Example: with 3 points and the flag set, k = 0
            // joins p1[2] to p1[1] with p2[0] to p2[1].
            const size_t k1 = flag ? n - 1 - k : k;
            const std::vector<Point3d> a = segment_poles(p1[k1], p1[k1 + 1]);
            const std::vector<Point3d> b = segment_poles(p2[k], p2[k + 1]);
            made += ruled_patch(a.data(), 4, b.data(), 4, flag, LINE_SAMPLES, LINE_SAMPLES);
        }
        return made;
    }
    // Two split curves of equal piece counts: piece against piece.
    if (is_split(r1) && is_split(r2)) {
        const std::vector<IgesEntity*> q1 = srf_pieces(r1), q2 = srf_pieces(r2);
        if (q1.size() == q2.size() && !q1.empty()) {
            int made = 0;
            const size_t n = q1.size();
            for (size_t k = 0; k < n; ++k) {
                const IgesEntity* a = q1[flag ? n - 1 - k : k];
                const IgesEntity* b = q2[k];
                // A missing piece ends the pairing and keeps what was made so far, while a piece
                // without usable poles only leaves out its own patch. Split curves of unequal
                // piece counts do not come here; they go on to be joined into one pole list each.
                if (!a || !b) return made;
                std::vector<Point3d> pa, pb;
                if (!poles_of(a, head, &pa) || !poles_of(b, head, &pb)) continue;
                const int32_t na = static_cast<int32_t>(pa.size()), nb = static_cast<int32_t>(pb.size());
                made += ruled_patch(pa.data(), na, pb.data(), nb, flag, 2 * na - 3, 2 * nb - 3);
            }
            return made;
        }
    }
    const std::initializer_list<int32_t> kinds = {T_ARC, T_CONIC, T_LINE, T_PARAMETRIC, T_POINT,
                                                  T_BSPLINE, IGS_POINTS_CURVE};
    // The kind is checked first, so that no poles are asked of an entity that is not a curve
    // handled here.
    const bool ok1 = in_kinds(r1, kinds) || is_split(r1) || is_polyline(r1);
    const bool ok2 = in_kinds(r2, kinds) || is_split(r2) || is_polyline(r2);
    if (!ok1 || !ok2) return 0;
    // Otherwise each rail as one pole list.
    std::vector<Point3d> a, b;
    int32_t ca = 0, cb = 0;
    if (!one_pole_list(r1, head, &a, &ca) || !one_pole_list(r2, head, &b, &cb)) return 0;
    return ruled_patch(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                       flag, ca, cb);
}

int tabulated_cylinder(const IgesEntity* d, const Point3d* L, IgesEntity* head)
{
    if (!d || !L) return 0;
    // The generatrix runs from the directrix's start to L.
    auto sweep = [&](const std::vector<Point3d>& s, Point3d* v, bool set) {
        // L is an end point, not a direction. Example: a directrix starting at (1, 0, 0) with L =
        // (1, 0, 10) is swept by (0, 0, 10). When set is false the vector already in v is used.
        if (set) vec3_diff(v, &s.front(), L);
        if (degenerate(*v)) return 0;
        return rows_surface(s, shifted(s, *v), SRF_KIND_TABULATED);
    };
    Point3d v = {0, 0, 0};
    std::vector<Point3d> poles, s;
    if (in_kinds(d, {T_ARC, T_CONIC, T_LINE, T_PARAMETRIC, T_BSPLINE, IGS_POINTS_CURVE})) {
        if (!poles_of(d, head, &poles) || !samples(poles, sample_count(d, static_cast<int32_t>(poles.size())), &s))
            return 0;
        return sweep(s, &v, true);
    }
    if (is_split(d)) {
        int made = 0;
        bool first = true;
        for (IgesEntity* piece : srf_pieces(d)) {
            if (!piece || !poles_of(piece, head, &poles) ||
                !samples(poles, 2 * static_cast<int32_t>(poles.size()) - 3, &s))
                continue;
            // The first piece swept fixes the vector and the others reuse it. L belongs to the
            // start of the directrix, so measuring from the start of each piece would tilt the
            // pieces apart.
            made += sweep(s, &v, first);
            first = false;
        }
        return made;
    }
    if (is_polyline(d)) {
        std::vector<Point3d> p;
        if (!srf_polyline_points(d, &p) || p.size() < 2) return 0;
        // The vector is taken once from the first vertex, so all segments are swept in parallel
        // and neighbouring surfaces share their edge.
        vec3_diff(&v, &p.front(), L);
        if (polyline_is_straight(p)) return sweep({p.front(), p.back()}, &v, false);
        int made = 0;
        for (size_t k = 0; k + 1 < p.size(); ++k) made += sweep({p[k], p[k + 1]}, &v, false);
        return made;
    }
    return 0;
}

std::vector<double> revolution_angles(double SA, double TA)
{
    std::vector<double> out;
    if (!std::isfinite(SA) || !std::isfinite(TA)) return out;
    // Sweeps of up to one turn are cut into 30 equal steps: 90 degrees gives steps of 3. Two turns
    // would give 24 and are capped at 12 degrees, which makes about 60 steps.
    double s = std::fabs(TA - SA) / REVOLUTION_STEPS;
    // A sweep of 3e-5 radians or less returns no angles, which the caller takes as no surface.
    if (!(s > REVOLUTION_MIN_STEP)) return out;
    if (s > REVOLUTION_MAX_STEP) s = REVOLUTION_MAX_STEP;
    // Beyond this many rows the net would not fit the work arrays: one
    // turn stands for all of them.
    if (std::fabs(TA - SA) / s + 2.0 > SRF_MAX_ROWS) TA = TA > SA ? SA + VM_TWO_PI : SA - VM_TWO_PI;
    out.push_back(SA);
    if (TA > SA)
        for (double a = SA + s; a < TA; a += s) out.push_back(a);
    else
        for (double a = SA - s; a > TA; a -= s) out.push_back(a);
    // The end angle is added as given rather than reached by steps, so the last row lies exactly
    // on the end of the sweep. A negative sweep runs downwards and keeps its direction.
    out.push_back(TA);
    return out;
}

int surface_of_revolution(const IgesEntity* g, const Point3d* X1, const Point3d* X2, double SA,
                          double TA, IgesEntity* head)
{
    if (!g || !X1 || !X2) return 0;
    Point3d a;
    // The axis runs from X1 to X2, which decides the sense in which positive angles turn. Ends
    // that nearly coincide give no direction and no surface.
    vec3_diff(&a, X1, X2);
    if (degenerate(a)) return 0;
    const std::vector<double> angles = revolution_angles(SA, TA);
    if (angles.empty()) return 0;
    double* table = srf_angle_table(static_cast<int32_t>(angles.size()));
    if (!table) return 0;
    std::copy(angles.begin(), angles.end(), table);
    Axis axis;
    axis.X1 = *X1;
    frame_from_axis(&a, axis.F);
    if (!mat3_inverse(axis.G, axis.F)) return 0;
    std::vector<Point3d> poles;
    if (in_kinds(g, {T_ARC, T_CONIC, T_LINE, T_BSPLINE, IGS_POINTS_CURVE})) {
        if (!poles_of(g, head, &poles)) return 0;
        return revolve_poles(poles, sample_count(g, static_cast<int32_t>(poles.size())), angles, axis);
    }
    if (is_polyline(g)) {
        std::vector<Point3d> p;
        if (!srf_polyline_points(g, &p) || p.size() < 2) return 0;
        // A straight generatrix needs one surface from its two ends; a bent one gets a surface for
        // each segment, which keeps its corners sharp.
        if (polyline_is_straight(p))
            return revolve({p.front(), p.back()}, angles, axis, SRF_KIND_REVOLVED_POLYLINE);
        int made = 0;
        for (size_t k = 0; k + 1 < p.size(); ++k)
            made += revolve({p[k], p[k + 1]}, angles, axis, SRF_KIND_REVOLVED_POLYLINE);
        return made;
    }
    if (is_split(g)) {
        int made = 0;
        for (IgesEntity* piece : srf_pieces(g))
            if (piece && poles_of(piece, head, &poles))
                made += revolve_poles(poles, 2 * static_cast<int32_t>(poles.size()) - 3, angles, axis);
        return made;
    }
    // A parametric spline is taken from its stored curve rows rather than through poles_of, and
    // each row gives a surface of its own. A row without usable poles is left out and the others
    // are still made.
    if (g->type == T_PARAMETRIC) {
        std::vector<int32_t> rows;
        if (!srf_stored_rows(g, &rows)) return 0;
        int made = 0;
        for (int32_t row : rows)
            if (stored_poles_of(row, &poles))
                made += revolve_poles(poles, 2 * static_cast<int32_t>(poles.size()) - 3, angles, axis);
        return made;
    }
    return 0;
}

bool revolution_axis(const IgesEntity* axis, Point3d* X1, Point3d* X2)
{
    // Only a line entity can serve as an axis. Both ends go through the line's own matrix, so the
    // axis is in model space; X1 and X2 are written even when the answer is false because of a
    // coordinate that is not finite.
    if (!axis || axis->type != T_LINE || !axis->params) return false;
    *X1 = {param_value(axis->params, 1), param_value(axis->params, 2), param_value(axis->params, 3)};
    *X2 = {param_value(axis->params, 4), param_value(axis->params, 5), param_value(axis->params, 6)};
    const double* m = igs_entity_matrix(axis);
    igs_matrix_apply(X1->x, X1->y, X1->z, &X1->x, &X1->y, &X1->z, m);
    igs_matrix_apply(X2->x, X2->y, X2->z, &X2->x, &X2->y, &X2->z, m);
    return cnv_finite(*X1) && cnv_finite(*X2);
}

int igs_convert_ruled_surface(IgesEntity* e, IgesEntity* head)
{
    if (!e || !e->params) return 0;
    const IgesEntity* r1 = igs_entity_by_de(srf_seq_rounded(param_value(e->params, 1)));
    const IgesEntity* r2 = igs_entity_by_de(srf_seq_rounded(param_value(e->params, 2)));
    if (!r1 || !r2) return 0;
    // Parameter 3 is the direction flag. Only a value that rounds to 1 reverses the first rail;
    // any other value joins start to start.
    const int flag = std::lround(param_value(e->params, 3)) == 1 ? 1 : 0;
    return ruled_surface(r1, r2, flag, head);
}

int igs_convert_tabulated_cylinder(IgesEntity* e, IgesEntity* head)
{
    if (!e || !e->params) return 0;
    const IgesEntity* d = igs_entity_by_de(srf_seq_rounded(param_value(e->params, 1)));
    const Point3d L = {param_value(e->params, 2), param_value(e->params, 3), param_value(e->params, 4)};
    // L is checked for finite coordinates here because tabulated_cylinder itself does not test it.
    if (!d || !cnv_finite(L)) return 0;
    return tabulated_cylinder(d, &L, head);
}

int igs_convert_surface_of_revolution(IgesEntity* e, IgesEntity* head)
{
    if (!e || !e->params) return 0;
    const IgesEntity* axis = igs_entity_by_de(srf_seq_rounded(param_value(e->params, 1)));
    const IgesEntity* g = igs_entity_by_de(srf_seq_rounded(param_value(e->params, 2)));
    Point3d X1, X2;
    if (!g || !revolution_axis(axis, &X1, &X2)) return 0;
    // Parameters 3 and 4 are the start and end angles in radians. They are not checked here:
    // revolution_angles returns an empty list for values that are not finite, and the result is
    // then 0.
    return surface_of_revolution(g, &X1, &X2, param_value(e->params, 3), param_value(e->params, 4), head);
}
