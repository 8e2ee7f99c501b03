// Restrictions: the referrers of a surface and what each of their
// boundaries makes, by both routes, on a flat uniform bicubic whose model
// point of (u, v) is (10 u, 10 v, 0): contours, flags, classification,
// copies, layers and colours, the referrer limit, and the faults of the
// routes (incomplete boundaries, composites that contain themselves,
// consumed copious data, weights, the mapping of parametric surfaces).
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/convert/srf_model.h"
#include "igesimport/convert/srf_param.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/support/lib_alloc.h"
#include "srf_fixture.h"

namespace {

constexpr int IGS_CURVES = IGS_PASS_CURVES;
constexpr int IGS_SURFACES = IGS_PASS_SURFACES;

sf::Nurbs2 flat()
{
    return sf::flat_surface();
}

class SrfRestrict : public sf::SrfTest {
protected:
    IgesEntity* surface(const sf::Nurbs2& S = flat()) { return entity(128, sf::params_128(S)); }
    IgesEntity* line(double x0, double y0, double x1, double y1, double z = 0)
    {
        return entity(110, {x0, y0, z, x1, y1, z});
    }
    IgesEntity* line3(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        return entity(110, {x0, y0, z0, x1, y1, z1});
    }
    // A closed path of lines through the corners, as a composite.
    IgesEntity* loop(const std::vector<std::pair<double, double>>& c, double scale = 1.0)
    {
        std::vector<double> members = {double(c.size())};
        for (size_t k = 0; k < c.size(); ++k) {
            const auto& a = c[k];
            const auto& b = c[(k + 1) % c.size()];
            members.push_back(line(scale * a.first, scale * a.second, scale * b.first, scale * b.second)->seq);
        }
        return entity(102, members);
    }
    // The square (x0, y0) - (x1, y1) in parameters (x 10 in model space);
    // anticlockwise unless reversed.
    std::vector<std::pair<double, double>> square(double x0, double y0, double x1, double y1, bool cw = false)
    {
        std::vector<std::pair<double, double>> c = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        if (cw) std::reverse(c.begin(), c.end());
        return c;
    }
    // A 142 with both curves of the square (either may be left out).
    IgesEntity* on(IgesEntity* s, const std::vector<std::pair<double, double>>& c, bool model = true, bool param = true)
    {
        const double b = param ? loop(c)->seq : 0, m = model ? loop(c, 10.0)->seq : 0;
        return entity(142, {0, double(s->seq), b, m, 2});
    }
    IgesEntity* trimmed(IgesEntity* s, IgesEntity* outer, const std::vector<IgesEntity*>& holes = {})
    {
        std::vector<double> v = {double(s->seq), outer ? 1.0 : 0.0, double(holes.size()), outer ? double(outer->seq) : 0};
        for (IgesEntity* h : holes) v.push_back(h->seq);
        return entity(144, v);
    }
    // Pass 1 over every curve (copious data too unless told), then the
    // surface through pass 3.
    int convert(IgesEntity* s, bool copious = true)
    {
        index();
        for (IgesEntity* e : list_.owned)
            if (e->type == 110 || e->type == 100 || e->type == 126 || (copious && e->type == 106)) run(IGS_CURVES, e);
        restr_index_reset();
        return run(IGS_SURFACES, s);
    }
    const SSplineRec* rec(int32_t row) const { return static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row)); }
    // Largest distance of the contour's points from the square in
    // normalised parameters (the flat net's u is x / 40).
    double off_square(int32_t row, int c, double x0, double y0, double x1, double y1)
    {
        double worst = 0;
        for (const LimRec& q : sf::contour_points(row, c)) {
            const double x = 4 * q.u, y = 4 * q.v;
            const double d = std::min({std::fabs(x - x0), std::fabs(x - x1), std::fabs(y - y0), std::fabs(y - y1)});
            const bool inside = x > x0 - 1e-6 && x < x1 + 1e-6 && y > y0 - 1e-6 && y < y1 + 1e-6;
            worst = std::max(worst, inside ? d : 1.0);
        }
        return worst;
    }
};

}  // namespace

