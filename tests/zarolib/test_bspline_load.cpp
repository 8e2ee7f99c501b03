// Loading lists directly, element conversion, equalisation and the
// same-curve test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bspline_fixture.h"
#include "zarolib/bspline.h"
#include "zarolib/polyline.h"
#include "zarolib/v_elem.h"

using namespace bsptest;

namespace {

// Opens the protected end-point test.
class ProbeSpline : public Spline {
public:
    using Spline::start_end_on_spline;
};

// Loads a curve the way the DWG/DXF import does: init_db, then appends.
void load(Spline* s, const Curve& c, unsigned long n_cpts, unsigned long n_knots)
{
    // The weight list is requested only when the curve has weights. The counts passed here only
    // prepare room; what the spline finally holds is decided by the appends below, which is how a
    // test can leave a list too short.
    s->init_db(c.order, static_cast<short>(c.w.empty() ? 0 : BSP_RATIONAL), n_cpts, n_knots,
               c.w.empty() ? 0 : n_cpts);
    VLST *pts, *kn, *ws;
    s->get_data_lst(nullptr, nullptr, &pts, &kn, &ws);
    // The pointers lead to the spline's own lists, so these writes bypass its checks. Positions
    // start at 1, hence count + 1 is the next free place.
    for (double t : c.t) VLST_put(kn, VLST_count(kn) + 1, &t);
    for (const V_POINT& p : c.P) VLST_put(pts, VLST_count(pts) + 1, &p);
    for (double w : c.w) VLST_put(ws, VLST_count(ws) + 1, &w);
}

}  // namespace

TEST_F(SplineTest, InitDbPreparesTheLists)
{
    Spline s;
    s.init_db(4, 0, 0, 0, 0);
    EXPECT_EQ(s.order, 4);
    // Even with counts of zero there is room for one point, and for 1 + 4 = 5 knots at order 4.
    EXPECT_EQ(s.cpts.capacity, 1u);
    EXPECT_EQ(s.knots.capacity, 5u);
    EXPECT_FALSE(bsp_list_ready(&s.weights));

    Spline r;
    build(&r, quarter_circle());
    // Preparing a spline that already holds a curve must drop the old points, knots and weights.
    // Whether a weight list exists afterwards depends on the new flags alone, as the second call
    // without the rational flag shows.
    r.init_db(3, BSP_RATIONAL, 3, 6, 3);
    EXPECT_EQ(r.cpt_count(), 0);
    EXPECT_EQ(r.knot_count(), 0);
    EXPECT_TRUE(bsp_list_ready(&r.weights));
    EXPECT_EQ(r.weight_count(), 0);
    r.init_db(3, 0, 3, 6, 0);
    EXPECT_FALSE(bsp_list_ready(&r.weights));

    // A count read from a damaged file sets up no more than the class can count.
    Spline big;
    big.init_db(4, 0, 4000000000ul, 4000000004ul, 4000000000ul);
    // 32767 is the largest value of a short, the type in which the class reports its counts.
    EXPECT_LE(big.cpts.capacity, 32767u);
    EXPECT_LE(big.weights.capacity, 32767u);

    short order = 0, flags = 0;
    VLST *p = nullptr, *k = nullptr, *w = nullptr;
    // Every output is optional; this call only has to cope with null pointers throughout.
    r.get_data_lst(nullptr, nullptr, nullptr, nullptr, nullptr);
    r.get_data_lst(&order, &flags, &p, &k, &w);
    EXPECT_EQ(order, 3);
    EXPECT_EQ(p, &r.cpts);
    EXPECT_EQ(k, &r.knots);
    EXPECT_EQ(w, &r.weights);
}

