#include <cmath>
#include <random>
#include <vector>

#include "igesimport/kernel/surf_invert.h"
#include "igesimport/modeldb/db.h"
#include "platform/igs/heap.h"
#include "test_surf_fixture.h"

namespace {

class SurfInvert : public SurfTest {
protected:
    void TearDown() override
    {
        igs_heap_fail_after(0);
        surf_solution.record_on = 0;
        SurfTest::TearDown();
    }
    // The point at span-unit (u, v) moved by d along the unit normal.
    static Point3d off_surface(const Net& n, double u, double v, double d)
    {
        const Point3d N = cross3(net_eval(n, u, v, 1, 0), net_eval(n, u, v, 0, 1));
        return add3(net_eval(n, u, v), N, d / len3(N));
    }
};

// Along u a flat strip from x = 0 to 10 at y = 0 that turns round and comes
// back at y = 0.03; along v it rises from z = 0 to 1.
Net hairpin()
{
    Net n{0, 4, {}};
    std::vector<Point3d> row;
    for (int k = 0; k <= 11; ++k) row.push_back({k - 1.0, 0.0, 0.0});
    for (int k = 0; k <= 11; ++k) row.push_back({10.0 - k, 0.03, 0.0});
    n.nu = static_cast<int>(row.size());
    for (const Point3d& r : row)
        for (int j = 0; j < 4; ++j) n.p.push_back({r.x, r.y, j - 1.0});
    return n;
}

}  // namespace

TEST_F(SurfInvert, PointsNearRegularSurfacesInvertToTheirFoot)
{
    const Net nets[] = {saddle_net(7, 6), cylinder_net(5, 5.0, 8.0, 0.0, 1.5 * M_PI), random_net(6, 6, 41)};
    std::mt19937 rng(5);
    const double tol = 0.05;
    for (const Net& n : nets) {
        ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
        const double U = n.nu - 3.0, V = n.nv - 3.0;
        std::uniform_real_distribution<double> fu(0.05, 0.95), fv(0.05, 0.95), d(-0.045, 0.045);
        for (int k = 0; k < 12; ++k) {
            const double u = U * fu(rng), v = V * fv(rng);
            const Point3d P = off_surface(n, u, v, d(rng));
            double uv[2] = {-1, -1};
            ASSERT_EQ(surf_project_point_global(&P, uv, tol), 1) << u << " " << v;
            EXPECT_NEAR(uv[0], u, 1e-6);
            EXPECT_NEAR(uv[1], v, 1e-6);
            // From a neighbour's solution, the near search finds it too.
            double est[2] = {u + 0.05, v - 0.05};
            ASSERT_EQ(surf_project_point(&P, est, tol), 1);
            EXPECT_NEAR(est[0], u, 1e-6);
            EXPECT_NEAR(est[1], v, 1e-6);
            // Beyond the tolerance nothing is found.
            for (double far : {0.08, -0.08}) {
                const Point3d Q = off_surface(n, u, v, far);
                double w[2] = {u, v};
                EXPECT_EQ(surf_project_point(&Q, w, tol), 0) << far;
            }
        }
    }
}

TEST_F(SurfInvert, ATargetOnAGridSampleReturnsThatSample)
{
    const Net n = saddle_net(6, 7);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    double su = 0.0, sv = 0.0;   // the grid's own accumulation
    for (int k = 0; k < 7; ++k) su += SURF_GRID_STEP;
    for (int k = 0; k < 12; ++k) sv += SURF_GRID_STEP;
    const Point3d P = net_eval(n, 3 * su, 4 * sv);
    double uv[2];
    ASSERT_EQ(surf_project_point_global(&P, uv, 0.01), 1);
    EXPECT_LT(surf_solution.dist, 1e-12);
    EXPECT_NEAR(uv[0], 3 * su, 1e-14);
    EXPECT_NEAR(uv[1], 4 * sv, 1e-14);
    EXPECT_EQ(surf_solution.record_on, 0);
}

