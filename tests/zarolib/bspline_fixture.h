// Shared helpers of the spline tests: tolerances, splines built list by list,
// and a reference evaluator written independently of the library (plain
// recursive Cox-de Boor over the whole knot vector).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/VLIST.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace bsptest {

inline void set_tolerances(double linear = 1e-6)
{
    zarotoll = V_TOLERANCE{};
    zarotoll.linear = linear;
    zarotoll.angular = 1e-6;
    zarotoll.linear10 = 10 * linear;
    zarotoll.knot = 0.001 * linear;
    zarotoll.weight = 1e-9;
    zarotoll.thousand = 1000.0;
    zarotoll.chord_error = 1e-4;
    zarotoll.angle_error = 0.1;
    zarotoll.std_chord_error = 1e-4;
    zarotoll.std_angle_error = 0.1;
}

class SplineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = zarotoll;
        set_tolerances();
    }
    void TearDown() override { zarotoll = saved_; }

private:
    V_TOLERANCE saved_{};
};

struct Curve {
    short order;
    std::vector<V_POINT> P;
    std::vector<double> t;
    std::vector<double> w;  // empty: not rational
    unsigned short flags;
};

// Fills the spline's lists as given (no creation rules applied).
inline void build(Spline* s, const Curve& c)
{
    s->order = c.order;
    s->flags = c.flags | (c.w.empty() ? 0 : BSP_RATIONAL);
    s->error = 0;
    ASSERT_TRUE(bsp_store_points(c.P, &s->cpts));
    ASSERT_TRUE(bsp_store_doubles(c.t, &s->knots));
    if (!c.w.empty()) {
        ASSERT_TRUE(bsp_store_doubles(c.w, &s->weights));
    }
}

inline std::vector<double> knots_of(Spline& s)
{
    std::vector<double> t;
    bsp_load_doubles(&s.knots, &t);
    return t;
}

inline std::vector<V_POINT> points_of(Spline& s)
{
    std::vector<V_POINT> p;
    bsp_load_points(&s.cpts, &p);
    return p;
}

inline VLST point_list(const std::vector<V_POINT>& pts)
{
    VLST l;
    VLST_clear(&l);
    VLST_init(&l, sizeof(V_POINT), pts.empty() ? 1 : static_cast<uint32_t>(pts.size()));
    bsp_store_points(pts, &l);
    return l;
}

// N(i, p) at u with 0-based i over the whole vector; the span containing u is
// half-open, except that u at the last knot belongs to the last non-empty span.
inline double basis(const std::vector<double>& t, int i, int p, double u, int d)
{
    if (d > p) return 0.0;
    if (p == 0) {
        if (d > 0) return 0.0;
        const double last = t.back();
        if (u == last) {
            // The last non-empty span owns the end.
            int j = static_cast<int>(t.size()) - 2;
            while (j > 0 && !(t[j + 1] > t[j])) --j;
            return i == j ? 1.0 : 0.0;
        }
        return (t[i] <= u && u < t[i + 1]) ? 1.0 : 0.0;
    }
    double a = 0.0, b = 0.0;
    const double d1 = t[i + p] - t[i];
    const double d2 = t[i + p + 1] - t[i + 1];
    if (d == 0) {
        if (d1 > 0) a = (u - t[i]) / d1 * basis(t, i, p - 1, u, 0);
        if (d2 > 0) b = (t[i + p + 1] - u) / d2 * basis(t, i + 1, p - 1, u, 0);
        return a + b;
    }
    // Derivative of order d: p (N'(i, p-1) / d1 - N'(i+1, p-1) / d2) one order lower.
    if (d1 > 0) a = p / d1 * basis(t, i, p - 1, u, d - 1);
    if (d2 > 0) b = p / d2 * basis(t, i + 1, p - 1, u, d - 1);
    return a - b;
}

struct RefPoint {
    V_POINT c;
    V_VECTOR d1, d2;
};

// Point and derivatives; rational curves through the homogeneous form and
// the quotient rule C = A / W.
inline RefPoint reference(const Curve& c, double u)
{
    const int p = c.order - 1;
    double A[3][3] = {}, W[3] = {};
    for (size_t i = 0; i < c.P.size(); ++i) {
        // N(i, p) vanishes outside [t(i), t(i + p + 1)].
        if (u < c.t[i] || u > c.t[i + static_cast<size_t>(p) + 1]) continue;
        const double wi = c.w.empty() ? 1.0 : c.w[i];
        for (int d = 0; d <= 2; ++d) {
            const double b = basis(c.t, static_cast<int>(i), p, u, d) * wi;
            A[d][0] += b * c.P[i].x;
            A[d][1] += b * c.P[i].y;
            A[d][2] += b * c.P[i].z;
            W[d] += b;
        }
    }
    RefPoint r;
    double C0[3], C1[3], C2[3];
    for (int k = 0; k < 3; ++k) {
        C0[k] = A[0][k] / W[0];
        C1[k] = (A[1][k] - W[1] * C0[k]) / W[0];
        C2[k] = (A[2][k] - 2 * W[1] * C1[k] - W[2] * C0[k]) / W[0];
    }
    r.c = {C0[0], C0[1], C0[2]};
    r.d1 = {C1[0], C1[1], C1[2]};
    r.d2 = {C2[0], C2[1], C2[2]};
    return r;
}

