/*
 * Exercises the heap's zero fill, guard check, live counters and forced failures. The counters and
 * the failure setting belong to the whole process, so each test frees all it allocated, and the
 * first asserts that no block is live before it starts.
 */
#include "platform/igs/heap.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(IgsHeap, CheckSeesEmptyGoodAndOverwrittenGuard) {
    ASSERT_EQ(igs_heap_live_blocks(), 0u);
    EXPECT_EQ(igs_heap_check(), IGS_HEAP_EMPTY);
    unsigned char* a = static_cast<unsigned char*>(igs_heap_alloc(10));
    // An empty request still yields a real block: it adds one to the block count and nothing to
    // the bytes, hence 2 blocks and 10 bytes below.
    void* zero = igs_heap_alloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(zero, nullptr);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(a[k], 0) << k;
    EXPECT_EQ(igs_heap_check(), IGS_HEAP_OK);
    EXPECT_EQ(igs_heap_live_blocks(), 2u);
    EXPECT_EQ(igs_heap_live_bytes(), 10u);

    // One byte past the block lands in its guard (still inside the
    // underlying allocation), which the check must notice.
    unsigned char saved = a[10];
    a[10] = 0;
    EXPECT_EQ(igs_heap_check(), IGS_HEAP_BADNODE);
    a[10] = saved;
    EXPECT_EQ(igs_heap_check(), IGS_HEAP_OK);

    igs_heap_free(a);
    igs_heap_free(zero);
    igs_heap_free(nullptr);
    EXPECT_EQ(igs_heap_check(), IGS_HEAP_EMPTY);
}

TEST(IgsHeap, ReallocKeepsContentsAndFailureKeepsOldBlock) {
    char* p = static_cast<char*>(igs_heap_alloc(4));
    std::memcpy(p, "abc", 4);
    char* q = static_cast<char*>(igs_heap_realloc(p, 100));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "abc");
    EXPECT_EQ(igs_heap_live_bytes(), 100u);

    // A count of 1 hits the very next allocation, and a realloc counts as one.
    igs_heap_fail_after(1);
    EXPECT_EQ(igs_heap_realloc(q, 200), nullptr);
    EXPECT_STREQ(q, "abc");
    EXPECT_EQ(igs_heap_check(), IGS_HEAP_OK);

    // The second allocation from now fails, once.
    igs_heap_fail_after(2);
    void* first = igs_heap_alloc(1);
    void* second = igs_heap_alloc(1);
    void* third = igs_heap_alloc(1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    igs_heap_free(first);
    igs_heap_free(third);
    // The failed realloc did not release q, so it is still this test's to free.
    igs_heap_free(q);
    EXPECT_EQ(igs_heap_live_blocks(), 0u);
}
