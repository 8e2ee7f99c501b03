#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"
#include "test_surf_fixture.h"

namespace {



class SurfTrim : public SurfTest {
protected:
    int32_t plain_surface() { return make_surface(flat_net(6, 6, 10000.0, 10000.0)); }
};

bool in_list(const TrimIntervals& list, double x)
{
    for (const TrimInterval& r : list)
        if (x >= r.start && x <= r.end) return true;
    return false;
}

// The intervals of the line k = c against the even-odd test at samples
// along it, away from the contours.
void check_line(int32_t row, const Config& cfg, int k, double c, int samples, const char* what)
{
    TrimIntervals list;
    const int n = k == 0 ? surf_iso_intervals_at_u(row, &list, c) : surf_iso_intervals_at_v(row, &list, c);
    ASSERT_EQ(n, static_cast<int>(list.size()));
    for (int s = 0; s <= samples; ++s) {
        const double x = (s + 0.37) / (samples + 1.0);
        const double u = k == 0 ? c : x, v = k == 0 ? x : c;
        if (contour_dist(cfg.polys, u, v) <= 1e-6) continue;
        ASSERT_EQ(in_list(list, x), even_odd(cfg.polys, u, v)) << what << " k " << k << " c " << c << " at " << x;
    }
}

Poly comb(int teeth)
{
    // Teeth hanging down from the top bar: the line v = 0.3 crosses each
    // tooth twice, v = 0.6 runs along the tops of the notches.
    const double w = 0.9 / (2 * teeth - 1);
    Poly p = {{0.05, 0.9}, {0.05, 0.1}};
    for (int t = 0; t + 1 < teeth; ++t) {
        const double u = 0.05 + 2 * t * w;
        p.push_back({u + w, 0.1});
        p.push_back({u + w, 0.6});
        p.push_back({u + 2 * w, 0.6});
        p.push_back({u + 2 * w, 0.1});
    }
    p.push_back({0.95, 0.1});
    p.push_back({0.95, 0.9});
    p.push_back(p.front());
    return p;
}

}  // namespace

TEST_F(SurfTrim, IntervalsAndClassificationAgreeWithEvenOdd)
{
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 14; ++trial) {
        const Config cfg = random_config(rng, trial % 5);
        const int32_t row = plain_surface();
        std::vector<Loop> loops;
        for (size_t k = 0; k < cfg.polys.size(); ++k) loops.push_back({cfg.flags[k], cfg.polys[k]});
        add_contours(row, loops);
        // Grid lines meet vertices and run along edges; the others do not.
        for (int m = 3; m < 80; m += 4) {
            check_line(row, cfg, 1, m * GRID, 300, "grid");
            check_line(row, cfg, 0, m * GRID, 300, "grid");
        }
        std::uniform_real_distribution<double> X(0.0, 1.0);
        for (int m = 0; m < 6; ++m) {
            check_line(row, cfg, 1, X(rng), 300, "random");
            check_line(row, cfg, 0, X(rng), 300, "random");
        }
        for (int m = 0; m < 150; ++m) {
            double u = X(rng), v = X(rng);
            if (m % 3 == 0) v = snap(v);   // on a grid line
            if (contour_dist(cfg.polys, u, v) <= 1e-6) continue;
            EXPECT_EQ(surf_classify_uv(row, u, v), even_odd(cfg.polys, u, v) ? 1 : 0)
                << trial << " at " << u << " " << v;
        }
    }
}

TEST_F(SurfTrim, ManyCrossingsAndManyHolesOnOneLine)
{
    // A comb of 40 teeth (80 crossings on v = 0.3) and 60 holes on v = 0.75.
    const Poly outer = comb(40);
    Config cfg{{outer}, {0}};
    const int32_t row = plain_surface();
    std::vector<Loop> loops = {{0, outer}};
    for (int h = 0; h < 60; ++h) {
        const double u = 0.07 + h * 0.0145;
        const Poly hole = {{u, 0.74}, {u + 0.01, 0.74}, {u + 0.01, 0.76}, {u, 0.76}, {u, 0.74}};
        loops.push_back({1, hole});
        cfg.polys.push_back(hole);
        cfg.flags.push_back(1);
    }
    add_contours(row, loops);
    TrimIntervals list;
    EXPECT_EQ(surf_iso_intervals_at_v(row, &list, 0.3), 40);
    EXPECT_EQ(surf_iso_intervals_at_v(row, &list, 0.75), 61);
    check_line(row, cfg, 1, 0.3, 2000, "comb");
    check_line(row, cfg, 1, 0.75, 3000, "holes");
    check_line(row, cfg, 1, 0.6, 2000, "along the teeth");
    EXPECT_EQ(surf_classify_uv(row, 0.9105, 0.75), 1);
}

