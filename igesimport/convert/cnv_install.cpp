/*
 * Connects the curve and surface conversion to the import driver by filling its dispatch table and
 * its hook pointers. The converters for conics and parametric splines first create temporary
 * curves, then hand their number to pass1_finish_curves, and release the entity's lists only when
 * that reports something made. Offset curves are passed to their routine but are reported as not
 * converted.
 */
#include "igesimport/convert/cnv_install.h"

#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_conic.h"
#include "igesimport/convert/cnv_copious.h"
#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/cnv_transform.h"
#include "igesimport/convert/srf_install.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/kernel/crv_kernel.h"
#include "igesimport/support/lib_alloc.h"

namespace {

constexpr int32_t T_CONIC = 104;
constexpr int32_t T_PARAMETRIC = 112;
constexpr int32_t T_OFFSET = 130;
// The rows take every form of these types.
constexpr int32_t ANY_FORM = 0;

}  // namespace

int cnv_pass1_conic(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    // Set before the early returns, so that they do not leave a row from before.
    e->element_row = IGS_ROW_NOTHING_MADE;
    Point3d* poles = nullptr;
    int32_t n = 0;
    if (!conic_to_poles(e, &poles, &n)) return IGS_NOT_CONVERTED;
    const int32_t row = crv_create_from_points_tmp(poles, n);
    // The poles belong to this function and are freed before the row is tested, so a failed curve
    // creation does not leak them.
    s_lib_free(poles, CNV_TAG_POLES);
    if (row < 0) return 0;
    const int made = pass1_finish_curves(prep, 1, prep->matrix, igs_line_style(e->line_font), false);
    if (made > 0) pass1_release_lists(e);
    return made;
}

int cnv_pass1_parametric(IgsPrepared* prep)
{
    IgesEntity* e = prep->entity;
    e->element_row = IGS_ROW_NOTHING_MADE;
    const int n = igs_convert_parametric_curve_tmp(e->params, prep->full_name, e->seq);
    // Runs before the count is tested, so it also happens when no curve came out.
    igs_set_element_name(prep);
    if (n == 0) return IGS_NOT_CONVERTED;
    const int made = pass1_finish_curves(prep, n, prep->matrix, igs_line_style(e->line_font), true);
    if (made > 0) pass1_release_lists(e);
    return made;
}

int cnv_pass1_offset(IgsPrepared* prep)
{
    igs_convert_offset_curve(prep->entity);
    return IGS_NOT_CONVERTED;
}

// Each scratch array's pointer and size are reset on release, so a repeated call frees nothing
// twice and a later conversion allocates afresh. The two knot arrays are static and stay.
void cnv_free_work()
{
    nurbs_free_work();
}

void igs_convert_install()
{
    crv_kernel_install();
    // A second call finds the rows taken and leaves them.
    igs_dispatch_register(IGS_PASS_CURVES, T_CONIC, ANY_FORM, cnv_pass1_conic);
    igs_dispatch_register(IGS_PASS_CURVES, T_PARAMETRIC, ANY_FORM, cnv_pass1_parametric);
    igs_dispatch_register(IGS_PASS_CURVES, T_OFFSET, ANY_FORM, cnv_pass1_offset);
    // The hooks are plain assignments, so a second call stores the same functions again.
    igs_hook_bspline_curve = igs_convert_bspline_curve_pending;
    igs_hook_poles_curve = crv_create_from_points_tmp;
    igs_hook_copious_points = copious_to_point_array;
    igs_hook_split_curves = split_bspline_curves;
    igs_hook_bake_matrices = bake_line_point_matrices;
    igs_hook_free_work = cnv_free_work;
    igs_hook_transform_curve = transform_curve_poles;
    igs_hook_scale_curve = scale_curve_poles;
    srf_install();
}
