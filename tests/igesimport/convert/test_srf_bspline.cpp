// Rational B-spline surfaces against the recursive Cox-de Boor evaluation
// written in the fixture: a uniform bicubic kept pole for pole, resampled
// surfaces within 1e-3 of their size, the net sizes the sample tables give,
// the ranges, and bad data that leaves every table as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_bspline.h"
#include "igesimport/convert/srf_install.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/iges/igs_pass1.h"
#include "platform/igs/heap.h"
#include "srf_fixture.h"

namespace {

// A wavy uniform bicubic of (K1 + 1) x (K2 + 1) poles.
sf::Nurbs2 uniform_bicubic(int K1, int K2)
{
    sf::Nurbs2 S;
    S.K1 = K1, S.K2 = K2, S.M1 = S.M2 = 3;
    S.s = cf::uniform_knots(K1);
    S.t = cf::uniform_knots(K2);
    // The first index runs fastest, so pole (i, j) sits at i + (K1 + 1) * j. The tests that index
    // p and w directly count on this order, with 6 per row for K1 = 5 and 7 for K1 = 6.
    for (int j = 0; j <= K2; ++j)
        for (int i = 0; i <= K1; ++i) {
            S.p.push_back({2.0 * i, 3.0 * j, std::sin(i * 0.7) * std::cos(j * 0.5) * 2.0});
            S.w.push_back(1.0);
        }
    // A cubic over K1 + 1 poles has K1 - 2 unit spans, so K1 = 5 gives the full range [0, 3].
    S.U0 = 0, S.U1 = K1 - 2, S.V0 = 0, S.V1 = K2 - 2;
    return S;
}

// A quarter cylinder of radius 10 and length 20: degree 2 (weights 1,
// sqrt(2)/2, 1) by degree 2 along its axis.
sf::Nurbs2 quarter_cylinder()
{
    sf::Nurbs2 S;
    S.K1 = S.K2 = 2, S.M1 = S.M2 = 2;
    S.s = S.t = {0, 0, 0, 1, 1, 1};
    // The cosine of 45 degrees, half the angle of the arc, is the middle weight that makes the
    // quadratic an exact circle. At u = 0.5, x = (2.5 + 5h) / (0.5 + 0.5h) = 7.071, and y is the
    // same, so the radius is 10.
    const double h = std::sqrt(0.5);
    const Point3d arc[3] = {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const double aw[3] = {1, h, 1};
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            // Evenly spaced heights 0, 10 and 20 make the degree 2 direction linear: z = 20 v.
            S.p.push_back({arc[i].x, arc[i].y, 10.0 * j});
            S.w.push_back(aw[i]);
        }
    S.U0 = 0, S.U1 = 1, S.V0 = 0, S.V1 = 1;
    return S;
}

// The convert helper goes through srf_pass3_bspline. Tests that need the native flag or a piece's
// second list call igs_convert_bspline_surface directly.
class SrfBspline : public sf::SrfTest {
protected:
    // Converts the surface through pass 3's converter; the out flag.
    int convert(const sf::Nurbs2& S, int32_t type = 128)
    {
        e_ = entity(type, sf::params_128(S));
        index();
        prep_ = prepared(e_);
        const int32_t before = surfaces();
        const int made = srf_pass3_bspline(&prep_);
        // Success must add exactly one surface row. The tables after a failure are compared by the
        // tests that provoke one.
        if (made > 0) {
            EXPECT_EQ(surfaces(), before + 1);
        }
        return made;
    }
    IgesEntity* e_ = nullptr;
    IgsPrepared prep_{};
};

}  // namespace

