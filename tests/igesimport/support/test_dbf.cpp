#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"
#include "platform/igs/heap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t kShift = 6;       // 64 records per block
constexpr uint16_t kRecord = 12;

struct Rec {
    int32_t a, b, c;
};
static_assert(sizeof(Rec) == kRecord, "test record");

class RecordFiles : public testing::Test {
protected:
    void TearDown() override {
        Dbf_Close_All();
        igs_heap_fail_after(0);
        EXPECT_EQ(igs_heap_live_blocks(), 0u) << "record files leaked";
    }
};

}  // namespace

TEST_F(RecordFiles, BlocksAreAllocatedInOrderWithoutGaps) {
    ASSERT_EQ(Dbf_Open(3, kRecord, kShift), DBF_OK);
    Rec r{1, 2, 3};
    ASSERT_EQ(Dbf_Write(3, 0, &r), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(3)->blocks, 1u);
    ASSERT_EQ(Dbf_Write(3, 64, &r), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(3)->blocks, 2u);
    EXPECT_EQ(Dbf_Descriptor(3)->record_count, 65u);

    ASSERT_EQ(Dbf_Open(4, kRecord, kShift), DBF_OK);
    ASSERT_EQ(Dbf_Write(4, 200, &r), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(4)->blocks, 4u);
    // Records keep their addresses while the file grows.
    void* first = Dbf_Record_Pointer(4, 0);
    ASSERT_EQ(Dbf_Write(4, 1000, &r), DBF_OK);
    EXPECT_EQ(Dbf_Record_Pointer(4, 0), first);
    // 20 + blocks x (4 + 64 x record size)
    uint32_t size = 0;
    ASSERT_EQ(Dbf_Image_Size(4, &size), DBF_OK);
    EXPECT_EQ(size, 20u + 16u * (4u + 64u * kRecord));
}

TEST_F(RecordFiles, AddressingCreatesZeroRecordsAndReadsCheckTheCount) {
    ASSERT_EQ(Dbf_Open(0, kRecord, kShift), DBF_OK);
    Rec* r = static_cast<Rec*>(Dbf_Record_Address(0, 10));
    ASSERT_NE(r, nullptr);
    r->a = 7;
    EXPECT_EQ(Dbf_Descriptor(0)->record_count, 11u);
    Rec got{9, 9, 9};
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(Dbf_Read(0, i, &got), DBF_OK);
        EXPECT_EQ(got.a | got.b | got.c, 0) << i;
    }
    ASSERT_EQ(Dbf_Read(0, 10, &got), DBF_OK);
    EXPECT_EQ(got.a, 7);
    EXPECT_EQ(Dbf_Read(0, 11, &got), DBF_ERR_INDEX);
    EXPECT_EQ(Dbf_Record_Pointer(0, 11), nullptr);
    EXPECT_EQ(dbf_last_error, DBF_ERR_INDEX);
    EXPECT_EQ(Dbf_Descriptor(0)->last_error, DBF_ERR_INDEX);
}

