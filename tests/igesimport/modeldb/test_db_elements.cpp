/*
 * Creates model elements, reads their records and headers back from the global tables, and
 * compares derived values and bounding boxes with figures worked out by hand. Creates ending in
 * Tmp leave their rows pending until db_Confirm_All_Tmp, while db_Create_Segment confirms at once.
 * Several checks use literal row numbers and counter values, so the order of creates within a test
 * matters.
 */
#include "db_fixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using Elements = DbTest;
const double kPi = std::acos(-1.0);

// Corners are compared as floats, so the tolerance of 1e-6 leaves room for rounding in values such
// as sqrt(0.5).
void expect_box(const FloatBox& b, float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float want[6] = {x0, y0, z0, x1, y1, z1};
    const float got[6] = {b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "corner value " << k;
}

// Starts from a newly initialised box on each call, so the extent of an element measured earlier
// cannot widen the result.
FloatBox box_of(int16_t type, int32_t row)
{
    FloatBox b;
    box_init(&b);
    db_Element_Box(&b, type, row);
    return b;
}

TEST_F(Elements, PendingCreateWritesHeaderAndRecord)
{
    ElementHeader h;
    db_header_defaults(&h);
    std::strcpy(h.name, "P1");
    int32_t r = db_Create_Point_Tmp(1, 2, 3, &h);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(rows(DB_POINT), 1);
    EXPECT_EQ(confirmed(DB_POINT), 0);
    EXPECT_EQ(rows(DB_HEADER), 1);
    // The counter moves from 1 to 2 on the pending create, although the confirmed count is still
    // 0.
    EXPECT_EQ(db_types[DB_POINT].counter, 2);
    EXPECT_STREQ(hdr(DB_POINT, r)->name, "P1");
    expect_box(box_of(DB_POINT, r), 1, 2, 3, 1, 2, 3);
    // The confirming form counts the element and its header at once.
    db_Confirm_All_Tmp();
    EXPECT_EQ(db_Create_Segment(0, 0, 0, 3, 4, 0, nullptr), 0);
    EXPECT_EQ(confirmed(DB_SEGMENT), 1);
    // The point holds header row 0 and the segment header row 1, whereas the segment itself is row
    // 0 of its own table.
    EXPECT_EQ(confirmed(DB_HEADER), 2);
    SegmentRec* s = rec<SegmentRec>(DB_SEGMENT, 0);
    EXPECT_DOUBLE_EQ(s->length, 5.0);
    EXPECT_EQ(s->header, 1);
    expect_box(box_of(DB_SEGMENT, 0), 0, 0, 0, 3, 4, 0);
}

TEST_F(Elements, LinesAndCircles)
{
    // The stored point is 5 * (0.6, -0.8) = (3, -4), the point of the line nearest the origin.
    // With dx = 0.8 and dy = 0.6, dy px - dx py gives 1.8 + 3.2 = 5 again.
    int32_t l2 = db_Create_Line_2d_Tmp(0.6, 0.8, 5.0, 2.0, nullptr);
    LineRec* a = rec<LineRec>(DB_LINE, l2);
    EXPECT_DOUBLE_EQ(a->px, 3.0);
    EXPECT_DOUBLE_EQ(a->py, -4.0);
    EXPECT_DOUBLE_EQ(a->dx, 0.8);
    EXPECT_DOUBLE_EQ(a->k, 5.0);
    int32_t l3 = db_Create_Line_3d_Tmp(1, 2, 0, 0, 1, 0, nullptr);
    EXPECT_DOUBLE_EQ(rec<LineRec>(DB_LINE, l3)->k, 1.0);   // dy px - dx py
    // A direction along z projects to a single point in XY, so there is no line distance and k
    // holds DBL_MAX.
    int32_t l4 = db_Create_Line_3d_Tmp(1, 2, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(rec<LineRec>(DB_LINE, l4)->k, DBL_MAX);
    int32_t c = db_Create_Circle_2d_Tmp(1, 1, 2, 3, nullptr);
    EXPECT_EQ(rec<CircleRec>(DB_CIRCLE, c)->nz, 1.0);
    expect_box(box_of(DB_CIRCLE, c), -2, -2, 2, 4, 4, 2);
    CircleRec neg = *rec<CircleRec>(DB_CIRCLE, c);
    // A negative radius is accepted by the update and stored as its absolute value.
    neg.radius = -3;
    EXPECT_EQ(db_Update_Circle_3d(c, &neg), c);
    EXPECT_EQ(rec<CircleRec>(DB_CIRCLE, c)->radius, 3.0);
    // Row c + 1 lies past the last circle, so the update answers -1.
    EXPECT_EQ(db_Update_Circle_3d(c + 1, &neg), -1);
}

TEST_F(Elements, ArcAnglesAndDerivedPoints)
{
    struct Row { double start, end, s_out, e_out; };
    // Start and end shift by the same whole turn, which preserves the sweep: 7.0 and 8.0 become
    // about 0.717 and 1.717. In the last row the end becomes 2 pi, not 0, because it has to stay a
    // quarter turn after the start.
    const Row rowsv[] = {
        {7.0, 8.0, 7.0 - 2 * kPi, 8.0 - 2 * kPi},
        {1.0, 1.0 - 2 * kPi, 1.0, 1.0 - 2 * kPi},   // a full turn clockwise keeps its sweep
        {-kPi / 2, 0.0, 1.5 * kPi, 2 * kPi},
    };
    for (const Row& row : rowsv) {
        int32_t r = db_Create_Arc_2d_Tmp(0, 0, 0, 1, row.start, row.end, 0, nullptr);
        ArcRec* a = rec<ArcRec>(DB_ARC, r);
        EXPECT_NEAR(a->start, row.s_out, 1e-12) << row.start;
        EXPECT_NEAR(a->end, row.e_out, 1e-12) << row.start;
        EXPECT_EQ(a->rotated, 0);
    }
    // A quarter arc of radius 2 about (1, 1, 5) tilted into the XZ plane.
    const double orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    // The second column of orient, (0, 0, 1), sends local y to world z. The arc therefore runs
    // from (3, 1, 5) to (1, 1, 7), and its midpoint at 45 degrees is 2 cos 45 = sqrt(2) from the
    // centre in both x and z.
    int32_t r = db_Create_Arc_3d_Tmp(1, 1, 5, 2, orient, 0, kPi / 2, 7, nullptr);
    ArcRec* a = rec<ArcRec>(DB_ARC, r);
    EXPECT_EQ(a->rotated, 1);
    EXPECT_EQ(a->attribute, 7);
    EXPECT_NEAR(a->sx, 3, 1e-12);
    EXPECT_NEAR(a->sz, 5, 1e-12);
    EXPECT_NEAR(a->ex, 1, 1e-12);
    EXPECT_NEAR(a->ez, 7, 1e-12);
    EXPECT_NEAR(a->mid[0], 1 + std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(a->mid[2], 5 + std::sqrt(2.0), 1e-6);
    expect_box(box_of(DB_ARC, r), 1, 1, 5, 3, 1, 7);
}

TEST_F(Elements, ArcBoxesTakeTheExtremesInRange)
{
    // Counter-clockwise from 45 to 135 degrees passes the top of the circle.
    int32_t r = db_Create_Arc_2d_Tmp(0, 0, 0, 1, kPi / 4, 3 * kPi / 4, 0, nullptr);
    float s = static_cast<float>(std::sqrt(0.5));
    expect_box(box_of(DB_ARC, r), -s, s, 0, s, 1, 0);
    // Clockwise from 45 to 135 degrees runs round the bottom.
    int32_t c = db_Create_Arc_2d_Tmp(0, 0, 0, -1, kPi / 4, 3 * kPi / 4, 0, nullptr);
    // This sweep passes 0, 270 and 180 degrees, reaching x = 1, y = -1 and x = -1. It misses 90
    // degrees, so the top of the box is only the height of the end points.
    expect_box(box_of(DB_ARC, c), -1, -1, 0, 1, s, 0);
    // A rotated arc that lies in a plane parallel to XY is flattened: a
    // half turn about z maps the local upper half onto the lower one.
    const double flip[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    int32_t f = db_Create_Arc_3d_Tmp(0, 0, 2, 1, flip, 0, kPi, 0, nullptr);
    ArcRec flat;
    EXPECT_EQ(arc_flatten(rec<ArcRec>(DB_ARC, f), &flat), 1);
    EXPECT_EQ(flat.rotated, 0);
    EXPECT_GT(flat.radius, 0);
    expect_box(box_of(DB_ARC, f), -1, -1, 2, 1, 0, 2);
}

TEST_F(Elements, TextPlaneCodesAndBox)
{
    const double o[3] = {1, 1, 0}, dx[3] = {1, 0, 0}, uz[3] = {0, 0, 1}, uy[3] = {0, 1, 0};
    int32_t a = db_Create_Text_Tmp(o, dx, uz, "AB", 2.0, nullptr);
    // The code matches the signed axis of the text direction crossed with the up direction: x
    // cross z is -y, giving -2, and x cross y is z, giving 3.
    EXPECT_EQ(rec<TextRec>(DB_TEXT, a)->plane_code, -2);
    int32_t b = db_Create_Text_Tmp(o, dx, uy, "AB", 2.0, nullptr);
    EXPECT_EQ(rec<TextRec>(DB_TEXT, b)->plane_code, 3);
    // Two characters of height 2 span 4 along x, from 1 to 5, and 2 along y.
    expect_box(box_of(DB_TEXT, b), 1, 1, 0, 5, 3, 0);
    int32_t e = db_Create_Text_Tmp(o, dx, uy, "", 2.0, nullptr);
    EXPECT_EQ(rec<TextRec>(DB_TEXT, e)->text, nullptr);
    // Empty text has no width, but its box keeps the full height.
    expect_box(box_of(DB_TEXT, e), 1, 1, 0, 1, 3, 0);
    // The two sizes are stored in the reverse of the argument order, so 11 ends up in sizes[1].
    int32_t n = db_Create_Text_Sized_Tmp(o, dx, uy, nullptr, 11, 22, nullptr);
    TextRec* t = rec<TextRec>(DB_TEXT, n);
    EXPECT_EQ(t->size_kind, 1);
    EXPECT_EQ(t->sizes[0], 22);
    EXPECT_EQ(t->sizes[1], 11);
    db_Confirm_All_Tmp();
}

TEST_F(Elements, DimensionMarksItsMembersOnlyOnceWritten)
{
    int32_t p = db_Create_Point_Tmp(1, 2, 3, nullptr);
    int32_t q = db_Create_Point_Tmp(-1, 0, 0, nullptr);
    // State 0 makes the later change to 1 visible: it must survive the failed create and change
    // only with the successful one.
    hdr_set_state(db_Get_Header(DB_POINT, q), 0);
    ElementRef m[2] = {{DB_POINT, p}, {DB_POINT, q}};
    // The record cannot be written: the members stay as they were and the
    // header row is taken again by the next create.
    Dbf_Close(DB_DIMENSION);
    int32_t header_row = rows(DB_HEADER);
    EXPECT_EQ(db_Create_Dimension_Tmp(1, 1, 2, m, nullptr, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_FALSE(hdr(DB_POINT, p)->flags & HDR_DEPENDENT);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, q)), 0);
    EXPECT_EQ(rows(DB_HEADER), header_row);
    // The table must be open again, with its own record size, before the second create can
    // succeed.
    ASSERT_EQ(Dbf_Open(DB_DIMENSION, sizeof(DimensionRec), DB_BLOCK_LOG2), 0);
    int32_t d = db_Create_Dimension_Tmp(1, 1, 2, m, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(d, 0);
    EXPECT_EQ(rec<DimensionRec>(DB_DIMENSION, d)->header, header_row);
    EXPECT_TRUE(hdr(DB_POINT, p)->flags & HDR_DEPENDENT);
    EXPECT_TRUE(hdr(DB_POINT, q)->flags & HDR_DEPENDENT);
    EXPECT_EQ(hdr_state(hdr(DB_POINT, q)), 1);
    // The box is the union of the member points (1, 2, 3) and (-1, 0, 0).
    expect_box(rec<DimensionRec>(DB_DIMENSION, d)->box, -1, 0, 0, 1, 2, 3);
    db_Confirm_All_Tmp();
}

TEST_F(Elements, PolylineSurfaceAndPiece)
{
    const double pts[3][3] = {{0, 0, 0}, {2, 1, 0}, {1, 3, -1}};
    // The polyline refers to its points by first row and count, so the three must be created one
    // after another.
    int32_t first = db_Create_Point_Polyline_Tmp(pts[0]);
    db_Create_Point_Polyline_Tmp(pts[1]);
    db_Create_Point_Polyline_Tmp(pts[2]);
    int32_t pl = db_Create_Polyline_Tmp(0, 3, first, nullptr);
    expect_box(rec<PolylineRec>(DB_POLYLINE, pl)->box, 0, 0, -1, 2, 3, 0);
    EXPECT_EQ(db_types[DB_POINT_POLYLINE].counter, 1);   // tables without headers keep it
    int32_t s = db_Create_S_Spline_Tmp(13, 4, 4, 0, nullptr);
    SSplineRec* sr = rec<SSplineRec>(DB_S_SPLINE, s);
    // A new surface has no contours or facets yet, marked by -1, and its box stays empty.
    EXPECT_EQ(sr->first_contour, -1);
    EXPECT_EQ(sr->facet_row, -1);
    EXPECT_TRUE(box_is_empty(&sr->box));
    int32_t rowsv[1] = {s};
    int32_t pc = db_Create_Piece_Tmp(1, 2.5, 1, rowsv, nullptr);
    // The piece's only surface has an empty box, so the piece's box is empty too.
    EXPECT_TRUE(box_is_empty(&rec<PieceRec>(DB_PIECE, pc)->box));
    EXPECT_EQ(db_Create_Cont_S_Spline_Tmp(0, 2, 0), 0);
    EXPECT_EQ(db_Create_Lim_S_Spline_Tmp(0.5, 0.25), 0);
    db_Confirm_All_Tmp();
}

TEST_F(Elements, ModelsChainTheirMatrices)
{
    double parent[16], child[16];
    mat4_identity(parent);
    // Matrices are stored by rows with the translation in the last column, so element 3 is the x
    // shift.
    parent[3] = 10;   // translate x
    mat4_rotation(child, 2, kPi / 2);
    ElementHeader h;
    db_header_defaults(&h);
    h.group_mark = 4;
    int32_t p = db_Create_Model_Tmp(parent, -1, &h);
    int32_t c = db_Create_Model_Tmp(child, p, &h);
    EXPECT_EQ(hdr(DB_MODEL, c)->model, p);
    // The mark of 4 in the passed header is not carried over to the child model, and its model
    // field is set to the parent's row.
    EXPECT_EQ(hdr(DB_MODEL, c)->group_mark, 0);
    db_Confirm_All_Tmp();
    Point3d x = {1, 0, 0}, g;
    mat4_transform_point(&g, rec<ModelRec>(DB_MODEL, c)->global, &x);
    EXPECT_NEAR(g.x, 10, 1e-12);   // rotated first, then moved by the parent
    EXPECT_NEAR(g.y, 1, 1e-12);
    // Moving the parent moves the child.
    parent[3] = 20;
    // Only the parent is updated, yet the child's global matrix and its inverse must both follow:
    // (1, 0, 0) now maps to (20, 1, 0), and the inverse brings it back.
    EXPECT_EQ(db_Update_Model(p, parent), p);
    mat4_transform_point(&g, rec<ModelRec>(DB_MODEL, c)->global, &x);
    EXPECT_NEAR(g.x, 20, 1e-12);
    Point3d back;
    mat4_transform_point(&back, rec<ModelRec>(DB_MODEL, c)->inverse, &g);
    EXPECT_NEAR(back.x, 1, 1e-12);
}

}  // namespace