TEST_F(SrfBspline, UniformBicubicKeepsItsPoles)
{
    const sf::Nurbs2 S = uniform_bicubic(5, 6);
    ASSERT_EQ(convert(S), 1);
    const sf::Net n = sf::net_of(last_surface());
    // After the transposition u runs along the first IGES direction.
    ASSERT_EQ(n.nu, 6);
    ASSERT_EQ(n.nv, 7);
    for (int i = 0; i <= 5; ++i)
        for (int j = 0; j <= 6; ++j) {
            const Point3d& q = S.p[static_cast<size_t>(i + 6 * j)];
            EXPECT_EQ(n.at(i, j).x, q.x);
            EXPECT_EQ(n.at(i, j).z, q.z);
        }
    // The bound is far tighter than the 1e-3 allowed to resampled surfaces, because kept poles
    // bring no fitting error.
    EXPECT_LE(sf::deviation(n, sf::nurbs2_grid(S, 20)), 1e-9 * sf::net_size(n));
    sf::expect_sound(last_surface());
}

TEST_F(SrfBspline, KeptSurfaceFlagsNativeParametersToTheRestriction)
{
    // Starting at -1 tells a flag that was never written from both real answers, 0 and 1.
    int native = -1;
    char name[CNV_NAME_SIZE] = "";
    IgesEntity* e = entity(128, sf::params_128(uniform_bicubic(4, 4)));
    index();
    ASSERT_EQ(igs_convert_bspline_surface(e, name, &native), 1);
    EXPECT_EQ(native, 1);
    EXPECT_EQ(name[0], 'S');   // an empty name gets the surface counter
    // Before the driver's transposition nu counts the second direction.
    sf::Nurbs2 S = uniform_bicubic(5, 4);
    S.U1 = 1.0;   // K1 > 3 and a shorter range: resampled
    IgesEntity* f = entity(128, sf::params_128(S));
    index();
    // Here native still holds 1 from the first call, so reading 0 afterwards proves that the
    // resampling path writes the flag too.
    ASSERT_EQ(igs_convert_bspline_surface(f, name, &native), 1);
    EXPECT_EQ(native, 0);
}

TEST_F(SrfBspline, ResampledSurfacesStayNearTheirEntities)
{
    struct Case {
        const char* what;
        sf::Nurbs2 S;
    };
    sf::Nurbs2 part = uniform_bicubic(5, 6);
    part.U1 = 1.0;
    sf::Nurbs2 quartic = uniform_bicubic(6, 5);
    quartic.M1 = 4;
    // The 7 poles of the first direction at degree 4 need 7 + 4 + 1 = 12 knots: five at each end
    // and the inner 1 and 2. The 6 poles of the second at degree 2 need 9: three at each end and
    // three inside.
    quartic.s = cf::clamped(4, 0.0, 3.0, {1.0, 2.0});
    quartic.U0 = 0, quartic.U1 = 3;
    quartic.M2 = 2;
    quartic.t = cf::clamped(2, 0.0, 4.0, {1.0, 2.0, 3.0});
    quartic.V0 = 0, quartic.V1 = 4;
    sf::Nurbs2 weighted = quartic;
    // The weights stay between 0.7 and 1.3, so the rational denominator cannot reach zero.
    for (size_t k = 0; k < weighted.w.size(); ++k) weighted.w[k] = 1.0 + 0.3 * std::sin(double(k));
    const Case cases[] = {{"range [0, 1] x [0, K2 - 2]", part},
                          {"degrees 4 and 2, clamped", quartic},
                          {"rational", weighted},
                          {"quarter cylinder", quarter_cylinder()}};
    for (const Case& c : cases) {
        list_.release();
        ASSERT_EQ(convert(c.S), 1) << c.what;
        const sf::Net n = sf::net_of(last_surface());
        EXPECT_LE(sf::deviation(n, sf::nurbs2_grid(c.S, 16)), 1e-3 * sf::net_size(n)) << c.what;
        sf::expect_sound(last_surface(), c.what);
    }
}

