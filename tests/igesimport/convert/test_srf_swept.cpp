// Planes and swept surfaces against their closed forms: the bounded plane
// and its contour, the frame of a plane through the origin, ruled surfaces
// between lines, polylines and split curves, tabulated cylinders, surfaces
// of revolution with their angle counts, holes of a plane, and the pole
// builders of surface_from_rows.
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/convert/srf_poles.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/convert/srf_swept.h"
#include "igesimport/iges/igs_pass1.h"
#include "platform/igs/heap.h"
#include "srf_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;

class SrfSwept : public sf::SrfTest {
protected:
    // A copious-data path through the points (form 12), made a polyline by
    // pass 1 as the driver does.
    IgesEntity* path(const std::vector<Point3d>& pts)
    {
        std::vector<double> v = {2, double(pts.size())};
        for (const Point3d& p : pts) v.insert(v.end(), {p.x, p.y, p.z});
        IgesEntity* e = entity(106, v, 0, 12);
        return e;
    }
    IgesEntity* line(const Point3d& a, const Point3d& b)
    {
        return entity(110, {a.x, a.y, a.z, b.x, b.y, b.z});
    }
    // Pass 1 over every curve of the list, then the index afresh.
    void pass1()
    {
        index();
        for (IgesEntity* e : list_.owned)
            if (e->type == 106 || e->type == 126 || e->type == IGS_BSPLINE_SPLIT) run(IGS_PASS_CURVES, e);
        restr_index_reset();
    }
};

}  // namespace

TEST_F(SrfSwept, BoundedPlaneIsAPatchAroundItsBoundaryTrimmedByIt)
{
    // z = 5 bounded by a closed square of side 2: R is twice the diagonal,
    // so the patch is centred on the first corner.
    IgesEntity* b = path({{0, 0, 5}, {2, 0, 5}, {2, 2, 5}, {0, 2, 5}, {0, 0, 5}});
    IgesEntity* p = entity(108, {0, 0, 1, 5, double(b->seq), 0, 0, 0, 0}, 0, 1);
    pass1();
    ASSERT_EQ(b->type, IGS_DONE_POLYLINE);
    ASSERT_EQ(run(IGS_PASS_SURFACES, p), 1);
    const sf::Net n = sf::net_of(last_surface());
    ASSERT_EQ(n.nu, 4);
    ASSERT_EQ(n.nv, 4);
    const double R = 2 * std::sqrt(8.0);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (double u : {0.0, 1.0})
        for (double v : {0.0, 1.0}) {
            const Point3d c = sf::net_point01(n, u, v);
            EXPECT_NEAR(c.z, 5.0, 1e-12);
            EXPECT_NEAR(std::hypot(c.x, c.y), R * std::sqrt(2.0), 1e-9);
            lo = std::min(lo, c.x);
            hi = std::max(hi, c.x);
        }
    // One contour: the square, every stored point's surface point on it.
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, last_surface()));
    ASSERT_EQ(s->contour_count, 1);
    const std::vector<LimRec> pts = sf::contour_points(last_surface(), 0);
    ASSERT_GE(pts.size(), 5u);
    // The 24 projected points thin to fewer, but the corners stay.
    EXPECT_LE(pts.size(), 24u);
    for (const Point3d& corner : {Point3d{0, 0, 5}, Point3d{2, 0, 5}, Point3d{2, 2, 5}, Point3d{0, 2, 5}}) {
        double best = HUGE_VAL;
        for (const LimRec& q : pts) best = std::min(best, cf::dist(sf::net_point01(n, q.u, q.v), corner));
        EXPECT_LT(best, 1e-6) << corner.x << ", " << corner.y;
    }
    for (const LimRec& q : pts) {
        const Point3d x = sf::net_point01(n, q.u, q.v);
        const double to_edge = std::min({std::fabs(x.x), std::fabs(x.x - 2), std::fabs(x.y), std::fabs(x.y - 2)});
        EXPECT_LT(to_edge, 1e-6) << x.x << ", " << x.y;
        EXPECT_GT(x.x, -1e-6);
        EXPECT_LT(x.x, 2 + 1e-6);
    }
    sf::expect_sound(last_surface());
    EXPECT_EQ(p->element_row, last_surface());
}

