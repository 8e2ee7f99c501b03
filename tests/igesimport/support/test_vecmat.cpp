/*
 * Checks the geometry helpers against values that can be worked out by hand: arcs and angles,
 * areas under arcs, polyline thinning, matrices, boxes and vectors. Angles are in radians,
 * counter-clockwise from the x axis, and matrices are stored row by row with the translation in
 * the last column. Results that carry rounding are compared within a tolerance, while snapped
 * values and refused inputs are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/vecmat.h"

namespace {

const double kPi = std::acos(-1.0);
const double kTwoPi = 2.0 * kPi;

TEST(ArcPointCount, ChordsWithinTolerance)
{
    struct Row { double start, end, r, tol; int expected; };
    // A chord spanning angle a strays from the circle by r(1 - cos(a/2)). For r = 10 and 0.01 that
    // allows about 0.0894 per chord, or 70.2 chords a turn, which 72 satisfies; half a turn then
    // gives 36. The sign of the radius does not change the count.
    const Row rows[] = {
        {0, kPi, 10, 0.01, 36},          // 72 chords per turn
        {0, kPi / 2, 1, 2, 3},           // tolerance above the radius: 12 per turn
        {kPi, 0, -10, 0.01, 36},         // clockwise half turn
        {0, kPi, 10, 0.0, 180},          // no tolerance: the finest division
        {0, kPi, 10, -1.0, 180},
        {0, kPi, 10, std::numeric_limits<double>::quiet_NaN(), 180},
        {0, 0.001, 10, 0.01, 2},         // never fewer than two
    };
    for (const Row& row : rows)
        EXPECT_EQ(arc_point_count(row.start, row.end, row.r, row.tol), row.expected)
            << row.start << " " << row.end << " " << row.r << " " << row.tol;
}

TEST(AngleNormalize, StepsIntoRangeAndStaysDefined)
{
    struct Row { double in, out; };
    // Both 0 and a full turn count as in range and stay as they are. Infinities and NaN become 0.
    const Row rows[] = {
        {-1.0, kTwoPi - 1.0}, {7.0, 7.0 - kTwoPi}, {kTwoPi, kTwoPi}, {0.0, 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Row& row : rows) {
        double a = row.in;
        angle_normalize(&a);
        EXPECT_NEAR(a, row.out, 1e-12) << row.in;
    }
    // Huge values end in range (and do not keep the loop running).
    for (double big : {1e300, -1e300, 1e20}) {
        // Near 1e20 neighbouring doubles lie 16384 apart, so taking off one turn changes nothing
        // and plain stepping would never end. The exact angle is meaningless here, hence the check
        // of the range alone.
        double a = big;
        angle_normalize(&a);
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, kTwoPi);
    }
}

TEST(Angles, DirectionAndSweep)
{
    EXPECT_NEAR(angle_2d(0, 0, 0, -1), 1.5 * kPi, 1e-12);
    // Coincident points have no direction and give 0.
    EXPECT_EQ(angle_2d(3, 4, 3, 4), 0.0);
    EXPECT_NEAR(angle_2d(0, 0, -1, 1), 0.75 * kPi, 1e-12);
    EXPECT_NEAR(arc_sweep_angle(1, 0, 0, 1, 0, 0, 1), kPi / 2, 1e-12);
    // Counter-clockwise from pi to pi/2 is the long way round: 2.5 pi - pi = 1.5 pi.
    EXPECT_NEAR(arc_sweep_angle(-1, 0, 0, 1, 0, 0, 1), 1.5 * kPi, 1e-12);
    EXPECT_EQ(arc_sweep_angle(0, 0, 0, 1, 0, 0, 1), 0.0);
    int16_t span = 0;
    EXPECT_DOUBLE_EQ(param_split(2.75, &span), 0.75);
    EXPECT_EQ(span, 2);
    // The split goes toward zero and the fraction keeps the sign, so whole part and fraction still
    // add up to -1.5.
    EXPECT_DOUBLE_EQ(param_split(-1.5, &span), -0.5);
    EXPECT_EQ(span, -1);
    param_split(1e12, &span);
    // A whole part too large for 16 bits is clamped instead of wrapping.
    EXPECT_EQ(span, INT16_MAX);
}

// The area is the integral of the height above the line along x, so a run toward decreasing x
// counts negative. A negative radius marks a clockwise arc. In the third check the strip is 2 by 1
// and the half disc pi/2, which leaves about 0.429.
TEST(ArcAreaToLine, MatchesCircleSegmentAreas)
{
    // Upper half of the unit circle, run toward decreasing x: -pi/2.
    EXPECT_NEAR(arc_area_to_line(0, 0, 1, 1, 0, -1, 0, 0), -kPi / 2, 1e-9);
    // The same half run clockwise from the left: +pi/2.
    EXPECT_NEAR(arc_area_to_line(0, 0, -1, -1, 0, 1, 0, 0), kPi / 2, 1e-9);
    // Lower half against y = -1: the square strip less the half disc.
    EXPECT_NEAR(arc_area_to_line(0, 0, 1, -1, 0, 1, 0, -1), 2.0 - kPi / 2, 1e-9);
    // A quarter over y = 0 run toward decreasing x.
    EXPECT_NEAR(arc_area_to_line(0, 0, 1, 1, 0, 0, 1, 0), -kPi / 4, 1e-9);
    // A point off the circle gives nothing.
    EXPECT_EQ(arc_area_to_line(0, 0, 1, 1.1, 0, 0, 1, 0), 0.0);
}

TEST(ArcAngles, InsideAndOn)
{
    // Quarter from 0 to pi/2 counter-clockwise.
    EXPECT_TRUE(arc_angle_inside(0.7, 0.7, 0, 0, 0, kPi / 2, 1));
    EXPECT_FALSE(arc_angle_inside(-0.7, -0.7, 0, 0, 0, kPi / 2, 1));
    // Range across angle 0.
    EXPECT_TRUE(arc_angle_inside(1, -0.1, 0, 0, 1.5 * kPi, 0.5 * kPi, 1));
    EXPECT_TRUE(arc_point_is_on(0.7, 0.7, 0, 0, 0, kPi / 2, 1));
    EXPECT_FALSE(arc_point_is_on(-0.7, -0.7, 0, 0, 0, kPi / 2, 1));
    double x, y;
    EXPECT_EQ(arc_mid_point(0, 0, 2, 0, kPi / 2, &x, &y), 1);
    EXPECT_NEAR(x, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(y, std::sqrt(2.0), 1e-12);
    double a1, a2;
    arc_point_angles(0, 0, 0, 1, 0, -1, &a1, &a2);
    EXPECT_DOUBLE_EQ(a1, kPi / 2);
    // The lower point gives 1.5 pi, not -pi/2.
    EXPECT_DOUBLE_EQ(a2, 1.5 * kPi);
}

TEST(PolylineThin, CoincidenceAndDeviationPasses)
{
    std::vector<Point3d> p = {{0, 0, 0}, {1, 0, 0}, {1, 0.00005, 0}, {2, 1, 0}, {3, 0, 0}};
    // Bends keep every point but the one near B.
    EXPECT_EQ(polyline_thin(5, p.data(), 1e-6), 4);
    EXPECT_EQ(p[1].x, 1.0);
    EXPECT_EQ(p[2].x, 2.0);
    EXPECT_EQ(p[3].x, 3.0);

    std::vector<Point3d> line;
    for (int i = 0; i <= 6; ++i) line.push_back({double(i), 0, 0});
    // The kept points are moved to the front of the array, and the returned count says how many
    // elements are still valid.
    EXPECT_EQ(polyline_thin(7, line.data(), 0.001), 2);
    EXPECT_EQ(line[0].x, 0.0);
    EXPECT_EQ(line[1].x, 6.0);
}

TEST(Matrices, InversesAndRotations)
{
    const double m3[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};
    double inv3[9];
    ASSERT_EQ(mat3_inverse(inv3, m3), 1);
    double prod[9];
    mat3_mul(prod, m3, inv3);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(prod[i], (i % 4 == 0) ? 1.0 : 0.0, 1e-12);

    // The second row is twice the first, so the determinant is 0. The sevens below show that a
    // refused inverse leaves the output alone.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    double out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(mat3_inverse(out, singular), 0);
    for (double v : out) EXPECT_EQ(v, 7.0);

    const double m4[16] = {1, 2, 0, 5, 0, 1, 3, -2, 4, 0, 1, 1, 0, 0, 0, 1};
    double inv4[16], p4[16];
    ASSERT_EQ(mat4_inverse(inv4, m4), 1);
    mat4_mul(p4, m4, inv4);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p4[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12);

    double rz[16];
    mat4_rotation(rz, 2, kPi / 2);
    Point3d x = {1, 0, 0}, r;
    mat4_transform_point(&r, rz, &x);
    EXPECT_EQ(r.x, 0.0);   // cosine snapped to zero
    EXPECT_DOUBLE_EQ(r.y, 1.0);
    double other[16];
    // Axis 2 is z; 5 names no axis and gives the identity.
    mat4_rotation(other, 5, 1.0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(other[i], (i % 5 == 0) ? 1.0 : 0.0);
    EXPECT_NEAR(det3(1, 2, 3, 4, 5, 6, 7, 8, 10), -3.0, 1e-12);
}

TEST(Boxes, EmptyAddMerge)
{
    FloatBox a, b;
    box_init(&a);
    box_init(&b);
    EXPECT_TRUE(box_is_empty(&a));
    EXPECT_EQ(box_merge(&a, &b), 1);   // an empty box copies even an empty one
    EXPECT_TRUE(box_is_empty(&a));
    Point3d p = {1, 2, 3}, q = {-1, 5, 3};
    EXPECT_EQ(box_add_point(&a, &p), 1);
    // The answer tells whether the box changed, and p is already inside.
    EXPECT_EQ(box_add_point(&a, &p), 0);
    EXPECT_EQ(box_add_point(&a, &q), 1);
    EXPECT_EQ(a.min[0], -1.0f);
    EXPECT_EQ(a.max[1], 5.0f);
    EXPECT_EQ(box_merge(&b, &a), 1);
    EXPECT_EQ(box_merge(&b, &a), 0);
    double t[16];
    mat4_identity(t);
    // Element 3 is the shift along x, which takes the range -1 to 1 to 9 to 11.
    t[3] = 10;
    FloatBox moved;
    box_transform(&moved, t, &a);
    EXPECT_EQ(moved.min[0], 9.0f);
    EXPECT_EQ(moved.max[0], 11.0f);
}

TEST(ArcTessellation, PointsLieOnTheTiltedCircle)
{
    // Orientation taking the local XY plane into the model XZ plane.
    const double orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    Point3d centre = {1, 2, 3};
    Point3d* pts = nullptr;
    int n = arc3d_to_polyline_nb(&centre, 0, kPi, 2, orient, 9, &pts);
    ASSERT_EQ(n, 9);
    ASSERT_NE(pts, nullptr);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(dist_3d(pts[i].x, pts[i].y, pts[i].z, centre.x, centre.y, centre.z), 2.0, 1e-9);
        EXPECT_NEAR(pts[i].y, centre.y, 1e-9);
    }
    EXPECT_NEAR(pts[0].x, 3.0, 1e-9);
    EXPECT_NEAR(pts[8].x, -1.0, 1e-9);
    // The points were allocated by the callee and belong to the caller, who returns them through
    // the library's own free.
    l_lib_free(pts, "Arc2dToPolylineNb");
}

TEST(PointLists, DistanceAndBits)
{
    Point3d a = {0, 0, 0}, b = {2, 0, 0}, c = {1, 3, 4};
    EXPECT_DOUBLE_EQ(point_line_distance(&a, &b, &c), 5.0);
    EXPECT_EQ(point_line_distance(&a, &a, &c), 0.0);
    const unsigned char bytes[2] = {0x80, 0x01};
    // Bit 0 is the highest bit of the first byte, and bit 15 the lowest of the second.
    EXPECT_TRUE(bit_test(0, bytes));
    EXPECT_FALSE(bit_test(1, bytes));
    EXPECT_TRUE(bit_test(15, bytes));
    Point3d u;
    vec3_unit_diff(&u, &a, &a);
    // Equal points have no direction; the result is zero, not the NaN of a division by zero
    // length.
    EXPECT_EQ(u.x, 0.0);
    Point3d v = {3, 4, 0};
    vec3_set_length(&v, 10);
    EXPECT_DOUBLE_EQ(v.y, 8.0);
}

}  // namespace
