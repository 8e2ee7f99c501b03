/*
 * Turns points, lines, arcs, point lists and spline curves of the IGES entity list into database
 * rows. A handler computes the geometry, moves it into the entity's view, rejects coordinates that
 * are not finite, creates pending rows and confirms them; attributes and view copies follow only
 * then. Failures before the confirmation roll the pending rows back. Spline curves come from hooks
 * that append pending C_Spline rows, which pass1_finish_curves finds by counting back from the end
 * of that table, so nothing else may append there in between.
 */
#include "igesimport/iges/igs_pass1.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

// The hooks start out null, and each handler that depends on one tests it first and returns
// IGS_NOT_CONVERTED without it. curve_from_points makes no such test, so its callers must.
IgsBsplineCurveFn igs_hook_bspline_curve = nullptr;
IgsPolesCurveFn igs_hook_poles_curve = nullptr;
IgsCopiousPointsFn igs_hook_copious_points = nullptr;

namespace {

constexpr const char* TAG_POINT_TABLE = "tab_point";
constexpr const char* TAG_POINT_ARRAY = "l_contour";
constexpr const char* TAG_LABEL = "igs_entity";
// Sequence numbers in a second list are stored as doubles.
constexpr double SEQ_ROUNDING = 0.1;
constexpr size_t TRACE_CHARS = 256;

double value(const IgesEntity* e, int32_t i)
{
    return param_value(e->params, i);
}

// The coordinates go in by value, so the same point can take the result. A null matrix leaves it
// unchanged.
void apply(const double* matrix, Point3d* p)
{
    igs_matrix_apply(p->x, p->y, p->z, &p->x, &p->y, &p->z, matrix);
}

bool finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A point of the entity into its view, when it has one.
void place(const IgsViewPlacement* v, Point3d* p)
{
    if (v) igs_view_place_point(v, &p->x, &p->y, &p->z);
}

// Belongs before db_Confirm_All_Tmp, while the rows of the entity are still pending and can be
// rolled back.
int not_finite(const IgesEntity* e)
{
    pass1_trace("D%d (type %d) not converted: its coordinates are not finite where placed",
                static_cast<int>(e->seq), static_cast<int>(e->type));
    db_Rollback_All();
    return IGS_NOT_CONVERTED;
}

// A result below the confirmed count means that no pending curve exists; an empty table gives -1.
int32_t last_curve_row()
{
    return db_types[DB_C_SPLINE].row_count - 1;
}

// The placement of the entity being converted, or null.
struct Placement {
    // p points at the v of this same object, so a Placement has to stay where it was built; a copy
    // would still point into the first one.
    IgsViewPlacement v;
    const IgsViewPlacement* p = nullptr;
    explicit Placement(const IgesEntity* e)
    {
        if (igs_entity_placement(e, &v)) p = &v;
    }
};

// Confirms only a finished profile. On failure igs_polyline_profile_tmp has already rolled back
// what it made.
int32_t polyline_profile(const Point3d* points, int32_t n, double depth)
{
    const double depths[3] = {depth, depth, depth};
    const int32_t profile = igs_polyline_profile_tmp(points, n, depths, nullptr);
    if (profile >= 0) db_Confirm_All_Tmp();
    return profile;
}

// The pieces a split curve lists in its second list, with their type.
std::vector<IgesEntity*> pieces_of(const IgesEntity* parent, int32_t piece_type)
{
    std::vector<IgesEntity*> out;
    const int32_t n = param_count(parent->second);
    for (int32_t k = 1; k <= n; ++k) {
        // The added 0.1 guards the truncation: a stored 16.9999 becomes 17, not 16. Entries that
        // name no entity or one of another type are left out, so the result can be shorter than
        // the list.
        IgesEntity* p = igs_entity_by_de(
            static_cast<int32_t>(param_value(parent->second, k) + SEQ_ROUNDING));
        if (p && p->type == piece_type) out.push_back(p);
    }
    return out;
}

void piece_status(IgsPrepared* prep, int message, int k, int n, const IgesEntity* piece)
{
    char text[MES_BOX_CHARS + 1];
    mes_format(text, sizeof text, message, k, n, prep->full_name, static_cast<int>(piece->seq));
    if (igs_progress.status) igs_progress.status(text);
    mes_print_status(message, k, n, prep->full_name, static_cast<int>(piece->seq));
}

// The parent's parameters and label go once its pieces are converted.
void release_parent(IgesEntity* parent)
{
    parent->matrix = 0;
    pass1_release_lists(parent);
}

// Points of a point-array slot: element 0 the count, then x, y, z each.
std::vector<Point3d> point_array(const IgesEntity* e)
{
    std::vector<Point3d> out;
    // Written as a negated comparison so that a NaN count is refused too. A count of 2 means seven
    // doubles: the count and two triples.
    if (!e->params || !(e->params[0] >= 1.0) || e->params[0] > INT16_MAX) return out;
    const int32_t n = static_cast<int32_t>(e->params[0]);
    out.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        out[i] = {e->params[1 + 3 * i], e->params[2 + 3 * i], e->params[3 + 3 * i]};
    return out;
}

// A pending C_Spline through the points; false when nothing was made.
bool curve_from_points(const std::vector<Point3d>& poles)
{
    // The new row is left pending for pass1_finish_curves. The copy stays owned here and is freed
    // whether or not the hook made a curve.
    if (poles.empty()) return false;
    // The array handed over carries its own tag, like every converter input.
    Point3d* copy = static_cast<Point3d*>(
        s_lib_alloc(static_cast<uint32_t>(poles.size()), sizeof(Point3d), TAG_POINT_ARRAY));
    if (!copy) return false;
    std::copy(poles.begin(), poles.end(), copy);
    const int32_t row = igs_hook_poles_curve(copy, static_cast<int32_t>(poles.size()));
    s_lib_free(copy, TAG_POINT_ARRAY);
    return row >= 0;
}

}  // namespace