TEST_F(SurfTrim, AContourStartedWhereItTouchesTheLine)
{
    // An M whose middle peak (0.5, 0.5), its first point, touches v = 0.5;
    // the line crosses it four times elsewhere. Started on the line, the
    // touch must still count as no crossing.
    const Poly m = {{0.5, 0.5}, {0.6, 0.3}, {0.8, 0.6}, {0.8, 0.1}, {0.2, 0.1},
                    {0.2, 0.6}, {0.4, 0.3}, {0.5, 0.5}};
    const int32_t row = plain_surface();
    add_contours(row, {{0, m}});
    const Config cfg{{m}, {0}};
    TrimIntervals list;
    ASSERT_EQ(surf_iso_intervals_at_v(row, &list, 0.5), 2);
    EXPECT_NEAR(list[0].start, 0.2, 1e-12);
    EXPECT_NEAR(list[0].end, 0.2 + 0.2 / 3, 1e-12);
    EXPECT_NEAR(list[1].start, 0.6 + 0.4 / 3, 1e-12);
    EXPECT_NEAR(list[1].end, 0.8, 1e-12);
    check_line(row, cfg, 1, 0.5, 500, "touch at the start");
    EXPECT_EQ(surf_classify_uv(row, 0.45, 0.5), 0);
    // Started inside a run along v = 0.1, the run is one piece.
    const Poly r = {{0.5, 0.1}, {0.8, 0.1}, {0.8, 0.6}, {0.2, 0.6}, {0.2, 0.1}, {0.5, 0.1}};
    const int32_t row2 = plain_surface();
    add_contours(row2, {{0, r}});
    TrimCrossings x;
    const ContRec* c = static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, 1));
    ASSERT_EQ(trim_contour_crossings(c->first_point, c->count, 1, 0.1, &x), 1);
    ASSERT_EQ(x.runs.size(), 1u);
    EXPECT_NEAR(x.runs[0].start, 0.2, 1e-12);
    EXPECT_NEAR(x.runs[0].end, 0.8, 1e-12);
    check_line(row2, {{r}, {0}}, 1, 0.1, 500, "run through the start");
}

TEST_F(SurfTrim, CirclesAndBordersGiveTheirIntervals)
{
    struct Case {
        std::vector<Loop> loops;
        int k;
        double c;
        TrimIntervals want;
    } const cases[] = {
        {{circle(0, 0.5, 0.5, 0.3)}, 1, 0.5, {{0.2, 0.8}}},
        {{circle(1, 0.5, 0.5, 0.3)}, 1, 0.5, {{0.0, 0.2}, {0.8, 1.0}}},
        {{circle(0, 0.5, 0.5, 0.3)}, 0, 0.5, {{0.2, 0.8}}},
        {{rect(0, 0, 0, 1, 1)}, 1, 0.5, {{0.0, 1.0}}},
        {{rect(0, 0, 0, 1, 1)}, 1, 0.0, {{0.0, 1.0}}},   // along the border
        {{circle(0, 0.5, 0.5, 0.3)}, 1, 0.9, {}},         // misses the outer contour
        {{circle(1, 0.5, 0.5, 0.3)}, 1, 0.9, {{0.0, 1.0}}},
        {{}, 1, 0.5, {{0.0, 1.0}}},
    };
    for (const Case& c : cases) {
        const int32_t row = plain_surface();
        if (!c.loops.empty()) add_contours(row, c.loops);
        TrimIntervals got;
        const int n = c.k == 0 ? surf_iso_intervals_at_u(row, &got, c.c) : surf_iso_intervals_at_v(row, &got, c.c);
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.c;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(got[i].start, c.want[i].start, 1e-12);
            EXPECT_NEAR(got[i].end, c.want[i].end, 1e-12);
        }
    }
}

