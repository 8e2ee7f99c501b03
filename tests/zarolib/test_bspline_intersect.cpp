// Spline intersections with lines, circles, ellipses and splines. Counts come
// from tables of configurations; transversal crossings are compared with
// densely sampled curves of the independent evaluator, refined by Newton's
// method here; every point must lie on both curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bspline_fixture.h"
#include "debug_capture.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

using namespace bsptest;

namespace {

// One Bezier span: k points give order k, with k knots at 0 and k at 1, so four points make a
// cubic on eight knots. The empty weight list leaves the curve non-rational.
Curve bezier(std::vector<V_POINT> P)
{
    const int k = static_cast<int>(P.size());
    std::vector<double> t(static_cast<size_t>(k), 0.0);
    t.insert(t.end(), static_cast<size_t>(k), 1.0);
    return {static_cast<short>(k), P, t, {}, 0};
}

// A clamped uniform cubic through the given control points.
Curve cubic(std::vector<V_POINT> P)
{
    const int n = static_cast<int>(P.size());
    // A spline of order 4 over n points needs n + 4 knots: four at each end and n - 4 evenly
    // spaced between them. Six points give 0, 0, 0, 0, 1/3, 2/3, 1, 1, 1, 1; four points give no
    // interior knot. With fewer than four points the counts would no longer match.
    std::vector<double> t{0, 0, 0, 0};
    for (int i = 1; i <= n - 4; ++i) t.push_back(static_cast<double>(i) / (n - 3));
    t.insert(t.end(), {1, 1, 1, 1});
    return {4, P, t, {}, 0};
}

// The control points lie on a sine over x from 0 to 10, but the spline only follows them and does
// not pass through the inner ones. Its crossings therefore have to come from the reference
// evaluator, not from the sine formula.
Curve wave(int points, double amp, double freq, double phase, double y0)
{
    std::vector<V_POINT> P;
    for (int i = 0; i < points; ++i) {
        const double x = 10.0 * i / (points - 1);
        P.push_back({x, y0 + amp * std::sin(freq * x + phase), 0});
    }
    return cubic(P);
}

// The arch 6t(1 - t) over [0, 3] (peak 1.5 at x = 1.5) and its mirror with
// its lowest point there.
const Curve kArch = bezier({{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}});
// At t = 1/2 the height is (3 + 3 * 1 + 3 * 1 + 3) / 8 = 1.5, the same as the peak of the arch, so
// the two curves touch at (1.5, 1.5) without crossing.
const Curve kTrough = bezier({{0, 3, 0}, {1, 1, 0}, {2, 1, 0}, {3, 3, 0}});
// A cubic with a knot of multiplicity 3: a corner at (3, 0).
const Curve kCorner = {4, {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 1, 0}, {5, 1, 0}, {6, 0, 0}},
                       {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {}, 0};

// Placing the inner control points at one and two thirds makes the cubic run from a to b at
// constant speed, so the parameter equals the fraction of the way. The result has order 4 like the
// other test curves, although its shape is a plain segment.
Curve straight(V_POINT a, V_POINT b)
{
    auto at = [&](double f) { return V_POINT{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)}; };
    return bezier({a, at(1.0 / 3), at(2.0 / 3), b});
}

Spline make(const Curve& c)
{
    Spline s;
    build(&s, c);
    return s;
}

// A periodic cubic over six points of a circle of radius 2 about (cx, 0).
Spline periodic_loop(double cx)
{
    std::vector<V_POINT> P;
    // The curve stays inside the circle that carries its control points. At a knot it is (P0 + 4
    // P1 + P2) / 6, which puts it at 2 * 5/6 = 1.667 from the centre, so tests must not expect a
    // radius of 2.
    for (int i = 0; i < 6; ++i) P.push_back({cx + 2 * std::cos(i * V_PI / 3), 2 * std::sin(i * V_PI / 3), 0});
    VLST l = point_list(P);
    BS_PARAMS p{3, 1, 1, 0, 0, 0, 0};
    Spline s;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one. The same holds for circle_spline below.
    EXPECT_EQ(s.create_spline_by_cpts(&l, &p), 1);
    VLST_free(&l);
    return s;
}

Spline circle_spline(double cx, double cy, double r)
{
    V_CIRCLE c{{cx, cy, 0}, r, {0, 0, 1}};
    Spline s;
    EXPECT_EQ(circle_to_spline(&c, &s), 1);
    return s;
}

