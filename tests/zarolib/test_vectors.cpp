/*
 * Runs the vector functions on inputs whose results can be worked out by hand, from normalising
 * and products through angles and rotation to relations between points, lines, circles and planes.
 * Functions that build a unit vector return 0 for a usable result and 1 for a degenerate input.
 * Several results depend on the global zarotoll, whose linear and angular limits decide when a
 * short vector or small angle is snapped, so tests that need a particular limit set it before
 * calling.
 */
#include <cmath>
#include <cstring>

#include "geom_tolerance.h"
#include "zarolib/vectors.h"

namespace {

// Some tests overwrite zarotoll and do not put it back, so they rely on the base class for its
// starting values.
class Vectors : public GeomTest {};

TEST_F(Vectors, LayoutOfTextMatchesHostRecord)
{
    // Hand-written byte offsets of the text record that the host reads.
    EXPECT_EQ(offsetof(V_TEXT, height), 80u);
    EXPECT_EQ(offsetof(V_TEXT, halign), 154u);
    EXPECT_EQ(offsetof(V_TEXT, valign), 156u);
    EXPECT_EQ(offsetof(V_WORKPLANE, xaxis), 56u);
    // The radius at offset 48 fills the last 8 bytes, so nothing follows it in the record.
    EXPECT_EQ(sizeof(V_ARC2D), 56u);
    EXPECT_EQ(offsetof(V_ARC2D, radius), 48u);
}

TEST_F(Vectors, NormaliseSnapsShortVectorsRealNormaliseDoesNot)
{
    zarotoll.linear = 1e-3;
    // Length 1e-4 lies below the linear tolerance 1e-3, so normalise clears the vector and returns
    // 1, while real_normalise ignores the tolerance and scales it to unit length.
    V_VECTOR v = {1e-4, 0, 0};
    EXPECT_EQ(normalise(&v), 1);
    ExpectVectorNear(v, 0, 0, 0, 0);
    V_VECTOR w = {1e-4, 0, 0};
    EXPECT_EQ(real_normalise(&w), 0);
    ExpectVectorNear(w, 1, 0, 0, 1e-15);

    // Squaring 1e-200 underflows to zero in a double, so a plain root of the sum of squares would
    // see no length at all.
    V_VECTOR tiny = {1e-200, 1e-200, 0};
    EXPECT_EQ(real_normalise(&tiny), 0);
    ExpectVectorNear(tiny, std::sqrt(0.5), std::sqrt(0.5), 0, 1e-15);
    // Negative zero must count as zero length.
    V_VECTOR nz = {-0.0, 0, 0};
    EXPECT_EQ(real_normalise(&nz), 1);
}

TEST_F(Vectors, Normalise2DSnapsOnlyY)
{
    // Dividing by the length 0.5 gives y = 2e-9, which is snapped to 0. With the components
    // exchanged below, the same 2e-9 in x is kept.
    V_VECTOR2D a = {0.5, 1e-9};
    EXPECT_EQ(normalise_2D(&a), 0);
    EXPECT_DOUBLE_EQ(a.x, 1.0);
    EXPECT_EQ(a.y, 0.0);
    V_VECTOR2D b = {1e-9, 0.5};
    EXPECT_EQ(normalise_2D(&b), 0);
    EXPECT_NEAR(b.x, 2e-9, 1e-20);
    EXPECT_NEAR(b.y, 1.0, 1e-15);
}

TEST_F(Vectors, CrossProductsAndParallels)
{
    V_VECTOR a = {1, 2, 3}, b = {-2, 0.5, 4};
    V_VECTOR c;
    aXb(&a, &b, &c);
    // Written out: (2*4 - 3*0.5, 3*-2 - 1*4, 1*0.5 - 2*-2).
    ExpectVectorNear(c, 6.5, -10, 4.5, 0);
    // All components must be computed before any is stored. If x = 6.5 were written first, y would
    // become 3*-2 - 6.5*4 = -32 instead of -10.
    aXb(&a, &b, &a);  // aliasing the output
    ExpectVectorNear(a, 6.5, -10, 4.5, 0);

    V_VECTOR p = {1, 1, 0}, q = {2, 2, 0}, n;
    // Parallel inputs have no common normal, so the result is the zero vector and the return value
    // 1.
    EXPECT_EQ(naXb(&p, &q, &n), 1);
    ExpectVectorNear(n, 0, 0, 0, 0);

    V_VECTOR x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
    EXPECT_DOUBLE_EQ(adotbXc(&x, &y, &z), 1.0);
}

// The codes are 1 for the same direction, -1 for opposite, 2 for perpendicular and 3 for anything
// else. Inputs must be unit vectors: x2 with itself gives a dot product of 4, not 1, and so falls
// into 3.
TEST_F(Vectors, Orientation)
{
    const V_VECTOR x = {1, 0, 0}, mx = {-1, 0, 0}, y = {0, 1, 0}, x2 = {2, 0, 0};
    const V_VECTOR d = {std::sqrt(0.5), std::sqrt(0.5), 0};
    EXPECT_EQ(vector_orientation(&x, &x), 1);
    EXPECT_EQ(vector_orientation(&x, &mx), -1);
    EXPECT_EQ(vector_orientation(&x, &y), 2);
    EXPECT_EQ(vector_orientation(&x, &d), 3);
    EXPECT_EQ(vector_orientation(&x2, &x2), 3);  // not unit length
}

TEST_F(Vectors, AngleWithReference)
{
    const V_VECTOR x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1}, mz = {0, 0, -1};
    EXPECT_NEAR(vector_angle(&x, &y, nullptr), V_HALF_PI, 1e-12);
    // The reference picks the side from which the turn is seen. x cross y is z, so reference z
    // gives a quarter turn and the opposite reference gives three quarters.
    EXPECT_NEAR(vector_angle(&x, &y, &z), V_HALF_PI, 1e-12);
    EXPECT_NEAR(vector_angle(&x, &y, &mz), 3 * V_HALF_PI, 1e-12);
    // A reference at right angles to the cross product gives no side; this case reads as the
    // larger angle.
    EXPECT_NEAR(vector_angle(&x, &y, &x), 3 * V_HALF_PI, 1e-12);
    const V_VECTOR mx = {-1, 0, 0};
    EXPECT_DOUBLE_EQ(vector_angle(&x, &mx, &z), V_PI);
    EXPECT_EQ(vector_angle(&x, &x, &z), 0.0);
}

