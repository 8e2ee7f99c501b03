/*
 * Turns analytic IGES surfaces into spline surfaces. The converters build a local frame from the
 * entity's location and directions, or from default directions. Plane, cylinder and cone then take
 * the box of their trimming curves, carried into that frame by local_extent, and widen it; sphere
 * and torus need no box. Points are laid out in local coordinates and mapped out through
 * Frame::at. The trim_box functions grow one box owned by the caller, going from referrer to
 * boundary to curve to database row, and share g_open while they descend into composites.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_analytic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_curves.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/convert/srf_swept.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"

namespace {

using namespace srf_types;

constexpr int32_t FORM_REFERENCE = 1;
// The extent of the trimming curves grows by a tenth at each end.
constexpr double WIDEN = 0.1;
// A reference direction this close to the axis is replaced.
constexpr double PARALLEL_TOL = 1e-8;

// The frame of a surface: location P and the columns R, C, A of M.
struct Frame {
    Point3d P{0, 0, 0};
    Point3d R{1, 0, 0}, C{0, 1, 0}, A{0, 0, 1};
    // Inverse of M, which turns an offset from P into local coordinates. It has no value until
    // finish_frame has run.
    double Minv[9];
    // Maps local (a, b, c) to P + a R + b C + c A. With P = (1, 2, 3) and the default axes, at(4,
    // 0, 5) gives (5, 2, 8).
    Point3d at(double a, double b, double c) const
    {
        Point3d p = P;
        vec3_add_scaled(&p, &R, a);
        vec3_add_scaled(&p, &C, b);
        vec3_add_scaled(&p, &A, c);
        return p;
    }
};

const IgesEntity* named(const IgesEntity* e, int32_t value, int32_t type)
{
    // References are stored as doubles in the parameter list, so the value is rounded to an entity
    // number before the lookup.
    const IgesEntity* n = igs_entity_by_de(srf_seq_rounded(param_value(e->params, value)));
    return n && n->type == type && n->params ? n : nullptr;
}

// The location: the 116's coordinates (its matrix already applied), or
// its Point element when it has no parameters left.
bool location(const IgesEntity* e, int32_t value, Point3d* P)
{
    const IgesEntity* n = igs_entity_by_de(srf_seq_rounded(param_value(e->params, value)));
    if (!n || n->type != T_POINT) return false;
    if (n->params) {
        *P = {param_value(n->params, 1), param_value(n->params, 2), param_value(n->params, 3)};
    } else {
        const PointRec* p = static_cast<const PointRec*>(db_row(DB_POINT, n->element_row));
        if (!p) return false;
        *P = {p->x, p->y, p->z};
    }
    return cnv_finite(*P);
}

bool direction(const IgesEntity* e, int32_t value, Point3d* d)
{
    const IgesEntity* n = named(e, value, T_DIRECTION);
    if (!n) return false;
    *d = {param_value(n->params, 1), param_value(n->params, 2), param_value(n->params, 3)};
    // The negated comparison refuses a zero vector, which has no direction to normalise. The unit
    // length set next is what perpendicular relies on.
    if (!cnv_finite(*d) || !(vec3_length(d) > 0.0)) return false;
    vec3_set_length(d, 1.0);
    return true;
}

// (A.y, -A.x, 0) has a zero dot product with A, so it needs no projection: A = (1, 0, 0) gives (0,
// -1, 0). An axis along z has no x or y part to swap and takes the x direction instead.
Point3d default_reference(const Point3d& A)
{
    if (A.x != 0.0 || A.y != 0.0) {
        Point3d R = {A.y, -A.x, 0.0};
        vec3_set_length(&R, 1.0);
        return R;
    }
    return {1.0, 0.0, 0.0};
}

// R made perpendicular to A (the default when the two are parallel).
Point3d perpendicular(const Point3d& A, Point3d R)
{
    // Subtracts the part of R that lies along A, which is correct only for a unit A. With A = (0,
    // 0, 1), R = (0.6, 0, 0.8) becomes (0.6, 0, 0) and, after scaling, (1, 0, 0).
    vec3_add_scaled(&R, &A, -vec3_dot(&R, &A));
    if (!(vec3_length(&R) > PARALLEL_TOL)) return default_reference(A);
    vec3_set_length(&R, 1.0);
    return R;
}

// Completes a frame whose R and A are already unit and perpendicular: C = A x R makes R, C, A
// right-handed, and the inverse of M follows from all three.
bool finish_frame(Frame* f)
{
    vec3_cross(&f->C, &f->A, &f->R);
    const double M[9] = {f->R.x, f->C.x, f->A.x, f->R.y, f->C.y, f->A.y, f->R.z, f->C.z, f->A.z};
    return mat3_inverse(f->Minv, M) != 0;
}

// Location, axis and reference of a plane, cylinder, cone or torus.
bool frame_of(const IgesEntity* e, int32_t reference_value, Frame* f)
{
    if (!e || !e->params || !location(e, 1, &f->P) || !direction(e, 2, &f->A)) return false;
    // Only form 1 is read for a reference direction. Its place in the list depends on the surface
    // type, so the caller passes it.
    if (e->form == FORM_REFERENCE) {
        Point3d R;
        if (!direction(e, reference_value, &R)) return false;
        f->R = perpendicular(f->A, R);
    } else {
        f->R = default_reference(f->A);
    }
    return finish_frame(f);
}

// The extent of the trimming curves in the frame: [lo, hi] along each
// local axis. The curves are in model space; the surface is built in its
// entity's own space and moved by its matrix later, so the box goes back
// through the inverse matrix first.
bool local_extent(const IgesEntity* e, IgesEntity* head, const Frame& f, double lo[3], double hi[3])
{
    double box[6];
    if (!trim_bounding_box(e, head, box)) return false;
    // trim_bounding_box also succeeds when nothing trims the surface and then leaves the box
    // inverted. An unbounded surface has no extent to be cut to in that case, so it is refused.
    if (!(box[0] <= box[3]) || !(box[1] <= box[4]) || !(box[2] <= box[5])) return false;   // empty
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(box[k])) return false;
    // The matrix is indexed from 1 as three rows of four: the translation sits at 4, 8 and 12, the
    // 3x3 part in the other places. Without a matrix the identity below stays in force.
    const double* m = igs_entity_matrix(e);
    double Rinv[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Point3d T = {0, 0, 0};
    if (m) {
        const double R[9] = {m[1], m[2], m[3], m[5], m[6], m[7], m[9], m[10], m[11]};
        if (!mat3_inverse(Rinv, R)) return false;
        T = {m[4], m[8], m[12]};
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] = HUGE_VAL;
        hi[k] = -HUGE_VAL;
    }
    // All eight corners are mapped because a rotation can make any of them the extreme one. The
    // bits of c choose minimum or maximum per axis: c = 5 takes maximum x, minimum y and maximum
    // z.
    for (int c = 0; c < 8; ++c) {
        Point3d p = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
        // Undoes the entity matrix in reverse order, translation first and then the 3x3 part; P
        // and Minv then do the same for the frame.
        vec3_sub(&p, &T);
        mat3_transform(&p, Rinv, &p);
        vec3_sub(&p, &f.P);
        Point3d l;
        mat3_transform(&l, f.Minv, &p);
        const double v[3] = {l.x, l.y, l.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    return true;
}

void widen(double* lo, double* hi)
{
    // Taken before either end moves, so both ends move by the same amount: 0 to 10 becomes -1 to
    // 11.
    const double d = *hi - *lo;
    *lo -= WIDEN * d;
    *hi += WIDEN * d;
}

// The axial range widened in two steps: the upper end moves by 11%.
void widen_axial(double* lo, double* hi)
{
    *lo -= WIDEN * (*hi - *lo);
    *hi += WIDEN * (*hi - *lo);
}

bool radius_ok(double r)
{
    return std::isfinite(r) && r > tol_base;
}

// Rows of points through surface_from_rows.
int rows_surface(std::vector<std::vector<Point3d>>& rows, uint8_t kind)
{
    // The pointers refer to the caller's rows without copying them. There must be at least one
    // row, and all must be as long as the first, whose length is passed for the whole net.
    std::vector<Point3d*> p;
    for (std::vector<Point3d>& r : rows) p.push_back(r.data());
    return surface_from_rows(p.data(), kind, static_cast<int32_t>(rows.size()),
                             static_cast<int32_t>(rows.front().size()));
}

// Two rings at heights c0 and c1 with radii r0 and r1.
int rings(const Frame& f, double r0, double r1, double c0, double c1, uint8_t kind)
{
    // The larger radius sets the count for both rings, since the two rows must match point for
    // point. Absolute values are used because a cone's radius turns negative beyond its apex.
    const int32_t m = circle_point_count(std::max(std::fabs(r0), std::fabs(r1)), false);
    if (m < 2) return 0;
    // The m points include both ends of the turn, so the last one repeats the first and closes the
    // ring: m = 9 gives steps of 45 degrees.
    const double step = VM_TWO_PI / (m - 1);
    std::vector<std::vector<Point3d>> rows(2, std::vector<Point3d>(static_cast<size_t>(m)));
    for (int32_t i = 0; i < m; ++i) {
        const double a = i * step;
        rows[0][static_cast<size_t>(i)] = f.at(r0 * std::cos(a), r0 * std::sin(a), c0);
        rows[1][static_cast<size_t>(i)] = f.at(r1 * std::cos(a), r1 * std::sin(a), c1);
    }
    return rows_surface(rows, kind);
}

bool add_point(double* box, double x, double y, double z)
{
    // Checked before the box is touched, so a refused point leaves it unchanged.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    const double v[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], v[k]);
        box[3 + k] = std::max(box[3 + k], v[k]);
    }
    return true;
}

bool add_float_box(double* box, const FloatBox& b)
{
    if (box_is_empty(&b)) return false;
    return add_point(box, b.min[0], b.min[1], b.min[2]) && add_point(box, b.max[0], b.max[1], b.max[2]);
}

// Composites being measured.
SrfVisit g_open;

}  // namespace

// Runs the arc approximation and reads the count back from its result. There are two more poles
// than interpolation points, so 11 poles mean 9 points. The caller's crv_first_pole is put back,
// but crv_pole_count keeps the value of this trial arc.
int32_t circle_point_count(double r, bool half)
{
    if (!radius_ok(r) || !fdescr) return 0;
    const int16_t saved_first = crv_first_pole;
    crv_first_pole = 0;
    const int ok = crv_arc_to_poles(r, 0.0, half ? VM_PI : VM_TWO_PI, 0, 0.0, 0.0);
    const int32_t n = ok ? crv_pole_count - 2 : 0;
    crv_first_pole = saved_first;
    return n >= 2 ? n : 0;
}

// Grows the box by one database row. A failure can come after the first of two points was added,
// so the box must not be used once 0 is returned.
int trim_box_element(int16_t table, int32_t row, double* box)
{
    if (row < 0 || !db_type_open(table)) return 0;
    switch (table) {
    case DB_SEGMENT: {
        const SegmentRec* s = static_cast<const SegmentRec*>(db_row(table, row));
        return s && add_point(box, s->sx, s->sy, s->sz) && add_point(box, s->ex, s->ey, s->ez) ? 1 : 0;
    }
    case DB_ARC: {
        const ArcRec* a = static_cast<const ArcRec*>(db_row(table, row));
        if (!a) return 0;
        // Takes the cube around the full circle, whatever the arc's angles, so the box can be too
        // large but not too small. Centre (1, 2, 3) and radius 5 give (-4, -3, -2) to (6, 7, 8).
        const double r = std::fabs(a->radius);
        return add_point(box, a->cx - r, a->cy - r, a->cz - r) && add_point(box, a->cx + r, a->cy + r, a->cz + r)
                   ? 1
                   : 0;
    }
    case DB_C_SPLINE: {
        const CSplineRec* c = static_cast<const CSplineRec*>(db_row(table, row));
        return c && add_float_box(box, c->box) ? 1 : 0;
    }
    case DB_PROFILE: {
        const ProfileRec* p = static_cast<const ProfileRec*>(db_row(table, row));
        if (!p || p->count != 1 || !p->members || p->members[0].type != DB_POLYLINE) return 0;
        const PolylineRec* pl = static_cast<const PolylineRec*>(db_row(DB_POLYLINE, p->members[0].row));
        return pl && add_float_box(box, pl->box) ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Chooses the table from the entity type, because element_row alone does not tell which table it
// indexes. An unlisted type returns 0, so the extent is given up rather than measured too small.
int trim_box_curve(int32_t de, double* box)
{
    const IgesEntity* e = igs_entity_by_de(de);
    if (!e) return 0;
    switch (e->type) {
    case T_ARC: return trim_box_element(DB_ARC, e->element_row, box);
    case T_COMPOSITE: {
        int32_t n = 0;
        // enter is tested last, so leave runs only after an enter that succeeded; a refused enter
        // ends the recursion here.
        if (!e->params || !param_member_count(e->params, 1, 2, 1, &n) || !g_open.enter(e)) return 0;
        int ok = 1;
        for (int32_t k = 0; k < n && ok; ++k) ok = trim_box_curve(srf_seq_rounded(param_value(e->params, 2 + k)), box);
        g_open.leave();
        return ok;
    }
    case T_CONIC:
    case T_BSPLINE:
    case IGS_BSPLINE_PIECE:
    case IGS_POINTS_PIECE:
    case IGS_POINTS_CURVE:
        return trim_box_element(DB_C_SPLINE, e->element_row, box);
    case T_COPIOUS:
    case IGS_DONE_POLYLINE:
        return trim_box_element(DB_PROFILE, e->element_row, box);
    case T_LINE:
        return trim_box_element(DB_SEGMENT, e->element_row, box);
    case T_PARAMETRIC: {
        std::vector<int32_t> rows;
        if (!srf_stored_rows(e, &rows) || rows.empty()) return 0;
        for (int32_t row : rows)
            if (!trim_box_element(DB_C_SPLINE, row, box)) return 0;
        return 1;
    }
    case IGS_BSPLINE_SPLIT:
    case IGS_POINTS_SPLIT: {
        const std::vector<IgesEntity*> pieces = srf_pieces(e);
        if (pieces.empty()) return 0;
        for (const IgesEntity* p : pieces)
            if (!p || !trim_box_curve(p->seq, box)) return 0;
        return 1;
    }
    default:
        return 0;
    }
}

// Adds to the box without resetting it, so that the curves of several boundaries gather in one
// extent.
int trim_box_boundary(int32_t de, double* box)
{
    std::vector<int32_t> curves;
    if (!restr_boundary_curves(igs_entity_by_de(de), &curves, nullptr)) return 0;
    for (int32_t c : curves) {
        // Each curve starts with no composite open, so nothing left from the curve before can
        // block it.
        g_open.open.clear();
        if (!trim_box_curve(c, box)) return 0;
    }
    return 1;
}

int trim_bounding_box(const IgesEntity* e, IgesEntity* head, double* box)
{
    for (int k = 0; k < 3; ++k) {
        // Inverted limits let the first point set both ends, and they mark a box to which nothing
        // was added.
        box[k] = DBL_MAX;
        box[3 + k] = -DBL_MAX;
    }
    if (!e) return 0;
    const std::vector<int32_t>* users = restr_users_of(e->seq, head ? head : igs_entity_head);
    if (!users) return 1;
    for (int32_t de : *users) {
        std::vector<int32_t> bounds;
        // A referrer that yields no boundaries is skipped, whereas a curve that cannot be measured
        // fails the whole box, since a partial extent could cut the surface too short.
        if (!restr_referrer_boundaries(igs_entity_by_de(de), &bounds)) continue;
        for (int32_t b : bounds)
            if (!trim_box_boundary(b, box)) return 0;
    }
    return 1;
}

int plane_surface(IgesEntity* e, IgesEntity* head)
{
    Frame f;
    double lo[3], hi[3];
    if (!frame_of(e, 3, &f) || !local_extent(e, head, f, lo, hi)) return 0;
    widen(&lo[0], &hi[0]);
    widen(&lo[1], &hi[1]);
    // Widening adds a tenth of the width, so a zero width stays zero; trimming curves that all lie
    // on one line along a local axis are refused here.
    if (!(hi[0] - lo[0] > tol_base) || !(hi[1] - lo[1] > tol_base)) return 0;
    // The corners go round the rectangle in order, at local height 0; the extent along the axis is
    // not used.
    const Point3d c1 = f.at(lo[0], lo[1], 0), c2 = f.at(hi[0], lo[1], 0);
    const Point3d c3 = f.at(hi[0], hi[1], 0), c4 = f.at(lo[0], hi[1], 0);
    return bilinear_patch(&c1, &c2, &c3, &c4);
}

int cylindrical_surface(IgesEntity* e, IgesEntity* head)
{
    Frame f;
    double lo[3], hi[3];
    if (!frame_of(e, 4, &f)) return 0;
    const double r = param_value(e->params, 3);
    if (!radius_ok(r) || !local_extent(e, head, f, lo, hi)) return 0;
    // Only the extent along the axis matters, because the rings are always full circles. A range
    // of 0 to 10 becomes -1 to 11.1, as the second step already sees the lowered end.
    widen_axial(&lo[2], &hi[2]);
    if (!(hi[2] - lo[2] > tol_base)) return 0;
    return rings(f, r, r, lo[2], hi[2], SRF_KIND_TABULATED);
}

int conical_surface(IgesEntity* e, IgesEntity* head)
{
    Frame f;
    double lo[3], hi[3];
    if (!frame_of(e, 5, &f)) return 0;
    const double r = param_value(e->params, 3), alpha = deg_to_rad(param_value(e->params, 4));
    if (!std::isfinite(r) || !std::isfinite(alpha) || !local_extent(e, head, f, lo, hi)) return 0;
    widen_axial(&lo[2], &hi[2]);
    if (!(hi[2] - lo[2] > tol_base)) return 0;
    // The radius r holds at local height 0 and changes by tan(alpha) per unit of height: r = 5 at
    // 45 degrees over -2 to 4 gives 3 and 9. A negative result puts the ring's points on the
    // opposite side of the axis, which keeps the straight lines between the rings running through
    // the apex.
    const double r0 = r + lo[2] * std::tan(alpha), r1 = r + hi[2] * std::tan(alpha);
    // Only the larger radius has to pass, so the other ring may shrink to the apex.
    if (!radius_ok(std::max(std::fabs(r0), std::fabs(r1)))) return 0;
    return rings(f, r0, r1, lo[2], hi[2], SRF_KIND_REVOLUTION);
}

int spherical_surface(IgesEntity* e, IgesEntity* head)
{
    (void)head;
    Frame f;
    if (!e || !e->params || !location(e, 1, &f.P)) return 0;
    // Without form 1 the sphere keeps the default axes of Frame.
    if (e->form == FORM_REFERENCE) {
        Point3d R;
        if (!direction(e, 3, &f.A) || !direction(e, 4, &R)) return 0;
        f.R = perpendicular(f.A, R);
    }
    if (!finish_frame(&f)) return 0;
    const double r = param_value(e->params, 2);
    const int32_t m = circle_point_count(r, true);
    if (m < 2) return 0;
    // A half circle of m points and a full one of 2m - 1 share this step: m = 5 gives 45 degrees,
    // 5 rows from pole to pole and 9 points in each.
    const double c = VM_PI / (m - 1);
    std::vector<std::vector<Point3d>> rows(static_cast<size_t>(m), std::vector<Point3d>(static_cast<size_t>(2 * m - 1)));
    for (int32_t j = 0; j < m; ++j) {
        // Rows climb from z = -r to z = r. In the first and last row rho is practically zero, so
        // all their points fall together at a pole.
        const double phi = j * c, z = -r * std::cos(phi), rho = r * std::sin(phi);
        for (int32_t k = 0; k < 2 * m - 1; ++k)
            rows[static_cast<size_t>(j)][static_cast<size_t>(k)] = f.at(rho * std::cos(k * c), rho * std::sin(k * c), z);
    }
    return rows_surface(rows, SRF_KIND_REVOLUTION);
}

int toroidal_surface(IgesEntity* e, IgesEntity* head)
{
    (void)head;
    Frame f;
    if (!frame_of(e, 5, &f)) return 0;
    const double R1 = param_value(e->params, 3), R2 = param_value(e->params, 4);
    // The counts also check the radii, since a radius without an arc approximation gives 0.
    const int32_t q = circle_point_count(R2, false), n = circle_point_count(R1, false);
    if (q < 2 || n < 2) return 0;
    const double step_t = VM_TWO_PI / (q - 1), step_a = VM_TWO_PI / (n - 1);
    std::vector<std::vector<Point3d>> rows(static_cast<size_t>(n), std::vector<Point3d>(static_cast<size_t>(q)));
    for (int32_t j = 0; j < n; ++j) {
        const double theta = j * step_a;
        for (int32_t k = 0; k < q; ++k) {
            // w is the distance of the tube point from the axis: R1 = 10 and R2 = 2 give 12 on the
            // outside and 8 on the inside.
            const double phi = k * step_t, w = R1 + R2 * std::cos(phi);
            rows[static_cast<size_t>(j)][static_cast<size_t>(k)] =
                f.at(w * std::cos(theta), w * std::sin(theta), R2 * std::sin(phi));
        }
    }
    return rows_surface(rows, SRF_KIND_REVOLUTION);
}
