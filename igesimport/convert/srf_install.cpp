/*
 * Connects the surface converters to the driver: srf_install registers one function per entity
 * type and fills the hooks. Most of these functions note the surface row count, run a converter
 * that appends rows, and hand the first new row and the number made to finish, which completes
 * them or marks the entity as having nothing made. The row count is therefore the shared state
 * that ties a converter to its finishing step. B-spline surfaces take an extra step, in which
 * their poles are reordered while the row is still pending. Holes are the exception: they are
 * added to a plane's surface that must already exist, and make no surface themselves.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_install.h"

#include <algorithm>
#include <cmath>

#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_install.h"
#include "igesimport/convert/srf_analytic.h"
#include "igesimport/convert/srf_bspline.h"
#include "igesimport/convert/srf_curves.h"
#include "igesimport/convert/srf_parametric.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/convert/srf_swept.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_pass3.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"

namespace {

using namespace srf_types;

constexpr int32_t FORM_SINGLE_PARENT = 9;
constexpr int32_t ANY_FORM = 0;
constexpr int M_PIECE = 74;
// A 126's values before its knots, and its range after the poles.
constexpr int32_t BSPLINE_KNOTS_VALUE = 7;

// Also the row the next surface will get, so it has to be read before a converter runs.
int32_t surfaces()
{
    return db_types[DB_S_SPLINE].row_count;
}

// The count made from row first on, finished; IGS_NOT_CONVERTED when the
// converter made nothing.
int finish(IgsPrepared* prep, int32_t first, int made, Pass3Steps steps)
{
    // The entity must not keep a row value from before the conversion, such as the busy mark of a
    // plane.
    if (made <= 0) {
        prep->entity->element_row = IGS_ROW_NOTHING_MADE;
        return IGS_NOT_CONVERTED;
    }
    const int n = pass3_finish_surfaces(prep, first, made, steps);
    return n > 0 ? n : IGS_NOT_CONVERTED;
}

// A converted 126 keeps its parameter range beside its curve spline: a
// parameter-space boundary on a surface of revolution it generates reads
// its samples over that range.
int bspline_curve_with_range(IgesEntity* e, char* name, int create, int32_t* count, Point3d** table)
{
    double range[2] = {0.0, 0.0};
    bool have = false;
    // The range is worked out before the conversion, and only for a curve whose second list is
    // still free to hold it.
    if (e && e->type == T_BSPLINE && e->params && !e->second) {
        const double K = param_value(e->params, 1), M = param_value(e->params, 2);
        // Checked as doubles first, so that the casts and the index sum below cannot overflow.
        if (K >= 1 && M >= 1 && K <= BSP_MAX_K && M <= K) {
            const int32_t k = static_cast<int32_t>(K), m = static_cast<int32_t>(M);
            // After the knots come k + 1 weights and 3(k + 1) coordinates. For K = 3 and M = 3
            // that is 7 + 8 + 16 = 31, so the range is in values 31 and 32.
            const int32_t knots = BSPLINE_KNOTS_VALUE, at = knots + (k + m + 2) + 4 * (k + 1);
            if (param_count(e->params) >= at + 1) {
                // The range is cut to the interval the knots support. With knots 0,0,0,0,1,1,1,1
                // and a stated range of -0.5 to 2, the range kept is 0 to 1; an empty or reversed
                // result is not kept.
                range[0] = std::max(param_value(e->params, at), param_value(e->params, knots + m));
                range[1] = std::min(param_value(e->params, at + 1), param_value(e->params, knots + k + 1));
                have = std::isfinite(range[0]) && std::isfinite(range[1]) && range[1] > range[0];
            }
        }
    }
    const int made = igs_convert_bspline_curve_pending(e, name, create, count, table);
    // second is tested again because a list the conversion itself put there must not be replaced.
    if (made != 0 && have && !e->second) e->second = param_list_make(range, 2);
    return made;
}

void free_route_tables()
{
    free_r_poles_surface();
    free_nd_poles_surface();
    free_angle_table();
    restr_free_tables();
    restr_free_curve_list();
}

}  // namespace

int srf_pass3_plane(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    const int32_t first = surfaces();
    // Marks the plane as under conversion; srf_pass3_holes refuses a row with this value.
    e->element_row = IGS_ROW_PLANE_BUSY;
    const int made = igs_convert_plane(e, igs_run.head);
    if (made == 0 && e->params) {
        // Nothing to bound the plane by is no fault of the file.
        const bool bounded = e->form == 1 && param_value(e->params, 5) != 0.0;
        // A plane that names no boundary and that nothing refers to is skipped with 0, whereas the
        // other cases without a surface go on to finish and count as not converted.
        if (!bounded && restr_find_users(e, igs_run.head) == 0) {
            e->element_row = IGS_ROW_NOTHING_MADE;
            return 0;
        }
    }
    return finish(prep, first, made, {false, false, 0});
}

int srf_pass3_holes(IgsPrepared* prep)
{
    const IgesEntity* e = prep->entity;
    const double* v = e->params;
    // Only a list whose first value is 1 is handled; value 3 is then the plane that receives the
    // holes.
    if (!v || std::lround(param_value(v, 1)) != 1) return 0;
    const IgesEntity* plane = igs_entity_by_de(srf_seq_rounded(param_value(v, 3)));
    if (!plane || plane->type != T_PLANE || !plane->params) return 0;
    const IgesEntity* bound = igs_entity_by_de(srf_seq_rounded(param_value(plane->params, 5)));
    // When the plane's boundary value leads to another plane entity, the surface is looked for on
    // that one.
    const IgesEntity* holder = bound && bound->type == T_PLANE ? bound : plane;
    const int32_t row = holder->element_row;
    // Without a finished surface row there is nothing to cut holes into, so the plane has to be
    // converted before this entity is reached.
    if (row == IGS_ROW_PLANE_BUSY || row < 0 || !srf_surface(row)) return 0;
    igs_convert_plane_with_holes(row, v);
    // The holes change an existing surface, so none is counted as made.
    return 0;
}

int srf_pass3_parametric(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    const int32_t first = surfaces();
    const int made = igs_convert_parametric_surface(e->params, prep->full_name, e->seq);
    return finish(prep, first, made, {true, false, 0});
}

int srf_pass3_ruled(IgsPrepared* prep)
{
    const int32_t first = surfaces();
    return finish(prep, first, igs_convert_ruled_surface(prep->entity, igs_run.head), {false, false, 0});
}

int srf_pass3_revolution(IgsPrepared* prep)
{
    const int32_t first = surfaces();
    return finish(prep, first, igs_convert_surface_of_revolution(prep->entity, igs_run.head), {false, false, 0});
}

int srf_pass3_tabulated(IgsPrepared* prep)
{
    const int32_t first = surfaces();
    return finish(prep, first, igs_convert_tabulated_cylinder(prep->entity, igs_run.head), {false, false, 0});
}

// One 128 or piece: converted pending, put into the database order and
// confirmed; the first IGES direction becomes u.
int bspline_one(IgesEntity* e, char* name, int* native)
{
    if (!igs_convert_bspline_surface_pending(e, name, native)) return 0;
    // The new surface is the last row even while pending. Reordering before the confirmation lets
    // a failure roll back the whole surface, so none stays with its poles in IGES order.
    if (!surface_transpose_poles(surfaces() - 1)) {
        db_Rollback_All();
        pass1_trace("128 D%d not converted: its poles cannot be reordered", e->seq);
        return 0;
    }
    db_Confirm_All_Tmp();
    return 1;
}

int srf_pass3_bspline(IgsPrepared* prep)
{
    // Taken before bspline_one, which adds the row that finish starts from.
    const int32_t first = surfaces();
    int native = 0;
    const int made = bspline_one(prep->entity, prep->full_name, &native);
    return finish(prep, first, made, {true, false, static_cast<uint8_t>(native)});
}

int srf_pass3_split(IgsPrepared* prep)
{
    IgesEntity* parent = prep->entity;
    const std::vector<IgesEntity*> pieces = srf_pieces(parent);
    const int32_t first = surfaces();
    int made = 0, native = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        IgesEntity* piece = pieces[k];
        // A missing piece is passed over but still counts in the numbering, so the status may go
        // from piece 1 to piece 3 of 3.
        if (!piece) continue;
        char text[MES_BOX_CHARS + 1];
        mes_format(text, sizeof text, M_PIECE, static_cast<int>(k + 1), static_cast<int>(pieces.size()),
                   prep->full_name, static_cast<int>(piece->seq));
        if (igs_progress.status) igs_progress.status(text);
        mes_print_status(M_PIECE, static_cast<int>(k + 1), static_cast<int>(pieces.size()), prep->full_name,
                         static_cast<int>(piece->seq));
        int n = 0;
        // A piece that fails leaves no row behind, so the surfaces made stay consecutive from
        // first, as finish needs them.
        if (bspline_one(piece, prep->full_name, &n)) {
            piece->element_row = surfaces() - 1;
            native = n;
            ++made;
        }
    }
    // The native mark describes a single surface; with two or more pieces made it is dropped to 0.
    return finish(prep, first, made, {true, false, static_cast<uint8_t>(made == 1 ? native : 0)});
}

int srf_pass3_analytic(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    const bool unbounded = e->type == T_PLANE_SURFACE || e->type == T_CYLINDER || e->type == T_CONE;
    // An unbounded surface is made only for something that trims it.
    if (unbounded && restr_find_users(e, igs_run.head) == 0) {
        e->element_row = IGS_ROW_NOTHING_MADE;
        return 0;
    }
    const int32_t first = surfaces();
    int made = 0;
    switch (e->type) {
    case T_PLANE_SURFACE: made = plane_surface(e, igs_run.head); break;
    case T_CYLINDER: made = cylindrical_surface(e, igs_run.head); break;
    case T_CONE: made = conical_surface(e, igs_run.head); break;
    case T_SPHERE: made = spherical_surface(e, igs_run.head); break;
    case T_TORUS: made = toroidal_surface(e, igs_run.head); break;
    default: break;
    }
    if (!made) pass1_trace("%d D%d not converted: no location, direction, extent or radius to build it on",
                           static_cast<int>(e->type), static_cast<int>(e->seq));
    // These converters answer only yes or no, so a success counts as one surface.
    return finish(prep, first, made ? 1 : 0, {true, true, 0});
}

void srf_surfaces_start(IgesEntity* head)
{
    restr_index_reset();
    for (IgesEntity* e = head; e; e = e->next)
        if (e->type == T_PLANE) e->element_row = IGS_ROW_NOTHING_MADE;
}

void srf_free_work()
{
    cnv_free_work();
    free_route_tables();
}

void srf_install()
{
    struct Row {
        int32_t type, form;
        IgsConverterFn fn;
    } const rows[] = {
        {T_PLANE, ANY_FORM, srf_pass3_plane},
        {T_PARAMETRIC_SURFACE, ANY_FORM, srf_pass3_parametric},
        {T_RULED, ANY_FORM, srf_pass3_ruled},
        {T_REVOLUTION, ANY_FORM, srf_pass3_revolution},
        {T_TABULATED, ANY_FORM, srf_pass3_tabulated},
        {T_BSPLINE_SURFACE, ANY_FORM, srf_pass3_bspline},
        {T_PLANE_SURFACE, ANY_FORM, srf_pass3_analytic},
        {T_CYLINDER, ANY_FORM, srf_pass3_analytic},
        {T_CONE, ANY_FORM, srf_pass3_analytic},
        {T_SPHERE, ANY_FORM, srf_pass3_analytic},
        {T_TORUS, ANY_FORM, srf_pass3_analytic},
        {T_ASSOCIATIVITY, FORM_SINGLE_PARENT, srf_pass3_holes},
        {IGS_SURFACE_SPLIT, ANY_FORM, srf_pass3_split},
    };
    for (const Row& r : rows) igs_dispatch_register(IGS_PASS_SURFACES, r.type, r.form, r.fn);
    // The wrapper calls the curve converter directly and not through this hook, so installing it
    // here cannot make it call itself.
    igs_hook_bspline_curve = bspline_curve_with_range;
    igs_hook_transform_surface = transform_surface_poles;
    igs_hook_scale_surface = scale_surface_poles;
    igs_hook_restrict_surface = restr_build_surface;
    igs_hook_surface_users = restr_find_users;
    igs_hook_surfaces_start = srf_surfaces_start;
    igs_hook_free_work = srf_free_work;
}
