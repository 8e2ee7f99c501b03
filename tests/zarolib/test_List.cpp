// List<T>: positions, growth, removal, compaction, copies and failed growth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plugin/diag.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/List.h"

namespace {

// The box handler is a plain function without a context argument, so the captured texts go to this
// global; SetUp empties it before each test.
std::vector<std::string> g_boxes;
int capture_box(const char* caption, const char* text, unsigned)
{
    g_boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

// Collects the set elements in order of position. get() returns 0 for an unset position, so holes
// are skipped and the result is dense; next_free() is one past the last position used.
template <class T>
std::vector<T> set_values(List<T>& l)
{
    std::vector<T> out;
    for (uint32_t p = 1; p < l.next_free(); ++p) {
        T v;
        if (l.get(p, v)) out.push_back(v);
    }
    return out;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("ZC_DEVELOPEMENT");  // the reports below are the normal-mode ones
        _v_reset_diagnostics();
        g_boxes.clear();
        zp_set_box_handler(capture_box);
    }
    void TearDown() override
    {
        // Disarmed here too, because a failed ASSERT leaves a test before its own reset, and later
        // tests would then lose an allocation.
        zp_heap_fail_at(0, 0);
        zp_set_box_handler(nullptr);
    }
};

TEST_F(ListTest, GrowsByOneStepOrExactlyToThePosition)
{
    List<int> l;
    EXPECT_EQ(l.cap, 10u);
    // The first ten appends fill the initial capacity; the eleventh adds one step of 10, giving
    // 20.
    for (int i = 1; i <= 11; ++i) ASSERT_EQ(l.append(i), 1);
    EXPECT_EQ(l.cap, 20u);
    EXPECT_EQ(l.next_free(), 12u);

    List<double> m;
    // One more step would reach only 20, so the capacity goes straight to the requested position.
    // Positions 1 to 49 exist but stay unset.
    ASSERT_EQ(m.put(50, 5.0), 1);
    EXPECT_EQ(m.cap, 50u);
    EXPECT_EQ(m.next_free(), 51u);
    for (uint32_t p = 1; p < 50; ++p) {
        double d = -1;
        EXPECT_EQ(m.get(p, d), 0) << p;
        EXPECT_EQ(d, -1);
    }
    EXPECT_EQ(m.put(0, 1.0), 0);
}

TEST_F(ListTest, InvalidPositionsLeaveTheDestination)
{
    List<int> l(3);
    l.append(1);
    int v = 99;
    EXPECT_EQ(l.get(0, v), 0);
    EXPECT_EQ(l.get(l.next_free(), v), 0);
    EXPECT_EQ(v, 99);
    int* p = &v;
    EXPECT_EQ(l.getptr(2, p), 0);
    EXPECT_EQ(p, &v);
    EXPECT_EQ(l.valid(0), 0);
    EXPECT_EQ(l.remove(2), 0);
    // Refused because the next free position after UINT32_MAX does not fit into 32 bits.
    EXPECT_EQ(l.put(UINT32_MAX, 5), 0);
    EXPECT_EQ(l.next_free(), 2u);
}

TEST_F(ListTest, RemoveCompactRewind)
{
    List<int> l;
    for (int i = 1; i <= 5; ++i) l.append(i);
    EXPECT_EQ(l.remove(3), 1);
    EXPECT_EQ(l.remove(3), 1);  // valid though unset
    EXPECT_EQ(l.valid(3), 1);
    int v;
    EXPECT_EQ(l.get(3, v), 0);
    l.compact();
    EXPECT_EQ(set_values(l), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(l.next_free(), 5u);

    // The values are now 1, 2, 4, 5 at positions 1 to 4, so removing positions 1, 2 and 4 leaves
    // the value 4.
    l.remove(1);
    l.remove(2);
    l.remove(4);
    l.compact();
    EXPECT_EQ(set_values(l), (std::vector<int>{4}));
    EXPECT_EQ(l.next_free(), 2u);

    EXPECT_EQ(&l.rewind(), &l);
    EXPECT_EQ(l.next_free(), 1u);
    EXPECT_EQ(l.valid(1), 0);
    EXPECT_EQ(l.elements[0], 4);  // still stored
}

TEST_F(ListTest, CopiesAreDeepForClassTypes)
{
    List<std::string> a(2);
    a.append("one");
    a.append("two");
    a.append("three");
    a.remove(2);
    List<std::string> b(a);
    EXPECT_EQ(b.cap, a.cap);
    EXPECT_EQ(b.step, a.step);
    // The hole at position 2 is copied as a hole: three positions are used, but only two values
    // are set.
    EXPECT_EQ(b.next_free(), 4u);
    a.put(1, "changed");
    EXPECT_EQ(set_values(b), (std::vector<std::string>{"one", "three"}));
    List<std::string> c;
    c = b;
    List<std::string>& same = c;
    c = same;  // self-assignment
    b.put(3, "x");
    EXPECT_EQ(set_values(c), (std::vector<std::string>{"one", "three"}));
}

TEST_F(ListTest, AppendListAndAppendToItself)
{
    List<int> a(2), b(1);
    a.append(1);
    a.append(2);
    a.remove(1);
    b.append(7);
    append_list(&b, &a);
    EXPECT_EQ(set_values(b), (std::vector<int>{7, 2}));
    // The source array moves while it grows.
    append_list(&b, &b);
    // Only the two elements present at the start are appended; a loop that followed the growing
    // end would not stop.
    EXPECT_EQ(set_values(b), (std::vector<int>{7, 2, 7, 2}));
}

TEST_F(ListTest, FailedGrowthLeavesTheListAsItWas)
{
    List<int> l(2);
    l.append(1);
    l.append(2);
    // Growth makes two allocations. When the second fails, the first has already succeeded, and
    // the list must still keep its old capacity and contents.
    for (unsigned long nth = 1; nth <= 2; ++nth) {
        zp_heap_fail_at(nth, 0);
        EXPECT_EQ(l.append(3), 0);
        EXPECT_EQ(l.cap, 2u);
        EXPECT_EQ(l.next_free(), 3u);
        EXPECT_EQ(set_values(l), (std::vector<int>{1, 2}));
    }
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(l.append(3), 1);
}

TEST_F(ListTest, FailedCopyIsReportedAndEmpty)
{
    List<int> a;
    a.append(5);
    const struct {
        unsigned long nth;
        const char* report;
    } rows[] = {{1, "FATAL ERROR|FATAL ERROROR in file list line 79\n"},
                {2, "FATAL ERROR|FATAL ERROROR in file list line 80\n"}};
    // A constructor cannot return a code, so a failed copy shows up as a box. The full text is
    // compared, including the line number: 79 for the first allocation, 80 for the second.
    for (const auto& r : rows) {
        g_boxes.clear();
        zp_heap_fail_at(r.nth, 0);
        List<int> b(a);
        zp_heap_fail_at(0, 0);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0], r.report);
        EXPECT_EQ(b.next_free(), 1u);
        EXPECT_EQ(b.cap, 0u);
        EXPECT_EQ(b.append(8), 1);  // usable again
        EXPECT_EQ(set_values(b), (std::vector<int>{8}));
    }
}

}  // namespace
