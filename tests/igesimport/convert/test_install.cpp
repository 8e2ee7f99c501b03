// Pass 1 with the conversion installed: each curve type through its
// dispatch row, with matrices, views and the attributes of the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_install.h"
#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// Runs entities through the pass-1 dispatch table and reads back the database rows they leave. The
// tests count rows from zero, so they rely on starting with empty tables.
class Install : public cf::ConvertTest {
protected:
    void TearDown() override
    {
        // The work storage of the NURBS code goes first. The base TearDown has to be called by
        // hand, because this override replaces it.
        nurbs_free_work();
        cf::ConvertTest::TearDown();
    }
    // Runs the pass-1 row that takes the entity.
    int run(IgesEntity* e, const double* matrix = nullptr, const char* name = "ENT")
    {
        const IgsDispatchRow* row = igs_dispatch_find(IGS_PASS_CURVES, e->type, e->form);
        EXPECT_NE(row, nullptr);
        // An ASSERT can't be used in a function that returns a value, so a missing row is reported
        // above and -99 keeps the null function from being called.
        if (!row || !row->fn) return -99;
        IgsPrepared p = prepared(e, name);
        // The matrix is passed as its parameter list, separately from the number in e->matrix. A
        // test that wants a matrix has to set both.
        p.matrix = matrix;
        return row->fn(&p);
    }
    // Every point of the geometry made from row `from` of C_Splines and
    // Profiles on: poles, then polyline points.
    static std::vector<Point3d> geometry(int32_t curves_from, int32_t points_from)
    {
        std::vector<Point3d> out;
        // A caller notes the row counts before a conversion and passes them here, so it gets what
        // that conversion added and nothing older.
        for (int32_t r = curves_from; r < db_types[DB_C_SPLINE].row_count; ++r)
            for (const Point3d& p : cf::stored_poles(r)) out.push_back(p);
        for (int32_t r = points_from; r < db_types[DB_POINT_POLYLINE].row_count; ++r)
            out.push_back(*static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, r)));
        return out;
    }
};

// K is the index of the last pole, so K = 5 means 6 poles, and degree 3 needs 5 + 3 + 2 = 10
// knots: 4 at each end and the two inner ones. The weights rise from 1 to 1.5, which makes the
// curve truly rational.
cf::Nurbs cubic_126()
{
    cf::Nurbs c;
    c.K = 5;
    c.M = 3;
    c.knots = cf::clamped(3, 0, 3, {1, 2});
    for (int i = 0; i <= 5; ++i) c.poles.push_back({double(i), std::cos(i), 0.1 * i}), c.weights.push_back(1 + 0.1 * i);
    c.v0 = 0;
    c.v1 = 3;
    return c;
}

// The two arcs of a kink at knot 1 and a smooth joint at knot 2.
cf::Nurbs kinked_126()
{
    // Each inner knot appears three times, as often as the degree, so the curve passes through
    // poles 3 and 6. At (3, 0) the legs of the polygon go along (1, -1) and (1, 2), which is the
    // kink. At (6, 3) both go along (1, 0), which is the smooth joint.
    cf::Nurbs c;
    c.K = 9;
    c.M = 3;
    c.knots = cf::clamped(3, 0, 3, {1, 1, 1, 2, 2, 2});
    c.poles = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, {4, 2, 0}, {5, 3, 0}, {6, 3, 0}, {7, 3, 0}, {8, 2, 0}, {9, 0, 0}};
    c.weights.assign(10, 1.0);
    c.v0 = 0;
    c.v1 = 3;
    c.polynomial = true;
    return c;
}

}  // namespace

TEST_F(Install, RowsAndHooksAreSetOnce)
{
    for (int32_t type : {104, 112, 130}) {
        const IgsDispatchRow* r = igs_dispatch_find(IGS_PASS_CURVES, type, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->fn, nullptr) << type;
    }
    const IgsConverterFn before = igs_dispatch_find(IGS_PASS_CURVES, 104, 3)->fn;
    // The installation has run before, as the rows above are already filled. A second run must
    // leave the same function in place.
    igs_convert_install();
    EXPECT_EQ(igs_dispatch_find(IGS_PASS_CURVES, 104, 3)->fn, before);
    EXPECT_NE(igs_hook_bspline_curve, nullptr);
    EXPECT_NE(igs_hook_poles_curve, nullptr);
    EXPECT_NE(igs_hook_copious_points, nullptr);
    EXPECT_NE(igs_hook_split_curves, nullptr);
    EXPECT_NE(igs_hook_bake_matrices, nullptr);
    EXPECT_NE(igs_hook_free_work, nullptr);
    EXPECT_NE(igs_hook_transform_curve, nullptr);
    EXPECT_NE(igs_hook_scale_curve, nullptr);
}

