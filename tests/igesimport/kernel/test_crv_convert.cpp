#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_solve.h"
#include "kernel_fixture.h"

namespace {

class Convert : public KernelTest {
protected:
    void TearDown() override
    {
        db_current_model = -1;
        KernelTest::TearDown();
    }
};

// 4 x 4 matrices written out here: row by row, column vectors.
struct M4 {
    double m[16];
};

M4 mul(const M4& a, const M4& b)
{
    M4 c{};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) c.m[r * 4 + k] += a.m[r * 4 + j] * b.m[j * 4 + k];
    return c;
}

Point3d apply(const M4& a, const Point3d& p)
{
    const double v[4] = {p.x, p.y, p.z, 1.0};
    double o[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) o[r] += a.m[r * 4 + k] * v[k];
    return {o[0], o[1], o[2]};
}

// Rotation by angle about z, then a translation.
M4 placement(double angle, double tx, double ty, double tz)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {{c, -s, 0, tx, s, c, 0, ty, 0, 0, 1, tz, 0, 0, 0, 1}};
}

// The inverse of a rotation about z with a translation.
M4 inverse_placement(double angle, double tx, double ty, double tz)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0, -(c * tx + s * ty), -s, c, 0, -(-s * tx + c * ty), 0, 0, 1, -tz, 0, 0, 0, 1}};
}

void expect_near(const Point3d& a, const Point3d& b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST_F(Convert, ModelTransformIsTheMatrixProduct)
{
    const M4 la = placement(0.3, 1, 2, 3), lb = placement(-1.1, -4, 0.5, 2);
    const int32_t a = db_Create_Model_Tmp(la.m, -1, nullptr);
    const int32_t b = db_Create_Model_Tmp(lb.m, a, nullptr);
    ASSERT_GE(b, 0);
    const std::vector<Point3d> src = {{1, 0, 0}, {0, 2, -1}, {3.5, -2, 7}};
    struct Case {
        int32_t current, m;
        M4 expected;
    } const cases[] = {
        {-1, b, mul(la, lb)},                              // B's frame into the world
        {-1, a, la},
        {a, b, lb},                                        // B's frame into A's
        {a, -1, inverse_placement(0.3, 1, 2, 3)},          // the world into A's
        {-1, 99, placement(0, 0, 0, 0)},                   // no such Model: identity
        {b, b, placement(0, 0, 0, 0)},                     // the current model itself
        {-1, -1, placement(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        db_current_model = c.current;
        std::vector<Point3d> pts = src;
        model_transform_points(c.m, static_cast<int16_t>(pts.size()), pts.data());
        for (size_t k = 0; k < pts.size(); ++k) expect_near(pts[k], apply(c.expected, src[k]), 1e-12);
    }
    // The box of the eight transformed corners; an empty box stays empty.
    db_current_model = -1;
    const FloatBox box = {{0, 0, 0}, {1, 1, 1}};
    FloatBox out;
    model_transform_box(&out, &box, a);
    const M4 r = placement(0.3, 1, 2, 3);
    const Point3d c1 = apply(r, {0, 1, 0}), c2 = apply(r, {1, 0, 0});
    EXPECT_FLOAT_EQ(out.min[0], static_cast<float>(c1.x));
    EXPECT_FLOAT_EQ(out.max[0], static_cast<float>(c2.x));
    EXPECT_FLOAT_EQ(out.min[2], 3.0f);
    FloatBox empty, got;
    box_init(&empty);
    model_transform_box(&got, &empty, a);
    EXPECT_TRUE(box_is_empty(&got));
}

TEST_F(Convert, PolesLoadInTheCurrentModelsFrame)
{
    const M4 la = placement(M_PI / 2, 10, 0, 0);
    const int32_t a = db_Create_Model_Tmp(la.m, -1, nullptr);
    ElementHeader h;
    db_header_defaults(&h);
    h.model = a;
    const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 4, 0, 0, &h);
    crv_first_pole = 0;
    ASSERT_EQ(crv_load_poles_model(DB_SEGMENT, seg), 1);
    Point3d s, e;
    crv_eval_point(0, 0, &s);
    crv_eval_point(1, 0, &e);
    expect_near(s, {10, 0, 0}, 1e-12);
    expect_near(e, {10, 4, 0}, 1e-12);
    db_current_model = a;
    ASSERT_EQ(crv_load_poles_model(DB_SEGMENT, seg), 1);
    crv_eval_point(1, 0, &e);
    expect_near(e, {4, 0, 0}, 1e-12);
    EXPECT_EQ(crv_load_poles_model(DB_POINT, 0), 0);
}
