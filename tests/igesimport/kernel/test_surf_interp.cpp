#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_interp.h"
#include "igesimport/modeldb/db.h"
#include "platform/igs/heap.h"
#include "test_surf_fixture.h"

namespace {

using Grid = std::vector<std::vector<Point3d>>;   // [u row][v column]

class SurfInterp : public SurfTest {
protected:
    void TearDown() override
    {
        igs_heap_fail_after(0);
        crv_start_tangent_on = crv_end_tangent_on = 0;
        SurfTest::TearDown();
    }

    // The caller's part of a grid interpolation: every row along v with
    // free ends, appended to table 32; one tangent per column. The first
    // net row.
    static int32_t lay_rows(const Grid& g, const std::vector<Point3d>& t0, const std::vector<Point3d>& t1)
    {
        const int nu = static_cast<int>(g.size()), nv = static_cast<int>(g[0].size());
        const int32_t first = db_types[DB_POLE_S_SPLINE].row_count;
        for (int l = 0; l < nu; ++l) {
            const int32_t s = scratch(g[l]);
            crv_start_tangent_on = crv_end_tangent_on = 0;
            EXPECT_EQ(crv_interpolate(static_cast<int16_t>(nv), s), 1);
            db_types[DB_POLE_C_SPLINE].row_count = s;
            EXPECT_EQ(surf_append_poles(static_cast<int16_t>(nv + 2), static_cast<int16_t>(l)), 1);
        }
        for (int j = 0; j < nv; ++j) {
            fd_vi[j] = t0[j];
            fd_vf[j] = t1[j];
            surf_scale_end_tangent(&fd_vi[j], first, 0, static_cast<int16_t>(j), static_cast<int16_t>(nv + 2));
            surf_scale_end_tangent(&fd_vf[j], first, static_cast<int16_t>(nu - 2), static_cast<int16_t>(j),
                                   static_cast<int16_t>(nv + 2));
        }
        return first;
    }

    static Net read_net(int32_t first, int nu, int nv)
    {
        Net n{nu, nv, {}};
        for (int k = 0; k < nu * nv; ++k) n.p.push_back(*static_cast<Point3d*>(db_row(DB_POLE_S_SPLINE, first + k)));
        return n;
    }
};

Grid wave_grid(int nu, int nv)
{
    Grid g(nu, std::vector<Point3d>(nv));
    for (int l = 0; l < nu; ++l)
        for (int j = 0; j < nv; ++j)
            g[l][j] = {3.0 * l + 0.2 * j * j, 2.0 * j - 0.1 * l * j, std::sin(0.7 * l) * std::cos(0.5 * j) * 4.0};
    return g;
}

}  // namespace

TEST_F(SurfInterp, TheNetPassesThroughEveryGridPoint)
{
    for (int shape = 0; shape < 3; ++shape) {
        const int nu = 3 + 2 * shape, nv = 4 + 3 * shape;
        const Grid g = wave_grid(nu, nv);
        std::vector<Point3d> t0, t1;
        for (int j = 0; j < nv; ++j) {
            t0.push_back(add3(g[1][j], g[0][j], -1.0));            // along the column
            t1.push_back(add3(g[nu - 2][j], g[nu - 1][j], -1.0));  // against it: turned round
        }
        const int32_t rows31 = db_types[DB_POLE_C_SPLINE].row_count;
        const int32_t first = lay_rows(g, t0, t1);
        ASSERT_EQ(surf_interp_end_tangents(static_cast<int16_t>(nv)), 1);
        crv_start_tangent_on = crv_end_tangent_on = 1;
        ASSERT_EQ(surf_interp_columns(static_cast<int16_t>(nu), static_cast<int16_t>(nv + 2), first), 1);
        EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, rows31);
        EXPECT_EQ(surf_current.nu, nu + 2);
        EXPECT_EQ(surf_current.nv, nv + 2);
        EXPECT_EQ(db_types[DB_POLE_S_SPLINE].row_count, first + (nu + 2) * (nv + 2));
        const Net n = read_net(first, nu + 2, nv + 2);
        double size = 0;
        for (const auto& r : g) size = std::max(size, extent(r));
        for (int l = 0; l < nu; ++l)
            for (int j = 0; j < nv; ++j) {
                const Point3d p = net_eval(n, l, j);
                EXPECT_LT(dist(p, g[l][j]), 1e-10 * size) << shape << " " << l << " " << j;
            }
        // The end tangents hold along u: the surface leaves its first grid
        // row along the chord's direction.
        const Point3d d = net_eval(n, 0.0, 1.0, 1, 0), c = add3(g[1][1], g[0][1], -1.0);
        EXPECT_GT(d.x * c.x + d.y * c.y + d.z * c.z, 0.0);
    }
}

