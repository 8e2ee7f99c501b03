#include "igesimport/iges/igs_pass1.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

namespace {

constexpr int32_t IGS_TYPE_LINE = 110;
constexpr int32_t IGS_TYPE_POINT = 116;
// Values a 110 line and a 116 point hold before anything else.
constexpr int32_t LINE_VALUES = 6;
constexpr int32_t POINT_VALUES = 3;

double value(const IgesEntity* e, int32_t i)
{
    return param_value(e->params, i);
}

void apply(const double* matrix, double* x, double* y, double* z)
{
    igs_matrix_apply(*x, *y, *z, x, y, z, matrix);
}

}  // namespace

int pass1_point(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    const int32_t row = db_Create_Point_Tmp(value(e, 1), value(e, 2), value(e, 3), nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_POINT, row, 0, false);
    return 1;
}

int pass1_line(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    const int32_t row = db_Create_Segment_Tmp(value(e, 1), value(e, 2), value(e, 3), value(e, 4),
                                              value(e, 5), value(e, 6), nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_SEGMENT, row, igs_line_style(e->line_font), false);
    return 1;
}

void pass1_matrix_rotation(const double* matrix, double* m3)
{
    // IGES order R11 R12 R13 T1 R21 R22 R23 T2 R31 R32 R33 T3.
    static const int kRotation[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    for (int k = 0; k < 9; ++k) m3[k] = param_value(matrix, kRotation[k]);
}

// Circular arc in its definition plane z = ZT, counter-clockwise from the
// start to the end point; a 124 matrix moves the centre and carries its
// rotation as the arc's orientation, the angles stay those of the plane.
int pass1_arc(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    double zt = value(e, 1);
    double xc = value(e, 2), yc = value(e, 3);
    const double xs = value(e, 4), ys = value(e, 5);
    const double xe = value(e, 6), ye = value(e, 7);
    const double r = std::hypot(xs - xc, ys - yc);
    double a1 = angle_2d(xc, yc, xs, ys);
    double a2 = angle_2d(xc, yc, xe, ye);

    double orient[9];
    mat3_identity(orient);
    if (prep->matrix) {
        apply(prep->matrix, &xc, &yc, &zt);
        pass1_matrix_rotation(prep->matrix, orient);
    }
    const double sweep = std::fabs(a2 - a1);
    if (sweep <= igs_base_tolerance || std::fabs(VM_TWO_PI - sweep) <= igs_base_tolerance) {
        a1 = 0.0;
        a2 = VM_TWO_PI;
    }
    const int32_t row = db_Create_Arc_3d_Tmp(xc, yc, zt, r, orient, a1, a2, 0, nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_ARC, row, igs_line_style(e->line_font), false);
    return 1;
}

int32_t pass1_copious_count(const IgesEntity* entity)
{
    int32_t n = 0;
    if (!entity->params || !param_count_at(entity->params, 2, param_count(entity->params), &n))
        return 0;
    return n;
}

int32_t pass1_copious_points(const IgesEntity* entity, Point3d* out, int32_t room)
{
    const double* list = entity->params;
    if (!list) return 0;
    const int32_t ip = static_cast<int32_t>(param_value(list, 1));
    int32_t first, stride;
    switch (ip) {
    case IGS_COPIOUS_PAIRS: first = 4; stride = 2; break;
    case IGS_COPIOUS_TRIPLES: first = 3; stride = 3; break;
    case IGS_COPIOUS_SEXTUPLES: first = 3; stride = 6; break;
    default: return 0;
    }
    int32_t n = 0;
    if (!param_member_count(list, 2, first, stride, &n)) return 0;
    if (n > room) n = room;
    const double zt = param_value(list, 3);
    const double* matrix = igs_entity_matrix(entity);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = first + i * stride;
        Point3d& p = out[i];
        p.x = param_value(list, v);
        p.y = param_value(list, v + 1);
        p.z = ip == IGS_COPIOUS_PAIRS ? zt : param_value(list, v + 2);
        if (matrix) apply(matrix, &p.x, &p.y, &p.z);
    }
    return n;
}

