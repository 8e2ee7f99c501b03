// VLST: 1-based positions, occupancy, growth, compaction, copy and reverse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/plugin/diag.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/VLIST.h"
#include "zarolib/valloc.h"

namespace {

// Counts calls of the list's error function, which takes no arguments and so can only report
// through a global.
int g_errors = 0;
void count_error() { ++g_errors; }
int quiet_box(const char*, const char*, unsigned) { return IDOK; }

class VlstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors = 0;
        VLST_set_error_fnt(count_error);
        zp_set_box_handler(quiet_box);
        // Puts the list into a defined state, since TearDown frees it even if a test stops before
        // VLST_init.
        VLST_clear(&l_);
    }
    void TearDown() override
    {
        zp_heap_fail_at(0, 0);
        VLST_free(&l_);
        VLST_set_error_fnt(nullptr);
        zp_set_box_handler(nullptr);
    }
    // Writes the values from position 1 on; a 0 stands for a position that is passed over, not for
    // a stored zero. Positions written earlier and not covered here keep their contents.
    void fill(std::initializer_list<int> values)
    {
        uint32_t p = 1;
        for (int v : values) {
            if (v != 0) {
                ASSERT_EQ(VLST_put(&l_, p, &v), 1);
            }
            ++p;
        }
    }
    std::vector<int> set_values()
    {
        std::vector<int> out;
        for (uint32_t p = 1; p < l_.next_free; ++p) {
            int v;
            if (VLST_get(&l_, p, &v)) out.push_back(v);
        }
        return out;
    }
    VLST l_;
};

TEST_F(VlstTest, PositionZeroIsNeverValid)
{
    ASSERT_EQ(VLST_init(&l_, sizeof(double), 4), 1);
    double d = 1.0;
    EXPECT_EQ(VLST_put(&l_, 0, &d), 0);
    EXPECT_EQ(VLST_put_empty(&l_, 0), 0);
    EXPECT_EQ(VLST_put(&l_, UINT32_MAX, &d), 0);  // no next free position after it
    EXPECT_EQ(l_.next_free, 1u);
    uint64_t bits = 0;
    EXPECT_EQ(VLST_get(&l_, 0, &bits), 0);
    // A failed get overwrites the destination with 0xFF bytes, one element long, whereas List<T>
    // leaves it alone.
    EXPECT_EQ(bits, 0xFFFFFFFFFFFFFFFFull);  // a NaN pattern for a double
    // Three answers: -1 outside the capacity, 0 for an allocated but unset position, 1 for a set
    // one. With a capacity of 4, position 5 gives -1 and position 4 gives 0.
    EXPECT_EQ(VLST_is_element_set(&l_, 0), -1);
    EXPECT_EQ(VLST_is_element_set(&l_, 5), -1);
    EXPECT_EQ(VLST_is_element_set(&l_, 4), 0);
    EXPECT_EQ(VLST_delete(&l_, 0), 0);
    void* p = &d;
    EXPECT_EQ(VLST_getptr_void(&l_, 1, &p), 0);
    EXPECT_EQ(p, nullptr);
}

TEST_F(VlstTest, PutBeyondCapacityGrowsByWholeSteps)
{
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 10), 1);
    int v = 35;
    ASSERT_EQ(VLST_put(&l_, 35, &v), 1);
    // Capacity stays a multiple of the step: position 35 needs 40 and position 41 needs 50.
    // List<T> would grow exactly to the position instead.
    EXPECT_EQ(l_.capacity, 40u);
    EXPECT_EQ(l_.next_free, 36u);
    for (uint32_t p = 1; p <= 34; ++p) EXPECT_EQ(VLST_is_element_set(&l_, p), 0) << p;
    EXPECT_EQ(VLST_count(&l_), 1u);
    // put_empty marks the position as set and fills it with zeros, so the get below succeeds.
    ASSERT_EQ(VLST_put_empty(&l_, 41), 1);
    EXPECT_EQ(l_.capacity, 50u);
    int got = -1;
    EXPECT_EQ(VLST_get(&l_, 41, &got), 1);
    EXPECT_EQ(got, 0);
}