TEST_F(SrfBspline, RationalBiquadraticGetsANineByNineNet)
{
    ASSERT_EQ(convert(quarter_cylinder()), 1);
    const sf::Net n = sf::net_of(last_surface());
    EXPECT_EQ(n.nu, 9);
    EXPECT_EQ(n.nv, 9);
    // Every net point at the sampled parameters lies on the cylinder.
    for (int a = 0; a <= 6; ++a)
        for (int b = 0; b <= 6; ++b) {
            // Nine poles of a uniform cubic make 6 spans, so the whole parameters 0 to 6 are the 7
            // span ends. Between them the net only approximates the circle, so the 1e-9 bound is
            // asked at these points alone.
            const Point3d p = sf::net_point(n, a, b);
            EXPECT_NEAR(std::hypot(p.x, p.y), 10.0, 1e-9);
        }
}

TEST_F(SrfBspline, ReversedRangeTakesTheWholeKnotRange)
{
    sf::Nurbs2 S = quarter_cylinder();
    // With U0 above U1 the converter falls back to [0, 1]. Merely swapping the ends would start
    // the surface at u = 0.25, away from the corner (10, 0, 0) expected below.
    S.U0 = 0.75, S.U1 = 0.25;
    ASSERT_EQ(convert(S), 1);
    const sf::Net n = sf::net_of(last_surface());
    EXPECT_NEAR(cf::dist(sf::net_point01(n, 0, 0), {10, 0, 0}), 0.0, 1e-9);
    EXPECT_NEAR(cf::dist(sf::net_point01(n, 1, 1), {0, 10, 20}), 0.0, 1e-9);
}

TEST_F(SrfBspline, BadDataMakesNothingAndRestoresTheTables)
{
    struct Case {
        const char* what;
        std::vector<double> values;
    };
    const sf::Nurbs2 good = quarter_cylinder();
    std::vector<double> v = sf::params_128(good);
    // Each case changes one value of a good list. Nine leading values come first (K1, K2, M1 and
    // M2 at 0 to 3), then 6 + 6 knots from 9, the 9 weights from 21 and the poles from 30. Setting
    // index 10 to 0.5 makes the first knots 0, 0.5, 0.
    auto with = [&](size_t at, double x) {
        std::vector<double> w = v;
        w[at] = x;
        return w;
    };
    std::vector<double> zero_weights = v;
    for (int k = 0; k < 9; ++k) zero_weights[9 + 6 + 6 + k] = 0.0;
    const Case cases[] = {
        {"count beyond its list", std::vector<double>(v.begin(), v.end() - 10)},
        {"K2 beyond 4997", with(1, 5000)},
        {"degree above K", with(2, 3)},
        {"decreasing knots", with(10, 0.5)},
        {"NaN pole", with(9 + 12 + 9 + 4, std::nan(""))},
        {"infinite weight", with(9 + 12 + 3, HUGE_VAL)},
        {"zero weight sums", zero_weights},
    };
    for (const Case& c : cases) {
        list_.release();
        const std::vector<int32_t> before = counts();
        IgesEntity* e = entity(128, c.values);
        index();
        IgsPrepared p = prepared(e);
        EXPECT_EQ(srf_pass3_bspline(&p), IGS_NOT_CONVERTED) << c.what;
        // The whole vector of counts is compared, so a row left behind in any counted table fails
        // the case, not only a surface row.
        EXPECT_EQ(counts(), before) << c.what;
    }
}

TEST_F(SrfBspline, PieceWithoutItsRangeLeavesNoPoles)
{
    // A 200003 shares the parameters of its 128; its range is its second
    // list, which must hold four values.
    const std::vector<double> v = sf::params_128(quarter_cylinder());
    IgesEntity* piece = entity(IGS_SURFACE_PIECE, v);
    const double three[3] = {0, 1, 0};
    piece->second = param_list_make(three, 3);
    index();
    const std::vector<int32_t> before = counts();
    char name[CNV_NAME_SIZE] = "";
    int native = -1;
    // Called directly, the converter answers 0 for a failure, where srf_pass3_bspline gives
    // IGS_NOT_CONVERTED.
    EXPECT_EQ(igs_convert_bspline_surface(piece, name, &native), 0);
    EXPECT_EQ(counts(), before);
    const double four[4] = {0, 0.5, 0, 1};
    // The three-value list is released before its pointer is replaced, otherwise it would leak.
    param_list_free(&piece->second);
    piece->second = param_list_make(four, 4);
    ASSERT_EQ(igs_convert_bspline_surface(piece, name, &native), 1);
    // Its half of the cylinder: u from 0 to 0.5.
    const sf::Net n = sf::net_of(last_surface());
    // Halving the u range does not reduce the net: it is nine wide, as for the full quarter.
    EXPECT_EQ(n.nu, 9);
}