TEST_F(SurfInvert, TheEndOfTheRangeIsTheLastPatchAtFractionOne)
{
    const Net n = random_net(6, 5, 42);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    const Point3d P = net_eval(n, 3.0, 2.0);
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double u = 3.0, v = 2.0;
    ASSERT_EQ(surf_project_newton(&u, &v, &P, &ci, &cj, buf, 0.01), 1);
    EXPECT_EQ(ci, 2);
    EXPECT_EQ(cj, 1);
    EXPECT_EQ(u, 3.0);
    EXPECT_EQ(v, 2.0);
    u = 3.001;   // out of range: the Newton answers 0 at once
    EXPECT_EQ(surf_project_newton(&u, &v, &P, &ci, &cj, buf, 0.01), 0);
}

TEST_F(SurfInvert, AStationaryPointOutsideTheToleranceIsNotFound)
{
    // A flat patch at z = 2 and a target 1.0 above its middle, tol 0.1.
    Net n = flat_net(4, 4);
    for (Point3d& p : n.p) p.z = 2.0;
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    const Point3d P = {5.0, 5.0, 3.0};
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double u = 0.3, v = 0.6;
    EXPECT_EQ(surf_project_newton(&u, &v, &P, &ci, &cj, buf, 0.1), 2);
    EXPECT_NEAR(u, 0.5, 1e-9);   // the foot point was reached
    EXPECT_NEAR(v, 0.5, 1e-9);
    double uv[2] = {0.5, 0.5};
    EXPECT_EQ(surf_project_point(&P, uv, 0.1), 0);
    EXPECT_EQ(surf_project_point_global(&P, uv, 0.1), 0);
    // Within the tolerance the same point is found.
    double w[2] = {0.2, 0.9};
    ASSERT_EQ(surf_project_point(&P, w, 1.5), 1);
    EXPECT_NEAR(w[0], 0.5, 1e-6);
}

TEST_F(SurfInvert, TheWindowSamplesElevenByEleven)
{
    // A window [0.3, 0.7]^2 on a one-patch surface samples 0.30, 0.34, ...,
    // 0.70: a target on a sample is met exactly there.
    const Net n = random_net(4, 4, 43);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    double s[11];
    s[0] = 0.3;
    for (int k = 1; k < 11; ++k) s[k] = s[k - 1] + 0.04;
    for (int a : {0, 4, 10})
        for (int b : {1, 10}) {
            const Point3d P = net_eval(n, s[a], s[b]);
            Point3d buf[SURF_PATCH_POLES];
            int16_t ci = -1, cj = -1;
            double uv[2] = {0.5, 0.5};
            ASSERT_EQ(surf_project_window(&P, uv, 0.001, 0.3, 0.3, 0.7, 0.7, buf, &ci, &cj, 1e10), 1);
            EXPECT_NEAR(uv[0], s[a], 1e-15);
            EXPECT_NEAR(uv[1], s[b], 1e-15);
        }
    // Degenerate windows end at once.
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double uv[2] = {0.5, 0.5};
    const Point3d P = {100, 100, 100};
    EXPECT_EQ(surf_project_window(&P, uv, 0.001, 0.4, 0.4, 0.4, 0.4, buf, &ci, &cj, 1e10), 0);
    EXPECT_EQ(surf_project_window(&P, uv, 0.001, NAN, 0.4, 0.5, 0.5, buf, &ci, &cj, 1e10), 0);
    EXPECT_EQ(surf_project_window(&P, uv, 0.001, -1e300, -1e300, 1e300, 1e300, buf, &ci, &cj, 1e10), 0);
}

