/*
 * Covers the table layer under the elements: which types are opened, the tolerances taken from the
 * unit factor, the bounds of the work arrays, and how truncation, compression and shutdown treat
 * confirmed and pending rows. The fixture has opened the tables before each test. A text serves as
 * the sample wherever ownership matters, because its string is allocated apart from its row.
 */
#include "db_fixture.h"

#include <cstring>
#include <vector>

#include "igesimport/support/lib_alloc.h"

namespace {

using Tables = DbTest;

TEST_F(Tables, InitOpensTheListedTables)
{
    EXPECT_EQ(db_type_count, 37);
    // The 22 open and 15 closed types together account for the 37 codes from 0 to 36, so a new
    // type has to join one of the lists.
    const int16_t open[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, 13, 14, 15, 20, 21, 22, 30, 31, 32, 33, 34, 36};
    for (int16_t t : open) {
        ASSERT_TRUE(db_type_open(t)) << t;
        EXPECT_EQ(db_types[t].row_count, 0);
        EXPECT_EQ(db_types[t].confirmed, 0);
        EXPECT_EQ(db_types[t].mark, -1);
        EXPECT_EQ(db_types[t].counter, 1);
    }
    const int16_t closed[] = {7, 9, 12, 16, 17, 18, 19, 23, 24, 25, 26, 27, 28, 29, 35};
    for (int16_t t : closed) EXPECT_FALSE(db_type_open(t)) << t;
    EXPECT_EQ(db_types[DB_POINT].wkf_code, 101);
    EXPECT_EQ(db_types[DB_HEADER].wkf_code, 10);
    EXPECT_TRUE(db_types[DB_POINT].flags & DB_HAS_HEADER);
    EXPECT_FALSE(db_types[DB_DIMENSION].flags & DB_HAS_GEOMETRY);
    EXPECT_FALSE(db_types[DB_POLE_C_SPLINE].flags & DB_HAS_HEADER);
    // Only the size callback of the facet table is registered.
    EXPECT_NE(db_callbacks[DB_FAC_S_SPLINE].size, nullptr);
    EXPECT_EQ(db_callbacks[DB_FAC_S_SPLINE].save, nullptr);
    EXPECT_EQ(fd_max_points, 5000);
    EXPECT_EQ(fd_max_poles, 1024);
    EXPECT_EQ(fd_second_curve, 10000);
    EXPECT_EQ(db_current_model, -1);
    // Any create into a closed table fails.
    FacetRec f{};
    EXPECT_EQ(db_Create_Fac_S_Spline_Tmp(&f), -1);
    EXPECT_EQ(db_Create_Volume_Tmp(1, nullptr, nullptr, nullptr), -1);
}

TEST_F(Tables, TolerancesFollowTheUnitFactor)
{
    // The tolerances are worked out when the tables are opened, so the factor must be set between
    // free and init. The base is 1e-4 times the factor: 0.04 gives 4e-6, and five times that is
    // 2e-5.
    db_Free_Tables();
    unit_factor = 0.04;
    db_Init_Tables();
    EXPECT_DOUBLE_EQ(tol_base, 4e-6);
    EXPECT_DOUBLE_EQ(tol_coarse, 4e-4);
    EXPECT_DOUBLE_EQ(tol_base5, 2e-5);
    EXPECT_DOUBLE_EQ(tol_base500, 2e-3);
    EXPECT_DOUBLE_EQ(tol_tiny, 4e-10);
    EXPECT_DOUBLE_EQ(tol_micro, 4e-8);
}

TEST_F(Tables, WorkArraysAreBoundsChecked)
{
    Point3d p = {1, 2, 3}, q{};
    EXPECT_TRUE(fdescr_put(FD_DESCR_POINTS - 1, &p));
    EXPECT_TRUE(fdescr_get(FD_DESCR_POINTS - 1, &q));
    EXPECT_EQ(q.z, 3.0);
    EXPECT_FALSE(fdescr_put(FD_DESCR_POINTS, &p));
    EXPECT_FALSE(fdescr_put(-1, &p));
    // A range may end exactly at the size: 4990 + 10 is 5000, while 4991 + 10 is one too many.
    EXPECT_TRUE(fd_range_ok(4990, 10, FD_ARRAY_POINTS));
    EXPECT_FALSE(fd_range_ok(4991, 10, FD_ARRAY_POINTS));
    EXPECT_FALSE(fd_range_ok(10, -1, FD_ARRAY_POINTS));
    // Start plus count would overflow a 32-bit int here, so the check has to hold without relying
    // on that sum.
    EXPECT_FALSE(fd_range_ok(1, 0x7FFFFFFF, FD_ARRAY_POINTS));
    EXPECT_EQ(fdescr[0].x, 0.0);   // allocated zeroed
}

std::vector<int32_t> g_released;
DbRowFn g_real_release = nullptr;
void count_release(int16_t t, int32_t row)
{
    // Notes the row and then runs the real callback, so the strings are still freed while the
    // calls are counted.
    g_released.push_back(row);
    g_real_release(t, row);
}

TEST_F(Tables, TruncateReleasesConfirmedRowsOnly)
{
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) db_Create_Text_Tmp(o, d, u, "abc", 1.0, nullptr);
    db_Confirm_All_Tmp();
    for (int k = 0; k < 2; ++k) db_Create_Text_Tmp(o, d, u, "pending", 1.0, nullptr);
    // The two pending texts and their headers are left out of the total.
    EXPECT_EQ(db_Record_Total(), 6);   // three texts and their headers
    // Pending rows are not released by a truncation: keep their texts.
    char* pending[2] = {rec<TextRec>(DB_TEXT, 3)->text, rec<TextRec>(DB_TEXT, 4)->text};
    g_released.clear();
    g_real_release = db_callbacks[DB_TEXT].release;
    db_callbacks[DB_TEXT].release = count_release;
    EXPECT_EQ(db_Truncate_Table(DB_TEXT, 0), 0);
    // The callback table is global, so the real entry goes back before the checks.
    db_callbacks[DB_TEXT].release = g_real_release;
    EXPECT_EQ(g_released, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(db_types[DB_TEXT].row_count, 0);
    EXPECT_EQ(db_types[DB_TEXT].confirmed, 0);
    EXPECT_EQ(db_types[DB_TEXT].counter, 1);
    // These strings no longer have a row that owns them, so the test frees them itself.
    for (char* p : pending) s_lib_free(p, "text->string");
}

TEST_F(Tables, MemorySizeCountsOwnedBytes)
{
    int32_t base = db_Memory_Size();
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 1, 0};
    db_Create_Text_Tmp(o, d, u, "abcd", 1.0, nullptr);
    db_Confirm_All_Tmp();
    // The string takes four characters and the terminator. The check is a lower bound, since other
    // storage may grow as well.
    EXPECT_GE(db_Memory_Size() - base, 5);
}

}  // namespace

namespace {

// Left pending when the tables go (or when the database is compressed),
// a text is released with its row; the leak check of the test run would
// report it otherwise.
TEST_F(Tables, PendingRowsGoWithTheirParts)
{
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 1, 0};
    db_Create_Text_Tmp(o, d, u, "pending at compression", 1.0, nullptr);
    db_Compress();
    EXPECT_EQ(rows(DB_TEXT), 0);
    // Nothing is checked after this create: the row is left pending on purpose, for the fixture to
    // release.
    db_Create_Text_Tmp(o, d, u, "pending at release", 1.0, nullptr);
}

}  // namespace
