/*
 * Puts model elements into the views of an IGES drawing and trims them to the view windows. A view
 * entity is turned into a placement of scale, origin, matrix and bounds, and every copy of an
 * element is made from that placement. The copy functions share one loop that creates a pending
 * element, confirms it or rolls it back, and then clips it by its row. Clipping cuts segments,
 * while the other handled types are kept or dropped whole. Drawing mode must be on, and curves
 * also need both hooks set before they can be placed.
 */
#include "igesimport/iges/igs_views.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

// Both curve hooks answer a negative number on failure. They start null, and igs_place_curve then
// answers 0, so view_copy_curve makes no copies until both are set.
int (*igs_hook_transform_curve)(int32_t row, const double* matrix) = nullptr;
int (*igs_hook_scale_curve)(int32_t row, double s, double ox, double oy, double oz) = nullptr;

namespace {

// Values of a 410 view: 1 number, 2 scale, 3 left, 4 top, 5 right,
// 6 bottom, 7 back and 8 front clipping planes; the D of a 108 plane is
// its value 4.
constexpr int32_t VIEW_SCALE = 2;
constexpr int32_t VIEW_LEFT = 3, VIEW_TOP = 4, VIEW_RIGHT = 5, VIEW_BOTTOM = 6;
constexpr int32_t VIEW_BACK = 7, VIEW_FRONT = 8;
constexpr int32_t PLANE_D = 4;
// A 402 form 3: N views (value 1) listed from value 3.
constexpr int32_t VISIBLE_COUNT = 1;
// With value 1 equal to 3, the view numbers are values 3, 4 and 5.
constexpr int32_t VISIBLE_FIRST = 3;
constexpr int STATUS_DIGIT_USE = 6;
// Entities with this use digit hold parameter space geometry, not model geometry, so
// igs_entity_placement and igs_wants_view_copies both refuse them.
constexpr int USE_PARAMETRIC = 5;

bool finite3(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// D of the plane a view names; false when it names one that is not a 108
// with parameters. A value of 0 names none: *named false.
bool plane_offset(IgesEntity* head, const double* view, int32_t value, double* d, bool* named)
{
    const int32_t seq = static_cast<int32_t>(param_value(view, value));
    *named = seq != 0;
    *d = 0.0;
    // An unnamed plane is a success with D left at 0. The caller must look at *named to tell it
    // from a real plane through the origin.
    if (!*named) return true;
    const IgesEntity* p = igs_entity_by_de(seq, head);
    if (!p || p->type != IGS_TYPE_PLANE || !p->params) return false;
    *d = param_value(p->params, PLANE_D);
    return true;
}

// The views a copy goes into: the 402 form 3 the view field names, or all.
std::vector<int32_t> copy_views(const int32_t* views, int32_t view_count, int32_t view_field)
{
    // An empty answer means no copies. That covers a missing list, a list without a positive count
    // and a failed allocation. The type and form of the list are not tested here; on the path
    // through igs_copy_into_views, igs_wants_view_copies has already done that.
    std::vector<int32_t> out;
    if (view_field == 0) {
        if (views && view_count > 0) out.assign(views, views + view_count);
        return out;
    }
    const IgesEntity* list = igs_entity_by_de(view_field);
    int32_t n = 0;
    if (!list || !list->params ||
        !param_member_count(list->params, VISIBLE_COUNT, VISIBLE_FIRST, 1, &n) || n <= 0)
        return out;
    // The work table of the visible views, released once the copies stand.
    int32_t* table = static_cast<int32_t*>(
        s_lib_alloc(static_cast<uint32_t>(n), sizeof(int32_t), IGS_TAG_VISIBLE_VIEWS));
    if (!table) return out;
    for (int32_t k = 0; k < n; ++k)
        table[k] = static_cast<int32_t>(param_value(list->params, VISIBLE_FIRST + k));
    out.assign(table, table + n);
    s_lib_free(table, IGS_TAG_VISIBLE_VIEWS);
    return out;
}

// Takes the header by value, so a later change of state on the source row does not reach the
// elements made from it.
bool template_header(int16_t type, int32_t row, ElementHeader* out)
{
    const ElementHeader* h = db_Get_Header(type, row);
    if (!h) return false;
    *out = *h;
    return true;
}

// Only sets the state in the header to 0; the row itself stays in its table, so other row numbers
// remain valid. A row without a header is passed over.
void drop(int16_t type, int32_t row)
{
    if (ElementHeader* h = db_Get_Header(type, row)) hdr_set_state(h, 0);
}

bool inside(double x, double y, double xmin, double xmax, double ymin, double ymax)
{
    return x >= xmin && x <= xmax && y >= ymin && y <= ymax;
}

bool box_outside(const FloatBox& b, double xmin, double xmax, double ymin, double ymax)
{
    // An empty box says nothing about where the element lies, so the element is kept.
    if (box_is_empty(&b)) return false;
    // The comparisons are strict, so a box that only touches the window stays: a maximum x of 10
    // against an xmin of 10 is not outside.
    return b.max[0] < xmin || b.min[0] > xmax || b.max[1] < ymin || b.min[1] > ymax;
}

// A segment wholly inside is left as it is. One that crosses the window is replaced by a new,
// shorter segment in another row, so the row passed in no longer stands for the element
// afterwards. One that misses the window is only dropped.
void clip_segment_copy(int32_t row, double xmin, double xmax, double ymin, double ymax)
{
    const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, row));
    if (!s) return;
    if (inside(s->sx, s->sy, xmin, xmax, ymin, ymax) && inside(s->ex, s->ey, xmin, xmax, ymin, ymax))
        return;
    double seg[4] = {s->sx, s->sy, s->ex, s->ey};
    const double z1 = s->sz, z2 = s->ez;
    ElementHeader h;
    // The template is read before the drop below, so the new segment gets the state the old one
    // had and not 0.
    if (clip_segment(seg, xmin, xmax, ymin, ymax) && template_header(DB_SEGMENT, row, &h)) {
        if (db_Create_Segment_Tmp(seg[0], seg[1], z1, seg[2], seg[3], z2, &h) < 0)
            db_Rollback_All();
        else
            db_Confirm_All_Tmp();
    }
    drop(DB_SEGMENT, row);
}