TEST_F(Install, CopiousDataBecomesAProfileOfOnePolyline)
{
    // Three pairs at z = 2. That height comes back below as the depth of the profile.
    IgesEntity* e = entity(106, {1, 3, 2, 0, 0, 1, 0, 1, 1}, 0, 11);
    index();
    ASSERT_EQ(run(e), 1);
    EXPECT_EQ(e->type, IGS_DONE_POLYLINE);
    EXPECT_EQ(db_types[DB_PROFILE].confirmed, 1);
    EXPECT_EQ(db_types[DB_POLYLINE].confirmed, 1);
    EXPECT_EQ(db_types[DB_POINT_POLYLINE].confirmed, 3);
    const ProfileRec* prof = static_cast<const ProfileRec*>(db_row(DB_PROFILE, 0));
    ASSERT_EQ(prof->count, 1);
    EXPECT_EQ(prof->members[0].type, DB_POLYLINE);
    EXPECT_EQ(prof->kind, IGS_PROFILE_POLYLINE);
    EXPECT_EQ(prof->depth[0], 2.0);
    // The polyline is a member of the profile, so its header is marked dependent.
    EXPECT_TRUE(db_Get_Header(DB_POLYLINE, 0)->flags & HDR_DEPENDENT);
    EXPECT_STREQ(db_Get_Header(DB_PROFILE, 0)->name, "ENT");
    EXPECT_EQ(e->element_row, 0);

    // No point: nothing made, the element row says so.
    IgesEntity* none = entity(106, {2, 0}, 0, 12);
    index();
    EXPECT_EQ(run(none), 0);
    EXPECT_EQ(none->element_row, -1);
    EXPECT_EQ(db_types[DB_PROFILE].confirmed, 1);
}

