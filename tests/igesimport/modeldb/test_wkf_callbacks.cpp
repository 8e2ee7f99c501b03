/*
 * Calls the per-type callbacks straight from the db_callbacks table: size, release, duplicate and
 * attribute, and then checks how a state change reaches the members of a set. Duplicates are the
 * deep part. They copy the element, its header and what it refers to, and link the copy to the new
 * rows. The copies stay pending until they are confirmed, so a failed duplicate can be taken back.
 */
#include "db_fixture.h"

#include <cstring>

namespace {

using Callbacks = DbTest;

// Returns the row of the copy, or -1 if it fails.
int32_t dup(int16_t type, int32_t row) { return db_callbacks[type].duplicate(type, row); }

TEST_F(Callbacks, SizesAndReleases)
{
    int32_t p = point(1, 2, 3);
    int32_t rowsv[5] = {p, p, p, p, p};
    ElementRef m[5];
    for (ElementRef& e : m) e = {DB_POINT, p};
    int32_t f = db_Create_Family_Tmp(DB_POINT, 5, rowsv, nullptr);
    int32_t g = db_Create_Group_Tmp(5, m, nullptr);
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 1, 0};
    int32_t t = db_Create_Text_Tmp(o, d, u, "four", 1, nullptr);
    int32_t pr = db_Create_Profile_Tmp(1, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    db_Confirm_All_Tmp();
    // Sizes count what a record owns outside its row: five row numbers of 4 bytes, five references
    // of 8 bytes, and "four" with its terminator.
    EXPECT_EQ(db_callbacks[DB_FAMILY].size(DB_FAMILY, f), 20);
    EXPECT_EQ(db_callbacks[DB_GROUP].size(DB_GROUP, g), 40);
    EXPECT_EQ(db_callbacks[DB_TEXT].size(DB_TEXT, t), 5);
    // Release must cope with a count that has no list behind it, and set the count to 0.
    rec<ProfileRec>(DB_PROFILE, pr)->count = 3;   // a count without a list
    db_Release_Record(DB_PROFILE, pr);
    EXPECT_EQ(rec<ProfileRec>(DB_PROFILE, pr)->count, 0);
    db_Release_Record(DB_GROUP, g);
    EXPECT_EQ(rec<GroupRec>(DB_GROUP, g)->members, nullptr);
    EXPECT_EQ(rec<GroupRec>(DB_GROUP, g)->count, 0);
}

TEST_F(Callbacks, DuplicatesCopyWithTheirHeader)
{
    ElementHeader h;
    db_header_defaults(&h);
    std::strcpy(h.name, "SRC");
    // Set so that the copy can be seen to clear it, while the name is carried over.
    h.reserved_word = 99;
    int32_t a = db_Create_Segment_Tmp(0, 0, 0, 1, 1, 1, &h);
    // Changed after the create, so the copy can have this value only from the row itself.
    rec<SegmentRec>(DB_SEGMENT, a)->attribute = 5;
    int32_t b = db_Create_Point_Tmp(7, 8, 9, &h);
    ElementRef m[2] = {{DB_SEGMENT, a}, {DB_POINT, b}};
    int32_t s = db_Create_Set_Tmp(4, 2, m, nullptr, &h);
    db_Confirm_All_Tmp();
    int32_t copy = dup(DB_SET, s);
    ASSERT_GE(copy, 0);
    const SetRec* c = rec<SetRec>(DB_SET, copy);
    EXPECT_EQ(c->kind, 4);
    // Segment and point were each row 0 of their table, so both copies are row 1.
    EXPECT_EQ(c->members[0].row, 1);   // copies of the members
    EXPECT_EQ(c->members[1].row, 1);
    EXPECT_EQ(rec<SegmentRec>(DB_SEGMENT, 1)->attribute, 5);
    EXPECT_STREQ(hdr(DB_SET, copy)->name, "SRC");
    EXPECT_EQ(hdr(DB_SET, copy)->reserved_word, 0);
    EXPECT_EQ(rec<PointRec>(DB_POINT, 1)->y, 8.0);

    // A surface with poles and one trim contour.
    const double p[3] = {1, 2, 3};
    // Poles 0 to 3 form the 2 by 2 surface. Its copy therefore starts at pole 4, with contour 1
    // and trim point 1.
    for (int k = 0; k < 4; ++k) db_Create_Pole_S_Spline_Tmp(p);
    db_Create_Lim_S_Spline_Tmp(0.5, 0.5);
    int32_t cont = db_Create_Cont_S_Spline_Tmp(1, 1, 0);
    int32_t ss = db_Create_S_Spline_Tmp(14, 2, 2, 0, nullptr);
    SSplineRec* sr = rec<SSplineRec>(DB_S_SPLINE, ss);
    // The create call takes no contour, so the link is written into the row by hand.
    sr->contour_count = 1;
    sr->first_contour = cont;
    sr->flag = 3;
    db_Confirm_All_Tmp();
    int32_t sc = dup(DB_S_SPLINE, ss);
    const SSplineRec* scr = rec<SSplineRec>(DB_S_SPLINE, sc);
    EXPECT_EQ(scr->first_pole, 4);
    EXPECT_EQ(scr->first_contour, 1);
    EXPECT_EQ(scr->flag, 3);
    EXPECT_EQ(rec<ContRec>(DB_CONT_S_SPLINE, 1)->first_point, 1);
    // The copied rows are still pending and are dropped here.
    db_Rollback_All();
}

TEST_F(Callbacks, FailedDuplicateLeavesNothingPending)
{
    int32_t p = point(1, 1, 1);
    int32_t ss = db_Create_S_Spline_Tmp(1, 0, 0, 0, nullptr);
    int32_t rowsv[1] = {ss};
    int32_t piece = db_Create_Piece_Tmp(0, 0, 1, rowsv, nullptr);
    // The point comes first and can be copied. The piece after it fails, so the finished copy of
    // the point and its header must be withdrawn.
    ElementRef m[2] = {{DB_POINT, p}, {DB_PIECE, piece}};   // pieces have no duplicate
    int32_t g = db_Create_Group_Tmp(2, m, nullptr);
    db_Confirm_All_Tmp();
    int32_t before_points = rows(DB_POINT), before_headers = rows(DB_HEADER);
    EXPECT_EQ(dup(DB_GROUP, g), -1);
    EXPECT_EQ(rows(DB_POINT), before_points);
    EXPECT_EQ(rows(DB_HEADER), before_headers);
}

TEST_F(Callbacks, AttributeAndState)
{
    int32_t l = db_Create_Line_3d_Tmp(0, 0, 0, 1, 0, 0, nullptr);
    db_Get_Header(DB_LINE, l)->flags |= 6u << HDR_STYLE_SHIFT;
    // The style 6 put in above comes out of the callback as 1.
    db_callbacks[DB_LINE].attribute(DB_LINE, l);
    EXPECT_EQ((hdr(DB_LINE, l)->flags & HDR_STYLE_MASK) >> HDR_STYLE_SHIFT, 1u);
    int32_t p = db_Create_Point_Tmp(0, 0, 0, nullptr);
    ElementRef m = {DB_POINT, p};
    int32_t s = db_Create_Set_Tmp(0, 1, &m, nullptr, nullptr);
    db_Confirm_All_Tmp();
    db_Set_State(DB_SET, s, 0);
    // The state set on the set is passed on to its member, for deleting and for restoring alike.
    EXPECT_EQ(hdr_state(hdr(DB_POINT, p)), 0);
    db_Set_State(DB_SET, s, 1);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, p)), 1);
}

}  // namespace