// Replaces each end beyond a bound by the crossing of the segment with
// the bound's line, axis a (0: x, 1: y) of the point pairs.
int clip_axis(double* seg, int a, double lo, double hi)
{
    const int b = 1 - a;
    double* p = seg;       // (x1, y1)
    double* q = seg + 2;   // (x2, y2)
    // Both ends beyond the same bound means no part lies within. Past this test, an end beyond a
    // bound has its other end on or within that bound, which keeps the division for t below away
    // from zero.
    if ((p[a] < lo && q[a] < lo) || (p[a] > hi && q[a] > hi)) return 0;
    for (double bound : {lo, hi}) {
        for (double* e : {p, q}) {
            const bool beyond = bound == lo ? e[a] < lo : e[a] > hi;
            if (!beyond) continue;
            // The other end may already have been moved by the lower bound. It still lies on the
            // same line, so the crossing is unchanged: with bounds 0 and 10, (-5,0)-(15,20) first
            // becomes (0,5)-(15,20) and then (0,5)-(10,15).
            const double* o = e == p ? q : p;
            // The bound's line: two points 100 apart across the axis.
            double l1[2], l2[2];
            l1[a] = bound;
            l1[b] = 0.0;
            l2[a] = bound;
            l2[b] = IGS_CLIP_LINE_LENGTH;
            double x, y;
            double c[2];
            if (line_intersection(e[0], e[1], o[0], o[1], l1[0], l1[1], l2[0], l2[1], &x, &y)) {
                c[0] = x;
                c[1] = y;
            } else {
                // Nearly along the bound: the crossing by the segment's
                // own parameter, which the other end guarantees.
                const double t = (bound - e[a]) / (o[a] - e[a]);
                c[a] = bound;
                c[b] = e[b] + t * (o[b] - e[b]);
            }
            // Sets the coordinate to the bound itself, because a computed crossing can be off by
            // rounding and leave the end slightly beyond it.
            c[a] = bound;
            e[0] = c[0];
            e[1] = c[1];
        }
    }
    return 1;
}

}  // namespace

// ------------------------------------------------------------ placement

