/*
 * Takes surface rows that already exist and makes them finished elements, in two stages. Each row
 * first gets its header, its pole transforms and its orientation; only when the whole range has
 * been through does restriction or the state set for referrers follow. A local flag list carries
 * the outcome of the first stage into the second, since a refused row keeps its place in the range
 * with state 0.
 */
#include "igesimport/iges/igs_pass3.h"

#include <cstdio>
#include <vector>

#include "igesimport/iges/igs_orient.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/modeldb/db.h"

int (*igs_hook_transform_surface)(int32_t row, const double* matrix) = nullptr;
int (*igs_hook_scale_surface)(int32_t row, double s, double ox, double oy, double oz) = nullptr;
void (*igs_hook_restrict_surface)(IgesEntity* entity, int32_t row, IgesEntity* head,
                                  uint8_t native) = nullptr;
int32_t (*igs_hook_surface_users)(const IgesEntity* entity, IgesEntity* head) = nullptr;

namespace {

constexpr int STATUS_DIGIT_BLANK = 2;
constexpr int16_t ORIENT_TYPE = DB_S_SPLINE;

void set_header(IgsPrepared* prep, int32_t row, bool hidden)
{
    IgesEntity* e = prep->entity;
    db_Reset_Header(DB_S_SPLINE, row);
    ElementHeader* h = db_Get_Header(DB_S_SPLINE, row);
    if (!h) return;
    igs_map_colour(e->colour, h);
    // The caller's hidden flag forces state 0; a blanked entity gets it only while import of
    // unvisible entities is off.
    if (hidden || (!import_options.unvisible_entities && igs_status_digit(e->status, STATUS_DIGIT_BLANK) == 1))
        hdr_set_state(h, 0);
    std::snprintf(h->name, sizeof h->name, "%s", prep->name);
    igs_assign_layers(e, h);
}

// The matrix, then the view: false when a pole would not be finite.
bool place(IgsPrepared* prep, int32_t row, bool view)
{
    // Without a transform hook a row that needs a matrix is refused, not left unplaced.
    if (prep->matrix && (!igs_hook_transform_surface || igs_hook_transform_surface(row, prep->matrix) < 0))
        return false;
    IgsViewPlacement v;
    if (view && igs_entity_placement(prep->entity, &v)) {
        // Both hooks are tested before the view touches any pole, so a missing scale hook cannot
        // leave the view half applied.
        if (!igs_hook_transform_surface || !igs_hook_scale_surface) return false;
        if (v.matrix && igs_hook_transform_surface(row, v.matrix) < 0) return false;
        if (igs_hook_scale_surface(row, v.scale, v.x0, v.y0, 0.0) < 0) return false;
    }
    return true;
}

}  // namespace

int pass3_finish_surfaces(IgsPrepared* prep, int32_t first, int32_t count, const Pass3Steps& steps)
{
    IgesEntity* e = prep->entity;
    // Rows 5 to 7 (first 5, count 3) need at least 8 confirmed rows.
    if (count <= 0 || first < 0 || first + count > db_types[DB_S_SPLINE].confirmed) return 0;
    igs_set_element_name(prep);
    int finished = 0;
    std::vector<bool> kept(static_cast<size_t>(count), true);
    for (int32_t row = first; row < first + count; ++row) {
        set_header(prep, row, steps.hidden);
        if (!place(prep, row, steps.view)) {
            kept[static_cast<size_t>(row - first)] = false;
            if (ElementHeader* h = db_Get_Header(DB_S_SPLINE, row)) hdr_set_state(h, 0);
            pass1_trace("D%d (type %d): a surface's poles would not be finite; it is not kept",
                        static_cast<int>(e->seq), static_cast<int>(e->type));
            continue;
        }
        surface_orientation(row, ORIENT_TYPE);
        ++finished;
    }
    // Set even when every row was refused.
    e->element_row = first;
    if (finished == 0) return 0;
    // Tests count, not finished: three rows with one refused still take the other branch.
    if (count == 1) {
        igs_show_status(IGS_MSG_RESTRICTION, prep);
        if (igs_hook_restrict_surface) igs_hook_restrict_surface(e, first, igs_run.head, steps.native);
    } else if (igs_hook_surface_users && igs_hook_surface_users(e, igs_run.head) > 0) {
        // State 1 replaces a state 0 from set_header, but refused rows must stay at 0.
        for (int32_t row = first; row < first + count; ++row)
            if (ElementHeader* h = db_Get_Header(DB_S_SPLINE, row); h && kept[static_cast<size_t>(row - first)])
                hdr_set_state(h, 1);
    }
    return finished;
}
