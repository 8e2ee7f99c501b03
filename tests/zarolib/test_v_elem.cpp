/*
 * Checks that copies of Polyline and V_ELEMENT own their data. Points from a small list are turned
 * into a polyline or spline, copied by constructor or assignment, and then the source is changed
 * or destroyed before the copy is read. For elements, the type tag set by hand selects which part
 * a copy duplicates, so each test sets it before copying.
 */
#include "zarolib/v_elem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "debug_capture.h"

namespace {

// The uneven spacing lets x identify a point: positions 1, 2 and 3 hold x = 0, 1 and 3.
List<V_POINT> three_points()
{
    List<V_POINT> pts;
    pts.append({0, 0, 0});
    pts.append({1, 0, 0});
    pts.append({3, 0, 0});
    return pts;
}

// Positions start at 1. The result of get is not checked; v starts at -1, which no polyline here
// contains, so a read that leaves v untouched fails the comparison.
V_POINT at(const Polyline& p, uint32_t i)
{
    V_POINT v = {-1, -1, -1};
    p.points->get(i, v);
    return v;
}

TEST(Polyline, CreateDropsHolesAndCopiesAreDeep)
{
    List<V_POINT> pts = three_points();
    pts.append({9, 9, 9});
    // Leaves a hole at position 2, with x = 0, 3, 9 at positions 1, 3, 4. Packed into the
    // polyline, x = 3 moves to position 2.
    pts.remove(2);
    Polyline a;
    // The closed argument 5 is stored as 1.
    ASSERT_EQ(a.create(&pts, 5), 1);
    EXPECT_EQ(a.closed, 1);
    ASSERT_EQ(a.count(), 3u);
    EXPECT_EQ(at(a, 2).x, 3.0);
    EXPECT_EQ(a.points->step, 6u);  // next free position of the source plus one
    Polyline b(a);
    Polyline c;
    c = a;
    // Changes the source after both copies were made; a shared list would show 7 in b and c.
    a.points->put(1, {7, 7, 7});
    EXPECT_EQ(at(b, 1).x, 0.0);
    EXPECT_EQ(at(c, 1).x, 0.0);
    EXPECT_EQ(c.closed, 1);
    // A source without a list empties the target.
    Polyline empty;
    // c still holds three points here, so the assignment has to drop them and not merely skip the
    // copy.
    c = empty;
    EXPECT_EQ(c.points, nullptr);
    Polyline d(empty);
    EXPECT_EQ(d.points, nullptr);
}

TEST(Polyline, CreateFromEmptyListFails)
{
    List<V_POINT> none;
    Polyline a;
    EXPECT_EQ(a.create(&none, 0), 0);
    EXPECT_EQ(a.points, nullptr);
}

TEST(V_ELEMENT, CopyOfPolylineOutlivesSource)
{
    List<V_POINT> pts = three_points();
    auto src = std::make_unique<V_ELEMENT>();
    src->type = V_ELEM_POLYLINE;
    ASSERT_EQ(src->polyline.create(&pts, 0), 1);
    V_ELEMENT copy(*src);
    V_ELEMENT assigned;
    assigned = *src;
    // Destroys the source before the copies are read, so a shared point list would already be
    // released.
    src.reset();
    ASSERT_EQ(copy.polyline.count(), 3u);
    EXPECT_EQ(at(copy.polyline, 3).x, 3.0);
    EXPECT_EQ(at(assigned.polyline, 2).x, 1.0);
}

TEST(V_ELEMENT, CopyOfSplineOutlivesSource)
{
    VLST pts;
    ASSERT_EQ(VLST_init(&pts, sizeof(V_POINT), 4), 1);
    const V_POINT p[4] = {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}};
    for (uint32_t i = 0; i < 4; ++i) VLST_put(&pts, i + 1, &p[i]);
    BS_PARAMS par = {3, 0, 1, 0, 0, 0, 0};
    auto src = std::make_unique<V_ELEMENT>();
    src->type = V_ELEM_SPLINE;
    ASSERT_EQ(src->spline.create_spline_by_cpts(&pts, &par), 1);
    // The spline must hold its own control points by now, since the list they came from is gone
    // before the copy is made.
    VLST_free(&pts);
    V_ELEMENT copy(*src);
    src.reset();
    ASSERT_EQ(VLST_count(&copy.spline.cpts), 4u);
    V_POINT q;
    // Position 3 is p[2], that is {2, -1, 0}.
    ASSERT_EQ(VLST_get(&copy.spline.cpts, 3, &q), 1);
    EXPECT_EQ(q.x, 2.0);
    EXPECT_EQ(q.y, -1.0);
}

TEST(V_ELEMENT, AssignmentCopiesOnlyTheSelectedPart)
{
    List<V_POINT> pts = three_points();
    V_ELEMENT poly;
    poly.type = V_ELEM_POLYLINE;
    poly.polyline.create(&pts, 0);
    V_ELEMENT pt;
    pt.type = V_ELEM_POINT;
    pt.point = {4, 5, 6};
    poly = pt;
    EXPECT_EQ(poly.type, V_ELEM_POINT);
    EXPECT_EQ(poly.point.y, 5.0);
    EXPECT_EQ(poly.polyline.count(), 3u);  // left in place, released by the destructor
    V_ELEMENT& same = poly;
    // Both names refer to one object, so assignment must not clear fields that it is about to
    // read.
    poly = same;  // self-assignment
    EXPECT_EQ(poly.point.z, 6.0);
    EXPECT_EQ(poly.type, V_ELEM_POINT);
}

TEST(V_ELEMENT, UserDefinedCopyCarriesNoClassObject)
{
    // Declared before u and therefore destroyed after it, so the address given to Set stays valid
    // for the whole life of u.
    UserDefElement proto;
    V_ELEMENT u;
    u.type = V_ELEM_USERDEF;
    u.userdef.Set(99, &proto);
    ASSERT_NE(u.userdef.GetClassPtr(), nullptr);
    // The copy keeps the type tag but starts with ID 0 and no class pointer, so code handling a
    // copied element must expect a null class pointer.
    V_ELEMENT copy(u);
    EXPECT_EQ(copy.type, V_ELEM_USERDEF);
    EXPECT_EQ(copy.userdef.GetID(), 0u);
    EXPECT_EQ(copy.userdef.GetClassPtr(), nullptr);
    V_ELEMENT assigned;
    assigned = u;
    EXPECT_EQ(assigned.userdef.GetClassPtr(), nullptr);
}

TEST(V_ELEMENT, ListsConstructAndDestroyEveryElement)
{
    List<V_ELEMENT> list;
    List<V_POINT> pts = three_points();
    V_ELEMENT e;
    e.type = V_ELEM_POLYLINE;
    e.polyline.create(&pts, 1);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(list.append(e), 1);  // growth copies elements
    V_ELEMENT* back = nullptr;
    ASSERT_EQ(list.getptr(25, back), 1);
    EXPECT_EQ(back->polyline.count(), 3u);
    // Two elements sharing one point list would both release it when the list and e are destroyed.
    EXPECT_NE(back->polyline.points, e.polyline.points);
}

TEST(V_ELEMENT, DebugOutputOfACircle)
{
    {
        // The inner block ends the capture before g_debug is compared, so the collected text has
        // to outlive dc.
        DebugCapture dc;
        V_ELEMENT c;
        c.type = V_ELEM_CIRCLE;
        char title[] = "probe";
        c.DebugOutput(title);
    }
    EXPECT_EQ(g_debug, "probe : V_ELEMENT 4\n");
}

}  // namespace
