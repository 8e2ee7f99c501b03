// Surfaces for the surface conversion's tests: the converted nets read
// back from the model database and evaluated here, independently of the
// kernel, by the uniform bicubic tensor product (the kernel tests' cubic
// weights); the distance of a point to such a net by sampling and
// Gauss-Newton; IGES rational B-spline surfaces evaluated by the recursive
// Cox-de Boor basis; the soundness of every stored surface record; and
// whole imports of fixture files written out record by record, inspected
// before the model is compressed.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../iges/iges_fixture.h"
#include "../kernel/test_surf_fixture.h"
#include "convert_fixture.h"
#include "igesimport/convert/cnv_install.h"
#include "igesimport/convert/srf_install.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"

namespace sf {

using cf::dist;

// ------------------------------------------------------------ nets

struct Net {
    int nu = 0, nv = 0;
    std::vector<Point3d> p;   // pole (i, j) at i nv + j
    const Point3d& at(int i, int j) const { return p[static_cast<size_t>(i * nv + j)]; }
};

inline Net net_of(int32_t row)
{
    Net n;
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    if (!s) return n;
    n.nu = s->nu;
    n.nv = s->nv;
    for (int k = 0; k < n.nu * n.nv; ++k)
        n.p.push_back(*static_cast<const Point3d*>(db_row(DB_POLE_S_SPLINE, s->first_pole + k)));
    return n;
}

// d^a/du^a d^b/dv^b at span-unit parameters.
inline Point3d net_point(const Net& n, double u, double v, int a = 0, int b = 0)
{
    const int i = std::clamp(static_cast<int>(std::floor(u)), 0, n.nu - 4);
    const int j = std::clamp(static_cast<int>(std::floor(v)), 0, n.nv - 4);
    double wu[4], wv[4];
    basis_weights(u - i, a, wu);
    basis_weights(v - j, b, wv);
    Point3d s{0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) {
            const double w = wu[k] * wv[l];
            const Point3d& q = n.at(i + k, j + l);
            s.x += w * q.x;
            s.y += w * q.y;
            s.z += w * q.z;
        }
    return s;
}

// At normalised parameters.
inline Point3d net_point01(const Net& n, double u, double v)
{
    return net_point(n, u * (n.nu - 3), v * (n.nv - 3));
}

inline double dot(const Point3d& a, const Point3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Point3d minus(const Point3d& a, const Point3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Distance from q to the net: 2 samples a patch side, then Gauss-Newton
// from the three best, clamped to the parameter range.
inline double net_distance(const Net& n, const Point3d& q, double* u_out = nullptr, double* v_out = nullptr)
{
    const int per = 2;
    const double U = n.nu - 3, V = n.nv - 3;
    struct Cand {
        double d, u, v;
    };
    std::vector<Cand> c;
    for (int a = 0; a <= per * (n.nu - 3); ++a)
        for (int b = 0; b <= per * (n.nv - 3); ++b) {
            const double u = double(a) / per, v = double(b) / per;
            c.push_back({dist(net_point(n, u, v), q), u, v});
        }
    std::partial_sort(c.begin(), c.begin() + std::min<size_t>(3, c.size()), c.end(),
                      [](const Cand& x, const Cand& y) { return x.d < y.d; });
    double best = c.front().d, bu = c.front().u, bv = c.front().v;
    for (size_t k = 0; k < std::min<size_t>(3, c.size()); ++k) {
        double u = c[k].u, v = c[k].v;
        for (int it = 0; it < 50; ++it) {
            const Point3d S = net_point(n, u, v), Su = net_point(n, u, v, 1, 0), Sv = net_point(n, u, v, 0, 1);
            const Point3d D = minus(S, q);
            const double a11 = dot(Su, Su), a12 = dot(Su, Sv), a22 = dot(Sv, Sv);
            const double b1 = -dot(Su, D), b2 = -dot(Sv, D), det = a11 * a22 - a12 * a12;
            if (!(std::fabs(det) > 1e-300)) break;
            const double du = (b1 * a22 - b2 * a12) / det, dv = (a11 * b2 - a12 * b1) / det;
            u = std::clamp(u + du, 0.0, U);
            v = std::clamp(v + dv, 0.0, V);
            if (std::hypot(du, dv) < 1e-14) break;
        }
        const double d = dist(net_point(n, u, v), q);
        if (d < best) best = d, bu = u, bv = v;
    }
    if (u_out) *u_out = bu;
    if (v_out) *v_out = bv;
    return best;
}

// Diagonal of the box of the poles.
inline double net_size(const Net& n)
{
    Point3d lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const Point3d& p : n.p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return dist(lo, hi);
}

// Largest distance from the points to the net.
inline double deviation(const Net& n, const std::vector<Point3d>& pts)
{
    double worst = 0.0;
    for (const Point3d& p : pts) worst = std::max(worst, net_distance(n, p));
    return worst;
}

// ------------------------------------------------------------ IGES 128

struct Nurbs2 {
    int K1 = 0, K2 = 0, M1 = 0, M2 = 0;
    std::vector<double> s, t;        // knots
    std::vector<double> w;           // (K1 + 1)(K2 + 1), i fastest
    std::vector<Point3d> p;          // the same order
    double U0 = 0, U1 = 0, V0 = 0, V1 = 0;
    bool prop3 = false;
};

// The surface point by the recursive basis and the rational quotient.
inline Point3d nurbs2_point(const Nurbs2& S, double u, double v)
{
    double W = 0.0;
    Point3d q{0, 0, 0};
    for (int j = 0; j <= S.K2; ++j) {
        const double nj = cf::basis(S.t, j, S.M2, v);
        if (nj == 0.0) continue;
        for (int i = 0; i <= S.K1; ++i) {
            const double n = cf::basis(S.s, i, S.M1, u) * nj * S.w[static_cast<size_t>(i + j * (S.K1 + 1))];
            const Point3d& P = S.p[static_cast<size_t>(i + j * (S.K1 + 1))];
            W += n;
            q.x += n * P.x;
            q.y += n * P.y;
            q.z += n * P.z;
        }
    }
    return {q.x / W, q.y / W, q.z / W};
}

inline std::vector<double> params_128(const Nurbs2& S)
{
    std::vector<double> v = {double(S.K1), double(S.K2), double(S.M1), double(S.M2), 0, 0, S.prop3 ? 1.0 : 0.0, 0, 0};
    v.insert(v.end(), S.s.begin(), S.s.end());
    v.insert(v.end(), S.t.begin(), S.t.end());
    v.insert(v.end(), S.w.begin(), S.w.end());
    for (const Point3d& q : S.p) v.insert(v.end(), {q.x, q.y, q.z});
    v.insert(v.end(), {S.U0, S.U1, S.V0, S.V1});
    return v;
}

// A flat uniform bicubic of 7 x 7 poles at (10 (i - 1), 10 (j - 1), 0):
// its point at (u, v) is (10 u, 10 v, 0), its range [0, 4]^2.
inline Nurbs2 flat_surface()
{
    Nurbs2 S;
    S.K1 = S.K2 = 6, S.M1 = S.M2 = 3;
    S.s = S.t = cf::uniform_knots(6);
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 6; ++i) {
            S.p.push_back({10.0 * (i - 1), 10.0 * (j - 1), 0.0});
            S.w.push_back(1.0);
        }
    S.U0 = S.V0 = 0, S.U1 = S.V1 = 4;
    return S;
}

// Points of the IGES surface on an n x n grid of its range (1e-12 short of
// the last knots, where no pole contributes).
inline std::vector<Point3d> nurbs2_grid(const Nurbs2& S, int n)
{
    std::vector<Point3d> out;
    for (int a = 0; a <= n; ++a)
        for (int b = 0; b <= n; ++b) {
            const double u = std::min(S.U0 + (S.U1 - S.U0) * a / n, S.s[S.K1 + 1] - 1e-12);
            const double v = std::min(S.V0 + (S.V1 - S.V0) * b / n, S.t[S.K2 + 1] - 1e-12);
            out.push_back(nurbs2_point(S, u, v));
        }
    return out;
}

// ------------------------------------------------------------ soundness

inline const ContRec* contour(int32_t row)
{
    return static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, row));
}