TEST_F(SrfBspline, FailedAllocationsLeaveNoSurface)
{
    IgesEntity* e = entity(128, sf::params_128(quarter_cylinder()));
    index();
    int failures = 0;
    // Each round lets a later allocation fail, until one conversion succeeds and ends the loop.
    // The limit of 400 stops it should that never happen.
    for (long k = 1; k < 400; ++k) {
        IgsPrepared p = prepared(e);
        const std::vector<int32_t> before = counts();
        igs_heap_fail_after(k);
        const int made = srf_pass3_bspline(&p);
        // The failure is switched off before the checks, so that it cannot reach into them or the
        // next round's preparation.
        igs_heap_fail_after(0);
        if (made == 1) break;
        ++failures;
        EXPECT_EQ(made, IGS_NOT_CONVERTED) << k;
        EXPECT_EQ(db_types[DB_S_SPLINE].row_count, before[0]) << k;
        // The confirmed count must fall back together with the row count, or it would cover a row
        // that is no longer there.
        EXPECT_EQ(db_types[DB_S_SPLINE].confirmed, before[0]) << k;
    }
    // Without this the test would pass even if the first round succeeded and no failure had been
    // exercised.
    EXPECT_GT(failures, 0);
    sf::expect_all_sound();
}

TEST_F(SrfBspline, EvaluatorsAgreeWithTheRecursion)
{
    sf::Nurbs2 S = uniform_bicubic(6, 5);
    S.M1 = 4;
    S.s = cf::clamped(4, 0.0, 3.0, {1.0, 2.0});
    S.M2 = 2;
    S.t = cf::clamped(2, 0.0, 4.0, {1.0, 2.0, 3.0});
    for (size_t k = 0; k < S.w.size(); ++k) S.w[k] = 1.0 + 0.3 * std::sin(double(k));
    for (double u : {0.0, 0.4, 1.7, 2.999}) {
        for (double v : {0.0, 1.0, 2.5, 3.9}) {
            Point3d r, p;
            // The knot pointers are advanced by the degree, so index 0 is the knot where the range
            // starts and the earlier ones lie at negative indices.
            bsp_surf_eval_rational(u, S.M1, S.K1, S.s.data() + S.M1, v, S.M2, S.K2, S.t.data() + S.M2, S.w.data(),
                                   S.p.data(), &r);
            bsp_surf_eval_point(u, S.M1, S.K1, S.s.data() + S.M1, v, S.M2, S.K2, S.t.data() + S.M2, S.w.data(),
                                S.p.data(), &p);
            const Point3d q = sf::nurbs2_point(S, u, v);
            EXPECT_NEAR(cf::dist(r, q), 0.0, 1e-12);
            // The point form leaves the sum undivided.
            double W = 0;
            for (int j = 0; j <= S.K2; ++j)
                for (int i = 0; i <= S.K1; ++i)
                    W += cf::basis(S.s, i, S.M1, u) * cf::basis(S.t, j, S.M2, v) * S.w[size_t(i + 7 * j)];
            // The reference q is already divided by the weight sum W, so multiplying it back gives
            // what the point form returns.
            EXPECT_NEAR(cf::dist(p, {q.x * W, q.y * W, q.z * W}), 0.0, 1e-11);
        }
    }
}
