#include "igesimport/convert/srf_parametric.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_bspline.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/iges/igs_entity.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_interp.h"
#include "igesimport/modeldb/db.h"

namespace {

// 114 parameters: M at value 3, N at 4, breakpoints from 5 (M + 1 in u,
// then N + 1 in v), then 48 coefficients a patch for i = 0 .. M and
// j = 0 .. N (j fastest; the last row and column are placeholders).
constexpr int32_t VALUE_M = 3;
constexpr int32_t VALUE_N = 4;
constexpr int32_t FIRST_BREAK = 5;
constexpr int32_t COEFFS_PER_PATCH = 48;

struct Grid {
    const double* params;
    int32_t M, N;
    std::vector<Point3d> poles;   // 16 a patch, patch (i, j) at 16 (i N + j)
    const Point3d* patch(int32_t i, int32_t j) const
    {
        return &poles[static_cast<size_t>(16 * (i * N + j))];
    }
};

int32_t coeff_value(int32_t M, int32_t N, int32_t i, int32_t j)
{
    return FIRST_BREAK + (M + 1) + (N + 1) + COEFFS_PER_PATCH * (i * (N + 1) + j);
}

bool is_count(double v)
{
    return std::isfinite(v) && v == std::floor(v);
}

// Null when the grid can be converted, else why not.
const char* check(const double* params, int32_t* M, int32_t* N)
{
    if (!params) return "no parameters";
    const double m = param_value(params, VALUE_M), n = param_value(params, VALUE_N);
    if (!is_count(m) || !is_count(n) || m < 1.0 || n < 1.0) return "no patch";
    // The values must hold the patches; this also bounds M and N.
    if (m * n * COEFFS_PER_PATCH > param_count(params)) return "count beyond its list";
    *M = static_cast<int32_t>(m);
    *N = static_cast<int32_t>(n);
    const int32_t last = coeff_value(*M, *N, *M - 1, *N - 1) + COEFFS_PER_PATCH - 1;
    if (param_count(params) < last) return "count beyond its list";
    for (int32_t v = FIRST_BREAK; v <= last; ++v)
        if (!std::isfinite(param_value(params, v))) return "value not finite";
    for (int32_t k = 0; k < *M; ++k)
        if (param_value(params, FIRST_BREAK + k + 1) < param_value(params, FIRST_BREAK + k))
            return "decreasing breakpoints";
    const int32_t tv = FIRST_BREAK + *M + 1;
    for (int32_t k = 0; k < *N; ++k)
        if (param_value(params, tv + k + 1) < param_value(params, tv + k)) return "decreasing breakpoints";
    return nullptr;
}

// The uniform cubic basis (or its derivative) at t.
void basis(double t, bool deriv, double* b)
{
    if (deriv)
        crv_basis_d1(t, &b[0], &b[1], &b[2], &b[3]);
    else
        crv_basis(t, &b[0], &b[1], &b[2], &b[3]);
}

// Poles of the u-direction curve of a patch at v fraction fv (sum over a),
// or of the v-direction curve at u fraction fu (sum over b).
void u_curve(const Point3d* P, double fv, Point3d* out)
{
    double b[4];
    basis(fv, false, b);
    for (int q = 0; q < 4; ++q) {
        out[q] = {0, 0, 0};
        for (int a = 0; a < 4; ++a) vec3_add_scaled(&out[q], &P[4 * a + q], b[a]);
    }
}

void v_curve(const Point3d* P, double fu, Point3d* out)
{
    double b[4];
    basis(fu, false, b);
    for (int a = 0; a < 4; ++a) {
        out[a] = {0, 0, 0};
        for (int q = 0; q < 4; ++q) vec3_add_scaled(&out[a], &P[4 * a + q], b[q]);
    }
}

// Sample l of m along n pieces with k a piece: its piece and fraction.
void sample_position(int32_t l, int32_t k, int32_t n, int32_t* piece, double* f)
{
    *piece = l / k;
    *f = static_cast<double>(l % k) / k;
    if (*piece >= n) {
        *piece = n - 1;
        *f = 1.0;
    }
}

// A chain of curves (4 poles each) appended to table 31; its first row or
// -1 (rows back where they were).
int32_t chain(const std::vector<Point3d>& poles)
{
    const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
    for (const Point3d& p : poles)
        if (db_Create_Pole_C_Spline_Tmp(&p) < 0) {
            db_types[DB_POLE_C_SPLINE].row_count = s;
            return -1;
        }
    return s;
}

// The v-direction chain at u sample (piece, fraction) over the N patches.
std::vector<Point3d> v_chain(const Grid& g, int32_t pi, double fu)
{
    std::vector<Point3d> out(static_cast<size_t>(4 * g.N));
    for (int32_t j = 0; j < g.N; ++j) v_curve(g.patch(pi, j), fu, &out[static_cast<size_t>(4 * j)]);
    return out;
}

// The rebuilt pole count of a chain, 0 when the rebuild fails.
int rebuild(const std::vector<Point3d>& poles, int32_t pieces, int32_t fixed_points)
{
    const int32_t s = chain(poles);
    if (s < 0) return 0;
    const int m = fixed_points > 0 ? crv_rebuild_segments_fixed(s, fixed_points, pieces)
                                   : crv_rebuild_segments(s, pieces);
    db_types[DB_POLE_C_SPLINE].row_count = s;
    return m;
}

int32_t one_per_patch(const Grid& g)
{
    int32_t made = 0;
    for (int32_t i = 0; i < g.M; ++i)
        for (int32_t j = 0; j < g.N; ++j) {
            const int32_t f = db_types[DB_POLE_S_SPLINE].row_count;
            const Point3d* P = g.patch(i, j);
            bool ok = true;
            // Database order: u across the rows.
            for (int q = 0; q < 4 && ok; ++q)
                for (int a = 0; a < 4 && ok; ++a) ok = db_Create_Pole_S_Spline_Tmp(&P[4 * a + q].x) >= 0;
            const int32_t row = ok ? db_Create_S_Spline_Tmp(SRF_KIND_PARAMETRIC, 4, 4, f, nullptr) : -1;
            if (row < 0) {
                db_Rollback_All();
                return made;
            }
            db_Reset_Header(DB_S_SPLINE, row);
            surf_update_box(row);
            db_Confirm_All_Tmp();
            ++made;
        }
    return made;
}

// The rebuilt net of the whole grid from row f of table 32; nu and nv out.
bool rebuild_net(const Grid& g, int32_t f, int16_t* nu, int16_t* nv)
{
    // Samples in u: as dense as the densest u edge chain needs.
    int32_t pu = g.M + 3;
    for (int32_t j = 0; j < g.N; ++j) {
        std::vector<Point3d> c(static_cast<size_t>(4 * g.M));
        for (int32_t i = 0; i < g.M; ++i) u_curve(g.patch(i, j), 0.0, &c[static_cast<size_t>(4 * i)]);
        const int m = rebuild(c, g.M, 0);
        if (m == 0) return false;
        pu = std::max<int32_t>(pu, m);
    }
    const int32_t mu = pu - 2, ku = (mu - 1) / g.M;
    // Samples in v: the densest v chain over the u samples.
    int32_t pv = g.N + 3;
    for (int32_t l = 0; l < mu; ++l) {
        int32_t pi;
        double fu;
        sample_position(l, ku, g.M, &pi, &fu);
        const int m = rebuild(v_chain(g, pi, fu), g.N, 0);
        if (m == 0) return false;
        pv = std::max<int32_t>(pv, m);
    }
    const int32_t mv = pv - 2, kv = (mv - 1) / g.N;
    if (mu + 2 > FD_ARRAY_POINTS || mv + 2 > FD_ARRAY_POINTS) return false;
    // Rows of the net: each u sample's v chain with mv points.
    for (int32_t l = 0; l < mu; ++l) {
        int32_t pi;
        double fu;
        sample_position(l, ku, g.M, &pi, &fu);
        const int m = rebuild(v_chain(g, pi, fu), g.N, mv);
        if (m != mv + 2 || !cnv_finite_poles(fdescr, m)) return false;
        crv_first_pole = 0;
        if (!surf_append_poles(static_cast<int16_t>(m), static_cast<int16_t>(l == 0 ? 0 : 1)))
            return false;
    }
    // Tangents across the rows: d/du at the grid's first and last u edge.
    for (int32_t l = 0; l < mv; ++l) {
        int32_t pj;
        double fv;
        sample_position(l, kv, g.N, &pj, &fv);
        Point3d c[4];
        double d[4];
        u_curve(g.patch(0, pj), fv, c);
        basis(0.0, true, d);
        fd_vi[l] = {0, 0, 0};
        for (int q = 0; q < 4; ++q) vec3_add_scaled(&fd_vi[l], &c[q], d[q]);
        u_curve(g.patch(g.M - 1, pj), fv, c);
        basis(1.0, true, d);
        fd_vf[l] = {0, 0, 0};
        for (int q = 0; q < 4; ++q) vec3_add_scaled(&fd_vf[l], &c[q], d[q]);
        surf_scale_end_tangent(&fd_vi[l], f, 0, static_cast<int16_t>(l), static_cast<int16_t>(mv + 2));
        surf_scale_end_tangent(&fd_vf[l], f, static_cast<int16_t>(mu - 2), static_cast<int16_t>(l),
                               static_cast<int16_t>(mv + 2));
    }
    if (surf_interp_end_tangents(static_cast<int16_t>(mv)) != 1) return false;
    if (surf_interp_columns(static_cast<int16_t>(mu), static_cast<int16_t>(mv + 2), f) != 1) return false;
    *nu = static_cast<int16_t>(mu + 2);
    *nv = static_cast<int16_t>(mv + 2);
    return true;
}

}  // namespace

