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
        entity_ = IgesEntity{};
        entity_.type = type;
        entity_.form = form;
        entity_.seq = 7;
        entity_.params = param_list_make(values.data(), static_cast<int32_t>(values.size()));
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
    EXPECT_NEAR(a->start, 0.0, 1e-12);
    EXPECT_NEAR(a->end, M_PI / 2, 1e-12);
    // Centre (1, 1, 4) maps to (1 + 1, -4 + 2, 1 + 3).
    EXPECT_EQ(a->cx, 2.0);
    EXPECT_EQ(a->cy, -2.0);
    EXPECT_EQ(a->cz, 4.0);
    const double rot[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a->orient[k], rot[k]) << k;
}

TEST_F(Pass1, CopiousPoints)
{
    Point3d pts[4];
    struct Case {
        std::vector<double> v;
        int32_t n;
        Point3d last;
    } const cases[] = {
        {{1, 3, 5, 0, 0, 1, 0, 1, 1}, 3, {1, 1, 5}},                       // pairs at ZT 5
        {{2, 2, 0, 0, 0, 1, 2, 3}, 2, {1, 2, 3}},                          // triples
        {{3, 2, 0, 0, 0, 9, 9, 9, 4, 5, 6, 9, 9, 9}, 2, {4, 5, 6}},        // vectors ignored
        {{2, 5, 0, 0, 0}, 0, {0, 0, 0}},                                   // count beyond the list
        {{4, 1, 0, 0, 0}, 0, {0, 0, 0}},                                   // unknown IP
    };
    for (const Case& c : cases) {
        IgsPrepared p = prepared(106, 12, c.v);
        const int32_t n = pass1_copious_points(p.entity, pts, 4);
        ASSERT_EQ(n, c.n);
        if (n == 0) continue;
        EXPECT_EQ(pts[n - 1].x, c.last.x);
        EXPECT_EQ(pts[n - 1].y, c.last.y);
        EXPECT_EQ(pts[n - 1].z, c.last.z);
    }
}

TEST_F(Pass1, CopiousDataBecomesAProfileOfOnePolyline)
{
    IgsPrepared p = prepared(106, 11, {1, 3, 2, 0, 0, 1, 0, 1, 1});
    ASSERT_EQ(pass1_copious(&p), 1);
    EXPECT_EQ(entity_.type, IGS_DONE_POLYLINE);
    EXPECT_EQ(db_types[DB_PROFILE].confirmed, 1);
    EXPECT_EQ(db_types[DB_POLYLINE].confirmed, 1);
    EXPECT_EQ(db_types[DB_POINT_POLYLINE].confirmed, 3);
    const ProfileRec* prof = static_cast<const ProfileRec*>(db_row(DB_PROFILE, 0));
    ASSERT_EQ(prof->count, 1);
    EXPECT_EQ(prof->members[0].type, DB_POLYLINE);
    EXPECT_EQ(prof->kind, IGS_PROFILE_POLYLINE);
    EXPECT_EQ(prof->depth[0], 2.0);
    const PolylineRec* pl = static_cast<const PolylineRec*>(db_row(DB_POLYLINE, 0));
    EXPECT_EQ(pl->count, 3);
    EXPECT_TRUE(db_Get_Header(DB_POLYLINE, 0)->flags & HDR_DEPENDENT);
    EXPECT_STREQ(db_Get_Header(DB_PROFILE, 0)->name, "ENT");
    EXPECT_EQ(entity_.element_row, 0);

    // No point: nothing made, the element row says so.
    IgsPrepared q = prepared(106, 12, {2, 0});
    EXPECT_EQ(pass1_copious(&q), 0);
    EXPECT_EQ(entity_.element_row, -1);
    EXPECT_EQ(db_types[DB_PROFILE].confirmed, 1);
}

TEST_F(Pass1, LinesAndPointsAreMovedByTheirMatrices)
{
    IgesEntity m{}, line{}, point{};
    const double shift[12] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30};   // 90 degrees about z
    m.type = 124;
    m.seq = 1;
    m.params = param_list_make(shift, 12);
    line.type = 110;
    line.seq = 3;
    line.matrix = 1;
    const double lv[6] = {1, 0, 0, 2, 0, 0};
    line.params = param_list_make(lv, 6);
    point.type = 116;
    point.seq = 5;
    point.matrix = 1;
    const double pv[3] = {0, 1, 0};
    point.params = param_list_make(pv, 3);
    m.next = &line;
    line.next = &point;
    igs_entity_head = &m;
    ASSERT_EQ(igs_index_entities(), 1);
    pass1_bake_line_point_matrices(&m);
    EXPECT_EQ(line.matrix, 0);
    EXPECT_EQ(point.matrix, 0);
    const double line_after[6] = {10, 21, 30, 10, 22, 30};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(param_value(line.params, k + 1), line_after[k]) << k;
    EXPECT_EQ(param_value(point.params, 1), 9.0);
    EXPECT_EQ(param_value(point.params, 2), 20.0);
    igs_free_index();
    igs_entity_head = nullptr;
    for (IgesEntity* e : {&m, &line, &point}) param_list_free(&e->params);
}

namespace {

// Stand-ins for the geometry conversion: a straight 4-pole curve spline, or
// the points of a degree-1 curve.
int fake_poles(const Point3d* p, int32_t n)
{
    int32_t first = -1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t r = db_Create_Pole_C_Spline_Tmp(&p[k]);
        if (first < 0) first = r;
    }
    return db_Create_C_Spline_Tmp(10, static_cast<int16_t>(n), first, -1, nullptr) >= 0 ? 1 : 0;
}