int igs_view_transform(IgesEntity* head, int32_t view, double* scale, double* x0, double* y0,
                       const double** matrix, double* xmin, double* ymin, double* xmax,
                       double* ymax, double* zmin, double* zmax, int* clip)
{
    *clip = 1;
    // From here on a return of 0 means no placement. The outputs may be partly written by then, so
    // callers may use them only after a return of 1.
    if (!import_options.drawing_mode || !head || view == 0) return 0;
    IgesEntity* v = igs_entity_by_de(view, head);
    if (!v || v->type != IGS_TYPE_VIEW || !v->params) return 0;
    const double vs = param_value(v->params, VIEW_SCALE);
    // A positive scale from the import options overrides the scale of every view. Without it the
    // view's own scale counts if it is above the minimum, and otherwise 1 is used, so a missing
    // scale cannot shrink the copy to a point.
    if (import_options.scale_factor > 0.0)
        *scale = import_options.scale_factor;
    else if (vs > IGS_VIEW_MIN_SCALE)
        *scale = vs;
    else
        *scale = 1.0;
    const double ox = param_value(v->second, 1), oy = param_value(v->second, 2);
    // Each bound is the view's origin plus the plane's D. With an origin x of 100, a left plane of
    // -50 and a right plane of 50 give xmin 50 and xmax 150.
    struct Side {
        int32_t value;
        double origin;
        double* bound;
    } const sides[] = {{VIEW_LEFT, ox, xmin}, {VIEW_TOP, oy, ymax}, {VIEW_RIGHT, ox, xmax},
                       {VIEW_BOTTOM, oy, ymin}};
    for (const Side& s : sides) {
        double d;
        bool named;
        if (!plane_offset(head, v->params, s.value, &d, &named)) return 0;
        // One missing side plane switches clipping off for the whole view, since its bound would
        // be just the origin and would cut at the wrong place.
        if (!named) *clip = 0;
        *s.bound = s.origin + d;
    }
    // The depth planes fill zmin and zmax but do not affect *clip, and view_clip_element takes
    // only x and y bounds.
    bool named;
    if (!plane_offset(head, v->params, VIEW_BACK, zmin, &named) ||
        !plane_offset(head, v->params, VIEW_FRONT, zmax, &named))
        return 0;
    *x0 = ox;
    *y0 = oy;
    *matrix = igs_entity_matrix(v);
    return 1;
}

int igs_view_placement(IgesEntity* head, int32_t view, IgsViewPlacement* o)
{
    *o = IgsViewPlacement{};
    return igs_view_transform(head, view, &o->scale, &o->x0, &o->y0, &o->matrix, &o->xmin,
                              &o->ymin, &o->xmax, &o->ymax, &o->zmin, &o->zmax, &o->clip);
}

void igs_view_place_point(const IgsViewPlacement* v, double* x, double* y, double* z)
{
    // The matrix comes first, then scale and origin, because the origin is a position on the
    // drawing and must not be rotated. Only x and y are scaled and shifted: if the matrix gives
    // (3,4,7), a scale of 2 and an origin of (10,5) lead to (16,13,7).
    igs_matrix_apply(*x, *y, *z, x, y, z, v->matrix);
    *x = v->scale * *x + v->x0;
    *y = v->scale * *y + v->y0;
}

void igs_view_rotation(const IgsViewPlacement* v, double* m3)
{
    // A view without a matrix is not rotated. The identity lets view_copy_arc multiply
    // orientations in both cases.
    if (v->matrix)
        pass1_matrix_rotation(v->matrix, m3);
    else
        mat3_identity(m3);
}

// Covers an entity that names a single view directly. One that names a list of views, or none,
// gets false here and is a matter for igs_wants_view_copies.
bool igs_entity_placement(const IgesEntity* e, IgsViewPlacement* out)
{
    if (!import_options.drawing_mode || igs_status_digit(e->status, STATUS_DIGIT_USE) == USE_PARAMETRIC)
        return false;
    const IgesEntity* v = igs_entity_by_de(e->view);
    if (e->view == 0 || !v || v->type != IGS_TYPE_VIEW) return false;
    return igs_view_placement(igs_entity_head, e->view, out) == 1;
}

bool igs_wants_view_copies(const IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    if (!import_options.drawing_mode || igs_status_digit(e->status, STATUS_DIGIT_USE) == USE_PARAMETRIC)
        return false;
    // A view field of 0 stands for all views of the drawing. Any other value must name a 402 list
    // of visible views.
    if (e->view != 0) {
        const IgesEntity* list = igs_entity_by_de(e->view);
        if (!list || list->type != IGS_TYPE_ASSOCIATIVITY || list->form != IGS_FORM_VIEWS_VISIBLE)
            return false;
    }
    // Without views there is nothing to copy into, and members of a sub-figure and drawing
    // annotations are not copied one by one.
    return !igs_run.tableau_view.empty() && !prep->sub_figure_member && !prep->drawing_annotation;
}