TEST_F(SurfInvert, TheGlobalSearchKeepsTheClosestCandidate)
{
    // Both sheets of the hairpin lie within the tolerance of the target:
    // the lower one, 0.01 away, wins whatever is refined first.
    const Net n = hairpin();
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    const Point3d P = {5.0, 0.01, 0.5};
    double uv[2];
    ASSERT_EQ(surf_project_point_global(&P, uv, 0.05), 1);
    EXPECT_NEAR(surf_solution.dist, 0.01, 1e-9);
    const Point3d q = net_eval(n, uv[0], uv[1]);
    EXPECT_NEAR(q.y, 0.0, 1e-9);
    const Point3d P2 = {5.0, 0.025, 0.5};   // now the upper sheet is closer
    ASSERT_EQ(surf_project_point_global(&P2, uv, 0.05), 1);
    EXPECT_NEAR(net_eval(n, uv[0], uv[1]).y, 0.03, 1e-9);

    // The record: the smaller distance stays; among equals the later one.
    surf_solution = {1, 0, 0, 0, 0};
    surf_record_solution(0.02, 1.0, 1.0);
    surf_record_solution(0.01, 2.0, 2.0);
    surf_record_solution(0.02, 3.0, 3.0);
    EXPECT_EQ(surf_solution.u, 2.0);
    surf_record_solution(0.01, 4.0, 4.0);
    EXPECT_EQ(surf_solution.u, 4.0);
    surf_solution.record_on = 0;
    surf_record_solution(0.001, 5.0, 5.0);
    EXPECT_EQ(surf_solution.u, 4.0);
    const SurfSample a = {0, 0, 1.0}, b = {0, 0, 2.0};
    EXPECT_LT(surf_cmp_sample_distance(&a, &b), 0);
    EXPECT_GT(surf_cmp_sample_distance(&b, &a), 0);
    EXPECT_EQ(surf_cmp_sample_distance(&a, &a), 0);
}

TEST_F(SurfInvert, BadSurfacesAndTargetsEndAndFindNothing)
{
    Net nan_net = saddle_net(5, 5), huge = saddle_net(5, 5), same = saddle_net(5, 5);
    nan_net.p[7].x = NAN;
    for (Point3d& p : huge.p) p.z *= 1e300;
    for (Point3d& p : same.p) p = {1, 2, 3};
    const Net cyl = cylinder_net(5, 5.0, 8.0, 0.0, 2.0 * M_PI);
    struct Case {
        Net net;
        Point3d target;
        int want;   // -1: either
    } const cases[] = {
        {nan_net, {5, 5, 0}, -1},
        {huge, {5, 5, 0}, -1},
        {same, {1, 2, 4}, 0},                     // every point 1.0 away
        {same, {1, 2, 3}, 1},
        {cyl, {0, 0, 4}, 0},                      // the centre of curvature
        {collapsed_net(6, 8), {0, 0, 5.2}, 0},    // above the pole of the cap
        {collapsed_net(6, 8), {0, 0, 5.0}, 1},    // the pole itself
        {saddle_net(5, 5), {NAN, 0, 0}, 0},
        {saddle_net(5, 5), {1e300, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(surf_set_current(make_surface(c.net), 0.0), 1);
        for (int mode = 0; mode < 3; ++mode) {
            double uv[2] = {mode == 2 ? NAN : 0.7, 0.4};
            const int r = mode == 0 ? surf_project_point_global(&c.target, uv, 0.01)
                                    : surf_project_point(&c.target, uv, 0.01);
            if (c.want >= 0) {
                EXPECT_EQ(r, c.want) << c.target.x << " " << c.target.z << " " << mode;
            }
            if (r == 1) {
                EXPECT_TRUE(std::isfinite(uv[0]) && std::isfinite(uv[1]));
            }
        }
    }
}

TEST_F(SurfInvert, TheGlobalSearchFailsCleanlyWithoutMemory)
{
    ASSERT_EQ(surf_set_current(make_surface(saddle_net(5, 5)), 0.0), 1);
    const Point3d P = {5, 5, 0};
    const size_t live = igs_heap_live_blocks();
    for (long k = 1; k <= 2; ++k) {
        igs_heap_fail_after(k);
        double uv[2];
        EXPECT_EQ(surf_project_point_global(&P, uv, 0.1), 0) << k;
        EXPECT_EQ(igs_heap_live_blocks(), live);
        EXPECT_EQ(surf_solution.record_on, 0);
    }
    igs_heap_fail_after(0);
    double uv[2];
    EXPECT_EQ(surf_project_point_global(&P, uv, 0.1), 1);
}
