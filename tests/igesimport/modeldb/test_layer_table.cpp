/*
 * Checks the layer table, a growing array of records found by number or, for sum layers, by name.
 * Removing a layer frees its record for reuse instead of shifting the others, so indices stay
 * valid until LayerCompact or LayerSetCurrent reorders them. Most tests use a table of their own;
 * the last one works on the shared current table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "igesimport/modeldb/layer_table.h"
#include "igesimport/support/lib_alloc.h"

namespace {

class Layers : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so the records do not leak.
    void TearDown() override { layer_table_release(&t); }
    LayerTable t = {nullptr, 0};
};

TEST_F(Layers, EmptyPutFreesTheRecordForReuse)
{
    ASSERT_EQ(sLayerPutNormal(&t, 5, "five", 1, 0), 0);
    ASSERT_EQ(sLayerPutNormal(&t, 6, "six", 0, 1), 0);
    EXPECT_EQ(LayerFind(&t, 5, nullptr), 0);
    // A put without name, flags or members empties the record.
    EXPECT_EQ(LayerPut(&t, 5, nullptr, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(t.records[0].number, LAYER_FREE);
    EXPECT_EQ(sLayerCreate(&t), 0);   // the freed record comes first
    EXPECT_EQ(t.count, 2);
    // Without a name the free mark finds nothing, although record 0 carries it. With a name the
    // search goes by name.
    EXPECT_EQ(LayerFind(&t, LAYER_FREE, nullptr), -1);
    EXPECT_EQ(LayerFind(&t, LAYER_FREE, "six"), 1);
}

TEST_F(Layers, SumLayersAndLookups)
{
    const int16_t list[3] = {1, 2, 3};
    ASSERT_EQ(sLayerPutSum(&t, 9, "ALL", 3, list), 0);
    // The 9 given to the put is not the key: the record is stored under LAYER_SUM and found by its
    // name.
    int i = LayerFind(&t, LAYER_SUM, "ALL");
    ASSERT_GE(i, 0);
    LayerRecord& r = t.records[i];
    EXPECT_TRUE(LayerSumHas(&r, 2));
    EXPECT_EQ(sLayerSumPut(&r, 7), 0);
    EXPECT_EQ(r.sum_count, 4);
    EXPECT_EQ(LayerSumRemove(&r, 7), 3);
    EXPECT_EQ(r.sum_count, 3);
    char name[8];
    uint8_t a, b;
    int16_t n;
    int16_t* copy;
    EXPECT_EQ(LayerGet(&t, LAYER_SUM, "ALL", name, sizeof name, &a, &b, &n, &copy), 0);
    EXPECT_STREQ(name, "ALL");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(copy[2], 3);
    s_lib_free(copy, "LayerGet");
    // An unknown layer yields a record with the number asked for, not a null pointer.
    const LayerRecord* none = LayerFindRecord(&t, 44, nullptr);
    EXPECT_EQ(none->number, 44);
    EXPECT_EQ(none->comment, nullptr);
    EXPECT_EQ(LayerSetFlagC(&t, 12, nullptr, 1), 0);
    // Setting a flag on the unknown layer 12 created it.
    EXPECT_EQ(LayerGetFlagC(&t, 12, nullptr), 1);
    EXPECT_EQ(sLayerSetComment(&t, 12, nullptr, "twelve"), 0);
    EXPECT_STREQ(t.records[LayerFind(&t, 12, nullptr)].comment, "twelve");
}

TEST_F(Layers, CompactOrdersByNumber)
{
    sLayerPutNormal(&t, 30, "a", 1, 0);
    sLayerPutNormal(&t, 10, "b", 1, 0);
    const int16_t list[1] = {10};
    sLayerPutSum(&t, 20, "sum", 1, list);
    int j = sLayerCreate(&t);
    t.records[j].number = 40;   // a record with nothing in it
    LayerCompact(&t);
    ASSERT_EQ(t.count, 4);
    EXPECT_EQ(t.records[0].number, LAYER_SUM);
    // The empty record 40 becomes a free one. The special numbers sort below real layers, so 10
    // and 30 come last.
    EXPECT_EQ(t.records[1].number, LAYER_FREE);
    EXPECT_EQ(t.records[2].number, 10);
    EXPECT_EQ(t.records[3].number, 30);
}

TEST(LayerCurrent, SetCurrentMovesTheLayerFirst)
{
    LayerTable* c = layer_current();
    sLayerPutNormal(c, 3, "three", 1, 0);
    sLayerPutNormal(c, 4, "four", 0, 0);
    EXPECT_EQ(LayerSetCurrent(4, nullptr), 0);
    EXPECT_EQ(c->records[0].number, 4);
    EXPECT_GE(LayerFind(c, 3, nullptr), 1);
    const int16_t nums[2] = {4, 3};
    EXPECT_TRUE(LayerAnyFlagA(nums, 2));
    // Layer 8 does not exist yet; it is created in front, and 4 is kept.
    EXPECT_EQ(LayerSetCurrent(8, nullptr), 0);
    EXPECT_EQ(c->records[0].number, 8);
    EXPECT_GE(LayerFind(c, 4, nullptr), 0);
    // There is no fixture here, so the shared table is released by hand.
    layer_table_release(c);
}

}  // namespace
