// Ordering points along an element.
#include <gtest/gtest.h>

#include <cmath>

#include "bspline_fixture.h"
#include "zarolib/order.h"
#include "zarolib/v_elem.h"

using namespace bsptest;

namespace {

VLST list_of(const std::vector<V_POINT>& pts)
{
    return point_list(pts);
}

// Lists count from 1. The x values alone identify the points, because no test list here holds two
// points with the same x.
std::vector<double> xs(VLST* l, uint32_t n)
{
    std::vector<double> out;
    for (uint32_t i = 1; i <= n; ++i) {
        V_POINT p;
        VLST_get(l, i, &p);
        out.push_back(p.x);
    }
    return out;
}

}  // namespace

TEST_F(SplineTest, OrderAlongALine)
{
    V_ELEMENT e;
    e.type = V_ELEM_LINE;
    e.line = {{0, 0, 0}, {1, 0, 0}};
    V_PLANE pl{{0, 0, 0}, {1, 0, 0}};
    VLST l = list_of({{5, 0, 0}, {-2, 0, 0}, {1, 0, 0}});
    // The plane at the origin faces +x, so the sort runs by signed distance: -2, 1, 5.
    EXPECT_EQ(order_points(&e, &pl, ORDER_SORT, &l), 3u);
    EXPECT_EQ(xs(&l, 3), (std::vector<double>{-2, 1, 5}));
    VLST m = list_of({{5, 0, 0}, {-2, 0, 0}, {1, 0, 0}, {-7, 0, 0}});
    // The nearest point on each side of the plane, -2 behind and 1 in front, moves to the first
    // two places. The return value counts this pair, while the list keeps four points.
    EXPECT_EQ(order_points(&e, &pl, ORDER_NEAREST_PAIR, &m), 2u);
    EXPECT_EQ(xs(&m, 2), (std::vector<double>{-2, 1}));
    EXPECT_EQ(m.next_free, 5u);  // the rest stays
    VLST one = list_of({{3, 0, 0}});
    EXPECT_EQ(order_points(&e, &pl, ORDER_SORT, &one), 1u);
    for (VLST* v : {&l, &m, &one}) VLST_free(v);
}

TEST_F(SplineTest, OrderAlongCirclesArcsAndSplines)
{
    V_ELEMENT point;
    point.type = V_ELEM_POINT;
    point.point = {0, 0, 0};
    V_PLANE pl{{1, 0, 0}, {0, 1, 0}};
    VLST keep = list_of({{3, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // A point element has no direction to sort along, so the list keeps its order and the full
    // count comes back.
    EXPECT_EQ(order_points(&point, &pl, ORDER_SORT, &keep), 3u);
    EXPECT_EQ(xs(&keep, 3), (std::vector<double>{3, 1, 2}));
    // The undefined key counts as a (huge) positive one: the first point stays.
    VLST nearest = list_of({{3, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(order_points(&point, &pl, ORDER_NEAREST_PAIR, &nearest), 1u);
    EXPECT_EQ(xs(&nearest, 2), (std::vector<double>{3, 1}));
    VLST_free(&nearest);

    // Unit circle about +Z, measured from (1, 0, 0) along +Y.
    V_ELEMENT c;
    c.type = V_ELEM_CIRCLE;
    c.circle = {{0, 0, 0}, 1, {0, 0, 1}};
    const double s = std::sqrt(0.5);
    VLST on_circle = list_of({{0, 1, 0}, {s, s, 0}, {0.6, -0.8, 0}});
    // Seen from the plane at (1, 0, 0), the points lie at 90, 45 and about -53 degrees. The angles
    // are signed, so the last one comes first instead of counting as 307.
    EXPECT_EQ(order_points(&c, &pl, ORDER_SORT, &on_circle), 3u);
    EXPECT_EQ(xs(&on_circle, 3), (std::vector<double>{0.6, s, 0}));  // the lower one before the plane

    // A straight spline along x from (1, 0, 0).
    V_ELEMENT sp;
    sp.type = V_ELEM_SPLINE;
    // Two control points with knots 0 0 1 1 give x = 1 + 8t, so 2, 4 and 7 lie at t = 0.125, 0.375
    // and 0.75.
    build(&sp.spline, {2, {{1, 0, 0}, {9, 0, 0}}, {0, 0, 1, 1}, {}, 0});
    V_PLANE along{{1, 0, 0}, {1, 0, 0}};
    VLST on_spline = list_of({{7, 0, 0}, {2, 0, 0}, {4, 0, 0}});
    EXPECT_EQ(order_points(&sp, &along, ORDER_SORT, &on_spline), 3u);
    EXPECT_EQ(xs(&on_spline, 3), (std::vector<double>{2, 4, 7}));
    // The lists belong to the test, so each has to be released here.
    for (VLST* v : {&keep, &on_circle, &on_spline}) VLST_free(v);
}
