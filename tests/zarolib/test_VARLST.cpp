// VARLST: keyed variable-length records in one growing buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/plugin/heapkit.h"
#include "zarolib/VARLST.h"
#include "zarolib/valloc.h"

namespace {

class VarlstTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VARLST_init(&v_, 10, 20, __FILE__, __LINE__, "test"), 1); }
    void TearDown() override
    {
        // Disarmed first, so a failure still pending from the test cannot affect the cleanup or
        // the next test.
        zp_heap_fail_at(0, 0);
        VARLST_free(&v_, __FILE__, __LINE__, "test");
    }
    short put(const std::string& s)
    {
        // Stores under the next free key, so the records put by a test get the keys 1, 2, 3 in
        // order.
        return VARLST_put(&v_, VARLST_next_key_free(&v_), s.data(), static_cast<unsigned>(s.size()),
                          __FILE__, __LINE__, "put");
    }
    std::string get(uint32_t key)
    {
        void* p;
        unsigned n = VARLST_getptr_void(&v_, key, &p);
        // A length of 0 means there is no such record, and the pointer is then not used.
        return n ? std::string(static_cast<char*>(p), n) : std::string();
    }
    VARLST v_;
};

TEST_F(VarlstTest, GrowsByWholeSteps)
{
    // 10 records of 20 bytes give 200 bytes, which is also the growth step.
    EXPECT_EQ(v_.capacity, 200u);
    EXPECT_EQ(v_.free, 200u);
    EXPECT_EQ(v_.growth, 200u);
    const std::string big(250, 'b');
    ASSERT_EQ(put(big), 1);
    // 250 bytes do not fit into 200, so one step is added: 400 in all, 250 used and 150 free.
    EXPECT_EQ(v_.capacity, 400u);
    EXPECT_EQ(v_.used, 250u);
    EXPECT_EQ(v_.free, 150u);
    EXPECT_EQ(get(1), big);
}

TEST_F(VarlstTest, KeysRunFromOneAndDeletionLeavesAHole)
{
    for (const char* s : {"first", "second", "third"}) {
        const uint32_t key = VARLST_next_key_free(&v_);
        ASSERT_EQ(put(s), 1);
        EXPECT_EQ(get(key), s);
    }
    // Deleting key 2 does not make it available again; the next put below gets key 4.
    EXPECT_EQ(VARLST_next_key_free(&v_), 4u);
    EXPECT_EQ(VARLST_delete(&v_, 2), 1);
    EXPECT_EQ(VARLST_delete(&v_, 2), 0);
    EXPECT_EQ(VARLST_getsize(&v_, 2), 0u);
    EXPECT_EQ(get(3), "third");
    const uint32_t used = v_.used;
    ASSERT_EQ(put("fourth"), 1);
    VARLST_ENTRY e;
    ASSERT_EQ(VLST_get(&v_.index, 4, &e), 1);
    EXPECT_EQ(e.offset, used);  // appended, the hole not reused
    ASSERT_EQ(VLST_get(&v_.holes, 1, &e), 1);
    // "first" takes bytes 0 to 4, so the deleted "second" leaves a hole at offset 5, 6 bytes long.
    EXPECT_EQ(e.offset, 5u);
    EXPECT_EQ(e.length, 6u);
}

TEST_F(VarlstTest, GetCopiesAndBoundedGetRespectsTheDestination)
{
    put("0123456789");
    char dst[16];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(VARLST_get(&v_, 1, dst), 10u);
    // The 11th byte is still the filler: records are copied without a terminator.
    EXPECT_EQ(std::string(dst, 11), "0123456789#");

    char small[4] = {'#', '#', '#', '#'};
    // All or nothing: a record that does not fit is not cut short. An exact fit, as with 10 below,
    // is accepted.
    EXPECT_EQ(VARLST_get_n(&v_, 1, small, sizeof small), 0u);
    EXPECT_EQ(std::string(small, 4), "####");  // nothing written past or into it
    EXPECT_EQ(VARLST_get_n(&v_, 1, dst, 10), 10u);

    EXPECT_EQ(VARLST_get(&v_, 9, dst), 0u);
    EXPECT_EQ(VARLST_get(&v_, 0, dst), 0u);
    void* p = dst;
    EXPECT_EQ(VARLST_getptr_void(&v_, 7, &p), 0u);
    EXPECT_EQ(p, nullptr);
}

TEST_F(VarlstTest, ReplacingAKeyAppendsAgain)
{
    put("old");
    ASSERT_EQ(VARLST_put(&v_, 1, "new!", 4, __FILE__, __LINE__, "put"), 1);
    EXPECT_EQ(get(1), "new!");
    // 3 + 4 bytes: the replaced record's space stays used.
    EXPECT_EQ(v_.used, 7u);
    EXPECT_EQ(VARLST_put(&v_, 0, "x", 1, __FILE__, __LINE__, "put"), 0);
}

TEST_F(VarlstTest, FailedGrowthKeepsTheBuffer)
{
    put("keep");
    zp_heap_fail_at(1, 0);
    // Needs more than the 196 bytes left, so the buffer has to grow and the armed failure strikes.
    // The new key must not appear and the old record must stay readable.
    EXPECT_EQ(put(std::string(500, 'z')), 0);
    EXPECT_EQ(v_.capacity, 200u);
    EXPECT_EQ(v_.used, 4u);
    EXPECT_EQ(get(1), "keep");
}

TEST(Varlst, InitRefusesBadSizesAndCleansUpAfterFailures)
{
    VARLST v;
    EXPECT_EQ(VARLST_init(&v, 0, 20, __FILE__, __LINE__, "t"), 0);
    EXPECT_EQ(VARLST_init(&v, 10, -1, __FILE__, __LINE__, "t"), 0);
    EXPECT_EQ(VARLST_init(&v, 32767, 1L << 20, __FILE__, __LINE__, "t"), 0);  // beyond 32 bits
    // The baseline for the loop, which fails one allocation of the init after another. A failed
    // init must release what it had already obtained by itself, and a VARLST_free after it must
    // not upset the count. Where nth exceeds the number of allocations, init succeeds and the free
    // alone restores the baseline.
    const uint32_t base = v_allocated_memory();
    for (unsigned long nth = 1; nth <= 5; ++nth) {
        zp_heap_fail_at(nth, 0);
        short ok = VARLST_init(&v, 4, 8, __FILE__, __LINE__, "t");
        zp_heap_fail_at(0, 0);
        if (!ok) {
            EXPECT_EQ(v_allocated_memory(), base) << nth;
        }
        VARLST_free(&v, __FILE__, __LINE__, "t");
        EXPECT_EQ(v_allocated_memory(), base) << nth;
    }
}

}  // namespace
