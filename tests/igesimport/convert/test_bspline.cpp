#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/support/lib_alloc.h"

namespace {

using cf::Nurbs;

class Bspline : public cf::ConvertTest {
protected:
    void TearDown() override
    {
        nurbs_free_work();
        cf::ConvertTest::TearDown();
    }
    // Converts the curve as a 126 (create flag 1): the answer, the points of
    // a degree-1 curve in pts.
    int convert(const Nurbs& c, std::vector<Point3d>* pts = nullptr)
    {
        IgesEntity* e = entity(126, cf::params_126(c));
        char name[CNV_NAME_SIZE] = "CURVE";
        int32_t count = 0;
        Point3d* table = nullptr;
        const int r = igs_convert_bspline_curve(e, name, 1, &count, &table);
        if (pts) pts->assign(table, table + count);
        if (table) s_lib_free(table, BSP_TAG_POINT_TABLE);
        return r;
    }
    // The distance of the IGES curve to the curve spline converted last.
    static double deviation(const Nurbs& c, double v0, double v1)
    {
        return cf::nurbs_deviation(c, v0, v1, cf::stored_poles(cf::last_curve()));
    }
};

Nurbs uniform_cubic(int K)
{
    Nurbs c;
    c.K = K;
    c.M = 3;
    c.knots = cf::uniform_knots(K);
    for (int i = 0; i <= K; ++i) {
        c.poles.push_back({double(i), std::sin(i * 0.9) * 3, 0.2 * i * i});
        c.weights.push_back(1.0);
    }
    c.v0 = 0;
    c.v1 = K - 2;
    c.polynomial = true;
    return c;
}

// A clamped curve of degree M through these poles with these inner knots
// on [0, 1 + ...].
Nurbs clamped(int M, const std::vector<double>& inner, const std::vector<Point3d>& poles,
              std::vector<double> weights = {})
{
    Nurbs c;
    c.M = M;
    c.K = int(poles.size()) - 1;
    const double end = inner.empty() ? 1.0 : std::ceil(inner.back() + 1e-9);
    c.knots = cf::clamped(M, 0.0, end, inner);
    c.poles = poles;
    c.weights = weights.empty() ? std::vector<double>(poles.size(), 1.0) : weights;
    c.v0 = 0;
    c.v1 = end;
    c.polynomial = weights.empty();
    return c;
}

}  // namespace

TEST(BsplineCounts, SampleTables)
{
    struct Row {
        int32_t K, poly, rational;
    } const rows[] = {{1, 2, 7},     {2, 9, 7},      {3, 9, 7},       {4, 11, 11},
                      {5, 11, 11},   {6, 21, 21},    {20, 21, 21},    {21, 22, 22},
                      {500, 501, 501}, {1021, 1022, 1022}, {4997, 1022, 1022}};
    for (const Row& r : rows) {
        EXPECT_EQ(bsp_sample_count(r.K), r.poly) << r.K;
        EXPECT_EQ(bsp_sample_count_rational(r.K), r.rational) << r.K;
    }
}

TEST_F(Bspline, UniformCubicKeepsItsPolesAndOneWeightMakesItResampled)
{
    const Nurbs c = uniform_cubic(7);
    ASSERT_EQ(convert(c), 8);
    const std::vector<Point3d> P = cf::stored_poles(cf::last_curve());
    ASSERT_EQ(P.size(), 8u);
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(cf::dist(P[i], c.poles[i]), 0.0) << i;
    EXPECT_LE(deviation(c, 0, 5), 1e-9 * 50);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);

    Nurbs w = c;
    w.weights[3] = 1.5;
    w.polynomial = false;
    const int n = convert(w);
    EXPECT_GT(n, 0);
    EXPECT_NE(n, 8);
    EXPECT_TRUE(bsp_check_passed);
    EXPECT_LE(deviation(w, 0, 5), 0.001);
}