// Small angles must not vanish: a cosine band of A hides angles up to sqrt(2A).
TEST_F(Vectors, SmallAnglesAreMeasuredNotSnapped)
{
    const V_VECTOR z = {0, 0, 1};
    struct Case {
        double angular_tol;
        double angle;
    };
    // Each angle lies outside its tolerance but inside the band that a cosine test would hide. For
    // 1e-2 the band reaches sqrt(0.02), about 0.141, while 5 degrees is about 0.087. The last case
    // checks the same near pi.
    const Case cases[] = {{1e-6, 1e-3}, {1e-2, 5.0 * V_PI / 180.0}, {1e-2, V_PI - 0.05}};
    for (const Case& c : cases) {
        zarotoll.angular = c.angular_tol;
        const V_VECTOR a = {1, 0, 0};
        const V_VECTOR b = {std::cos(c.angle), std::sin(c.angle), 0};
        EXPECT_NEAR(vector_angle(&a, &b, nullptr), c.angle, 1e-9) << c.angle;
        EXPECT_NEAR(vector_angle(&a, &b, &z), c.angle, 1e-9) << c.angle;
        // Exchanging the vectors turns the other way round, which gives the rest of the full
        // circle.
        EXPECT_NEAR(vector_angle(&b, &a, &z), V_TWO_PI - c.angle, 1e-9) << c.angle;
    }
    // Angles inside the angular tolerance still read as 0 or pi.
    zarotoll.angular = 1e-2;
    const V_VECTOR a = {1, 0, 0};
    const V_VECTOR b = {std::cos(0.005), std::sin(0.005), 0};
    const V_VECTOR c = {-std::cos(0.005), std::sin(0.005), 0};
    EXPECT_EQ(vector_angle(&a, &b, &z), 0.0);
    EXPECT_EQ(vector_angle(&a, &c, &z), V_PI);
}