TEST_F(SurfTrim, CrossingsOfRunsAndTouches)
{
    const int32_t first = db_types[DB_LIM_S_SPLINE].row_count;
    // An edge along v = 0.2 with a vertex inside it; a diamond touching
    // v = 0.7 at its top, once started there.
    const Poly run = {{0.2, 0.2}, {0.5, 0.2}, {0.8, 0.2}, {0.8, 0.6}, {0.2, 0.6}, {0.2, 0.2}};
    const Poly diamond = {{0.5, 0.7}, {0.3, 0.5}, {0.5, 0.3}, {0.7, 0.5}, {0.5, 0.7}};
    for (const Poly* p : {&run, &diamond})
        for (const LimRec& q : *p) db_Create_Lim_S_Spline_Tmp(q.u, q.v);
    TrimCrossings x;
    ASSERT_EQ(trim_contour_crossings(first, 6, 1, 0.2, &x), 1);
    ASSERT_EQ(x.runs.size(), 1u);
    EXPECT_EQ(x.runs[0].start, 0.2);
    EXPECT_EQ(x.runs[0].end, 0.8);
    EXPECT_EQ(x.crossings, (std::vector<double>{0.2, 0.8}));
    ASSERT_EQ(trim_contour_crossings(first + 6, 5, 1, 0.7, &x), 1);
    EXPECT_TRUE(x.crossings.empty());
    EXPECT_TRUE(x.runs.empty());
    for (int k : {0, 1}) {   // crosses at both tips
        ASSERT_EQ(trim_contour_crossings(first + 6, 5, k, 0.5, &x), 1);
        ASSERT_EQ(x.crossings.size(), 2u);
        EXPECT_NEAR(x.crossings[0], 0.3, 1e-15);
        EXPECT_NEAR(x.crossings[1], 0.7, 1e-15);
    }
    EXPECT_EQ(trim_contour_crossings(first + 100, 5, 1, 0.5, &x), 0);
    double v;
    EXPECT_EQ(trim_segment_crossing(0.0, 0.0, 1.0, 1.0, 0.25, &v), 1);
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(trim_segment_crossing(0.0, 0.5, 1.0, 0.5, 0.5, &v), 0);   // along the line
}

