/*
 * Makes cubic surface splines from rows of points, edits the pole nets of stored ones and
 * evaluates points on IGES surfaces of revolution. A build interpolates along the rows, keeps
 * those poles in a row table, interpolates down the columns and appends the results as pending
 * poles; it then creates the record and transposes it. Both passes get their poles through the
 * shared buffer fdescr, so a result must be copied out before the next interpolation. The row
 * tables and the angle table outlive a call and are given back by their free functions.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_poles.h"

#include <cmath>
#include <vector>

#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

// Holds the row poles between the two passes of surface_from_rows_tmp; the next build overwrites
// them.
SrfRowTable r_poles_surface = {nullptr, nullptr, 0, SRF_TAG_ROWS, SRF_TAG_ROW, SRF_TAG_ROW_SIZES};
SrfRowTable nd_poles_surface = {nullptr, nullptr, 0, SRF_TAG_ND_ROWS, SRF_TAG_ND_ROW,
                                SRF_TAG_ND_ROW_SIZES};

namespace {

using namespace srf_types;

// An axis this short has no frame; an axis this close to z gets x along x.
constexpr double FRAME_MIN_AXIS = 1e-4;
// The angle table of the surfaces of revolution.
double* g_angles = nullptr;
int32_t g_angle_room = 0;

// Grows both arrays of the table together. The count is raised last, after the new entries are
// cleared, so a failed growth leaves the old count in force. Asking an empty table for 1 row gives
// it 11.
bool grow_table(SrfRowTable* t, int32_t rows)
{
    if (rows <= t->count) return true;
    const int32_t room = rows + SRF_ROWS_SLACK;
    Point3d** r = static_cast<Point3d**>(
        s_lib_realloc(t->rows, static_cast<uint32_t>(room), sizeof(Point3d*), t->tag_table));
    if (!r) return false;
    t->rows = r;
    uint16_t* s = static_cast<uint16_t*>(
        s_lib_realloc(t->sizes, static_cast<uint32_t>(room), sizeof(uint16_t), t->tag_sizes));
    if (!s) return false;   // rows stays valid; its new entries are not yet counted
    t->sizes = s;
    // srf_row passes a null row to the allocator as a first allocation and free_table skips it, so
    // new entries must not hold leftovers.
    for (int32_t k = t->count; k < room; ++k) {
        t->rows[k] = nullptr;
        t->sizes[k] = 0;
    }
    t->count = room;
    return true;
}

void free_table(SrfRowTable* t)
{
    // The rows go first, because their addresses are held in the table block that is freed next.
    for (int32_t k = 0; k < t->count; ++k)
        if (t->rows[k]) s_lib_free(t->rows[k], t->tag_row);
    if (t->rows) s_lib_free(t->rows, t->tag_table);
    if (t->sizes) s_lib_free(t->sizes, t->tag_sizes);
    t->rows = nullptr;
    t->sizes = nullptr;
    t->count = 0;
}

// The n pole rows of a net from first, null when one is missing.
bool net_rows(int32_t first, int32_t n, std::vector<Point3d*>* out)
{
    if (!db_type_open(DB_POLE_S_SPLINE)) return false;
    out->clear();
    for (int32_t k = 0; k < n; ++k) {
        Point3d* p = static_cast<Point3d*>(db_row(DB_POLE_S_SPLINE, first + k));
        if (!p) return false;
        out->push_back(p);
    }
    return true;
}

// The poles of a stored net rewritten by f when every result is finite.
template <typename F>
int rewrite_poles(int32_t row, F f)
{
    const SSplineRec* s = srf_surface(row);
    if (!s) return 0;
    const int32_t n = static_cast<int32_t>(s->nu) * s->nv;
    std::vector<Point3d*> rows;
    if (n < 0 || !net_rows(s->first_pole, n, &rows)) return 0;
    // The results wait in a separate array, so one pole that is not finite refuses the whole
    // change before any stored pole is touched.
    std::vector<Point3d> moved(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) moved[static_cast<size_t>(k)] = f(*rows[static_cast<size_t>(k)]);
    if (!cnv_finite_poles(moved.data(), n)) return -1;
    for (int32_t k = 0; k < n; ++k) *rows[static_cast<size_t>(k)] = moved[static_cast<size_t>(k)];
    surf_update_box(row);
    return 1;
}

// A pending surface made by the builder, taken back with its poles.
void discard(int32_t surface, int32_t first_pole)
{
    // A negative surface means that no record was made yet; then just the poles are dropped, by
    // cutting the row count back to where the build began.
    if (surface >= 0) db_Remove_Tmp(DB_S_SPLINE, surface);
    if (db_types[DB_POLE_S_SPLINE].row_count > first_pole)
        db_types[DB_POLE_S_SPLINE].row_count = first_pole;
}

// Point of the stored uniform cubic at t in [0, 1] of its whole range.
void cubic_point(const Point3d* poles, int32_t n, double t, Point3d* out)
{
    // n poles make n - 3 spans. With n = 7 and t = 0.6 the product is 2.4: span 2, fraction 0.4,
    // poles 2 to 5.
    int16_t span = 0;
    double f = param_split(t * (n - 3), &span);
    // t = 1 lands on span n - 3, one past the last, whose fourth pole lies beyond the net; it is
    // taken as the end of span n - 4 instead.
    if (span >= n - 3) {
        span = static_cast<int16_t>(n - 4);
        f = 1.0;
    }
    if (span < 0) {
        span = 0;
        f = 0.0;
    }
    double b[4];
    crv_basis(f, &b[0], &b[1], &b[2], &b[3]);
    *out = {0, 0, 0};
    for (int k = 0; k < 4; ++k) vec3_add_scaled(out, &poles[span + k], b[k]);
}

// The poles through n points with free ends, or, when the points close
// (the last on the first), with the tangent across the join at both ends:
// free ends would flatten a closed curve there (a circle of 31 points
// sags by 0.25% of its radius, against 0.001% with the tangent).
int interpolate_row(const Point3d* q, int32_t n)
{
    Point3d join;
    vec3_diff(&join, &q[0], &q[n - 1]);
    if (n >= 3 && vec3_length(&join) <= tol_base) {
        // T runs from the point before the join to the point after it. With n = 3 both are q[1], T
        // has no length and the free ends below are used.
        Point3d T;
        vec3_diff(&T, &q[n - 2], &q[1]);
        if (vec3_length(&T) > tol_base) return interpolate_poles(q, n, &T, &T, 1, 1);
    }
    return interpolate_poles(q, n, nullptr, nullptr, 0, 0);
}

}  // namespace

SSplineRec* srf_surface(int32_t row)
{
    if (!db_type_open(DB_S_SPLINE)) return nullptr;
    return static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
}

Point3d* srf_row(SrfRowTable* table, int32_t i, int32_t n)
{
    // The capacity n + 10 is stored in 16 bits, so 65525 points is the largest row.
    if (i < 0 || n < 0 || n + SRF_ROWS_SLACK > UINT16_MAX) return nullptr;
    if (!grow_table(table, i + 1)) return nullptr;
    // A row that is already large enough is handed back with its old contents. Growing it may move
    // the block, so an address from an earlier call for the same row must not be kept.
    if (n > table->sizes[i] || !table->rows[i]) {
        const int32_t room = n + SRF_ROWS_SLACK;
        Point3d* r = static_cast<Point3d*>(
            s_lib_realloc(table->rows[i], static_cast<uint32_t>(room), sizeof(Point3d), table->tag_row));
        if (!r) return nullptr;
        table->rows[i] = r;
        table->sizes[i] = static_cast<uint16_t>(room);
    }
    return table->rows[i];
}

// Two passes turn m x n points into (m + 2) x (n + 2) poles. Poles are appended from the second
// pass on, so failures in the first need no clean-up, while later ones cut the pole table back to
// f.
int32_t surface_from_rows_tmp(Point3d* const* rows, uint8_t kind, int32_t m, int32_t n)
{
    // Each direction gets n + 2 (m + 2) poles in 16-bit counts and in fdescr.
    if (!rows || m < 2 || n < 2 || !fdescr || m + 2 > FD_ARRAY_POINTS || n + 2 > FD_ARRAY_POINTS)
        return -1;
    for (int32_t i = 0; i < m; ++i)
        if (!cnv_finite_poles(rows[i], n)) return -1;
    const int32_t f = db_types[DB_POLE_S_SPLINE].row_count;
    // Along each row.
    for (int32_t i = 0; i < m; ++i) {
        if (interpolate_row(rows[i], n) != n + 2) return -1;
        // The next interpolation overwrites fdescr, so the row's poles are saved here.
        Point3d* buf = srf_row(&r_poles_surface, i, n + 2);
        if (!buf) return -1;
        for (int32_t c = 0; c < n + 2; ++c) buf[c] = fdescr[c];
    }
    // Then along each column of the row poles: group c holds column c.
    std::vector<Point3d> column(static_cast<size_t>(m));
    // There are n + 2 columns now, not n, because the end poles of the rows need interpolating
    // across the rows too.
    for (int32_t c = 0; c < n + 2; ++c) {
        for (int32_t i = 0; i < m; ++i) column[static_cast<size_t>(i)] = r_poles_surface.rows[i][c];
        if (interpolate_row(column.data(), m) != m + 2 ||
            !cnv_finite_poles(fdescr, m + 2)) {
            discard(-1, f);
            return -1;
        }
        for (int32_t j = 0; j < m + 2; ++j)
            if (db_Create_Pole_S_Spline_Tmp(&fdescr[j].x) < 0) {
                discard(-1, f);
                return -1;
            }
    }
    // The poles were appended column by column, so the record starts with nu = n + 2 and nv = m +
    // 2. For m = 3 and n = 4 that is 6 groups of 5; the transposition below makes it 5 rows of 6.
    const int32_t row = db_Create_S_Spline_Tmp(kind, static_cast<int16_t>(n + 2),
                                               static_cast<int16_t>(m + 2), f, nullptr);
    if (row < 0) {
        discard(-1, f);
        return -1;
    }
    if (!surface_transpose_poles(row)) {
        discard(row, f);
        return -1;
    }
    db_Reset_Header(DB_S_SPLINE, row);
    surf_update_box(row);
    return row;
}

int surface_from_rows(Point3d* const* rows, uint8_t kind, int32_t m, int32_t n)
{
    if (surface_from_rows_tmp(rows, kind, m, n) < 0) return 0;
    db_Confirm_All_Tmp();
    return 1;
}

int surface_transpose_poles(int32_t row)
{
    if (!db_type_open(DB_S_SPLINE) || db_types[DB_S_SPLINE].row_count <= 0) return 0;
    SSplineRec* s = srf_surface(row);
    if (!s) return 0;
    const int32_t a = s->nu, b = s->nv;
    // Without poles there is nothing to reorder, and swapping the counts is enough.
    if (a <= 0 || b <= 0) {
        s->nu = static_cast<int16_t>(b);
        s->nv = static_cast<int16_t>(a);
        return 1;
    }
    const int32_t n = a * b;
    std::vector<Point3d*> rows;
    if (!net_rows(s->first_pole, n, &rows)) return 0;
    // The net is copied whole first, since writing in place would overwrite poles not yet moved.
    // With a = 6 and b = 5, pole (1, 2) leaves index 7 for index 13.
    Point3d* block = static_cast<Point3d*>(s_lib_alloc(static_cast<uint32_t>(n), sizeof(Point3d), SRF_TAG_TRANSPOSE));
    if (!block) return 0;
    for (int32_t k = 0; k < n; ++k) block[k] = *rows[static_cast<size_t>(k)];
    // Pole (r, c) of the old order goes to (c, r) of the new one.
    for (int32_t r = 0; r < a; ++r)
        for (int32_t c = 0; c < b; ++c) *rows[static_cast<size_t>(c * a + r)] = block[r * b + c];
    s_lib_free(block, SRF_TAG_TRANSPOSE);
    s->nu = static_cast<int16_t>(b);
    s->nv = static_cast<int16_t>(a);
    return 1;
}

int transform_surface_poles(int32_t row, const double* matrix)
{
    if (!matrix) return 0;
    return rewrite_poles(row, [matrix](Point3d p) {
        igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, matrix);
        return p;
    });
}

int scale_surface_poles(int32_t row, double s, double ox, double oy, double oz)
{
    return rewrite_poles(row, [=](Point3d p) {
        return Point3d{s * p.x + ox, s * p.y + oy, s * p.z + oz};
    });
}

void frame_from_axis(Point3d* a, double* frame)
{
    igs_base_tolerance = IGS_BASE_TOL;
    for (int k = 0; k < 9; ++k) frame[k] = 0.0;
    // Written as a negation so that a length that is not a number is refused too; the frame then
    // stays zero.
    if (!(vec3_length(a) > FRAME_MIN_AXIS)) return;
    vec3_set_length(a, 1.0);
    // This x is square to the axis, as a.x * a.y - a.y * a.x = 0. For a = (0, 1, 0) it is (1, 0,
    // 0), and y becomes (0, 0, -1). Near the z axis both components almost vanish and give no
    // usable direction, hence the fixed x.
    Point3d x = {a->y, -a->x, 0.0};
    if (std::fabs(a->x) < FRAME_MIN_AXIS && std::fabs(a->y) < FRAME_MIN_AXIS)
        x = {1.0, 0.0, 0.0};
    else
        vec3_set_length(&x, 1.0);
    Point3d y;
    vec3_cross(&y, a, &x);
    const Point3d rows[3] = {x, y, *a};
    for (int k = 0; k < 3; ++k) {
        frame[3 * k] = rows[k].x;
        frame[3 * k + 1] = rows[k].y;
        frame[3 * k + 2] = rows[k].z;
    }
}

// Finds the generatrix point in model space, takes it relative to X1 into the axis frame, turns it
// about z there and brings it back with G and X1. F and G must be inverse to each other, or the
// point would not return to its place at angle 0.
int revolution_point(double t, double angle, const IgesEntity* entity, Point3d* out,
                     const Point3d* X1, const double* F, const double* G)
{
    if (!entity || !entity->params) return 0;
    const IgesEntity* g = igs_entity_by_de(static_cast<int32_t>(param_value(entity->params, 2)));
    if (!g) return 0;
    Point3d p;
    switch (g->type) {
    case T_ARC: {
        const double* v = g->params;
        if (!v) return 0;
        const double zt = param_value(v, 1), xc = param_value(v, 2), yc = param_value(v, 3);
        // The radius is the distance from the centre to the arc's start point; t is measured from
        // the circle's x axis, not from that start.
        const double r = std::hypot(param_value(v, 4) - xc, param_value(v, 5) - yc);
        p = {xc + r * std::cos(t), yc + r * std::sin(t), zt};
        igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, igs_entity_matrix(g));
        break;
    }
    case T_LINE: {
        const double* v = g->params;
        if (!v) return 0;
        p = {(1 - t) * param_value(v, 1) + t * param_value(v, 4),
             (1 - t) * param_value(v, 2) + t * param_value(v, 5),
             (1 - t) * param_value(v, 3) + t * param_value(v, 6)};
        igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, igs_entity_matrix(g));
        break;
    }
    case T_BSPLINE:
    case T_CONIC:
    case IGS_POINTS_CURVE: {
        int32_t n = 0;
        Point3d* poles = nullptr;
        if (!stored_curve_poles_copy(g, g->element_row, nullptr, &n, &poles)) return 0;
        // Below 4 poles there is no cubic span. The copy is freed before that case returns, so
        // neither path keeps it.
        if (n >= 4) cubic_point(poles, n, t, &p);
        s_lib_free(poles, CNV_TAG_CURVE_POLES);
        if (n < 4) return 0;
        break;
    }
    default:
        return 0;
    }
    Point3d d;
    vec3_diff(&d, X1, &p);
    mat3_transform(&d, F, &d);
    const double c = std::cos(angle), s = std::sin(angle);
    // At a quarter turn, d = (2, 0, 5) becomes (0, 2, 5): the height along the axis stays.
    const Point3d r = {d.x * c - d.y * s, d.x * s + d.y * c, d.z};
    mat3_transform(out, G, &r);
    vec3_add(out, X1);
    return 1;
}

void free_r_poles_surface()
{
    free_table(&r_poles_surface);
}

void free_nd_poles_surface()
{
    free_table(&nd_poles_surface);
}

double* srf_angle_table(int32_t n)
{
    if (n < 0) return nullptr;
    // Growth keeps the angles already stored, and the room is updated after the block has grown,
    // so a failure leaves the old table usable.
    if (n > g_angle_room || !g_angles) {
        const int32_t room = n + SRF_ROWS_SLACK;
        double* a = static_cast<double*>(
            s_lib_realloc(g_angles, static_cast<uint32_t>(room), sizeof(double), SRF_TAG_ANGLES));
        if (!a) return nullptr;
        g_angles = a;
        g_angle_room = room;
    }
    return g_angles;
}

void free_angle_table()
{
    if (g_angles) s_lib_free(g_angles, SRF_TAG_ANGLES);
    g_angles = nullptr;
    g_angle_room = 0;
}
