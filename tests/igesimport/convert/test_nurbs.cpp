/*
 * Checks the B-spline basis, point and derivative routines against slower independent evaluations
 * from the cf helpers and against central differences. A table of knot vectors feeds three helpers
 * that give the highest pole index, a test curve and parameters clear of the knots, and the first
 * two tests loop over all of these. The routines take a knot pointer moved on by the degree and
 * leave basis values in shared scratch arrays, so results must be read before nurbs_free_work. The
 * last tests pin down the end of the knot range and the life of those arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_nurbs.h"

namespace {

// The knot vector is stored whole, and the pole count follows from it: 10 knots at degree 3 mean
// 10 - 3 - 1 = 6 poles.
struct Case {
    const char* what;
    int M;
    std::vector<double> knots;
};

// Clamped, unclamped, with multiple knots, degrees 1 to 7.
const Case kCases[] = {
    {"clamped cubic", 3, {0, 0, 0, 0, 1, 2.5, 3, 3, 3, 3}},
    {"unclamped quadratic", 2, {-2, -1, 0, 1, 2, 3, 4, 5}},
    {"double knot", 3, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}},
    {"degree 1", 1, {0, 0, 1, 2, 4, 4}},
    {"degree 7", 7, {0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1, 1, 1}},
};

// Highest pole index K, from knots = K + M + 2. The clamped cubic gives 10 - 3 - 2 = 5, so loops
// over poles run to K inclusive.
int upper(const Case& c)
{
    return int(c.knots.size()) - c.M - 2;
}

cf::Nurbs curve_of(const Case& c, bool rational)
{
    cf::Nurbs n;
    n.M = c.M;
    n.K = upper(c);
    n.knots = c.knots;
    for (int i = 0; i <= n.K; ++i) {
        n.poles.push_back({std::cos(i * 0.7) * (i + 1), std::sin(i * 1.3) + i, 0.5 * i});
        // The rational weights lie between 1.1 and 1.7, so the denominator cannot vanish, and they
        // vary from pole to pole, so a dropped weight shows up.
        n.weights.push_back(rational ? 1.0 + 0.3 * std::sin(i * 2.1) + 0.4 : 1.0);
    }
    return n;
}

// Parameters inside the curve's range [t[M], t[K + 1]), kept off the knots
// for the finite differences.
std::vector<double> params(const Case& c)
{
    // Only between these two knots do the basis functions add up to 1. For the unclamped quadratic
    // K is 4, so the range is t[2] = 0 to t[5] = 3, not the outer -2 to 5.
    const double a = c.knots[c.M], b = c.knots[upper(c) + 1];
    std::vector<double> u;
    for (int s = 0; s < 40; ++s) u.push_back(a + (b - a) * (s + 0.37) / 40.0);
    return u;
}

}  // namespace

TEST(Nurbs, BasisAndDerivativesAgreeWithTheRecursion)
{
    for (const Case& c : kCases) {
        const int K = upper(c);
        for (double u : params(c)) {
            // The pointer skips the first M knots, so the routine's index 0 is knot M and it
            // reaches back to index -M. The scratch results are shifted alike: pole i sits at M +
            // i.
            ASSERT_EQ(bsp_basis_deriv(c.M, K, u, c.knots.data() + c.M), 1) << c.what;
            const double* n = bsp_scratch_data(BSP_BIK_2);
            const double* d = bsp_scratch_data(BSP_DB_BIK_2);
            double sum = 0.0;
            for (int i = 0; i <= K; ++i) {
                const double h = 1e-6;
                // A step of 1e-6 keeps both samples in the same knot span, where the basis is a
                // single polynomial. Rounding in the quotient is why the derivative tolerance is
                // far looser than the 1e-12 used for values.
                const double fd = (cf::basis(c.knots, i, c.M, u + h) - cf::basis(c.knots, i, c.M, u - h)) / (2 * h);
                EXPECT_NEAR(n[c.M + i], cf::basis(c.knots, i, c.M, u), 1e-12) << c.what << " pole " << i << " at " << u;
                EXPECT_NEAR(d[c.M + i], fd, 1e-5 * (1 + std::fabs(fd))) << c.what << " pole " << i << " at " << u;
                sum += n[c.M + i];
            }
            EXPECT_NEAR(sum, 1.0, 1e-12) << c.what;
        }
    }
    nurbs_free_work();
}

TEST(Nurbs, PointsAndDerivativesWithAndWithoutWeights)
{
    for (const Case& c : kCases)
        for (bool rational : {false, true}) {
            const cf::Nurbs n = curve_of(c, rational);
            const double* t = c.knots.data() + c.M;
            for (double u : params(c)) {
                const Point3d want = cf::nurbs_point(n, u);
                Point3d got;
                if (rational) {
                    double r[4];
                    bsp_eval_rational(r, c.M, u, n.K, t, n.weights.data(), n.poles.data());
                    got = {r[0], r[1], r[2]};
                    double w = 0;
                    for (int i = 0; i <= n.K; ++i) w += cf::basis(c.knots, i, c.M, u) * n.weights[i];
                    // The fourth value is the weight sum itself, while the first three are
                    // compared as a finished point, already divided by it.
                    EXPECT_NEAR(r[3], w, 1e-12);
                } else {
                    bsp_eval_point(&got, c.M, u, n.K, t, n.poles.data());
                }
                EXPECT_NEAR(cf::dist(got, want), 0.0, 1e-12) << c.what << " at " << u;
                const double h = 1e-6;
                const Point3d a = cf::nurbs_point(n, u + h), b = cf::nurbs_point(n, u - h);
                const Point3d fd = {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)};
                Point3d d;
                if (rational)
                    bsp_deriv_rational(&d, c.M, u, n.K, t, n.weights.data(), n.poles.data());
                else
                    bsp_deriv_point(&d, c.M, u, n.K, t, n.poles.data());
                EXPECT_NEAR(cf::dist(d, fd), 0.0, 1e-5 * (1 + cf::dist(fd, {0, 0, 0}))) << c.what << " at " << u;
            }
        }
}

TEST(Nurbs, RationalQuarterCircleAndTheLastKnot)
{
    const double knots[6] = {0, 0, 0, 1, 1, 1};
    // The middle weight is cos 45 degrees, which makes the arc exact. At u = 0.5 the weight sum is
    // 0.8536 and x is 0.6036 / 0.8536 = 0.7071.
    const double w[3] = {1, std::sqrt(0.5), 1};
    const Point3d p[3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int s = 0; s < 50; ++s) {
        double r[4];
        bsp_eval_rational(r, 2, s / 50.0, 2, knots + 2, w, p);
        EXPECT_NEAR(std::hypot(r[0], r[1]), 1.0, 1e-12);
    }
    // Half-open supports: nothing contributes at the last knot itself.
    double r[4];
    bsp_eval_rational(r, 2, 1.0, 2, knots + 2, w, p);
    EXPECT_EQ(r[3], 0.0);
    Point3d q;
    bsp_eval_point(&q, 2, 1.0, 2, knots + 2, p);
    EXPECT_EQ(q.x, 0.0);
    // Just short of the last knot the curve is already at its last pole (0, 1, 0), so a caller who
    // wants the end point has to step back a little.
    bsp_eval_point(&q, 2, 1.0 - 1e-12, 2, knots + 2, p);
    EXPECT_NEAR(q.x, 0.0, 1e-9);
    EXPECT_NEAR(q.y, 1.0, 1e-9);
}

TEST(Nurbs, ScratchArraysGrowZeroFilledAndAreFreedAtTheEnd)
{
    double* a = bsp_scratch(BSP_GPD1, 10);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 10; ++i) a[i] = i + 1;
    // A smaller request keeps the size at 10 and clears all ten values, not just the four asked
    // for. The pointer is taken again because a request may move the array.
    a = bsp_scratch(BSP_GPD1, 4);   // never shrinks, always zeroed
    EXPECT_EQ(bsp_scratch_size(BSP_GPD1), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 0.0);
    EXPECT_NE(bsp_scratch(BSP_PD_COUR2, 3), nullptr);
    // An index past the last array and a negative length both give null instead of an allocation.
    EXPECT_EQ(bsp_scratch(BSP_SCRATCH_COUNT, 3), nullptr);
    EXPECT_EQ(bsp_scratch(BSP_GPD1, -1), nullptr);
    nurbs_free_work();
    for (int k = 0; k < BSP_SCRATCH_COUNT; ++k) EXPECT_EQ(bsp_scratch_size(k), 0);
    nurbs_free_work();   // releasing twice is harmless
}