TEST_F(VlstTest, DeleteThenCompact)
{
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 10), 1);
    fill({1, 2, 3, 4, 5});
    EXPECT_EQ(VLST_delete(&l_, 2), 1);
    // Deleting an unset position reports 0 here, while List<T>::remove returns 1 for it.
    EXPECT_EQ(VLST_delete(&l_, 2), 0);
    EXPECT_EQ(VLST_delete(&l_, 4), 1);
    // Deletion leaves next_free alone; only the compaction lowers it, from 6 to 4, keeping the
    // order of the elements.
    EXPECT_EQ(l_.next_free, 6u);
    EXPECT_EQ(VLST_count(&l_), 3u);
    VLST_compact(&l_);
    EXPECT_EQ(set_values(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(l_.next_free, 4u);
    EXPECT_EQ(VLST_is_element_set(&l_, 4), 0);
    EXPECT_EQ(VLST_is_element_set(&l_, 5), 0);
    EXPECT_EQ(l_.capacity, 10u);
}

TEST_F(VlstTest, InsertMovesLaterElementsUp)
{
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 3), 1);
    fill({10, 20, 30});
    int v = 15;
    VLST_insert(&l_, 2, &v);
    EXPECT_EQ(set_values(), (std::vector<int>{10, 15, 20, 30}));
    v = 40;
    // Inserting at next_free is an append; one position further, as tried below, is ignored.
    VLST_insert(&l_, l_.next_free, &v);
    v = 5;
    VLST_insert(&l_, 1, &v);
    EXPECT_EQ(set_values(), (std::vector<int>{5, 10, 15, 20, 30, 40}));
    // A source inside the list itself, while the array has to grow.
    int* last;
    ASSERT_EQ(VLST_getptr(&l_, 6, &last), 1);
    // The list is full, so the next insert must move the array. The value behind last has to be
    // secured before that, or it would be read from released or shifted memory.
    EXPECT_EQ(l_.capacity, l_.next_free - 1);
    VLST_insert(&l_, 1, last);
    EXPECT_EQ(set_values(), (std::vector<int>{40, 5, 10, 15, 20, 30, 40}));
    VLST_insert(&l_, 0, &v);
    VLST_insert(&l_, l_.next_free + 1, &v);
    EXPECT_EQ(VLST_count(&l_), 7u);
}

TEST_F(VlstTest, CopyIsDenseAndEmptySourceKeepsDestination)
{
    VLST src, empty;
    ASSERT_EQ(VLST_init(&src, sizeof(int), 4), 1);
    ASSERT_EQ(VLST_init(&empty, sizeof(int), 4), 1);
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 2), 1);
    fill({7, 8, 9});
    // An empty source counts as success but does not clear the destination.
    EXPECT_EQ(VLST_copy(&l_, &empty), 1);
    EXPECT_EQ(set_values(), (std::vector<int>{7, 8, 9}));

    int a = 1, b = 2;
    VLST_put(&src, 1, &a);
    VLST_put(&src, 2, &b);
    EXPECT_EQ(VLST_copy(&l_, &src), 1);
    EXPECT_EQ(set_values(), (std::vector<int>{1, 2}));
    // The old third element is gone: a non-empty source replaces the whole content, not just the
    // first positions.
    EXPECT_EQ(l_.next_free, 3u);

    VLST_delete(&src, 1);
    EXPECT_EQ(VLST_copy(&l_, &src), 0);  // stops at the hole
    VLST_free(&src);
    VLST_free(&empty);
}

TEST_F(VlstTest, ReverseCountsBeyond16Bits)
{
    // More than a signed 16-bit counter can hold (32767). Position p ends up with n + 1 - p, so
    // 20000 holds 20001.
    const uint32_t n = 40000;
    ASSERT_EQ(VLST_init(&l_, sizeof(uint32_t), 1000), 1);
    for (uint32_t p = 1; p <= n; ++p) ASSERT_EQ(VLST_put(&l_, p, &p), 1);
    EXPECT_EQ(VLST_reverse(l_), 1);
    uint32_t first = 0, middle = 0, last = 0;
    VLST_get(&l_, 1, &first);
    VLST_get(&l_, 20000, &middle);
    VLST_get(&l_, n, &last);
    EXPECT_EQ(first, n);
    EXPECT_EQ(middle, 20001u);
    EXPECT_EQ(last, 1u);
}

TEST_F(VlstTest, ReverseOfFewOrHoles)
{
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 4), 1);
    EXPECT_EQ(VLST_reverse(l_), 0);
    fill({1});
    EXPECT_EQ(VLST_reverse(l_), 0);
    fill({1, 2});
    EXPECT_EQ(VLST_reverse(l_), 1);
    EXPECT_EQ(set_values(), (std::vector<int>{2, 1}));
    // Needed before the fill: position 2 is still set from above, and passing over it would
    // otherwise not leave a hole.
    VLST_rewind(&l_);
    fill({1, 0, 3});
    EXPECT_EQ(VLST_reverse(l_), 0);  // a hole: refused, nothing moved
    EXPECT_EQ(set_values(), (std::vector<int>{1, 3}));
}

TEST_F(VlstTest, FreeUnusedMemoryAndRewind)
{
    // The capacity becomes the next multiple of 10 above the used count, so at least one position
    // stays free: 9 gives 10, but 10 gives 20.
    struct Row {
        int used;
        uint32_t capacity;
    } rows[] = {{10, 20}, {9, 10}, {0, 10}, {25, 30}};
    for (const Row& r : rows) {
        ASSERT_EQ(VLST_init(&l_, sizeof(int), 10), 1);
        for (int p = 1; p <= r.used; ++p) VLST_put(&l_, p, &p);
        // Drives the capacity up to 50 so that there is something to release. The delete leaves
        // next_free at 46, which is why it is set by hand afterwards.
        VLST_put_empty(&l_, 45);
        VLST_delete(&l_, 45);
        l_.next_free = static_cast<uint32_t>(r.used) + 1;  // as after a compaction
        EXPECT_EQ(VLST_free_unused_memory(&l_), 1);
        EXPECT_EQ(l_.capacity, r.capacity) << r.used;
        for (uint32_t p = r.used + 1; p <= l_.capacity; ++p) EXPECT_EQ(VLST_is_element_set(&l_, p), 0);
        VLST_free(&l_);
    }
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 5), 1);
    int v = 3;
    VLST_put(&l_, 12, &v);
    VLST_rewind(&l_);
    // Position 12 had raised the capacity to 15; rewinding goes back to the initial 5 and clears
    // the occupancy.
    EXPECT_EQ(l_.capacity, 5u);
    EXPECT_EQ(l_.next_free, 1u);
    EXPECT_EQ(VLST_count(&l_), 0u);
    EXPECT_EQ(VLST_is_element_set(&l_, 1), 0);
}