bool pss_patch_poles(const double* params, int32_t i, int32_t j, Point3d* out)
{
    const int32_t M = static_cast<int32_t>(param_value(params, VALUE_M));
    const int32_t N = static_cast<int32_t>(param_value(params, VALUE_N));
    if (i < 0 || j < 0 || i >= M || j >= N) return false;
    const int32_t v0 = coeff_value(M, N, i, j);
    if (param_count(params) < v0 + COEFFS_PER_PATCH - 1) return false;
    const double du = param_value(params, FIRST_BREAK + i + 1) - param_value(params, FIRST_BREAK + i);
    const int32_t tv = FIRST_BREAK + M + 1;
    const double dv = param_value(params, tv + j + 1) - param_value(params, tv + j);
    double poles[3][4][4];
    for (int axis = 0; axis < 3; ++axis) {
        // C[a][b]: the coefficient of s^b t^a scaled by dv^a du^b.
        double C[4][4];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                C[a][b] = param_value(params, v0 + 16 * axis + 4 * a + b) * std::pow(dv, a) * std::pow(du, b);
        // A C A^T.
        double AC[4][4];
        for (int r = 0; r < 4; ++r)
            for (int b = 0; b < 4; ++b) {
                AC[r][b] = 0.0;
                for (int a = 0; a < 4; ++a) AC[r][b] += psp_surface_matrix[r][a] * C[a][b];
            }
        for (int r = 0; r < 4; ++r)
            for (int q = 0; q < 4; ++q) {
                poles[axis][r][q] = 0.0;
                for (int b = 0; b < 4; ++b) poles[axis][r][q] += AC[r][b] * psp_surface_matrix[q][b];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int q = 0; q < 4; ++q) out[4 * r + q] = {poles[0][r][q], poles[1][r][q], poles[2][r][q]};
    return true;
}

int igs_convert_parametric_surface(const double* params, char* name, int32_t seq)
{
    psp_fill_surface_matrix();
    bsp_surface_name(name);
    Grid g;
    g.params = params;
    if (const char* why = check(params, &g.M, &g.N)) {
        pass1_trace("114 D%d not converted: %s", static_cast<int>(seq), why);
        return 0;
    }
    g.poles.resize(static_cast<size_t>(16) * g.M * g.N);
    for (int32_t i = 0; i < g.M; ++i)
        for (int32_t j = 0; j < g.N; ++j)
            pss_patch_poles(params, i, j, &g.poles[static_cast<size_t>(16 * (i * g.N + j))]);
    if (!cnv_finite_poles(g.poles.data(), static_cast<int32_t>(g.poles.size()))) {
        pass1_trace("114 D%d not converted: poles are not finite", static_cast<int>(seq));
        return 0;
    }
    if (g.M >= PSS_PATCH_LIMIT || g.N >= PSS_PATCH_LIMIT) return one_per_patch(g);
    const int32_t r31 = db_types[DB_POLE_C_SPLINE].row_count;
    const int32_t f = db_types[DB_POLE_S_SPLINE].row_count;
    int16_t nu = 0, nv = 0;
    const bool ok = rebuild_net(g, f, &nu, &nv);
    db_types[DB_POLE_C_SPLINE].row_count = r31;
    const int32_t row = ok ? db_Create_S_Spline_Tmp(SRF_KIND_PARAMETRIC, nu, nv, f, nullptr) : -1;
    if (row < 0) {
        db_types[DB_POLE_S_SPLINE].row_count = f;
        pass1_trace("114 D%d not converted: the rebuilt net does not fit", static_cast<int>(seq));
        return 0;
    }
    db_Reset_Header(DB_S_SPLINE, row);
    surf_update_box(row);
    db_Confirm_All_Tmp();
    return 1;
}