TEST_F(Install, AMatrixMovesWhatEveryCurveTypeMakes)
{
    // A plain shift by (10, -3, 0.5), so the expected points can be computed from those made
    // without a matrix.
    IgesEntity* matrix = entity(124, {1, 0, 0, 10, 0, 1, 0, -3, 0, 0, 1, 0.5});
    cf::Nurbs degree1;
    degree1.K = 2;
    degree1.M = 1;
    degree1.knots = {0, 0, 1, 2, 2};
    degree1.poles = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
    degree1.weights = {1, 1, 1};
    degree1.v1 = 2;
    // The two parametric rows differ in their second value alone: 2 gives one curve for both
    // segments, 0 a curve for each.
    struct Case {
        const char* what;
        int32_t type, form;
        std::vector<double> v;
    } const cases[] = {
        {"conic", 104, 1, {1, 0, 4, 0, 0, -4, 1, 2, 0, 0, 1}},
        {"parametric, one curve", 112, 0, {6, 2, 3, 2, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"parametric, a curve a piece", 112, 0, {6, 0, 3, 2, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rational B-spline", 126, 0, cf::params_126(cubic_126())},
        {"degree-1 B-spline", 126, 0, cf::params_126(degree1)},
        {"copious data", 106, 12, {2, 3, 0, 0, 0, 1, 0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Point3d> made[2];
        // Each entity is built and converted twice, first without the matrix and then with it.
        for (int k = 0; k < 2; ++k) {
            IgesEntity* e = entity(c.type, c.v, 0, c.form);
            if (k == 1) e->matrix = matrix->seq;
            index();
            // Taken before the run, so that geometry() returns the points of this conversion
            // alone.
            const int32_t curves = db_types[DB_C_SPLINE].row_count;
            const int32_t points = db_types[DB_POINT_POLYLINE].row_count;
            ASSERT_GT(run(e, k == 1 ? matrix->params : nullptr), 0) << c.what;
            made[k] = geometry(curves, points);
        }
        ASSERT_EQ(made[0].size(), made[1].size()) << c.what;
        // Without this check a conversion that made no points would pass, as the loop below would
        // have nothing to compare.
        ASSERT_FALSE(made[0].empty()) << c.what;
        for (size_t i = 0; i < made[0].size(); ++i)
            EXPECT_NEAR(cf::dist(made[1][i], {made[0][i].x + 10, made[0][i].y - 3, made[0][i].z + 0.5}), 0.0, 1e-12)
                << c.what << " " << i;
    }
}

TEST_F(Install, RationalCurvesAndTheirPieces)
{
    // A parameter-space curve (status digit 6 = 5) is made but not kept.
    IgesEntity* e = entity(126, cf::params_126(cubic_126()));
    // Written with eight digits this is 00000500, so the sixth digit is 5.
    e->status = 500;
    index();
    ASSERT_EQ(run(e), 1);
    ASSERT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
    // The row is confirmed, yet its header state is 0, where a kept curve has 1.
    EXPECT_EQ(hdr_state(db_Get_Header(DB_C_SPLINE, 0)), 0);
    EXPECT_EQ(e->element_row, 0);
    EXPECT_EQ(e->matrix, 0);
    // Its parameters are used up; later passes read the curve spline.
    EXPECT_EQ(e->params, nullptr);
    EXPECT_EQ(curve_poles(e, igs_entity_head), int32_t(cf::stored_poles(0).size()));

    // A split curve: one C_Spline a piece, named like the parent.
    IgesEntity* head = nullptr;
    // This curve goes into a list of its own, apart from the fixture's entities, because the split
    // adds its pieces behind it and the whole list is freed at the end of the test.
    IgesEntity* k = igs_entity_new(&head);
    k->type = 126;
    k->seq = 1;
    k->line_font = 2;
    const std::vector<double> v = cf::params_126(kinked_126());
    k->params = param_list_make(v.data(), int32_t(v.size()));
    // The split comes before the indexing, so that the index covers the pieces too.
    split_bspline_curves(head);
    ASSERT_EQ(k->type, IGS_BSPLINE_SPLIT);
    igs_entity_head = head;
    ASSERT_EQ(igs_index_entities(), 1);
    IgsPrepared p = prepared(k, "SPLIT");
    // Three curves are added to the one made above, which brings the confirmed rows from 1 to 4.
    EXPECT_EQ(pass1_split_curve(&p), 3);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 4);
    // Row 0 holds the first curve of this test, so the pieces start at row 1 and follow in list
    // order.
    int32_t row = 1;
    for (IgesEntity* piece = k->next; piece; piece = piece->next, ++row) {
        EXPECT_EQ(piece->element_row, row);
        EXPECT_EQ(piece->params, nullptr);
        EXPECT_STREQ(db_Get_Header(DB_C_SPLINE, row)->name, "SPLIT");
        // The line font 2 was set on the parent before the split, and each piece has to carry it
        // into its header.
        EXPECT_EQ((db_Get_Header(DB_C_SPLINE, row)->flags & HDR_STYLE_MASK) >> HDR_STYLE_SHIFT, 2u);
    }
    EXPECT_EQ(k->params, nullptr);
    // The order matters: the index goes while its entities still exist, and the global head is
    // cleared before the list is freed, so that it never points to freed entities.
    igs_free_index();
    igs_entity_head = nullptr;
    igs_free_entities(&head);
}

TEST_F(Install, ParametricCurvesListTheirCurves)
{
    // Three segments on the parameters 0, 1, 2, 3, each with four coefficients for x, y and z.
    // They are (u, 0), (1 + u, u^2) and (2 + u, 1 - u^2), which meet at (1, 0) and (2, 1). Each
    // becomes a curve of its own, even at the first joint, where the tangents agree.
    IgesEntity* e = entity(112, {6, 1, 3, 3, 0, 1, 2, 3,
                                 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                 2, 1, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0});
    index();
    ASSERT_EQ(run(e), 3);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 3);
    EXPECT_EQ(e->element_row, 0);
    // The entity keeps the first row in element_row and the full list of rows, 0 to 2, in second.
    // param_value counts from 1, hence k + 1.
    ASSERT_EQ(param_count(e->second), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(param_value(e->second, k + 1), double(k));
    // A parametric curve with no segments.
    IgesEntity* bad = entity(112, {6, 1, 3, 0});
    index();
    EXPECT_EQ(run(bad), IGS_NOT_CONVERTED);
    EXPECT_EQ(bad->element_row, -1);
    IgesEntity* offset = entity(130, {1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1});
    index();
    EXPECT_EQ(run(offset), IGS_NOT_CONVERTED);
    // row_count is checked, not confirmed, so a row begun and then abandoned by the two failures
    // would show.
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 3);
}

TEST_F(Install, PointCurvesAndTheirPieces)
{
    IgesEntity* e = entity(IGS_POINTS_CURVE, {});
    // The first slot is the number of points, 4, and not the number of values that follow, so the
    // list is laid out by hand: 1 + 4 * 3 = 13 doubles.
    const double pts[13] = {4, 0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
    e->params = static_cast<double*>(s_lib_alloc(13, sizeof(double), "param_list"));
    std::copy(pts, pts + 13, e->params);
    index();
    ASSERT_EQ(run(e), 1);
    const CSplineRec* s = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pole_count, 4);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
}

TEST_F(Install, CurvesInDrawingMode)
{
    import_options.drawing_mode = 1;
    std::vector<IgesEntity*> views;
    for (int k = 0; k < 2; ++k) {
        // Two views of scale 2, with their origins on the drawing at (100, 0) and (200, 0).
        IgesEntity* v = entity(410, {1, 2, 0, 0, 0, 0, 0, 0});
        const double origin[2] = {100.0 * (k + 1), 0};
        v->second = param_list_make(origin, 2);
        igs_run.tableau_view.push_back(v->seq);
        views.push_back(v);
    }
    // The two curves have the same parameters. The first names no view and is copied into both;
    // the second belongs to the second view and goes there alone.
    IgesEntity* copied = entity(126, cf::params_126(cubic_126()));
    IgesEntity* placed = entity(126, cf::params_126(cubic_126()));
    placed->view = views[1]->seq;
    index();
    ASSERT_EQ(run(copied), 1);
    // One model curve and a copy for each view. The model has state 0 and the copies state 1.
    ASSERT_EQ(db_types[DB_C_SPLINE].confirmed, 3);
    EXPECT_EQ(hdr_state(db_Get_Header(DB_C_SPLINE, 0)), 0);
    // Curve poles take the scale in all three coordinates.
    const std::vector<Point3d> model = cf::stored_poles(0);
    for (int k = 0; k < 2; ++k) {
        const std::vector<Point3d> copy = cf::stored_poles(1 + k);
        ASSERT_EQ(copy.size(), model.size());
        for (size_t i = 0; i < copy.size(); ++i)
            EXPECT_NEAR(cf::dist(copy[i], {2 * model[i].x + 100.0 * (k + 1), 2 * model[i].y, 2 * model[i].z}), 0.0, 1e-12);
        EXPECT_EQ(hdr_state(db_Get_Header(DB_C_SPLINE, 1 + k)), 1);
    }
    ASSERT_EQ(run(placed), 1);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 4);
    // Row 3 is the placed curve. Its model poles equal those of the first curve, so these serve as
    // the reference: twice x, plus the origin 200.
    EXPECT_NEAR(cf::stored_poles(3)[0].x, 2 * model[0].x + 200, 1e-12);

    // A view scale that makes the poles overflow leaves the curve unconverted.
    views[1]->params[2] = 1e305;
    IgesEntity* huge = entity(126, cf::params_126(cubic_126()));
    huge->view = views[1]->seq;
    index();
    // Slot 0 is not a value, so index 23 is the 23rd value: 6 leading numbers, 10 knots and 6
    // weights come before it. Times the scale of 1e305 this x becomes 1e309, beyond the largest
    // double of about 1.8e308.
    huge->params[23] = 1e4;   // the first pole's x (value 7 + A + K + 1)
    EXPECT_EQ(run(huge), IGS_NOT_CONVERTED);
    // The failed curve must leave no trace: the curve rows are still 4, and no pole row stays
    // unconfirmed.
    EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 4);
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, db_types[DB_POLE_C_SPLINE].confirmed);
}