TEST_F(SurfTrim, IntervalListOperations)
{
    TrimIntervals L = {{0.1, 0.3}, {0.5, 0.7}};
    int i;
    EXPECT_EQ(trim_interval_locate(0.05, &i, L), 0);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(trim_interval_locate(0.4, &i, L), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(trim_interval_locate(0.6, &i, L), 1);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(trim_interval_locate(0.9, &i, L), 0);
    EXPECT_EQ(i, 1);
    // Cut inside one interval, then across a gap (what lies between stays).
    EXPECT_EQ(trim_interval_apply(0, 0.55, 0.6, &L), 3);
    EXPECT_EQ(L[1].end, 0.55);
    EXPECT_EQ(trim_interval_apply(0, 0.2, 0.65, &L), 3);
    EXPECT_EQ(L[0].end, 0.2);
    EXPECT_EQ(L[2].start, 0.65);
    // Adding into a gap, before and after everything.
    EXPECT_EQ(trim_interval_apply(1, 0.3, 0.4, &L), 4);
    EXPECT_EQ(trim_interval_apply(1, 0.0, 0.05, &L), 5);
    EXPECT_EQ(trim_interval_apply(1, 0.9, 1.0, &L), 6);
    EXPECT_EQ(L.front().start, 0.0);
    EXPECT_EQ(L.back().end, 1.0);
    TrimIntervals E;
    EXPECT_EQ(trim_interval_add(0.2, 0.4, &E), 1);
}

TEST_F(SurfTrim, DamagedContoursAnswerFailure)
{
    const int32_t row = plain_surface();
    add_contours(row, {circle(0, 0.5, 0.5, 0.3)});
    SSplineRec* s = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
    TrimIntervals list;
    s->first_contour = 5;   // no such contour row
    EXPECT_EQ(surf_iso_intervals_at_v(row, &list, 0.5), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(surf_classify_uv(row, 0.5, 0.5), 0);
    s->first_contour = 0;
    ContRec* c = static_cast<ContRec*>(db_row(DB_CONT_S_SPLINE, 0));
    c->count = 500;   // runs past the trim points
    EXPECT_EQ(surf_iso_intervals_at_v(row, &list, 0.5), -1);
    c->count = 65;
    EXPECT_EQ(surf_iso_intervals_at_v(row, &list, 0.5), 1);
    EXPECT_EQ(surf_classify_uv(row + 7, 0.5, 0.5), 0);
    EXPECT_EQ(surf_classify_uv(plain_surface(), 0.5, 0.5), 1);   // no contours
}

TEST_F(SurfTrim, PairsOnTheBoundaryAreTwo)
{
    const int32_t row = make_surface(flat_net(5, 5, 1.0, 1.0));   // 50 t = 0.005 of the square
    add_contours(row, {circle(0, 0.5, 0.5, 0.3)});
    EXPECT_EQ(surf_classify_uv(row, 0.5, 0.5), 1);
    EXPECT_EQ(surf_classify_uv(row, 0.1995, 0.5), 2);   // 0.0005 outside
    EXPECT_EQ(surf_classify_uv(row, 0.19, 0.5), 0);
    EXPECT_EQ(surf_classify_uv(row, 0.5, 0.8008), 2);
    EXPECT_EQ(surf_classify_uv(row, 0.5, 0.8015), 0);
    EXPECT_EQ(surf_classify_uv(row, 0.05, 0.05), 0);
    // The classification leaves the current surface as it was.
    const int32_t other = make_surface(saddle_net(6, 7));
    ASSERT_EQ(surf_set_current(other, 0.0), 1);
    surf_classify_uv(row, 0.1995, 0.5);
    EXPECT_EQ(surf_current.nv, 7);
}

TEST_F(SurfTrim, ThinningRemovesDuplicatesSpikesAndStraightPoints)
{
    struct Case {
        Poly in, out;
    } const cases[] = {
        {{{0, 0}, {0, 1e-7}, {0.5, 0.3}, {0.5, 0.3 + 5e-7}, {1, 0}}, {{0, 0}, {0.5, 0.3}, {1, 0}}},
        {{{0, 0}, {0.3, 0.3}, {0.3, 0.1}, {0.3, 0.3 + 1e-7}, {0.6, 0.0}}, {{0, 0}, {0.3, 0.3}, {0.6, 0.0}}},
        // The point after a removed one is kept whatever it is.
        {{{0, 0}, {0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}, {0.3, 0.5}}, {{0, 0}, {0.2, 0.2}, {0.3, 0.3}, {0.3, 0.5}}},
        {{{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0}}, {{0, 0}, {0.5, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        Poly p = c.in;
        const int n = trim_thin_points(static_cast<int>(p.size()), p.data(), 1e-6);
        ASSERT_EQ(n, static_cast<int>(c.out.size()));
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(p[k].u, c.out[k].u) << k;
            EXPECT_EQ(p[k].v, c.out[k].v) << k;
        }
    }
    EXPECT_EQ(trim_thin_points(0, nullptr, 1e-6), 0);
}

TEST_F(SurfTrim, ContoursAreThinnedClosedAndStartNearTheOrigin)
{
    // Raw contour from (0.6, 0.6) whose point nearest the origin is (0.1, 0.2).
    const Poly raw = {{0.6, 0.6}, {0.9, 0.5}, {0.5, 0.1}, {0.1, 0.2}, {0.2, 0.7}};
    const int32_t a = db_types[DB_LIM_S_SPLINE].row_count;
    for (size_t k = 0; k < raw.size(); ++k) {
        LimRec r = raw[k];
        ASSERT_EQ(Dbf_Write(DB_LIM_S_SPLINE, static_cast<uint32_t>(a + k), &r), 0);
    }
    int16_t n = 5;
    ASSERT_EQ(surf_thin_contour(a, &n), 1);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(db_types[DB_LIM_S_SPLINE].row_count, a + 6);
    const Poly want = {{0.1, 0.2}, {0.2, 0.7}, {0.6, 0.6}, {0.9, 0.5}, {0.5, 0.1}, {0.1, 0.2}};
    for (int k = 0; k < 6; ++k) {
        const LimRec* p = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, a + k));
        EXPECT_EQ(p->u, want[k].u) << k;
        EXPECT_EQ(p->v, want[k].v) << k;
    }
    // The registered end must be the first row.
    n = 5;
    EXPECT_EQ(surf_thin_contour(a, &n), 0);
}

TEST_F(SurfTrim, LongContoursAreThinnedInBlocks)
{
    // 512 points on a circle, each followed by a twin 1.5e-6 out: 1024
    // points. One pass with tolerance 2e-6 over blocks of 1023 and 1 keeps
    // 511 + 1 of the first block and the lone twin of the second.
    const int32_t a = db_types[DB_LIM_S_SPLINE].row_count;
    int k = 0;
    for (int i = 0; i < 512; ++i) {
        const double t = 2.0 * M_PI * i / 512;
        for (double r : {0.3, 0.3 + 1.5e-6}) {
            LimRec p = {0.5 + r * std::cos(t), 0.5 + r * std::sin(t)};
            ASSERT_EQ(Dbf_Write(DB_LIM_S_SPLINE, static_cast<uint32_t>(a + k++), &p), 0);
        }
    }
    int16_t n = 1024;
    ASSERT_EQ(surf_thin_contour(a, &n), 1);
    EXPECT_EQ(n, 513 + 1);
    const LimRec* first = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, a));
    const LimRec* last = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, a + n - 1));
    EXPECT_EQ(first->u, last->u);
    EXPECT_EQ(first->v, last->v);
    // The point of the circle nearest the origin (angle 5/4 pi) starts it.
    EXPECT_NEAR(first->u, 0.5 - 0.3 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(first->v, 0.5 - 0.3 * std::sqrt(0.5), 1e-9);

    // 6000 points spaced far beyond the first tolerances, and NaN points:
    // the doublings end and the contour fits the buffer.
    const int32_t b = db_types[DB_LIM_S_SPLINE].row_count;
    for (int i = 0; i < 6000; ++i) {
        const double t = 2.0 * M_PI * i / 6000;
        LimRec p = {0.5 + 0.4 * std::cos(t), 0.5 + 0.4 * std::sin(3 * t) * 0.5};
        if (i % 97 == 0) p.u = NAN;
        ASSERT_EQ(Dbf_Write(DB_LIM_S_SPLINE, static_cast<uint32_t>(b + i), &p), 0);
    }
    n = 6000;
    ASSERT_EQ(surf_thin_contour(b, &n), 1);
    EXPECT_GT(n, 3);
    EXPECT_LE(n, 1024);
}