// A path of points becomes one Polyline (kept only while referenced) inside
// a Profile that carries the entity's attributes. The Profile's row, or -1
// (nothing left pending).
static int32_t polyline_profile(const Point3d* points, int32_t n, double depth)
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
    const double depths[3] = {depth, depth, depth};
    const int32_t profile = db_Create_Profile_Tmp(IGS_PROFILE_POLYLINE, 1, &member, depths,
                                                  nullptr, nullptr, 0, 0, nullptr);
    if (profile < 0) {
        db_Rollback_All();
        return -1;
    }
    db_Confirm_All_Tmp();
    return profile;
}

int pass1_copious(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    e->element_row = IGS_ROW_NOTHING_MADE;
    const int32_t declared = pass1_copious_count(e);
    if (declared <= 0) return 0;
    std::vector<Point3d> points(static_cast<size_t>(declared) + 1);
    const int32_t n = pass1_copious_points(e, points.data(), declared + 1);
    if (n <= 0) return 0;
    const int32_t profile = polyline_profile(points.data(), n, points[0].z);
    if (profile < 0) return 0;
    e->type = IGS_DONE_POLYLINE;
    e->matrix = 0;
    igs_set_curve_attributes(prep, DB_PROFILE, profile, 0, false);
    return 1;
}

namespace {

constexpr const char* TAG_POINT_TABLE = "tab_point";
constexpr const char* TAG_POINT_ARRAY = "l_contour";
constexpr const char* TAG_LABEL = "igs_entity";
// Sequence numbers in a second list are stored as doubles.
constexpr double SEQ_ROUNDING = 0.1;

int32_t last_curve_row()
{
    return db_types[DB_C_SPLINE].row_count - 1;
}

// The C_Spline a converter just made: matrix, confirmation, attributes.
void finish_curve(IgsPrepared* prep, int32_t row, const double* matrix, int style)
{
    if (matrix) pass1_curve_matrix(row, matrix);
    db_Reset_Header(DB_C_SPLINE, row);
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_C_SPLINE, row, style, true);
}

// The pieces a split curve lists in its second list, with their type.
std::vector<IgesEntity*> pieces_of(const IgesEntity* parent, int32_t piece_type)
{
    std::vector<IgesEntity*> out;
    const int32_t n = param_count(parent->second);
    for (int32_t k = 1; k <= n; ++k) {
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
    param_list_free(&parent->params);
    if (parent->label) s_lib_free(parent->label, TAG_LABEL);
    parent->label = nullptr;
}

// Points of a point-array slot: element 0 the count, then x, y, z each.
std::vector<Point3d> point_array(const IgesEntity* e)
{
    std::vector<Point3d> out;
    if (!e->params || !(e->params[0] >= 1.0) || e->params[0] > INT16_MAX) return out;
    const int32_t n = static_cast<int32_t>(e->params[0]);
    out.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        out[i] = {e->params[1 + 3 * i], e->params[2 + 3 * i], e->params[3 + 3 * i]};
    return out;
}

bool curve_from_points(const std::vector<Point3d>& poles)
{
    if (poles.empty()) return false;
    // The array handed over carries its own tag, like every converter input.
    Point3d* copy = static_cast<Point3d*>(
        s_lib_alloc(static_cast<uint32_t>(poles.size()), sizeof(Point3d), TAG_POINT_ARRAY));
    if (!copy) return false;
    std::copy(poles.begin(), poles.end(), copy);
    const int ok = igs_hook_poles_curve(copy, static_cast<int32_t>(poles.size()));
    s_lib_free(copy, TAG_POINT_ARRAY);
    return ok != 0;
}

}  // namespace