std::vector<V_POINT> listed(VLST* l)
{
    std::vector<V_POINT> out;
    // Positions in the list start at 1 and next_free is one past the last used one. An empty slot
    // is skipped, so the result can be shorter than next_free - 1; comparing its size with a
    // returned count brings such holes to light.
    for (uint32_t i = 1; i < l->next_free; ++i) {
        V_POINT q;
        if (VLST_get(l, i, &q)) out.push_back(q);
    }
    return out;
}

// Owns the output list of one intersect call and frees it at the end of the scope, also when an
// ASSERT leaves the test early. Keep it in place and do not copy it, since each destructor frees
// the list it holds.
struct Result {
    VLST list;
    Result() { VLST_clear(&list); VLST_init(&list, sizeof(V_POINT), 4); }
    ~Result() { VLST_free(&list); }
    std::vector<V_POINT> points() { return listed(&list); }
};

// Unsnapped distance of p from the spline by its projection.
double distance_to(Spline& s, const V_POINT& p)
{
    V_POINT foot;
    V_POINT q = p;
    // A failed projection yields a huge distance, so the caller's upper bound fails instead of
    // passing on an unset foot point. The projection belongs to the spline class itself; only the
    // reference crossings further down are independent of it.
    if (s.project_point_onto(&q, &foot, nullptr, nullptr, nullptr) != 1) return 1e300;
    return dist(foot, p);
}

// Removes the part of w that runs along the line and measures what is left. This holds only for a
// direction of unit length, which is why the lines in the tables use sqrt(0.5) or a normalised
// vector.
double distance_to_line(const V_LINE& l, const V_POINT& p)
{
    const V_VECTOR w{p.x - l.point.x, p.y - l.point.y, p.z - l.point.z};
    const double t = w.x * l.dir.x + w.y * l.dir.y + w.z * l.dir.z;
    return norm({w.x - t * l.dir.x, w.y - t * l.dir.y, w.z - t * l.dir.z});
}

// ---- The independent reference: sampled curves, Newton on the evaluator ----------

struct Sampled {
    std::vector<double> u;
    std::vector<V_POINT> p;
};

Sampled sample(const Curve& c, int n)
{
    Sampled s;
    double a, b;
    curve_range(c, &a, &b);
    // Yields n + 1 points at equal parameter steps, both ends included, hence n segments. Two
    // crossings that fall within one segment would be seen as one or none, so n has to be large
    // compared with the number of bends.
    for (int i = 0; i <= n; ++i) {
        const double u = a + (b - a) * i / n;
        s.u.push_back(u);
        s.p.push_back(reference(c, u).c);
    }
    return s;
}

// Planar crossing of segments p0p1 and q0q1: fractions f, g.
bool crossing(const V_POINT& p0, const V_POINT& p1, const V_POINT& q0, const V_POINT& q1, double* f, double* g)
{
    const double rx = p1.x - p0.x, ry = p1.y - p0.y, sx = q1.x - q0.x, sy = q1.y - q0.y;
    // Cramer's rule on the x and y parts; z is ignored. For (0,0)-(2,0) against (1,-1)-(1,1), den
    // is 4 and both fractions come out as 0.5. Parallel and overlapping segments have den near 0
    // and count as not crossing.
    const double den = rx * sy - ry * sx;
    if (std::fabs(den) < 1e-18) return false;
    *f = ((q0.x - p0.x) * sy - (q0.y - p0.y) * sx) / den;
    *g = ((q0.x - p0.x) * ry - (q0.y - p0.y) * rx) / den;
    // The half-open ranges give a crossing at a shared sample point to the segment that starts
    // there, not to both neighbours. As a consequence a meeting at the very last point of a curve
    // is not found, so table rows that meet at such an end do not use this reference.
    return *f >= 0 && *f < 1 && *g >= 0 && *g < 1;
}

// Keeps the first point of each cluster and compares later ones with the kept points only. With
// eps 1, points at 0, 0.6 and 1.2 on a line leave 0 and 1.2. The order of the input is preserved.
std::vector<V_POINT> merged(const std::vector<V_POINT>& p, double eps)
{
    std::vector<V_POINT> out;
    for (const V_POINT& q : p) {
        bool dup = false;
        for (const V_POINT& o : out) dup = dup || dist(o, q) < eps;
        if (!dup) out.push_back(q);
    }
    return out;
}