TEST_F(Bspline, BezierSampleCountsGrowByFivePerPass)
{
    // A straight cubic with evenly spaced poles: the two end samples with
    // their tangents are the curve itself.
    const Nurbs line = clamped(3, {}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    ASSERT_EQ(convert(line), 4);
    EXPECT_EQ(bsp_last_samples, 2);

    // A wavy quintic: whatever pass passes has 2 + 5 (pass - 1) samples.
    const Nurbs wavy = clamped(5, {}, {{0, 0, 0}, {1, 3, 0}, {2, -3, 0}, {3, 3, 0}, {4, -3, 0}, {5, 0, 1}});
    const int n = convert(wavy);
    EXPECT_EQ((n - 2 - 2) % 5, 0) << n;
    EXPECT_TRUE(bsp_check_passed);
    EXPECT_LE(deviation(wavy, 0, 1), 0.001);

    // A tolerance no interpolation meets: ten passes, 47 samples, and the
    // last interpolation stands with the deviation it left.
    unit_factor = 1e-12;
    EXPECT_EQ(convert(wavy), 49);
    EXPECT_EQ(bsp_last_samples, 47);
    EXPECT_FALSE(bsp_check_passed);
    EXPECT_GT(bsp_check_deviation, 0.0);
    EXPECT_LT(bsp_check_deviation, 0.01);
}

TEST_F(Bspline, DegreeOneGivesItsKnotPoints)
{
    Nurbs c = clamped(1, {1, 2, 3.5}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 5}});
    std::vector<Point3d> pts;
    ASSERT_EQ(convert(c, &pts), 1);
    ASSERT_EQ(pts.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(cf::dist(pts[i], c.poles[i]), 0.0, 1e-10) << i;
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 0);   // the polyline is the driver's

    // A part of the range: its ends and the knots inside.
    c.v0 = 0.5;
    c.v1 = 3.0;
    ASSERT_EQ(convert(c, &pts), 1);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_NEAR(pts[0].x, 0.5, 1e-12);
    EXPECT_NEAR(pts[3].x, 2.0 + 1.0 / 1.5, 1e-12);
}

TEST_F(Bspline, LimitsOnPolesAndKnots)
{
    auto line = [](int K, int M) {
        Nurbs c;
        c.K = K;
        c.M = M;
        std::vector<double> inner;
        for (int i = 1; i <= K - M; ++i) inner.push_back(i);
        c.knots = cf::clamped(M, 0, K - M + 1, inner);
        for (int i = 0; i <= K; ++i) c.poles.push_back({double(i), 0, 0}), c.weights.push_back(1);
        c.v0 = 0;
        c.v1 = K - M + 1;
        c.polynomial = true;
        return c;
    };
    std::vector<Point3d> pts;
    EXPECT_EQ(convert(line(4998, 1), &pts), 0);
    EXPECT_EQ(convert(line(4997, 1), &pts), 1);   // 5000 knots
    EXPECT_EQ(pts.size(), 4998u);
    EXPECT_EQ(convert(line(4997, 3)), 0);         // 5002 knots
}

TEST_F(Bspline, BadCurvesAreRefusedWithoutACurve)
{
    const Nurbs good = clamped(2, {0.5}, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}});
    struct Case {
        const char* what;
        void (*spoil)(Nurbs*, std::vector<double>*);
    } const cases[] = {
        {"degree 0", [](Nurbs*, std::vector<double>* v) { if (v) (*v)[1] = 0; }},
        {"degree above K", [](Nurbs*, std::vector<double>* v) { if (v) (*v)[1] = 4; }},
        {"K not a count", [](Nurbs*, std::vector<double>* v) { if (v) (*v)[0] = 3.5; }},
        {"decreasing knots", [](Nurbs* c, std::vector<double>* v) { if (!v) c->knots[3] = 0.9, c->knots[4] = 0.2; }},
        {"knot range below 1e-12", [](Nurbs* c, std::vector<double>* v) { if (!v) c->knots.assign(c->knots.size(), 1.0); }},
        {"empty range", [](Nurbs* c, std::vector<double>* v) { if (!v) c->v0 = c->v1 = 0.25; }},
        // W = (1 - 2t)^2 on the first span vanishes at a sample.
        {"zero weight sum", [](Nurbs* c, std::vector<double>* v) {
             if (v) return;
             c->knots = {0, 0, 0, 1, 1, 1};
             c->K = 2;
             c->poles.resize(3);
             c->weights = {1, -1, 1};
             c->polynomial = false;
             c->v1 = 1;
         }},
        {"count beyond its list", [](Nurbs*, std::vector<double>* v) { if (v) v->resize(v->size() - 8); }},
    };
    for (const Case& k : cases) {
        Nurbs c = good;
        k.spoil(&c, nullptr);
        std::vector<double> v = cf::params_126(c);
        k.spoil(&c, &v);
        IgesEntity* e = entity(126, v);
        char name[CNV_NAME_SIZE] = "X";
        int32_t count = 0;
        Point3d* table = nullptr;
        EXPECT_EQ(igs_convert_bspline_curve(e, name, 1, &count, &table), 0) << k.what;
        EXPECT_EQ(table, nullptr) << k.what;
        EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 0) << k.what;
        EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, 0) << k.what;
    }
}