// Leaves entity->second alone, since it can hold the row numbers that pass1_finish_curves stored.
// The label is set to null so that a second call frees nothing twice.
void pass1_release_lists(IgesEntity* entity)
{
    param_list_free(&entity->params);
    if (entity->label) s_lib_free(entity->label, TAG_LABEL);
    entity->label = nullptr;
}

void pass1_trace(const char* format, ...)
{
    char line[TRACE_CHARS];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    trace_line(line);
}

int pass1_point(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    const Placement at(e);
    Point3d p = {value(e, 1), value(e, 2), value(e, 3)};
    place(at.p, &p);
    // Tested after the placement, so that an overflow caused by the move into the view is caught
    // as well.
    if (!finite(p)) return not_finite(e);
    const int32_t row = db_Create_Point_Tmp(p.x, p.y, p.z, nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_POINT, row, 0, false);
    igs_copy_into_views(prep, DB_POINT, row);
    return 1;
}

int pass1_line(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    const Placement at(e);
    Point3d a = {value(e, 1), value(e, 2), value(e, 3)}, b = {value(e, 4), value(e, 5), value(e, 6)};
    place(at.p, &a);
    place(at.p, &b);
    // One bad end rejects the whole line before any row exists.
    if (!finite(a) || !finite(b)) return not_finite(e);
    const int32_t row = db_Create_Segment_Tmp(a.x, a.y, a.z, b.x, b.y, b.z, nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_SEGMENT, row, igs_line_style(e->line_font), false);
    igs_copy_into_views(prep, DB_SEGMENT, row);
    return 1;
}

