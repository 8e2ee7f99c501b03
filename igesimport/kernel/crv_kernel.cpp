/*
 * Binds the curve kernel to the database hooks; both curve queries load poles into the shared
 * buffer, then evaluate them there.
 */
#include "igesimport/kernel/crv_kernel.h"

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_polyline.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"

void crv_kernel_init()
{
    crv_init_pivots_5();
    crv_init_pivots_2();
}

// The tessellation evaluates from span 0, so the curve is loaded there.
int crv_curve_polyline(int32_t row, double tol, Point3d** out)
{
    *out = nullptr;
    // The shared crv_first_pole is not restored, so callers working at another entry must set it
    // again.
    crv_first_pole = 0;
    if (!crv_load_poles(DB_C_SPLINE, row)) return 0;
    return Spline3dToPolyline(crv_pole_count, out, tol);
}

int crv_curve_end_points(int32_t row, Point3d* start, Point3d* end)
{
    crv_first_pole = 0;
    if (!crv_load_poles(DB_C_SPLINE, row)) return 0;
    crv_eval_point(0, 0.0, start);
    // With 4 poles this is span 1 at 0, parameter N - 3 = 1; the fourth basis weight is zero
    // there, so the entry past the last pole adds nothing.
    crv_eval_point(static_cast<int16_t>(crv_pole_count - 3), 0.0, end);
    return 1;
}

void crv_kernel_install()
{
    db_hook_kernel_init = crv_kernel_init;
    db_hook_curve_polyline = crv_curve_polyline;
    db_hook_curve_end_points = crv_curve_end_points;
}
