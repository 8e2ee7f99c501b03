#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "view_fixture.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/matrix.h"
#include "zarolib/v_elem.h"

namespace {

class Output : public PieceTest {};

double dist3(const V_POINT& a, const V_POINT& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

bool screen_zero(const V_SSEGM& s) { return s.start.x == 0 && s.start.y == 0 && s.end.x == 0 && s.end.y == 0; }
bool world_zero(const V_SEGM& s)
{
    const V_POINT o = {0, 0, 0};
    return dist3(s.start, o) == 0 && dist3(s.end, o) == 0;
}

void set_translation(V_MATRIXSTACK* st, double x, double y, double z)
{
    V_MATRIX m;
    const V_POINT p = {x, y, z};
    mat_translate(&m, &p);
    matst_replace(st, &m);
}

TEST_F(Output, SegmentModes)
{
    set_translation(&st, 1, 2, 3);
    const V_SEGM s = {{0, 0, 0}, {10.7, -3.2, 5}};
    // Mode 1: through the current matrix; mode 8: as given. No screen part.
    EXPECT_EQ(matst_transform_segment(&st, MATST_MODEL_WORLD, &s, collect), MATST_UNCLIPPED);
    EXPECT_EQ(matst_transform_segment(&st, MATST_WORLD, &s, collect), MATST_UNCLIPPED);
    // Mode 6: the values truncated into the screen part.
    EXPECT_EQ(matst_transform_segment(&st, MATST_SCREEN, &s, collect), MATST_UNCLIPPED);
    // Modes that fill nothing hand over a zeroed piece.
    for (short m : {MATST_WORLD_EYE, MATST_SCREEN_EYE, MATST_SCREEN_WORLD, MATST_EYE_WORLD, MATST_EYE_SCREEN})
        EXPECT_EQ(matst_transform_segment(&st, m, &s, collect), MATST_UNCLIPPED);
    ASSERT_EQ(g_pieces.size(), 8u);
    ExpectPointNear(g_pieces[0].u.segm.start, 1, 2, 3, 0);
    ExpectPointNear(g_pieces[0].u.segm.end, 11.7, -1.2, 8, 1e-12);
    EXPECT_TRUE(screen_zero(g_pieces[0].u.ssegm));
    ExpectPointNear(g_pieces[1].u.segm.end, 10.7, -3.2, 5, 0);
    const V_SSEGM& sc = g_pieces[2].u.ssegm;
    EXPECT_TRUE(sc.start.x == 0 && sc.start.y == 0 && sc.end.x == 10 && sc.end.y == -3);
    EXPECT_TRUE(world_zero(g_pieces[2].u.segm));
    for (size_t i = 3; i < 8; ++i) {
        EXPECT_TRUE(screen_zero(g_pieces[i].u.ssegm) && world_zero(g_pieces[i].u.segm)) << i;
        EXPECT_EQ(g_pieces[i].status, MATST_UNCLIPPED);
    }
    // Mode 6 with values that are no 32-bit integers draws nothing.
    g_pieces.clear();
    const V_SEGM bad = {{std::numeric_limits<double>::quiet_NaN(), 0, 0}, {3e9, 0, 0}};
    EXPECT_EQ(matst_transform_segment(&st, MATST_SCREEN, &bad, collect), MATST_OUTSIDE);
    EXPECT_TRUE(g_pieces.empty());
    // A null function is allowed.
    EXPECT_EQ(matst_transform_segment(&st, MATST_WORLD, &s, nullptr), MATST_UNCLIPPED);
}

TEST_F(Output, SegmentsOnTheScreen)
{
    // Default view: near limit a tolerance before the eye (z = 1000), far limit
    // at the target plane z = 0; 2.4 pixels per unit about (320, 239).
    const struct {
        V_SEGM s;
        short status;
        bool called;
        V_SSEGM screen;
    } rows[] = {
        {{{0, 0, 0}, {10, -5, 0}}, MATST_UNCLIPPED, true, {{320, 239}, {344, 251}}},
        {{{0, 0, 1001}, {10, 0, 1500}}, MATST_OUTSIDE, false, {}},        // behind the eye
        {{{0, 0, -1}, {10, 0, -50}}, MATST_OUTSIDE, false, {}},           // beyond the target plane
        {{{0, 0, 10}, {10, 0, -10}}, MATST_CLIPPED, true, {{320, 239}, {332, 239}}},  // cut at z = 0
        // An end beyond the integer range: cut to the shown window (x 133.33 -> 640).
        {{{0, 0, 0}, {1e10, 0, 0}}, MATST_CLIPPED, true, {{320, 239}, {640, 239}}},
        {{{1e10, 1e10, 0}, {2e10, 1e10, 0}}, MATST_OUTSIDE, true, {}},
    };
    for (const auto& r : rows) {
        g_pieces.clear();
        EXPECT_EQ(matst_transform_segment(&st, MATST_WORLD_SCREEN, &r.s, collect), r.status);
        ASSERT_EQ(g_pieces.size(), r.called ? 1u : 0u);
        if (!r.called || r.status == MATST_OUTSIDE) continue;
        const V_SSEGM& g = g_pieces[0].u.ssegm;
        EXPECT_EQ(g_pieces[0].status, r.status);
        EXPECT_EQ(g.start.x, r.screen.start.x);
        EXPECT_EQ(g.start.y, r.screen.start.y);
        EXPECT_EQ(g.end.x, r.screen.end.x);
        EXPECT_EQ(g.end.y, r.screen.end.y);
        EXPECT_TRUE(world_zero(g_pieces[0].u.segm));
    }
    // Without near and far clipping everything in front of or behind the eye goes through.
    view_flags_set(&st, 0);
    g_pieces.clear();
    EXPECT_EQ(matst_transform_segment(&st, MATST_WORLD_SCREEN, &rows[2].s, collect), MATST_UNCLIPPED);
    EXPECT_EQ(g_pieces.size(), 1u);
}

TEST_F(Output, ModelToScreenClipsInWorldCoordinates)
{
    // Model z 10..30 lies at world z -10..10: the far limit (z = 0) cuts it.
    set_translation(&st, 0, 0, -20);
    const V_SEGM s = {{0, 0, 30}, {10, 0, 10}};
    EXPECT_EQ(matst_transform_segment(&st, MATST_MODEL_SCREEN, &s, collect), MATST_CLIPPED);
    ASSERT_EQ(g_pieces.size(), 1u);
    const V_SSEGM& g = g_pieces[0].u.ssegm;
    EXPECT_TRUE(g.start.x == 320 && g.start.y == 239 && g.end.x == 332 && g.end.y == 239);
}

TEST_F(Output, Polylines)
{
    const V_POINT pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    EXPECT_EQ(matst_transform_polyline(&st, MATST_WORLD, 1, pts, collect), 0);
    EXPECT_TRUE(g_pieces.empty());
    EXPECT_EQ(matst_transform_polyline(&st, MATST_WORLD, 3, pts, collect), 0);
    ASSERT_EQ(g_pieces.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g_pieces[i].status, MATST_PIECE);
        ExpectPointNear(g_pieces[i].u.segm.start, pts[i].x, pts[i].y, pts[i].z, 0);
        ExpectPointNear(g_pieces[i].u.segm.end, pts[i + 1].x, pts[i + 1].y, pts[i + 1].z, 0);
    }
    g_pieces.clear();
    set_translation(&st, 0, 0, 5);
    matst_transform_polyline(&st, MATST_MODEL_WORLD, 3, pts, collect);
    ASSERT_EQ(g_pieces.size(), 2u);
    ExpectPointNear(g_pieces[1].u.segm.end, 10, 10, 5, 0);

    // On the screen each edge is one piece; an edge with an end beyond the
    // integer range takes the eye-window path. No near or far clipping.
    g_pieces.clear();
    const V_POINT scr[] = {{0, 0, -50}, {10, 0, -50}, {1e10, 0, -50}, {1e10, 1e10, -50}};
    matst_transform_polyline(&st, MATST_WORLD_SCREEN, 4, scr, collect);
    ASSERT_EQ(g_pieces.size(), 3u);
    EXPECT_EQ(g_pieces[0].status, MATST_PIECE);
    EXPECT_TRUE(g_pieces[0].u.ssegm.start.x == 320 && g_pieces[0].u.ssegm.end.x == 344);
    EXPECT_EQ(g_pieces[1].status, MATST_CLIPPED);
    EXPECT_EQ(g_pieces[1].u.ssegm.start.x, 344);
    EXPECT_EQ(g_pieces[1].u.ssegm.end.x, 640);
    EXPECT_EQ(g_pieces[2].status, MATST_OUTSIDE);

    // Modes that fill nothing: one zeroed piece per edge.
    g_pieces.clear();
    matst_transform_polyline(&st, MATST_WORLD_EYE, 3, pts, collect);
    ASSERT_EQ(g_pieces.size(), 2u);
    EXPECT_TRUE(world_zero(g_pieces[1].u.segm) && screen_zero(g_pieces[1].u.ssegm));
}

// Chords of a circle or arc in space: every vertex on the exact curve, every
// chord within the chord-error limit (its sagitta), turning counter-clockwise
// about the normal from the start to the exact end.
void check_space_chords(const V_ARC& arc, double sweep, double chord_limit)
{
    ASSERT_GE(g_pieces.size(), 2u);
    ExpectPointNear(g_pieces.front().u.segm.start, arc.start.x, arc.start.y, arc.start.z, 1e-12);
    ExpectPointNear(g_pieces.back().u.segm.end, arc.end.x, arc.end.y, arc.end.z, 1e-12);
    EXPECT_LT(dist3(g_pieces.back().u.segm.start, arc.end), 1e-9);  // the last chord has about no length
    V_VECTOR X, Y;
    nvector_arbitraryaxis(&arc.normal, &X, &Y);
    auto angle = [&](const V_POINT& p) {
        const double x = (p.x - arc.center.x) * X.x + (p.y - arc.center.y) * X.y + (p.z - arc.center.z) * X.z;
        const double y = (p.x - arc.center.x) * Y.x + (p.y - arc.center.y) * Y.y + (p.z - arc.center.z) * Y.z;
        return std::atan2(y, x);
    };
    double turned = 0;
    for (size_t i = 0; i < g_pieces.size(); ++i) {
        const V_SEGM& s = g_pieces[i].u.segm;
        if (i > 0) {
            EXPECT_EQ(dist3(s.start, g_pieces[i - 1].u.segm.end), 0.0);
        }
        EXPECT_NEAR(dist3(s.end, arc.center), std::fabs(arc.radius), 1e-9);
        const V_POINT m = {(s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2, (s.start.z + s.end.z) / 2};
        EXPECT_LE(std::fabs(arc.radius) - dist3(m, arc.center), chord_limit * (1 + 1e-9));
        double d = angle(s.end) - angle(s.start);
        if (d < -1e-9) d += 2 * V_PI;
        turned += d;
    }
    EXPECT_NEAR(turned, sweep, 1e-9);
}

TEST_F(Output, CircleChordsStayWithinTheLimits)
{
    zarotoll.chord_error = 0.01;
    zarotoll.angle_error = V_PI / 8;
    const V_CIRCLE c = {{1, 2, 3}, 1, {0, 0, 1}};
    EXPECT_EQ(matst_transform_circle(&st, MATST_WORLD, &c, collect), 0);
    V_ARC a;
    convert_C_A(&c, &a);
    check_space_chords(a, 2 * V_PI, 0.01);
    // The step is the largest within both limits: the chord limit allows
    // 2 acos(0.99) = 0.2838 < pi/8, so 23 chords and the closing one.
    EXPECT_EQ(g_pieces.size(), 24u);
    for (const Piece& p : g_pieces) EXPECT_EQ(p.status, MATST_UNCLIPPED);

    // The angle limit rules when it is the tighter one.
    g_pieces.clear();
    zarotoll.angle_error = 0.1;
    matst_transform_circle(&st, MATST_WORLD, &c, collect);
    EXPECT_EQ(g_pieces.size(), size_t(std::ceil(2 * V_PI / 0.1)) + 1);
}

TEST_F(Output, StepSearchEndsOnAFailedAngle)
{
    // A loose chord limit leaves the angle limit alone in charge; with an
    // angular tolerance of 1e-3 the search stops once a failed angle lies
    // within 0.1 of the best passed one. By hand, from pi/12: pi/6 fails, then
    // each test halves the gap to the smallest failed angle, g = pi/12 x
    // (1, 3/2, 7/4, 15/8, 31/16, ...) passing while g <= limit.
    zarotoll.angular = 1e-3;
    zarotoll.chord_error = 1.0;
    const struct {
        double limit;
        double step;  // the largest g of that series within the limit whose next one fails
    } rows[] = {{0.47, V_PI / 12 * 7 / 4}, {0.50, V_PI / 12 * 15 / 8}, {0.51, V_PI / 12 * 31 / 16}};
    const V_CIRCLE c = {{0, 0, 0}, 1, {0, 0, 1}};
    for (const auto& r : rows) {
        zarotoll.angle_error = r.limit;
        g_pieces.clear();
        matst_transform_circle(&st, MATST_WORLD, &c, collect);
        // Whole steps round the turn, a shorter last one, and the closing chord.
        EXPECT_EQ(g_pieces.size(), size_t(std::ceil(2 * V_PI / r.step)) + 1) << r.limit;
        const V_SEGM& first = g_pieces[0].u.segm;
        const double chord = dist3(first.start, first.end);
        EXPECT_NEAR(chord, 2 * std::sin(r.step / 2), 1e-12) << r.limit;
    }
}

TEST_F(Output, ArcChordsInSpace)
{
    zarotoll.chord_error = 1e-3;
    zarotoll.angle_error = 0.2;
    // A tilted arc of 240 degrees about its normal, through the current matrix (mode 1).
    const double s = std::sqrt(1.0 / 3);
    V_ARC a;
    a.center = {5, -2, 1};
    a.radius = 4;
    a.normal = {s, s, s};
    V_VECTOR X, Y;
    nvector_arbitraryaxis(&a.normal, &X, &Y);
    auto on = [&](double t) {
        return V_POINT{a.center.x + 4 * (std::cos(t) * X.x + std::sin(t) * Y.x),
                       a.center.y + 4 * (std::cos(t) * X.y + std::sin(t) * Y.y),
                       a.center.z + 4 * (std::cos(t) * X.z + std::sin(t) * Y.z)};
    };
    a.start = on(1.0);
    a.end = on(1.0 + 4 * V_PI / 3);
    matst_transform_arc(&st, MATST_WORLD, &a, collect);
    check_space_chords(a, 4 * V_PI / 3, 1e-3);

    // End before start in angle: the arc runs on through angle 0.
    g_pieces.clear();
    std::swap(a.start, a.end);
    matst_transform_arc(&st, MATST_MODEL_WORLD, &a, collect);
    check_space_chords(a, 2 * V_PI / 3, 1e-3);
}

TEST_F(Output, ZeroLimitsStillEnd)
{
    zarotoll = V_TOLERANCE{};  // before a start
    const V_CIRCLE c = {{0, 0, 0}, 1, {0, 0, 1}};
    matst_transform_circle(&st, MATST_WORLD, &c, collect);
    // The step's floor of 1e-4: 62,832 chords and the closing one.
    EXPECT_EQ(g_pieces.size(), size_t(std::ceil(2 * V_PI / 1e-4)) + 1);
    g_pieces.clear();
    const V_ELLIPSE e = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 1};
    matst_transform_ellipse(&st, MATST_WORLD, &e, collect);
    // Fixed steps of one degree (the last one may fall a rounding short) and the closing chord.
    EXPECT_GE(g_pieces.size(), 361u);
    EXPECT_LE(g_pieces.size(), 362u);
}

// Screen points of the pieces all lie within tol of the screen circle.
void check_screen_circle(double cx, double cy, double r, double tol)
{
    for (const Piece& p : g_pieces) {
        EXPECT_EQ(p.status, MATST_PIECE);
        for (const V_SPOINT& q : {p.u.ssegm.start, p.u.ssegm.end})
            EXPECT_NEAR(std::hypot(q.x - cx, q.y - cy), r, tol) << q.x << "," << q.y;
    }
}

TEST_F(Output, CirclesOnTheScreen)
{
    // Facing the viewer: a screen arc of 2.4 x 50 = 120 pixels, at most about
    // one chord per pixel of its length, closing on its first point.
    const V_CIRCLE c = {{0, 0, 0}, 50, {0, 0, 1}};
    matst_transform_circle(&st, MATST_WORLD_SCREEN, &c, collect);
    ASSERT_GT(g_pieces.size(), 100u);
    EXPECT_LE(g_pieces.size(), size_t(2 * V_PI * 120) + 3);
    check_screen_circle(320, 239, 120, 1.5);
    const V_SSEGM& first = g_pieces.front().u.ssegm;
    EXPECT_TRUE(first.start.x == first.end.x && first.start.y == first.end.y);
    EXPECT_LE(std::abs(g_pieces.back().u.ssegm.end.x - first.start.x), 1);
    EXPECT_LE(std::abs(g_pieces.back().u.ssegm.end.y - first.start.y), 1);

    // Looking along world x: the facing circle keeps its size.
    V_CAMERA cam = st.view.camera;
    cam.eye = {1000, 0, 0};
    cam.up = {0, 0, 1};
    ASSERT_EQ(view_camera(&st, &cam), 0);
    view_flags_set(&st, 0);
    g_pieces.clear();
    const V_CIRCLE side = {{0, 0, 0}, 50, {-1, 0, 0}};
    matst_transform_circle(&st, MATST_WORLD_SCREEN, &side, collect);
    ASSERT_GT(g_pieces.size(), 100u);
    check_screen_circle(320, 239, 120, 1.5);
    // Seen edge-on: one segment across it.
    g_pieces.clear();
    const V_CIRCLE edge = {{0, 0, 0}, 50, {0, 0, 1}};
    matst_transform_circle(&st, MATST_WORLD_SCREEN, &edge, collect);
    ASSERT_EQ(g_pieces.size(), 1u);
    const V_SSEGM& e = g_pieces[0].u.ssegm;
    EXPECT_EQ(std::abs(e.end.x - e.start.x), 240);
    EXPECT_EQ(e.start.y, 239);
}

TEST_F(Output, TiltedCircleGoesAsChordsOnTheScreen)
{
    view_flags_set(&st, 0);
    const double h = std::sqrt(0.5);
    const V_CIRCLE c = {{0, 0, 0}, 50, {0, h, h}};
    matst_transform_circle(&st, MATST_WORLD_SCREEN, &c, collect);
    ASSERT_GT(g_pieces.size(), 20u);
    // The image is the ellipse x^2 / 120^2 + y^2 / (120 h)^2 = 1 about (320, 239).
    for (const Piece& p : g_pieces) {
        EXPECT_EQ(p.status, MATST_UNCLIPPED);
        const double x = (p.u.ssegm.end.x - 320) / 120.0, y = (p.u.ssegm.end.y - 239) / (120.0 * h);
        EXPECT_NEAR(std::hypot(x, y), 1.0, 0.02);
    }
}

TEST_F(Output, ArcsOnTheScreen)
{
    // A quarter counter-clockwise about +z (towards the viewer) and the same
    // ends about -z: a three-quarter turn the other way round on the screen.
    V_ARC a = {{0, 0, 0}, 50, {0, 0, 1}, {50, 0, 0}, {0, -50, 0}};
    matst_transform_arc(&st, MATST_WORLD_SCREEN, &a, collect);
    const size_t towards = g_pieces.size();
    check_screen_circle(320, 239, 120, 1.5);
    // Screen y grows downwards: world y -50 is screen 359; the arc never enters
    // the screen quadrant right and below the centre.
    for (const Piece& p : g_pieces) EXPECT_FALSE(p.u.ssegm.end.x > 322 && p.u.ssegm.end.y > 241);
    EXPECT_TRUE(g_pieces.front().u.ssegm.start.x == 440 && g_pieces.front().u.ssegm.start.y == 239);
    EXPECT_TRUE(g_pieces.back().u.ssegm.end.x == 320 && g_pieces.back().u.ssegm.end.y == 359);

    g_pieces.clear();
    a.normal = {0, 0, -1};
    matst_transform_arc(&st, MATST_WORLD_SCREEN, &a, collect);
    check_screen_circle(320, 239, 120, 1.5);
    EXPECT_LT(g_pieces.size(), towards / 2);
    for (const Piece& p : g_pieces) EXPECT_TRUE(p.u.ssegm.end.x >= 319 && p.u.ssegm.end.y >= 238);
    // Drawn from its end round to its start.
    EXPECT_TRUE(g_pieces.front().u.ssegm.start.x == 320 && g_pieces.front().u.ssegm.start.y == 359);
    EXPECT_TRUE(g_pieces.back().u.ssegm.end.x == 440 && g_pieces.back().u.ssegm.end.y == 239);
}

TEST_F(Output, ScreenValuesOfModeSix)
{
    // 32-bit values, far beyond 16 bits, stay on their circle.
    const V_CIRCLE c = {{100000.7, 70000.2, 0}, 40000.9, {0, 0, 1}};
    matst_transform_circle(&st, MATST_SCREEN, &c, collect);
    ASSERT_GT(g_pieces.size(), 1000u);
    EXPECT_LE(g_pieces.size(), size_t(2 * V_PI * 40000) + 3);
    check_screen_circle(100000, 70000, 40000, 1.5);

    g_pieces.clear();
    const V_CIRCLE small = {{10, 10, 0}, 20, {0, 0, 1}};
    matst_transform_circle(&st, MATST_SCREEN, &small, collect);
    EXPECT_LE(g_pieces.size(), size_t(2 * V_PI * 20) + 3);
    check_screen_circle(10, 10, 20, 1.5);

    // Values that are no 32-bit integers draw nothing.
    g_pieces.clear();
    const V_CIRCLE bad = {{std::numeric_limits<double>::quiet_NaN(), 0, 0}, 5, {0, 0, 1}};
    matst_transform_circle(&st, MATST_SCREEN, &bad, collect);
    const V_ARC huge = {{0, 0, 0}, 5e9, {0, 0, 1}, {5, 0, 0}, {0, 5, 0}};
    matst_transform_arc(&st, MATST_SCREEN, &huge, collect);
    EXPECT_TRUE(g_pieces.empty());

    // A screen arc from its record: a negative radius runs clockwise on the screen.
    const V_ARC q = {{200, 200, 0}, -30, {0, 0, 1}, {230, 200, 0}, {200, 230, 0}};
    matst_transform_arc(&st, MATST_SCREEN, &q, collect);
    check_screen_circle(200, 200, 30, 1.5);
    for (const Piece& p : g_pieces) EXPECT_TRUE(p.u.ssegm.end.x >= 199 && p.u.ssegm.end.y >= 199);
}

TEST_F(Output, ArcsSeenEdgeOn)
{
    // Arcs in the plane y = 0, which holds the line of sight (0, 0, 1).
    const struct {
        V_POINT start, end;
        short result;
        V_POINT p, q;
    } rows[] = {
        {{10, 0, 0}, {-10, 0, 0}, 1, {10, 0, 0}, {-10, 0, 0}},  // both crossings on the arc
        {{10, 0, 0}, {0, 0, -10}, 1, {0, 0, 0}, {10, 0, 0}},    // one: the extremes of three
        {{6, 0, -8}, {-6, 0, -8}, 1, {6, 0, 0}, {-6, 0, 0}},    // none: the projected ends
    };
    for (const auto& r : rows) {
        const V_ARC a = {{0, 0, 0}, 10, {0, 1, 0}, r.start, r.end};
        V_SEGM s;
        ASSERT_EQ(convert_A_S(&st, &a, &s), r.result);
        const bool same = dist3(s.start, r.p) < 1e-9 && dist3(s.end, r.q) < 1e-9;
        const bool swapped = dist3(s.start, r.q) < 1e-9 && dist3(s.end, r.p) < 1e-9;
        EXPECT_TRUE(same || swapped) << r.start.x << " " << r.end.z;
    }
    const V_ARC facing = {{0, 0, 0}, 10, {0, 0, 1}, {10, 0, 0}, {0, 10, 0}};
    V_SEGM s;
    EXPECT_EQ(convert_A_S(&st, &facing, &s), 0);

    // Through the output: one screen segment.
    const V_ARC a = {{0, 0, 0}, 10, {0, 1, 0}, {10, 0, 0}, {0, 0, -10}};
    view_flags_set(&st, 0);
    matst_transform_arc(&st, MATST_WORLD_SCREEN, &a, collect);
    ASSERT_EQ(g_pieces.size(), 1u);
    const V_SSEGM& g = g_pieces[0].u.ssegm;
    EXPECT_EQ(std::min(g.start.x, g.end.x), 320);
    EXPECT_EQ(std::max(g.start.x, g.end.x), 344);
}

// Every chord end on the ellipse.
void check_ellipse_chords(const V_ELLIPSE& e)
{
    for (const Piece& p : g_pieces) {
        const V_SEGM& s = p.u.segm;
        for (const V_POINT& q : {s.start, s.end}) {
            const double x = (q.x - e.center.x) / e.major_radius, y = (q.y - e.center.y) / e.minor_radius;
            EXPECT_NEAR(x * x + y * y, 1.0, 1e-9);
        }
    }
}

TEST_F(Output, Ellipses)
{
    zarotoll.chord_error = 1e-3;
    zarotoll.angle_error = 0.1;
    const V_ELLIPSE e = {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 6, 2};
    matst_transform_ellipse(&st, MATST_WORLD, &e, collect);
    ASSERT_GT(g_pieces.size(), 20u);
    check_ellipse_chords(e);
    ExpectPointNear(g_pieces.front().u.segm.start, 7, 1, 0, 1e-12);
    ExpectPointNear(g_pieces.back().u.segm.end, 7, 1, 0, 1e-12);
    // Each chord keeps within the chord limit of the arc it spans.
    for (const Piece& p : g_pieces) {
        const V_SEGM& s = p.u.segm;
        const double t0 = std::atan2((s.start.y - 1) / 2, (s.start.x - 1) / 6);
        double t1 = std::atan2((s.end.y - 1) / 2, (s.end.x - 1) / 6);
        if (t1 < t0 - 1e-12) t1 += 2 * V_PI;
        V_LINE l;
        convert_S_L(&s, &l);
        for (int k = 1; k < 16; ++k) {
            const double t = t0 + (t1 - t0) * k / 16;
            const V_POINT q = {1 + 6 * std::cos(t), 1 + 2 * std::sin(t), 0};
            if (dist3(s.start, s.end) > 1e-12) {
                EXPECT_LE(dist_PL(&q, &l), 1.2e-3);
            }
        }
    }

    // An elliptical arc whose start equals its end: two pieces of about zero length.
    g_pieces.clear();
    V_ELLIPTICALARC ea;
    convert_E_Ea(&e, &ea);
    const short kind = V_ELEM_ELLIPTICALARC;
    matst_transform_ellipticalarc(&st, MATST_WORLD, &ea, collect, &kind);
    ASSERT_EQ(g_pieces.size(), 2u);
    for (const Piece& p : g_pieces) EXPECT_LT(dist3(p.u.segm.start, p.u.segm.end), 1e-9);

    // A quarter from the minor to the major axis' end runs on through angle 0.
    g_pieces.clear();
    ea.start = {1, 3, 0};
    ea.end = {7, 1, 0};
    matst_transform_ellipticalarc(&st, MATST_WORLD, &ea, collect, nullptr);
    check_ellipse_chords(e);
    ExpectPointNear(g_pieces.front().u.segm.start, 1, 3, 0, 0);
    ExpectPointNear(g_pieces.back().u.segm.end, 7, 1, 0, 0);
    double length = 0;
    for (const Piece& p : g_pieces) length += dist3(p.u.segm.start, p.u.segm.end);
    // Three quarters of the circumference pi (3 (a + b) - sqrt((3a + b)(a + 3b))) = 26.73.
    EXPECT_NEAR(length, 0.75 * V_PI * (24 - std::sqrt(240.0)), 0.01);
}

// A host class that counts what is done to its object.
class Counting : public UserDefElement {
public:
    int transforms = 0;
    int saves = 0;
    UserDefElement* Clone() override { return new Counting(*this); }
    short mat_transform(V_MATRIX*) override
    {
        ++transforms;
        return 1;
    }
    void SaveToStruct(void*) override { ++saves; }
};

TEST_F(Output, ElementsThroughTheCurrentMatrix)
{
    // Mirror in the plane x = 0: an arc keeps its ends in place (mirrored)
    // and reverses its normal.
    V_PLANE yz = {{0, 0, 0}, {1, 0, 0}};
    V_MATRIX mirror;
    mat_mirror(&yz, &mirror);
    matst_replace(&st, &mirror);
    V_ELEMENT in, out;
    in.type = V_ELEM_ARC;
    in.arc = {{1, 2, 0}, 3, {0, 0, 1}, {4, 2, 0}, {1, 5, 0}};
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    ExpectPointNear(out.arc.center, -1, 2, 0);
    ExpectPointNear(out.arc.start, -4, 2, 0);
    ExpectPointNear(out.arc.end, -1, 5, 0);
    ExpectVectorNear(out.arc.normal, 0, 0, -1);
    EXPECT_NEAR(out.arc.radius, 3, 1e-12);

    // Scaling by 2 about the origin: points, radii and the text's sizes.
    V_MATRIX scale;
    mat_nuscale(&scale, 2, 2, 2);
    matst_replace(&st, &scale);
    in.type = V_ELEM_CIRCLE;
    in.circle = {{1, 1, 1}, 3, {0, 1, 0}};
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    ExpectPointNear(out.circle.center, 2, 2, 2);
    EXPECT_NEAR(out.circle.radius, 6, 1e-12);
    ExpectVectorNear(out.circle.normal, 0, 1, 0);

    std::memset(&in.text, 0, sizeof in.text);
    in.type = V_ELEM_TEXT;
    in.text.point = {1, 0, 0};
    in.text.normal = {0, 0, 1};
    in.text.dir = {1, 0, 0};
    in.text.height = 2.5;
    in.text.width = 1.5;
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    ExpectPointNear(out.text.point, 2, 0, 0);
    EXPECT_NEAR(out.text.height, 5, 1e-12);
    EXPECT_NEAR(out.text.width, 3, 1e-12);
    // Stretched along x only: the width grows, the height stays.
    V_MATRIX stretch;
    mat_nuscale(&stretch, 3, 1, 1);
    matst_replace(&st, &stretch);
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    EXPECT_NEAR(out.text.height, 2.5, 1e-12);
    EXPECT_NEAR(out.text.width, 4.5, 1e-12);
    // A rotation keeps both and turns the baseline.
    V_MATRIX rot;
    mat_rotate(&rot, V_HALF_PI, 'Z');
    matst_replace(&st, &rot);
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    EXPECT_NEAR(out.text.height, 2.5, 1e-12);
    EXPECT_NEAR(out.text.width, 1.5, 1e-12);
    ExpectVectorNear(out.text.dir, 0, 1, 0);

    // Turned a quarter about z, then stretched along x: the major axis (1, 0, 0)
    // becomes (0, 1, 0) with its length kept, the minor axis (0, 1, 0) becomes
    // (-1, 0, 0) three times as long.
    V_MATRIX turn_stretch;
    mat_mul(&rot, &stretch, &turn_stretch);
    matst_replace(&st, &turn_stretch);
    in.type = V_ELEM_ELLIPTICALARC;
    in.ellarc = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 1, {5, 0, 0}, {1, 1, 0}};
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    ExpectPointNear(out.ellarc.center, 0, 1, 0);
    ExpectVectorNear(out.ellarc.major_axis, 0, 1, 0);
    ExpectVectorNear(out.ellarc.minor_axis, -1, 0, 0);
    EXPECT_NEAR(out.ellarc.major_radius, 4, 1e-12);
    EXPECT_NEAR(out.ellarc.minor_radius, 3, 1e-12);
    ExpectPointNear(out.ellarc.start, 0, 5, 0);
    ExpectPointNear(out.ellarc.end, -3, 1, 0);