int igs_place_curve(int32_t row, const IgsViewPlacement* v)
{
    // Tested before either hook runs, so a curve is never rotated and then left unscaled for want
    // of the second hook. If the scaling itself fails, the curve is already transformed, and the
    // caller has to discard it.
    if (!igs_hook_transform_curve || !igs_hook_scale_curve) return 0;
    if (igs_hook_transform_curve(row, v->matrix) < 0) return 0;
    return igs_hook_scale_curve(row, v->scale, v->x0, v->y0, 0.0) < 0 ? 0 : 1;
}

// ------------------------------------------------------------ copies

namespace {

// Runs make(placement, header) for every view that places; each copy is
// clipped when its view clips and confirmed. make answers the copy's row
// (-1: none, nothing left pending).
template <typename Make>
int copy_each(int16_t type, int32_t row, int16_t clip_type, const int32_t* views,
              int32_t view_count, int32_t view_field, Make make)
{
    ElementHeader h;
    if (!template_header(type, row, &h)) return 0;
    int made = 0;
    for (int32_t view : copy_views(views, view_count, view_field)) {
        IgsViewPlacement v;
        if (!igs_view_placement(igs_entity_head, view, &v)) continue;
        const int32_t copy = make(v, &h);
        if (copy < 0) {
            // Clears what a failed make created before it gave up, such as the poles of an
            // unfinished curve, so the next view's confirmation does not take them in. The other
            // views still get their copies.
            db_Rollback_All();
            continue;
        }
        db_Confirm_All_Tmp();
        ++made;
        // Clipping follows the confirmation because it works on the copy's row and may confirm a
        // segment of its own. The copy is already counted, so the result includes copies that
        // clipping then drops.
        if (v.clip) view_clip_element(clip_type, copy, v.xmin, v.xmax, v.ymin, v.ymax);
    }
    return made;
}

void trace_copy(int16_t type, int32_t row)
{
    char line[96];
    std::snprintf(line, sizeof line, "view copy of element type %d row %d is not finite: left out",
                  static_cast<int>(type), static_cast<int>(row));
    trace_line(line);
}

}  // namespace

int view_copy_point(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field)
{
    const PointRec* p = static_cast<const PointRec*>(db_row(DB_POINT, row));
    if (!p) return 0;
    // The coordinates are taken out before the first copy is made, so the record pointer is not
    // needed once new points join the same table.
    const Point3d model = {p->x, p->y, p->z};
    return copy_each(DB_POINT, row, DB_POINT, views, view_count, view_field,
                     [&](const IgsViewPlacement& v, const ElementHeader* h) -> int32_t {
                         Point3d q = model;
                         igs_view_place_point(&v, &q.x, &q.y, &q.z);
                         if (!finite3(q.x, q.y, q.z)) {
                             trace_copy(DB_POINT, row);
                             return -1;
                         }
                         return db_Create_Point_Tmp(q.x, q.y, q.z, h);
                     });
}

int view_copy_line(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field)
{
    const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, row));
    if (!s) return 0;
    const Point3d a0 = {s->sx, s->sy, s->sz}, b0 = {s->ex, s->ey, s->ez};
    return copy_each(DB_SEGMENT, row, DB_SEGMENT, views, view_count, view_field,
                     [&](const IgsViewPlacement& v, const ElementHeader* h) -> int32_t {
                         Point3d a = a0, b = b0;
                         igs_view_place_point(&v, &a.x, &a.y, &a.z);
                         igs_view_place_point(&v, &b.x, &b.y, &b.z);
                         if (!finite3(a.x, a.y, a.z) || !finite3(b.x, b.y, b.z)) {
                             trace_copy(DB_SEGMENT, row);
                             return -1;
                         }
                         return db_Create_Segment_Tmp(a.x, a.y, a.z, b.x, b.y, b.z, h);
                     });
}

