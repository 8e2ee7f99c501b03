// Evaluation and queries of Spline, checked against the recursive reference
// evaluator of the fixture and against closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/List.h"
#include "zarolib/bspline.h"

using namespace bsptest;

namespace {

// Checks evaluation, projection, length, boxes, reversal and matrix output of splines. Tests build
// a Spline from a plain Curve record and compare its answers with the fixture's reference function
// on the same record, with geometry known in closed form, or with a dense search. The table of
// curves is shared, and some tests pick rows from it by position. Limits depend on the global
// zarotoll, which two tests overwrite before they measure. The class here makes closest_point
// public so that a test can call it on an interval of its choice.
class Exposed : public Spline {
public:
    using Spline::closest_point;
};

struct EvalCase {
    const char* name;
    Curve curve;
};

// Other tests use rows 6 (periodic uniform) and 8 (rational cubic) by index, so new rows belong at
// the end. Each row needs as many knots as points plus order: degree 7 has 9 + 8 = 17.
std::vector<EvalCase> eval_cases()
{
    const double h = std::sqrt(0.5);
    return {
        {"clamped cubic", clamped_cubic()},
        {"degree 1", {2, {{0, 0, 0}, {1, 1, 0}, {3, 0, 2}}, {0, 0, 0.4, 1, 1}, {}, 0}},
        {"degree 7",
         {8,
          {{0, 0, 0}, {1, 3, 0}, {2, -1, 1}, {3, 2, 2}, {4, 0, 0}, {5, 4, 1}, {6, -2, 0}, {7, 1, 3}, {8, 0, 0}},
          {0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1, 1, 1},
          {},
          0}},
        {"double interior knot",
         {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}, {4, -1, 0}, {5, 1, 2}}, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, {}, 0}},
        {"coincident control points",
         {4, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 0, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {}, 0}},
        {"unclamped, knots kept",
         {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 0}, {4, 0, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, BSP_KEEP_KNOTS}},
        {"periodic uniform",
         {3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {0, 0, 0}, {1, 2, 0}}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, BSP_PERIODIC | BSP_KEEP_KNOTS}},
        {"rational quadratic", quarter_circle()},
        {"rational cubic",
         {4, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}, {5, -1, 0}}, {0, 0, 0, 0, 0.3, 1, 1, 1, 1}, {1, 2, 0.5, 3, 1}, 0}},
        {"rational, weights near the tolerance",
         {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 0, 0, 0.5, 1, 1, 1}, {1, 2e-9, h, 1}, 0}},
    };
}

}  // namespace

TEST_F(SplineTest, PointAndDerivativesMatchTheRecursiveEvaluator)
{
    for (const EvalCase& ec : eval_cases()) {
        SCOPED_TRACE(ec.name);
        Spline s;
        build(&s, ec.curve);
        double a = 0, b = 0;
        s.get_knot_start_end_intervals(&a, &b);
        if (ec.curve.flags & BSP_PERIODIC) {
            // With order 3 and knots 0 to 7 this gives the range 2 to 5. The last two control
            // points repeat the first two, so the curve closes over it.
            a = ec.curve.t[ec.curve.order - 1];
            b = ec.curve.t[ec.curve.t.size() - ec.curve.order];
        } else {
            // An unclamped curve has its full set of basis functions just between these two knots,
            // so the range is cut to them before it is compared.
            a = std::max(a, ec.curve.t[ec.curve.order - 1]);
            b = std::min(b, ec.curve.t[ec.curve.P.size()]);
        }
        for (int i = 0; i < 37; ++i) {
            // The fractions run from 0.31 / 37.5 = 0.008 to 36.31 / 37.5 = 0.968, clear of both
            // ends, whose special treatment has its own test.
            const double u = a + (b - a) * (i + 0.31) / 37.5;
            V_POINT p;
            V_VECTOR d1, d2;
            ASSERT_TRUE(s.point_derivatives(u, &p, &d1, &d2)) << u;
            const RefPoint r = reference(ec.curve, u);
            // Large derivatives carry large rounding errors, so the limits grow with them; they
            // also loosen from point to first to second derivative.
            const double scale = 1.0 + norm(r.d1) + norm(r.d2);
            EXPECT_LT(dist(p, r.c), 1e-11 * scale) << u;
            EXPECT_LT(vdist(d1, r.d1), 1e-9 * scale) << u;
            EXPECT_LT(vdist(d2, r.d2), 1e-8 * scale) << u;
        }
    }
}