TEST_F(SrfRestrict, BothRoutesGiveOneContourOnTheBoundary)
{
    for (int parametric : {0, 1}) {
        list_.release();
        import_options.parametric_restrictions = int16_t(parametric);
        IgesEntity* s = surface();
        trimmed(s, on(s, square(0.5, 0.5, 3.5, 2.5)));
        ASSERT_EQ(convert(s), 1);
        const int32_t row = last_surface();
        ASSERT_EQ(rec(row)->contour_count, 1) << parametric;
        EXPECT_EQ(sf::contour(rec(row)->first_contour)->flag, 0);
        EXPECT_LT(off_square(row, 0, 0.5, 0.5, 3.5, 2.5), 1e-6) << parametric;
        sf::expect_sound(row);
        // Trimmed: the box is the square's.
        EXPECT_NEAR(rec(row)->box.min[0], 5.0, 1e-4);
        EXPECT_NEAR(rec(row)->box.max[1], 25.0, 1e-4);
        EXPECT_EQ(hdr_state(db_Get_Header(DB_S_SPLINE, row)), 1);
    }
}

TEST_F(SrfRestrict, TrimmedSurfacesWithoutAndWithHoles)
{
    IgesEntity* s = surface();
    IgesEntity* a = trimmed(s, nullptr);   // N1 = 0 and N2 = 0: nothing trims it
    ASSERT_EQ(convert(s), 1);
    EXPECT_EQ(rec(last_surface())->contour_count, 0);
    const ElementHeader* h = db_Get_Header(DB_S_SPLINE, last_surface());
    EXPECT_EQ(h->layers[0], RESTR_NO_CONTOUR_LAYER);
    EXPECT_EQ(h->layers[1], LAYER_EMPTY);
    (void)a;
    list_.release();
    IgesEntity* t = surface();
    trimmed(t, nullptr, {on(t, square(0.5, 0.5, 1.5, 1.5)), on(t, square(2, 2, 3, 3, true))});
    ASSERT_EQ(convert(t), 1);
    const SSplineRec* r = rec(last_surface());
    ASSERT_EQ(r->contour_count, 2);
    EXPECT_EQ(sf::contour(r->first_contour)->flag, 1);
    EXPECT_EQ(sf::contour(r->first_contour + 1)->flag, 1);
    sf::expect_sound(last_surface());
}

TEST_F(SrfRestrict, BoundaryThatEnclosesNothingMakesNoContour)
{
    // A square far below the knot tolerance thins to fewer than 4 points
    // by both routes: it bounds nothing, and its raw points are dropped.
    IgesEntity* s = surface();
    trimmed(s, on(s, square(1, 1, 1 + 1e-9, 1 + 1e-9)));
    ASSERT_EQ(convert(s), 1);
    EXPECT_EQ(rec(last_surface())->contour_count, 0);
    EXPECT_EQ(db_types[DB_LIM_S_SPLINE].row_count, 0);
    EXPECT_EQ(db_types[DB_CONT_S_SPLINE].row_count, 0);
    EXPECT_EQ(db_Get_Header(DB_S_SPLINE, last_surface())->layers[0], RESTR_NO_CONTOUR_LAYER);
}

TEST_F(SrfRestrict, ThreeReferrersWithAndWithoutDuplicates)
{
    for (int duplicate : {1, 0}) {
        list_.release();
        import_options.duplicate_restrictions = int16_t(duplicate);
        IgesEntity* s = surface();
        const int colours[3] = {2, 3, 4};
        const int levels[3] = {7, 8, 9};
        for (int k = 0; k < 3; ++k) {
            IgesEntity* t = trimmed(s, on(s, square(0.5 + k, 0.5, 1.2 + k, 1.5)));
            t->colour = colours[k];
            t->level = levels[k];
        }
        const int32_t first = surfaces();
        ASSERT_EQ(convert(s), 1) << duplicate;
        if (duplicate) {
            ASSERT_EQ(surfaces(), first + 3);
            const sf::Net base = sf::net_of(first);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(rec(first + k)->contour_count, 1) << k;
                const ElementHeader* h = db_Get_Header(DB_S_SPLINE, first + k);
                EXPECT_EQ(h->colour, colours[k] == 2 ? 4 : colours[k] == 3 ? 10 : 12) << k;
                EXPECT_EQ(h->layers[0], levels[k]) << k;
                EXPECT_EQ(h->layers[1], LAYER_EMPTY) << k;
                EXPECT_EQ(sf::net_of(first + k).p.front().x, base.p.front().x);
                EXPECT_LT(off_square(first + k, 0, 0.5 + k, 0.5, 1.2 + k, 1.5), 1e-6) << k;
            }
        } else {
            ASSERT_EQ(surfaces(), first + 1);
            EXPECT_EQ(rec(first)->contour_count, 3);
            const ElementHeader* h = db_Get_Header(DB_S_SPLINE, first);
            EXPECT_EQ(h->colour, 12);   // the last referrer's
            EXPECT_EQ(h->layers[0], 9);
            EXPECT_EQ(h->layers[1], 8);
            EXPECT_EQ(h->layers[2], 7);
        }
        sf::expect_all_sound();
    }
}