TEST_F(SurfTrim, PointsInAndOnContours)
{
    const int32_t row = plain_surface();
    const Poly square = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}, {0.2, 0.2}};
    add_contours(row, {{0, square}, circle(1, 0.4, 0.4, 0.1, 16)});
    EXPECT_EQ(trim_point_in_contour_row(0, 0.3, 0.5), 1);
    EXPECT_EQ(trim_point_in_contour_row(0, 0.7, 0.5), 0);
    EXPECT_EQ(trim_point_in_contour_row(0, 0.3, 0.2), 1);   // on the edge run
    double best;
    int32_t point = -1, cont = -1;
    EXPECT_EQ(trim_point_on_contour(0, 5, 0.4, 0.20005, &best, &point), 1);
    EXPECT_EQ(point, 0);
    EXPECT_NEAR(best, 0.00005, 1e-12);
    EXPECT_EQ(trim_point_on_contour(0, 5, 0.4, 0.21, &best, &point), 0);
    EXPECT_EQ(surf_point_on_contours(row, 0.50002, 0.4, &cont, &point), 1);
    EXPECT_EQ(cont, 1);
    EXPECT_GE(point, 5);   // a point of the circle's rows
    EXPECT_LE(point, 21);
    // A rectangle inside the hole misses the region; one across it meets it.
    EXPECT_EQ(surf_rect_meets_region(row, 0.38, 0.42, 0.38, 0.42), 0);
    EXPECT_EQ(surf_rect_meets_region(row, 0.1, 0.3, 0.1, 0.3), 1);
    EXPECT_EQ(surf_rect_meets_region(row, 0.7, 0.9, 0.7, 0.9), 0);
    // An inside pair: (0.05, 0.05) is outside, the search finds one.
    int16_t i, j;
    double fu, fv;
    ASSERT_EQ(surf_find_inside_point(row, &i, &fu, &j, &fv), 1);
    EXPECT_EQ(surf_classify_uv(row, (i + fu) / 3.0, (j + fv) / 3.0), 1);
}

