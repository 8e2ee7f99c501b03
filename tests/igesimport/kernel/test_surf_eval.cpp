/*
 * Checks the evaluation of uniform bicubic B-spline surfaces against an independent tensor-product
 * sum and against central differences. Most tests follow one path: a pole net goes into the model
 * database, its row is made current, a locate call turns (u, v) into a patch with its 4 by 4 poles
 * and two fractions, and the evaluators work from those. An nu by nv net covers u in [0, nu - 3]
 * and v in [0, nv - 3], one patch per unit square. Some results come back through pointers, others
 * through globals such as surf_du, surf_normal and fdescr, which later evaluations may overwrite.
 */
#include <cmath>
#include <random>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/modeldb/db.h"
#include "test_surf_fixture.h"

namespace {

// Undoes the global state that tests here change directly. An offset or a current Model left
// behind would shift the points of whichever test runs next in the process.
class SurfEval : public SurfTest {
protected:
    void TearDown() override
    {
        surf_current.offset = 0.0;
        db_current_model = -1;
        SurfTest::TearDown();
    }
};

// The tolerance is absolute and applies to each coordinate separately. Passing 0.0 demands equal
// values, which the tests use where poles must be copied unchanged.
void expect_close(const Point3d& a, const Point3d& b, double tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// One caller-side patch cache: buf holds the poles of patch (ci, cj), so the three must stay
// together. Indices of -1 match no patch and force the first locate to read the poles.
struct Located {
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double fu = 0, fv = 0;
};

}  // namespace

TEST_F(SurfEval, PatchEvaluationEqualsTheTensorProductSum)
{
    // The unequal pole counts expose swapped u and v, the collapsed net has a vanishing
    // v-derivative along u = 0, and the 4 by 4 net consists of a single patch.
    const Net nets[] = {random_net(7, 9, 1), saddle_net(5, 6), collapsed_net(6, 8), random_net(4, 4, 2)};
    std::mt19937 rng(7);
    for (const Net& n : nets) {
        const int32_t row = make_surface(n);
        ASSERT_EQ(surf_set_current(row, 0.0), 1);
        const double tol = 1e-12 * net_size(n);
        std::uniform_real_distribution<double> U(0.0, n.nu - 3.0), V(0.0, n.nv - 3.0);
        // Shared by the 40 samples so that cached patches are reused as well as reloaded, but new
        // for each net: indices left from the previous net could match and keep its poles.
        Located L;
        for (int k = 0; k < 40; ++k) {
            const double u = U(rng), v = V(rng);
            ASSERT_EQ(surf_locate_patch(u, v, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
            Point3d p, du, duu, dv, dvv, duv, nrm, nu_, nv_;
            surf_patch_derivs(L.fu, L.fv, &p, L.buf);
            // Only the point comes back through the pointer here; the first derivatives are read
            // from surf_du and surf_dv.
            expect_close(p, net_eval(n, u, v), tol, "point");
            expect_close(surf_du, net_eval(n, u, v, 1, 0), tol, "du");
            expect_close(surf_dv, net_eval(n, u, v, 0, 1), tol, "dv");
            surf_patch_derivs2(L.fu, L.fv, &p, &du, &duu, &dv, &dvv, &duv, L.buf);
            expect_close(duu, net_eval(n, u, v, 2, 0), tol, "duu");
            expect_close(dvv, net_eval(n, u, v, 0, 2), tol, "dvv");
            expect_close(duv, net_eval(n, u, v, 1, 1), tol, "duv");
            surf_patch_normal_derivs(L.fu, L.fv, &p, &du, &dv, &nrm, &nu_, &nv_, L.buf);
            const Point3d Su = net_eval(n, u, v, 1, 0), Sv = net_eval(n, u, v, 0, 1);
            // A cross product of two derivatives grows with the square of the net's size, hence
            // the second factor net_size(n).
            expect_close(nrm, cross3(Su, Sv), tol * net_size(n), "normal");
            // The normal's derivatives against central differences of du x dv.
            const double h = 1e-5;
            // Clamping leaves u unchanged only if u - h and u + h both lie in the range. With nu =
            // 7 that means u from 0.00001 to 3.99999; other samples skip the difference check.
            const double uc = std::min(std::max(u, h), n.nu - 3.0 - h);
            if (uc == u) {
                const Point3d a = cross3(net_eval(n, u + h, v, 1, 0), net_eval(n, u + h, v, 0, 1));
                const Point3d b = cross3(net_eval(n, u - h, v, 1, 0), net_eval(n, u - h, v, 0, 1));
                const Point3d fd = {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)};
                // Far looser than the direct comparisons, because a central difference carries a
                // truncation error and divides rounding errors by 2h.
                expect_close(nu_, fd, 1e-4 * net_size(n) * net_size(n), "normal_u");
            }
            const double vc = std::min(std::max(v, h), n.nv - 3.0 - h);
            if (vc == v) {
                const Point3d a = cross3(net_eval(n, u, v + h, 1, 0), net_eval(n, u, v + h, 0, 1));
                const Point3d b = cross3(net_eval(n, u, v - h, 1, 0), net_eval(n, u, v - h, 0, 1));
                const Point3d fd = {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)};
                expect_close(nv_, fd, 1e-4 * net_size(n) * net_size(n), "normal_v");
                // First derivatives against central differences of points.
                const Point3d pa = net_eval(n, u, v + h), pb = net_eval(n, u, v - h);
                expect_close(surf_dv, {(pa.x - pb.x) / (2 * h), (pa.y - pb.y) / (2 * h), (pa.z - pb.z) / (2 * h)},
                             1e-6 * net_size(n), "dv by differences");
            }
        }
    }
}

TEST_F(SurfEval, OffsetPointsAndTheirDerivatives)
{
    const Net n = saddle_net(6, 6);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    Located L;
    ASSERT_EQ(surf_locate_patch(1.3, 1.7, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    // Offset 0: the raw cross product is left and the point stays.
    Point3d p;
    surf_patch_derivs(L.fu, L.fv, &p, L.buf);
    const Point3d N = cross3(net_eval(n, 1.3, 1.7, 1, 0), net_eval(n, 1.3, 1.7, 0, 1));
    expect_close(surf_normal, N, 1e-10, "raw normal");
    expect_close(p, net_eval(n, 1.3, 1.7), 1e-12, "unmoved");

    // The offset surface S + d N/|N|, and its derivatives by differences.
    const double d = -0.75;
    // Set directly in the current state, with no new locate: the poles in L.buf are those of the
    // base surface, and the offset enters during evaluation.
    surf_current.offset = d;
    // M is not a unit vector, so dividing d by its length makes the shift exactly |d| = 0.75 long;
    // the negative d moves the point against the normal.
    auto offset_at = [&](double u, double v) {
        const Point3d M = cross3(net_eval(n, u, v, 1, 0), net_eval(n, u, v, 0, 1));
        return add3(net_eval(n, u, v), M, d / len3(M));
    };
    surf_patch_derivs(L.fu, L.fv, &p, L.buf);
    expect_close(p, offset_at(1.3, 1.7), 1e-12, "offset point");
    Point3d du, dv;
    surf_offset_derivs(L.fu, L.fv, &p, &du, &dv, L.buf);
    expect_close(p, offset_at(1.3, 1.7), 1e-12, "offset derivs point");
    const double h = 1e-6;
    const Point3d a = offset_at(1.3 + h, 1.7), b = offset_at(1.3 - h, 1.7);
    const Point3d c = offset_at(1.3, 1.7 + h), e = offset_at(1.3, 1.7 - h);
    expect_close(du, {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)}, 1e-6, "offset du");
    expect_close(dv, {(c.x - e.x) / (2 * h), (c.y - e.y) / (2 * h), (c.z - e.z) / (2 * h)}, 1e-6, "offset dv");
    // In place: the outputs may be the last derivatives themselves.
    surf_offset_derivs(L.fu, L.fv, &p, &surf_du, &surf_dv, L.buf);
    // The zero tolerance requires the same result as with separate outputs, so surf_offset_derivs
    // must not read surf_du or surf_dv after it has started to overwrite them with final values.
    expect_close(surf_du, du, 0.0, "aliased du");
    // A tiny offset is no offset.
    surf_current.offset = 1e-5;
    surf_offset_derivs(L.fu, L.fv, &p, &du, &dv, L.buf);
    expect_close(p, net_eval(n, 1.3, 1.7), 1e-12, "below the base tolerance");
}

TEST_F(SurfEval, LocateAtTheEndsOfTheRange)
{
    const Net n = random_net(7, 6, 3);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    // Expected outcome of one locate on the 7 by 6 net, whose range is [0, 4] by [0, 3]. For
    // answer 0, ci and cj stay at their initial -1 and the fractions are not compared.
    struct Case {
        double u, v;
        int answer;
        int16_t ci, cj;
        double fu, fv;
    } const cases[] = {
        {4.0, 3.0, 1, 3, 2, 1.0, 1.0},        // nu - 3, nv - 3: the last patch at fraction 1
        {-0.00005, 0.5, 1, 0, 0, 0.0, 0.5},   // inside the range tolerance
        {-0.0002, 0.5, 0, -1, -1, 0, 0},      // outside it
        {4.0002, 1.0, 0, -1, -1, 0, 0},
        {2.0, 1.0, 1, 2, 1, 0.0, 0.0},        // a knot starts its patch
        {NAN, 1.0, 0, -1, -1, 0, 0},
        {1.0, INFINITY, 0, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        Located L;
        EXPECT_EQ(surf_locate_patch(c.u, c.v, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), c.answer) << c.u;
        EXPECT_EQ(L.ci, c.ci) << c.u;
        EXPECT_EQ(L.cj, c.cj) << c.u;
        if (!c.answer) continue;
        // Compared exactly: a parameter slightly outside the range, such as -0.00005, has to be
        // clamped to fraction 0.0, not passed on as a small negative fraction.
        EXPECT_EQ(L.fu, c.fu) << c.u;
        EXPECT_EQ(L.fv, c.fv) << c.u;
    }
    // The end of the range is (P(1) + 4 P(2) + P(3))/6 of the last patch.
    Located L;
    ASSERT_EQ(surf_locate_patch(4.0, 3.0, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    Point3d p;
    surf_patch_derivs(L.fu, L.fv, &p, L.buf);
    Point3d want{0, 0, 0};
    const double w[3] = {1.0 / 6, 4.0 / 6, 1.0 / 6};
    // At fraction 1 the first of the four weights is zero. The last patch (3, 2) begins at pole
    // (3, 2), so the three poles that count begin at (4, 3).
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) want = add3(want, n.at(4 + k, 3 + l), w[k] * w[l]);
    expect_close(p, want, 1e-12, "corner");
    // A surface of one patch: everything in [0, 1]^2 is patch (0, 0).
    const Net one = random_net(4, 4, 4);
    ASSERT_EQ(surf_set_current(make_surface(one), 0.0), 1);
    for (double u : {0.0, 0.3, 1.0}) {
        Located M;
        ASSERT_EQ(surf_locate_patch(u, 1.0 - u, &M.fu, &M.fv, M.buf, &M.ci, &M.cj), 1);
        EXPECT_EQ(M.ci, 0);
        EXPECT_EQ(M.cj, 0);
    }
}

TEST_F(SurfEval, TheCacheReadsThePolesOncePerPatch)
{
    const Net n = random_net(6, 6, 5);
    const int32_t row = make_surface(n);
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    Located L;
    ASSERT_EQ(surf_locate_patch(0.5, 0.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    // Changing the table behind the cache: the same patch is not read again...
    const int32_t first = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row))->first_pole;
    // Poles are stored row by row with nv = 6 per row, which puts pole (1, 1) at first + 7. The
    // pointer leads into the table itself, so the old value is copied before the change.
    Point3d* pole = static_cast<Point3d*>(db_row(DB_POLE_S_SPLINE, first + 1 * 6 + 1));
    const Point3d old = *pole;
    pole->z += 100.0;
    ASSERT_EQ(surf_locate_patch(0.9, 0.1, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    // The buffer is 4 wide whatever nv is: entry 5 is local pole (1, 1). Seen from patch (1, 0)
    // the same pole is local (0, 1), entry 1.
    EXPECT_EQ(L.buf[5].z, old.z);
    // ...the next patch is, and so is the first once the cache is left.
    ASSERT_EQ(surf_locate_patch(1.5, 0.1, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    EXPECT_EQ(L.buf[1].z, old.z + 100.0);   // pole (1, 1) of patch (1, 0)
    // A Located remembers one patch only, so returning to (0, 0) after (1, 0) reads the table
    // again and picks up the change.
    ASSERT_EQ(surf_locate_patch(0.5, 0.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    EXPECT_EQ(L.buf[5].z, old.z + 100.0);
}

TEST_F(SurfEval, RowsOutsideTheirTablesLocateNothing)
{
    const Net n = random_net(5, 5, 6);
    const int32_t row = make_surface(n);
    SSplineRec* s = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
    // Poles beyond the table: the locate answers 0 and the buffer stays.
    s->first_pole = -5;
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    Located L;
    EXPECT_EQ(surf_locate_patch(1.5, 1.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);   // rows still inside
    EXPECT_EQ(surf_locate_patch(0.2, 0.2, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 0);  // below row 0
    EXPECT_EQ(L.ci, 1);
    // Patch (1, 1) now begins 6 rows further on, at row_count + 3, past the end of the table.
    s->first_pole = db_types[DB_POLE_S_SPLINE].row_count - 3;
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    L = Located{};
    // A marker value: if it survives, the failed load wrote nothing into the first entry.
    L.buf[0] = {7, 7, 7};
    EXPECT_EQ(surf_locate_patch(1.5, 1.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 0);
    EXPECT_EQ(L.buf[0].x, 7.0);
    EXPECT_EQ(L.ci, -1);
    // Nets too small for a patch, and rows that are no surface.
    s->first_pole = 0;
    // A patch needs four poles in each direction, so with three even u = 0 belongs to no patch.
    // The negative count below must be refused in the same way.
    s->nu = 3;
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    EXPECT_EQ(surf_locate_patch(0.0, 0.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 0);
    s->nu = -7;
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    EXPECT_EQ(surf_locate_patch(0.0, 0.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 0);
    // A failed selection also clears the current surface, so that a later locate finds nothing
    // instead of continuing with the previous one.
    EXPECT_EQ(surf_set_current(row + 50, 0.0), 0);
    EXPECT_EQ(surf_current.nu, 0);
    EXPECT_EQ(surf_locate_patch(0.0, 0.0, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 0);
    EXPECT_EQ(surf_load_patch_poles(-1, 0, L.buf), 0);
}

TEST_F(SurfEval, PolesLoadInTheCurrentModelsFrame)
{
    const Net n = random_net(5, 5, 8);
    // Row-major 4 by 4 matrix: the translation (10, 20, 30) stands in the last column, at entries
    // 3, 7 and 11.
    const double shift[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    const int32_t m = db_Create_Model_Tmp(shift, -1, nullptr);
    ElementHeader h;
    db_header_defaults(&h);
    h.model = m;
    const int32_t row = make_surface(n, &h);
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    EXPECT_EQ(surf_current.model, m);
    Located a, b;
    ASSERT_EQ(surf_locate_patch(0.5, 0.5, &a.fu, &a.fv, a.buf, &a.ci, &a.cj), 1);
    // The local variant returns the poles as stored, without the Model's transformation. Entry 6
    // is local pole (1, 2).
    ASSERT_EQ(surf_locate_patch_local(0.5, 0.5, &b.fu, &b.fv, b.buf, &b.ci, &b.cj), 1);
    expect_close(a.buf[6], add3(b.buf[6], {10, 20, 30}), 1e-12, "moved");
    expect_close(b.buf[6], n.at(1, 2), 0.0, "local");
    // With the element's Model current, nothing moves.
    db_current_model = m;
    // A new Located is needed: a already holds patch (0, 0), and its matching indices would keep
    // the poles in the earlier frame.
    Located c;
    ASSERT_EQ(surf_locate_patch(0.5, 0.5, &c.fu, &c.fv, c.buf, &c.ci, &c.cj), 1);
    expect_close(c.buf[6], n.at(1, 2), 0.0, "current model");
}

TEST_F(SurfEval, IsoCurvesSnapToKnots)
{
    const Net n = random_net(5, 5, 9);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    Located L;
    ASSERT_EQ(surf_locate_patch(0.5, 0.5, &L.fu, &L.fv, L.buf, &L.ci, &L.cj), 1);
    // Just below 1: the knot values (P1 + 4 P2 + P3)/6 of each column.
    surf_patch_iso_at_u(0.999999999, L.buf);
    for (int l = 0; l < 4; ++l) {
        const Point3d want = add3(add3(n.at(1, l), n.at(2, l), 4.0), n.at(3, l));
        expect_close(fdescr[l], {want.x / 6, want.y / 6, want.z / 6}, 1e-12, "knot");
    }
    // At fraction 0 the first-derivative weights are -1/2, 0, 1/2 and 0, so the middle pole drops
    // out.
    surf_patch_dv_iso(0.0, L.buf);   // (P2 - P0)/2 along each row
    for (int k = 0; k < 4; ++k) {
        const Point3d d = add3(n.at(k, 2), n.at(k, 0), -1.0);
        expect_close(fdescr[k], {d.x / 2, d.y / 2, d.z / 2}, 1e-12, "knot derivative");
    }
    // One coordinate only, into entries 0..3.
    fdescr[2] = {-1, -1, -1};
    surf_patch_iso_at_v_coord(0.25, 1, L.buf);
    EXPECT_EQ(fdescr[2].x, -1.0);
    double w[4];
    basis_weights(0.25, 0, w);
    EXPECT_NEAR(fdescr[2].y, w[0] * n.at(2, 0).y + w[1] * n.at(2, 1).y + w[2] * n.at(2, 2).y + w[3] * n.at(2, 3).y,
                1e-12);
}

TEST_F(SurfEval, TheIsoCurveFacilityWalksOneCurve)
{
    const Net n = saddle_net(6, 6);
    const int32_t row = make_surface(n);
    // Loading fills the slot; surf_use_slot_a then makes it the current surface, so the calls must
    // come in this order.
    ASSERT_EQ(surf_load_slot_a(row, 0.0), 1);
    surf_use_slot_a();
    EXPECT_EQ(surf_current.nu, 6);
    // A curve along u at v = 1 + 0.4: poles at entry 5000.
    surf_iso_selection.span = 1;
    surf_iso_selection.direction = 1;
    Point3d buf[SURF_PATCH_POLES];
    ASSERT_EQ(surf_iso_load_patch(2, buf), 1);
    surf_select_iso_curve(0.4, 1, buf);
    EXPECT_EQ(crv_first_pole, 0);
    Point3d p;
    surf_iso_eval(SURF_ISO_CURVE_ENTRY, 0.3, &p, buf);
    expect_close(p, net_eval(n, 2.3, 1.4), 1e-12, "point");
    expect_close(surf_du, net_eval(n, 2.3, 1.4, 1, 0), 1e-12, "along");
    expect_close(surf_dv, net_eval(n, 2.3, 1.4, 0, 1), 1e-12, "across");
    // The offset curve's tangent against differences of offset points.
    surf_current.offset = 0.5;
    auto off = [&](double u) {
        const Point3d M = cross3(net_eval(n, u, 1.4, 1, 0), net_eval(n, u, 1.4, 0, 1));
        return add3(net_eval(n, u, 1.4), M, 0.5 / len3(M));
    };
    Point3d t;
    surf_iso_tangent_offset(SURF_ISO_CURVE_ENTRY, 0.3, &t, buf);
    const double h = 1e-6;
    const Point3d a = off(2.3 + h), b = off(2.3 - h);
    expect_close(t, {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)}, 1e-6, "tangent");
    // A clamped running index at the end of its range.
    int16_t k = 3;
    double f = 0.0;
    ASSERT_EQ(surf_iso_load_patch_clamped(&k, &f, buf), 1);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(f, 1.0);
    // Slot B carries a pole count.
    ASSERT_EQ(surf_load_slot_b(row, 0.0), 1);
    // 17 differs from the net's own counts of 6, so finding it in crv_pole_count shows that it
    // came from the slot.
    surf_slot_b_set_pole_count(17);
    surf_use_slot_b();
    EXPECT_EQ(crv_pole_count, 17);
}

TEST_F(SurfEval, RefreshLoadsOnlyAnotherPatch)
{
    const Net n = random_net(6, 5, 10);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    Point3d buf[SURF_PATCH_POLES];
    // With six poles along u, i = 3 at fraction 0 is the end of the range. The call rewrites i and
    // fu through their pointers, and ci and cj record what buf holds.
    int16_t ci = -1, cj = -1, i = 3, j = 1;
    double fu = 0.0, fv = 0.5;
    ASSERT_EQ(surf_refresh_patch(&i, &fu, &j, &fv, buf, &ci, &cj), 1);
    EXPECT_EQ(i, 2);   // the end of the range
    EXPECT_EQ(fu, 1.0);
    EXPECT_EQ(ci, 2);
    expect_close(buf[0], n.at(2, 1), 0.0, "loaded");
    // Overwrites a loaded pole: since (2, 1) is still the recorded patch, the second call must
    // leave the buffer alone and the 9 remains.
    buf[0] = {9, 9, 9};
    i = 2;
    ASSERT_EQ(surf_refresh_patch(&i, &fu, &j, &fv, buf, &ci, &cj), 1);
    EXPECT_EQ(buf[0].x, 9.0);
}