TEST_F(SrfRestrict, FailedFirstReferrerLeavesTheSurfaceToTheNext)
{
    import_options.duplicate_restrictions = 1;
    IgesEntity* s = surface();
    IgesEntity* lost = entity(142, {0, double(s->seq), 0, 9999, 2});   // no curve at all
    trimmed(s, lost);
    trimmed(s, on(s, square(1, 1, 2, 2)));
    const int32_t first = surfaces();
    ASSERT_EQ(convert(s), 1);
    EXPECT_EQ(surfaces(), first + 1);
    EXPECT_EQ(rec(first)->contour_count, 1);
}

TEST_F(SrfRestrict, BoundedSurfaceClassifiesItsOwnContours)
{
    // A 144's hole first, then a 143 with an outer loop and a hole traced
    // the other way: the 143's loops are classified by their sense, the
    // 144's hole keeps its flag.
    IgesEntity* s = surface();
    trimmed(s, nullptr, {on(s, square(3.2, 3.2, 3.6, 3.6))});
    IgesEntity* inner = on(s, square(1, 1, 2, 2, true), true, false);
    IgesEntity* outer = on(s, square(0.5, 0.5, 3, 3), true, false);
    entity(143, {0, double(s->seq), 2, double(inner->seq), double(outer->seq)});
    ASSERT_EQ(convert(s), 1);
    const SSplineRec* r = rec(last_surface());
    ASSERT_EQ(r->contour_count, 3);
    EXPECT_EQ(sf::contour(r->first_contour)->flag, 1);   // the 144's hole, untouched
    // The outer loop moved to the first of the 143's records.
    EXPECT_EQ(sf::contour(r->first_contour + 1)->flag, 0);
    EXPECT_EQ(sf::contour(r->first_contour + 2)->flag, 1);
    EXPECT_LT(off_square(last_surface(), 1, 0.5, 0.5, 3, 3), 1e-6);
    EXPECT_LT(off_square(last_surface(), 2, 1, 1, 2, 2), 1e-6);
}

TEST_F(SrfRestrict, MissingParameterCurveFallsBackToModelSpace)
{
    import_options.parametric_restrictions = 1;
    IgesEntity* s = surface();
    trimmed(s, on(s, square(1, 1, 3, 2), true, false));
    ASSERT_EQ(convert(s), 1);
    EXPECT_EQ(rec(last_surface())->contour_count, 1);
    EXPECT_LT(off_square(last_surface(), 0, 1, 1, 3, 2), 1e-6);
}

TEST_F(SrfRestrict, ReferrerLimit)
{
    IgesEntity* s = surface();
    IgesEntity* b = on(s, square(1, 1, 2, 2));
    for (int k = 0; k < 4999; ++k) trimmed(s, b);
    index();
    EXPECT_EQ(restr_find_users(s, igs_entity_head), 4999);
    EXPECT_EQ(restr_referrers[4999], list_.owned.back()->seq);
    trimmed(s, b);
    index();
    EXPECT_EQ(restr_find_users(s, igs_entity_head), 0);
    // The index gives the referrers in list order, as a walk would.
    list_.release();
    IgesEntity* t = surface();
    IgesEntity* u = surface();
    IgesEntity* r1 = trimmed(t, nullptr);
    IgesEntity* r2 = entity(143, {0, double(u->seq), 0});
    IgesEntity* r3 = trimmed(t, nullptr);
    index();
    ASSERT_EQ(restr_find_users(t, igs_entity_head), 2);
    EXPECT_EQ(restr_referrers[1], r1->seq);
    EXPECT_EQ(restr_referrers[2], r3->seq);
    ASSERT_EQ(restr_find_users(u, igs_entity_head), 1);
    EXPECT_EQ(restr_referrers[1], r2->seq);
}

