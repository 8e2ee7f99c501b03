/*
 * Checks the first conversion pass, which turns prepared entities into rows of the model tables.
 * The fixture sets up empty tables and fixed options for each test, and builds one entity at a
 * time from a plain vector of values. The arc tests read the newest row back and compare its
 * angles, radius, centre and orientation. The last test shows that curves and copious data without
 * a converter are reported as not converted and add no rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/support/lib_alloc.h"

namespace {

class Pass1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_Init_Tables();
        // Options and tolerance are global, so they are set again for each test to keep one from
        // affecting the next.
        import_options = ImportOptions{1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1.0};
        igs_base_tolerance = IGS_BASE_TOL;
    }
    void TearDown() override
    {
        for (double* p : lists_) param_list_free(&p);
        db_Free_Tables();
    }
    IgsPrepared prepared(int32_t type, int32_t form, const std::vector<double>& values)
    {
        // The returned value points at this one member, so a new call changes the entity behind an
        // earlier result. Use each result before preparing the next.
        entity_ = IgesEntity{};
        entity_.type = type;
        entity_.form = form;
        entity_.seq = 7;
        entity_.params = param_list_make(values.data(), static_cast<int32_t>(values.size()));
        // The fixture keeps every list it makes, because the next call overwrites the entity's
        // pointer to it.
        lists_.push_back(entity_.params);
        IgsPrepared p{};
        p.entity = &entity_;
        std::snprintf(p.name, sizeof p.name, "ENT");
        return p;
    }
    IgesEntity entity_;
    std::vector<double*> lists_;
};

const ArcRec* last_arc()
{
    return static_cast<const ArcRec*>(db_row(DB_ARC, db_types[DB_ARC].confirmed - 1));
}

}  // namespace

TEST_F(Pass1, ArcAngles)
{
    // An end this close below the start counts as the same point. Its angle would be 2 pi -
    // 0.00005, and the arc must become a full circle.
    const double eps = 0.00005;
    struct Case {
        std::vector<double> v;   // ZT, centre, start, end
        double start, end;
    } const cases[] = {
        {{0, 0, 0, 1, 0, 0, 1}, 0.0, M_PI / 2},                             // a quarter
        {{0, 0, 0, 1, 0, 1, 0}, 0.0, 2 * M_PI},                             // coinciding ends
        {{0, 0, 0, 1, 0, std::cos(-eps), std::sin(-eps)}, 0.0, 2 * M_PI},   // 2 pi - 0.00005
        {{2, 5, 5, 5, 7, 3, 5}, M_PI / 2, M_PI},
    };
    for (const Case& c : cases) {
        IgsPrepared p = prepared(100, 0, c.v);
        ASSERT_EQ(pass1_arc(&p), 1);
        const ArcRec* a = last_arc();
        ASSERT_NE(a, nullptr);
        EXPECT_NEAR(a->start, c.start, 1e-9);
        EXPECT_NEAR(a->end, c.end, 1e-9);
        EXPECT_NEAR(a->radius, std::hypot(c.v[3] - c.v[1], c.v[4] - c.v[2]), 1e-12);
        EXPECT_EQ(a->cz, c.v[0]);
        // The converter also notes in the entity which row it made.
        EXPECT_EQ(entity_.element_row, db_types[DB_ARC].confirmed - 1);
    }
}

TEST_F(Pass1, ArcUnderAMatrixKeepsItsAnglesAndCarriesTheRotation)
{
    // 90 degrees about x, then a shift by (1, 2, 3).
    const std::vector<double> m = {1, 0, 0, 1, 0, 0, -1, 2, 0, 1, 0, 3};
    double* matrix = param_list_make(m.data(), 12);
    lists_.push_back(matrix);
    IgsPrepared p = prepared(100, 0, {4, 1, 1, 2, 1, 1, 2});
    p.matrix = matrix;
    ASSERT_EQ(pass1_arc(&p), 1);
    const ArcRec* a = last_arc();
    // The angles are measured in the arc's own plane, before the matrix: about (1, 1) the ends (2,
    // 1) and (1, 2) lie at 0 and 90 degrees.
    EXPECT_NEAR(a->start, 0.0, 1e-12);
    EXPECT_NEAR(a->end, M_PI / 2, 1e-12);
    // Centre (1, 1, 4) maps to (1 + 1, -4 + 2, 1 + 3).
    EXPECT_EQ(a->cx, 2.0);
    EXPECT_EQ(a->cy, -2.0);
    EXPECT_EQ(a->cz, 4.0);
    // The nine rotation values are stored row by row, without the shift. Stored by columns,
    // elements 5 and 7 would change places and the arc would turn the other way.
    const double rot[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a->orient[k], rot[k]) << k;
}

TEST_F(Pass1, CurvesWaitForTheirConverters)
{
    // The converters are reached through global function pointers. With these null, each call must
    // report this instead of calling through them.
    igs_hook_bspline_curve = nullptr;
    igs_hook_poles_curve = nullptr;
    igs_hook_copious_points = nullptr;
    IgsPrepared p = prepared(126, 0, {1, 1, 0, 0, 1, 0});
    EXPECT_EQ(pass1_bspline(&p), IGS_NOT_CONVERTED);
    EXPECT_EQ(pass1_points_curve(&p), IGS_NOT_CONVERTED);
    IgsPrepared c = prepared(106, 11, {1, 3, 2, 0, 0, 1, 0, 1, 1});
    EXPECT_EQ(pass1_copious(&c), IGS_NOT_CONVERTED);
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 0);
    EXPECT_EQ(db_types[DB_PROFILE].row_count, 0);
}
