/*
 * Checks how spline curves are kept in the row tables, what bounding box is stored with them and
 * how they load back. Poles are appended first, then a curve record is created over a run of
 * consecutive pole rows. crv_load_poles brings a record's poles into the shared buffer fdescr,
 * from which crv_eval_point works, so crv_first_pole has to be set before a load. Boxes are
 * compared with hand-computed values and with extremes found by dense sampling.
 */
#include <gtest/gtest.h>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"
#include "kernel_fixture.h"

namespace {

class CurveSpline : public ::testing::Test {
protected:
    // The tables are global, so they are set up anew for each test; expected row numbers such as 0
    // and 2 rely on it.
    void SetUp() override
    {
        unit_factor = 1.0;
        db_Init_Tables();
    }
    void TearDown() override { db_Free_Tables(); }
};

// Returns the row of the first pole, or -1 for an empty list. A curve names its poles by first row
// and count, so they must be appended without a gap.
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
    // Four rows exist here; the restore goes back to the last saved count, 2, not to the earlier
    // 1.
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
    // The span ends at (0 + 0 - 1)/6; the maximum 0 is at its start, where the last pole has no
    // weight.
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
    // The poles were appended as pending rows, so their confirmed count is raised by hand before
    // the confirming create.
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
    // Poles -1, -1, 5, 5 give the start (-1 - 4 + 5)/6 = 0 and the end (-1 + 20 + 5)/6 = 4.
    EXPECT_EQ(fdescr[0].x, -1.0);
    EXPECT_EQ(fdescr[3].x, 5.0);
    Point3d end;
    crv_eval_point(1, 0.0, &end);
    EXPECT_NEAR(end.x, 4.0, 1e-12);
    // Types without poles, and rows that do not exist, load nothing.
    crv_first_pole = 7;
    EXPECT_EQ(crv_load_poles(DB_POINT, 0), 0);
    // The preset 7 shows that a refused load also resets the start position.
    EXPECT_EQ(crv_first_pole, 0);
    EXPECT_EQ(crv_load_poles(DB_C_SPLINE, 99), 0);
    // A record whose poles do not fit the buffer is refused.
    crv_first_pole = FD_DESCR_POINTS - 2;
    EXPECT_EQ(crv_load_poles(DB_C_SPLINE, 0), 0);
    crv_first_pole = 0;
}

namespace {

// Extreme of one coordinate over a span: 1000 samples, the best refined
// by golden-section search on the closed-form cubic.
double span_extreme(const std::vector<Point3d>& P, int i, int c, bool want_max)
{
    // A minimum is searched as the maximum of the negated coordinate; the sign is undone on
    // return.
    auto f = [&](double t) {
        const Point3d p = cubic_point(P, i, t);
        const double v = c == 0 ? p.x : (c == 1 ? p.y : p.z);
        return want_max ? v : -v;
    };
    int best = 0;
    for (int k = 1; k <= 1000; ++k)
        if (f(k / 1000.0) > f(best / 1000.0)) best = k;
    // The best sample's neighbours bracket the extreme; clamping keeps the bracket inside the span
    // when the best is sample 0 or 1000.
    double a = std::max(0.0, (best - 1) / 1000.0), b = std::min(1.0, (best + 1) / 1000.0);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 100; ++it) {
        const double x1 = b - g * (b - a), x2 = a + g * (b - a);
        // With one peak in the bracket, a smaller f(x1) rules out everything left of x1. Each pass
        // keeps about 0.618 of the width.
        if (f(x1) < f(x2)) a = x1;
        else b = x2;
    }
    // The bracket may only approach an end of the span, so both ends are compared exactly.
    const double v = std::max({f(a), f(0.0), f(1.0)});
    return want_max ? v : -v;
}

}  // namespace

TEST_F(CurveSpline, BoxEqualsTheSampledExtremes)
{
    std::vector<std::vector<Point3d>> curves = {
        {{0, 0, 0}, {1, 3, 0}, {2, 3, 0}, {3, 0, -1}},          // bulges past its ends
        {{0, 0, 0}, {4, -2, 1}, {-3, 5, 2}, {6, 6, -4}, {2, -7, 0}},
        helix(12, 20, 3, 0.6),
    };
    for (const std::vector<Point3d>& P : curves) {
        const int32_t first = db_types[DB_POLE_C_SPLINE].row_count;
        for (const Point3d& p : P) db_Create_Pole_C_Spline_Tmp(&p);
        const int32_t row = db_Create_C_Spline_Tmp(CRV_KIND_CONVERTED, static_cast<int16_t>(P.size()),
                                                   first, -1, nullptr);
        ASSERT_GE(row, 0);
        const CSplineRec* rec = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
        const double size = extent(P);
        for (int c = 0; c < 3; ++c) {
            double lo = 1e300, hi = -1e300;
            for (size_t i = 0; i + 3 < P.size(); ++i) {
                lo = std::min(lo, span_extreme(P, static_cast<int>(i), c, false));
                hi = std::max(hi, span_extreme(P, static_cast<int>(i), c, true));
            }
            // The record keeps floats: the double extremes rounded.
            EXPECT_NEAR(rec->box.min[c], lo, 1e-9 * size + std::fabs(lo) * 6e-8) << c;
            EXPECT_NEAR(rec->box.max[c], hi, 1e-9 * size + std::fabs(hi) * 6e-8) << c;
            // And the double computation itself to 1e-9 of the size.
            crv_first_pole = 0;
            ASSERT_EQ(crv_load_poles(DB_C_SPLINE, row), 1);
            Point3d s, e;
            crv_eval_point(0, 0, &s);
            // With four poles this is span 1 at t = 0, the same point as span 0 at t = 1.
            crv_eval_point(static_cast<int16_t>(P.size() - 3), 0, &e);
            double dlo = std::min(c == 0 ? s.x : c == 1 ? s.y : s.z, c == 0 ? e.x : c == 1 ? e.y : e.z);
            double dhi = std::max(c == 0 ? s.x : c == 1 ? s.y : s.z, c == 0 ? e.x : c == 1 ? e.y : e.z);
            // The curve's two ends suffice as a start: the derivative is continuous across spans,
            // so any other extreme is a stationary point.
            for (size_t i = 0; i + 3 < P.size(); ++i)
                crv_span_extremes(static_cast<int16_t>(i), c, &dlo, &dhi);
            EXPECT_NEAR(dlo, lo, 1e-9 * size);
            EXPECT_NEAR(dhi, hi, 1e-9 * size);
        }
    }
}