int view_copy_arc(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field,
                  const Point3d* centre, double radius, const double* orient, double start,
                  double end)
{
    // Equal angles and angles a full turn apart both mean a whole circle, stored as 0 to two pi.
    // An arc from 1.5 to 1.5 therefore becomes a full circle and not an empty arc.
    const double span = std::fabs(end - start);
    if (span <= IGS_VIEW_FULL_TOL || std::fabs(VM_TWO_PI - span) <= IGS_VIEW_FULL_TOL) {
        start = 0.0;
        end = VM_TWO_PI;
    }
    // The row supplies only the header; centre, radius, orientation and angles come from the
    // arguments.
    return copy_each(DB_ARC, row, DB_ARC, views, view_count, view_field,
                     [&](const IgsViewPlacement& v, const ElementHeader* h) -> int32_t {
                         Point3d c = *centre;
                         igs_view_place_point(&v, &c.x, &c.y, &c.z);
                         const double r = v.scale * radius;
                         double rot[9], o[9];
                         igs_view_rotation(&v, rot);
                         mat3_mul(o, rot, orient);
                         if (!finite3(c.x, c.y, c.z) || !std::isfinite(r)) {
                             trace_copy(DB_ARC, row);
                             return -1;
                         }
                         return db_Create_Arc_3d_Tmp(c.x, c.y, c.z, r, o, start, end, 0, h);
                     });
}

int view_copy_curve(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field)
{
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (!c) return 0;
    const uint8_t kind = c->kind;
    // All poles are gathered before anything is created, so a missing pole ends the call with 0
    // and nothing to undo.
    std::vector<Point3d> poles;
    for (int32_t k = 0; k < c->pole_count; ++k) {
        const Point3d* p = static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, c->first_pole + k));
        if (!p) return 0;
        poles.push_back(*p);
    }
    return copy_each(DB_C_SPLINE, row, DB_C_SPLINE, views, view_count, view_field,
                     [&](const IgsViewPlacement& v, const ElementHeader* h) -> int32_t {
                         int32_t first = -1;
                         for (const Point3d& p : poles) {
                             const int32_t r = db_Create_Pole_C_Spline_Tmp(&p);
                             if (r < 0) return -1;
                             // The spline refers to its poles by the first row and a count, so its
                             // poles have to be created one after another with no other pole in
                             // between.
                             if (first < 0) first = r;
                         }
                         const int32_t copy = db_Create_C_Spline_Tmp(
                             kind, static_cast<int16_t>(poles.size()), first, -1, h);
                         if (copy < 0) return -1;
                         // Unlike points and segments, the curve is created in model coordinates
                         // and then placed through the hooks by its row. A failure here makes
                         // copy_each roll back the curve together with its poles.
                         if (!igs_place_curve(copy, &v)) {
                             trace_copy(DB_C_SPLINE, row);
                             return -1;
                         }
                         return copy;
                     });
}

int view_copy_points_curve(int32_t row, const int32_t* views, int32_t view_count,
                           int32_t view_field, const Point3d* points, int32_t n)
{
    const ProfileRec* p = static_cast<const ProfileRec*>(db_row(DB_PROFILE, row));
    if (!p || !points || n <= 0) return 0;
    const double depths[3] = {p->depth[0], p->depth[1], p->depth[2]};
    return copy_each(DB_PROFILE, row, DB_PROFILE, views, view_count, view_field,
                     [&](const IgsViewPlacement& v, const ElementHeader* h) -> int32_t {
                         // A fresh copy for each view, as placing overwrites the points and the
                         // next view must start from the model coordinates.
                         std::vector<Point3d> placed(points, points + n);
                         for (Point3d& q : placed) {
                             igs_view_place_point(&v, &q.x, &q.y, &q.z);
                             if (!finite3(q.x, q.y, q.z)) {
                                 trace_copy(DB_PROFILE, row);
                                 return -1;
                             }
                         }
                         return igs_polyline_profile_tmp(placed.data(), n, depths, h);
                     });
}

void igs_copy_into_views(const IgsPrepared* prep, int16_t type, int32_t row)
{
    if (!igs_wants_view_copies(prep)) return;
    const int32_t* views = igs_run.tableau_view.data();
    const int32_t count = static_cast<int32_t>(igs_run.tableau_view.size());
    const int32_t field = prep->entity->view;
    if (type == DB_POINT)
        view_copy_point(row, views, count, field);
    else if (type == DB_SEGMENT)
        view_copy_line(row, views, count, field);
    else if (type == DB_C_SPLINE)
        view_copy_curve(row, views, count, field);
    // Comes last because the copies take their header and geometry from this row. The model
    // element gives way to its copies in the views.
    drop(type, row);
}

// ------------------------------------------------------------ clipping

