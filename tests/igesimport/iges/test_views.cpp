/*
 * Checks how converted entities are placed, copied and clipped into the views of a drawing. A test
 * adds its entities to one list, where view() also enters each view in igs_run; index() then makes
 * them findable by DE number, so it comes after the last add. The pass1 calls turn a prepared
 * entity into rows of the model database, and the tests read back coordinates, row counts and
 * header states. The last test needs none of this and calls the plane clipping functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "iges_fixture.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/modeldb/db.h"

namespace {

// Entities built in memory and indexed; a model database per test; drawing
// mode on.
class Views : public ::testing::Test {
protected:
    // The options are set as a whole for each test because tests change them: the placement test
    // leaves a scale_factor of 3 and drawing_mode off behind.
    void SetUp() override
    {
        db_Init_Tables();
        import_options = ImportOptions{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0.0};
        igs_base_tolerance = IGS_BASE_TOL;
        igs_run = IgsRun{};
    }
    // igs_run is emptied along with the list, since its head and its view numbers refer to
    // entities that belong to that list.
    void TearDown() override
    {
        list_.release();
        db_Free_Tables();
        igs_run = IgsRun{};
        import_options.drawing_mode = 0;
    }
    IgesEntity* add(int32_t type, const std::vector<double>& v, int32_t form = 0)
    {
        return list_.add(type, v, form);
    }
    // A 108 plane with D = d.
    int32_t plane(double d) { return add(108, {0, 0, 1, d, 0, 0, 0, 0, 0})->seq; }
    // A view with its scale, side planes (left, top, right, bottom; 0 for
    // none) and origin on the drawing.
    IgesEntity* view(double scale, const int32_t sides[4], double x0, double y0)
    {
        // Parameters count from 1: the view number is 1, the scale 2, and left, top, right and
        // bottom are 3 to 6. The last two sides, front and back, stay 0.
        IgesEntity* v = add(410, {1, scale, double(sides[0]), double(sides[1]), double(sides[2]),
                                  double(sides[3]), 0, 0});
        const double origin[2] = {x0, y0};
        v->second = param_list_make(origin, 2);
        // An entity that names no view is copied into the views entered here, so a view built with
        // plain add() would not be among them.
        igs_run.tableau_view.push_back(v->seq);
        return v;
    }
    void index()
    {
        // A failed assertion leaves only this helper, not the test that called it; igs_run.head is
        // then still null.
        ASSERT_TRUE(list_.index());
        igs_run.head = igs_entity_head;
    }
    IgsPrepared prepared(IgesEntity* e)
    {
        // Zeroed, so sub_figure_member starts out false and a test has to set it itself.
        IgsPrepared p{};
        p.entity = e;
        std::snprintf(p.name, sizeof p.name, "ENT");
        std::snprintf(p.full_name, sizeof p.full_name, "ENT");
        return p;
    }
    // The state in a row's header: 1 for a row that counts, 0 for one that was dropped or replaced
    // by its copies.
    static int state(int16_t type, int32_t row) { return hdr_state(db_Get_Header(type, row)); }
    fixture::Entities list_;
};

const int32_t kNoPlanes[4] = {0, 0, 0, 0};

}  // namespace

TEST_F(Views, PlacementScaleWindowAndClipFlag)
{
    // The planes are given as left, top, right, bottom, so y runs from -5 to 20 although the 20
    // comes second.
    const int32_t sides[4] = {plane(-10), plane(20), plane(30), plane(-5)};
    IgesEntity* v = view(0.5, sides, 100, 50);
    IgesEntity* open = view(0.0, kNoPlanes, 0, 0);
    IgesEntity* broken = view(2.0, sides, 0, 0);
    broken->params[4] = 999;   // a top plane that names nothing
    IgesEntity* line = add(110, {0, 0, 0, 1, 1, 1});
    index();
    IgsViewPlacement p;
    ASSERT_EQ(igs_view_placement(igs_entity_head, v->seq, &p), 1);
    EXPECT_EQ(p.scale, 0.5);
    // The plane distances are added to the view's origin without the scale: x runs from 100 - 10 =
    // 90 to 100 + 30 = 130, y from 50 - 5 = 45 to 50 + 20 = 70. The scale of 0.5 plays no part
    // here.
    EXPECT_EQ(p.xmin, 90.0);
    EXPECT_EQ(p.xmax, 130.0);
    EXPECT_EQ(p.ymin, 45.0);
    EXPECT_EQ(p.ymax, 70.0);
    EXPECT_EQ(p.clip, 1);
    EXPECT_EQ(p.matrix, nullptr);
    ASSERT_EQ(igs_view_placement(igs_entity_head, open->seq, &p), 1);
    EXPECT_EQ(p.scale, 1.0);   // no scale of its own
    EXPECT_EQ(p.clip, 0);
    // A side that names a missing entity refuses the whole placement. A side of 0 is different: it
    // only turns clipping off.
    EXPECT_EQ(igs_view_placement(igs_entity_head, broken->seq, &p), 0);
    EXPECT_EQ(igs_view_placement(igs_entity_head, line->seq, &p), 0);   // not a view
    EXPECT_EQ(igs_view_placement(igs_entity_head, 0, &p), 0);
    import_options.scale_factor = 3.0;
    ASSERT_EQ(igs_view_placement(igs_entity_head, v->seq, &p), 1);
    EXPECT_EQ(p.scale, 3.0);   // the option wins
    import_options.drawing_mode = 0;
    EXPECT_EQ(igs_view_placement(igs_entity_head, v->seq, &p), 0);
}

TEST_F(Views, PointPlacedIntoItsView)
{
    IgesEntity* v = view(0.5, kNoPlanes, 100, 50);
    IgesEntity* pt = add(116, {10, 4, 7});
    pt->view = v->seq;
    index();
    IgsPrepared p = prepared(pt);
    ASSERT_EQ(pass1_point(&p), 1);
    const PointRec* r = static_cast<const PointRec*>(db_row(DB_POINT, 0));
    // The point names its view, so its one row is already in drawing coordinates: x = 100 + 0.5 *
    // 10 and y = 50 + 0.5 * 4. z is neither scaled nor moved.
    EXPECT_EQ(r->x, 105.0);
    EXPECT_EQ(r->y, 52.0);
    EXPECT_EQ(r->z, 7.0);
    EXPECT_EQ(db_types[DB_POINT].confirmed, 1);   // placed, not copied
    EXPECT_EQ(state(DB_POINT, 0), 1);

    // A parameter-space entity (status digit 6 = 5) is not placed.
    pt->status = 500;
    IgsPrepared q = prepared(pt);
    ASSERT_EQ(pass1_point(&q), 1);
    // The second conversion adds row 1 with the raw x of 10, where placing it would have given 105
    // again.
    EXPECT_EQ(static_cast<const PointRec*>(db_row(DB_POINT, 1))->x, 10.0);
}

TEST_F(Views, CopiesIntoEveryViewOrTheListedOnes)
{
    std::vector<IgesEntity*> views;
    for (int k = 0; k < 5; ++k) views.push_back(view(1.0, kNoPlanes, 100.0 * k, 0));
    // The list starts with the number of views, 2; the view numbers themselves begin at the third
    // value.
    IgesEntity* visible = add(402, {2, 1, double(views[1]->seq), double(views[3]->seq), 0}, IGS_FORM_VIEWS_VISIBLE);
    IgesEntity* line = add(110, {0, 0, 0, 1, 2, 0});
    IgesEntity* listed = add(116, {1, 1, 0});
    listed->view = visible->seq;
    index();

    IgsPrepared a = prepared(line);
    ASSERT_EQ(pass1_line(&a), 1);
    // The line names no view, so it goes into all five: row 0 is the line itself and rows 1 to 5
    // are its copies, in the order of the views.
    ASSERT_EQ(db_types[DB_SEGMENT].confirmed, 6);
    EXPECT_EQ(state(DB_SEGMENT, 0), 0);   // the model-space line gives way to its copies
    for (int k = 1; k <= 5; ++k) {
        const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, k));
        EXPECT_EQ(s->sx, 100.0 * (k - 1));
        EXPECT_EQ(s->ey, 2.0);
        EXPECT_EQ(state(DB_SEGMENT, k), 1);
        EXPECT_STREQ(db_Get_Header(DB_SEGMENT, k)->name, "ENT");   // the copied header
    }

    IgsPrepared b = prepared(listed);
    ASSERT_EQ(pass1_point(&b), 1);
    ASSERT_EQ(db_types[DB_POINT].confirmed, 3);   // two of five views
    // The copies follow the order of the list: view 1 has its origin at x = 100 and view 3 at 300,
    // and the point adds its own 1.
    EXPECT_EQ(static_cast<const PointRec*>(db_row(DB_POINT, 1))->x, 101.0);
    EXPECT_EQ(static_cast<const PointRec*>(db_row(DB_POINT, 2))->x, 301.0);

    // Subfigure members and parameter-space entities get no copies.
    IgsPrepared c = prepared(line);
    c.sub_figure_member = true;
    ASSERT_EQ(pass1_line(&c), 1);
    // One row more than the 6 before: the member itself and no copies.
    EXPECT_EQ(db_types[DB_SEGMENT].confirmed, 7);
}

TEST_F(Views, ArcCopiesScaleAndTurn)
{
    // Three rows of four, with the translation in the fourth column, here zero.
    const std::vector<double> turn = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};   // 90 degrees about z
    IgesEntity* m = add(124, turn);
    IgesEntity* v = view(2.0, kNoPlanes, 10, 20);
    v->matrix = m->seq;
    IgesEntity* arc = add(100, {0, 1, 0, 2, 0, 1, 1});
    index();
    IgsPrepared p = prepared(arc);
    ASSERT_EQ(pass1_arc(&p), 1);
    ASSERT_EQ(db_types[DB_ARC].confirmed, 2);
    const ArcRec* c = static_cast<const ArcRec*>(db_row(DB_ARC, 1));
    // Centre (1, 0) turned to (0, 1), doubled and moved: (10, 22).
    EXPECT_NEAR(c->cx, 10.0, 1e-12);
    EXPECT_NEAR(c->cy, 22.0, 1e-12);
    // The arc has radius 1 and sweeps a quarter turn. The scale of 2 doubles the radius, while the
    // sweep stays as it was.
    EXPECT_EQ(c->radius, 2.0);
    EXPECT_NEAR(c->end - c->start, M_PI / 2, 1e-12);
    EXPECT_EQ(c->orient[1], -1.0);   // the view's rotation
    EXPECT_EQ(state(DB_ARC, 0), 0);
}

TEST_F(Views, CopiesAreClippedToTheWindow)
{
    // The window is 0 to 10 in both directions, at scale 1 and origin 0, so the copies keep their
    // model coordinates and only the clipping can change them.
    const int32_t sides[4] = {plane(0), plane(10), plane(10), plane(0)};
    view(1.0, sides, 0, 0);
    IgesEntity* across = add(110, {-5, 5, 1, 5, 5, 2});
    IgesEntity* inside = add(110, {1, 1, 0, 9, 9, 0});
    IgesEntity* out = add(116, {11, 5, 0});
    IgesEntity* on_edge = add(116, {10, 10, 0});
    IgesEntity* touching = add(100, {0, 5, 11, 6, 11, 5, 11});
    IgesEntity* away = add(100, {0, 5, 12, 6, 12, 5, 12});
    index();
    for (IgesEntity* e : {across, inside}) {
        IgsPrepared p = prepared(e);
        ASSERT_EQ(pass1_line(&p), 1);
    }
    // Rows: 0 across, 1 its copy (dropped), 2 the clipped part, 3 inside, 4 its copy.
    ASSERT_EQ(db_types[DB_SEGMENT].confirmed, 5);
    EXPECT_EQ(state(DB_SEGMENT, 1), 0);
    const SegmentRec* part = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, 2));
    EXPECT_EQ(part->sx, 0.0);
    EXPECT_EQ(part->sy, 5.0);
    // Only x and y are cut. The cut at x = 0 lies halfway along the line, yet the part keeps the
    // start's z of 1 instead of 1.5.
    EXPECT_EQ(part->sz, 1.0);
    EXPECT_EQ(part->ex, 5.0);
    EXPECT_EQ(part->ez, 2.0);
    EXPECT_EQ(state(DB_SEGMENT, 2), 1);
    // A copy that lies wholly inside is kept as it is, with no extra row for a clipped part.
    EXPECT_EQ(state(DB_SEGMENT, 4), 1);
    for (IgesEntity* e : {out, on_edge}) {
        IgsPrepared p = prepared(e);
        ASSERT_EQ(pass1_point(&p), 1);
    }
    EXPECT_EQ(state(DB_POINT, 1), 0);
    EXPECT_EQ(state(DB_POINT, 3), 1);   // bounds are inside
    for (IgesEntity* e : {touching, away}) {
        IgsPrepared p = prepared(e);
        ASSERT_EQ(pass1_arc(&p), 1);
    }
    // Arcs are tested whole, by centre and radius, and get no cut part. With centre y = 11 and
    // radius 1 the square reaches down to 10, which touches the window; with centre y = 12 it ends
    // at 11 and the copy is dropped.
    EXPECT_EQ(state(DB_ARC, 1), 1);   // its square reaches y = 10
    EXPECT_EQ(state(DB_ARC, 3), 0);
}

TEST_F(Views, AViewWithoutItsSidesPlacesButDoesNotClip)
{
    // Only the left side is missing. Three sides do not make a window, so the copy at (50, 50)
    // stays although it lies beyond the planes at 10.
    const int32_t sides[4] = {0, plane(10), plane(10), plane(0)};
    view(1.0, sides, 0, 0);
    IgesEntity* far = add(116, {50, 50, 0});
    index();
    IgsPrepared p = prepared(far);
    ASSERT_EQ(pass1_point(&p), 1);
    EXPECT_EQ(state(DB_POINT, 1), 1);
}

TEST_F(Views, HugeViewScaleLeavesTheEntityUnconverted)
{
    // 1e305 * 1e4 is 1e309, more than a double can hold, so the placed coordinate would be
    // infinite.
    IgesEntity* v = view(1e305, kNoPlanes, 0, 0);
    IgesEntity* pt = add(116, {1e4, 0, 0});
    pt->view = v->seq;
    IgesEntity* copied = add(110, {1e4, 0, 0, 0, 0, 0});
    index();
    IgsPrepared p = prepared(pt);
    // The point has no other place than its view, so the conversion fails and must not leave a row
    // behind.
    EXPECT_EQ(pass1_point(&p), IGS_NOT_CONVERTED);
    EXPECT_EQ(db_types[DB_POINT].row_count, 0);
    // The copy of a line that does not fit is left out; the line stays.
    IgsPrepared q = prepared(copied);
    ASSERT_EQ(pass1_line(&q), 1);
    EXPECT_EQ(db_types[DB_SEGMENT].confirmed, 1);
    // Walks all rows, not just the confirmed ones, so an infinite value left in an unconfirmed row
    // would show up too.
    for (int32_t r = 0; r < db_types[DB_SEGMENT].row_count; ++r)
        EXPECT_TRUE(std::isfinite(static_cast<const SegmentRec*>(db_row(DB_SEGMENT, r))->sx));
}

TEST(Clip, SegmentsAndLineIntersections)
{
    struct Case {
        double in[4];
        int inside;
        double out[4];
    } const cases[] = {
        {{-5, 5, 5, 5}, 1, {0, 5, 5, 5}},
        {{5, -5, 5, 15}, 1, {5, 0, 5, 10}},
        {{-10, -10, 20, 20}, 1, {0, 0, 10, 10}},
        {{12, 0, 15, 10}, 0, {}},
        {{-5, 12, 15, 12}, 0, {}},
        {{2, 2, 8, 3}, 1, {2, 2, 8, 3}},
        {{-1, 5, 11, 8}, 1, {0, 5.25, 10, 7.75}},
        {{5, 11, 5, 5}, 1, {5, 10, 5, 5}},
    };
    for (const Case& c : cases) {
        double s[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        // The segment is cut in place, so each case works on a copy. (-1, 5) to (11, 8) rises 0.25
        // per unit of x, which gives y = 5.25 at x = 0 and 7.75 at x = 10. For a segment outside,
        // only the return value is checked.
        ASSERT_EQ(clip_segment(s, 0, 10, 0, 10), c.inside) << c.in[0] << " " << c.in[1];
        if (!c.inside) continue;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(s[k], c.out[k], 1e-12) << k;
    }
    double x, y;
    ASSERT_EQ(line_intersection(0, 0, 2, 2, 0, 2, 2, 0, &x, &y), 1);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(line_intersection(0, 0, 1, 1, 0, 1, 1, 2, &x, &y), 0);   // parallel
    EXPECT_EQ(line_intersection(3, 0, 3, 1, 5, 0, 5, 1, &x, &y), 0);   // both vertical
    // The first line leans by 0.0001 over a height of 10 and is taken as vertical: x is exactly 3,
    // not the 3.00005 of the true crossing.
    ASSERT_EQ(line_intersection(3, 0, 3.0001, 10, 0, 5, 100, 5, &x, &y), 1);
    EXPECT_EQ(x, 3.0);   // from the vertical line
    EXPECT_NEAR(y, 5.0, 1e-12);
    // Far from the origin the crossing keeps its digits.
    ASSERT_EQ(line_intersection(1e9 - 1, 1e9, 1e9 + 1, 1e9 + 2, 1e9, 0, 1e9, 100, &x, &y), 1);
    EXPECT_EQ(x, 1e9);
    // The first line has slope 1 and passes through (1e9, 1e9 + 1); the comparison is exact, so
    // not even a rounding error is allowed.
    EXPECT_EQ(y, 1e9 + 1);
}