TEST_F(SrfRestrict, FourThousandNineHundredNinetyNineReferrersAllTrim)
{
    // One copy each (one surface with 4999 contours would spend its time
    // in the box of so many regions).
    import_options.duplicate_restrictions = 1;
    IgesEntity* s = surface();
    IgesEntity* b = on(s, square(1, 1, 2, 2), false, true);
    for (int k = 0; k < 4999; ++k) trimmed(s, b);
    const int32_t first = surfaces();
    ASSERT_EQ(convert(s), 1);
    ASSERT_EQ(surfaces(), first + 4999);
    for (int32_t r = first; r < first + 4999; ++r) ASSERT_EQ(rec(r)->contour_count, 1) << r;
}

TEST_F(SrfRestrict, IncompleteBoundariesFailTheRoute)
{
    struct Case {
        const char* what;
        std::function<IgesEntity*(IgesEntity*)> make;
    };
    auto missing_curve = [&](IgesEntity* s) {
        IgesEntity* a = line(5, 5, 25, 5);
        IgesEntity* b = line(25, 5, 25, 25);
        IgesEntity* c = line(25, 25, 5, 5);
        // A 141 whose second curve does not exist: the list ends there.
        return entity(141, {0, 0, double(s->seq), 4, double(a->seq), 1, 0, double(b->seq), 1, 0, 9999, 1, 0,
                            double(c->seq), 1, 0});
    };
    auto self = [&](IgesEntity* s) {
        IgesEntity* a = line(5, 5, 25, 5);
        IgesEntity* comp = entity(102, {2, double(a->seq), 0});
        comp->params[3] = comp->seq;   // contains itself
        return entity(142, {0, double(s->seq), 0, double(comp->seq), 2});
    };
    auto bad_form = [&](IgesEntity* s) {
        // Parameter space only: a 106 of triples (flag 2) after a line.
        IgesEntity* a = line(0.5, 0.5, 3, 0.5);
        IgesEntity* pts = entity(106, {2, 2, 3, 0.5, 0, 3, 3, 0}, 0, 1);
        return entity(141, {0, 0, double(s->seq), 1, 0, 1, 2, double(a->seq), double(pts->seq)});
    };
    const Case cases[] = {{"missing curve", missing_curve}, {"self-containing composite", self},
                          {"bad copious form", bad_form}};
    for (const Case& c : cases) {
        list_.release();
        for (int parametric : {0, 1}) {
            import_options.parametric_restrictions = int16_t(parametric);
            IgesEntity* s = surface();
            trimmed(s, c.make(s));
            const std::vector<int32_t> before = counts();
            ASSERT_EQ(convert(s, false), 1) << c.what;
            EXPECT_EQ(rec(last_surface())->contour_count, 0) << c.what;
            EXPECT_EQ(db_types[DB_LIM_S_SPLINE].row_count, before[4]) << c.what;
        }
    }
}

TEST_F(SrfRestrict, CopiousParameterCurveServesEveryReferrer)
{
    // Parameter-space points (form 11, flag 1) shared by two referrers:
    // read, not consumed, so both trim by them.
    import_options.parametric_restrictions = 1;
    IgesEntity* s = surface();
    IgesEntity* pts = entity(106, {1, 5, 0, 1, 1, 3, 1, 3, 2, 1, 2, 1, 1}, 0, 11);
    IgesEntity* b = entity(142, {0, double(s->seq), double(pts->seq), 0, 1});
    trimmed(s, b);
    trimmed(s, b);
    ASSERT_EQ(convert(s, false), 1);
    const SSplineRec* r = rec(last_surface());
    ASSERT_EQ(r->contour_count, 2);
    EXPECT_LT(off_square(last_surface(), 1, 1, 1, 3, 2), 1e-9);
    EXPECT_EQ(pts->params[4], 1.0);   // the list is as it was
}