TEST_F(SrfSwept, PlanesThatCannotBeMade)
{
    // A point 0.02 off the plane (0.01 is the limit, measured as a distance
    // whatever the coefficients' scale).
    IgesEntity* b = path({{0, 0, 5}, {2, 0, 5.02}, {2, 2, 5}, {0, 0, 5}});
    IgesEntity* off = entity(108, {0, 0, 1, 5, double(b->seq), 0, 0, 0, 0}, 0, 1);
    IgesEntity* c = path({{0, 0, 5}, {2, 0, 5.005}, {2, 2, 5}, {0, 0, 5}});
    IgesEntity* scaled = entity(108, {0, 0, 4, 20, double(c->seq), 0, 0, 0, 0}, 0, 1);
    IgesEntity* free_plane = entity(108, {0, 0, 1, 5, 0, 0, 0, 0, 0});
    pass1();
    EXPECT_EQ(run(IGS_PASS_SURFACES, off), IGS_NOT_CONVERTED);
    EXPECT_EQ(run(IGS_PASS_SURFACES, scaled), 1);
    // Nothing bounds an unbounded plane that nothing trims: nothing made.
    EXPECT_EQ(run(IGS_PASS_SURFACES, free_plane), 0);
    EXPECT_EQ(surfaces(), 1);
}

TEST_F(SrfSwept, PlaneThroughTheOriginIsFramedFromItsNormal)
{
    // x + y = 0: the axis intercepts coincide at the origin.
    IgesEntity* b = path({{1, -1, 0}, {1, -1, 3}, {-2, 2, 3}, {-2, 2, 0}, {1, -1, 0}});
    IgesEntity* p = entity(108, {1, 1, 0, 0, double(b->seq), 0, 0, 0, 0}, 0, 1);
    pass1();
    ASSERT_EQ(run(IGS_PASS_SURFACES, p), 1);
    const sf::Net n = sf::net_of(last_surface());
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.6, 1.0}) {
            const Point3d x = sf::net_point01(n, u, v);
            EXPECT_NEAR(x.x + x.y, 0.0, 1e-9);
        }
    EXPECT_EQ(static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, last_surface()))->contour_count, 1);
}

TEST_F(SrfSwept, RuledSurfaceBetweenTwoLines)
{
    const Point3d a0{0, 0, 0}, a1{10, 0, 0}, b0{0, 5, 2}, b1{10, 5, 6};
    IgesEntity* r1 = line(a0, a1);
    IgesEntity* r2 = line(b0, b1);
    for (int flag : {0, 1}) {
        IgesEntity* s = entity(118, {double(r1->seq), double(r2->seq), double(flag), 0});
        index();
        ASSERT_EQ(run(IGS_PASS_SURFACES, s), 1) << flag;
        const sf::Net n = sf::net_of(last_surface());
        EXPECT_EQ(n.nu, 4);
        EXPECT_EQ(n.nv, 4);
        // Across the rows from rail 1 to rail 2; the first taken reversed.
        const Point3d start = flag ? a1 : a0, end = flag ? a0 : a1;
        EXPECT_NEAR(cf::dist(sf::net_point01(n, 0, 0), start), 0.0, 1e-9) << flag;
        EXPECT_NEAR(cf::dist(sf::net_point01(n, 0, 1), end), 0.0, 1e-9) << flag;
        EXPECT_NEAR(cf::dist(sf::net_point01(n, 1, 0), b0), 0.0, 1e-9) << flag;
        // The rulings are straight and join points of equal parameter
        // share on the two rails.
        for (double t : {0.25, 0.5, 0.8}) {
            const Point3d a = sf::net_point01(n, 0, t), b = sf::net_point01(n, 1, t);
            const Point3d m = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
            EXPECT_NEAR(cf::dist(sf::net_point01(n, 0.5, t), m), 0.0, 1e-9);
            EXPECT_NEAR(a.y, 0.0, 1e-12);
            EXPECT_NEAR(std::fabs(a.x - start.x) / 10, (b.x - b0.x) / 10, 1e-9);
        }
    }
}