TEST_F(SplineTest, LoadedListsAreCheckedBeforeUse)
{
    const Curve good = quarter_circle();
    Spline ok;
    load(&ok, good, 3, 6);
    EXPECT_EQ(ok.lists_fit(), 1);
    EXPECT_EQ(ok.identical(&ok), 4);

    struct Row {
        const char* name;
        Curve c;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Where possible a row breaks one rule and keeps the others. With order 0, three points and
    // three knots still fit together, and 43 knots match three points at order 40, so the order
    // has to be rejected for its own sake.
    const Row rows[] = {
        {"a knot short", {3, good.P, {0, 0, 0, 1, 1}, good.w, 0}},
        {"a weight short", {3, good.P, good.t, {1, 0.7}, 0}},
        {"decreasing knots", {3, good.P, {0, 0, 0.5, 0.2, 1, 1}, good.w, 0}},
        {"order 0", {0, good.P, {0, 0, 1}, good.w, 0}},
        {"order beyond the evaluation", {40, good.P, std::vector<double>(43, 0.0), good.w, 0}},
        {"fewer points than the order", {3, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 0, 1, 1}, {1, 1}, 0}},
        {"not a number", {3, {{0, 0, 0}, {nan, 1, 0}, {0, 1, 0}}, good.t, good.w, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s, other;
        load(&s, row.c, row.c.P.size(), row.c.t.size());
        build(&other, clamped_cubic());
        EXPECT_EQ(s.lists_fit(), 0);
        EXPECT_EQ(s.error, BSP_ERR_SIZES);
        // Cleared so that the code checked after equalise was set anew and is not left over from
        // lists_fit.
        s.error = 0;
        EXPECT_EQ(s.change_degree(5), 0);
        EXPECT_EQ(s.equalise(&other), 0);
        EXPECT_EQ(s.error, BSP_ERR_SIZES);
        EXPECT_EQ(s.identical(&other), 0);
        EXPECT_EQ(other.identical(&s), 0);
        EXPECT_EQ(other.concatonate(&s, 0), 0);
        EXPECT_EQ(other.error, BSP_ERR_SIZES);
        // A refused join must leave the receiving spline as it was, with its six control points.
        EXPECT_EQ(other.cpt_count(), 6);
    }
    // A hole in a list is no value.
    Spline holed;
    load(&holed, good, 3, 6);
    // Deleting leaves a gap at position 4 and does not move the later knots up.
    VLST_delete(&holed.knots, 4);
    EXPECT_EQ(holed.lists_fit(), 0);
}

TEST_F(SplineTest, ElementsToSplines)
{
    struct Row {
        const char* name;
        short type;
        short result;
        size_t cpts;
    };
    const Row rows[] = {
        {"segment", V_ELEM_SEGM, 1, 4},      {"circle", V_ELEM_CIRCLE, 1, 7},
        {"arc", V_ELEM_ARC, 1, 4},           {"ellipse", V_ELEM_ELLIPSE, 1, 7},
        {"elliptical arc", V_ELEM_ELLIPTICALARC, 1, 4}, {"spline", V_ELEM_SPLINE, 1, 6},
        {"polyline", V_ELEM_POLYLINE, 1, 3}, {"point", V_ELEM_POINT, 0, 2},
        {"line", V_ELEM_LINE, 0, 2},         {"text", V_ELEM_TEXT, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        V_ELEMENT e;
        e.type = row.type;
        switch (row.type) {
        case V_ELEM_SEGM: e.segm = {{0, 0, 0}, {3, 0, 0}}; break;
        case V_ELEM_CIRCLE: e.circle = {{0, 0, 0}, 1, {0, 0, 1}}; break;
        case V_ELEM_ARC: e.arc = {{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}; break;
        case V_ELEM_ELLIPSE: e.ellipse = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1}; break;
        case V_ELEM_ELLIPTICALARC: e.ellarc = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1, {2, 0, 0}, {0, 1, 0}}; break;
        case V_ELEM_SPLINE: build(&e.spline, clamped_cubic()); break;
        case V_ELEM_POLYLINE: {
            List<V_POINT> pts;
            pts.append({0, 0, 0});
            pts.append({1, 0, 0});
            pts.append({1, 2, 0});
            e.polyline.create(&pts, 0);
            break;
        }
        // Point, line and text share this branch, since none of them can be converted and only the
        // type matters.
        default: e.point = {1, 2, 3}; break;
        }
        Spline s;
        // A recognisable curve with two points goes in first. On success it must be replaced; on
        // refusal its two points, the first at (9, 9, 9), must still be there.
        build(&s, {2, {{9, 9, 9}, {8, 8, 8}}, {0, 0, 1, 1}, {}, 0});
        EXPECT_EQ(convert_E_Bsp(&e, &s), row.result);
        EXPECT_EQ(points_of(s).size(), row.cpts);
        if (row.result == 0) {
            EXPECT_EQ(dist(points_of(s)[0], {9, 9, 9}), 0.0);  // untouched
        }
    }
    // The polyline as a degree-1 spline through its points, closed by its first again.
    V_ELEMENT e;
    e.type = V_ELEM_POLYLINE;
    List<V_POINT> pts;
    for (const V_POINT& p : std::vector<V_POINT>{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}) pts.append(p);
    e.polyline.create(&pts, 1);
    Spline s;
    ASSERT_EQ(convert_E_Bsp(&e, &s), 1);
    EXPECT_EQ(s.order, 2);
    const Curve c = to_curve(s);
    ASSERT_EQ(c.P.size(), 4u);
    EXPECT_EQ(dist(c.P.back(), {0, 0, 0}), 0.0);
    // The sides are 2, 1 and sqrt 5 long, yet the knots are evenly spaced: each segment gets an
    // equal share of the parameter range, whatever its length.
    EXPECT_EQ(c.t, (std::vector<double>{0, 0, 1.0 / 3, 2.0 / 3, 1, 1}));
    Polyline none;
    EXPECT_EQ(none.convert_to_spline(&s), 0);
}

TEST_F(SplineTest, CoplanarSplines)
{
    Spline a, b, c, line;
    build(&a, {3, {{0, 0, 1}, {1, 2, 1}, {3, 0, 1}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    // Other points, another point count and another place, but still z = 1: only the plane
    // decides, not the shape.
    build(&b, {3, {{5, 5, 1}, {6, 7, 1}, {8, 5, 1}, {9, 9, 1}}, {0, 0, 0, 0.5, 1, 1, 1}, {}, 0});
    build(&c, {3, {{0, 0, 2}, {1, 2, 2}, {3, 0, 2}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    build(&line, {3, {{0, 0, 1}, {1, 0, 1}, {3, 0, 1}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    EXPECT_EQ(coplaner(&a, &b), 1);
    EXPECT_EQ(coplaner(&a, &c), 0);  // a parallel plane
    EXPECT_EQ(coplaner(&a, &line), 0);  // a straight spline has no plane
}

TEST_F(SplineTest, EqualiseKeepsBothShapes)
{
    for (const NamedCurve& row : shape_curves()) {
        SCOPED_TRACE(row.name);
        Spline s, other;
        build(&s, row.c);
        const Curve partner{4, {{0, 0, 0}, {2, 1, 0}, {3, -1, 0}, {5, 2, 1}, {6, 0, 0}},
                            {0, 0, 0, 0, 0.25, 1, 1, 1, 1}, {}, 0};
        build(&other, partner);
        // Changes both splines, which is why each is compared with its own source curve
        // afterwards.
        ASSERT_EQ(s.equalise(&other), 1);
        EXPECT_EQ(s.order, other.order);
        EXPECT_EQ(s.is_rational(), other.is_rational());
        ASSERT_EQ(knots_of(s).size(), knots_of(other).size());
        for (size_t i = 0; i < knots_of(s).size(); ++i)
            EXPECT_NEAR(knots_of(s)[i], knots_of(other)[i], 1e-12) << i;
        double a, b;
        curve_range(row.c, &a, &b);
        expect_same_shape(s, row.c, a, b);
        expect_same_shape(other, partner, 0.0, 1.0);
    }
}

TEST_F(SplineTest, EqualiseCases)
{
    // Interior knots {0.5} and {0.25, 0.5}: both get {0.25, 0.5}.
    Spline a, b;
    build(&a, {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}, {4, 1, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0});
    build(&b, {4, {{0, 1, 0}, {1, 3, 0}, {2, 2, 0}, {3, 1, 0}, {4, 2, 0}, {5, 0, 0}},
               {0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1}, {}, 0});
    ASSERT_EQ(a.equalise(&b), 1);
    // The first curve gains 0.25 and the second already has both values. The shared 0.5 is not
    // doubled, as the multiplicity needed is the larger of the two and not their sum.
    EXPECT_EQ(knots_of(a), (std::vector<double>{0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1}));
    EXPECT_EQ(knots_of(b), knots_of(a));

    // A quadratic against a cubic is raised; rational against plain makes both rational.
    Spline q, c;
    build(&q, quarter_circle());
    build(&c, clamped_cubic());
    // The call goes through the cubic, but the work falls on both sides: the quadratic argument is
    // raised to order 4, while the cubic receives weights of 1, which leave its shape unchanged.
    ASSERT_EQ(c.equalise(&q), 1);
    EXPECT_EQ(q.order, 4);
    EXPECT_TRUE(c.is_rational());
    for (double w : weights_of(c)) EXPECT_EQ(w, 1.0);

    Spline p, n;
    build(&p, {3, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {2, -2, 0}, {0, 0, 0}, {2, 3, 0}},
               {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {}, BSP_PERIODIC});
    build(&n, quarter_circle());
    // A periodic spline and a clamped one are not brought together; the call is refused with its
    // own error code.
    EXPECT_EQ(p.equalise(&n), 0);
    EXPECT_EQ(p.error, BSP_ERR_EQUALISE);
}

TEST_F(SplineTest, IdenticalCurves)
{
    struct Row {
        const char* name;
        Curve a;
    };
    const Row rows[] = {
        {"cubic", clamped_cubic()},
        {"rational with unequal weights", {4, clamped_cubic().P, clamped_cubic().t, {1, 2, 0.5, 1.5, 3, 1}, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s, copy, rev, moved;
        build(&s, row.a);
        build(&copy, row.a);
        build(&rev, row.a);
        rev.reverse();
        Curve m = row.a;
        // Shifts the first interior knot by ten tolerances and leaves the control points alone, so
        // a comparison that looked only at points would miss the difference.
        m.t[4] += 10 * zarotoll.knot;
        build(&moved, m);
        // The result tells the direction too: 4 means the same curve run the same way, 5 the same
        // curve reversed and 0 a different one.
        EXPECT_EQ(s.identical(&s), 4);
        EXPECT_EQ(s.identical(&copy), 4);
        EXPECT_EQ(s.identical(&rev), 5);
        EXPECT_EQ(s.identical(&moved), 0);
    }
    // Uniform weights describe the curve without weights.
    Spline plain, weighted;
    build(&plain, clamped_cubic());
    build(&weighted, {4, clamped_cubic().P, clamped_cubic().t, std::vector<double>(6, 2.0), 0});
    // A common factor cancels, since the sum of 2 N P over the sum of 2 N is the plain curve. The
    // test runs both ways because either side may be the one without weights.
    EXPECT_EQ(plain.identical(&weighted), 4);
    EXPECT_EQ(weighted.identical(&plain), 4);

    // Before a start every tolerance is 0: equal values still agree.
    zarotoll = V_TOLERANCE{};
    Spline r1, r2;
    build(&r1, quarter_circle());
    build(&r2, quarter_circle());
    // With a tolerance of 0 a difference of exactly 0 has to pass, so the comparison must include
    // its bound.
    EXPECT_EQ(r1.identical(&r2), 4);
}

TEST_F(SplineTest, EndPointsOnASpline)
{
    ProbeSpline s;
    build(&s, clamped_cubic());
    VLST found;
    VLST_clear(&found);
    VLST_init(&found, sizeof(V_POINT), 2);
    V_POINT on = reference(clamped_cubic(), 0.4).c;
    V_POINT off{on.x, on.y + 0.01, on.z};
    // Of the two candidates only the one lying on the curve goes into the list. The second is
    // moved by 0.01 in y, far more than the 1e-6 allowed for the stored point below.
    s.start_end_on_spline(&on, &off, &found);
    ASSERT_EQ(VLST_count(&found), 1u);
    V_POINT got;
    VLST_get(&found, 1, &got);
    EXPECT_LT(dist(got, on), 1e-6);
    VLST_free(&found);
}