TEST_F(SrfRestrict, ParameterMappings)
{
    // A kept 7 x 7 surface divides by its span counts.
    import_options.parametric_restrictions = 1;
    IgesEntity* s = surface();
    IgesEntity* pts = entity(106, {1, 4, 0, 2, 1, 5, 1, 5, 3, 2, 1}, 0, 11);
    trimmed(s, entity(142, {0, double(s->seq), double(pts->seq), 0, 1}));
    ASSERT_EQ(convert(s, false), 1);
    const std::vector<LimRec> p = sf::contour_points(last_surface(), 0);
    bool found = false, clamped = false;
    for (const LimRec& q : p) {
        found = found || (std::fabs(q.u - 0.5) < 1e-12 && std::fabs(q.v - 0.25) < 1e-12);
        clamped = clamped || (q.u == 1.0 && std::fabs(q.v - 0.25) < 1e-12);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(clamped);
}

TEST_F(SrfRestrict, RefittedSurfaceEvaluatesAndInverts)
{
    // The flat net as a clamped quadratic with equal weights of 2 flagged
    // polynomial: the samples are points of S, not of 2 S.
    sf::Nurbs2 S;
    S.K1 = S.K2 = 2, S.M1 = S.M2 = 2;
    S.s = S.t = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            S.p.push_back({20.0 * i, 20.0 * j, 0.0});
            S.w.push_back(2.0);
        }
    S.U1 = S.V1 = 1;
    S.prop3 = true;
    import_options.parametric_restrictions = 1;
    IgesEntity* s = surface(S);
    // The pcurve runs to the last knot in u, where it is evaluated 1e-12
    // inside.
    trimmed(s, on(s, square(0.25, 0.25, 1.0, 0.75), false, true));
    ASSERT_EQ(convert(s), 1);
    ASSERT_EQ(rec(last_surface())->contour_count, 1);
    const sf::Net n = sf::net_of(last_surface());
    for (const LimRec& q : sf::contour_points(last_surface(), 0)) {
        const Point3d x = sf::net_point01(n, q.u, q.v);
        const double d = std::min({std::fabs(x.x - 10), std::fabs(x.x - 40), std::fabs(x.y - 10), std::fabs(x.y - 30)});
        EXPECT_LT(d, 0.1) << x.x << ", " << x.y;
    }
}

TEST_F(SrfRestrict, ParametricSplineSurfaceMapsThroughItsBreakpoints)
{
    // A 114 of two pieces in u, TU = 0, 2, 5, flat: x = 2 is the piece
    // joint, which the rebuilt surface puts at u = 0.5.
    std::vector<double> v = {1, 1, 2, 1, 0, 2, 5, 0, 1};
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 1; ++j) {
            std::vector<double> x(16, 0), y(16, 0), z(16, 0);
            const double x0 = i == 0 ? 0 : 2, w = i == 0 ? 2 : 3;
            x[0] = x0, x[1] = w / w;   // x = x0 + s, s in [0, w]
            y[4] = 1;                  // y = t
            v.insert(v.end(), x.begin(), x.end());
            v.insert(v.end(), y.begin(), y.end());
            v.insert(v.end(), z.begin(), z.end());
        }
    import_options.parametric_restrictions = 1;
    IgesEntity* s = entity(114, v);
    IgesEntity* pts = entity(106, {1, 5, 0, 2, 0.25, 4, 0.25, 4, 0.75, 2, 0.75, 2, 0.25}, 0, 11);
    trimmed(s, entity(142, {0, double(s->seq), double(pts->seq), 0, 1}));
    ASSERT_EQ(convert(s), 1);
    const int32_t row = last_surface();
    ASSERT_EQ(rec(row)->contour_count, 1);
    bool joint = false;
    for (const LimRec& q : sf::contour_points(row, 0)) joint = joint || std::fabs(q.u - 0.5) < 1e-12;
    EXPECT_TRUE(joint);
    // And the surface point there is x = 2.
    EXPECT_NEAR(sf::net_point01(sf::net_of(row), 0.5, 0.5).x, 2.0, 1e-3);
}

TEST_F(SrfRestrict, ParameterSpaceSampleCounts)
{
    // Raw samples before the contour is thinned: t = 0 .. 1 by 0.2 on a
    // single span, 5 + 5 + 6 on three.
    IgesEntity* l = line(0, 0, 1, 1);
    std::vector<double> v = {5, 3, 0, 0, 1, 0, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 6; ++k) v.push_back(1);
    for (int k = 0; k < 6; ++k) v.insert(v.end(), {double(k), 0, 0});
    v.insert(v.end(), {0, 3, 0, 0, 1});
    IgesEntity* c = entity(126, v);
    IgesEntity* s = surface();
    index();
    run(IGS_CURVES, c);
    ASSERT_EQ(run(IGS_SURFACES, s), 1);
    const int32_t before = db_types[DB_LIM_S_SPLINE].row_count;
    ASSERT_EQ(restr_param_curve(l), 1);
    EXPECT_EQ(db_types[DB_LIM_S_SPLINE].row_count - before, 6);
    db_types[DB_LIM_S_SPLINE].row_count = before;
    // A uniform cubic of three spans is kept as it is: 16 samples.
    ASSERT_EQ(restr_param_curve(c), 1);
    EXPECT_EQ(db_types[DB_LIM_S_SPLINE].row_count - before, 16);
    db_types[DB_LIM_S_SPLINE].row_count = before;
}