// The span is found by halving: at every knot, just below and just above it,
// the span must be the half-open one [t(j), t(j + 1)) that holds the
// parameter, as the recursive evaluator takes it; a knot of full
// multiplicity where the curve jumps tells the two sides apart. Below t(k) a
// curve is evaluated at t(k), at and beyond t(n + 1) on its last non-empty
// span a knot tolerance before it.
TEST_F(SplineTest, SpanAtEveryKnotAndItsNeighbours)
{
    // The seed makes the polygons differ while each run still sees the same points. Neighbouring
    // points are distinct because x grows by 1.
    auto polygon = [](int n, int seed) {
        std::vector<V_POINT> P;
        for (int i = 0; i < n; ++i)
            P.push_back({static_cast<double>(i), std::sin(1.3 * i + seed), std::cos(0.7 * i * seed)});
        return P;
    };
    // Degree 1 with 2,000 points: runs of one to two equal knots, uneven gaps.
    Curve big{2, polygon(2000, 3), {0, 0}, {}, 0};
    for (int i = 1; big.t.size() < 2000; ++i) {
        // The values keep rising, as a knot list must: a step is at least 0.37 - 0.2 * 2 *
        // sin(0.5), about 0.18.
        const double v = i * 0.37 + 0.2 * std::sin(i);
        big.t.push_back(v);
        // Every seventh value is doubled; the size check keeps the second copy from overshooting
        // 2000.
        if (i % 7 == 0 && big.t.size() < 2000) big.t.push_back(v);
    }
    big.t.push_back(big.t.back() + 1);
    big.t.push_back(big.t.back());
    const EvalCase cases[] = {
        {"cubic, interior multiplicities 1 to 4",
         {4, polygon(14, 1), {0, 0, 0, 0, 0.2, 0.4, 0.4, 0.6, 0.6, 0.6, 0.8, 0.8, 0.8, 0.8, 1, 1, 1, 1}, {}, 0}},
        {"degree 1, a double knot", {2, polygon(6, 2), {0, 0, 0.3, 0.5, 0.5, 0.7, 1, 1}, {}, 0}},
        {"unclamped quadratic", {3, polygon(5, 4), {0, 1, 2, 2, 3, 4, 5, 6}, {}, BSP_KEEP_KNOTS}},
        {"degree 1, 2000 points", big},
    };
    const double ktol = zarotoll.knot;
    for (const EvalCase& ec : cases) {
        SCOPED_TRACE(ec.name);
        const Curve& c = ec.curve;
        ASSERT_EQ(c.t.size(), c.P.size() + static_cast<size_t>(c.order));
        Spline s;
        build(&s, c);
        double a = 0, b = 0;
        ASSERT_TRUE(s.get_knot_start_end_intervals(&a, &b));
        const double lo = c.t[static_cast<size_t>(c.order - 1)], hi = c.t[c.P.size()];
        for (double knot : c.t) {
            // nextafter gives the adjacent double on either side, the closest a parameter can come
            // to a knot without being equal to it.
            for (double u : {std::nextafter(knot, -1e300), knot, std::nextafter(knot, 1e300)}) {
                // Parameters outside the reported range are refused by the spline, so there is
                // nothing to compare.
                if (u < a || u > b) continue;
                // For the unclamped quadratic, lo is t[2] = 2 and hi is t[5] = 4, so a u of 5
                // within the range is compared at 4 less the knot tolerance.
                const double v = u < lo ? lo : (u >= hi ? hi - ktol : u);
                V_POINT p;
                V_VECTOR d1, d2;
                ASSERT_TRUE(s.point_derivatives(u, &p, &d1, &d2)) << u;
                const RefPoint r = reference(c, v);
                const double scale = 1.0 + norm(r.d1) + norm(r.d2);
                ASSERT_LT(dist(p, r.c), 1e-11 * scale) << u;
                ASSERT_LT(vdist(d1, r.d1), 1e-9 * scale) << u;
                ASSERT_LT(vdist(d2, r.d2), 1e-8 * scale) << u;
            }
        }
    }
}