TEST_F(RecordFiles, EveryErrorCode) {
    Rec r{};
    // 1: the descriptor table cannot grow.
    igs_heap_fail_after(1);
    EXPECT_EQ(Dbf_Open(5, kRecord, kShift), DBF_ERR_NO_TABLE);
    EXPECT_EQ(dbf_file_count, 0u);
    // 2: already open, and left as it was.
    ASSERT_EQ(Dbf_Open(1, kRecord, kShift), DBF_OK);
    ASSERT_EQ(Dbf_Write(1, 3, &r), DBF_OK);
    EXPECT_EQ(Dbf_Open(1, 4, 0), DBF_ERR_OPEN);
    EXPECT_EQ(Dbf_Descriptor(1)->record_size, kRecord);
    EXPECT_EQ(Dbf_Descriptor(1)->record_count, 4u);
    // 3: any operation on a number at or beyond the descriptor count.
    EXPECT_EQ(Dbf_Close(2), DBF_ERR_NUMBER);
    EXPECT_EQ(Dbf_Write(2, 0, &r), DBF_ERR_NUMBER);
    EXPECT_EQ(Dbf_Read(2, 0, &r), DBF_ERR_NUMBER);
    EXPECT_EQ(Dbf_Truncate(2, 0), DBF_ERR_NUMBER);
    EXPECT_EQ(Dbf_Record_Address(2, 0), nullptr);
    EXPECT_EQ(dbf_last_error, DBF_ERR_NUMBER);
    EXPECT_EQ(Dbf_Get_Block(2, 0), nullptr);
    EXPECT_EQ(dbf_last_error, DBF_ERR_NUMBER);
    // 4: a closed file (number 0 exists since 1 was opened).
    EXPECT_EQ(Dbf_Close(0), DBF_ERR_CLOSED);
    EXPECT_EQ(Dbf_Write(0, 0, &r), DBF_ERR_CLOSED);
    EXPECT_EQ(Dbf_Get_Block(0, 0), nullptr);
    EXPECT_EQ(dbf_last_error, DBF_ERR_CLOSED);
    // 5: no memory for a block; the file is unchanged.
    igs_heap_fail_after(2);   // the block table grows, the second block fails
    EXPECT_EQ(Dbf_Write(1, 130, &r), DBF_ERR_MEMORY);
    EXPECT_EQ(Dbf_Descriptor(1)->blocks, 1u);
    EXPECT_EQ(Dbf_Descriptor(1)->record_count, 4u);
    EXPECT_EQ(Dbf_Descriptor(1)->last_error, DBF_ERR_MEMORY);
    igs_heap_fail_after(1);   // the block table itself
    EXPECT_EQ(Dbf_Record_Address(1, 64), nullptr);
    EXPECT_EQ(dbf_last_error, DBF_ERR_MEMORY);
    // An index whose block cannot be counted is refused, not wrapped.
    ASSERT_EQ(Dbf_Open(6, 1, 0), DBF_OK);
    EXPECT_EQ(Dbf_Record_Address(6, UINT32_MAX), nullptr);
    EXPECT_EQ(dbf_last_error, DBF_ERR_MEMORY);
    // 6: beyond the record count.
    EXPECT_EQ(Dbf_Truncate(1, 5), DBF_ERR_INDEX);
    // Closing works, and a closed file may be opened again.
    EXPECT_EQ(Dbf_Close(1), DBF_OK);
    EXPECT_EQ(Dbf_Close(1), DBF_ERR_CLOSED);
    EXPECT_EQ(Dbf_Open(1, 8, 2), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(1)->record_count, 0u);
}

TEST_F(RecordFiles, TruncateReleasesSurplusBlocks) {
    ASSERT_EQ(Dbf_Open(2, kRecord, kShift), DBF_OK);
    Rec r{5, 6, 7};
    ASSERT_EQ(Dbf_Write(2, 199, &r), DBF_OK);
    const DbfFile* f = Dbf_Descriptor(2);
    ASSERT_EQ(f->blocks, 4u);
    EXPECT_EQ(Dbf_Truncate(2, 200), DBF_OK);   // the count itself: nothing changes
    EXPECT_EQ(f->blocks, 4u);
    EXPECT_EQ(f->record_count, 200u);
    EXPECT_EQ(Dbf_Truncate(2, 65), DBF_OK);    // records 0..64: two blocks
    EXPECT_EQ(f->blocks, 2u);
    EXPECT_EQ(f->record_count, 65u);
    EXPECT_EQ(Dbf_Truncate(2, 0), DBF_OK);
    EXPECT_EQ(f->blocks, 0u);
    EXPECT_EQ(f->block_table, nullptr);
    ASSERT_EQ(Dbf_Write(2, 3, &r), DBF_OK);
    EXPECT_EQ(f->blocks, 1u);
}