TEST_F(SrfRestrict, ModelSpaceSampling)
{
    // A straight line over m spans: 4m + 1 points, nothing inserted.
    IgesEntity* s = surface();
    ASSERT_EQ(convert(s), 1);
    restr_surface = last_surface();
    ASSERT_EQ(surf_set_current(restr_surface, 0), 1);
    const Point3d a{3, 7, 0}, b{31, 17, 0};
    std::vector<Point3d> poles = {a, a, a, b, b, b};   // three spans, straight
    for (size_t k = 0; k < poles.size(); ++k) fdescr[k] = poles[k];
    ASSERT_EQ(restr_project_curve(3, 0), 1);
    EXPECT_EQ(tp_l.entries[0].points.size(), 13u);
    tp_l_reset();
    // A curve along the border u = 0 collapses to its two ends there.
    const Point3d e0{0.0, 5, 0}, e1{0.0, 30, 0};
    crv_segment_poles(&e0, &e1, 0);
    ASSERT_EQ(restr_project_curve(1, 0), 1);
    ASSERT_EQ(tp_l.entries[0].points.size(), 2u);
    EXPECT_EQ(tp_l.entries[0].points[0].u, 0.0);
    EXPECT_EQ(tp_l.entries[0].points[1].u, 0.0);
    tp_l_reset();
    // An end 0.00005 from u = 0 (in the square) is snapped, 0.0002 is not.
    for (double u : {0.00005, 0.0002}) {
        const Point3d p{40 * u, 12, 0}, q{20, 22, 0};
        crv_segment_poles(&p, &q, 0);
        ASSERT_EQ(restr_project_curve(1, 0), 1);
        EXPECT_EQ(tp_l.entries[0].points.front().u == 0.0, u < 0.0001) << u;
        tp_l_reset();
    }
}

TEST_F(SrfRestrict, JointsTurnTheCurvesEndToEnd)
{
    // The boundary's lines given with the second and third reversed.
    IgesEntity* s = surface();
    IgesEntity* l1 = line(5, 5, 30, 5);
    IgesEntity* l2 = line(30, 30, 30, 5);
    IgesEntity* l3 = line(5, 30, 30, 30);
    IgesEntity* l4 = line(5, 30, 5, 5);
    IgesEntity* comp = entity(102, {4, double(l1->seq), double(l2->seq), double(l3->seq), double(l4->seq)});
    trimmed(s, entity(142, {0, double(s->seq), 0, double(comp->seq), 2}));
    ASSERT_EQ(convert(s), 1);
    const std::vector<LimRec> p = sf::contour_points(last_surface(), 0);
    ASSERT_GE(p.size(), 5u);
    // A clean square: consecutive points along its edges only.
    for (size_t k = 0; k + 1 < p.size(); ++k)
        EXPECT_TRUE(std::fabs(p[k].u - p[k + 1].u) < 1e-9 || std::fabs(p[k].v - p[k + 1].v) < 1e-9) << k;
    EXPECT_LT(off_square(last_surface(), 0, 0.5, 0.5, 3, 3), 1e-6);
}

TEST_F(SrfRestrict, BoundaryPointsOfAPlane)
{
    IgesEntity* p = entity(108, {0, 0, 1, 0, 0, 0, 0, 0, 0});
    IgesEntity* comp = loop(square(0, 0, 2, 1), 10.0);
    IgesEntity* b = entity(142, {0, double(p->seq), 0, double(comp->seq), 2});
    trimmed(p, b);
    index();
    ASSERT_EQ(restr_find_users(p, igs_entity_head), 1);
    double* pts = nullptr;
    const int32_t n = restr_boundary_points(1, &pts);
    // Four lines: the start and four quarter points each.
    ASSERT_EQ(n, 20);
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_GE(pts[3 * k], -1e-12);
        EXPECT_LE(pts[3 * k], 20 + 1e-12);
    }
    s_lib_free(pts, RESTR_TAG_POINTS);
    // The plane sized by them and trimmed by its referrer.
    ASSERT_EQ(run(IGS_SURFACES, p), 1);
    ASSERT_EQ(rec(last_surface())->contour_count, 1);
    sf::expect_sound(last_surface());
}