TEST_F(SplineTest, RationalDerivativeAgreesWithFiniteDifferences)
{
    const Curve c = eval_cases()[8].curve;
    Spline s;
    build(&s, c);
    const double h = 1e-6;
    // These parameters stay away from the interior knot 0.3, so u - h and u + h lie in the same
    // span and the difference does not straddle a joint.
    for (double u : {0.1, 0.35, 0.62, 0.9}) {
        V_POINT p, pm, pp;
        V_VECTOR d1, d2, e1, e2;
        ASSERT_TRUE(s.point_derivatives(u, &p, &d1, &d2));
        ASSERT_TRUE(s.point_derivatives(u - h, &pm, &e1, nullptr));
        ASSERT_TRUE(s.point_derivatives(u + h, &pp, &e2, nullptr));
        const V_VECTOR fd{(pp.x - pm.x) / (2 * h), (pp.y - pm.y) / (2 * h), (pp.z - pm.z) / (2 * h)};
        // Differences of first derivatives are divided by h once. Second differences of points
        // would be divided by h squared, 1e-12, and drown in rounding.
        const V_VECTOR fd2{(e2.x - e1.x) / (2 * h), (e2.y - e1.y) / (2 * h), (e2.z - e1.z) / (2 * h)};
        EXPECT_LT(vdist(d1, fd), 1e-5 * (1 + norm(d1)));
        EXPECT_LT(vdist(d2, fd2), 1e-4 * (1 + norm(d2)));
    }
}

TEST_F(SplineTest, QuarterCircleLiesOnItsCircle)
{
    Spline s;
    build(&s, quarter_circle());
    for (int i = 0; i <= 100; ++i) {
        const double u = i / 100.0;
        V_POINT p;
        V_VECTOR d1;
        ASSERT_TRUE(s.point_derivatives(u, &p, &d1, nullptr));
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << u;
        EXPECT_NEAR(p.x * d1.x + p.y * d1.y, 0.0, 1e-9) << u;  // tangent to the circle
    }
    V_FRENET_FRAME f;
    ASSERT_TRUE(s.frenet_frame(0.4, &f));
    // A unit circle has curvature 1, and a counter-clockwise run in the xy plane has its binormal
    // along +z.
    EXPECT_NEAR(f.curvature, 1.0, 1e-9);
    EXPECT_NEAR(f.normal.x, -f.point.x, 1e-9);  // towards the centre
    EXPECT_NEAR(f.binormal.z, 1.0, 1e-9);
}

TEST_F(SplineTest, ParameterOutsideTheRangeFailsAndWritesNothing)
{
    Spline s;
    build(&s, clamped_cubic());
    // The value 7 is a marker: if it survives, the failed call has not touched the outputs.
    V_POINT p{7, 7, 7};
    V_VECTOR d1{7, 7, 7};
    // NaN belongs in the list because each ordered comparison with it is false, so a plain test
    // for below or above the range would let it through.
    for (double u : {-0.01, 1.01, std::nan("")}) {
        EXPECT_EQ(s.point_derivatives(u, &p, &d1, nullptr), 0);
        EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
        EXPECT_EQ(p.x, 7.0);
        EXPECT_EQ(d1.y, 7.0);
    }
    V_FRENET_FRAME f;
    EXPECT_EQ(s.frenet_frame(2.0, &f), 0);
    // Unlike point_derivatives, a failed frame call does write: it records the parameter and sets
    // the curvature to 0.
    EXPECT_EQ(f.param, 2.0);
    EXPECT_EQ(f.curvature, 0.0);
}