void pass1_matrix_rotation(const double* matrix, double* m3)
{
    // IGES order R11 R12 R13 T1 R21 R22 R23 T2 R31 R32 R33 T3.
    static const int kRotation[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    // Slots 4, 8 and 12 hold the translation and are skipped, so m3[3] takes slot 5, which is R21.
    for (int k = 0; k < 9; ++k) m3[k] = param_value(matrix, kRotation[k]);
}

// Circular arc in its definition plane z = ZT, counter-clockwise from the
// start to the end point; a 124 matrix moves the centre and carries its
// rotation as the arc's orientation, the angles stay those of the plane.
int pass1_arc(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    // The list begins with ZT, so value 1 becomes z and values 2 and 3 become x and y.
    Point3d c = {value(e, 2), value(e, 3), value(e, 1)};
    const double xs = value(e, 4), ys = value(e, 5);
    const double xe = value(e, 6), ye = value(e, 7);
    // Radius and angles are taken in the definition plane, so this must come before the matrix
    // moves c; the end points are not moved along with it.
    double r = std::hypot(xs - c.x, ys - c.y);
    double a1 = angle_2d(c.x, c.y, xs, ys);
    double a2 = angle_2d(c.x, c.y, xe, ye);

    double orient[9];
    mat3_identity(orient);
    if (prep->matrix) {
        apply(prep->matrix, &c);
        pass1_matrix_rotation(prep->matrix, orient);
    }
    // Kept without the view placement, because view_copy_arc is given the model geometry and not
    // the version already placed in this entity's view.
    const Point3d model_centre = c;
    const Placement at(e);
    double placed_orient[9];
    mat3_copy(placed_orient, orient);
    if (at.p) {
        double rot[9];
        igs_view_rotation(at.p, rot);
        mat3_mul(placed_orient, rot, orient);
        place(at.p, &c);
        r *= at.p->scale;
    }
    if (!finite(c) || !std::isfinite(r)) return not_finite(e);
    const double sweep = std::fabs(a2 - a1);
    // Coinciding end points give a sweep of 0 or of a full turn, and both mean a closed circle. It
    // is stored as 0 to 2 pi, which gives up the original start angle.
    if (sweep <= igs_base_tolerance || std::fabs(VM_TWO_PI - sweep) <= igs_base_tolerance) {
        a1 = 0.0;
        a2 = VM_TWO_PI;
    }
    const int32_t row = db_Create_Arc_3d_Tmp(c.x, c.y, c.z, r, placed_orient, a1, a2, 0, nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_ARC, row, igs_line_style(e->line_font), false);
    if (igs_wants_view_copies(prep)) {
        const std::vector<int32_t>& views = igs_run.tableau_view;
        // The radius is worked out again from the parameters because r may carry the view's scale
        // by now.
        view_copy_arc(row, views.data(), static_cast<int32_t>(views.size()), e->view, &model_centre,
                      std::hypot(xs - value(e, 2), ys - value(e, 3)), orient, a1, a2);
        if (ElementHeader* h = db_Get_Header(DB_ARC, row)) hdr_set_state(h, 0);
    }
    return 1;
}

// Parameter 2 holds the count; a missing list or a count that param_count_at refuses gives 0.
int32_t pass1_copious_count(const IgesEntity* entity)
{
    int32_t n = 0;
    if (!entity->params || !param_count_at(entity->params, 2, param_count(entity->params), &n))
        return 0;
    return n;
}

// Builds points, then a polyline over them, then a profile around it, and returns the profile's
// row still pending. Any failure rolls everything back and returns -1, so the caller has only to
// confirm.
int32_t igs_polyline_profile_tmp(const Point3d* points, int32_t n, const double* depths3,
                                 const ElementHeader* header)
{
    // The Polyline's point count is 16 bits wide.
    if (n <= 0 || n > INT16_MAX) return -1;
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i) {
        const double xyz[3] = {points[i].x, points[i].y, points[i].z};
        const int32_t r = db_Create_Point_Polyline_Tmp(xyz);
        if (r < 0) {
            db_Rollback_All();
            return -1;
        }
        // The polyline is given just its first point row and the count, so the points must be
        // created one after another with nothing in between.
        if (i == 0) first = r;
    }
    const int32_t poly = db_Create_Polyline_Tmp(0, static_cast<int16_t>(n), first, nullptr);
    if (poly < 0) {
        db_Rollback_All();
        return -1;
    }
    db_Reset_Header(DB_POLYLINE, poly);
    if (ElementHeader* h = db_Get_Header(DB_POLYLINE, poly)) h->flags |= HDR_DEPENDENT;
    const ElementRef member = {DB_POLYLINE, poly};
    const int32_t profile = db_Create_Profile_Tmp(IGS_PROFILE_POLYLINE, 1, &member, depths3,
                                                  nullptr, nullptr, 0, 0, header);
    if (profile < 0) {
        db_Rollback_All();
        return -1;
    }
    return profile;
}