TEST_F(SrfRestrict, LongBoundaryIsCountedBeyondSixteenBits)
{
    // A circle of 8000 vertices (a copious path made a polyline by pass 1):
    // five samples an edge, 40000 raw trim points before the thinning.
    std::vector<double> v = {2, 8001};
    for (int k = 0; k <= 8000; ++k) {
        const double a = 2 * 3.141592653589793 * k / 8000;
        v.insert(v.end(), {20 + 12 * std::cos(a), 20 + 12 * std::sin(a), 0});
    }
    IgesEntity* s = surface();
    IgesEntity* c = entity(106, v, 0, 12);
    trimmed(s, entity(142, {0, double(s->seq), 0, double(c->seq), 2}));
    ASSERT_EQ(convert(s), 1);
    ASSERT_EQ(rec(last_surface())->contour_count, 1);
    const std::vector<LimRec> p = sf::contour_points(last_surface(), 0);
    EXPECT_GT(p.size(), 500u);   // the thinning keeps about a thousand
    for (const LimRec& q : p) EXPECT_NEAR(std::hypot(40 * q.u - 20, 40 * q.v - 20), 12.0, 1e-3);
}

TEST_F(SrfRestrict, PolesBeyondEntryFiveThousandMoveWhole)
{
    // 5004 poles of a straight line: copied to entry 5000 they overlap
    // their own source.
    IgesEntity* s = surface();
    ASSERT_EQ(convert(s), 1);
    restr_surface = last_surface();
    ASSERT_EQ(surf_set_current(restr_surface, 0), 1);
    for (int k = 0; k < 5004; ++k) fdescr[k] = {2 + 0.006 * k, 10, 0};
    ASSERT_EQ(restr_project_curve(5001, 0), 1);
    const std::vector<RestrPoint>& e = tp_l.entries[0].points;
    ASSERT_GT(e.size(), 20000u);
    for (size_t k = 0; k < e.size(); ++k) {
        ASSERT_NEAR(e[k].v, 0.25, 1e-9) << k;
        if (k) {
            ASSERT_GT(e[k].u, e[k - 1].u - 1e-12) << k;
        }
    }
    tp_l_reset();
    EXPECT_EQ(restr_project_curve(FD_DESCR_POINTS, 0), 0);   // does not fit
}

TEST_F(SrfRestrict, MissingMemberAndCyclesInEitherRoute)
{
    for (int parametric : {0, 1}) {
        list_.release();
        import_options.parametric_restrictions = int16_t(parametric);
        IgesEntity* s = surface();
        // A composite with a member that does not exist, in both spaces.
        IgesEntity* a = line(5, 5, 25, 5), *b = line(0.5, 0.5, 2.5, 0.5);
        IgesEntity* cm = entity(102, {2, double(a->seq), 9999});
        IgesEntity* cp = entity(102, {2, double(b->seq), 0});
        cp->params[3] = cp->seq;   // contains itself
        trimmed(s, entity(142, {0, double(s->seq), double(cp->seq), double(cm->seq), 2}));
        ASSERT_EQ(convert(s), 1);
        EXPECT_EQ(rec(last_surface())->contour_count, 0) << parametric;
    }
}

TEST_F(SrfRestrict, ParameterCurvesOfOtherSurfacesGoToModelSpace)
{
    // A tabulated cylinder's pcurve would be placed by an assumed unit
    // square: the model-space curve is used even when parameter space is
    // preferred.
    import_options.parametric_restrictions = 1;
    IgesEntity* d = line3(0, 0, 0, 40, 0, 0);
    IgesEntity* s = entity(122, {double(d->seq), 0, 0, 30});
    IgesEntity* b = loop(square(0.1, 0.1, 0.4, 0.4));
    IgesEntity* m = entity(102, {4, double(line3(5, 0, 5, 30, 0, 5)->seq), double(line3(30, 0, 5, 30, 0, 20)->seq),
                                 double(line3(30, 0, 20, 5, 0, 20)->seq), double(line3(5, 0, 20, 5, 0, 5)->seq)});
    trimmed(s, entity(142, {0, double(s->seq), double(b->seq), double(m->seq), 2}));
    ASSERT_EQ(convert(s), 1);
    ASSERT_EQ(rec(last_surface())->contour_count, 1);
    const sf::Net n = sf::net_of(last_surface());
    for (const LimRec& q : sf::contour_points(last_surface(), 0)) {
        const Point3d x = sf::net_point01(n, q.u, q.v);
        const double d = std::min({std::fabs(x.x - 5), std::fabs(x.x - 30), std::fabs(x.z - 5), std::fabs(x.z - 20)});
        EXPECT_LT(d, 1e-3) << x.x << ", " << x.z;
    }
}