TEST_F(SplineTest, EndOfTheRange)
{
    Spline s;
    build(&s, clamped_cubic());
    V_POINT p;
    ASSERT_TRUE(s.point_derivatives(1.0, &p, nullptr, nullptr));
    // The end is evaluated a knot tolerance before the last knot, so the match is close but not
    // exact.
    EXPECT_LT(dist(p, {7, 1, 0}), 1e-6);

    Curve pc = eval_cases()[6].curve;
    Spline per;
    build(&per, pc);
    V_POINT start, end, at_start;
    ASSERT_TRUE(per.point_derivatives(pc.t[2], &at_start, nullptr, nullptr));
    ASSERT_TRUE(per.point_derivatives(pc.t[5], &p, nullptr, nullptr));
    // At the end of a periodic range the start point itself is expected, hence the exact zero; a
    // point read slightly before the end would differ from it.
    EXPECT_EQ(dist(p, at_start), 0.0);
    // The return value is 0 here although both points are filled in, so it must not be read as a
    // sign that they are unset.
    EXPECT_EQ(per.get_start_end_point(&start, &end), 0);
    EXPECT_EQ(dist(start, at_start), 0.0);
    EXPECT_EQ(dist(end, at_start), 0.0);
}

TEST_F(SplineTest, StraightSplineHasNoCurvature)
{
    Spline s;
    // Evenly spaced points on a line make the second derivative zero. The normal then has no
    // direction and must come back as a zero vector, not as the result of dividing by zero.
    build(&s, {4, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0});
    V_FRENET_FRAME f;
    ASSERT_TRUE(s.frenet_frame(0.3, &f));
    EXPECT_EQ(f.curvature, 0.0);
    EXPECT_EQ(norm(f.normal), 0.0);
    EXPECT_EQ(norm(f.binormal), 0.0);
    EXPECT_NEAR(f.tangent.x, 1 / std::sqrt(3.0), 1e-12);
}

TEST_F(SplineTest, ProjectionReportsTheCurvesOwnParameters)
{
    // Knots kept on [2, 5]: the ends answer 2 and 5, not 0 and 1.
    Spline s;
    build(&s, {4, {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}}, {2, 2, 2, 2, 5, 5, 5, 5}, {}, BSP_KEEP_KNOTS});
    V_POINT foot;
    double u = -1, d = -1;
    V_POINT start{0, 0, 0}, end{4, 0, 0};
    ASSERT_TRUE(s.project_point_onto(&start, &foot, &d, &u, nullptr));
    // The ends are compared for equality: the reported parameter is the end knot itself, not a
    // value a tolerance inside it.
    EXPECT_EQ(u, 2.0);
    ASSERT_TRUE(s.project_point_onto(&end, &foot, &d, &u, nullptr));
    EXPECT_EQ(u, 5.0);

    // An open start begins at knot k, not at the first knot.
    Spline open;
    build(&open, {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 1, 2, 3, 4, 4, 4}, {}, BSP_KEEP_KNOTS | BSP_OPEN_START});
    V_POINT first;
    ASSERT_TRUE(open.point_derivatives(2.0, &first, nullptr, nullptr));
    ASSERT_TRUE(open.project_point_onto(&first, &foot, &d, &u, nullptr));
    EXPECT_EQ(u, 2.0);

    // Off the curve: the foot agrees with a dense search.
    V_POINT q{2.2, 3.0, 0.5};
    ASSERT_TRUE(s.project_point_onto(&q, &foot, &d, &u, nullptr));
    // The brute-force minimum uses parameter steps of 1e-4. Near the foot the distance changes
    // with the square of the offset, so such a step is fine enough for the limit of 1e-6.
    double best = 1e300;
    for (int i = 0; i <= 30000; ++i) {
        V_POINT p;
        s.point_derivatives(2.0 + 3.0 * i / 30000, &p, nullptr, nullptr);
        best = std::min(best, dist(p, q));
    }
    EXPECT_NEAR(d, best, 1e-6);
    EXPECT_NEAR(dist(foot, q), d, 1e-12);
    // The foot must lie strictly inside, which rules out an answer that merely picked an end of
    // the curve.
    EXPECT_GT(u, 2.0);
    EXPECT_LT(u, 5.0);
}

TEST_F(SplineTest, ClosestPointGivesUpOnAnIntervalWithoutFoot)
{
    Exposed s;
    build(&s, clamped_cubic());
    V_POINT far{-10, 0, 0};  // its foot is the start, outside [0.5, 0.9]
    double u = -1;
    EXPECT_EQ(s.closest_point(&far, 0.5, 0.9, &u), 0);
    // The parameter is left as it was when the search fails, so callers have to look at the return
    // value first.
    EXPECT_EQ(u, -1.0);
}