// Tests each segment of A against each segment of B, then refines every hit. The work grows with n
// squared: 1500 samples mean 2.25 million pairs, so raise n with care. Only x and y take part,
// which limits this to planar curves.
std::vector<V_POINT> reference_crossings(const Curve& A, const Curve& B, int n)
{
    const Sampled sa = sample(A, n), sb = sample(B, n);
    std::vector<V_POINT> out;
    for (size_t i = 0; i + 1 < sa.p.size(); ++i)
        for (size_t j = 0; j + 1 < sb.p.size(); ++j) {
            double f, g;
            if (!crossing(sa.p[i], sa.p[i + 1], sb.p[j], sb.p[j + 1], &f, &g)) continue;
            // The fractions along the two segments become starting parameters by linear
            // interpolation; with dense sampling they are close enough for Newton's method to
            // settle on the crossing that was found.
            double u = sa.u[i] + f * (sa.u[i + 1] - sa.u[i]), v = sb.u[j] + g * (sb.u[j + 1] - sb.u[j]);
            for (int it = 0; it < 30; ++it) {
                const RefPoint ra = reference(A, u), rb = reference(B, v);
                const double fx = ra.c.x - rb.c.x, fy = ra.c.y - rb.c.y;
                const double a = ra.d1.x, b = -rb.d1.x, c = ra.d1.y, d = -rb.d1.y;
                // Newton's step for A(u) - B(v) = 0 in x and y, with the 2 by 2 Jacobian inverted
                // by hand. Where the tangents are parallel det goes to 0 and the step breaks down,
                // so only crossings at a real angle may be sent through here.
                const double det = a * d - b * c;
                u -= (d * fx - b * fy) / det;
                v -= (-c * fx + a * fy) / det;
            }
            out.push_back(reference(A, u).c);
        }
    // Rounding near a sample point can make two neighbouring segment pairs report the same
    // crossing. After refinement both lie at practically the same place, and merging leaves one.
    return merged(out, 1e-7);
}

std::vector<V_POINT> reference_line_crossings(const Curve& A, const V_LINE& L, int n)
{
    const Sampled sa = sample(A, n);
    std::vector<V_POINT> out;
    // The endless line is cut to 100 units on either side of its point so that the segment test
    // can be reused. The curve has to lie within that stretch, and the line has to lie in the
    // plane z = 0.
    const V_POINT q0{L.point.x - 100 * L.dir.x, L.point.y - 100 * L.dir.y, 0};
    const V_POINT q1{L.point.x + 100 * L.dir.x, L.point.y + 100 * L.dir.y, 0};
    for (size_t i = 0; i + 1 < sa.p.size(); ++i) {
        double f, g;
        if (!crossing(sa.p[i], sa.p[i + 1], q0, q1, &f, &g)) continue;
        double u = sa.u[i] + f * (sa.u[i + 1] - sa.u[i]);
        // Newton on the signed distance across the line.
        for (int it = 0; it < 30; ++it) {
            const RefPoint r = reference(A, u);
            const double s = (r.c.x - L.point.x) * -L.dir.y + (r.c.y - L.point.y) * L.dir.x;
            // Rate at which the curve moves across the line. It vanishes where the curve runs
            // along the line, so tangent rows are compared by count and distance only and do not
            // come through this function.
            const double ds = r.d1.x * -L.dir.y + r.d1.y * L.dir.x;
            u -= s / ds;
        }
        out.push_back(reference(A, u).c);
    }
    return merged(out, 1e-7);
}

// Order does not matter: each wanted point looks for its nearest found point. A wrong size ends
// only this helper, as ASSERT returns from the function it stands in, and the calling test carries
// on.
void expect_same_points(const std::vector<V_POINT>& got, const std::vector<V_POINT>& want, double eps)
{
    ASSERT_EQ(got.size(), want.size());
    for (const V_POINT& w : want) {
        double best = 1e300;
        for (const V_POINT& g : got) best = std::min(best, dist(g, w));
        EXPECT_LT(best, eps) << w.x << " " << w.y;
    }
}

const double kOnCurve = 10 * 1e-6;  // ten linear tolerances

}  // namespace

// Two spans over knots from 2 to 7, kept as given (flag 64): no span ends
// at the parameter 1.
Curve kept_knots()
{
    // Six points of order 4 need ten knots. The interior knots 3 and 5 split the range from 2 to 7
    // into 2 to 3, 3 to 5 and 5 to 7, so code that assumes parameters between 0 and 1 would miss
    // the curve.
    return {4, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}, {4, 2, 0}, {5, 0, 0}}, {2, 2, 2, 2, 3, 5, 7, 7, 7, 7}, {},
            BSP_KEEP_KNOTS};
}

