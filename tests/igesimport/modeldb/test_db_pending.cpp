/*
 * Follows rows through their life: created as pending, confirmed or rolled back, marked as
 * deleted, and finally packed by db_Compress. Packing moves rows down, so each stored reference
 * has to be renumbered, and row numbers held by a caller from before no longer apply. The tests
 * build small models whose coordinates tell which row they came from, then check counts,
 * references and header rows after each step. Both ways of storing a link are covered: lists of
 * members, and a first row with a count.
 */
#include "db_fixture.h"

#include <cstring>

namespace {

using Pending = DbTest;

// Builds points (k, k * k, z) in consecutive rows and hands the polyline the first of them. The
// squared y tells the points apart later: k = 3 gives 9.
int32_t polyline_of(int n, double z)
{
    int32_t first = -1;
    for (int k = 0; k < n; ++k) {
        const double p[3] = {double(k), double(k * k), z};
        int32_t r = db_Create_Point_Polyline_Tmp(p);
        if (k == 0) first = r;
    }
    return db_Create_Polyline_Tmp(0, static_cast<int16_t>(n), first, nullptr);
}

// The copious-data pattern: a dependent polyline inside a one-member Profile.
int32_t wrapped_polyline(int n, double z, int32_t* profile)
{
    int32_t pl = polyline_of(n, z);
    ElementRef m = {DB_POLYLINE, pl};
    const double d[3] = {z, z, z};
    *profile = db_Create_Profile_Tmp(14, 1, &m, d, nullptr, nullptr, 0, 0, nullptr);
    // The flag is set before the confirm. It makes the polyline follow its profile when the
    // database is packed.
    db_Get_Header(DB_POLYLINE, pl)->flags |= HDR_DEPENDENT;
    db_Confirm_All_Tmp();
    return pl;
}

TEST_F(Pending, DependentPolylineLivesAsLongAsItsProfile)
{
    int32_t kept_profile, dropped_profile;
    wrapped_polyline(3, 1.0, &dropped_profile);
    wrapped_polyline(4, 2.0, &kept_profile);
    // Only the profile is marked. Its polyline and three points go with it, and the second
    // polyline moves from row 1 to 0 with its four points.
    db_Set_State(DB_PROFILE, dropped_profile, 0);
    EXPECT_EQ(db_Compress(), 1);
    ASSERT_EQ(confirmed(DB_PROFILE), 1);
    ASSERT_EQ(confirmed(DB_POLYLINE), 1);
    EXPECT_EQ(confirmed(DB_POINT_POLYLINE), 4);
    EXPECT_EQ(confirmed(DB_HEADER), 2);
    const ProfileRec* p = rec<ProfileRec>(DB_PROFILE, 0);
    EXPECT_EQ(p->depth[0], 2.0);
    EXPECT_EQ(p->members[0].row, 0);
    const PolylineRec* pl = rec<PolylineRec>(DB_POLYLINE, 0);
    EXPECT_EQ(pl->first_point, 0);
    EXPECT_EQ(rec<Point3d>(DB_POINT_POLYLINE, 3)->y, 9.0);
    // Header rows follow their elements.
    EXPECT_EQ(p->header, 1);
    // Each polyline was created before its profile, so after packing it has header 0 and the
    // profile header 1.
    EXPECT_EQ(pl->header, 0);
    EXPECT_EQ(rows(DB_PROFILE), 1);
}

TEST_F(Pending, ReferencedDeletedElementIsKeptAsIs)
{
    int32_t a = point(1, 1, 1);
    int32_t b = point(2, 2, 2);
    db_Set_State(DB_POINT, a, 0);
    db_Set_State(DB_POINT, b, 0);
    ElementRef m[3] = {{DB_POINT, a}, {DB_POINT, -1}, {DB_POINT, b}};
    // A member row of -1 is skipped when the members are walked.
    db_Create_Dimension_Tmp(1, 1, 3, m, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    db_Confirm_All_Tmp();
    hdr_set_state(db_Get_Header(DB_POINT, b), 0);   // marked normal by the create; delete again
    db_Compress();
    // Point b is still marked as deleted, yet its row survives because the dimension refers to it.
    EXPECT_EQ(confirmed(DB_POINT), 2);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, 1)), 0);
    const DimensionRec* d = rec<DimensionRec>(DB_DIMENSION, 0);
    EXPECT_EQ(d->members[1].row, -1);
    EXPECT_EQ(d->members[2].row, 1);
}

