// Parametric spline surfaces against the power form: each patch's 16 poles
// reproduce it exactly, the rebuilt surface stays within 1e-3 of its size
// of a global bicubic given patch by patch on uneven breakpoints, and grids
// of 1022 patches are kept one surface per patch.
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_parametric.h"
#include "srf_fixture.h"

namespace {

// A bicubic in (u, v): G[c][a][b] is the coefficient of u^b v^a of
// coordinate c.
struct Bicubic {
    double G[3][4][4] = {};
    Point3d at(double u, double v) const
    {
        double r[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) r[c] += G[c][a][b] * std::pow(v, a) * std::pow(u, b);
        return {r[0], r[1], r[2]};
    }
};

Bicubic wave()
{
    Bicubic B;
    B.G[0][0][1] = 1;            // x = u
    B.G[1][1][0] = 1;            // y = v
    B.G[2][0][3] = 0.1;          // z = 0.1 u^3 - 0.2 u v^2 + 0.05 v^3 + u v
    B.G[2][2][1] = -0.2;
    B.G[2][3][0] = 0.05;
    B.G[2][1][1] = 1;
    return B;
}

double binom(int n, int k)
{
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// The 114 of the bicubic over the breakpoints: each patch its Taylor
// expansion at its corner (s = u - TU(i), t = v - TV(j)).
std::vector<double> params_114(const Bicubic& B, const std::vector<double>& TU, const std::vector<double>& TV)
{
    const int M = int(TU.size()) - 1, N = int(TV.size()) - 1;
    std::vector<double> v = {1, 1, double(M), double(N)};
    v.insert(v.end(), TU.begin(), TU.end());
    v.insert(v.end(), TV.begin(), TV.end());
    for (int i = 0; i <= M; ++i)
        for (int j = 0; j <= N; ++j) {
            const double u0 = TU[size_t(std::min(i, M))], v0 = TV[size_t(std::min(j, N))];
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) {
                        double k = 0;
                        for (int a2 = a; a2 < 4; ++a2)
                            for (int b2 = b; b2 < 4; ++b2)
                                k += B.G[c][a2][b2] * binom(a2, a) * std::pow(v0, a2 - a) * binom(b2, b) *
                                     std::pow(u0, b2 - b);
                        v.push_back(k);
                    }
        }
    return v;
}

std::vector<Point3d> samples(const Bicubic& B, double u0, double u1, double v0, double v1, int n)
{
    std::vector<Point3d> out;
    for (int a = 0; a <= n; ++a)
        for (int b = 0; b <= n; ++b) out.push_back(B.at(u0 + (u1 - u0) * a / n, v0 + (v1 - v0) * b / n));
    return out;
}

class SrfParametric : public sf::SrfTest {};

}  // namespace

TEST_F(SrfParametric, PatchPolesReproduceThePowerForm)
{
    const Bicubic B = wave();
    const std::vector<double> v = params_114(B, {0, 2, 5}, {-1, 1.5});
    psp_fill_surface_matrix();
    // Through a ParamList (element 0 the count).
    std::vector<double> list = {double(v.size())};
    list.insert(list.end(), v.begin(), v.end());
    const double TU[3] = {0, 2, 5};
    for (int i = 0; i < 2; ++i) {
        Point3d P[16];
        ASSERT_TRUE(pss_patch_poles(list.data(), i, 0, P));
        sf::Net n;
        n.nu = n.nv = 4;
        // Pole (a, b) at 4a + b: a along v.
        for (int k = 0; k < 16; ++k) n.p.push_back(P[k]);
        for (double s : {0.0, 0.3, 1.0})
            for (double t : {0.0, 0.6, 1.0}) {
                const Point3d q = sf::net_point(n, t, s);   // (a: v, b: u)
                const Point3d want = B.at(TU[i] + s * (TU[i + 1] - TU[i]), -1 + t * 2.5);
                EXPECT_NEAR(cf::dist(q, want), 0.0, 1e-9) << i << " " << s << " " << t;
            }
    }
    Point3d P[16];
    EXPECT_FALSE(pss_patch_poles(list.data(), 2, 0, P));   // the placeholder row
}

TEST_F(SrfParametric, RebuiltSurfaceStaysNearThePatches)
{
    struct Case {
        const char* what;
        std::vector<double> TU, TV;
    };
    const Case cases[] = {{"one patch", {0, 1}, {0, 1}}, {"uneven breakpoints", {0, 2, 5}, {-1, 0, 1.5}}};
    const Bicubic B = wave();
    for (const Case& c : cases) {
        list_.release();
        IgesEntity* e = entity(114, params_114(B, c.TU, c.TV));
        index();
        char name[CNV_NAME_SIZE] = "";
        ASSERT_EQ(igs_convert_parametric_surface(e->params, name, e->seq), 1) << c.what;
        EXPECT_EQ(name[0], 'S');
        const sf::Net n = sf::net_of(last_surface());
        EXPECT_GE(n.nu, 4);
        EXPECT_GE(n.nv, 4);
        EXPECT_LE(sf::deviation(n, samples(B, c.TU.front(), c.TU.back(), c.TV.front(), c.TV.back(), 12)),
                  1e-3 * sf::net_size(n))
            << c.what;
        // u along the first direction: the far corner is (TU(M), TV(N)).
        EXPECT_NEAR(cf::dist(sf::net_point01(n, 1, 1), B.at(c.TU.back(), c.TV.back())), 0.0, 1e-6);
        sf::expect_sound(last_surface(), c.what);
    }
}

TEST_F(SrfParametric, LargeGridIsKeptPatchByPatch)
{
    std::vector<double> TU;
    for (int k = 0; k <= 1022; ++k) TU.push_back(0.01 * k);
    const Bicubic B = wave();
    IgesEntity* e = entity(114, params_114(B, TU, {0, 1}));
    index();
    const int32_t first = surfaces();
    char name[CNV_NAME_SIZE] = "P";
    ASSERT_EQ(igs_convert_parametric_surface(e->params, name, e->seq), 1022);
    ASSERT_EQ(surfaces(), first + 1022);
    for (int32_t k : {0, 511, 1021}) {
        const sf::Net n = sf::net_of(first + k);
        ASSERT_EQ(n.nu, 4);
        ASSERT_EQ(n.nv, 4);
        for (double s : {0.0, 0.5, 1.0})
            for (double t : {0.0, 0.5, 1.0})
                EXPECT_NEAR(cf::dist(sf::net_point01(n, s, t), B.at(TU[size_t(k)] + 0.01 * s, t)), 0.0, 1e-9);
    }
}

TEST_F(SrfParametric, BadGridsMakeNothing)
{
    const std::vector<double> good = params_114(wave(), {0, 1}, {0, 1});
    struct Case {
        const char* what;
        std::vector<double> v;
    };
    std::vector<double> nan = good, back = params_114(wave(), {0, 2, 1}, {0, 1});
    nan[20] = std::nan("");
    const Case cases[] = {{"count beyond its list", std::vector<double>(good.begin(), good.begin() + 40)},
                          {"no patch", {1, 1, 0, 1, 0, 0, 1}},
                          {"value not finite", nan},
                          {"decreasing breakpoints", back}};
    for (const Case& c : cases) {
        list_.release();
        IgesEntity* e = entity(114, c.v);
        index();
        const std::vector<int32_t> before = counts();
        char name[CNV_NAME_SIZE] = "";
        EXPECT_EQ(igs_convert_parametric_surface(e->params, name, e->seq), 0) << c.what;
        EXPECT_EQ(counts(), before) << c.what;
    }
}