// A line through the space cubic's point at 0.37, across it.
V_LINE space_line()
{
    const V_POINT p = reference(clamped_cubic(), 0.37).c;
    V_VECTOR d{0.3, -0.5, 0.81};
    // Scaled to unit length because distance_to_line relies on it.
    const double n = norm(d);
    return {p, {d.x / n, d.y / n, d.z / n}};
}

TEST_F(SplineTest, LineConfigurations)
{
    const double s = std::sqrt(0.5);
    struct Row {
        const char* name;
        Spline spline;
        V_LINE line;
        size_t count;
        bool transversal;
    };
    // The arch peaks at 1.5 while its control points reach 2, so the line at 1.9 enters the box
    // without meeting the curve. Rows with a false last entry are tangent, meet an end or lie in
    // space, where the planar Newton reference does not apply; their count and distances are still
    // checked.
    Row rows[] = {
        {"crossing the arch", make(kArch), {{0, 1, 0}, {1, 0, 0}}, 2, true},
        {"tangent to the arch", make(kArch), {{0, 1.5, 0}, {1, 0, 0}}, 1, false},
        {"through the control box only", make(kArch), {{0, 1.9, 0}, {1, 0, 0}}, 0, false},
        {"missing the box", make(kArch), {{0, 5, 0}, {1, 0, 0}}, 0, false},
        {"slanted", make(kArch), {{0, 0.2, 0}, {s, s, 0}}, 2, true},
        {"at the full-multiplicity knot", make(kCorner), {{3, -1, 0}, {0, 1, 0}}, 1, true},
        {"through the corner and both ends", make(kCorner), {{0, 0, 0}, {1, 0, 0}}, 3, false},
        {"straight control polygon", make(straight({0, 0, 0}, {3, 3, 0})), {{0, 3, 0}, {s, -s, 0}}, 1, true},
        {"end on the line", make(kArch), {{3, -2, 0}, {0, 1, 0}}, 1, false},
        {"periodic", periodic_loop(0), {{0, 0.3, 0}, {1, 0, 0}}, 2, true},
        {"rational circle, tangent", circle_spline(0, 0, 1), {{0, 1, 0}, {1, 0, 0}}, 1, false},
        {"rational circle, crossing", circle_spline(0, 0, 1), {{0, 0.5, 0}, {s, s, 0}}, 2, true},
        {"wave", make(wave(40, 1.0, 3.0, 0.2, 0)), {{0, 0.3, 0}, {1, 0, 0}}, 10, true},
        {"in space", make(clamped_cubic()), space_line(), 1, false},
        {"knots kept as given", make(kept_knots()), {{0, 0.5, 0}, {1, 0, 0}}, 2, true},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        Result res;
        V_LINE line = r.line;
        const short n = r.spline.intersect(&line, &res.list, nullptr);
        const std::vector<V_POINT> got = res.points();
        // The return value is held against the entries really present. A negative result turns
        // into a huge number in the cast and fails as well.
        EXPECT_EQ(static_cast<size_t>(n), got.size());
        EXPECT_EQ(got.size(), r.count);
        EXPECT_EQ(r.spline.error, 0);
        for (const V_POINT& p : got) {
            EXPECT_LT(distance_to_line(line, p), kOnCurve);
            EXPECT_LT(distance_to(r.spline, p), kOnCurve);
        }
        // Ordered along the line.
        for (size_t i = 1; i < got.size(); ++i) {
            // Compares positions along the line by x and y alone, which suffices because the row
            // in space has a single point. The strict comparison also rejects the same point
            // listed twice.
            const double a = (got[i - 1].x - line.point.x) * line.dir.x + (got[i - 1].y - line.point.y) * line.dir.y;
            const double b = (got[i].x - line.point.x) * line.dir.x + (got[i].y - line.point.y) * line.dir.y;
            EXPECT_LT(a, b);
        }
        // The reference works on the data read back from the spline, so it sees the same knots and
        // weights as the intersection. One curve against one line costs only n tests, which allows
        // 20000 samples here.
        if (r.transversal) expect_same_points(got, reference_line_crossings(to_curve(r.spline), line, 20000), 1e-8);
    }
}