TEST_F(SrfSwept, RuledRailsOfDifferentKindsAreEachOnePoleList)
{
    // Polylines of 3 and 4 points, and a polyline against a line: each rail
    // becomes one curve, the polyline's vertices kept as its corners.
    IgesEntity* p3 = path({{0, 0, 0}, {5, 0, 3}, {10, 0, 0}});
    IgesEntity* p4 = path({{0, 8, 0}, {3, 8, 1}, {7, 8, 1}, {10, 8, 0}});
    IgesEntity* l = line({0, 8, 0}, {10, 8, 0});
    IgesEntity* s34 = entity(118, {double(p3->seq), double(p4->seq), 0, 0});
    IgesEntity* s3l = entity(118, {double(p3->seq), double(l->seq), 0, 0});
    pass1();
    ASSERT_EQ(run(IGS_PASS_SURFACES, s34), 1);
    const sf::Net a = sf::net_of(last_surface());
    // The rail edge of the surface is the polyline itself.
    for (int k = 0; k <= 40; ++k) {
        const Point3d x = sf::net_point01(a, 0, k / 40.0);
        const double on = x.x <= 5 ? std::fabs(x.z - 0.6 * x.x) : std::fabs(x.z - 0.6 * (10 - x.x));
        EXPECT_LT(on, 1e-3 * sf::net_size(a)) << x.x;
    }
    ASSERT_EQ(run(IGS_PASS_SURFACES, s3l), 1);
    sf::expect_all_sound();
}

TEST_F(SrfSwept, RuledSplitRailsPairPieceWithPiece)
{
    // Two split curves of two pieces each: one patch per pair, the first
    // rail's pieces in reverse order when it is reversed.
    auto split = [&](double y) {
        IgesEntity* a = line({0, y, 0}, {5, y, 0});
        IgesEntity* b = line({5, y, 0}, {10, y, 2});
        IgesEntity* parent = entity(IGS_BSPLINE_SPLIT, {});
        const double pieces[2] = {double(a->seq), double(b->seq)};
        parent->second = param_list_make(pieces, 2);
        return parent;
    };
    IgesEntity* r1 = split(0);
    IgesEntity* r2 = split(4);
    IgesEntity* s = entity(118, {double(r1->seq), double(r2->seq), 1, 0});
    index();
    ASSERT_EQ(run(IGS_PASS_SURFACES, s), 2);
    // The first patch joins rail 1's second piece (reversed) to rail 2's first.
    const sf::Net first = sf::net_of(last_surface() - 1);
    EXPECT_NEAR(cf::dist(sf::net_point01(first, 0, 0), {10, 0, 2}), 0.0, 1e-9);
    EXPECT_NEAR(cf::dist(sf::net_point01(first, 1, 0), {0, 4, 0}), 0.0, 1e-9);
    // A split rail against a line: the pieces become one rail, interpolated
    // as one curve, whose edge runs along both of them; only the bend at
    // the joint is rounded, by less than 0.5% of the rail.
    IgesEntity* l = line({0, 8, 0}, {10, 8, 2});
    IgesEntity* mixed = entity(118, {double(r1->seq), double(l->seq), 0, 0});
    index();
    ASSERT_EQ(run(IGS_PASS_SURFACES, mixed), 1);
    const sf::Net m = sf::net_of(last_surface());
    EXPECT_NEAR(cf::dist(sf::net_point01(m, 0, 0), {0, 0, 0}), 0.0, 1e-9);
    EXPECT_NEAR(cf::dist(sf::net_point01(m, 0, 1), {10, 0, 2}), 0.0, 1e-9);
    for (int k = 0; k <= 40; ++k) {
        const Point3d x = sf::net_point01(m, 0, k / 40.0);
        const double off = x.x <= 5 ? std::fabs(x.z) : std::fabs(x.z - 0.4 * (x.x - 5));
        const double tol = std::fabs(x.x - 5) < 1.5 ? 0.05 : 1e-3 * sf::net_size(m);
        EXPECT_LT(std::hypot(off, x.y), tol) << x.x;
    }
    sf::expect_sound(last_surface());
    // A missing piece ends the pairing with the patches already made.
    const double broken[2] = {r2->second[1], 9999};
    param_list_free(&r2->second);
    r2->second = param_list_make(broken, 2);
    EXPECT_EQ(run(IGS_PASS_SURFACES, s), 1);
}