TEST_F(Pending, PackingRenumbersEveryReference)
{
    for (int k = 0; k < 10; ++k) point(k, 0, 0);
    // Rows 3 and 7 are deleted below. Two rows vanish under 8 and 9, so they become 6 and 7, while
    // the reference to 3 becomes -1 and keeps its place in the list.
    ElementRef g[3] = {{DB_POINT, 8}, {DB_POINT, 3}, {DB_POINT, 9}};
    db_Create_Group_Tmp(3, g, nullptr);
    db_Confirm_All_Tmp();
    db_Set_State(DB_POINT, 3, 0);
    db_Set_State(DB_POINT, 7, 0);
    db_Compress();
    EXPECT_EQ(confirmed(DB_POINT), 8);
    EXPECT_EQ(rec<PointRec>(DB_POINT, 6)->x, 8.0);
    const GroupRec* gr = rec<GroupRec>(DB_GROUP, 0);
    EXPECT_EQ(gr->members[0].row, 6);
    EXPECT_EQ(gr->members[1].row, -1);   // a dropped member
    EXPECT_EQ(gr->members[2].row, 7);
    for (int32_t r = 0; r < 8; ++r) EXPECT_EQ(rec<PointRec>(DB_POINT, r)->header, r);
    // The group's header was row 10, behind those of the ten points. Two of the headers below it
    // are gone.
    EXPECT_EQ(rec<GroupRec>(DB_GROUP, 0)->header, 8);
}

// Curve spline rows are created by the curve kernel; the tests write them
// through the shared create protocol.
int32_t pole_c(const double* p)
{
    Point3d q = {p[0], p[1], p[2]};
    return db_create_plain(DB_POLE_C_SPLINE, &q);
}

// Makes a pending curve whose poles are the rows from first on. A point_row of -1 means that it
// has no point.
int32_t c_spline(int16_t poles, int32_t first)
{
    CSplineRec c{};
    c.kind = 10;
    c.pole_count = poles;
    c.first_pole = first;
    c.point_row = -1;
    box_init(&c.box);
    return db_create_with_header(DB_C_SPLINE, &c, nullptr);
}

TEST_F(Pending, CommitMovesSplinePolesDown)
{
    const double p[3] = {0, 0, 0};
    // Confirmed poles take rows 0 to 9, the two scratch rows 10 and 11, and the poles in use 12 to
    // 19.
    for (int k = 0; k < 10; ++k) pole_c(p);
    db_Confirm_All_Tmp();
    for (int k = 0; k < 2; ++k) pole_c(p);   // scratch rows
    for (int k = 0; k < 8; ++k) {
        const double q[3] = {double(100 + k), 0, 0};
        pole_c(q);
    }
    int32_t a = c_spline(4, 12), b = c_spline(4, 16);
    db_Confirm_All_Tmp();
    // No curve refers to the scratch rows, so confirming closes the gap: 12 becomes 10 and 16
    // becomes 14. The x values prove that the poles moved along with the links.
    EXPECT_EQ(rec<CSplineRec>(DB_C_SPLINE, a)->first_pole, 10);
    EXPECT_EQ(rec<CSplineRec>(DB_C_SPLINE, b)->first_pole, 14);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(rec<Point3d>(DB_POLE_C_SPLINE, 10 + k)->x, 100.0 + k);
    // Compression keeps exactly the poles in use.
    db_Compress();
    // The first ten poles belong to no curve and are dropped, which leaves the second curve
    // starting at 4.
    EXPECT_EQ(confirmed(DB_POLE_C_SPLINE), 8);
    EXPECT_EQ(rec<CSplineRec>(DB_C_SPLINE, 1)->first_pole, 4);
}

