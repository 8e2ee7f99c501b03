// The in-memory records of symbol files: which parts a copy takes, and
// which points a polyline part keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "import/dwgdxf/symbol.h"
#include "test_symbol_bytes.h"

namespace {

using namespace symbol_bytes;

TEST(SymbolRecords, PolylinePartsTakeTheSetPointsInOrder)
{
    List<V_POINT> five;
    for (int i = 1; i <= 5; ++i) five.put(static_cast<uint32_t>(i), {double(i), 0, 0});
    // Removing number 3 leaves a gap in the source, so its next free number is no guide to how
    // many points are set.
    five.remove(3);
    SymbolPolyline p;
    ASSERT_EQ(p.create(&five, 5), 1);
    EXPECT_EQ(p.closed, 1);
    // next_free() is one past the last number, so 5 means four points. They are renumbered 1 to 4,
    // and source point 4 becomes point 3.
    ASSERT_EQ(p.points->next_free(), 5u);
    const double xs[] = {1, 2, 4, 5};
    for (uint32_t i = 1; i <= 4; ++i) {
        V_POINT q;
        ASSERT_EQ(p.points->get(i, q), 1);
        EXPECT_EQ(q.x, xs[i - 1]);
    }
    // One point is refused and leaves the part as it was.
    List<V_POINT> one;
    one.append({9, 9, 9});
    EXPECT_EQ(p.create(&one, 0), 0);
    EXPECT_EQ(p.points->next_free(), 5u);
    EXPECT_EQ(p.closed, 1);
}

TEST(SymbolRecords, CopiesDeepenOnlyThePartTheKindNames)
{
    const List<V_POINT> pts = point_list(3, 0);
    SymbolElement a;
    a.kind = SYMBOL_KIND_POLYLINE;
    ASSERT_EQ(a.polyline.create(&pts, 0), 1);
    a.kind = SYMBOL_KIND_SEGMENT;  // reused: the old list stays with it
    a.geometry.segm = {{1, 2, 3}, {4, 5, 6}};
    SymbolElement b(a);
    EXPECT_EQ(b.kind, SYMBOL_KIND_SEGMENT);
    // The copy goes by kind alone: a still holds a polyline list, but as a segment it hands none
    // on.
    EXPECT_EQ(b.polyline.points, nullptr);
    EXPECT_EQ(b.geometry.segm.end.z, 6.0);

    a.kind = SYMBOL_KIND_POLYLINE;
    SymbolElement c;
    c = a;
    ASSERT_NE(c.polyline.points, nullptr);
    EXPECT_NE(c.polyline.points, a.polyline.points);
    EXPECT_EQ(c.polyline.points->next_free(), 4u);

    // A spline without weights keeps them null through a copy.
    const List<double> knots = real_list({0, 0, 1, 1});
    SymbolElement s;
    s.kind = SYMBOL_KIND_SPLINE;
    ASSERT_EQ(s.spline.create(&pts, &knots, nullptr, 2, 0), 1);
    EXPECT_EQ(s.spline.weights, nullptr);
    SymbolElement t(s);
    EXPECT_EQ(t.spline.weights, nullptr);
    ASSERT_NE(t.spline.knots, nullptr);
    EXPECT_EQ(t.spline.knots->next_free(), 5u);
    EXPECT_EQ(t.spline.first, 2);
    // Missing control points make create fail and also drop the points held before, unlike the
    // refused polyline above, which keeps its list.
    EXPECT_EQ(s.spline.create(nullptr, &knots, nullptr, 3, 1), 0);
    EXPECT_EQ(s.spline.control_points, nullptr);
}

TEST(SymbolRecords, AttributeAssignmentTakesTheSourcesSize)
{
    uint8_t forty[40];
    for (int i = 0; i < 40; ++i) forty[i] = static_cast<uint8_t>(i);
    SymbolAttribute src;
    src.data = block(forty, 40);
    src.data_size = 40;
    src.def_value = 5;
    SymbolAttribute dst;
    const uint8_t eight_bytes[8] = {};
    // The target starts with a smaller block, so the assignment has to replace it: 40 bytes copied
    // into the old 8 would run past its end.
    dst.data = block(eight_bytes, 8);
    dst.data_size = 8;
    dst = src;
    ASSERT_EQ(dst.data_size, 40u);
    EXPECT_NE(dst.data, src.data);
    EXPECT_EQ(std::memcmp(dst.data, forty, 40), 0);
    EXPECT_EQ(dst.def_value, 5);

    // Sets copy every attribute with its own block.
    SymbolAttributeSet a;
    a.list = new List<SymbolAttribute>(SYMBOL_LIST_STEP);
    a.list->append(dst);
    SymbolAttributeSet b;
    b = a;
    SymbolAttribute* x = nullptr;
    SymbolAttribute* y = nullptr;
    ASSERT_EQ(a.list->getptr(1, x), 1);
    ASSERT_EQ(b.list->getptr(1, y), 1);
    // Two distinct blocks with equal bytes show a deep copy; a shared block would let a change
    // through one set show up in the other.
    EXPECT_NE(x->data, y->data);
    EXPECT_EQ(std::memcmp(y->data, forty, 40), 0);
}

}  // namespace