int pass1_copious(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    // Set first, so that every early return leaves the entity marked as having made nothing.
    e->element_row = IGS_ROW_NOTHING_MADE;
    const int32_t declared = pass1_copious_count(e);
    if (declared <= 0) return 0;
    if (!igs_hook_copious_points) return IGS_NOT_CONVERTED;
    // The hook may fill one point more than the entity declares, and it is told the same limit.
    std::vector<Point3d> points(static_cast<size_t>(declared) + 1);
    const int32_t n = igs_hook_copious_points(e, igs_entity_head, points.data(), declared + 1);
    if (n <= 0) return 0;
    points.resize(static_cast<size_t>(n));
    // Two lists are needed: placed goes into this entity's own profile, while points stays in
    // model coordinates for the view copies.
    std::vector<Point3d> placed = points;
    const Placement at(e);
    for (Point3d& p : placed) {
        place(at.p, &p);
        if (!finite(p)) return not_finite(e);
    }
    const int32_t profile = polyline_profile(placed.data(), n, placed[0].z);
    if (profile < 0) return 0;
    // The type changes only once the profile exists, so an entity that failed keeps its own.
    e->type = IGS_DONE_POLYLINE;
    e->matrix = 0;
    igs_set_curve_attributes(prep, DB_PROFILE, profile, 0, false);
    if (igs_wants_view_copies(prep)) {
        const std::vector<int32_t>& views = igs_run.tableau_view;
        view_copy_points_curve(profile, views.data(), static_cast<int32_t>(views.size()), e->view,
                               points.data(), n);
        if (ElementHeader* h = db_Get_Header(DB_PROFILE, profile)) hdr_set_state(h, 0);
    }
    return 1;
}

int pass1_finish_curves(IgsPrepared* prep, int32_t count, const double* matrix, int style,
                        bool every_row, int32_t* first_row)
{
    IgesEntity* e = prep->entity;
    // With 12 rows and a count of 2 the new curves are rows 10 and 11. A first row below confirmed
    // would mean altering curves of an earlier entity, so that returns 0.
    const int32_t first = db_types[DB_C_SPLINE].row_count - count;
    if (count <= 0 || first < db_types[DB_C_SPLINE].confirmed) return 0;
    const Placement at(e);
    for (int32_t row = first; row < first + count; ++row) {
        // The matrix comes before the view placement. A matrix without a transform hook counts as
        // a failure, and one failing row rolls back the whole group, which is why no row is
        // confirmed inside this loop.
        const bool moved = !matrix || (igs_hook_transform_curve && igs_hook_transform_curve(row, matrix) >= 0);
        if (!moved || (at.p && !igs_place_curve(row, at.p))) return not_finite(e);
        db_Reset_Header(DB_C_SPLINE, row);
    }
    db_Confirm_All_Tmp();
    for (int32_t row = first; row < first + count; ++row) {
        igs_set_curve_attributes(prep, DB_C_SPLINE, row, style, true);
        // Row numbers are stored as doubles, in rising order, behind whatever the list already
        // holds.
        if (every_row) param_list_add(static_cast<double>(row), &e->second);
    }
    if (every_row) e->element_row = first;
    if (first_row) *first_row = first;
    // A separate last pass: the copies may append curves of their own, and first was fixed before
    // that, so the range still names the originals.
    for (int32_t row = first; row < first + count; ++row) igs_copy_into_views(prep, DB_C_SPLINE, row);
    return count;
}

// A rational B-spline curve: degree 1 gives a polyline, any other a
// C_Spline made by the conversion.
int pass1_bspline(IgsPrepared* prep)
{
    if (!igs_hook_bspline_curve) return IGS_NOT_CONVERTED;
    IgesEntity* e = prep->entity;
    e->element_row = IGS_ROW_NOTHING_MADE;
    int32_t count = 0;
    Point3d* table = nullptr;
    const int made = igs_hook_bspline_curve(e, prep->full_name, 1, &count, &table);
    igs_set_element_name(prep);
    int result = IGS_NOT_CONVERTED;
    // The hook answers in two ways: a table of points, which becomes a polyline profile, or no
    // table and a pending C_Spline, which the other branch finishes.
    if (made != 0 && count > 0 && table) {
        const Placement at(e);
        bool ok = true;
        for (int32_t i = 0; i < count && ok; ++i) {
            // The points are still in definition space, so the matrix has to be applied before the
            // view placement.
            if (prep->matrix) apply(prep->matrix, &table[i]);
            place(at.p, &table[i]);
            ok = finite(table[i]);
        }
        const int32_t profile = ok ? polyline_profile(table, count, 0.0) : -1;
        if (!ok) {
            result = not_finite(e);
        } else if (profile >= 0) {
            e->type = IGS_DONE_POLYLINE;
            igs_set_curve_attributes(prep, DB_PROFILE, profile, 0, true);
            result = 1;
        } else {
            result = 0;
        }
    } else if (made != 0 && last_curve_row() >= db_types[DB_C_SPLINE].confirmed) {
        result = pass1_finish_curves(prep, 1, prep->matrix, 0, false);
    }
    // The table belongs to this method once the hook returns, so every outcome passes through this
    // line.
    if (table) s_lib_free(table, TAG_POINT_TABLE);
    e->matrix = 0;
    // After a failure the parameters and label stay with the entity.
    if (result > 0) pass1_release_lists(e);
    return result;
}

