/*
 * Checks the 4x4 matrix routines against results worked out by hand or by an independent formula.
 * Points are treated as row vectors, with the translation in the last row, so in a product the
 * left matrix acts first. Rotations about a free axis are compared with a separate rotation
 * formula that uses no matrix at all. Refused input is covered too: the inverse reports an error
 * and keeps its output, while the builders given a zero axis or a vanishing scale leave points
 * where they are.
 */
#include <cmath>
#include <cstring>

#include "geom_tolerance.h"
#include "zarolib/matrix.h"

namespace {

class Matrix : public GeomTest {};

V_POINT apply(const V_MATRIX& m, V_POINT p)
{
    V_POINT out;
    mat_transform_point(&p, &m, &out);
    return out;
}

// Rodrigues' rotation of p about the line through c along the unit axis k.
V_POINT rodrigues(V_POINT p, V_POINT c, V_VECTOR k, double a)
{
    const double v[3] = {p.x - c.x, p.y - c.y, p.z - c.z};
    const double kk[3] = {k.x, k.y, k.z};
    const double kxv[3] = {kk[1] * v[2] - kk[2] * v[1], kk[2] * v[0] - kk[0] * v[2], kk[0] * v[1] - kk[1] * v[0]};
    const double kv = kk[0] * v[0] + kk[1] * v[1] + kk[2] * v[2];
    double r[3];
    // For k = (0, 0, 1), v = (1, 0, 0) and a quarter turn, the cross product (0, 1, 0) is all that
    // remains: positive angles turn counter-clockwise seen from the tip of k.
    for (int i = 0; i < 3; ++i) r[i] = v[i] * std::cos(a) + kxv[i] * std::sin(a) + kk[i] * kv * (1 - std::cos(a));
    return {c.x + r[0], c.y + r[1], c.z + r[2]};
}

TEST_F(Matrix, ElementaryMatrices)
{
    V_MATRIX m;
    mat_scale(&m, 2);
    ExpectPointNear(apply(m, {1, 1, 1}), 2, 2, 2);
    V_VECTOR v = {1, 0, 0}, out;
    // The same matrix that doubles a point returns this vector with length 1, so a transformed
    // vector can't be used to measure the scale.
    mat_transform_vector(&v, &m, &out);
    ExpectVectorNear(out, 1, 0, 0);

    const struct {
        char axis;
        V_POINT in;
        V_POINT expected;
    } rot[] = {{'z', {1, 0, 0}, {0, 1, 0}}, {'Z', {0, 1, 0}, {-1, 0, 0}}, {'y', {1, 0, 0}, {0, 0, -1}},
               {'x', {0, 1, 0}, {0, 0, 1}}};
    for (const auto& r : rot) {
        // The tolerance is needed because the cosine of the rounded V_HALF_PI is not exactly 0.
        mat_rotate(&m, V_HALF_PI, r.axis);
        ExpectPointNear(apply(m, r.in), r.expected.x, r.expected.y, r.expected.z, 1e-15);
    }

    // At (1, 1, 1) the sums are 1 + 1 + 2 = 4, 3 + 1 + 4 = 8 and 5 + 6 + 1 = 12.
    mat_shear(&m, 1, 2, 3, 4, 5, 6);
    // x' = x + a y + b z, y' = c x + y + d z, z' = e x + f y + z at (1, 1, 1).
    ExpectPointNear(apply(m, {1, 1, 1}), 4, 8, 12);

    // m33 = 0 leaves the sums undivided.
    mat_identity(&m);
    m.m[3][3] = 0;
    ExpectPointNear(apply(m, {3, 4, 5}), 3, 4, 5, 0);

    V_MATRIX ns;
    mat_nuscale(&ns, 3, 1, 1);
    const V_VECTOR ex = {1, 0, 0}, ey = {0, 1, 0};
    double r;
    // A radius scales by the stretch along the given direction: 2 x 3 = 6 along x, but 2 x 1 = 2
    // along y.
    mat_transform_radius(2, &ns, &ex, &r);
    EXPECT_DOUBLE_EQ(r, 6);
    mat_transform_radius(2, &ns, &ey, &r);
    EXPECT_DOUBLE_EQ(r, 2);
}

TEST_F(Matrix, ProductAppliesLeftFirstAndAliases)
{
    V_MATRIX t, rz, m;
    const V_POINT d = {1, 0, 0};
    mat_translate(&t, &d);
    mat_rotate(&rz, V_HALF_PI, 'Z');
    mat_mul(&t, &rz, &m);  // move then turn: (0,0,0) -> (1,0,0) -> (0,1,0)
    ExpectPointNear(apply(m, {0, 0, 0}), 0, 1, 0, 1e-15);
    // rz is both left factor and result, so no element may be overwritten while it is still
    // needed. Turning first leaves the origin in place, and the move then takes it to (1, 0, 0).
    mat_mul(&rz, &t, &rz);  // output aliasing an input
    ExpectPointNear(apply(rz, {0, 0, 0}), 1, 0, 0, 1e-15);
}

TEST_F(Matrix, DeterminantAndCofactor)
{
    // Upper triangular: the determinant is the product of the diagonal.
    V_MATRIX m;
    const double a[16] = {2, 1, 7, 3, 0, 3, -1, 5, 0, 0, -4, 2, 0, 0, 0, 0.5};
    std::memcpy(m.m, a, sizeof a);
    EXPECT_DOUBLE_EQ(mat_determinant(&m), 2 * 3 * -4 * 0.5);
    // Cofactor (0, 0) = det of the lower-right 3x3 block.
    EXPECT_DOUBLE_EQ(mat_cofactor(&m, 0, 0), 3 * -4 * 0.5);
    // Cofactor (0, 1): -det of rows 1-3, columns 0, 2, 3 = -0 (first column is 0).
    EXPECT_DOUBLE_EQ(mat_cofactor(&m, 0, 1), 0.0);
}

TEST_F(Matrix, InverseIsScaleIndependent)
{
    struct Case {
        const char* name;
        double m[16];
    };
    // The plain scale by 0.001 has determinant 1e-9 and still has to be inverted, so a fixed limit
    // on the determinant can't decide what is singular.
    const Case cases[] = {
        {"general", {2, 1, 0, 0, -1, 3, 2, 0, 0.5, 0, 1, 0, 10, -20, 5, 1}},
        {"scale 0.001", {1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1}},
        {"scale 0.001 and a move", {1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3, 0, 500, -300, 200, 1}},
        {"far move", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e6, -2e6, 3e5, 1}},
        {"projective", {1, 0, 0, 0.1, 0, 2, 0, 0.2, 0, 0, 3, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        V_MATRIX m, inv, prod;
        std::memcpy(m.m, c.m, sizeof c.m);
        ASSERT_EQ(mat_inverse(&m, &inv), 0) << c.name;
        mat_mul(&m, &inv, &prod);
        // The far move cancels terms of up to 2e6, where neighbouring doubles lie about 2e-10
        // apart; the limit of 1e-9 leaves room for that.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.m[i][j], i == j ? 1.0 : 0.0, 1e-9) << c.name;
    }
}

TEST_F(Matrix, InverseRefusesDependentRows)
{
    struct Case {
        const char* name;
        double m[16];
    };
    // The first matrix has the same determinant, 1e-9, as the scale by 0.001 that must be
    // inverted. What differs is the direction of its rows, not their size.
    const Case cases[] = {
        // det 1e-9, rows 1 and 2 nearly parallel.
        {"nearly dependent", {1, 0, 0, 0, 1, 1e-9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"zero row", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"homogeneous 0", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        V_MATRIX m, out;
        std::memcpy(m.m, c.m, sizeof c.m);
        mat_identity(&out);
        // The identity has 0 here, so a 42 that survives shows that the refused call did not write
        // this element.
        out.m[0][1] = 42;
        EXPECT_EQ(mat_inverse(&m, &out), MAT_SINGULAR) << c.name;
        EXPECT_EQ(out.m[0][1], 42) << c.name;  // untouched
    }
}

TEST_F(Matrix, AxisRotationAgreesWithRodrigues)
{
    const double s = 1 / std::sqrt(3.0);
    const V_VECTOR axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {s, s, s}, {0.6, 0, -0.8}, {0, -0.8, 0.6}};
    const V_POINT centre = {1, -2, 0.5};
    const V_POINT probes[] = {{0, 0, 0}, {3, 1, -2}, {-1, 4, 2}};
    for (const V_VECTOR& k : axes)
        for (double a : {0.3, V_HALF_PI, 2.5, -1.0}) {
            V_MATRIX m;
            mat_arbitrary_axis_rotation(&centre, &k, a, &m);
            for (const V_POINT& p : probes) {
                const V_POINT e = rodrigues(p, centre, k, a);
                ExpectPointNear(apply(m, p), e.x, e.y, e.z, 1e-12);
            }
        }
    V_MATRIX m;
    const V_POINT c = {1, 0, 0};
    const V_VECTOR z = {0, 0, 1};
    // Half a turn about the vertical line through (1, 0, 0) carries the origin to the far side,
    // (2, 0, 0).
    mat_arbitrary_axis_rotation(&c, &z, V_PI, &m);
    ExpectPointNear(apply(m, {0, 0, 0}), 2, 0, 0, 1e-12);
    const V_VECTOR none = {0, 0, 0};
    // A zero axis gives no direction to turn about, so the point must come back exactly, with no
    // tolerance.
    mat_arbitrary_axis_rotation(&c, &none, 1.0, &m);
    ExpectPointNear(apply(m, {3, 4, 5}), 3, 4, 5, 0);
}

TEST_F(Matrix, MirrorReflects)
{
    const double s = 1 / std::sqrt(3.0);
    // In the first plane, z = 1, the probe (3, 4, 5) lies 4 above and lands at z = 5 - 8 = -3. The
    // second plane is tilted and misses the origin, so it also tests the translation part.
    const V_PLANE planes[] = {{{0, 0, 1}, {0, 0, 1}}, {{1, 2, 3}, {s, -s, s}}, {{0, 0, 0}, {1, 0, 0}}};
    const V_POINT probes[] = {{3, 4, 5}, {-1, 0, 2}};
    for (const V_PLANE& pl : planes) {
        V_MATRIX m;
        mat_mirror(&pl, &m);
        for (const V_POINT& p : probes) {
            // p - 2 ((p - q) . n) n
            const double d = (p.x - pl.point.x) * pl.normal.x + (p.y - pl.point.y) * pl.normal.y +
                             (p.z - pl.point.z) * pl.normal.z;
            ExpectPointNear(apply(m, p), p.x - 2 * d * pl.normal.x, p.y - 2 * d * pl.normal.y,
                            p.z - 2 * d * pl.normal.z, 1e-12);
        }
    }
}

TEST_F(Matrix, GeneralTransformation)
{
    const V_POINT from = {1, 2, 3}, to = {-4, 0, 6};
    const V_VECTOR axis = {0, 0.6, 0.8};
    const V_POINT probe = {2, 5, -1};
    const struct {
        double angle, scale;
    } cases[] = {{0, 1}, {0, 2.5}, {0.7, 1}, {-2.0, 0.5}, {0, 1e-7}};
    for (const auto& c : cases) {
        V_MATRIX m;
        // With angle 0 and scale 2.5 the probe's offset from the first point, (1, 3, -4), becomes
        // (2.5, 7.5, -10) and ends at (-1.5, 7.5, -4). The scale 1e-7 is accepted here only
        // because there is no rotation.
        mat_general_transformation(&from, &axis, &to, c.angle, c.scale, &m);
        // to + s * R(p - from)
        const V_POINT r = rodrigues(probe, from, axis, c.angle);
        ExpectPointNear(apply(m, probe), to.x + c.scale * (r.x - from.x), to.y + c.scale * (r.y - from.y),
                        to.z + c.scale * (r.z - from.z), 1e-12);
    }
    // A vanishing scale leaves the identity instead of a division by zero.
    V_MATRIX m;
    mat_general_transformation(&from, &axis, &to, 0, 0, &m);
    ExpectPointNear(apply(m, probe), probe.x, probe.y, probe.z, 0);
    // With a rotation, a scale below the linear tolerance is refused the same way.
    mat_general_transformation(&from, &axis, &to, 0.7, 1e-7, &m);
    // Had the scale been applied, the probe would have collapsed to within 1e-6 of (-4, 0, 6).
    ExpectPointNear(apply(m, probe), probe.x, probe.y, probe.z, 0);
}

TEST_F(Matrix, WorkPlaneFramesRoundTrip)
{
    V_WORKPLANE wp = {};
    wp.origin = {1, 2, 3};
    wp.xaxis = {0, 1, 0};
    wp.yaxis = {0, 0, 1};
    wp.zaxis = {1, 0, 0};
    V_MATRIX w2p, p2w;
    // The world-to-plane matrix comes first and its inverse second; both have the same type, so
    // the compiler won't notice a swap. The axes are a cyclic shift of the world axes, which makes
    // a transposed matrix give a different point.
    mat_WorkPlane_World(&wp, &w2p, &p2w);
    // Local (u, v, w) = (2, 3, 4) -> origin + 2 x + 3 y + 4 z.
    ExpectPointNear(apply(p2w, {2, 3, 4}), 5, 4, 6);
    ExpectPointNear(apply(w2p, {5, 4, 6}), 2, 3, 4);

    const V_PLANE pl = {{0, 0, 5}, {0, 0, -1}};
    // A plane has no x axis of its own, so one is derived from the normal. Local coordinates keep
    // their meaning only while that choice stays the same.
    mat_PlaneWorld(&pl, &w2p, &p2w);
    ExpectPointNear(apply(p2w, {1, 0, 0}), -1, 0, 5);  // arbitrary x axis of -Z is -X
    ExpectPointNear(apply(w2p, {-1, 0, 5}), 1, 0, 0);
}

}  // namespace