TEST_F(Bspline, RationalAndUnclampedCurvesStayWithinTheTolerance)
{
    // A full circle of radius 50 from four rational quadratic quarters.
    const double r = 50, s = std::sqrt(0.5);
    Nurbs circle = clamped(2, {0.25, 0.25, 0.5, 0.5, 0.75, 0.75},
                           {{r, 0, 0}, {r, r, 0}, {0, r, 0}, {-r, r, 0}, {-r, 0, 0}, {-r, -r, 0},
                            {0, -r, 0}, {r, -r, 0}, {r, 0, 0}},
                           {1, s, 1, s, 1, s, 1, s, 1});
    ASSERT_GT(convert(circle), 0);
    EXPECT_TRUE(bsp_check_passed);
    EXPECT_LE(deviation(circle, 0, 1), 0.001);
    for (const Point3d& p : cf::stored_poles(cf::last_curve())) EXPECT_TRUE(std::isfinite(p.x));

    // An unclamped rational cubic over its whole domain [t3, t(K+1)]: the
    // end of the conversion is the curve's end, where the last pole still
    // contributes.
    Nurbs open = uniform_cubic(6);
    open.knots = {-3, -2, -1, 0, 0.7, 2, 3, 4, 5, 6, 7};
    open.weights = {1, 2, 1, 0.5, 1, 1.5, 1};
    open.polynomial = false;
    open.v0 = 0;
    open.v1 = 4;
    ASSERT_GT(convert(open), 0);
    EXPECT_TRUE(bsp_check_passed);
    EXPECT_LE(deviation(open, 0, 4), 0.001);
    const std::vector<Point3d> P = cf::stored_poles(cf::last_curve());
    const Point3d end = cf::cubic_point(P, int(P.size()) - 4, 1.0);
    EXPECT_LE(cf::dist(end, cf::nurbs_point(open, 4 - 1e-12)), 1e-6);
}

TEST_F(Bspline, UnnamedCurvesAreNamedByTheCounter)
{
    igs_curve_name_counter = 4;
    const Nurbs c = uniform_cubic(4);
    for (const char* given : {"", "7AB", "NAMED"}) {
        IgesEntity* e = entity(126, cf::params_126(c));
        char name[CNV_NAME_SIZE];
        std::snprintf(name, sizeof name, "%s", given);
        int32_t count;
        Point3d* table;
        ASSERT_GT(igs_convert_bspline_curve(e, name, 1, &count, &table), 0);
        if (given[0] == 'N')
            EXPECT_STREQ(name, "NAMED");
        else
            EXPECT_STREQ(name, given[0] ? "C5" : "C4");
    }
    EXPECT_EQ(igs_curve_name_counter, 7);
    // Without the create flag nothing is made and the name stays.
    IgesEntity* e = entity(126, cf::params_126(c));
    char name[CNV_NAME_SIZE] = "";
    int32_t count;
    Point3d* table;
    EXPECT_EQ(igs_convert_bspline_curve(e, name, 0, &count, &table), 5);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 3);
}