TEST_F(VlstTest, NoStorageStates)
{
    EXPECT_EQ(VLST_init(&l_, sizeof(int), 0), 0);
    // next_free tells the states apart: 0 means no storage, 1 an empty list that can take
    // elements.
    EXPECT_EQ(l_.next_free, 0u);
    EXPECT_EQ(l_.data, nullptr);
    int v = 1;
    EXPECT_EQ(VLST_put(&l_, 1, &v), 0);
    VLST_rewind(&l_);
    VLST_compact(&l_);
    EXPECT_EQ(VLST_count(&l_), 0u);
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 2), 1);
    EXPECT_EQ(VLST_free(&l_), 1);
    EXPECT_EQ(l_.next_free, 0u);
    EXPECT_EQ(l_.set, nullptr);
    // A refused size or a put without storage is not an allocation failure, so the error function
    // is not called.
    EXPECT_EQ(g_errors, 0);
}

TEST_F(VlstTest, AllocationFailuresCallTheErrorFunction)
{
    zp_heap_fail_at(1, 0);
    EXPECT_EQ(VLST_init(&l_, sizeof(int), 4), 0);
    EXPECT_EQ(g_errors, 1);
    VLST_free(&l_);
    zp_heap_fail_at(2, 0);  // the occupancy bytes
    EXPECT_EQ(VLST_init(&l_, sizeof(int), 4), 0);
    EXPECT_EQ(g_errors, 2);
    EXPECT_EQ(l_.next_free, 0u);
    VLST_free(&l_);  // releases the element array that stayed attached

    ASSERT_EQ(VLST_init(&l_, sizeof(int), 2), 1);
    fill({1, 2});
    // Growth needs two allocations, for the elements and for the occupancy bytes. Whichever fails,
    // capacity and contents stay as they were, and each failure adds one error, 2 + 2 = 4.
    for (unsigned long nth = 1; nth <= 2; ++nth) {
        zp_heap_fail_at(nth, 0);
        int v = 3;
        EXPECT_EQ(VLST_put(&l_, 3, &v), 0);
        EXPECT_EQ(l_.capacity, 2u);
        EXPECT_EQ(l_.next_free, 3u);
        EXPECT_EQ(set_values(), (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(g_errors, 4);
    zp_heap_fail_at(1, 1);
    EXPECT_EQ(VLST_reverse(l_), 0);  // scratch element
    EXPECT_EQ(set_values(), (std::vector<int>{1, 2}));
    zp_heap_fail_at(0, 0);
}

TEST_F(VlstTest, FailedRewindLeavesNoStorage)
{
    ASSERT_EQ(VLST_init(&l_, sizeof(int), 2), 1);
    int v = 1;
    VLST_put(&l_, 9, &v);
    zp_heap_fail_at(1, 0);
    // The capacity has grown beyond the initial 2, so rewinding allocates anew. When that fails
    // the old elements are gone as well, and the list refuses puts until it is initialised again.
    VLST_rewind(&l_);
    EXPECT_EQ(g_errors, 1);
    EXPECT_EQ(l_.capacity, 0u);
    EXPECT_EQ(l_.next_free, 0u);
    EXPECT_EQ(VLST_put(&l_, 1, &v), 0);
}

TEST_F(VlstTest, FaultInjectionLeavesNothingBehind)
{
    const uint32_t base = v_allocated_memory();
    // Fails the first allocation, then the second and so on, until the whole sequence of init,
    // growth and shrinking runs through. Each round must return to the memory count at the start,
    // wherever it broke off.
    for (unsigned long nth = 1;; ++nth) {
        zp_heap_fail_at(nth, 0);
        VLST l;
        // Gives VLST_free a defined list even when the init fails at once.
        VLST_clear(&l);
        bool ok = VLST_init(&l, sizeof(double), 2) == 1;
        for (uint32_t p = 1; ok && p <= 9; ++p) {
            double d = p;
            ok = VLST_put(&l, p, &d) == 1;
        }
        if (ok) ok = VLST_free_unused_memory(&l) == 1;
        VLST_free(&l);
        zp_heap_fail_at(0, 0);
        EXPECT_EQ(v_allocated_memory(), base) << nth;
        if (ok) break;
        // Keeps the loop from running forever if the sequence never succeeds.
        ASSERT_LT(nth, 50u);
    }
}

}  // namespace