// Angles run counterclockwise from the x axis and are not negative: (1, -1) gives 7/4 pi, not -1/4
// pi. The zero vector reads as 3/2 pi.
TEST_F(Vectors, Angle2D)
{
    const struct {
        V_VECTOR2D v;
        double expected;
    } cases[] = {{{0, 0}, 3 * V_HALF_PI}, {{0, 2}, V_HALF_PI}, {{-1, 0}, V_PI},
                 {{0, -3}, 3 * V_HALF_PI}, {{1, 1}, V_PI / 4}, {{1, -1}, 7 * V_PI / 4}};
    for (const auto& c : cases) EXPECT_NEAR(vector_angle_2D(&c.v), c.expected, 1e-12);
}

TEST_F(Vectors, RotateMatchesCosineSine)
{
    const V_VECTOR x = {1, 0, 0}, z = {0, 0, 1};
    // Includes the quarter turns, where sine or cosine vanishes, as well as a full turn and a
    // negative angle.
    const double angles[] = {0.0, 0.3, V_HALF_PI, 2.0, V_PI, 4.0, 3 * V_HALF_PI, 5.9, V_TWO_PI, -V_HALF_PI};
    for (double a : angles) {
        V_VECTOR out;
        nvector_rotate(&x, &z, a, &out);
        ExpectVectorNear(out, std::cos(a), std::sin(a), 0, 1e-12);
    }
    // About a tilted axis, checked with Rodrigues' formula for v orthogonal to k:
    // v cos a + (k x v) sin a.
    const double s = 1 / std::sqrt(3.0);
    const V_VECTOR k = {s, s, s};
    // Orthogonal to k, so the term of the formula along the axis drops out.
    const V_VECTOR v = {1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0};
    V_VECTOR kv;
    aXb(&k, &v, &kv);
    for (double a : angles) {
        V_VECTOR out;
        nvector_rotate(&v, &k, a, &out);
        ExpectVectorNear(out, v.x * std::cos(a) + kv.x * std::sin(a), v.y * std::cos(a) + kv.y * std::sin(a),
                         v.z * std::cos(a) + kv.z * std::sin(a), 1e-12);
    }
}

TEST_F(Vectors, ArbitraryAxisOfDxf)
{
    V_VECTOR ax, ay;
    const V_VECTOR z = {0, 0, 1}, mz = {0, 0, -1};
    // Near the Z axis, Z x N would vanish, so Y x N is used: (0,1,0) x (0,0,1) = (1,0,0), and the
    // opposite normal gives (-1,0,0).
    nvector_arbitraryaxis(&z, &ax, &ay);
    ExpectVectorNear(ax, 1, 0, 0);
    ExpectVectorNear(ay, 0, 1, 0);
    nvector_arbitraryaxis(&mz, &ax, &ay);
    ExpectVectorNear(ax, -1, 0, 0);
    ExpectVectorNear(ay, 0, 1, 0);
    // A general normal: Ax = normalise(Z x N), Ay = N x Ax, orthonormal and right-handed.
    V_VECTOR n = {0.6, 0, 0.8};
    // Either output may be null when only one axis is wanted. Here Z x N = (0, 0.6, 0), which
    // normalises to (0, 1, 0).
    nvector_arbitraryaxis(&n, &ax, nullptr);
    ExpectVectorNear(ax, 0, 1, 0);
    nvector_arbitraryaxis(&n, nullptr, &ay);
    ExpectVectorNear(ay, -0.8, 0, 0.6);
}