namespace {

// Bounds count as inside.
void clip_point(int32_t row, double xmin, double xmax, double ymin, double ymax)
{
    const PointRec* p = static_cast<const PointRec*>(db_row(DB_POINT, row));
    if (p && !inside(p->x, p->y, xmin, xmax, ymin, ymax)) drop(DB_POINT, row);
}

// By the arc's bounding square, centre +- |radius|.
void clip_arc(int32_t row, double xmin, double xmax, double ymin, double ymax)
{
    const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, row));
    if (!a) return;
    const double r = std::fabs(a->radius);
    // The test uses the whole circle, so an arc can stay although only the undrawn part of its
    // circle reaches the window. With a centre x of 20, a radius of 5 and an xmax of 10, the
    // square starts at 15 and the arc is dropped.
    if (a->cx + r < xmin || a->cx - r > xmax || a->cy + r < ymin || a->cy - r > ymax)
        drop(DB_ARC, row);
}

// By the stored box.
void clip_curve(int32_t row, double xmin, double xmax, double ymin, double ymax)
{
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (c && box_outside(c->box, xmin, xmax, ymin, ymax)) drop(DB_C_SPLINE, row);
}

void clip_profile(int32_t row, double xmin, double xmax, double ymin, double ymax)
{
    const ProfileRec* p = static_cast<const ProfileRec*>(db_row(DB_PROFILE, row));
    if (p && box_outside(p->box, xmin, xmax, ymin, ymax)) drop(DB_PROFILE, row);
}

}  // namespace

// The bounds come as both x values, then both y values, whereas igs_view_transform lists xmin,
// ymin, xmax, ymax; mixing the two orders compiles without complaint. Types not listed are left
// unclipped.
void view_clip_element(int16_t type, int32_t row, double xmin, double xmax, double ymin,
                       double ymax)
{
    switch (type) {
    case DB_POINT:
        clip_point(row, xmin, xmax, ymin, ymax);
        break;
    case DB_SEGMENT:
        clip_segment_copy(row, xmin, xmax, ymin, ymax);
        break;
    case DB_ARC:
        clip_arc(row, xmin, xmax, ymin, ymax);
        break;
    case DB_C_SPLINE:
        clip_curve(row, xmin, xmax, ymin, ymax);
        break;
    case DB_PROFILE:
        clip_profile(row, xmin, xmax, ymin, ymax);
        break;
    default:
        break;
    }
}

// Works on endless lines, so the crossing may lie outside both point pairs. On 0, *x and *y are
// left untouched. For (0,0)-(10,10) and (5,0)-(5,100), cross is 1000, t is 500 / 1000 = 0.5 and
// the crossing is (5,5).
int line_intersection(double x1, double y1, double x2, double y2, double x3, double y3,
                      double x4, double y4, double* x, double* y)
{
    const double dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x4 - x3, dy2 = y4 - y3;
    const double cross = dx1 * dy2 - dy1 * dx2;
    if (std::fabs(cross) <= IGS_PARALLEL_TOL * (std::fabs(dx1) + std::fabs(dy1) + std::fabs(dx2) +
                                                std::fabs(dy2)))
        return 0;
    const bool v1 = std::fabs(dx1) <= IGS_VERTICAL_TOL, v2 = std::fabs(dx2) <= IGS_VERTICAL_TOL;
    if (v1 && v2) return 0;
    // The crossing by the first line's parameter (Cramer's rule), which
    // keeps the digits a slope and an intercept would lose far from the
    // origin; a vertical line gives x exactly.
    const double t = ((x3 - x1) * dy2 - (y3 - y1) * dx2) / cross;
    *x = x1 + t * dx1;
    *y = y1 + t * dy1;
    if (v1) *x = x1;
    if (v2) *x = x3;
    return 1;
}

int clip_segment_x(double* seg, double xmin, double xmax)
{
    return clip_axis(seg, 0, xmin, xmax);
}

int clip_segment_y(double* seg, double ymin, double ymax)
{
    return clip_axis(seg, 1, ymin, ymax);
}

// The y step works on the ends already cut in x, which catches segments passing a corner. In a
// window of 0 to 10 both ways, (-5,8)-(5,18) becomes (0,13)-(5,18) and then fails in y. After a 0,
// seg may be partly cut and must not be used.
int clip_segment(double* seg, double xmin, double xmax, double ymin, double ymax)
{
    return clip_segment_x(seg, xmin, xmax) && clip_segment_y(seg, ymin, ymax);
}
