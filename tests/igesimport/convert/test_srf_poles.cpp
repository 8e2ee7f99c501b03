// The frame of an axis, the point of a surface of revolution, and the
// transforms of stored surface poles.
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/convert/srf_poles.h"
#include "srf_fixture.h"

namespace {

// Checks the geometry helpers behind surface poles from the bottom up. An axis is turned into a
// frame, that frame and its inverse place points of a surface of revolution, and a stored surface
// then has its poles scaled and transformed in place. Entities have to be indexed before a point
// is evaluated, because a surface of revolution names its axis and generatrix by sequence number.
class SrfPoles : public sf::SrfTest {};

}  // namespace

TEST_F(SrfPoles, FrameOfAnAxis)
{
    struct Case {
        Point3d a;
        double frame[9];
    };
    // The frame holds x, y and z as consecutive triples, z along the axis. An axis along z gives
    // the identity; one of length 0.00005 counts as having no direction and gives all zeros.
    const Case cases[] = {{{0, 0, 5}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                          {{1, 0, 0}, {0, -1, 0, 0, 0, -1, 1, 0, 0}},
                          {{0, 0, 0.00005}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // A deliberately wrong tolerance shows that frame_from_axis sets it back to IGS_BASE_TOL
        // itself.
        igs_base_tolerance = 1.0;
        // Works on a copy, since the call normalises the axis in place.
        Point3d a = c.a;
        double F[9];
        frame_from_axis(&a, F);
        EXPECT_EQ(igs_base_tolerance, IGS_BASE_TOL);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(F[k], c.frame[k], 1e-15) << k;
    }
    // Any axis: an orthonormal, right-handed frame.
    Point3d a{1, 2, -3};
    double F[9];
    frame_from_axis(&a, F);
    EXPECT_NEAR(vec3_length(&a), 1.0, 1e-15);
    const Point3d x{F[0], F[1], F[2]}, y{F[3], F[4], F[5]}, z{F[6], F[7], F[8]};
    Point3d c;
    vec3_cross(&c, &x, &y);
    EXPECT_NEAR(cf::dist(c, z), 0.0, 1e-15);
    EXPECT_NEAR(vec3_dot(&x, &y), 0.0, 1e-15);
}

TEST_F(SrfPoles, PointOfASurfaceOfRevolution)
{
    IgesEntity* axis = entity(110, {0, 0, 0, 0, 0, 1});
    IgesEntity* line = entity(110, {10, 0, 0, 10, 0, 8});
    IgesEntity* arc = entity(100, {0, 5, 0, 7, 0, 3, 0});
    IgesEntity* s1 = entity(120, {double(axis->seq), double(line->seq), 0, 1});
    IgesEntity* s2 = entity(120, {double(axis->seq), double(arc->seq), 0, 1});
    // No entity has this generatrix number, so evaluation must return 0.
    IgesEntity* s3 = entity(120, {double(axis->seq), double(axis->seq + 1000), 0, 1});
    index();
    Point3d a{0, 0, 1};
    double F[9], G[9];
    frame_from_axis(&a, F);
    ASSERT_EQ(mat3_inverse(G, F), 1);
    const Point3d X1{0, 0, 0};
    Point3d p;
    // Counter-clockwise about the axis.
    ASSERT_EQ(revolution_point(0.25, 3.141592653589793 / 2, s1, &p, &X1, F, G), 1);
    // A quarter of the line from z = 0 to 8 is (10, 0, 2); turning it by 90 degrees gives (0, 10,
    // 2).
    EXPECT_NEAR(cf::dist(p, {0, 10, 2}), 0.0, 1e-12);
    // An arc's parameter is an angle of its circle.
    ASSERT_EQ(revolution_point(3.141592653589793 / 2, 0, s2, &p, &X1, F, G), 1);
    // Centre (5, 0) and radius 2 at a quarter turn give (5, 2, 0), with no rotation about the
    // axis.
    EXPECT_NEAR(cf::dist(p, {5, 2, 0}), 0.0, 1e-12);
    EXPECT_EQ(revolution_point(0, 0, s3, &p, &X1, F, G), 0);
}

TEST_F(SrfPoles, TransformsOfStoredPoles)
{
    Point3d r0[2] = {{1, 1, 1}, {2, 1, 1}}, r1[2] = {{1, 2, 1}, {2, 2, 1}};
    Point3d* rows[2] = {r0, r1};
    ASSERT_EQ(surface_from_rows(rows, 6, 2, 2), 1);
    const int32_t row = last_surface();
    // Taken before scaling, which overwrites the same row.
    const sf::Net before = sf::net_of(row);
    ASSERT_EQ(scale_surface_poles(row, 2, 1, 0, 0), 1);
    const sf::Net after = sf::net_of(row);
    for (size_t k = 0; k < before.p.size(); ++k) {
        EXPECT_EQ(after.p[k].x, 2 * before.p[k].x + 1);
        EXPECT_EQ(after.p[k].y, 2 * before.p[k].y);
    }
    EXPECT_NEAR(cf::dist(sf::net_point01(after, 0, 0), {3, 2, 2}), 0.0, 1e-12);
    // The box follows.
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    EXPECT_NEAR(s->box.max[0], 5.0, 1e-5);
    const double move[12] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 7};   // only T3 = 7 matters here
    // The matrix is passed with its value count, 12, in front.
    std::vector<double> m = {12};
    m.insert(m.end(), move, move + 12);
    EXPECT_EQ(transform_surface_poles(row, nullptr), 0);
    ASSERT_EQ(transform_surface_poles(row, m.data()), 1);
    // Scaling had brought z from 1 to 2, and T3 adds 7.
    EXPECT_NEAR(sf::net_point01(sf::net_of(row), 0, 0).z, 9.0, 1e-12);
    // Poles that would not be finite are refused and left as they were.
    EXPECT_EQ(scale_surface_poles(row, HUGE_VAL, 0, 0, 0), -1);
    EXPECT_NEAR(sf::net_point01(sf::net_of(row), 0, 0).z, 9.0, 1e-12);
    // A row that does not exist returns 0, unlike the -1 for refused poles.
    EXPECT_EQ(scale_surface_poles(row + 5, 2, 0, 0, 0), 0);
    // With the table closed nothing happens.
    db_Free_Tables();
    EXPECT_EQ(transform_surface_poles(0, m.data()), 0);
    EXPECT_EQ(surface_transpose_poles(0), 0);
    db_Init_Tables();
    free_nd_poles_surface();   // empty: nothing to do
    free_angle_table();
}