TEST_F(Pending, RollbackRemoveAndConfirmOne)
{
    int32_t keep = point(0, 0, 0);
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 1, 0};
    const double pole[3] = {1, 1, 1};
    db_Create_Text_Tmp(o, d, u, "gone", 1, nullptr);
    db_Create_Pole_S_Spline_Tmp(pole);
    db_Rollback_All();
    // Rollback removes the pending text and its header. The confirmed point and its header stay.
    EXPECT_EQ(rows(DB_TEXT), 0);
    EXPECT_EQ(rows(DB_HEADER), 1);
    EXPECT_EQ(db_types[DB_TEXT].counter, 1);
    EXPECT_EQ(db_types[DB_POLE_S_SPLINE].counter, 1);   // never below its start

    int32_t first = db_Create_Point_Tmp(1, 0, 0, nullptr);
    int32_t last = db_Create_Point_Tmp(2, 0, 0, nullptr);
    // The last pending row is really taken off, together with its header. A confirmed row is
    // refused.
    EXPECT_TRUE(db_Remove_Tmp(DB_POINT, last));
    EXPECT_EQ(rows(DB_POINT), 2);
    EXPECT_EQ(rows(DB_HEADER), 2);
    EXPECT_FALSE(db_Remove_Tmp(DB_POINT, keep));
    int32_t again = db_Create_Point_Tmp(3, 0, 0, nullptr);
    EXPECT_TRUE(db_Remove_Tmp(DB_POINT, first));
    // A pending row with another one above it cannot be cut off without moving that row, so it
    // stays and is marked as deleted.
    EXPECT_EQ(rows(DB_POINT), 3);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, first)), 0);
    db_Rollback_All();

    // Confirming one text moves it to the first free confirmed row.
    db_Create_Text_Tmp(o, d, u, "first", 1, nullptr);
    int32_t t2 = db_Create_Text_Tmp(o, d, u, "second", 1, nullptr);
    ElementRef list[1] = {{DB_TEXT, t2}};
    EXPECT_EQ(db_Confirm_Tmp(list, 0), 0);
    EXPECT_EQ(confirmed(DB_TEXT), 1);
    // The other pending text is gone afterwards, and the header moved from row 2 to 1, next to the
    // one of the point.
    EXPECT_EQ(rows(DB_TEXT), 1);
    EXPECT_STREQ(rec<TextRec>(DB_TEXT, 0)->text, "second");
    EXPECT_EQ(rec<TextRec>(DB_TEXT, 0)->header, 1);
    (void)again;
}

TEST_F(Pending, DeleteAndMarks)
{
    int32_t a = point(1, 0, 0);
    int32_t b = point(2, 0, 0);
    ElementHeader* ha = db_Get_Header(DB_POINT, a);
    ha->group_mark = 1;
    ElementRef gm[2] = {{DB_POINT, a}, {DB_POINT, b}};
    // The count of 1 puts only a into the group, so deleting a empties it.
    db_Create_Group_Tmp(1, gm, nullptr);
    int32_t rowsv[1] = {a};
    db_Create_Family_Tmp(DB_POINT, 1, rowsv, nullptr);
    db_Confirm_All_Tmp();
    db_Delete_Elem(DB_POINT, a);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, a)), 0);
    EXPECT_EQ(rec<GroupRec>(DB_GROUP, 0)->count, 0);
    EXPECT_EQ(hdr_state(hdr(DB_GROUP, 0)), 0);    // emptied, so deleted
    EXPECT_EQ(hdr_state(hdr(DB_FAMILY, 0)), 0);
    db_Undelete_Elem(DB_POINT, a);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, a)), 1);
    db_Set_Mark(DB_POINT);
    db_Create_Point_Tmp(9, 9, 9, nullptr);
    db_Set_Mark(DB_POINT);   // kept: the first mark holds
    // The mark was set at two rows, so going back to it drops the pending third point.
    db_Back_To_Mark(DB_POINT);
    EXPECT_EQ(rows(DB_POINT), 2);
    EXPECT_EQ(db_Confirm_All_Tmp(), db_type_count);
    (void)b;
}

}  // namespace
