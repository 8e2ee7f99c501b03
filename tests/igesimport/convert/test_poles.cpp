/*
 * Tests how poles are obtained for an entity, by interpolating points, by converting lines, arcs
 * and points, or by reading a stored curve spline. Results arrive either in the shared fdescr
 * buffer with a count, or as a block that the caller frees with the matching tag. A count of 0
 * means there are no poles to use. Expected values come from the closed form of a straight 4-pole
 * curve and from evaluating single cubic spans. Entities have to be indexed before their poles are
 * asked for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/support/lib_alloc.h"

namespace {

class Poles : public cf::ConvertTest {
protected:
    // Copies the poles out of fdescr at once, because the next call writes to the same buffer and
    // the tests keep several results side by side.
    std::vector<Point3d> of(const IgesEntity* e)
    {
        const int32_t n = curve_poles(e, igs_entity_head);
        return std::vector<Point3d>(fdescr, fdescr + n);
    }
};

// The straight 4-pole curve from P to Q.
std::vector<Point3d> line_poles(const Point3d& P, const Point3d& Q)
{
    // Both end poles are doubled and lie a quarter of the length beyond the ends. From 0 to 4 they
    // are -1 and 5, so the curve starts at (-1 - 4 + 5) / 6 = 0 and ends at (-1 + 20 + 5) / 6 = 4.
    const Point3d a = {(5 * P.x - Q.x) / 4, (5 * P.y - Q.y) / 4, (5 * P.z - Q.z) / 4};
    const Point3d b = {(5 * Q.x - P.x) / 4, (5 * Q.y - P.y) / 4, (5 * Q.z - P.z) / 4};
    return {a, a, b, b};
}

}  // namespace

TEST_F(Poles, InterpolationOfTwoPointsIsTheLine)
{
    const Point3d pts[2] = {{1, 2, 3}, {5, -2, 0}};
    const Point3d zero = {0, 0, 0};
    ASSERT_EQ(interpolate_poles(pts, 2, &zero, &zero, 0, 0), 4);
    const std::vector<Point3d> want = line_poles(pts[0], pts[1]);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(cf::dist(fdescr[k], want[k]), 0.0, 1e-14) << k;
    // One point is too few to interpolate and gives no poles.
    EXPECT_EQ(interpolate_poles(pts, 1, &zero, &zero, 0, 0), 0);
    Point3d* block = nullptr;
    int32_t n = 0;
    ASSERT_EQ(interpolate_poles_copy(pts, 2, &zero, &zero, 0, 0, &block, &n), 1);
    EXPECT_EQ(n, 4);
    EXPECT_NEAR(cf::dist(block[3], want[3]), 0.0, 1e-14);
    s_lib_free(block, CNV_TAG_POLES);
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, 0);   // no scratch row stays
}

TEST_F(Poles, PolesOfConvertedCurves)
{
    IgesEntity* line = entity(110, {0, 0, 0, 4, 0, 0});
    // Arc values are the height, then centre, start and end as x, y pairs: height 2, centre (1,
    // 1), from (4, 1) to (1, 4).
    IgesEntity* quarter = entity(100, {2, 1, 1, 4, 1, 1, 4});
    IgesEntity* full = entity(100, {0, 0, 0, 3, 0, 3, 0});
    IgesEntity* tiny = entity(100, {0, 0, 0, 0.00005, 0, 0, 0.00005});
    IgesEntity* point = entity(116, {7, 8, 9});
    IgesEntity* stored = entity(126, {1});
    IgesEntity* other = entity(102, {1});
    const Point3d p[5] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
    // The entity names row 0 of the curve splines. That row is made only after the first check, so
    // the same entity first gives no poles and later gives five.
    stored->element_row = 0;
    index();
    EXPECT_EQ(curve_poles(stored, igs_entity_head), 0);   // no curve spline yet
    ASSERT_EQ(crv_create_from_points(p, 5), 1);

    const std::vector<Point3d> l = of(line), want = line_poles({0, 0, 0}, {4, 0, 0});
    ASSERT_EQ(l.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(cf::dist(l[k], want[k]), 0.0);

    // A quarter of radius 3 about (1, 1) at height 2: its points on the circle.
    const std::vector<Point3d> q = of(quarter);
    ASSERT_GE(q.size(), 4u);
    // Each run of four neighbouring poles is one span, so n poles have n - 3 spans and the last
    // one starts at n - 4.
    for (size_t s = 0; s + 3 < q.size(); ++s)
        for (double t : {0.0, 0.5}) {
            const Point3d c = cf::cubic_point(q, int(s), t);
            EXPECT_NEAR(std::hypot(c.x - 1, c.y - 1), 3.0, 3e-3);
            EXPECT_NEAR(c.z, 2.0, 1e-12);
        }
    EXPECT_NEAR(cf::dist(cf::cubic_point(q, 0, 0), {4, 1, 2}), 0.0, 1e-9);
    EXPECT_NEAR(cf::dist(cf::cubic_point(q, int(q.size()) - 4, 1), {1, 4, 2}), 0.0, 1e-9);

    // Coinciding ends give the whole circle.
    const std::vector<Point3d> f = of(full);
    ASSERT_GE(f.size(), 4u);
    EXPECT_NEAR(cf::dist(cf::cubic_point(f, 0, 0), cf::cubic_point(f, int(f.size()) - 4, 1)), 0.0, 1e-9);
    // The middle of the curve lies opposite the start. With 10 poles the spans are 0 to 6, and 10
    // / 2 - 2 = 3 at 0.5 is exactly halfway.
    EXPECT_NEAR(cf::cubic_point(f, int(f.size()) / 2 - 2, 0.5).x, -3.0, 0.01);

    // A radius of 0.00005 is too small to be made into a curve, so no poles come back.
    EXPECT_EQ(curve_poles(tiny, igs_entity_head), 0);
    const std::vector<Point3d> pt = of(point);
    ASSERT_EQ(pt.size(), 4u);
    EXPECT_EQ(cf::dist(pt[3], {7, 8, 9}), 0.0);
    const std::vector<Point3d> s = of(stored);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(cf::dist(s[3], p[3]), 0.0);
    EXPECT_EQ(curve_poles(other, igs_entity_head), 0);

    int32_t n = 0;
    Point3d* block = nullptr;
    ASSERT_EQ(curve_poles_copy(quarter, igs_entity_head, &n, &block), 1);
    EXPECT_EQ(n, int32_t(q.size()));
    EXPECT_EQ(cf::dist(block[n - 1], q.back()), 0.0);
    s_lib_free(block, CNV_TAG_CURVE_POLES);
    ASSERT_EQ(stored_curve_poles_copy(stored, 0, igs_entity_head, &n, &block), 1);
    EXPECT_EQ(n, 5);
    s_lib_free(block, CNV_TAG_CURVE_POLES);
    EXPECT_EQ(stored_curve_poles(stored, 0, igs_entity_head), 5);
    // Only row 0 exists, so asking for row 3 yields no poles.
    EXPECT_EQ(stored_curve_poles(stored, 3, igs_entity_head), 0);
}

TEST_F(Poles, LinesInAViewArePlaced)
{
    import_options.drawing_mode = 1;
    IgesEntity* view = entity(410, {1, 2, 0, 0, 0, 0, 0, 0});
    const double origin[2] = {100, 50};
    // The view's second list holds its origin on the drawing, and its scale is 2. The line's end
    // at x = 4 therefore lands at 100 + 2 * 4 = 108, and y = 0 lands at 50.
    view->second = param_list_make(origin, 2);
    IgesEntity* line = entity(110, {0, 0, 0, 4, 0, 0});
    // The line refers to its view by sequence number, so both entities must exist before indexing.
    line->view = view->seq;
    index();
    const std::vector<Point3d> l = of(line), want = line_poles({100, 50, 0}, {108, 50, 0});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(cf::dist(l[k], want[k]), 0.0) << k;
}

TEST_F(Poles, ResampledPoints)
{
    const std::vector<Point3d> P = line_poles({0, 0, 0}, {3, 0, 0});
    Point3d* out = nullptr;
    ASSERT_EQ(resample_poles(P.data(), 4, 2, &out), 1);
    EXPECT_NEAR(cf::dist(out[0], {0, 0, 0}), 0.0, 1e-15);
    EXPECT_NEAR(cf::dist(out[1], {3, 0, 0}), 0.0, 1e-15);
    s_lib_free(out, CNV_TAG_POINTS);
    // Seven poles, four spans: k points at even parameters of the curve.
    std::vector<Point3d> W;
    for (int i = 0; i < 7; ++i) W.push_back({double(i), double(i * i % 3), 0});
    ASSERT_EQ(resample_poles(W.data(), 7, 9, &out), 1);
    for (int j = 0; j < 9; ++j) {
        const double u = 4.0 * j / 8.0;
        // The last sample has u = 4, one past the last span. Capping at 3 evaluates it as span 3
        // at parameter 1, while u = 3.5 gives span 3 at 0.5.
        const int span = std::min(3, int(u));
        EXPECT_NEAR(cf::dist(out[j], cf::cubic_point(W, span, u - span)), 0.0, 1e-12) << j;
    }
    s_lib_free(out, CNV_TAG_POINTS);
    EXPECT_EQ(resample_poles(W.data(), 0, 9, &out), 0);
    // A cubic span needs four poles, and a spacing between samples needs at least two points, so
    // three poles or one point are refused.
    EXPECT_EQ(resample_poles(W.data(), 3, 9, &out), 0);
    EXPECT_EQ(resample_poles(W.data(), 7, 1, &out), 0);
}