inline double dist(const V_POINT& a, const V_POINT& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

inline double vdist(const V_VECTOR& a, const V_VECTOR& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

inline double norm(const V_VECTOR& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// A few standard curves.
inline Curve clamped_cubic()
{
    return {4,
            {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {4, 3, 0}, {5, 0, -1}, {7, 1, 0}},
            {0, 0, 0, 0, 0.25, 0.6, 1, 1, 1, 1},
            {},
            0};
}

inline Curve quarter_circle()
{
    const double h = std::sqrt(0.5);
    return {3, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 0, 1, 1, 1}, {1, h, 1}, 0};
}


inline std::vector<double> weights_of(Spline& s)
{
    std::vector<double> w;
    if (s.is_rational()) bsp_load_doubles(&s.weights, &w);
    return w;
}

// The lists of a spline as a Curve for the reference evaluator.
inline Curve to_curve(Spline& s)
{
    return {s.order, points_of(s), knots_of(s), weights_of(s), 0};
}

// Where the curve is defined: [t(k), t(n + 1)] (the whole vector when clamped).
inline void curve_range(const Curve& c, double* a, double* b)
{
    *a = c.t[static_cast<size_t>(c.order - 1)];
    *b = c.t[c.P.size()];
}

inline double control_size(const Curve& c)
{
    V_POINT lo = c.P.front(), hi = c.P.front();
    for (const V_POINT& p : c.P) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return std::max(1.0, dist(lo, hi));
}

// The result, evaluated independently over its own range, must trace the
// original on [u0, u1] (from u1 back to u0 when reversed), to rel times the
// original's size at 50 parameters per span of the original.
inline void expect_same_shape(Spline& result, const Curve& orig, double u0, double u1,
                              bool reversed = false, double rel = 1e-12)
{
    const Curve r = to_curve(result);
    ASSERT_EQ(r.t.size(), r.P.size() + static_cast<size_t>(r.order));
    double r0, r1;
    curve_range(r, &r0, &r1);
    const double tol = rel * control_size(orig);
    std::vector<double> cuts{u0};
    for (double k : orig.t)
        if (k > u0 && k < u1 && k != cuts.back()) cuts.push_back(k);
    cuts.push_back(u1);
    for (size_t s = 0; s + 1 < cuts.size(); ++s) {
        for (int j = 0; j < 50; ++j) {
            const double u = cuts[s] + (cuts[s + 1] - cuts[s]) * (j + 0.5) / 50.0;
            double f = (u - u0) / (u1 - u0);
            if (reversed) f = 1.0 - f;
            const double v = r0 + (r1 - r0) * f;
            EXPECT_LT(dist(reference(r, v).c, reference(orig, u).c), tol) << "u " << u;
        }
    }
}

// Curves on which shape-keeping operations are checked: clamped, unclamped,
// rational, multiple knots, degree 1 to 7.
struct NamedCurve {
    const char* name;
    Curve c;
};

inline std::vector<NamedCurve> shape_curves()
{
    const double h = std::sqrt(0.5);
    return {
        {"clamped cubic", clamped_cubic()},
        {"unclamped quadratic", {3, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}, {6, 1, 0}},
                                 {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0}},
        {"rational quarter circle", quarter_circle()},
        {"rational cubic", {4, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {5, 1, 0}, {6, -1, 2}},
                            {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {1, 2.5, 0.7, 1.3, 1}, 0}},
        {"double and triple knots", {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}, {4, -1, 0},
                                         {5, 1, 2}, {6, 0, 0}, {7, 2, 1}, {8, 0, 1}},
                                     {0, 0, 0, 0, 0.3, 0.3, 0.6, 0.6, 0.6, 1, 1, 1, 1}, {}, 0}},
        {"degree 1", {2, {{0, 0, 0}, {2, 1, 0}, {3, 3, 0}, {5, 3, 1}}, {0, 0, 1, 2, 3, 3}, {}, 0}},
        {"degree 2 with weights", {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 2, 1}},
                                   {0, 0, 0, 0.5, 1, 1, 1}, {1, h, 2, 1}, 0}},
        {"degree 7", {8, {{0, 0, 0}, {1, 3, 0}, {2, -1, 1}, {3, 2, 0}, {4, 0, -1}, {5, 3, 2},
                          {6, 1, 0}, {7, -2, 1}, {8, 0, 0}, {9, 1, 1}},
                      {0, 0, 0, 0, 0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1, 1, 1, 1, 1}, {}, 0}},
    };
}

}  // namespace bsptest