int fake_curve(IgesEntity*, char* name, int, int32_t* count, Point3d** table)
{
    const Point3d p[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    *count = 0;
    *table = nullptr;
    std::snprintf(name, 128, "C1");   // the name rule of unnamed curves
    return fake_poles(p, 4) ? 4 : 0;
}

int fake_degree1(IgesEntity*, char*, int, int32_t* count, Point3d** table)
{
    *count = 3;
    *table = static_cast<Point3d*>(s_lib_alloc(3, sizeof(Point3d), "tab_point"));
    (*table)[0] = {0, 0, 0};
    (*table)[1] = {1, 0, 0};
    (*table)[2] = {1, 1, 0};
    return 1;
}

const double kShift[12] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};

}  // namespace

TEST_F(Pass1, CurvesWaitForTheirConverters)
{
    igs_hook_bspline_curve = nullptr;
    igs_hook_poles_curve = nullptr;
    IgsPrepared p = prepared(126, 0, {1, 1, 0, 0, 1, 0});
    EXPECT_EQ(pass1_bspline(&p), IGS_NOT_CONVERTED);
    EXPECT_EQ(pass1_points_curve(&p), IGS_NOT_CONVERTED);
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 0);
}

TEST_F(Pass1, RationalBsplineCurveRoutes)
{
    double* matrix = param_list_make(kShift, 12);
    lists_.push_back(matrix);
    igs_hook_bspline_curve = fake_degree1;
    IgsPrepared p = prepared(126, 0, {1, 1});
    p.matrix = matrix;
    ASSERT_EQ(pass1_bspline(&p), 1);
    EXPECT_EQ(entity_.type, IGS_DONE_POLYLINE);
    EXPECT_EQ(db_types[DB_PROFILE].confirmed, 1);
    const Point3d* q = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, 2));
    EXPECT_EQ(q->x, 11.0);   // the matrix moved the points

    igs_hook_bspline_curve = fake_curve;
    IgsPrepared c = prepared(126, 0, {1, 1});
    entity_.status = 500;   // 00000500: entity use 5, a parameter-space curve
    c.matrix = matrix;
    ASSERT_EQ(pass1_bspline(&c), 1);
    const CSplineRec* s = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
    EXPECT_FLOAT_EQ(s->box.min[0], 11.0f);   // (0 + 4 + 1)/6 + 10
    EXPECT_FLOAT_EQ(s->box.max[0], 12.0f);
    const ElementHeader* h = db_Get_Header(DB_C_SPLINE, 0);
    EXPECT_STREQ(h->name, "C1");
    EXPECT_EQ(hdr_state(h), 0);
    igs_hook_bspline_curve = nullptr;
}

TEST_F(Pass1, SplitCurveGivesOneCurvePerPieceNamedLikeItsParent)
{
    igs_hook_bspline_curve = fake_curve;
    IgesEntity parent{}, a{}, b{};
    parent.type = IGS_BSPLINE_SPLIT;
    parent.seq = 1;
    parent.line_font = 2;
    const double v[2] = {0, 1};
    parent.params = param_list_make(v, 2);
    const double seqs[2] = {3, 5};
    parent.second = param_list_make(seqs, 2);
    for (IgesEntity* piece : {&a, &b}) {
        piece->type = IGS_BSPLINE_PIECE;
        piece->params = parent.params;   // shared with the parent
    }
    a.seq = 3;
    b.seq = 5;
    parent.next = &a;
    a.next = &b;
    igs_entity_head = &parent;
    ASSERT_EQ(igs_index_entities(), 1);
    IgsPrepared p{};
    p.entity = &parent;
    std::snprintf(p.full_name, sizeof p.full_name, "SPLIT");
    std::snprintf(p.name, sizeof p.name, "SPLIT");
    EXPECT_EQ(pass1_split_curve(&p), 2);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 2);
    EXPECT_EQ(a.element_row, 0);
    EXPECT_EQ(b.element_row, 1);
    EXPECT_EQ(a.params, nullptr);
    EXPECT_EQ(parent.params, nullptr);
    // The fake renames like a converter would; both carry the line style 2.
    for (int32_t r = 0; r < 2; ++r)
        EXPECT_EQ((db_Get_Header(DB_C_SPLINE, r)->flags & HDR_STYLE_MASK) >> HDR_STYLE_SHIFT, 2u);
    igs_free_index();
    igs_entity_head = nullptr;
    param_list_free(&parent.second);
    igs_hook_bspline_curve = nullptr;
}

TEST_F(Pass1, PointCurve)
{
    igs_hook_poles_curve = fake_poles;
    entity_ = IgesEntity{};
    entity_.type = IGS_POINTS_CURVE;
    // A point array: the count, then x, y, z of each point.
    const double pts[13] = {4, 0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
    entity_.params = static_cast<double*>(s_lib_alloc(13, sizeof(double), "param_list"));
    std::copy(pts, pts + 13, entity_.params);
    IgsPrepared p{};
    p.entity = &entity_;
    ASSERT_EQ(pass1_points_curve(&p), 1);
    const CSplineRec* s = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pole_count, 4);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
    s_lib_free(entity_.params, "param_list");
    igs_hook_poles_curve = nullptr;
}
