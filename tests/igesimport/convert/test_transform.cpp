/*
 * Checks that entity matrices are folded into line and point coordinates, and that the poles of a
 * stored curve can be scaled and transformed in place. The first test links entities by sequence
 * number, so it indexes them before baking. The second works on curve row 0, each step starting
 * from the poles the previous one left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_transform.h"

namespace {
class Transform : public cf::ConvertTest {};
}  // namespace

TEST_F(Transform, LinesAndPointsTakeTheirMatrixOnce)
{
    IgesEntity* m = entity(124, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3});
    // Rows of three coefficients and a shift: (0, 1, 0) goes to x = -1 + 10 = 9, y = 0 + 20 = 20.
    IgesEntity* turn = entity(124, {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30});
    IgesEntity* line = entity(110, {1, 0, 0, 2, 0, 0});
    IgesEntity* point = entity(116, {0, 1, 0});
    IgesEntity* arc = entity(100, {0, 0, 0, 1, 0, 0, 1});
    line->matrix = m->seq;
    point->matrix = turn->seq;
    arc->matrix = m->seq;
    index();
    // The second pass must change nothing, because baking zeroes the matrix reference; applied
    // twice, the line would start at (3, 4, 6).
    for (int run = 0; run < 2; ++run) {
        bake_line_point_matrices(igs_entity_head);
        const double want[6] = {2, 2, 3, 3, 2, 3};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(param_value(line->params, k + 1), want[k]) << run << " " << k;
        EXPECT_EQ(param_value(point->params, 1), 9.0);
        EXPECT_EQ(param_value(point->params, 2), 20.0);
        EXPECT_EQ(line->matrix, 0);
        EXPECT_EQ(point->matrix, 0);
        EXPECT_EQ(arc->matrix, m->seq);   // other types are left alone
        EXPECT_EQ(param_value(arc->params, 2), 0.0);
    }
}

TEST_F(Transform, PolesOfAStoredCurve)
{
    const Point3d p[4] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}};
    ASSERT_EQ(crv_create_from_points(p, 4), 1);
    // Factor 2, then shift (1, 0, 0): pole (1, 1, 1) becomes (3, 2, 2).
    ASSERT_EQ(scale_curve_poles(0, 2, 1, 0, 0), 1);
    std::vector<Point3d> q = cf::stored_poles(0);
    EXPECT_EQ(cf::dist(q[0], {3, 2, 2}), 0.0);
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, 0));
    EXPECT_FLOAT_EQ(c->box.min[1], 2.0f);   // the box follows

    const double shift[12] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0};
    double* m = param_list_make(shift, 12);
    ASSERT_EQ(transform_curve_poles(0, m), 1);
    EXPECT_EQ(cf::stored_poles(0)[0].x, 8.0);
    // A null matrix or a row that does not exist gives 0, distinct from the -1 for overflow below.
    EXPECT_EQ(transform_curve_poles(0, nullptr), 0);
    EXPECT_EQ(transform_curve_poles(5, m), 0);
    param_list_free(&m);

    // A scale that would overflow writes nothing.
    EXPECT_EQ(scale_curve_poles(0, 1e308, 0, 0, 0), -1);
    EXPECT_EQ(cf::stored_poles(0)[0].x, 8.0);
}