IgsBsplineCurveFn igs_hook_bspline_curve = nullptr;
IgsPolesCurveFn igs_hook_poles_curve = nullptr;

void pass1_curve_matrix(int32_t row, const double* matrix)
{
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (!c || !matrix) return;
    for (int32_t k = 0; k < c->pole_count; ++k) {
        Point3d* p = static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, c->first_pole + k));
        if (p) apply(matrix, &p->x, &p->y, &p->z);
    }
    crv_update_box(row);
}

// A rational B-spline curve: degree 1 gives a polyline, any other a
// C_Spline made by the conversion.
int pass1_bspline(IgsPrepared* prep)
{
    if (!igs_hook_bspline_curve) return IGS_NOT_CONVERTED;
    IgesEntity* e = prep->entity;
    int32_t count = 0;
    Point3d* table = nullptr;
    const int made = igs_hook_bspline_curve(e, prep->full_name, 1, &count, &table);
    igs_set_element_name(prep);
    int result = 0;
    if (made != 0 && count > 0 && table) {
        for (int32_t i = 0; i < count; ++i)
            if (prep->matrix) apply(prep->matrix, &table[i].x, &table[i].y, &table[i].z);
        const int32_t profile = polyline_profile(table, count, 0.0);
        if (profile >= 0) {
            e->type = IGS_DONE_POLYLINE;
            igs_set_curve_attributes(prep, DB_PROFILE, profile, 0, true);
            result = 1;
        }
    } else if (made != 0 && last_curve_row() >= 0) {
        finish_curve(prep, last_curve_row(), prep->matrix, 0);
        result = 1;
    }
    if (table) s_lib_free(table, TAG_POINT_TABLE);
    e->matrix = 0;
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
        piece_status(prep, IGS_MSG_PIECE_CURVE, static_cast<int>(k + 1),
                     static_cast<int>(pieces.size()), piece);
        int32_t count = 0;
        Point3d* table = nullptr;
        const int r = igs_hook_bspline_curve(piece, prep->full_name, 1, &count, &table);
        igs_set_element_name(prep);
        if (table) s_lib_free(table, TAG_POINT_TABLE);
        if (r != 0 && count == 0 && last_curve_row() >= 0) {
            const int32_t row = last_curve_row();
            finish_curve(prep, row, prep->matrix, style);
            piece->element_row = row;
            ++made;
        }
        // The piece shares its parameters and label with the parent.
        piece->params = nullptr;
        piece->label = nullptr;
    }
    release_parent(parent);
    return made;
}

int pass1_points_curve(IgsPrepared* prep)
{
    if (!igs_hook_poles_curve) return IGS_NOT_CONVERTED;
    if (!curve_from_points(point_array(prep->entity))) return 0;
    finish_curve(prep, last_curve_row(), prep->matrix, igs_line_style(prep->entity->line_font));
    return 1;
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
        piece_status(prep, IGS_MSG_PIECE_POINTS, static_cast<int>(k + 1),
                     static_cast<int>(pieces.size()), piece);
        if (curve_from_points(point_array(piece))) {
            const int32_t row = last_curve_row();
            finish_curve(prep, row, prep->matrix, style);
            piece->element_row = row;
            ++made;
        }
        param_list_free(&piece->params);
    }
    parent->matrix = 0;
    return made;
}

void pass1_bake_line_point_matrices(IgesEntity* head)
{
    for (IgesEntity* e = head; e; e = e->next) {
        if (e->type != IGS_TYPE_LINE && e->type != IGS_TYPE_POINT) continue;
        const double* m = igs_entity_matrix(e);
        const int32_t values = e->type == IGS_TYPE_LINE ? LINE_VALUES : POINT_VALUES;
        if (m && param_count(e->params) >= values)
            for (int32_t v = 1; v + 2 <= values; v += 3)
                apply(m, &e->params[v], &e->params[v + 1], &e->params[v + 2]);
        e->matrix = 0;
    }
}