TEST_F(RecordFiles, ShiftZeroHoldsOneRecordPerBlockAndWideShiftsAreRefused) {
    ASSERT_EQ(Dbf_Open(0, kRecord, 0), DBF_OK);
    Rec r{};
    ASSERT_EQ(Dbf_Write(0, 2, &r), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(0)->blocks, 3u);
    EXPECT_NE(Dbf_Record_Pointer(0, 1), Dbf_Record_Pointer(0, 2));
    // The block mask is 16 bits wide.
    EXPECT_EQ(Dbf_Open(1, kRecord, DBF_MAX_SHIFT + 1), DBF_ERR_MEMORY);
    EXPECT_EQ(Dbf_Descriptor(1)->record_size, 0u);
    EXPECT_EQ(Dbf_Open(UINT16_MAX, kRecord, kShift), DBF_ERR_NO_TABLE);
    // Dbf_Get_Block hands out whole blocks.
    ASSERT_EQ(Dbf_Open(1, 4, 2), DBF_OK);
    unsigned char* b1 = static_cast<unsigned char*>(Dbf_Get_Block(1, 1));
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(Dbf_Descriptor(1)->blocks, 2u);
    EXPECT_EQ(Dbf_Descriptor(1)->record_count, 0u);
    std::memset(b1, 0xAB, 16);
}

// Closing a file that holds no block table releases nothing, so the trace
// log has nothing to say; a null release itself is still told.
TEST_F(RecordFiles, ClosingAFileWithoutBlocksWritesNoTraceLine) {
    const std::string log = testing::TempDir() + "igs_dbf_trace_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    setenv("TRACE", log.c_str(), 1);
    trace_log_reset();
    Rec r{1, 2, 3};
    ASSERT_EQ(Dbf_Open(0, kRecord, kShift), DBF_OK);   // never written
    ASSERT_EQ(Dbf_Open(1, kRecord, kShift), DBF_OK);   // written, then emptied
    ASSERT_EQ(Dbf_Write(1, 70, &r), DBF_OK);
    ASSERT_EQ(Dbf_Truncate(1, 0), DBF_OK);
    ASSERT_EQ(Dbf_Open(2, kRecord, kShift), DBF_OK);   // holding blocks
    ASSERT_EQ(Dbf_Write(2, 5, &r), DBF_OK);
    EXPECT_EQ(Dbf_Close(0), DBF_OK);
    EXPECT_EQ(Dbf_Close(1), DBF_OK);
    Dbf_Close_All();
    FILE* f = std::fopen(log.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << "a trace line was written";
    if (f) std::fclose(f);
    l_lib_free(nullptr, "Dbf_Close");
    f = std::fopen(log.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    unsetenv("TRACE");
    trace_log_reset();
    std::remove(log.c_str());
}

// One record per block: the block table grows through 200,000 blocks and
// every record keeps its address and contents; truncation and growth
// again keep what lies below the cut and give zero records above it.
TEST_F(RecordFiles, TablesOfManyBlocksKeepEveryRecord) {
    constexpr uint32_t kCount = 200000;
    ASSERT_EQ(Dbf_Open(0, kRecord, 0), DBF_OK);
    for (uint32_t i = 0; i < kCount; ++i) {
        const Rec r{static_cast<int32_t>(i), static_cast<int32_t>(2 * i), -static_cast<int32_t>(i)};
        ASSERT_EQ(Dbf_Write(0, i, &r), DBF_OK) << i;
    }
    const void* first = Dbf_Record_Pointer(0, 0);
    EXPECT_EQ(Dbf_Descriptor(0)->blocks, kCount);
    auto intact = [](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            const Rec* r = static_cast<const Rec*>(Dbf_Record_Pointer(0, i));
            if (!r || r->a != static_cast<int32_t>(i) || r->b != static_cast<int32_t>(2 * i) ||
                r->c != -static_cast<int32_t>(i))
                return i;
        }
        return to;
    };
    EXPECT_EQ(intact(0, kCount), kCount);
    ASSERT_EQ(Dbf_Truncate(0, 70001), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(0)->blocks, 70001u);
    const Rec last{-1, -1, -1};
    ASSERT_EQ(Dbf_Write(0, 150000, &last), DBF_OK);
    EXPECT_EQ(Dbf_Descriptor(0)->blocks, 150001u);
    EXPECT_EQ(Dbf_Record_Pointer(0, 0), first);
    EXPECT_EQ(intact(0, 70001), 70001u);
    for (uint32_t i = 70001; i < 150000; ++i) {
        const Rec* r = static_cast<const Rec*>(Dbf_Record_Pointer(0, i));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->a | r->b | r->c, 0) << i;
    }
}