TEST_F(SrfRestrict, WholeEdgeOfAClosedSurfaceRunsAlongItsSeam)
{
    // A full cylinder of radius 10 and height 5 trimmed by its whole edge:
    // both circles and the seam line up and down. The points on the seam
    // stay on the side of their neighbours, so the contour is the border
    // of the square, without a jump across it.
    IgesEntity* axis = line3(0, 0, 0, 0, 0, 1);
    IgesEntity* s = entity(120, {double(axis->seq), double(line3(10, 0, 0, 10, 0, 5)->seq), 0, 2 * 3.141592653589793});
    IgesEntity* b = entity(102, {4, double(entity(100, {0, 0, 0, 10, 0, 10, 0})->seq), double(line3(10, 0, 0, 10, 0, 5)->seq),
                                 double(entity(100, {5, 0, 0, 10, 0, 10, 0})->seq), double(line3(10, 0, 5, 10, 0, 0)->seq)});
    trimmed(s, entity(142, {0, double(s->seq), 0, double(b->seq), 2}));
    ASSERT_EQ(convert(s), 1);
    ASSERT_EQ(rec(last_surface())->contour_count, 1);
    const std::vector<LimRec> p = sf::contour_points(last_surface(), 0);
    ASSERT_GE(p.size(), 5u);
    const sf::Net n = sf::net_of(last_surface());
    // Ends and midpoints of every chord on the edge: a jump across the
    // square would put its midpoint on the far side of the cylinder.
    auto off_edge = [&](double u, double v) {
        const Point3d x = sf::net_point01(n, u, v);
        return std::min({std::fabs(x.z), std::fabs(x.z - 5), std::hypot(x.x - 10, x.y)});
    };
    double area = 0;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        EXPECT_LT(off_edge(p[k].u, p[k].v), 0.1 * unit_factor) << k;
        EXPECT_LT(off_edge((p[k].u + p[k + 1].u) / 2, (p[k].v + p[k + 1].v) / 2), 0.1 * unit_factor) << k;
        area += (p[k + 1].u - p[k].u) * (p[k + 1].v + p[k].v) / 2;
    }
    EXPECT_NEAR(std::fabs(area), 1.0, 1e-3);
    sf::expect_sound(last_surface());
}

TEST_F(SrfRestrict, SurfaceOfRevolutionMapsItsParametersInTheConvertedOrder)
{
    // A cylinder of radius 10 about z, its generatrix a cubic 126 straight
    // up over its range [2, 5]; the pcurve (t, angle) bounds heights 3 to
    // 4.5 of the generatrix's range and angles 0.5 to 2.
    import_options.parametric_restrictions = 1;
    IgesEntity* axis = line3(0, 0, 0, 0, 0, 1);
    std::vector<double> g = {3, 3, 0, 0, 1, 0, 2, 2, 2, 2, 5, 5, 5, 5, 1, 1, 1, 1};
    for (int k = 0; k < 4; ++k) g.insert(g.end(), {10, 0, 3.0 * k});
    g.insert(g.end(), {2, 5, 0, 0, 1});
    IgesEntity* gen = entity(126, g);
    IgesEntity* s = entity(120, {double(axis->seq), double(gen->seq), 0, 2 * 3.141592653589793});
    // Straight lines in (t, angle): t along the generatrix's own range.
    IgesEntity* b = loop({{3, 0.5}, {4.5, 0.5}, {4.5, 2}, {3, 2}});
    trimmed(s, entity(142, {0, double(s->seq), double(b->seq), 0, 1}));
    ASSERT_EQ(convert(s), 1);
    ASSERT_EQ(rec(last_surface())->contour_count, 1);
    const sf::Net n = sf::net_of(last_surface());
    for (const LimRec& q : sf::contour_points(last_surface(), 0)) {
        const Point3d x = sf::net_point01(n, q.u, q.v);
        const double h = x.z, a = std::atan2(x.y, x.x);
        // Height (t - 2) x 3 along the generatrix, between 3 and 7.5.
        const double d = std::min({std::fabs(h - 3), std::fabs(h - 7.5), std::fabs(a - 0.5) * 10, std::fabs(a - 2) * 10});
        EXPECT_LT(d, 0.1) << h << ", " << a;
        EXPECT_NEAR(std::hypot(x.x, x.y), 10.0, 0.01);
    }
}
