/*
 * Averages one component of the unit normals over nine points of a spline row and turns its sign
 * into the row's flag. The evaluation works on the shared current surface, so surf_set_current
 * must succeed before surface_normal_component is called.
 */
#include "igesimport/iges/igs_orient.h"

#include <cmath>

#include "igesimport/kernel/surf_eval.h"
#include "igesimport/modeldb/db.h"

namespace {

constexpr double kGrid[3] = {0.0, 0.5, 1.0};

}  // namespace

double surface_normal_component(double u, double v, int c)
{
    // The patch holding (u, v): its last span's end at 1.
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double fu, fv;
    if (!surf_locate_patch(u * (surf_current.nu - 3), v * (surf_current.nv - 3), &fu, &fv, buf, &ci, &cj))
        return 0.0;
    Point3d p;
    surf_patch_derivs(fu, fv, &p, buf);
    Point3d n;
    vec3_cross(&n, &surf_du, &surf_dv);
    vec3_set_length(&n, 1.0);
    const double k[3] = {n.x, n.y, n.z};
    return c >= 0 && c < 3 && std::isfinite(k[c]) ? k[c] : 0.0;
}

void surface_orientation(int32_t row, int16_t type)
{
    if (!db_type_open(DB_S_SPLINE)) return;
    SSplineRec* s = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
    if (!s) return;
    s->flag = 0;
    if (!surf_set_current(row, 0.0) || surf_current.nu < 4 || surf_current.nv < 4) return;
    // Types pair up by axis and parity picks the sign: types 5 and 6 both give c = 2, but a mean
    // of 0.8 sets 1 for type 5 and 0 for type 6.
    const int c = (type - 1) / 2;
    double sum = 0.0;
    for (double u : kGrid)
        for (double v : kGrid) sum += surface_normal_component(u, v, c);
    if (std::fabs(sum / 9.0) <= ORIENT_MIN_MEAN) return;
    s = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
    s->flag = static_cast<uint8_t>(sum < 0.0 ? (type + 1) % 2 : type % 2);
}