inline const LimRec* trim_point(int32_t row)
{
    return static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, row));
}

// The trim points of contour c of the surface.
inline std::vector<LimRec> contour_points(int32_t surface, int c)
{
    std::vector<LimRec> out;
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, surface));
    const ContRec* k = s ? contour(s->first_contour + c) : nullptr;
    if (!k) return out;
    for (int i = 0; i < k->count; ++i) out.push_back(*trim_point(k->first_point + i));
    return out;
}

// One stored surface: a net of at least 4 x 4 finite poles, contours that
// exist, are closed and hold points in [0, 1]^2, and a finite box that
// holds the surface points of its trimmed region (within 1e-6 x size and
// the base tolerance: the box takes extremes where the derivative falls
// below it).
inline void expect_sound(int32_t row, const char* what = "")
{
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    ASSERT_NE(s, nullptr) << what << " row " << row;
    ASSERT_GE(s->nu, 4) << what << " row " << row;
    ASSERT_GE(s->nv, 4) << what << " row " << row;
    const Net n = net_of(row);
    for (const Point3d& p : n.p) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << what;
    for (int c = 0; c < s->contour_count; ++c) {
        const ContRec* k = contour(s->first_contour + c);
        ASSERT_NE(k, nullptr) << what << " row " << row << " contour " << c;
        ASSERT_GE(k->count, 4) << what << " row " << row << " contour " << c;
        const std::vector<LimRec> pts = contour_points(row, c);
        ASSERT_EQ(pts.size(), size_t(k->count));
        for (const LimRec& q : pts) {
            EXPECT_GE(q.u, 0.0) << what;
            EXPECT_LE(q.u, 1.0) << what;
            EXPECT_GE(q.v, 0.0) << what;
            EXPECT_LE(q.v, 1.0) << what;
        }
        EXPECT_EQ(pts.front().u, pts.back().u) << what << " row " << row << " contour " << c << " not closed";
        EXPECT_EQ(pts.front().v, pts.back().v) << what << " row " << row << " contour " << c << " not closed";
    }
    const FloatBox& b = s->box;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(std::isfinite(b.min[k]) && std::isfinite(b.max[k])) << what;
        ASSERT_LE(b.min[k], b.max[k]) << what << " row " << row;
    }
    const double tol = 1e-6 * std::max(1.0, net_size(n)) + tol_base;
    const int steps = 24;
    int inside = 0;
    for (int a = 0; a <= steps; ++a)
        for (int c = 0; c <= steps; ++c) {
            const double u = double(a) / steps, v = double(c) / steps;
            if (s->contour_count > 0 && surf_classify_uv(row, u, v) == 0) continue;
            ++inside;
            const Point3d p = net_point01(n, u, v);
            const double x[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(x[k], b.min[k] - tol) << what << " row " << row << " at " << u << ", " << v;
                EXPECT_LE(x[k], b.max[k] + tol) << what << " row " << row << " at " << u << ", " << v;
            }
        }
    (void)inside;
}

