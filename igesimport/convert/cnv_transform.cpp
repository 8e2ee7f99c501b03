/*
 * Moves coordinates in place, in the parameter lists of lines and points or in the pole rows of a
 * stored curve. The two pole transforms differ only in the function they pass to rewrite_poles,
 * which computes every new pole before it writes one.
 */
#include "igesimport/convert/cnv_transform.h"

#include <vector>

#include "igesimport/convert/cnv_util.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"

namespace {

constexpr int32_t T_LINE = 110;
constexpr int32_t T_POINT = 116;
// Values a line and a point hold before anything else.
constexpr int32_t LINE_VALUES = 6;
constexpr int32_t POINT_VALUES = 3;

// The poles of a stored curve spline, rewritten by f when every result is
// finite.
template <typename F>
int rewrite_poles(int32_t row, F f)
{
    if (!db_type_open(DB_C_SPLINE) || !db_type_open(DB_POLE_C_SPLINE)) return 0;
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (!c) return 0;
    std::vector<Point3d*> rows;
    std::vector<Point3d> moved;
    for (int32_t k = 0; k < c->pole_count; ++k) {
        Point3d* p = static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, c->first_pole + k));
        // Nothing has been written yet, so a missing pole leaves the curve unchanged.
        if (!p) return 0;
        rows.push_back(p);
        moved.push_back(f(*p));
    }
    // One pole that is not finite rejects the whole set, so a curve is never half moved.
    if (!cnv_finite_poles(moved.data(), static_cast<int32_t>(moved.size()))) return -1;
    for (size_t k = 0; k < rows.size(); ++k) *rows[k] = moved[k];
    // Must follow the writes, as the box depends on the new poles.
    crv_update_box(row);
    return 1;
}

}  // namespace

void bake_line_point_matrices(IgesEntity* head)
{
    for (IgesEntity* e = head; e; e = e->next) {
        if ((e->type != T_LINE && e->type != T_POINT) || !e->matrix || !e->params) continue;
        const double* m = igs_entity_matrix(e);
        if (!m) continue;
        // A line moves the triples at values 1 and 4, a point only the one at 1.
        const int32_t values = e->type == T_LINE ? LINE_VALUES : POINT_VALUES;
        if (param_count(e->params) >= values)
            for (int32_t v = 1; v + 2 <= values; v += 3)
                igs_matrix_apply(e->params[v], e->params[v + 1], e->params[v + 2], &e->params[v],
                                 &e->params[v + 1], &e->params[v + 2], m);
        // Cleared so that the same matrix does not move the coordinates again.
        e->matrix = 0;
    }
}

int transform_curve_poles(int32_t row, const double* matrix)
{
    if (!matrix) return 0;
    // The pole is taken by value, so the stored row stays untouched until the finite check has
    // passed.
    return rewrite_poles(row, [matrix](Point3d p) {
        igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, matrix);
        return p;
    });
}

int scale_curve_poles(int32_t row, double s, double ox, double oy, double oz)
{
    return rewrite_poles(row, [=](Point3d p) {
        // Scaling comes before the offset: s = 2 and ox = 1 take x = 3 to 7.
        return Point3d{s * p.x + ox, s * p.y + oy, s * p.z + oz};
    });
}
