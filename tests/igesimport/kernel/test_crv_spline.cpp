#include <gtest/gtest.h>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

namespace {

class CurveSpline : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit_factor = 1.0;
        db_Init_Tables();
    }
    void TearDown() override { db_Free_Tables(); }
};

int32_t add_poles(std::initializer_list<Point3d> p)
{
    int32_t first = -1;
    for (const Point3d& q : p) {
        const int32_t r = db_Create_Pole_C_Spline_Tmp(&q);
        if (first < 0) first = r;
    }
    return first;
}

}  // namespace

TEST_F(CurveSpline, SavedRowCounts)
{
    const Point3d a{1, 2, 3}, b{4, 5, 6};
    db_Create_Pole_C_Spline_Tmp(&a);
    EXPECT_EQ(tbl_save_rows(DB_POLE_C_SPLINE), 1);
    db_Create_Pole_C_Spline_Tmp(&a);
    EXPECT_EQ(tbl_save_rows(DB_POLE_C_SPLINE), 2);   // only the second is kept
    db_Create_Pole_C_Spline_Tmp(&a);
    db_Create_Pole_C_Spline_Tmp(&a);
    tbl_restore_rows(DB_POLE_C_SPLINE);
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, 2);
    // The next append takes the saved row and overwrites the scratch point.
    EXPECT_EQ(db_Create_Pole_C_Spline_Tmp(&b), 2);
    const Point3d* p = static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 4.0);
}

TEST_F(CurveSpline, BoxHoldsTheExactExtremes)
{
    // One span bulging in y: the ends lie at y = 2.5, the poles reach 3 and
    // the curve's top is B1(1/2) 3 + B2(1/2) 3 = 2.875.
    const int32_t first = add_poles({{0, 0, 0}, {1, 3, 0}, {2, 3, 0}, {3, 0, -1}});
    const int32_t row = db_Create_C_Spline_Tmp(CRV_KIND_CONVERTED, 4, first, -1, nullptr);
    ASSERT_EQ(row, 0);
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pole_count, 4);
    EXPECT_EQ(c->first_pole, first);
    EXPECT_EQ(c->point_row, -1);
    EXPECT_FLOAT_EQ(c->box.min[0], 1.0f);    // (0 + 4 + 2)/6
    EXPECT_FLOAT_EQ(c->box.max[0], 2.0f);    // (1 + 8 + 3)/6
    EXPECT_FLOAT_EQ(c->box.min[1], 2.5f);
    EXPECT_FLOAT_EQ(c->box.max[1], 2.875f);
    EXPECT_FLOAT_EQ(c->box.min[2], -1.0f / 6.0f);
    EXPECT_FLOAT_EQ(c->box.max[2], 0.0f);
    // Pending: counted in the row counts, not confirmed.
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 1);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 0);
    EXPECT_EQ(db_types[DB_HEADER].row_count, 1);
}

TEST_F(CurveSpline, ConfirmingCreatesAndLoading)
{
    const int32_t first = add_poles({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    db_types[DB_POLE_C_SPLINE].confirmed = 5;
    EXPECT_EQ(db_Create_C_Spline(CRV_KIND_CONVERTED, 5, first, -1, nullptr), 0);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
    EXPECT_EQ(db_types[DB_HEADER].confirmed, 1);
    crv_first_pole = 0;
    ASSERT_EQ(crv_load_poles(DB_C_SPLINE, 0), 1);
    EXPECT_EQ(crv_pole_count, 5);
    EXPECT_EQ(fdescr[4].x, 4.0);
    // A Segment loads as the straight 4-pole curve through its ends.
    const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 4, 0, 0, nullptr);
    ASSERT_EQ(crv_load_poles(DB_SEGMENT, seg), 1);
    EXPECT_EQ(crv_pole_count, 4);
    EXPECT_EQ(fdescr[0].x, -1.0);
    EXPECT_EQ(fdescr[3].x, 5.0);
    Point3d end;
    crv_eval_point(1, 0.0, &end);
    EXPECT_NEAR(end.x, 4.0, 1e-12);
    // Types without poles, and rows that do not exist, load nothing.
    crv_first_pole = 7;
    EXPECT_EQ(crv_load_poles(DB_POINT, 0), 0);
    EXPECT_EQ(crv_first_pole, 0);
    EXPECT_EQ(crv_load_poles(DB_C_SPLINE, 99), 0);
    // A record whose poles do not fit the buffer is refused.
    crv_first_pole = FD_DESCR_POINTS - 2;
    EXPECT_EQ(crv_load_poles(DB_C_SPLINE, 0), 0);
    crv_first_pole = 0;
}
