/*
 * Exercises the element header: its defaults, its list of layers, the range check on that list,
 * and header rows made or updated directly. The layer tests work on a header on the stack, set up
 * by db_header_defaults, and need no table row. Comparisons go through vectors of the whole slot
 * array, so leftovers behind the last layer fail too.
 */
#include "db_fixture.h"

#include <vector>

namespace {

using Headers = DbTest;

std::vector<int16_t> layers_of(const ElementHeader& h)
{
    return std::vector<int16_t>(h.layers, h.layers + DB_LAYER_SLOTS);
}

// Pads with -1, the value of an unused slot: {9, 7, 3} becomes 9, 7, 3 and thirteen times -1.
std::vector<int16_t> expect_list(std::initializer_list<int16_t> head)
{
    std::vector<int16_t> v(head);
    v.resize(DB_LAYER_SLOTS, -1);
    return v;
}

TEST_F(Headers, ResetGivesTheDefaults)
{
    int32_t r = db_Create_Point_Tmp(1, 2, 3, nullptr);
    ElementHeader* h = db_Get_Header(DB_POINT, r);
    ASSERT_NE(h, nullptr);
    h->colour = 9;
    h->flags = 0xFFFF;
    h->layers[0] = 5;
    // The pointer h is read again after the reset, so the defaults must be written into the same
    // row.
    EXPECT_EQ(db_Reset_Header(DB_POINT, r), 1);
    EXPECT_EQ(h->flags, 0x808u);
    EXPECT_EQ(hdr_state(h), 1);
    EXPECT_EQ(h->colour, 2);
    EXPECT_EQ(h->model, -1);
    EXPECT_EQ(layers_of(*h), expect_list({}));
    // Types without headers and missing rows are left alone.
    const double p[3] = {1, 1, 1};
    int32_t pole = db_Create_Pole_S_Spline_Tmp(p);
    EXPECT_EQ(db_Reset_Header(DB_POLE_S_SPLINE, pole), 0);
    EXPECT_EQ(db_Get_Header(DB_POLE_S_SPLINE, pole), nullptr);
    EXPECT_EQ(db_Reset_Header(DB_POINT, 99), 0);
}

TEST_F(Headers, LayersStayDescending)
{
    ElementHeader h;
    db_header_defaults(&h);
    for (int16_t l : {7, 3, 9}) EXPECT_EQ(db_Header_Add_Layer(&h, l), 0);
    EXPECT_EQ(layers_of(h), expect_list({9, 7, 3}));
    // Adding a layer that is already listed succeeds without making a second entry.
    EXPECT_EQ(db_Header_Add_Layer(&h, 7), 0);
    EXPECT_EQ(layers_of(h), expect_list({9, 7, 3}));
    EXPECT_TRUE(db_Header_Has_Layer(&h, 3));
    EXPECT_FALSE(db_Header_Has_Layer(&h, 4));
    db_Header_Remove_Layer(&h, 7);
    EXPECT_EQ(layers_of(h), expect_list({9, 3}));
}

TEST_F(Headers, EveryLayerMark)
{
    ElementHeader h;
    db_header_defaults(&h);
    // The mark is -3, below the -1 of an unused slot, so a plain descending sort would leave it
    // last. The sort must bring it to the front.
    h.layers[15] = LAYER_ALL;
    db_Header_Sort_Layers(&h);
    EXPECT_EQ(layers_of(h), expect_list({-3}));
    EXPECT_EQ(db_Header_Add_Layer(&h, 12), 0);
    EXPECT_EQ(layers_of(h), expect_list({-3}));   // already covered
    EXPECT_TRUE(db_Header_Has_Layer(&h, 500));
}

TEST_F(Headers, SeventeenthLayerIsRefused)
{
    ElementHeader h;
    db_header_defaults(&h);
    // Layers 0 to 15 fill the 16 slots. Each new one is the highest so far and goes in front.
    for (int16_t l = 0; l < 16; ++l) ASSERT_EQ(db_Header_Add_Layer(&h, l), 0);
    std::vector<int16_t> before = layers_of(h);
    EXPECT_EQ(before.front(), 15);
    EXPECT_EQ(before.back(), 0);
    EXPECT_EQ(db_Header_Add_Layer(&h, 16), DB_ERR_LAYER_FULL);
    EXPECT_EQ(layers_of(h), before);
}

TEST_F(Headers, CheckClearsOutOfRangeSlots)
{
    ElementHeader h;
    db_header_defaults(&h);
    h.layers[0] = 1000;
    h.layers[1] = 4;
    h.layers[2] = -4;
    // 999 is the highest layer allowed. The two bad slots are cleared and counted, and the rest
    // close up.
    h.layers[3] = 999;
    EXPECT_EQ(db_Header_Check_Layers(&h), 2);
    EXPECT_EQ(layers_of(h), expect_list({999, 4}));
}

TEST_F(Headers, CreateAndUpdateWriteConfirmedRows)
{
    int16_t layers[DB_LAYER_SLOTS];
    for (int16_t& l : layers) l = -1;
    layers[0] = 4;
    // The row is confirmed at once, without a separate confirm call, and the name is cut to 11
    // characters.
    int32_t r = db_Create_Header("NAME-LONGER-THAN-11", 1, 0, 1, 0, 5, 6, 3, 1, 2, 1, layers, -1);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(confirmed(DB_HEADER), 1);
    const ElementHeader* h = static_cast<const ElementHeader*>(db_row(DB_HEADER, r));
    EXPECT_STREQ(h->name, "NAME-LONGER");
    EXPECT_EQ(h->flags, HDR_DEPENDENT | HDR_BIT1 | (1u << 3) | (3u << 5) | (1u << 8) | (2u << 10));
    ElementHeader copy = *h;
    copy.colour = 11;
    EXPECT_EQ(db_Update_Header(r, &copy), r);
    EXPECT_EQ(h->colour, 11);
    // Only row 0 exists, so updating row 1 is refused.
    EXPECT_EQ(db_Update_Header(1, &copy), -1);
}

}  // namespace