TEST_F(SrfSwept, TabulatedCylinders)
{
    IgesEntity* l = line({1, 2, 3}, {4, 2, 3});
    IgesEntity* near_zero = entity(122, {double(l->seq), 1, 2, 3.0005});
    IgesEntity* up = entity(122, {double(l->seq), 1, 2, 13});
    // L at the origin is a generatrix of its own length all the same.
    IgesEntity* down = entity(122, {double(l->seq), 0, 0, 0});
    const double r = 3;
    IgesEntity* arc = entity(100, {0, 0, 0, r, 0, -r, 0});
    IgesEntity* over_arc = entity(122, {double(arc->seq), r, 0, 7});
    index();
    EXPECT_EQ(run(IGS_PASS_SURFACES, near_zero), IGS_NOT_CONVERTED);
    ASSERT_EQ(run(IGS_PASS_SURFACES, up), 1);
    const sf::Net n = sf::net_of(last_surface());
    EXPECT_EQ(n.nu, 4);
    EXPECT_EQ(n.nv, 4);
    EXPECT_NEAR(cf::dist(sf::net_point01(n, 1, 1), {4, 2, 13}), 0.0, 1e-9);
    ASSERT_EQ(run(IGS_PASS_SURFACES, down), 1);
    EXPECT_NEAR(cf::dist(sf::net_point01(sf::net_of(last_surface()), 1, 0), {0, 0, 0}), 0.0, 1e-9);
    ASSERT_EQ(run(IGS_PASS_SURFACES, over_arc), 1);
    const sf::Net c = sf::net_of(last_surface());
    // A half cylinder of radius 3 and height 7.
    std::vector<Point3d> pts;
    for (int a = 0; a <= 20; ++a)
        for (int z = 0; z <= 4; ++z) pts.push_back({r * std::cos(PI * a / 20), r * std::sin(PI * a / 20), 7.0 * z / 4});
    EXPECT_LE(sf::deviation(c, pts), 1e-3 * sf::net_size(c));
}