TEST_F(SplineTest, PlaneOfCollinearAndPlanarSplines)
{
    Spline line, tri;
    // Three points on one line lie in infinitely many planes, so no single plane can be reported.
    build(&line, {3, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    build(&tri, {3, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}, {0, 0, 0, 1, 1, 1}, {}, 0});
    V_PLANE pl;
    EXPECT_EQ(line.plane(&pl), 0);
    ASSERT_EQ(tri.plane(&pl), 1);
    // The sign of the normal is left open, since either side of the plane describes it equally
    // well.
    EXPECT_NEAR(std::fabs(pl.normal.z), 1.0, 1e-12);
    EXPECT_NEAR(pl.point.z, 1.0, 1e-12);
}

TEST_F(SplineTest, ReverseRunsTheCurveBackwardsAndTwiceRestores)
{
    // This row is lopsided on purpose for the check: its interior knot 0.3 must move to 0.7, and
    // its weights 1, 2, 0.5, 3, 1 read differently backwards, so a list left unreversed would
    // show.
    Curve c = eval_cases()[8].curve;
    Spline s;
    build(&s, c);
    Spline r(s);
    r.reverse();
    for (double u : {0.0, 0.2, 0.5, 0.77}) {
        V_POINT a, b;
        ASSERT_TRUE(s.point_derivatives(u, &a, nullptr, nullptr));
        ASSERT_TRUE(r.point_derivatives(1.0 - u, &b, nullptr, nullptr));
        EXPECT_LT(dist(a, b), 1e-7);  // the ends are read a knot tolerance inside
    }
    r.reverse();
    const std::vector<double> t = knots_of(r);
    ASSERT_EQ(t.size(), c.t.size());
    // The knots may differ in the last digits, since 1 - (1 - 0.3) need not round back to 0.3,
    // while weights and points are merely reordered and must match exactly.
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.t[i], 1e-15);
    std::vector<double> w;
    bsp_load_doubles(&r.weights, &w);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(dist(points_of(r)[1], c.P[1]), 0.0);
}

TEST_F(SplineTest, LengthOfClosedForms)
{
    // The length is measured within a chord error, so this is tightened before the results are
    // held to 1e-5 and 1e-6.
    zarotoll.chord_error = 1e-7;
    Spline arc, seg;
    build(&arc, quarter_circle());
    build(&seg, {2, {{0, 0, 0}, {3, 4, 0}}, {0, 0, 1, 1}, {}, 0});
    EXPECT_NEAR(arc.length(nullptr, nullptr), M_PI / 2, 1e-5);
    EXPECT_NEAR(seg.length(nullptr, nullptr), 5.0, 1e-6);
    V_POINT mid{1.5, 2.0, 0.0}, end{3, 4, 0};
    // From the middle (1.5, 2) to the end is half of the 3-4-5 hypotenuse.
    EXPECT_NEAR(seg.length(&mid, &end), 2.5, 1e-6);
}

