// Shared set-up of the construction-library tests: tolerances as a start
// operation sets them, the work plane, and independent closed-form checks of
// a circle against the elements it should touch.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../zarolib/geom_tolerance.h"
#include "zarolib/VLIST.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"
#include "zarolib/vectors.h"

constexpr double kT = kLinTol;   // linear tolerance of the tests
constexpr double kTouch = 10 * kT;

// The geometry tests' tolerances, and the work plane as the XY plane.
class GeoTest : public GeomTest {
protected:
    void SetUp() override
    {
        GeomTest::SetUp();
        saved_wpl_ = wpl;
        wpl = V_WORKPLANE{};
        wpl.xaxis = V_VECTOR{1, 0, 0};
        wpl.yaxis = V_VECTOR{0, 1, 0};
        wpl.zaxis = V_VECTOR{0, 0, 1};
    }
    void TearDown() override
    {
        wpl = saved_wpl_;
        GeomTest::TearDown();
    }

private:
    V_WORKPLANE saved_wpl_{};
};

namespace geotest {

inline V_POINT P(double x, double y, double z = 0) { return V_POINT{x, y, z}; }
inline V_VECTOR V(double x, double y, double z = 0) { return V_VECTOR{x, y, z}; }

inline double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
inline double dist(const V_POINT& a, const V_POINT& b) { return norm3(a.x - b.x, a.y - b.y, a.z - b.z); }

inline V_LINE line(V_POINT p, V_VECTOR d)
{
    const double m = norm3(d.x, d.y, d.z);
    return V_LINE{p, V_VECTOR{d.x / m, d.y / m, d.z / m}};
}
inline V_CIRCLE circle(V_POINT c, double r, V_VECTOR n = V(0, 0, 1)) { return V_CIRCLE{c, r, n}; }

// Distance of a point from a line, |(p - q) x d| / |d|.
inline double dist_to_line(const V_POINT& p, const V_LINE& l)
{
    const double wx = p.x - l.point.x, wy = p.y - l.point.y, wz = p.z - l.point.z;
    const V_VECTOR& d = l.dir;
    const double cx = wy * d.z - wz * d.y, cy = wz * d.x - wx * d.z, cz = wx * d.y - wy * d.x;
    return norm3(cx, cy, cz) / norm3(d.x, d.y, d.z);
}

// A circle of radius r touches a line when its centre lies r from it.
inline bool touches_line(const V_CIRCLE& c, const V_LINE& l)
{
    return std::fabs(dist_to_line(c.center, l) - std::fabs(c.radius)) <= kTouch;
}
// ... a circle of radius R when its centre lies R + r or |R - r| from R's centre.
inline bool touches_circle(const V_CIRCLE& c, const V_CIRCLE& k)
{
    const double d = dist(c.center, k.center);
    const double r = std::fabs(c.radius), R = std::fabs(k.radius);
    return std::fabs(d - (R + r)) <= kTouch || std::fabs(d - std::fabs(R - r)) <= kTouch;
}
inline bool passes_through(const V_CIRCLE& c, const V_POINT& p)
{
    return std::fabs(dist(c.center, p) - std::fabs(c.radius)) <= kTouch;
}

inline std::vector<V_CIRCLE> circles_of(const V_ELEMENT* out, short n)
{
    std::vector<V_CIRCLE> v;
    for (short i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].type, V_ELEM_CIRCLE) << i;
        v.push_back(out[i].circle);
    }
    return v;
}

inline std::vector<V_CIRCLE> circles_of(VLST* list, short n)
{
    std::vector<V_CIRCLE> v;
    for (short i = 1; i <= n; ++i) {
        V_CIRCLE c;
        EXPECT_TRUE(VLST_get(list, static_cast<uint32_t>(i), &c)) << i;
        v.push_back(c);
    }
    return v;
}

inline void expect_centre(const V_CIRCLE& c, double x, double y, double z, double eps = 1e-9)
{
    EXPECT_NEAR(c.center.x, x, eps);
    EXPECT_NEAR(c.center.y, y, eps);
    EXPECT_NEAR(c.center.z, z, eps);
}
inline void expect_vector(const V_VECTOR& v, double x, double y, double z, double eps = 1e-9)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

}  // namespace geotest
