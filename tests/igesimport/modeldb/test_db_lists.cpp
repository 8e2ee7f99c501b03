/*
 * Checks the records that own lists of other elements, namely profiles, sets, groups and families,
 * and then volumes. Members are created first and named by type and row in an ElementRef. The
 * list's owner is created from them and read back through rec. Area, flags and box are derived
 * from the members, so the tests compare them with figures worked out by hand. Calls that change a
 * list must keep its count, order and box in step.
 */
#include "db_fixture.h"

#include <cmath>
#include <cstring>

#include "igesimport/support/lib_alloc.h"

namespace {

using Lists = DbTest;
const double kPi = std::acos(-1.0);

int32_t segment(double x0, double y0, double x1, double y1)
{
    return db_Create_Segment_Tmp(x0, y0, 0, x1, y1, 0, nullptr);
}

TEST_F(Lists, CopiousDataProfileAroundAPolyline)
{
    // The points have to be created one after another, because the polyline stores just its first
    // point row and a count.
    const double pts[3][3] = {{0, 0, 2}, {1, 1, 2}, {3, 0, 2}};
    int32_t first = db_Create_Point_Polyline_Tmp(pts[0]);
    db_Create_Point_Polyline_Tmp(pts[1]);
    db_Create_Point_Polyline_Tmp(pts[2]);
    int32_t pl = db_Create_Polyline_Tmp(0, 3, first, nullptr);
    ElementRef m = {DB_POLYLINE, pl};
    const double depths[3] = {2, 2, 2};
    int32_t p = db_Create_Profile_Tmp(14, 1, &m, depths, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_GE(p, 0);
    const ProfileRec* r = rec<ProfileRec>(DB_PROFILE, p);
    EXPECT_EQ(r->dir[2], 1.0);
    EXPECT_EQ(r->flags, 0u);
    EXPECT_EQ(r->area, 0.0);
    // The profile takes over the member's box byte for byte. The depths of 2 do not stretch it
    // here, unlike in the closed profiles of the next test.
    EXPECT_EQ(std::memcmp(&r->box, &rec<PolylineRec>(DB_POLYLINE, pl)->box, sizeof(FloatBox)), 0);
    db_Confirm_All_Tmp();
}

TEST_F(Lists, ClosedProfileAreaAndOrientation)
{
    // The square runs counter-clockwise from the origin, and the last segment ends where the first
    // begins.
    ElementRef sq[4] = {{DB_SEGMENT, segment(0, 0, 1, 0)}, {DB_SEGMENT, segment(1, 0, 1, 1)},
                        {DB_SEGMENT, segment(1, 1, 0, 1)}, {DB_SEGMENT, segment(0, 1, 0, 0)}};
    const double depths[3] = {0, 0, 3};
    struct Row { int orient; uint32_t flags; };
    // PRF_ORIENT_MATCH compares the request with the actual run. Asking for 1 on a
    // counter-clockwise square matches, while 0 does not. The clockwise square further down
    // matches with 0.
    const Row rowsv[] = {{1, PRF_CLOSED | PRF_ORIENT_ASKED | PRF_CCW | PRF_ORIENT_MATCH},
                         {0, PRF_CLOSED | PRF_CCW}};
    for (const Row& row : rowsv) {
        int32_t p = db_Create_Profile_Tmp(1, 4, sq, depths, nullptr, nullptr, 1, row.orient, nullptr);
        const ProfileRec* r = rec<ProfileRec>(DB_PROFILE, p);
        EXPECT_NEAR(r->area, 1.0, 1e-12);
        EXPECT_EQ(r->flags, row.flags);
        EXPECT_FLOAT_EQ(r->box.max[2], 3.0f);   // extruded by the depths
    }
    // The same square run clockwise.
    ElementRef cw[4] = {{DB_SEGMENT, segment(0, 0, 0, 1)}, {DB_SEGMENT, segment(0, 1, 1, 1)},
                        {DB_SEGMENT, segment(1, 1, 1, 0)}, {DB_SEGMENT, segment(1, 0, 0, 0)}};
    int32_t p = db_Create_Profile_Tmp(1, 4, cw, depths, nullptr, nullptr, 1, 0, nullptr);
    // The area stays positive for a clockwise run; the direction shows only in the missing
    // PRF_CCW.
    EXPECT_NEAR(rec<ProfileRec>(DB_PROFILE, p)->area, 1.0, 1e-12);
    EXPECT_EQ(rec<ProfileRec>(DB_PROFILE, p)->flags, PRF_CLOSED | PRF_ORIENT_MATCH);
    // A circle of radius 2 as the only member.
    int32_t c = db_Create_Arc_2d_Tmp(5, 5, 0, 2, 0, 2 * kPi, 0, nullptr);
    ElementRef one = {DB_ARC, c};
    int32_t q = db_Create_Profile_Tmp(1, 1, &one, depths, nullptr, nullptr, 1, 1, nullptr);
    // The area is pi times 2 squared. The centre at (5, 5) must not enter into it.
    EXPECT_NEAR(rec<ProfileRec>(DB_PROFILE, q)->area, 4 * kPi, 1e-12);
    // A half disc closed by its diameter: arcs and segments together.
    int32_t half = db_Create_Arc_2d_Tmp(0, 0, 0, 1, 0, kPi, 0, nullptr);
    // The arc ends at (-1, 0), so the segment runs from there back to (1, 0). Half of a unit disc
    // has the area pi / 2.
    ElementRef hd[2] = {{DB_ARC, half}, {DB_SEGMENT, segment(-1, 0, 1, 0)}};
    int32_t h = db_Create_Profile_Tmp(1, 2, hd, depths, nullptr, nullptr, 1, 1, nullptr);
    EXPECT_NEAR(rec<ProfileRec>(DB_PROFILE, h)->area, kPi / 2, 1e-9);
    EXPECT_TRUE(rec<ProfileRec>(DB_PROFILE, h)->flags & PRF_CCW);
    db_Confirm_All_Tmp();
}

TEST_F(Lists, MemberInsertRemoveAndFind)
{
    int32_t a = point(1, 1, 1), b = point(5, 5, 5);
    ElementRef m = {DB_POINT, a};
    int32_t s = db_Create_Set_Tmp(3, 1, &m, nullptr, nullptr);
    EXPECT_EQ(db_Set_Remove_Element(s, 0), 0);
    const SetRec* sr = rec<SetRec>(DB_SET, s);
    EXPECT_EQ(sr->count, 0);
    // Without members the box goes back to empty instead of keeping the old point, and the removal
    // is counted in the record.
    EXPECT_TRUE(box_is_empty(&sr->box));
    EXPECT_EQ(sr->removals, 1);
    EXPECT_EQ(db_Set_Remove_Element(s, 0), -1);
    EXPECT_EQ(db_Set_Insert_Element(s, 1, DB_POINT, b), -1);   // beyond the count
    // Appending to the emptied set works, and the box grows again from the new point.
    EXPECT_EQ(db_Set_Append_Element(s, DB_POINT, b), 0);
    EXPECT_FLOAT_EQ(sr->box.max[0], 5.0f);

    int32_t g = db_Create_Group_Tmp(0, nullptr, nullptr);
    EXPECT_EQ(db_Group_Find_Element(g, DB_POINT, a), DB_NOT_FOUND);
    db_Group_Append_Element(g, DB_POINT, a);
    db_Group_Insert_Element(g, 0, DB_POINT, b);
    // Inserting b at position 0 pushed a from 0 to 1.
    EXPECT_EQ(db_Group_Find_Element(g, DB_POINT, a), 1);
    EXPECT_EQ(db_Group_Find_Element(g, DB_POINT, b), 0);

    int32_t rowsv[2] = {a, b};
    // A family holds bare row numbers of a single type. Its box spans both points, from 1 to 5.
    int32_t f = db_Create_Family_Tmp(DB_POINT, 2, rowsv, nullptr);
    const FamilyRec* fr = rec<FamilyRec>(DB_FAMILY, f);
    EXPECT_FLOAT_EQ(fr->box.min[0], 1.0f);
    EXPECT_FLOAT_EQ(fr->box.max[0], 5.0f);

    int32_t p = db_Create_Profile_Tmp(1, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_EQ(db_Profile_Append_Element(p, DB_POINT, a), 0);
    // The odd start value shows whether the call writes the position. Found or not is the return
    // value; the position comes back through the pointer and is -1 on a miss.
    int32_t pos = 7;
    EXPECT_EQ(db_Profile_Find_Element(DB_POINT, a, p, &pos), 1);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(db_Profile_Find_Element(DB_POINT, b, p, &pos), 0);
    EXPECT_EQ(pos, -1);
    // A profile row of -1 is answered as not found.
    EXPECT_EQ(db_Profile_Find_Element(DB_POINT, a, -1, &pos), 0);
    db_Confirm_All_Tmp();
}

TEST_F(Lists, FindProfileByNameAndUpdateCopies)
{
    ElementHeader h;
    db_header_defaults(&h);
    std::strcpy(h.name, "OUTLINE");
    ElementRef sq[2] = {{DB_SEGMENT, segment(0, 0, 1, 0)}, {DB_SEGMENT, segment(1, 0, 1, 1)}};
    int32_t p = db_Create_Profile_Tmp(5, 2, sq, nullptr, nullptr, nullptr, 0, 0, &h);
    int32_t q = db_Create_Profile_Tmp(5, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    db_Confirm_All_Tmp();
    EXPECT_EQ(db_Find_Profile(5, "OUTLINE"), p);
    // Kind 0 matches a profile of whatever kind, while a different non-zero kind finds nothing.
    EXPECT_EQ(db_Find_Profile(0, "OUTLINE"), p);
    EXPECT_EQ(db_Find_Profile(6, "OUTLINE"), -1);
    // The target comes first and the source second. The target's row number is returned, and -1 if
    // that row does not exist.
    EXPECT_EQ(db_Update_Profile(q, p), q);
    const ProfileRec* a = rec<ProfileRec>(DB_PROFILE, p);
    const ProfileRec* b = rec<ProfileRec>(DB_PROFILE, q);
    EXPECT_EQ(b->count, 2);
    EXPECT_NE(a->members, b->members);   // a list of its own
    EXPECT_EQ(b->members[1].row, sq[1].row);
    EXPECT_EQ(db_Update_Profile(99, p), -1);
    Point3d s{}, e{};
    db_Member_End_Points(DB_SEGMENT, sq[1].row, &s, &e);
    EXPECT_EQ(e.y, 1.0);
    Point3d* pts = nullptr;
    // Two joined segments give three points, not four, since the shared corner is written once.
    // The caller owns the array and has to free it.
    EXPECT_EQ(ProfileToPolyline(a, 0.01, 0.01, &pts), 3);
    EXPECT_EQ(pts[2].y, 1.0);
    s_lib_free(pts, "ProfileToPolyline");
}

TEST_F(Lists, VolumeBoxesAndNodes)
{
    VolumeRec v{};
    mat4_identity(v.placement);
    v.kind = 1;
    // The box is centred in x and y but not in z: a = 2 gives x from -1, b = 4 gives y up to 2,
    // and c = 1 gives z from -1, which is -c and not -c / 2.
    v.params[4] = 2;   // a
    v.params[5] = 4;   // b
    v.params[6] = 1;   // c
    FloatBox b;
    box_init(&b);
    db_volume_box(&v, &b);
    EXPECT_FLOAT_EQ(b.min[0], -1.0f);
    EXPECT_FLOAT_EQ(b.max[1], 2.0f);
    EXPECT_FLOAT_EQ(b.min[2], -1.0f);
    // Node and points come from the library allocator because db_Free_Volume_Elems gives them back
    // to it.
    VolumeNode* n = static_cast<VolumeNode*>(s_lib_alloc(1, sizeof(VolumeNode), "volume elem"));
    n->count = 2;
    n->points = static_cast<Point3d*>(s_lib_alloc(2, sizeof(Point3d), "points of volumes"));
    n->points[1].x = 3;
    VolumeNode* copy = nullptr;
    ASSERT_EQ(db_Copy_Volume_Elems(n, &copy), 0);
    // The copy needs points of its own, as both nodes are freed separately below.
    EXPECT_NE(copy->points, n->points);
    EXPECT_EQ(copy->points[1].x, 3.0);
    db_Free_Volume_Elems(n);
    db_Free_Volume_Elems(copy);
}

}  // namespace