namespace {

// A list of s_lib entities, as the reader makes them.
struct List {
    IgesEntity* head = nullptr;
    IgesEntity* add(int32_t type, int32_t seq, const std::vector<double>& v)
    {
        IgesEntity* e = igs_entity_new(&head);
        e->type = type;
        e->seq = seq;
        e->params = param_list_make(v.data(), int32_t(v.size()));
        return e;
    }
    ~List() { igs_free_entities(&head); }
};

// Two cubic Bezier arcs and a third: a kink at knot 1, smooth at knot 2
// (the poles around it collinear and evenly spaced).
Nurbs kinked()
{
    return clamped(3, {1, 1, 1, 2, 2, 2},
                   {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 2, 0}, {5, 3, 0}, {6, 3, 0},
                    {7, 3, 0}, {8, 2, 0}, {9, 0, 0}});
}

}  // namespace

TEST_F(Bspline, SplitAtEveryKnotOfFullMultiplicityWhenOneBreaks)
{
    List l;
    IgesEntity* other = l.add(110, 41, {0, 0, 0, 1, 0, 0});
    IgesEntity* e = l.add(126, 7, cf::params_126(kinked()));
    e->colour = 3;
    split_bspline_curves(l.head);
    ASSERT_EQ(e->type, IGS_BSPLINE_SPLIT);
    ASSERT_EQ(param_count(e->second), 3);
    IgesEntity* p = other->next->next;   // the pieces follow the last entity
    const double ranges[3][2] = {{0, 1 - 1e-8}, {1, 2 - 1e-8}, {2, 3 - 1e-8}};
    for (int k = 0; k < 3; ++k, p = p->next) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, IGS_BSPLINE_PIECE);
        EXPECT_EQ(p->seq, 42 + k);
        EXPECT_EQ(param_value(e->second, k + 1), 42.0 + k);
        EXPECT_EQ(p->params, e->params);   // shared, not copied
        EXPECT_EQ(p->colour, 3);
        EXPECT_EQ(param_value(p->second, 1), ranges[k][0]);
        EXPECT_EQ(param_value(p->second, 2), ranges[k][1]);
    }
    EXPECT_EQ(p, nullptr);

    // Each piece converts on its own range.
    const Nurbs c = kinked();
    p = other->next->next;
    for (int k = 0; k < 3; ++k, p = p->next) {
        char name[CNV_NAME_SIZE] = "P";
        int32_t count;
        Point3d* table;
        ASSERT_GT(igs_convert_bspline_curve(p, name, 1, &count, &table), 0);
        EXPECT_LE(deviation(c, ranges[k][0], ranges[k][1]), 0.001) << k;
    }
    // A piece whose range list has three values is not converted.
    IgesEntity* first = other->next->next;
    param_list_add(0.5, &first->second);
    char name[CNV_NAME_SIZE] = "P";
    int32_t count;
    Point3d* table;
    EXPECT_EQ(igs_convert_bspline_curve(first, name, 1, &count, &table), 0);
}

TEST_F(Bspline, NoSplitWithoutABreak)
{
    // Smooth at a double knot, smooth at a triple knot, and of degree 1.
    Nurbs dbl = clamped(3, {1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 0, 0}});
    Nurbs smooth = kinked();
    smooth.poles[4] = {4, -1, 0};   // (3, 0) between (2, 1) and (4, -1)
    Nurbs poly = clamped(1, {1}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    for (const Nurbs* c : {&dbl, &smooth, &poly}) {
        List l;
        IgesEntity* e = l.add(126, 1, cf::params_126(*c));
        int32_t next = 2;
        EXPECT_EQ(split_bspline_curve(e, &next), nullptr);
        EXPECT_EQ(e->type, 126);
        EXPECT_EQ(next, 2);
    }
}