TEST_F(SurfTrim, PolylineHitsOfAContour)
{
    const Poly square = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}, {0.2, 0.2}};
    const int32_t first = db_types[DB_LIM_S_SPLINE].row_count;
    for (const LimRec& p : square) db_Create_Lim_S_Spline_Tmp(p.u, p.v);
    const Poly line = {{0.0, 0.4}, {0.4, 0.4}, {0.8, 0.4}, {0.8, 0.2}, {0.6, 0.2}};
    TrimHits hits = {nullptr, 0, 0};
    ASSERT_EQ(trim_polyline_contour_hits(line.data(), 5, first, 5, 3, &hits), 1);
    // (0.2, 0.4), (0.6, 0.4) and the corner (0.6, 0.2) the polyline ends on.
    ASSERT_EQ(hits.count, 3);
    std::vector<std::pair<double, double>> got;
    for (int k = 0; k < hits.count; ++k) {
        got.push_back({hits.hits[k].u, hits.hits[k].v});
        EXPECT_EQ(hits.hits[k].contour_index, 3);
    }
    std::sort(got.begin(), got.end());
    EXPECT_NEAR(got[0].first, 0.2, 1e-12);
    EXPECT_NEAR(got[1].first, 0.6, 1e-12);
    EXPECT_NEAR(got[1].second, 0.2, 1e-12);
    EXPECT_NEAR(got[2].second, 0.4, 1e-12);
    trim_hits_free(&hits);
    // Many hits grow the array past its first 10 and 20 more.
    for (int k = 0; k < 45; ++k) ASSERT_EQ(trim_hit_append(&hits, {k * 0.01, 0.5, k, 0}), 1);
    EXPECT_EQ(hits.count, 45);
    EXPECT_EQ(hits.capacity, 50);
    EXPECT_EQ(trim_hit_append(&hits, {0.00001, 0.5, 0, 0}), 1);   // a duplicate
    EXPECT_EQ(hits.count, 45);
    trim_hits_free(&hits);
    TrimHit h;
    ASSERT_EQ(trim_polyline_contour_hit(line.data(), 5, first, 5, 0.6, 0.2, &h), 1);
    EXPECT_GT(std::hypot(h.u - 0.6, h.v - 0.2), 0.0001);
}

TEST_F(SurfTrim, RefittedContoursKeepTheirNeighbours)
{
    const int32_t row = plain_surface();
    add_contours(row, {rect(0, 0.1, 0.1, 0.9, 0.9), rect(1, 0.3, 0.3, 0.5, 0.5)});
    // The last contour of table 34 is rewritten in place; its samples pass
    // its points.
    ASSERT_EQ(trim_contour_refit(1), 0);
    const ContRec* c1 = static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, 1));
    EXPECT_EQ(c1->first_point, 5);
    EXPECT_EQ(c1->count, 21);
    for (int k = 0; k < 21; k += 5) {
        const LimRec* p = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, c1->first_point + k));
        const LimRec want = rect(1, 0.3, 0.3, 0.5, 0.5).pts[k / 5];
        EXPECT_NEAR(p->u, want.u, 1e-12);
        EXPECT_NEAR(p->v, want.v, 1e-12);
    }
    // The first one is not last: its new points go to the end, and the
    // second contour's points stay.
    ASSERT_EQ(trim_contour_refit(0), 0);
    const ContRec* c0 = static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, 0));
    EXPECT_EQ(c0->count, 21);
    EXPECT_EQ(c0->first_point, 26);
    const LimRec* hole = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, 5));
    EXPECT_NEAR(hole->u, 0.3, 1e-12);
    EXPECT_NEAR(hole->v, 0.3, 1e-12);
    EXPECT_EQ(trim_contour_refit(9), 4);
}