TEST_F(SplineTest, LineAlongAStraightStretchGivesItsEnds)
{
    // A degree-1 spline running along the x axis from (1, 0) to (3, 0).
    const Curve c = {2, {{0, 1, 0}, {1, 0, 0}, {3, 0, 0}, {4, 1, 0}}, {0, 0, 1.0 / 3, 2.0 / 3, 1, 1}, {}, 0};
    Spline s = make(c);
    Result res;
    V_LINE x{{0, 0, 0}, {1, 0, 0}};
    // The line and the middle segment share infinitely many points. The rule is to report such a
    // stretch by its two ends, here the control points at x = 1 and x = 3.
    ASSERT_EQ(s.intersect(&x, &res.list, nullptr), 2);
    expect_same_points(res.points(), {{1, 0, 0}, {3, 0, 0}}, 1e-12);
}

// A count of 0 in the table means that the number is not fixed there: the reference crossings then
// decide. The expected list is for touching and overlapping curves, where Newton's method has no
// solution to settle on.
TEST_F(SplineTest, SplineConfigurations)
{
    struct Row {
        const char* name;
        Spline a, b;
        size_t count;
        bool transversal;
        std::vector<V_POINT> expected;
    };
    const Curve cubic_c = {4, {{0, 0, 0}, {1, 3, 0}, {3, -2, 0}, {5, 2, 0}, {7, 0, 0}},
                           {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {}, 0};
    Spline base = make(cubic_c);
    Spline first, second;
    // The two pieces cover 0 to 0.7 and 0.3 to 1.0 of the same curve, so they share 0.3 to 0.7.
    // The points of the base curve at these two parameters, taken below, are the expected ends of
    // the shared stretch.
    ASSERT_EQ(base.extract(0.0, 0.7, &first), 1);
    ASSERT_EQ(base.extract(0.3, 1.0, &second), 1);
    V_POINT c3, c7;
    base.point_derivatives(0.3, &c3, nullptr, nullptr);
    base.point_derivatives(0.7, &c7, nullptr, nullptr);
    // The same shape with three more knots, so its lists differ from those of the original. This
    // pair is reported by the ends of the whole curve, whereas curves with equal lists give no
    // points, as SameCurveGivesNothing shows.
    Spline refined = make(cubic_c);
    {
        VLST k;
        VLST_clear(&k);
        VLST_init(&k, sizeof(double), 3);
        bsp_store_doubles({0.15, 0.55, 0.8}, &k);
        ASSERT_EQ(refined.insert_knots(&k), 1);
        VLST_free(&k);
    }
    Row rows[] = {
        {"crossing waves", make(wave(60, 1.0, 2.0, 0.0, 0)), make(wave(45, 1.2, -1.6, 0.5, 0.1)), 0, true, {}},
        {"arch and straight", make(kArch), make(straight({-1, 0.5, 0}, {4, 0.5, 0})), 2, true, {}},
        {"tangent arches", make(kArch), make(kTrough), 1, false, {{1.5, 1.5, 0}}},
        {"circles touching outside", circle_spline(0, 0, 1), circle_spline(2, 0, 1), 1, false, {{1, 0, 0}}},
        {"circles touching inside", circle_spline(0, 0, 2), circle_spline(1, 0, 1), 1, false, {{2, 0, 0}}},
        {"crossing circles", circle_spline(0, 0, 1), circle_spline(1, 0.5, 1), 2, true, {}},
        {"at the full-multiplicity knot", make(kCorner), make(straight({3, -1, 0}, {3, 2, 0})), 1, false,
         {{3, 0, 0}}},
        {"end on end", make(kArch), make(bezier({{3, 0, 0}, {4, -1, 0}, {5, -1, 0}, {6, 0, 0}})), 1, false,
         {{3, 0, 0}}},
        {"periodic loop and straight", periodic_loop(0), make(straight({-3, 0.2, 0}, {3, 0.7, 0})), 2, true, {}},
        {"two periodic loops", periodic_loop(0), periodic_loop(1.5), 2, true, {}},
        {"the same curve with other knots", make(cubic_c), refined, 2, false, {{0, 0, 0}, {7, 0, 0}}},
        {"a shared piece", first, second, 2, false, {c3, c7}},
        {"in space", make(clamped_cubic()),
         make(straight({space_line().point.x - space_line().dir.x, space_line().point.y - space_line().dir.y,
                        space_line().point.z - space_line().dir.z},
                       {space_line().point.x + space_line().dir.x, space_line().point.y + space_line().dir.y,
                        space_line().point.z + space_line().dir.z})),
         1, false, {space_line().point}},
        {"a shared straight stretch", make({2, {{0, 1, 0}, {1, 0, 0}, {3, 0, 0}, {4, 1, 0}}, {0, 0, 0.3, 0.6, 1, 1}, {}, 0}),
         make({2, {{0, -1, 0}, {1, 0, 0}, {3, 0, 0}, {4, -1, 0}}, {0, 0, 0.25, 0.75, 1, 1}, {}, 0}), 2, false,
         {{1, 0, 0}, {3, 0, 0}}},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        Result res;
        const short n = r.a.intersect(&r.b, &res.list, nullptr);
        const std::vector<V_POINT> got = res.points();
        // The spline overload returns the number of points in the list; the list starts empty
        // here, so this is also the number found.
        EXPECT_EQ(static_cast<size_t>(n), got.size());
        // No empty slots: the points stand at positions 1 .. n.
        EXPECT_EQ(res.list.next_free, static_cast<uint32_t>(n) + 1);
        EXPECT_EQ(VLST_count(&res.list), static_cast<uint32_t>(n));
        if (r.count) {
            EXPECT_EQ(got.size(), r.count);
        }
        EXPECT_EQ(r.a.error, 0);
        for (const V_POINT& p : got) {
            EXPECT_LT(distance_to(r.a, p), kOnCurve);
            EXPECT_LT(distance_to(r.b, p), kOnCurve);
        }
        if (r.transversal) {
            const std::vector<V_POINT> want = reference_crossings(to_curve(r.a), to_curve(r.b), 1500);
            // Where a count is given, the reference itself must reach it too. This guards against
            // a sampling that is too coarse to see a crossing.
            if (r.count) {
                EXPECT_EQ(want.size(), r.count);
            }
            expect_same_points(got, want, 1e-8);
        }
        // Wider than the 1e-8 for crossings, because a touching point is less sharply defined. Two
        // unit circles that touch are only about 1e-6 apart at 1e-3 to the side of the contact, so
        // a small gap allows a much larger shift along the curves.
        if (!r.expected.empty()) expect_same_points(got, r.expected, 1e-5);
    }
}

TEST_F(SplineTest, LongSharedStretchIsReportedByItsEnds)
{
    // A wave of 300 spans and the same wave with a knot inside every span,
    // each shifted a little way along: they share the stretch between the
    // start of the second and the end of the first.
    const Curve w = wave(303, 1.0, 2.5, 0.0, 0);
    Spline whole = make(w);
    Spline a, b;
    ASSERT_EQ(whole.extract(0.0, 0.8, &a), 1);
    ASSERT_EQ(whole.extract(0.25, 1.0, &b), 1);
    VLST k;
    VLST_clear(&k);
    VLST_init(&k, sizeof(double), 300);
    std::vector<double> add;
    const std::vector<double> t = knots_of(b);
    // Starts at the last of the four equal knots at the front and ends at the first of the four at
    // the back, adding the middle of each span that has length. For 0,0,0,0,0.5,1,1,1,1 that gives
    // 0.25 and 0.75. The values stay strictly inside the range, as insert_knots refuses its ends.
    for (size_t i = 3; i + 4 < t.size(); ++i)
        if (t[i + 1] > t[i]) add.push_back((t[i] + t[i + 1]) / 2);
    bsp_store_doubles(add, &k);
    ASSERT_EQ(b.insert_knots(&k), 1);
    VLST_free(&k);
    V_POINT p25, p80;
    whole.point_derivatives(0.25, &p25, nullptr, nullptr);
    whole.point_derivatives(0.8, &p80, nullptr, nullptr);
    Result res;
    // Hundreds of span pairs overlap here, yet only the two outer ends may remain; the joints
    // between neighbouring overlapping spans must not show up as points.
    ASSERT_EQ(a.intersect(&b, &res.list, nullptr), 2);
    expect_same_points(res.points(), {p25, p80}, 1e-6);
}

// A curve against itself has no single meeting points, so the result is 0 and the list stays
// empty. That covers the same object, an equal copy and a copy run backwards.
TEST_F(SplineTest, SameCurveGivesNothing)
{
    Spline a = make(clamped_cubic());
    Spline copy = make(clamped_cubic());
    Spline reversed = make(clamped_cubic());
    reversed.reverse();
    Result res;
    EXPECT_EQ(a.intersect(&a, &res.list, nullptr), 0);
    EXPECT_EQ(a.intersect(&copy, &res.list, nullptr), 0);
    EXPECT_EQ(a.intersect(&reversed, &res.list, nullptr), 0);
    EXPECT_TRUE(res.points().empty());
}

TEST_F(SplineTest, SplineIntersectionsAppend)
{
    Result res;
    const V_POINT earlier{50, 50, 0};
    VLST_put(&res.list, 1, &earlier);
    Spline a = make(kArch), b = make(straight({-1, 1, 0}, {4, 1, 0}));
    // The line at height 1 cuts the arch twice, and the result is 3: the count returned covers the
    // whole list, including the point that was there before. The earlier entry keeps its first
    // position.
    EXPECT_EQ(a.intersect(&b, &res.list, nullptr), 3);
    EXPECT_EQ(dist(res.points()[0], earlier), 0.0);
}

TEST_F(SplineTest, CircleIntersections)
{
    // The half circle from (1, 0) through (0, 1) to (-1, 0) as a spline.
    V_ARC arc{{0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}};
    // Used for each row below. Being only the upper half, it lets a row check that meetings on the
    // missing lower half are not reported and that its two ends count as points.
    Spline half;
    ASSERT_EQ(arc_to_spline(&arc, &half), 1);
    struct Row {
        const char* name;
        V_CIRCLE circle;
        std::vector<V_POINT> expected;
    };
    const double h = std::sqrt(3.0) / 2;
    const Row rows[] = {
        // Through both ends only: (x)^2 + (y + 1)^2 = 2 meets the unit circle at y = 0.
        {"through both ends", {{0, -1, 0}, std::sqrt(2.0), {0, 0, 1}}, {{1, 0, 0}, {-1, 0, 0}}},
        {"its own circle: the shared arc's ends", {{0, 0, 0}, 1, {0, 0, 1}}, {{1, 0, 0}, {-1, 0, 0}}},
        {"crossing twice", {{0, 1, 0}, 1, {0, 0, 1}}, {{h, 0.5, 0}, {-h, 0.5, 0}}},
        {"touching", {{0, 2, 0}, 1, {0, 0, 1}}, {{0, 1, 0}}},
        {"apart", {{0, 5, 0}, 1, {0, 0, 1}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Result res;
        V_CIRCLE c = r.circle;
        const short n = half.intersect(&c, &res.list, nullptr);
        EXPECT_EQ(static_cast<size_t>(n), r.expected.size());
        expect_same_points(res.points(), r.expected, 1e-6);
    }
    // Ends as far from the centre as the radius but off the circle's plane
    // are not on it: this stick pierces the plane at (3, 0, 0), inside the
    // circle; a bow through (5, 0, 0) on the circle meets it there alone.
    V_CIRCLE five{{0, 0, 0}, 5, {0, 0, 1}};
    // Both ends are sqrt(9 + 16) = 5 from the centre, so a test by distance alone would accept
    // them. The bow below has its ends at z = 5 and z = -5, again at distance 5, and needs the
    // same check against the plane.
    Spline stick = make(straight({3, 0, 4}, {3, 0, -4}));
    Result off;
    EXPECT_EQ(stick.intersect(&five, &off.list, nullptr), 0);
    EXPECT_TRUE(off.points().empty());
    // At t = 1/2 the bow is at 3/4 of 20/3 along x.
    Spline bow = make(bezier({{0, 0, 5}, {20.0 / 3, 0, 4}, {20.0 / 3, 0, -4}, {0, 0, -5}}));
    Result touch;
    EXPECT_EQ(bow.intersect(&five, &touch.list, nullptr), 1);
    expect_same_points(touch.points(), {{5, 0, 0}}, 1e-6);
}

TEST_F(SplineTest, EllipseIntersections)
{
    V_ELLIPSE e{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 1};
    Spline line_like = make(straight({-5, 0.5, 0}, {5, 0.5, 0}));
    Result res;
    ASSERT_EQ(line_like.intersect(&e, &res.list, nullptr), 2);
    // From x^2 / 9 + 0.25 = 1 follows x = 3 * sqrt(0.75), about 2.598, inside the segment's range
    // from -5 to 5.
    const double x = 3 * std::sqrt(0.75);
    expect_same_points(res.points(), {{-x, 0.5, 0}, {x, 0.5, 0}}, 1e-8);
    // Tilted in space: the axes along (1, 1, 0) / sqrt 2 and z.
    const double s = std::sqrt(0.5);
    V_ELLIPSE tilted{{0, 0, 0}, {s, s, 0}, {0, 0, 1}, 2, 1};
    Spline pierce = make(straight({1, 1, -3}, {1, 1, 3}));  // through (sqrt 2 along the axis)
    Result res2;
    ASSERT_EQ(pierce.intersect(&tilted, &res2.list, nullptr), 2);
    // The point (1, 1) lies sqrt 2 along an axis with half length 2, which uses up 2/4 of the
    // ellipse equation and leaves z^2 = 0.5.
    const double z = std::sqrt(1 - 2.0 / 4.0);
    expect_same_points(res2.points(), {{1, 1, -z}, {1, 1, z}}, 1e-8);
    V_ELLIPSE far{{20, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 1};
    // The list still goes in with the two points of the first call, and the expected result is 0.
    // Unlike the spline overload above, the return value here does not count earlier entries.
    EXPECT_EQ(line_like.intersect(&far, &res.list, nullptr), 0);
}

TEST_F(SplineTest, RecursionLimit)
{
    // Without a tolerance a span whose control points all coincide is never
    // a point nor straight: the halving stops at the depth limit with error
    // 1007, its debug line and no points.
    Spline a = make(cubic({{0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}}));
    Spline cross = make(straight({-1, 1, 0}, {4, 1, 0}));
    // Changed only after both splines have been built, so their construction still runs with the
    // usual tolerances. The middle span of the first curve depends on the four equal control
    // points and is a single point at (1, 1), on the path of both the line and the other spline.
    zarotoll.linear = 0.0;
    zarotoll.knot = 0.0;
    {
        DebugCapture dc;
        Result res;
        V_LINE line{{0, 1, 0}, {1, 0, 0}};
        EXPECT_EQ(a.intersect(&line, &res.list, nullptr), 0);
        EXPECT_EQ(a.error, BSP_ERR_RECURSION);
        EXPECT_TRUE(res.points().empty());
        EXPECT_EQ(g_debug, "Intersect Spline with Line - Max. stack depth exceeded\n");
    }
    {
        DebugCapture dc;
        Result res;
        EXPECT_EQ(a.intersect(&cross, &res.list, nullptr), 0);
        EXPECT_EQ(a.error, BSP_ERR_RECURSION);
        EXPECT_TRUE(res.points().empty());
        EXPECT_EQ(g_debug, "Intersect Spline with Spline - Max. stack depth exceeded\n");
    }
}

TEST_F(SplineTest, SpanBoxes)
{
    Spline s = make(clamped_cubic());
    V_BOUNDS b;
    s.interval_BB(2, &b);  // control points 2 .. 5
    EXPECT_LT(dist(b.min, {1, -1, -1}), 1e-15);
    EXPECT_LT(dist(b.max, {5, 3, 1}), 1e-15);
    // Span numbers start at 1, and six points of order 4 have three spans. Span 4 would need a
    // seventh control point; it yields a zero box, which replaces the values left by the call
    // before.
    s.interval_BB(4, &b);
    EXPECT_EQ(b.min.x, 0.0);
    EXPECT_EQ(b.max.x, 0.0);
    s.interval_BB(0, &b);
    EXPECT_EQ(b.max.y, 0.0);
}

namespace {
// Makes two inherited intersection steps callable from a test, without the overall intersect call
// around them. It adds no data or behaviour.
class QuarterArcs : public Spline {
public:
    using Spline::intersect_ABsp;
    using Spline::intersect_CBsp;
};
}  // namespace

TEST_F(SplineTest, CircleByQuarterArcs)
{
    QuarterArcs s;
    build(&s, straight({-3, 0.5, 0}, {3, 0.5, 0}));
    V_CIRCLE c{{0, 0, 0}, 1, {0, 0, 1}};
    V_BOUNDS box;
    bbox_circle(&c, &box);
    Result res;
    s.intersect_CBsp(&c, &box, &res.list);
    const double h = std::sqrt(0.75);
    // This step may list a crossing more than once, for instance where two pieces meet, so
    // near-equal points are merged before the count is compared. From x^2 + 0.25 = 1 the crossings
    // lie at x = sqrt(0.75) on either side.
    expect_same_points(merged(res.points(), 1e-6), {{-h, 0.5, 0}, {h, 0.5, 0}}, 1e-6);
    // The arc recursion is bounded too.
    zarotoll.linear = 0.0;
    zarotoll.knot = 0.0;
    QuarterArcs curved;
    build(&curved, kArch);
    // The half circle about (1.5, 0) shares both ends with the arch and touches its peak at (1.5,
    // 1.5). With no tolerance to end the halving at such contacts, the depth limit has to stop it.
    V_ARC arc{{1.5, 0, 0}, 1.5, {0, 0, 1}, {3, 0, 0}, {0, 0, 0}};
    Result res2;
    curved.intersect_ABsp(&arc, &res2.list);
    EXPECT_EQ(curved.error, BSP_ERR_RECURSION);
}