TEST_F(Vectors, PointLineVectors)
{
    const V_LINE xaxis = {{0, 0, 0}, {1, 0, 0}};
    const V_POINT p = {3, 0, 4}, on = {5, 0, 0};
    V_VECTOR u, v;
    // The vector runs from the point to its foot on the line, from (3,0,4) to (3,0,0); vector_PL
    // keeps the length 4.
    EXPECT_EQ(nvector_PL(&p, &xaxis, &u), 0);
    ExpectVectorNear(u, 0, 0, -1);
    vector_PL(&p, &xaxis, &v);
    ExpectVectorNear(v, 0, 0, -4, 1e-12);
    // A point on the line has no direction towards it, hence the return value 1; u is not checked.
    EXPECT_EQ(nvector_PL(&on, &xaxis, &u), 1);
    vector_PL(&on, &xaxis, &v);
    ExpectVectorNear(v, 0, 0, 0, 0);
}

TEST_F(Vectors, PlaneLineDistanceSignAndNormal)
{
    // A base point and a direction. Distance is positive to the left of the direction, so with the
    // line running along +x, points above it are positive.
    const V_LINE2D l = {{0, 1}, {1, 0}};
    const V_POINT2D below = {0, 0}, above = {0, 2}, on = {7, 1};
    EXPECT_DOUBLE_EQ(dist_PL2D(&below, &l), -1.0);
    EXPECT_DOUBLE_EQ(dist_PL2D(&above, &l), 1.0);
    V_VECTOR2D n;
    EXPECT_EQ(nvector_PL2D(&below, &l, &n), 0);
    EXPECT_DOUBLE_EQ(n.y, 1.0);  // towards the line
    EXPECT_EQ(nvector_PL2D(&above, &l, &n), 0);
    EXPECT_DOUBLE_EQ(n.y, -1.0);
    EXPECT_EQ(nvector_PL2D(&on, &l, &n), 1);
}

TEST_F(Vectors, TangentOfCircle)
{
    const V_CIRCLE c = {{1, 1, 0}, 2, {0, 0, 1}};
    V_VECTOR t;
    const V_POINT centre = {1, 1, 0}, right = {3, 1, 0};
    // The centre has no tangent, so the circle's normal is written and 1 returned.
    EXPECT_EQ(nvector_tangent_C(&c, &centre, &t), 1);
    ExpectVectorNear(t, 0, 0, 1, 0);
    // The tangent is normal x radius direction, (0,0,1) x (1,0,0) = (0,1,0), and has unit length
    // although the radius is 2.
    EXPECT_EQ(nvector_tangent_C(&c, &right, &t), 0);
    ExpectVectorNear(t, 0, 1, 0);
}

TEST_F(Vectors, InflectionAndPlaneAngle)
{
    const V_VECTOR x = {1, 0, 0}, mx = {-1, 0, 0}, y = {0, 1, 0};
    // 0.1 radians short of exactly opposite, which still counts as an inflection.
    const V_VECTOR back = {-std::cos(0.1), std::sin(0.1), 0};
    EXPECT_EQ(inflection_between_vectors(&x, &mx), 1);
    EXPECT_EQ(inflection_between_vectors(&x, &x), 0);
    EXPECT_EQ(inflection_between_vectors(&x, &y), 0);
    EXPECT_EQ(inflection_between_vectors(&x, &back), 1);

    const V_PLANE xy = {{0, 0, 0}, {0, 0, 1}};
    const V_LINE up = {{0, 0, 0}, {0, 0, 1}};
    const V_LINE slope = {{0, 0, 0}, {std::cos(0.4), 0, std::sin(0.4)}};
    // The angle is measured from the plane itself, not from its normal, so a line along the normal
    // gives a right angle.
    EXPECT_NEAR(vector_angle_LPl(&up, &xy), V_HALF_PI, 1e-12);
    EXPECT_NEAR(vector_angle_LPl(&slope, &xy), 0.4, 1e-12);
}

}  // namespace