    // Lines, points, segments; the element may be transformed in place.
    set_translation(&st, 1, 1, 1);
    in.type = V_ELEM_LINE;
    in.line = {{0, 0, 0}, {0, 0, 1}};
    ASSERT_EQ(matst_transform_element(&st, &in, &in), 1);
    ExpectPointNear(in.line.point, 1, 1, 1);
    ExpectVectorNear(in.line.dir, 0, 0, 1);
    in.type = V_ELEM_SEGM;
    in.segm = {{0, 0, 0}, {1, 2, 3}};
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    ExpectPointNear(out.segm.end, 2, 3, 4);
    in.type = 9;
    EXPECT_EQ(matst_transform_element(&st, &in, &out), 0);
    EXPECT_EQ(out.type, 9);
}

TEST_F(Output, UserDefinedElementGetsItsOwnObject)
{
    set_translation(&st, 1, 0, 0);
    Counting host_object;
    V_ELEMENT in, out;
    in.type = V_ELEM_USERDEF;
    in.userdef.Set(77, &host_object);
    auto* in_object = static_cast<Counting*>(in.userdef.GetClassPtr());
    ASSERT_NE(in_object, nullptr);
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    EXPECT_EQ(out.userdef.GetID(), 77u);
    auto* out_object = static_cast<Counting*>(out.userdef.GetClassPtr());
    ASSERT_NE(out_object, nullptr);
    EXPECT_NE(out_object, in_object);
    EXPECT_EQ(out_object->saves, 1);
    EXPECT_EQ(out_object->transforms, 1);
    EXPECT_EQ(in_object->transforms, 0);
}

TEST_F(Output, SplineElementMovesItsControlPoints)
{
    set_translation(&st, 0, 0, 2);
    V_ELEMENT in, out;
    in.type = V_ELEM_SPLINE;
    VLST pts;
    VLST_init(&pts, sizeof(V_POINT), 4);
    const V_POINT p[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    for (uint32_t i = 0; i < 4; ++i) VLST_put(&pts, i + 1, &p[i]);
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(in.spline.create_spline_by_cpts(&pts, &bp), 1);
    VLST_free(&pts);
    ASSERT_EQ(matst_transform_element(&st, &in, &out), 1);
    V_POINT a, b;
    out.spline.get_start_end_point(&a, &b);
    ExpectPointNear(a, 0, 0, 2);
    ExpectPointNear(b, 3, 1, 2);
    in.spline.get_start_end_point(&a, &b);
    ExpectPointNear(a, 0, 0, 0);
}

}  // namespace