inline void expect_all_sound(const char* what = "")
{
    for (int32_t r = 0; r < db_types[DB_S_SPLINE].confirmed; ++r) expect_sound(r, what);
}

// ------------------------------------------------------------ whole imports

// "type,v1,v2,...;" with every value in full precision.
inline std::string iges_params(int type, const std::vector<double>& v)
{
    std::string s = std::to_string(type);
    char b[40];
    for (double x : v) {
        std::snprintf(b, sizeof b, ",%.17g", x);
        s += b;
    }
    return s + ";";
}

inline fixture::Ent ent(int type, const std::vector<double>& v, int form = 0)
{
    fixture::Ent e{type, iges_params(type, v)};
    e.form = form;
    return e;
}

// The directory number of entity k of a fixture file.
inline double de(int k)
{
    return 2.0 * k + 1.0;
}

// What a whole import left in the database before compression.
inline std::function<void()> g_inspect;
inline void inspect_then_free()
{
    if (g_inspect) g_inspect();
    srf_free_work();
}

// Imports the entities as a file the whole way; inspect runs on the
// database just before it is compressed (the IGES list is gone then).
inline int import_file(const std::vector<fixture::Ent>& ents, const std::string& name,
                       std::function<void()> inspect, const ImportOptions& options)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "srf";
    fs::create_directories(dir);
    const fs::path in = dir / (name + ".igs"), out = dir / (name + ".wkf");
    FILE* f = std::fopen(in.string().c_str(), "wb");
    const std::string text = fixture::file(ents);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    igs_dispatch_reset();
    igs_convert_install();
    igs_hook_free_work = inspect_then_free;
    g_inspect = std::move(inspect);
    import_options = options;
    const int r = igs_convert_file(in.string().c_str(), out.string().c_str());
    g_inspect = nullptr;
    return r;
}

// Options of the tests: everything on, model mode, no duplicates.
inline ImportOptions options(int duplicate = 0, int parametric = 0)
{
    return ImportOptions{1, 1, 1, 1, 1, 1, 1, 0, int16_t(duplicate), int16_t(parametric), 1.0};
}

// The message file for whole imports.
class ImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(load_mess((std::string(ZARO_RUNTIME_DIR) + "/interfac.mes").c_str()), MES_LOAD_OK);
    }
    static void TearDownTestSuite() { mes_release(); }
};

}  // namespace sf

namespace sf {

// A fresh database with the conversion installed; the surface tables are
// released after each test.
class SrfTest : public cf::ConvertTest {
protected:
    void TearDown() override
    {
        srf_free_work();
        cf::ConvertTest::TearDown();
    }
    int32_t surfaces() const { return db_types[DB_S_SPLINE].row_count; }
    // The list indexed afresh, the referrer index with it.
    void index()
    {
        cf::ConvertTest::index();
        restr_index_reset();
    }
    // Runs the converter of pass 1 or 3 that takes the entity, as the
    // driver would (its answer; -1 when no converter takes it).
    int run(int pass, IgesEntity* e, const char* name = "ENT")
    {
        const IgsDispatchRow* row = igs_dispatch_find(pass, e->type, e->form);
        if (!row || !row->fn) return -1;
        IgsPrepared p = prepared(e, name);
        p.matrix = igs_entity_matrix(e);
        return row->fn(&p);
    }
    int32_t last_surface() const { return db_types[DB_S_SPLINE].row_count - 1; }
    // Row counts of the pole, contour and trim-point tables and of table 6.
    std::vector<int32_t> counts() const
    {
        return {db_types[DB_S_SPLINE].row_count, db_types[DB_POLE_S_SPLINE].row_count,
                db_types[DB_POLE_C_SPLINE].row_count, db_types[DB_CONT_S_SPLINE].row_count,
                db_types[DB_LIM_S_SPLINE].row_count, db_types[DB_HEADER].row_count};
    }
};

}  // namespace sf

