#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_query.h"
#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"
#include "test_surf_fixture.h"

namespace {

class SurfQuery : public SurfTest {};

using Allowed = std::function<bool(double, double)>;

// The distance from P to the surface by a dense grid and a shrinking
// pattern search from its best sample (over the allowed span-unit pairs).
double brute_distance(const Net& n, const Point3d& P, double* bu, double* bv, const Allowed& ok = nullptr)
{
    const double U = n.nu - 3.0, V = n.nv - 3.0;
    double best = 1e300;
    auto consider = [&](double u, double v) {
        if (u < 0 || v < 0 || u > U || v > V || (ok && !ok(u, v))) return false;
        const double d = dist(net_eval(n, u, v), P);
        if (d < best) {
            best = d;
            *bu = u;
            *bv = v;
            return true;
        }
        return false;
    };
    for (int a = 0; a <= 200; ++a)
        for (int b = 0; b <= 200; ++b) consider(U * a / 200, V * b / 200);
    double step = std::max(U, V) / 200;
    for (int guard = 0; step > 1e-11 && guard < 20000; ++guard) {
        const double u = *bu, v = *bv;
        bool moved = false;
        for (int du = -1; du <= 1; ++du)
            for (int dv = -1; dv <= 1; ++dv)
                if ((du || dv) && consider(u + du * step, v + dv * step)) moved = true;
        if (!moved) step /= 2;
    }
    return best;
}

// The parameter where a 4-pole curve increasing in x reaches x (bisection).
double param_at_x(const std::vector<Point3d>& poles, double x)
{
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2;
        (bspline_at(poles, mid).x < x ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

TEST_F(SurfQuery, TheClosestPointAgreesWithABruteForceSearch)
{
    const Net nets[] = {saddle_net(6, 6), cylinder_net(5, 5.0, 8.0, 0.0, M_PI), random_net(6, 5, 51)};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> X(-3.0, 13.0), Z(-3.0, 6.0);
    for (const Net& n : nets) {
        ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
        for (int k = 0; k < 10; ++k) {
            const Point3d P = {X(rng), X(rng), Z(rng)};
            double u = -1, v = -1, best = 0, bu, bv;
            surf_closest_point_with_edges(&u, &v, &best, &P);
            const double want = brute_distance(n, P, &bu, &bv);
            EXPECT_NEAR(best, want, 1e-3) << P.x << " " << P.y << " " << P.z;
            EXPECT_NEAR(dist(net_eval(n, u, v), P), best, 1e-9);
        }
    }
}

TEST_F(SurfQuery, AboveAFlatPatchAndBeyondACorner)
{
    Net n = flat_net(5, 5);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    // Above the middle of patch (1, 0): the foot point.
    const Point3d P = {6.25, 1.0, 2.0};
    double u, v, best = QUERY_START_DISTANCE;
    surf_closest_point(&u, &v, &best, &P);
    EXPECT_NEAR(best, 2.0, 1e-9);
    EXPECT_NEAR(u, 1.25, 1e-6);
    EXPECT_NEAR(v, 0.2, 1e-6);
    // Beyond a corner no patch holds a stationary point; the edges do.
    const Point3d Q = {-3.0, -4.0, 0.0};
    best = QUERY_START_DISTANCE;
    surf_closest_point(&u, &v, &best, &Q);
    EXPECT_EQ(best, QUERY_START_DISTANCE);
    surf_closest_point_with_edges(&u, &v, &best, &Q);
    EXPECT_NEAR(best, 5.0, 1e-6);
    EXPECT_NEAR(u, 0.0, 1e-6);
    EXPECT_NEAR(v, 0.0, 1e-6);
    EXPECT_EQ(surf_closest_restricted, 0);
}

TEST_F(SurfQuery, TheTrimmedClosestPointIsInsideAndItsOwn)
{
    const Net n = saddle_net(6, 6);
    const int32_t row = make_surface(n);
    const Poly hole = circle(1, 0.5, 0.5, 0.2).pts;
    add_contours(row, {{1, hole}});
    ASSERT_EQ(surf_set_current(row, 0.0), 1);
    const double U = 3.0, V = 3.0;
    auto inside = [&](double u, double v) { return !even_odd({hole}, u / U, v / V); };
    // Feet inside the region, and beyond the border (found on its edges).
    const Point3d targets[] = {{1.5, 1.5, 1.0}, {8.0, 2.0, -2.0}, {-2.0, 5.0, 1.0}, {5.0, 12.0, -3.0},
                               {12.0, -1.0, 0.5}};
    for (const Point3d& P : targets) {
        double u, v, best, bu, bv;
        ASSERT_EQ(surf_closest_point_trimmed(row, &u, &v, &best, &P), 1);
        EXPECT_EQ(surf_closest_restricted, 1);
        EXPECT_NEAR(dist(net_eval(n, u, v), P), best, 1e-9) << P.x;
        EXPECT_NE(surf_classify_uv(row, u / U, v / V), 0);
        EXPECT_NEAR(best, brute_distance(n, P, &bu, &bv, inside), 1e-3) << P.x;
    }
    // Above the hole the untrimmed foot is refused.
    const Point3d above = {5.0, 5.0, 3.0};
    double u, v, best;
    surf_closest_point_trimmed(row, &u, &v, &best, &above);
    EXPECT_GT(std::hypot(u / U - 0.5, v / V - 0.5), 0.19);
}

TEST_F(SurfQuery, LinesHitTheSurfaceWhereTheyShould)
{
    const Net n = saddle_net(6, 7);
    ASSERT_EQ(surf_set_current(make_surface(n), 0.0), 1);
    const Point3d down = {0, 0, -1};
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> X(0.5, 9.5);
    for (int k = 0; k < 8; ++k) {
        const Point3d P = {X(rng), X(rng), 50.0};
        double u, v;
        ASSERT_EQ(surf_line_hit(&u, &v, &P, &down), 1);
        EXPECT_NEAR(u, 3.0 * P.x / 10.0, 1e-4);   // x and y are linear in u and v
        EXPECT_NEAR(v, 4.0 * P.y / 10.0, 1e-4);
        double eu = u + 0.3, ev = v - 0.2;
        ASSERT_EQ(surf_line_hit_near(&eu, &ev, &P, &down), 1);
        EXPECT_NEAR(eu, u, 1e-4);
        EXPECT_NEAR(ev, v, 1e-4);
    }
    // A tilted line: the hit lies on the line.
    const Point3d P = {2.0, 3.0, 10.0}, d = {0.3, 0.2, -1.0};
    double u, v;
    ASSERT_EQ(surf_line_hit(&u, &v, &P, &d), 1);
    const Point3d h = net_eval(n, u, v);
    const Point3d w = add3(h, P, -1.0);
    EXPECT_LT(len3(cross3(w, {0.3 / len3(d), 0.2 / len3(d), -1.0 / len3(d)})), 1e-3);
    // Lines that miss: parallel above a flat surface, or far away.
    ASSERT_EQ(surf_set_current(make_surface(flat_net(5, 5)), 0.0), 1);
    const Point3d above = {-5.0, 5.0, 1.0}, along = {1, 0, 0};
    EXPECT_EQ(surf_line_hit(&u, &v, &above, &along), 0);
    const Point3d far = {50.0, 50.0, 5.0};
    EXPECT_EQ(surf_line_hit(&u, &v, &far, &down), 0);
    const Point3d zero = {0, 0, 0};
    EXPECT_EQ(surf_line_hit(&u, &v, &far, &zero), 0);
}

TEST_F(SurfQuery, BoxLineTests)
{
    const Point3d lo = {1, 1, 1}, hi = {2, 2, 2};
    int16_t flags[3];
    const Point3d z = {0, 0, 1};
    box_line_test(&lo, &hi, &z, flags);   // the z axis misses the box
    EXPECT_TRUE(flags[0] != 0 || flags[1] != 0);
    const Point3d lo2 = {-1, -1, 1};
    box_line_test(&lo2, &hi, &z, flags);   // it passes through this one
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);
    int16_t signs[25];
    for (int16_t& s : signs) s = 1;
    EXPECT_EQ(signs_all_equal(signs), 1);
    EXPECT_EQ(signs_cell_changes(6, signs), 0);
    signs[12] = -1;
    EXPECT_EQ(signs_all_equal(signs), 0);
    EXPECT_NE(signs_cell_changes(6, signs), 0);    // corner 12 of the cell at 6
    EXPECT_EQ(signs_cell_changes(0, signs), 0);
    for (int16_t& s : signs) s = 0;
    EXPECT_EQ(signs_all_equal(signs), 0);
}

TEST_F(SurfQuery, ACurveMeetsTheSurfaceEdges)
{
    ASSERT_EQ(surf_set_current(make_surface(flat_net(5, 6)), 0.0), 1);
    // A straight curve from (-2, 5, 3) to (12, 5, 3) above the square, seen
    // along z: it passes the edges u = 0 and u = nu - 3 at x = 0 and 10.
    const Point3d a = {-2, 5, 3}, b = {12, 5, 3};
    crv_segment_poles(&a, &b, 0);
    const std::vector<Point3d> seg(fdescr, fdescr + 4);
    SurfEdgeHit hits[2];
    const Point3d w = {0, 0, 1};
    ASSERT_EQ(crv_surface_boundary_hits(4, &w, hits), 2);
    EXPECT_NEAR(hits[0].t, param_at_x(seg, 0.0), 1e-4);
    EXPECT_NEAR(hits[1].t, param_at_x(seg, 10.0), 1e-4);
    EXPECT_NEAR(hits[0].u, 0.0, 1e-12);
    EXPECT_NEAR(hits[0].v, 1.5, 1e-3);
    EXPECT_NEAR(hits[1].u, 2.0, 1e-12);
    const Point3d w2 = {0, 1, 0};   // seen along y the curve lies above: none
    EXPECT_EQ(crv_surface_boundary_hits(4, &w2, hits), 0);
    EXPECT_EQ(crv_first_pole, 0);

    // The record keeps the lowest and the highest.
    SurfEdgeHit h[2];
    int count = 0;
    const double ts[] = {0.5, 0.5004, 0.3, 0.8, 0.4, 0.1, 0.9};
    for (double t : ts) hits_record(t, t, 0, h, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(h[0].t, 0.1);
    EXPECT_EQ(h[1].t, 0.9);

    // Near its start the curve is followed to the edge u = 0.
    const Point3d c = {-1, 5, 0}, d = {3, 5, 0};
    crv_segment_poles(&c, &d, 0);
    const std::vector<Point3d> line(fdescr, fdescr + 4);
    double s = 0.05, u = 0.05, v = 0.5;
    ASSERT_EQ(crv_surface_edge_meet(4, 0.05, &s, &u, &v), 1);
    EXPECT_NEAR(s, param_at_x(line, 0.0), 1e-3);
    EXPECT_EQ(u, 0.0);
    EXPECT_NEAR(v, 0.5, 1e-3);
    s = 0.5;
    u = v = 0.5;   // no edge near
    EXPECT_EQ(crv_surface_edge_meet(4, 0.05, &s, &u, &v), 0);
}

TEST_F(SurfQuery, CurvesLaidOnASurfaceThroughAPolyline)
{
    const Net n = cylinder_net(6, 5.0, 8.0, 0.0, M_PI);
    const int32_t row = make_surface(n);
    const double U = n.nu - 3.0, V = n.nv - 3.0;
    std::vector<double> uv;
    for (int k = 0; k < 12; ++k) {
        uv.push_back(0.05 + 0.08 * k);
        uv.push_back(0.1 + 0.07 * k);
    }
    ASSERT_EQ(surf_curve_through_uv(row, 12, uv.data(), 0.01), 1);
    EXPECT_EQ(crv_pole_count, 14);
    EXPECT_EQ(crv_first_pole, 0);
    const std::vector<Point3d> poles(fdescr, fdescr + 14);
    // The curve passes the surface points and stays on the cylinder.
    for (int k = 0; k < 12; ++k) EXPECT_LT(dist(bspline_at(poles, k), net_eval(n, U * uv[2 * k], V * uv[2 * k + 1])), 1e-9);
    for (double t = 0.25; t < 11; t += 0.5) {
        const Point3d p = bspline_at(poles, t);
        EXPECT_NEAR(std::hypot(p.x, p.y), 5.0, 0.01) << t;
    }
    // With the caller's end tangents: the curve's own give it back; chords
    // of the first steps pull its ends off the cylinder.
    const Point3d t0 = {(poles[2].x - poles[0].x) / 2, (poles[2].y - poles[0].y) / 2, (poles[2].z - poles[0].z) / 2};
    const Point3d t1 = {(poles[13].x - poles[11].x) / 2, (poles[13].y - poles[11].y) / 2,
                        (poles[13].z - poles[11].z) / 2};
    EXPECT_EQ(surf_curve_through_uv_tangents(row, 12, uv.data(), 0.01, &t0, &t1), 1);
    for (int k = 0; k < 14; ++k) EXPECT_LT(dist(fdescr[k], poles[k]), 1e-9);
    const Point3d c0 = add3(bspline_at(poles, 1), bspline_at(poles, 0), -1.0);
    const Point3d c1 = add3(bspline_at(poles, 11), bspline_at(poles, 10), -1.0);
    EXPECT_EQ(surf_curve_through_uv_tangents(row, 12, uv.data(), 0.01, &c0, &c1), 0);
    // A polyline whose steps the curve cannot follow within 1e-7.
    const double jumps[] = {0.0, 0.0, 1.0, 0.5, 0.0, 1.0};
    EXPECT_EQ(surf_curve_through_uv(row, 3, jumps, 1e-7), 0);
    EXPECT_EQ(surf_curve_through_uv(row + 9, 3, jumps, 0.1), 0);
    // A fit of few poles through the surface points.
    const int poles_fit = surf_fit_through_uv(row, 12, uv.data(), 0.01);
    EXPECT_GE(poles_fit, 4);
    EXPECT_LE(poles_fit, 14);
    EXPECT_EQ(surf_fit_through_uv(row, 1, uv.data(), 0.01), 0);
}