TEST_F(SrfSwept, RevolutionAnglesAndSurface)
{
    EXPECT_EQ(revolution_angles(0, 2 * PI).size(), 31u);
    EXPECT_EQ(revolution_angles(0, 4 * PI).size(), 62u);
    EXPECT_TRUE(revolution_angles(0, 1e-6).empty());
    // Beyond about 4190 rad the rows would not fit: one turn.
    const std::vector<double> big = revolution_angles(0, 5000);
    ASSERT_EQ(big.size(), 31u);
    EXPECT_NEAR(big.back(), 2 * PI, 1e-12);

    // An arc of radius 2 about the z axis at distance 6: a torus piece.
    IgesEntity* axis = line({0, 0, -1}, {0, 0, 4});
    IgesEntity* arc = entity(100, {0, 6, 0, 8, 0, 4, 0});
    IgesEntity* rev = entity(120, {double(axis->seq), double(arc->seq), 0, 2 * PI});
    // The arc lies in the plane z = 0 of its own: turn it upright with a
    // matrix mapping (x, y, z) to (x, z, y).
    IgesEntity* mat = entity(124, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0});
    arc->matrix = mat->seq;
    IgesEntity* bad = entity(120, {double(arc->seq), double(arc->seq), 0, 1});
    index();
    EXPECT_EQ(run(IGS_PASS_SURFACES, bad), IGS_NOT_CONVERTED);   // the axis is an arc
    ASSERT_EQ(run(IGS_PASS_SURFACES, rev), 1);
    const sf::Net n = sf::net_of(last_surface());
    EXPECT_EQ(n.nu, 33);
    std::vector<Point3d> pts;
    for (int a = 0; a <= 12; ++a)
        for (int b = 0; b <= 6; ++b) {
            const double th = 2 * PI * a / 12, ph = PI * b / 6, w = 6 + 2 * std::cos(ph);
            pts.push_back({w * std::cos(th), w * std::sin(th), 2 * std::sin(ph)});
        }
    EXPECT_LE(sf::deviation(n, pts), 1e-3 * sf::net_size(n));
    sf::expect_sound(last_surface());
}

TEST_F(SrfSwept, HolesOfAPlane)
{
    IgesEntity* outer = path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
    IgesEntity* hole = path({{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 4, 0}});
    IgesEntity* p = entity(108, {0, 0, 1, 0, double(outer->seq), 0, 0, 0, 0}, 0, 1);
    // A plane whose bounding curve is the hole stands for the hole.
    IgesEntity* inner = entity(108, {0, 0, 1, 0, double(hole->seq), 0, 0, 0, 0}, 0, 1);
    IgesEntity* holes = entity(402, {1, 1, double(p->seq), double(inner->seq)}, 0, 9);
    pass1();
    srf_surfaces_start(igs_entity_head);
    ASSERT_EQ(run(IGS_PASS_SURFACES, p), 1);
    const int32_t row = last_surface();
    EXPECT_EQ(run(IGS_PASS_SURFACES, holes), 0);
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    ASSERT_EQ(s->contour_count, 2);
    EXPECT_EQ(sf::contour(s->first_contour)->flag, 0);
    EXPECT_EQ(sf::contour(s->first_contour + 1)->flag, 1);
    sf::expect_sound(row);
    // A cycle of planes naming each other ends without a hole.
    param_list_free(&inner->params);
    const double cyc[9] = {0, 0, 1, 0, double(inner->seq), 0, 0, 0, 0};
    inner->params = param_list_make(cyc, 9);
    EXPECT_EQ(igs_convert_plane_with_holes(row, holes->params), 0);
    EXPECT_EQ(static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row))->contour_count, 2);
}

TEST_F(SrfSwept, SurfaceFromRowsAndItsTransposition)
{
    // Two rows of two points: a bilinear patch of 4 x 4 poles.
    Point3d r0[2] = {{0, 0, 0}, {1, 0, 0}}, r1[2] = {{0, 1, 0}, {1, 1, 1}};
    Point3d* rows[2] = {r0, r1};
    ASSERT_EQ(surface_from_rows(rows, 6, 2, 2), 1);
    sf::Net n = sf::net_of(last_surface());
    EXPECT_EQ(n.nu, 4);
    EXPECT_EQ(n.nv, 4);
    EXPECT_NEAR(cf::dist(sf::net_point01(n, 1, 1), r1[1]), 0.0, 1e-12);
    EXPECT_NEAR(sf::net_point01(n, 0.5, 0.5).z, 0.25, 1e-12);
    // 4 x 6 poles transposed: pole (1, 2) is found at (2, 1).
    std::vector<Point3d> grid[2];
    std::vector<Point3d*> g;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 4; ++j) grid[i].push_back({double(j), double(i), double(i * j)});
        g.push_back(grid[i].data());
    }
    ASSERT_EQ(surface_from_rows(g.data(), 6, 2, 4), 1);
    const sf::Net before = sf::net_of(last_surface());
    ASSERT_EQ(surface_transpose_poles(last_surface()), 1);
    const sf::Net after = sf::net_of(last_surface());
    EXPECT_EQ(after.nu, before.nv);
    EXPECT_EQ(after.nv, before.nu);
    EXPECT_EQ(after.at(2, 1).x, before.at(1, 2).x);
    EXPECT_EQ(after.at(5, 3).z, before.at(3, 5).z);
    // Without memory for the scratch block nothing changes.
    igs_heap_fail_after(1);
    EXPECT_EQ(surface_transpose_poles(last_surface()), 0);
    igs_heap_fail_after(0);
    EXPECT_EQ(sf::net_of(last_surface()).nu, after.nu);
}

