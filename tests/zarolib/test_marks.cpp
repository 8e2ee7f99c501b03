#include <cmath>
#include <vector>

#include "view_fixture.h"
#include "zarolib/matrix.h"

namespace {

class Marks : public PieceTest {
protected:
    // Screen position of a world point (default view: 2.4 pixels a unit about (320, 239)).
    V_POINT screen(const V_POINT& p)
    {
        V_POINT s;
        EXPECT_EQ(matst_transform_point(&st, MATST_WORLD_SCREEN, &p, &s), 0);
        return s;
    }
    // The mark's own pieces: world segments with status 0 (a circle's chords
    // come with status 1, its screen arc with a screen part).
    std::vector<V_SEGM> world_pieces() const
    {
        std::vector<V_SEGM> out;
        for (const Piece& p : g_pieces) {
            const V_SSEGM& s = p.u.ssegm;
            if (p.status == MATST_PIECE && s.start.x == 0 && s.start.y == 0 && s.end.x == 0 && s.end.y == 0)
                out.push_back(p.u.segm);
        }
        return out;
    }
};

double len(const V_SEGM& s)
{
    return std::sqrt((s.end.x - s.start.x) * (s.end.x - s.start.x) + (s.end.y - s.start.y) * (s.end.y - s.start.y) +
                     (s.end.z - s.start.z) * (s.end.z - s.start.z));
}

TEST_F(Marks, PiecesPerKindInBitOrder)
{
    const V_POINT p = {1, 2, 0};
    const V_VECTOR n = {0, 0, 1};
    const struct {
        unsigned short kinds;
        size_t pieces;
    } rows[] = {{0, 0}, {MARK_POINT, 1}, {MARK_POINT | MARK_PLUS, 3}, {MARK_POINT | MARK_CROSS, 3},
                {MARK_SQUARE, 4}, {MARK_TRIANGLE, 3}, {MARK_PLUS | MARK_SQUARE | MARK_TRIANGLE, 9}};
    for (const auto& r : rows) {
        g_pieces.clear();
        EXPECT_EQ(matst_createmark(&st, &p, &n, r.kinds, 10, collect), 0);
        EXPECT_EQ(g_pieces.size(), r.pieces) << r.kinds;
        for (const Piece& q : g_pieces) EXPECT_EQ(q.status, MATST_PIECE);
    }
    // Half the size, 5 pixels, is 5 / 2.4 units: the point, then the plus along
    // x and y, then the cross turned by pi/4, each 10 pixels long on the screen.
    g_pieces.clear();
    matst_createmark(&st, &p, &n, MARK_POINT | MARK_PLUS | MARK_CROSS, 11, collect);
    const std::vector<V_SEGM> w = world_pieces();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(len(w[0]), 0.0);
    const double d = 5 / 2.4, c = d * std::sqrt(0.5);
    ExpectPointNear(w[1].start, 1 - d, 2, 0, 1e-12);
    ExpectPointNear(w[1].end, 1 + d, 2, 0, 1e-12);
    ExpectPointNear(w[2].start, 1, 2 - d, 0, 1e-12);
    ExpectPointNear(w[3].start, 1 - c, 2 - c, 0, 1e-12);
    ExpectPointNear(w[4].start, 1 + c, 2 - c, 0, 1e-12);
    const V_POINT a = screen(w[1].start), b = screen(w[1].end);
    EXPECT_EQ(b.x - a.x, 10);

    // Square and triangle close on their first corner.
    g_pieces.clear();
    matst_createmark(&st, &p, &n, MARK_SQUARE | MARK_TRIANGLE, 10, collect);
    ASSERT_EQ(g_pieces.size(), 7u);
    ExpectPointNear(g_pieces[3].u.segm.end, g_pieces[0].u.segm.start.x, g_pieces[0].u.segm.start.y, 0, 0);
    ExpectPointNear(g_pieces[4].u.segm.start, 1, 2 + d, 0, 1e-12);  // the triangle's top
    ExpectPointNear(g_pieces[6].u.segm.end, 1, 2 + d, 0, 1e-12);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(len(g_pieces[i].u.segm), d * std::sqrt(2.0), 1e-12);

    // The circle comes between the cross and the square, as a screen arc.
    g_pieces.clear();
    matst_createmark(&st, &p, &n, MARK_CROSS | MARK_CIRCLE | MARK_SQUARE, 10, collect);
    ASSERT_GT(g_pieces.size(), 8u);
    EXPECT_EQ(world_pieces().size(), 6u);
    const V_POINT centre = screen(p);
    for (size_t i = 2; i + 4 < g_pieces.size(); ++i) {
        const V_SPOINT q = g_pieces[i].u.ssegm.end;
        EXPECT_NEAR(std::hypot(q.x - centre.x, q.y - centre.y), 5.0, 1.5);
    }
    EXPECT_EQ(matst_createmark(&st, &p, &n, MARK_PLUS, 10, nullptr), 0);
}

TEST_F(Marks, MarksKeepTheirScreenSize)
{
    const V_POINT p = {10, 0, 0};
    const V_VECTOR n = {0, 0, 1};
    matst_createmark(&st, &p, &n, MARK_PLUS, 20, collect);
    const double before = len(g_pieces[0].u.segm);
    // Zoomed in by two about the centre: half the world size.
    const V_EWINDOW zoom = {-400.0 / 6, -50, 400.0 / 6, 50};
    ASSERT_EQ(view_window(&st, &zoom), 0);
    g_pieces.clear();
    matst_createmark(&st, &p, &n, MARK_PLUS, 20, collect);
    EXPECT_NEAR(len(g_pieces[0].u.segm), before / 2, 1e-12);
    // Out of the integer screen range no size can be had: nothing is drawn.
    g_pieces.clear();
    const V_POINT far = {1e10, 0, 0};
    matst_createmark(&st, &far, &n, MARK_PLUS, 20, collect);
    matst_createmark(&st, &far, nullptr, MARK_PLUS, 20, collect);
    const V_VECTOR x = {1, 0, 0};
    matst_createtick(&st, &far, &x, nullptr, TICK_LINE, 20, 10, collect);
    EXPECT_TRUE(g_pieces.empty());
}

TEST_F(Marks, HalfSizeIsWholePixelsOnlyInTheMarksPlane)
{
    // Default view, 2.4 pixels a unit in every direction of the view plane: a
    // plus of odd size in a given plane spans the whole pixels of half its
    // size each way, one facing the viewer half its size exactly.
    const V_POINT p = {1, 2, 0};
    const V_VECTOR n = {0, 0, 1};
    const struct {
        const V_VECTOR* normal;
        short size;
        double half_pixels;
    } rows[] = {{&n, 11, 5.0}, {nullptr, 11, 5.5}, {&n, 20, 10.0}, {nullptr, 20, 10.0}, {nullptr, 1, 0.5}};
    for (const auto& r : rows) {
        g_pieces.clear();
        matst_createmark(&st, &p, r.normal, MARK_PLUS, r.size, collect);
        ASSERT_EQ(g_pieces.size(), 2u);
        for (const Piece& q : g_pieces) EXPECT_NEAR(len(q.u.segm), 2 * r.half_pixels / 2.4, 1e-12) << r.size;
    }
}

TEST_F(Marks, MarksFacingTheViewer)
{
    // A camera looking along (-1, -1, -1): the plus lies across the screen,
    // 10.5 pixels each way, centred on the point's screen position.
    V_CAMERA cam = st.view.camera;
    cam.eye = {100, 100, 100};
    cam.up = {0, 0, 1};
    ASSERT_EQ(view_camera(&st, &cam), 0);
    const V_POINT p = {3, -4, 5};
    matst_createmark(&st, &p, nullptr, MARK_POINT | MARK_PLUS | MARK_SQUARE, 21, collect);
    ASSERT_EQ(g_pieces.size(), 7u);
    const V_POINT c = screen(p);
    ExpectPointNear(g_pieces[0].u.segm.start, p.x, p.y, p.z, 0);
    V_POINT e;
    matst_transform_point(&st, MATST_WORLD_EYE, &p, &e);
    const double X = st.view.sx * e.x + st.view.tx, Y = st.view.sy * e.y + st.view.ty;  // unrounded
    const V_POINT a = screen(g_pieces[1].u.segm.start), b = screen(g_pieces[1].u.segm.end);
    EXPECT_NEAR(a.x, X - 10.5, 0.5);
    EXPECT_NEAR(b.x, X + 10.5, 0.5);
    EXPECT_TRUE(a.y == c.y && b.y == c.y);
    const V_POINT u = screen(g_pieces[2].u.segm.start), v = screen(g_pieces[2].u.segm.end);
    EXPECT_TRUE(u.x == c.x && v.x == c.x);
    EXPECT_NEAR(std::fmin(u.y, v.y), Y - 10.5, 0.5);
    EXPECT_NEAR(std::fmax(u.y, v.y), Y + 10.5, 0.5);
    // Every piece lies in the plane through p facing the viewer.
    const V_VECTOR& z = st.view.to_eye;
    for (const Piece& q : g_pieces) {
        const V_POINT& e = q.u.segm.end;
        EXPECT_NEAR((e.x - p.x) * z.x + (e.y - p.y) * z.y + (e.z - p.z) * z.z, 0, 1e-9);
    }
    // With perspective the pieces still surround the point.
    view_flags_set(&st, static_cast<int16_t>(VIEW_CLIP_MASK | VIEW_PERSPECTIVE));
    g_pieces.clear();
    matst_createmark(&st, &p, nullptr, MARK_PLUS, 21, collect);
    ASSERT_EQ(g_pieces.size(), 2u);
    const V_SEGM& s = g_pieces[0].u.segm;
    ExpectPointNear({(s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2, (s.start.z + s.end.z) / 2}, p.x, p.y,
                    p.z, 1e-9);
}

TEST_F(Marks, TicksPerKind)
{
    const V_POINT p = {0, 0, 0};
    const V_VECTOR v = {1, 0, 0};
    const struct {
        unsigned short kinds;
        size_t pieces;
    } rows[] = {{TICK_LINE, 1},  {TICK_OPEN_ARROW, 3}, {TICK_CLOSED_ARROW, 4}, {TICK_BROAD_ARROW, 7},
                {TICK_BROAD_ARROW_WIDE, 7}, {TICK_HALF_ARROW, 3}, {TICK_BOX, 5}, {127, 30}};
    for (const auto& r : rows) {
        g_pieces.clear();
        EXPECT_EQ(matst_createtick(&st, &p, &v, nullptr, r.kinds, 20, 10, collect), 0);
        EXPECT_EQ(g_pieces.size(), r.pieces) << r.kinds;
    }
    // The open arrow on the screen: tip 20 pixels along, head base at 15, 5 to each side.
    g_pieces.clear();
    matst_createtick(&st, &p, &v, nullptr, TICK_OPEN_ARROW, 20, 11, collect);
    ASSERT_EQ(g_pieces.size(), 3u);
    const V_POINT tip = screen(g_pieces[0].u.segm.end);
    EXPECT_TRUE(tip.x == 340 && tip.y == 239);
    const V_POINT h1 = screen(g_pieces[1].u.segm.start), h2 = screen(g_pieces[2].u.segm.start);
    EXPECT_TRUE(h1.x == 335 && h2.x == 335);
    EXPECT_EQ(std::fabs(h1.y - h2.y), 10);
    // The broad arrow's outline closes.
    g_pieces.clear();
    matst_createtick(&st, &p, &v, nullptr, TICK_BROAD_ARROW, 20, 10, collect);
    ExpectPointNear(g_pieces.back().u.segm.end, g_pieces.front().u.segm.start.x, g_pieces.front().u.segm.start.y,
                    g_pieces.front().u.segm.start.z, 0);
    EXPECT_EQ(matst_createtick(&st, &p, &v, nullptr, TICK_LINE, 20, 10, nullptr), 0);
    const V_VECTOR zero = {0, 0, 0};
    g_pieces.clear();
    matst_createtick(&st, &p, &zero, nullptr, TICK_LINE, 20, 10, collect);
    EXPECT_TRUE(g_pieces.empty());
}

TEST_F(Marks, TickWidthDirectionAndEndOn)
{
    const V_POINT p = {0, 0, 0};
    const V_VECTOR v = {1, 0, 0};
    // A given width direction across the tick is used; one along the line of
    // sight is replaced by the direction across it.
    const V_VECTOR tilt = {0, std::sqrt(0.5), std::sqrt(0.5)};
    matst_createtick(&st, &p, &v, &tilt, TICK_OPEN_ARROW, 20, 10, collect);
    ASSERT_EQ(g_pieces.size(), 3u);
    EXPECT_GT(std::fabs(g_pieces[1].u.segm.start.z), 0.1);
    g_pieces.clear();
    const V_VECTOR sight = {0, 0, 1};
    matst_createtick(&st, &p, &v, &sight, TICK_OPEN_ARROW, 20, 10, collect);
    ASSERT_EQ(g_pieces.size(), 3u);
    EXPECT_EQ(g_pieces[1].u.segm.start.z, 0.0);
    EXPECT_GT(std::fabs(g_pieces[1].u.segm.start.y), 1.0);

    // Pointing at the viewer: a point with a circle; away: a diagonal cross with a circle.
    g_pieces.clear();
    matst_createtick(&st, &p, &sight, nullptr, TICK_CLOSED_ARROW, 20, 10, collect);
    ASSERT_GT(g_pieces.size(), 2u);
    EXPECT_EQ(len(g_pieces[0].u.segm), 0.0);
    EXPECT_EQ(world_pieces().size(), 1u);
    // The circle's chords lie in the view plane, 5 pixels from the point.
    for (size_t i = 1; i < g_pieces.size(); ++i) {
        EXPECT_EQ(g_pieces[i].status, MATST_UNCLIPPED);
        const V_POINT& e = g_pieces[i].u.segm.end;
        EXPECT_NEAR(std::hypot(e.x, e.y), 5 / 2.4, 1e-9);
        EXPECT_EQ(e.z, 0.0);
    }
    g_pieces.clear();
    const V_VECTOR away = {0, 0, -1};
    matst_createtick(&st, &p, &away, nullptr, TICK_CLOSED_ARROW, 20, 10, collect);
    const std::vector<V_SEGM> w = world_pieces();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(len(w[0]), 2 * 5 / 2.4, 1e-9);
}

}  // namespace