int pass1_split_curve(IgsPrepared* prep)
{
    if (!igs_hook_bspline_curve) return IGS_NOT_CONVERTED;
    IgesEntity* parent = prep->entity;
    const std::vector<IgesEntity*> pieces = pieces_of(parent, IGS_BSPLINE_PIECE);
    const int style = igs_line_style(parent->line_font);
    int made = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        IgesEntity* piece = pieces[k];
        piece->element_row = IGS_ROW_NOTHING_MADE;
        piece_status(prep, IGS_MSG_PIECE_CURVE, static_cast<int>(k + 1),
                     static_cast<int>(pieces.size()), piece);
        int32_t count = 0;
        Point3d* table = nullptr;
        const int r = igs_hook_bspline_curve(piece, prep->full_name, 1, &count, &table);
        igs_set_element_name(prep);
        // A piece that comes back as a point table makes no row; the table is freed and the test
        // on count below passes the piece over.
        if (table) s_lib_free(table, TAG_POINT_TABLE);
        int32_t row = -1;
        // Without the check against confirmed, a hook that made nothing would let an older curve
        // be taken for this piece.
        if (r != 0 && count == 0 && last_curve_row() >= db_types[DB_C_SPLINE].confirmed &&
            pass1_finish_curves(prep, 1, prep->matrix, style, false, &row) == 1) {
            piece->element_row = row;
            ++made;
        }
        // The piece shares its parameters and label with the parent.
        piece->params = nullptr;
        // Cleared without freeing, so that the one release through the parent after the loop is
        // the only one.
        piece->label = nullptr;
    }
    release_parent(parent);
    return made > 0 ? made : IGS_NOT_CONVERTED;
}

int pass1_points_curve(IgsPrepared* prep)
{
    if (!igs_hook_poles_curve) return IGS_NOT_CONVERTED;
    prep->entity->element_row = IGS_ROW_NOTHING_MADE;
    if (!curve_from_points(point_array(prep->entity))) return IGS_NOT_CONVERTED;
    // finish_curves applies the matrix to the finished curve, so the points go to the hook
    // untransformed.
    const int r = pass1_finish_curves(prep, 1, prep->matrix, igs_line_style(prep->entity->line_font), false);
    prep->entity->matrix = 0;
    return r;
}

int pass1_split_points(IgsPrepared* prep)
{
    if (!igs_hook_poles_curve) return IGS_NOT_CONVERTED;
    IgesEntity* parent = prep->entity;
    const std::vector<IgesEntity*> pieces = pieces_of(parent, IGS_POINTS_PIECE);
    const int style = igs_line_style(parent->line_font);
    int made = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        IgesEntity* piece = pieces[k];
        piece->element_row = IGS_ROW_NOTHING_MADE;
        piece_status(prep, IGS_MSG_PIECE_POINTS, static_cast<int>(k + 1),
                     static_cast<int>(pieces.size()), piece);
        int32_t row = -1;
        // A piece that fails keeps IGS_ROW_NOTHING_MADE and the loop goes on, so the return value
        // counts only the pieces that got a row.
        if (curve_from_points(point_array(piece)) &&
            pass1_finish_curves(prep, 1, prep->matrix, style, false, &row) == 1) {
            piece->element_row = row;
            ++made;
        }
        // Unlike the pieces of a split B-spline, each of these has its own point list, which is
        // freed whether or not a curve came of it.
        param_list_free(&piece->params);
    }
    parent->matrix = 0;
    return made > 0 ? made : IGS_NOT_CONVERTED;
}