TEST_F(Bspline, OffsetCurvesMakeNothing)
{
    IgesEntity* base = entity(110, {0, 0, 0, 1, 0, 0});
    IgesEntity* off = entity(130, {double(base->seq), 1, 0, 1, 0, 0, 0, 0, 1, 0, 1});
    index();
    EXPECT_EQ(igs_convert_offset_curve(off), 0);
    EXPECT_EQ(db_Record_Total(), 0);
}

TEST_F(Bspline, NearPointOnASpan)
{
    // fdescr 0..3: the straight curve from (0, 0, 0) to (1, 0, 0).
    const Point3d a = {0, 0, 0}, b = {1, 0, 0};
    crv_segment_poles(&a, &b, 0);
    crv_first_pole = 0;
    const Point3d near = {0.3, 0.0005, 0}, far = {0.3, 0.002, 0};
    EXPECT_EQ(crv_span_near_point(0, 0.9, &near), 1);
    EXPECT_EQ(crv_span_near_point(0, 0.0, &far), 0);
    unit_factor = 4.0;   // 0.001 x unit factor
    EXPECT_EQ(crv_span_near_point(0, 0.0, &far), 1);
}

TEST_F(Bspline, TheQuickSearchAnswersAsEveryStartValueWould)
{
    // Random spans and points around them, many within a few tolerances:
    // the pruned search in any order finds exactly what the twelve start
    // values of the check find in their order.
    uint32_t seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1 << 24);
    };
    int near = 0, far = 0;
    for (int k = 0; k < 3000; ++k) {
        for (int j = 0; j < 4; ++j) fdescr[j] = {rnd() * 4 - 2, rnd() * 2, rnd() * 0.1};
        crv_first_pole = 0;
        Point3d c;
        crv_eval_point(0, rnd() * 1.2 - 0.1, &c);
        const double r = 0.004 * rnd();
        const Point3d P = {c.x + r * (rnd() - 0.5), c.y + r * (rnd() - 0.5), c.z + r * (rnd() - 0.5)};
        bool spec = false;
        for (double t0 = 0.0; t0 < 1.1 && !spec; t0 += 0.1) spec = crv_span_near_point(0, t0, &P) != 0;
        double nearest = HUGE_VAL;
        EXPECT_EQ(bsp_span_near_any(0, &P, 1.1, rnd(), &nearest), spec) << k;
        double unused = HUGE_VAL;
        if (!bsp_span_may_reach(0, &P, &unused)) {
            EXPECT_FALSE(spec) << k;
        }
        ++(spec ? near : far);
    }
    EXPECT_GT(near, 300);
    EXPECT_GT(far, 300);
}

TEST_F(Bspline, FixedResamplingSamplesThePolesItIsGiven)
{
    // The caller leaves the poles of a quadratic Bezier arc in fdescr; what
    // fdescr1 holds is not looked at.
    const Point3d P[3] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    for (int k = 0; k < 3; ++k) fdescr[k] = P[k];
    for (int k = 0; k < 3; ++k) fdescr1[k] = {99, 99, 99};
    const double knots[6] = {0, 0, 0, 1, 1, 1};
    crv_start_tangent_on = crv_end_tangent_on = 1;
    ASSERT_EQ(bsp_resample_fixed(2, 2, knots + 2, 0, 1), bsp_sample_count(2) + 2);
    const std::vector<Point3d> Q(fdescr, fdescr + bsp_sample_count(2) + 2);
    cf::Nurbs c;
    c.K = 2;
    c.M = 2;
    c.knots.assign(knots, knots + 6);
    c.poles.assign(P, P + 3);
    c.weights = {1, 1, 1};
    for (int s = 0; s <= 40; ++s)
        EXPECT_LE(cf::curve_distance(Q, cf::nurbs_point(c, s / 40.0 - (s == 40 ? 1e-12 : 0))), 1e-3) << s;
    const double w[3] = {1, 2, 1};
    for (int k = 0; k < 3; ++k) fdescr[k] = P[k];
    EXPECT_EQ(bsp_resample_fixed_rational(2, 2, w, knots + 2, 0, 1), bsp_sample_count_rational(2) + 2);
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, 0);   // no scratch row stays
}
