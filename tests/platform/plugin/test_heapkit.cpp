// The heap pool: zero fill, resize, accounting, check, and failure on request.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/plugin/heapkit.h"

namespace {

// Each test gets a fresh pool, and freeing it must succeed even when a test left blocks in it.
class HeapKit : public ::testing::Test {
protected:
    void SetUp() override { pool_ = MemPoolInit(MEM_POOL_DEFAULT); }
    void TearDown() override
    {
        // Turns forced failures off first, since the setting is not tied to the pool and would
        // carry over into the next test.
        zp_heap_fail_at(0, 0);
        EXPECT_EQ(MemPoolFree(pool_), 1);
    }
    MEM_POOL pool_ = nullptr;
};

bool all_bytes(const void* p, size_t n, unsigned char v)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != v) return false;
    return true;
}

TEST_F(HeapKit, ZeroFilledBlocksAreCountedAndReleased)
{
    ASSERT_NE(pool_, nullptr);
    char* a = static_cast<char*>(MemAllocPtr(pool_, 100, MEM_LIBRARY_FLAGS));
    char* b = static_cast<char*>(MemAllocPtr(pool_, 28, MEM_LIBRARY_FLAGS));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(all_bytes(a, 100, 0));
    // The size is the sum of the bytes asked for, 100 and 28, without any bookkeeping.
    EXPECT_EQ(MemPoolSize(pool_), 128u);
    EXPECT_EQ(MemPoolCount(pool_), 2u);
    EXPECT_EQ(MemPoolCheck(pool_), 1);
    EXPECT_EQ(MemFreePtr(a), 1);
    EXPECT_EQ(MemPoolSize(pool_), 28u);
    EXPECT_EQ(MemFreePtr(b), 1);
    EXPECT_EQ(MemPoolSize(pool_), 0u);
    // Freeing null does no harm but reports 0, unlike the 1 of a real release.
    EXPECT_EQ(MemFreePtr(nullptr), 0);
}

TEST_F(HeapKit, ResizeKeepsContentAndZeroFillsGrowth)
{
    unsigned char* a = static_cast<unsigned char*>(MemAllocPtr(pool_, 8, MEM_LIBRARY_FLAGS));
    ASSERT_NE(a, nullptr);
    // A nonzero pattern tells the bytes that were kept from those the resize filled with zeros.
    std::memset(a, 0xAB, 8);
    unsigned char* g = static_cast<unsigned char*>(MemReAllocPtr(a, 64, MEM_LIBRARY_FLAGS));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(all_bytes(g, 8, 0xAB));
    EXPECT_TRUE(all_bytes(g + 8, 56, 0));
    // Only the new size counts: 64, not 8 and 64 together.
    EXPECT_EQ(MemPoolSize(pool_), 64u);
    unsigned char* s = static_cast<unsigned char*>(MemReAllocPtr(g, 4, MEM_LIBRARY_FLAGS));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(all_bytes(s, 4, 0xAB));
    EXPECT_EQ(MemPoolSize(pool_), 4u);
    // Left in the pool: released with it.
    (void)s;
}

TEST_F(HeapKit, FailsOnRequestAndKeepsTheOldBlock)
{
    unsigned char* a = static_cast<unsigned char*>(MemAllocPtr(pool_, 16, MEM_LIBRARY_FLAGS));
    ASSERT_NE(a, nullptr);
    a[0] = 7;
    // Counting starts at this call: the block named first is number 1, the resize is number 2 and
    // fails, and the block named third is number 3.
    zp_heap_fail_at(2, 0);  // only the second allocation from now on fails
    void* first = MemAllocPtr(pool_, 1, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(MemReAllocPtr(a, 1000, MEM_LIBRARY_FLAGS), nullptr);
    EXPECT_EQ(a[0], 7);
    // The old 16 bytes plus the 1 of the first block; the failed resize changed nothing.
    EXPECT_EQ(MemPoolSize(pool_), 17u);
    void* third = MemAllocPtr(pool_, 1, 0);
    EXPECT_NE(third, nullptr);
    // The failed attempt is counted too.
    EXPECT_EQ(zp_heap_allocations(), 3u);

    // The second argument keeps the failure going, where 0 above made it happen once.
    zp_heap_fail_at(1, 1);  // every one from the first on
    EXPECT_EQ(MemAllocPtr(pool_, 1, 0), nullptr);
    EXPECT_EQ(MemAllocPtr(pool_, 1, 0), nullptr);
    // Asks whether an allocation would be allowed, with no block involved.
    EXPECT_EQ(zp_heap_may_allocate(), 0);
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(zp_heap_may_allocate(), 1);
    EXPECT_EQ(MemPoolCheck(pool_), 1);
    MemFreePtr(a);
    MemFreePtr(first);
    MemFreePtr(third);
    EXPECT_EQ(MemPoolCount(pool_), 0u);
}

TEST_F(HeapKit, RefusesSizesBeyondTheAddressSpace)
{
    // Almost the largest possible size, so a small addition to it would wrap around to a tiny
    // request; the answer must be null.
    EXPECT_EQ(MemAllocPtr(pool_, SIZE_MAX - 4, 0), nullptr);
    EXPECT_EQ(MemAllocPtr(nullptr, 4, 0), nullptr);
}

}  // namespace