TEST_F(SplineTest, BoxBetweenParametersHoldsTheCurveTightly)
{
    // A rational curve is boxed through its standard form, so within that
    // form's chord limit; the others exactly (the range's end is evaluated a
    // knot tolerance inside).
    struct Row {
        const char* name;
        Curve c;
        double u1, u2;
        double slack;
    };
    const Row rows[] = {
        {"cubic", clamped_cubic(), 0.1, 0.9, 1e-8},
        {"quadratic with an interior extreme", {3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 0, 0, 1, 1, 1}, {}, 0}, 0.0, 1.0, 1e-8},
        {"rational", quarter_circle(), 0.2, 0.8, zarotoll.std_chord_error},
        {"rational cubic", {4, {{0, 0, 0}, {1, 3, 0}, {3, 3, 1}, {4, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 4, 0.5, 1}, 0}, 0.05, 0.95, zarotoll.std_chord_error},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Spline s;
        build(&s, row.c);
        V_BOUNDS box;
        s.bbox(row.u1, row.u2, &box);
        // Starts inside out, so that the first sample replaces both corners.
        V_BOUNDS seen{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
        for (int i = 0; i <= 4000; ++i) {
            const V_POINT p = reference(row.c, row.u1 + (row.u2 - row.u1) * i / 4000).c;
            seen.min = {std::min(seen.min.x, p.x), std::min(seen.min.y, p.y), std::min(seen.min.z, p.z)};
            seen.max = {std::max(seen.max.x, p.x), std::max(seen.max.y, p.y), std::max(seen.max.z, p.z)};
        }
        // Holds every sample, and is tight (sampling is fine enough to 1e-6).
        const double tight = std::max(row.slack, 1e-6);
        // These six checks are one-sided: the box may not cut off any sample by more than the
        // slack.
        EXPECT_LE(box.min.x, seen.min.x + row.slack);
        EXPECT_LE(box.min.y, seen.min.y + row.slack);
        EXPECT_LE(box.min.z, seen.min.z + row.slack);
        EXPECT_GE(box.max.x, seen.max.x - row.slack);
        EXPECT_GE(box.max.y, seen.max.y - row.slack);
        EXPECT_GE(box.max.z, seen.max.z - row.slack);
        // The two-sided checks reject a box that is too generous. The quadratic peaks at y = 2 *
        // 0.5 * 0.5 * 1 = 0.5 while its control points reach 1, so their plain hull would pass
        // above and fail here.
        EXPECT_NEAR(box.min.x, seen.min.x, tight);
        EXPECT_NEAR(box.min.y, seen.min.y, tight);
        EXPECT_NEAR(box.max.x, seen.max.x, tight);
        EXPECT_NEAR(box.max.y, seen.max.y, tight);
        EXPECT_NEAR(box.max.z, seen.max.z, tight);
    }
    // A periodic rational spline keeps the hull of its piece's control points.
    Spline p;
    build(&p, {3, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {2, -2, 0}, {0, 0, 0}, {2, 3, 0}},
               {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, {1, 2, 1, 2, 1, 2}, BSP_PERIODIC});
    V_BOUNDS box, hull;
    p.bbox(0.3, 0.6, &box);
    Spline piece;
    // Cutting out the same range gives the control points whose hull is expected, so the two boxes
    // can be compared for equality.
    ASSERT_EQ(p.extract(0.3, 0.6, &piece), 1);
    piece.bbox(&hull);
    EXPECT_EQ(box.min.x, hull.min.x);
    EXPECT_EQ(box.max.y, hull.max.y);
    EXPECT_TRUE(p.is_rational());
}

TEST_F(SplineTest, CornerPoints)
{
    // A triple interior knot at a corner of the polygon.
    Spline s;
    build(&s, {4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 2, 0}, {5, 2, 0}, {6, 0, 0}},
               {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0});
    List<V_POINT> pts;
    // The three points are start, corner and end. At order 4 a triple knot makes the curve pass
    // through control point (3, 0, 0), where the direction turns from (1, -1) to (1, 2).
    ASSERT_EQ(s.get_points(&pts), 3);
    V_POINT corner;
    // Positions in the list count from 1, so 2 is the middle one.
    ASSERT_TRUE(pts.get(2, corner));
    EXPECT_EQ(dist(corner, {3, 0, 0}), 0.0);
    double u = -1;
    V_POINT foot;
    ASSERT_TRUE(s.project_point_onto(&corner, &foot, nullptr, &u, nullptr));
    EXPECT_EQ(u, 0.5);
}

TEST_F(SplineTest, QueriesWorkBeforeTolerancesAreFilled)
{
    Spline s;
    build(&s, clamped_cubic());
    // Baselines are taken while the tolerances are still filled, because the lines after the reset
    // compare against them.
    const double len_filled = s.length(nullptr, nullptr);
    V_POINT q{3, 1, 0}, foot_filled, foot;
    double d_filled, d;
    ASSERT_EQ(s.project_point_onto(&q, &foot_filled, &d_filled, nullptr, nullptr), 1);

    // Sets every tolerance to zero, the state before they are filled. With no knot tolerance to
    // step back by, the end point is held to 1e-12 instead of 1e-6.
    zarotoll = V_TOLERANCE{};
    V_POINT p;
    ASSERT_TRUE(s.point_derivatives(1.0, &p, nullptr, nullptr));
    EXPECT_LT(dist(p, {7, 1, 0}), 1e-12);
    // One percent is enough here: the chord limit used without a filled tolerance need not equal
    // the filled one.
    EXPECT_NEAR(s.length(nullptr, nullptr), len_filled, 0.01 * len_filled);
    ASSERT_EQ(s.project_point_onto(&q, &foot, &d, nullptr, nullptr), 1);
    EXPECT_NEAR(d, d_filled, 1e-5);
}