TEST_F(SrfSwept, SurfaceFromRowsRollsBackFailedAllocations)
{
    std::vector<Point3d> grid[5];
    std::vector<Point3d*> g;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 7; ++j) grid[i].push_back({double(j), double(i), std::sin(i + j)});
        g.push_back(grid[i].data());
    }
    int failures = 0;
    for (long k = 1; k < 200; ++k) {
        free_r_poles_surface();   // the row buffers are allocated afresh
        const std::vector<int32_t> before = counts();
        igs_heap_fail_after(k);
        const int r = surface_from_rows(g.data(), 6, 5, 7);
        igs_heap_fail_after(0);
        if (r == 1) break;
        ++failures;
        EXPECT_EQ(counts(), before) << k;
    }
    EXPECT_GT(failures, 0);
    sf::expect_all_sound();
}

TEST_F(SrfSwept, ClosedRowsKeepTheirSeamRound)
{
    // A full circle of 31 points: the free ends flattened it by 0.25% of
    // its radius next to the join; the tangent across the join keeps it.
    std::vector<Point3d> ring0, ring1;
    for (int k = 0; k <= 30; ++k) {
        const double a = 2 * PI * k / 30;
        ring0.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
        ring1.push_back({10 * std::cos(a), 10 * std::sin(a), 5});
    }
    Point3d* rows[2] = {ring0.data(), ring1.data()};
    ASSERT_EQ(surface_from_rows(rows, 7, 2, 31), 1);
    const sf::Net n = sf::net_of(last_surface());
    double worst = 0;
    for (int k = 0; k <= 600; ++k) {
        const Point3d p = sf::net_point01(n, 0.5, k / 600.0);
        worst = std::max(worst, std::fabs(std::hypot(p.x, p.y) - 10));
    }
    EXPECT_LT(worst, 1e-3);
}

TEST_F(SrfSwept, PointsOfBoundaryCurves)
{
    std::vector<Point3d> pts;
    IgesEntity* arc = entity(100, {2, 0, 0, 1, 0, 0, 1});
    IgesEntity* small = entity(100, {0, 0, 0, 1e-6, 0, 0, 1e-6});
    IgesEntity* l = line({1, 2, 3}, {4, 5, 6});
    IgesEntity* other = entity(126, {1, 1, 0});
    index();
    ASSERT_TRUE(boundary_to_points(arc, nullptr, &pts));
    EXPECT_NEAR(cf::dist(pts.front(), {1, 0, 2}), 0.0, 1e-12);
    EXPECT_NEAR(cf::dist(pts.back(), {0, 1, 2}), 0.0, 1e-12);
    for (const Point3d& p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
    EXPECT_FALSE(boundary_to_points(small, nullptr, &pts));
    ASSERT_TRUE(boundary_to_points(l, nullptr, &pts));
    EXPECT_EQ(pts.size(), 2u);
    EXPECT_FALSE(boundary_to_points(other, nullptr, &pts));
}