TEST_F(SurfInterp, TwoByTwoGridWithZeroTangents)
{
    const Grid g = {{{0, 0, 0}, {0, 4, 1}}, {{5, 0, 2}, {5, 4, -1}}};
    const int32_t first = lay_rows(g, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}});
    ASSERT_EQ(surf_interp_end_tangents(2), 1);
    crv_start_tangent_on = crv_end_tangent_on = 1;
    ASSERT_EQ(surf_interp_columns(2, 4, first), 1);
    const Net n = read_net(first, 4, 4);
    for (int l = 0; l < 2; ++l)
        for (int j = 0; j < 2; ++j) EXPECT_LT(dist(net_eval(n, l, j), g[l][j]), 1e-12);
}

TEST_F(SurfInterp, EndTangentsTakeTheChordsLengthAndSide)
{
    // Net rows of 4 poles: the grid points at column 1 are the knot values.
    const Grid g = {{{0, 0, 0}, {0, 1, 0}}, {{2, 0, 0}, {0, 1, 0}}, {{2, 0, 3}, {0, 1, 0}}};
    const int32_t first = lay_rows(g, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}});
    struct Case {
        Point3d t;
        int16_t c, j;
        Point3d want;
    } const cases[] = {
        {{1, 0, 0}, 0, 0, {2, 0, 0}},         // along the chord: its length
        {{-3, 0, 0}, 0, 0, {2, 0, 0}},        // against it: reversed
        {{0, 0, 1}, 1, 0, {0, 0, 3}},         // the chord between grid rows 1 and 2
        {{1, 1, 0}, 0, 1, {0, 0, 0}},         // coincident grid points: no tangent
        {{0.00005, 0, 0}, 0, 0, {0.00005, 0, 0}},   // too short to scale
    };
    for (const Case& c : cases) {
        Point3d t = c.t;
        surf_scale_end_tangent(&t, first, c.c, c.j, 4);
        EXPECT_LT(dist(t, c.want), 1e-12) << c.t.x;
    }
    Point3d t = {1, 0, 0};
    surf_scale_end_tangent(&t, first, 5, 0, 4);   // rows beyond the net: left alone
    EXPECT_EQ(t.x, 1.0);
}

TEST_F(SurfInterp, GridsBeyondTheWorkArraysAreRefused)
{
    EXPECT_EQ(surf_interp_end_tangents(4999), -1);   // 5001 entries
    EXPECT_EQ(surf_interp_end_tangents(1), -1);
    const Grid g = wave_grid(3, 4);
    const int32_t first = lay_rows(g, std::vector<Point3d>(4), std::vector<Point3d>(4));
    ASSERT_EQ(surf_interp_end_tangents(4), 1);
    EXPECT_EQ(surf_interp_columns(3, 5001, first), -1);
    EXPECT_EQ(surf_interp_columns(3, 6, first + 1000), -1);   // rows that do not exist
    EXPECT_EQ(surf_interp_columns(1, 6, first), -1);
    crv_first_pole = FD_DESCR_POINTS - 4;   // n + 2 poles do not fit from there
    EXPECT_EQ(surf_interp_columns(3, 6, first), -1);
    EXPECT_EQ(surf_interp_end_tangents(4), -1);
    crv_first_pole = 0;
    EXPECT_EQ(surf_interp_columns(3, 6, first), 1);
}

TEST_F(SurfInterp, AFailedScratchRowPutsTable31Back)
{
    const Grid g = wave_grid(4, 5);
    const int32_t first = lay_rows(g, std::vector<Point3d>(5), std::vector<Point3d>(5));
    // Table 31 ends just before a block boundary, so appends allocate.
    while (db_types[DB_POLE_C_SPLINE].row_count % 64 != 62) {
        const Point3d z{0, 0, 0};
        db_Create_Pole_C_Spline_Tmp(&z);
    }
    const int32_t rows = db_types[DB_POLE_C_SPLINE].row_count;
    int failures = 0;
    for (long k = 1; k < 40; ++k) {
        igs_heap_fail_after(k);
        const int r = surf_interp_end_tangents(5);
        igs_heap_fail_after(0);
        EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, rows) << k;
        if (r == 1) break;
        EXPECT_EQ(r, -1);
        ++failures;
    }
    EXPECT_GT(failures, 0);
    crv_start_tangent_on = crv_end_tangent_on = 1;
    for (long k = 1; k < 40; ++k) {
        igs_heap_fail_after(k);
        const int r = surf_interp_columns(4, 7, first);
        igs_heap_fail_after(0);
        EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, rows) << k;
        if (r == 1) break;
        EXPECT_EQ(r, -1);
    }
}