namespace {
// The callback has no parameter for user data, so the pieces are collected in this global, and a
// test has to clear it before it starts output.
std::vector<V_SEGM> g_pieces;
void keep_piece(V_SUNION* piece, short status)
{
    EXPECT_EQ(status, 0);
    // The screen part is left zero.
    EXPECT_TRUE(piece->ssegm.start.x == 0 && piece->ssegm.start.y == 0 && piece->ssegm.end.x == 0 &&
                piece->ssegm.end.y == 0);
    // Stores a copy of the segment, not the pointer, so the list does not depend on how long the
    // piece stays valid.
    g_pieces.push_back(*bsp_piece_segment(piece));
}
}  // namespace

TEST_F(SplineTest, OutputThroughTheMatrixStack)
{
    Spline s;
    build(&s, clamped_cubic());
    g_pieces.clear();
    // This mode hands out the curve piece by piece and accepts a null stack, in which case the
    // pieces start at the spline's own first point.
    ASSERT_EQ(s.matst_transform(nullptr, 8, keep_piece), 1);
    ASSERT_GT(g_pieces.size(), 10u);
    EXPECT_EQ(dist(g_pieces.front().start, {0, 0, 0}), 0.0);
    // Span ends are read a knot tolerance inside their span: joints meet within T.
    for (size_t i = 1; i < g_pieces.size(); ++i)
        EXPECT_LT(dist(g_pieces[i - 1].end, g_pieces[i].start), zarotoll.linear);
    // A mode that is not supported is refused with its own error code.
    EXPECT_EQ(s.matst_transform(nullptr, 3, keep_piece), 0);
    EXPECT_EQ(s.error, BSP_ERR_MATST_MODE);
}

TEST_F(SplineTest, ModeOneMovesTheControlPointsThroughTheStack)
{
    Spline s;
    build(&s, clamped_cubic());
    V_MATRIXSTACK st;
    ASSERT_EQ(matst_init(&st), 0);
    // Turn a quarter about z, then move by (1, 2, 3): (x, y, z) -> (1 - y, 2 + x, 3 + z).
    V_MATRIX rot, move;
    mat_rotate(&rot, V_HALF_PI, 'Z');
    const V_POINT d = {1, 2, 3};
    mat_translate(&move, &d);
    matst_replace(&st, &rot);
    // Order matters: the rotation gives (-y, x, z) and the move then adds (1, 2, 3). Moving first
    // would give (-2 - y, 1 + x, 3 + z) instead.
    matst_concat(&st, &move, 1, 1);
    // This mode changes the spline itself and needs no callback.
    ASSERT_EQ(s.matst_transform(&st, 1, nullptr), 1);
    EXPECT_EQ(s.error, 0);
    // The original points are fetched from the fixture again, because those in s have been
    // overwritten.
    const std::vector<V_POINT> before = clamped_cubic().P, after = points_of(s);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const V_POINT& p = before[i];
        EXPECT_LT(dist(after[i], {1 - p.y, 2 + p.x, 3 + p.z}), 1e-12) << i;
    }
    matst_free(&st);
    // Without a stack this mode fails, whereas the output mode in the test above accepts a null
    // one.
    EXPECT_EQ(s.matst_transform(nullptr, 1, nullptr), 0);
}

TEST_F(SplineTest, BoxOfParametersOffTheCurveIsTheControlBox)
{
    Spline s;
    build(&s, clamped_cubic());
    // The nines would show through if the call left the box unwritten.
    V_BOUNDS box{{9, 9, 9}, {9, 9, 9}}, hull;
    // Both parameters lie outside the curve's range of 0 to 1.
    s.bbox(-1.0, 2.0, &box);
    s.bbox(&hull);
    EXPECT_EQ(box.min.x, hull.min.x);
    EXPECT_EQ(box.max.y, hull.max.y);
    // Fixed numbers guard against both boxes being wrong in the same way.
    EXPECT_EQ(hull.min.y, -1.0);
    EXPECT_EQ(hull.max.x, 7.0);
}