TEST_F(SurfInterp, NetIsoCurvesAndNormals)
{
    const Net n = random_net(6, 7, 11);
    const int32_t row = make_surface(n);
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    const int32_t first = surf_current.first_pole;
    // Just below 1: the knot poles of the next u-row.
    ASSERT_EQ(surf_net_iso_at_u(1, 0.999999999, first, 7, 0), 1);
    EXPECT_EQ(crv_pole_count, 7);
    for (int j = 0; j < 7; ++j) {
        const Point3d w = add3(add3(n.at(2, j), n.at(3, j), 4.0), n.at(4, j));
        EXPECT_LT(dist(fdescr[j], {w.x / 6, w.y / 6, w.z / 6}), 1e-12);
    }
    // The iso-curve along u at v = 2.4 evaluates to the surface.
    ASSERT_EQ(surf_net_iso_at_v(2, 0.4, first, 100, 0), 1);   // the end is capped at nu
    EXPECT_EQ(crv_pole_count, 6);
    Point3d p;
    crv_eval_point(1, 0.25, &p);
    EXPECT_LT(dist(p, net_eval(n, 1.25, 2.4)), 1e-12);
    // A range of the net only: the other entries stay.
    fdescr[0] = {9, 9, 9};
    ASSERT_EQ(surf_net_iso_at_u(0, 0.5, first, 4, 1), 1);
    EXPECT_EQ(fdescr[0].x, 9.0);
    // Rows that do not exist, or a span past the net.
    EXPECT_EQ(surf_net_iso_at_u(3, 0.5, first, 7, 0), 0);
    EXPECT_EQ(surf_net_iso_at_u(0, 0.5, first + 40, 7, 0), 0);
    EXPECT_EQ(surf_net_iso_at_u(0, 0.5, first, 7, -1), 0);
    // The normal of the whole net at a parameter pair.
    ASSERT_EQ(surf_normal_at(2, 0.3, 1, 0.6), 1);
    const Point3d du = net_eval(n, 2.3, 1.6, 1, 0), dv = net_eval(n, 2.3, 1.6, 0, 1);
    EXPECT_LT(dist(surf_du, du), 1e-12);
    EXPECT_LT(dist(surf_dv, dv), 1e-12);
    EXPECT_LT(dist(surf_normal, cross3(du, dv)), 1e-10);
    // The end of the range.
    ASSERT_EQ(surf_normal_at(3, 0.0, 4, 0.0), 1);
    EXPECT_LT(dist(surf_du, net_eval(n, 3.0, 4.0, 1, 0)), 1e-12);
    EXPECT_EQ(crv_first_pole, 0);
}

TEST_F(SurfInterp, AFlatNetHasItsNormalAlongZ)
{
    ASSERT_EQ(surf_set_current(make_surface(flat_net(5, 6)), 0.0), 1);
    ASSERT_EQ(surf_normal_at_local(1, 0.5, 2, 0.25), 1);
    EXPECT_NEAR(surf_normal.x, 0.0, 1e-12);
    EXPECT_NEAR(surf_normal.y, 0.0, 1e-12);
    EXPECT_GT(surf_normal.z, 0.0);
}

TEST_F(SurfInterp, TheStoredNetIsoCurveEvaluatesWithBothTangents)
{
    const Net n = saddle_net(6, 5);
    const int32_t row = make_surface(n);
    ASSERT_EQ(surf_load_slot_b(row, 0.0), 1);
    for (int16_t dir : {1, 0}) {
        surf_iso_selection.direction = dir;
        ASSERT_EQ(surf_select_net_iso_curve(0.4), 1);   // v = 0.8 (along u) or u = 1.2
        EXPECT_EQ(crv_pole_count, dir ? 6 : 5);
        EXPECT_EQ(crv_first_pole, 0);
        Point3d p;
        surf_net_iso_eval(static_cast<int16_t>(SURF_ISO_CURVE_ENTRY + 1), 0.5, &p);
        const double u = dir ? 1.5 : 1.2, v = dir ? 0.8 : 1.5;
        EXPECT_LT(dist(p, net_eval(n, u, v)), 1e-12) << dir;
        EXPECT_LT(dist(surf_du, net_eval(n, u, v, 1, 0)), 1e-12) << dir;
        EXPECT_LT(dist(surf_dv, net_eval(n, u, v, 0, 1)), 1e-12) << dir;
    }
    // At 1: the last span at fraction 1.
    surf_iso_selection.direction = 1;
    ASSERT_EQ(surf_select_net_iso_curve(1.0), 1);
    EXPECT_EQ(surf_iso_selection.span, 1);
    EXPECT_EQ(surf_iso_selection.fraction, 1.0);
}
