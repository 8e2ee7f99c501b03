#include <cmath>
#include <cstring>
#include <limits>

#include "platform/plugin/heapkit.h"
#include "view_fixture.h"
#include "zarolib/clipping.h"
#include "zarolib/matrix.h"

namespace {

class MatrixStack : public ViewTest {};

V_MATRIX translation(double x, double y, double z)
{
    V_MATRIX m;
    const V_POINT p = {x, y, z};
    mat_translate(&m, &p);
    return m;
}

V_POINT through(V_MATRIXSTACK* st, short mode, V_POINT p, short* status = nullptr)
{
    V_POINT out = {-7, -7, -7};
    const short r = matst_transform_point(st, mode, &p, &out);
    if (status) *status = r;
    return out;
}

// Screen factors of the default 640 x 480 viewport with the 200 x 200 window.
constexpr double kSx = 2.4, kTx = 320, kSy = -2.4, kTy = 239;

TEST_F(MatrixStack, DefaultView)
{
    EXPECT_EQ(st.depth, 0);
    EXPECT_EQ(st.pick_offset, 0.0);
    const V_VIEWPORT_3D& v = st.view;
    EXPECT_EQ(v.viewport.x0, 0);
    EXPECT_EQ(v.viewport.y0, 0);
    EXPECT_EQ(v.viewport.x1, 640);
    EXPECT_EQ(v.viewport.y1, 480);
    EXPECT_NEAR(v.window.xmin, -400.0 / 3, 1e-12);
    EXPECT_NEAR(v.window.xmax, 400.0 / 3, 1e-12);
    EXPECT_EQ(v.window.ymin, -100.0);
    EXPECT_EQ(v.window.ymax, 100.0);
    EXPECT_NEAR(v.sx, kSx, 1e-12);
    EXPECT_NEAR(v.sy, kSy, 1e-12);
    EXPECT_NEAR(v.tx, kTx, 1e-9);
    EXPECT_NEAR(v.ty, kTy, 1e-9);
    EXPECT_EQ(v.distance, 1000.0);
    ExpectVectorNear(v.to_eye, 0, 0, 1, 0);
    EXPECT_EQ(v.camera.flags, VIEW_CLIP_MASK);
    EXPECT_NEAR(v.display_scale, 370.0 / 640 * 640 / (800.0 / 3), 1e-12);
    // The view matrix takes the eye to the origin; the copy is what is handed out.
    EXPECT_EQ(std::memcmp(matst_getviewmatrix(&st), &v.view, sizeof(V_MATRIX)), 0);
    EXPECT_EQ(matst_getviewmatrix(&st), &st.view.view_copy);

    short r;
    const V_POINT s = through(&st, MATST_WORLD_SCREEN, {0, 0, 0}, &r);
    EXPECT_EQ(r, 0);
    ExpectPointNear(s, 320, 239, 0, 0);

    V_VIEWPORT_3D copy;
    matst_getviewparam(&st, &copy);
    EXPECT_EQ(std::memcmp(&copy, reinterpret_cast<const unsigned char*>(&st) + 24, 624), 0);

    // The world-to-screen matrix gives the unrounded screen values.
    V_MATRIX ws;
    matst_getwsmatrix(&st, &ws);
    V_POINT p = {10.3, -20.6, 5}, q;
    mat_transform_point(&p, &ws, &q);
    EXPECT_NEAR(q.x, kSx * 10.3 + kTx, 1e-9);
    EXPECT_NEAR(q.y, kSy * -20.6 + kTy, 1e-9);
}

TEST_F(MatrixStack, PushPopConcat)
{
    // Seventeen pushes fit, the eighteenth is refused and changes nothing.
    for (int i = 1; i <= 17; ++i) {
        const V_MATRIX t = translation(i, 0, 0);
        ASSERT_EQ(matst_push(&st, &t), 0) << i;
    }
    EXPECT_EQ(st.depth, 17);
    const V_MATRIX t18 = translation(18, 0, 0);
    EXPECT_EQ(matst_push(&st, &t18), MATST_ERR_FULL);
    EXPECT_EQ(st.depth, 17);
    EXPECT_EQ(matst_concat(&st, &t18, 0, 0), MATST_ERR_FULL);
    // Pops return the most recent first; the identity of the start comes back last.
    for (int i = 17; i >= 1; --i) {
        V_MATRIX out;
        ASSERT_EQ(matst_pop(&st, &out), 0);
        EXPECT_EQ(out.m[3][0], i);
    }
    EXPECT_EQ(st.depth, 0);
    V_MATRIX out;
    matst_pop(&st, &out);
    EXPECT_EQ(out.m[3][0], 0.0);
    EXPECT_EQ(out.m[0][0], 1.0);

    // A pop at depth 0 hands out the current matrix and leaves it in place.
    const V_MATRIX t5 = translation(5, 0, 0);
    matst_replace(&st, &t5);
    matst_pop(&st, &out);
    matst_pop(&st, nullptr);
    V_MATRIX cur;
    matst_get(&st, &cur);
    EXPECT_EQ(cur.m[3][0], 5.0);
    EXPECT_EQ(st.depth, 0);

    // A pushed matrix replaces the current one; pushing the current one itself works.
    ASSERT_EQ(matst_push(&st, &st.block[0]), 0);
    matst_get(&st, &cur);
    EXPECT_EQ(cur.m[3][0], 5.0);
    matst_flush(&st);
    EXPECT_EQ(st.depth, 0);
    matst_get(&st, &cur);
    EXPECT_EQ(cur.m[3][0], 0.0);

    // Order 0 applies the given matrix first (M x C), order 1 last (C x M).
    V_MATRIX rot;
    mat_rotate(&rot, V_HALF_PI, 'Z');
    matst_replace(&st, &rot);
    const V_MATRIX t = translation(1, 0, 0);
    ASSERT_EQ(matst_concat(&st, &t, 0, 1), 0);
    EXPECT_EQ(st.depth, 0);
    ExpectPointNear(through(&st, MATST_MODEL_WORLD, {0, 0, 0}), 0, 1, 0, 1e-15);  // moved, then turned
    ASSERT_EQ(matst_concat(&st, &t, 1, 0), 0);
    EXPECT_EQ(st.depth, 1);
    ExpectPointNear(through(&st, MATST_MODEL_WORLD, {0, 0, 0}), 1, 1, 0, 1e-15);  // then moved again
    matst_pop(&st, nullptr);
    ExpectPointNear(through(&st, MATST_MODEL_WORLD, {0, 0, 0}), 0, 1, 0, 1e-15);
    // Any other mode changes nothing.
    EXPECT_EQ(matst_concat(&st, &t, 0, 7), 0);
    ExpectPointNear(through(&st, MATST_MODEL_WORLD, {0, 0, 0}), 0, 1, 0, 1e-15);
}

TEST_F(MatrixStack, InitFailsCleanlyWithoutMemory)
{
    V_MATRIXSTACK other;
    std::memset(&other, 0xA5, sizeof other);
    zp_heap_fail_at(1, 0);
    EXPECT_EQ(matst_init(&other), MATST_ERR_MEMORY);
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(other.block, nullptr);
    matst_free(&other);
    EXPECT_EQ(other.block, nullptr);
}

TEST_F(MatrixStack, SwapNeedsNoMemory)
{
    V_MATRIXSTACK b;
    ASSERT_EQ(matst_init(&b), 0);
    const V_MATRIX t = translation(3, 0, 0);
    matst_push(&b, &t);
    V_MATRIX* block_a = st.block;
    V_MATRIX* block_b = b.block;
    V_CAMERA cam = b.view.camera;
    cam.eye = {0, 0, 50};
    ASSERT_EQ(view_camera(&b, &cam), 0);

    zp_heap_fail_at(1, 1);  // every allocation refused
    swapMatst(&st, &b);
    zp_heap_fail_at(0, 0);
    EXPECT_EQ(st.block, block_b);
    EXPECT_EQ(b.block, block_a);
    EXPECT_EQ(st.depth, 1);
    EXPECT_EQ(b.depth, 0);
    EXPECT_EQ(st.view.distance, 50.0);
    EXPECT_EQ(b.view.distance, 1000.0);
    swapMatst(&st, &st);
    EXPECT_EQ(st.block, block_b);
    matst_free(&b);
}

TEST_F(MatrixStack, ScreenLimitsAreProcessWide)
{
    const V_SPOINT bad[] = {{0, 600}, {800, -1}};
    for (const V_SPOINT& s : bad) view_limits(&s, 370);
    const V_SPOINT size = {800, 600};
    view_limits(&size, 0);
    view_limits(nullptr, 370);
    V_MATRIXSTACK b;
    ASSERT_EQ(matst_init(&b), 0);
    EXPECT_EQ(b.view.viewport.x1, 640);
    matst_free(&b);

    view_limits(&size, 400);
    // Existing views stay as they were.
    EXPECT_EQ(st.view.viewport.x1, 640);
    ASSERT_EQ(matst_init(&b), 0);
    EXPECT_EQ(b.view.viewport.x1, 800);
    EXPECT_EQ(b.view.viewport.y1, 600);
    EXPECT_NEAR(b.view.display_scale, 400.0 / 800 * 800 / (800.0 / 3), 1e-12);
    matst_free(&b);
}

TEST_F(MatrixStack, Viewports)
{
    const struct {
        V_S2POINT in;
        short result;
        V_S2POINT stored;
    } rows[] = {
        {{400, 300, 100, 50}, 0, {100, 50, 400, 300}},  // reversed corners are ordered
        {{100, 50, 400, 300}, 0, {100, 50, 400, 300}},  // unchanged
        {{10, 10, 10, 300}, VIEW_ERR_VIEWPORT, {100, 50, 400, 300}},  // one pixel wide
        {{10, 10, 300, 10}, VIEW_ERR_VIEWPORT, {100, 50, 400, 300}},
        {{-1, 10, 300, 200}, VIEW_ERR_VIEWPORT, {100, 50, 400, 300}},
        {{10, 10, 11, 11}, 0, {10, 10, 11, 11}},  // one pixel
    };
    for (const auto& r : rows) {
        EXPECT_EQ(view_port(&st, &r.in), r.result);
        const V_S2POINT& v = st.view.viewport;
        EXPECT_EQ(v.x0, r.stored.x0);
        EXPECT_EQ(v.y0, r.stored.y0);
        EXPECT_EQ(v.x1, r.stored.x1);
        EXPECT_EQ(v.y1, r.stored.y1);
    }
    EXPECT_EQ(view_port(nullptr, &rows[0].in), VIEW_ERR_VIEWPORT);

    // The shown window has the viewport's aspect, contains the camera's window
    // and maps its corners onto (x0, y0 - 1) and (x1, y1 - 1).
    const V_S2POINT vp = {100, 40, 500, 140};
    ASSERT_EQ(view_port(&st, &vp), 0);
    const V_EWINDOW& w = st.view.window;
    EXPECT_NEAR((w.ymax - w.ymin) / (w.xmax - w.xmin), 100.0 / 400, 1e-12);
    EXPECT_NEAR(w.xmax - w.xmin, 800.0, 1e-9);
    EXPECT_EQ(w.ymax - w.ymin, 200.0);
    short r;
    ExpectPointNear(through(&st, MATST_EYE_SCREEN, {w.xmin, w.ymax, 0}, &r), 100, 39, 0, 0);
    ExpectPointNear(through(&st, MATST_EYE_SCREEN, {w.xmax, w.ymin, 0}, &r), 500, 139, 0, 0);
}

TEST_F(MatrixStack, ViewportByRatio)
{
    const V_EWINDOW half = {0.25, 0, 0.75, 1};
    EXPECT_EQ(view_port_by_ratio(&st, &half), 0);
    EXPECT_EQ(st.view.viewport.x0, 160);
    EXPECT_EQ(st.view.viewport.x1, 480);
    EXPECT_EQ(st.view.viewport.y1, 480);
    // Ratios lie in 0..1 (not in pixels); a non-number is refused too.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const V_EWINDOW bad[] = {{0, 0, 1.5, 1}, {0, 0, 1, 2}, {-0.1, 0, 1, 1}, {0, nan, 1, 1}, {0, 0, 600, 400}};
    for (const V_EWINDOW& b : bad) {
        EXPECT_EQ(view_port_by_ratio(&st, &b), VIEW_ERR_VIEWPORT);
        EXPECT_EQ(st.view.viewport.x0, 160);
    }
}

TEST_F(MatrixStack, CameraUpVector)
{
    const double s = std::sqrt(0.5);
    const struct {
        V_POINT eye, target;
        V_VECTOR up, expected;
    } rows[] = {
        // Up along the line of sight: the arbitrary-axis y axis of the sight
        // direction (-1, 0, 0) is world z.
        {{10, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
        {{10, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
        // Perpendicular: kept.
        {{0, 0, 10}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        // Tilted: turned into the plane perpendicular to the line of sight.
        {{0, 0, 10}, {0, 0, 0}, {0, s, s}, {0, 1, 0}},
        {{0, 0, 10}, {0, 0, 0}, {0, s, -s}, {0, 1, 0}},
        {{5, 5, 5}, {5, 5, -5}, {0.6, 0, 0.8}, {1, 0, 0}},
    };
    for (const auto& r : rows) {
        V_CAMERA cam = st.view.camera;
        cam.eye = r.eye;
        cam.target = r.target;
        cam.up = r.up;
        ASSERT_EQ(view_camera(&st, &cam), 0);
        ExpectVectorNear(cam.up, r.expected.x, r.expected.y, r.expected.z, 1e-9);
        ExpectVectorNear(st.view.camera.up, r.expected.x, r.expected.y, r.expected.z, 1e-9);
        // The eye maps to the eye origin, the target onto the axis at -distance.
        ExpectPointNear(through(&st, MATST_WORLD_EYE, r.eye), 0, 0, 0, 1e-9);
        ExpectPointNear(through(&st, MATST_WORLD_EYE, r.target), 0, 0, -st.view.distance, 1e-9);
    }
    V_CAMERA cam = st.view.camera;
    cam.target = cam.eye;
    EXPECT_EQ(view_camera(&st, &cam), VIEW_ERR_CAMERA);
    EXPECT_EQ(view_camera(&st, nullptr), VIEW_ERR_CAMERA);
    EXPECT_EQ(view_camera(nullptr, &cam), VIEW_ERR_CAMERA);
    EXPECT_EQ(st.view.distance, 10.0);
}

TEST_F(MatrixStack, PointConversionsAgainstAHandFrame)
{
    const V_POINT eye = {40, -30, 25}, target = {1, 2, 3};
    const double n = std::sqrt(0.86);
    const V_VECTOR up = {0.2 / n, 0.1 / n, 0.9 / n};  // unit, tilted to the line of sight
    V_CAMERA cam = st.view.camera;
    cam.eye = eye;
    cam.target = target;
    cam.up = up;
    ASSERT_EQ(view_camera(&st, &cam), 0);
    const HandFrame f(eye, target, up);
    EXPECT_NEAR(st.view.distance, f.distance, 1e-12);

    const V_POINT pts[] = {{0, 0, 0}, {3.5, -7.25, 11}, {-20, 14, -6}, {1, 2, 3}};
    for (const V_POINT& p : pts) {
        const V_POINT e = f.to_eye(p);
        ExpectPointNear(through(&st, MATST_WORLD_EYE, p), e.x, e.y, e.z, 1e-9);
        ExpectPointNear(through(&st, MATST_EYE_WORLD, e), p.x, p.y, p.z, 1e-9);
        const double X = kSx * e.x + kTx, Y = kSy * e.y + kTy;
        short r;
        const V_POINT s = through(&st, MATST_WORLD_SCREEN, p, &r);
        EXPECT_EQ(r, 0);
        EXPECT_LE(std::fabs(s.x - X), 0.5);
        EXPECT_LE(std::fabs(s.y - Y), 0.5);
        EXPECT_EQ(s.x, std::round(s.x));
        EXPECT_EQ(s.z, 0.0);
        // Perspective: x and y scaled by distance over depth, z kept.
        view_flags_set(&st, static_cast<int16_t>(VIEW_CLIP_MASK | VIEW_PERSPECTIVE));
        const V_POINT pe = through(&st, MATST_WORLD_EYE, p);
        ExpectPointNear(pe, f.distance * e.x / -e.z, f.distance * e.y / -e.z, e.z, 1e-9);
        view_flags_set(&st, VIEW_CLIP_MASK);
    }

    // Screen back to eye and onto the target plane (truncated first).
    const V_POINT scr = {100.9, 50.2, 99};
    const double ex = (100 - kTx) / kSx, ey = (50 - kTy) / kSy;
    ExpectPointNear(through(&st, MATST_SCREEN_EYE, scr), ex, ey, 0, 1e-12);
    const V_POINT w = through(&st, MATST_SCREEN_WORLD, scr);
    const V_POINT expect = f.to_world({ex, ey, -f.distance});
    ExpectPointNear(w, expect.x, expect.y, expect.z, 1e-9);
    ExpectPointNear(through(&st, MATST_WORLD_EYE, w), ex, ey, -f.distance, 1e-9);

    // Mode 1 and 10 go through the current matrix with its homogeneous divide.
    V_MATRIX m = translation(2, 4, 6);
    m.m[3][3] = 2;
    matst_replace(&st, &m);
    ExpectPointNear(through(&st, MATST_MODEL_WORLD, {2, 0, 0}), 2, 2, 3, 1e-15);
    const V_POINT ew = f.to_eye({2, 2, 3});
    ExpectPointNear(through(&st, MATST_MODEL_SCREEN, {2, 0, 0}), std::round(kSx * ew.x + kTx),
                    std::round(kSy * ew.y + kTy), 0, 0);
    ExpectPointNear(through(&st, MATST_WORLD, {1, 2, 3}), 1, 2, 3, 0);
    // Mode 6 and unknown modes leave the output untouched.
    for (short mode : {MATST_SCREEN, short(0), short(11), short(-3)}) {
        short r;
        ExpectPointNear(through(&st, mode, {1, 2, 3}, &r), -7, -7, -7, 0);
        EXPECT_EQ(r, 0);
    }
}

TEST_F(MatrixStack, ScreenRoundingAndRange)
{
    // A square viewport and window: one pixel per eye unit, tx = 100, ty = 99.
    const V_S2POINT vp = {0, 0, 200, 200};
    ASSERT_EQ(view_port(&st, &vp), 0);
    ASSERT_EQ(st.view.sx, 1.0);
    const double big = 3e9, nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double ex;
        short result;
        double X;
    } rows[] = {
        {0.5, 0, 100},        // 100.5: a half goes towards zero
        {0.6, 0, 101},
        {-100.5, 0, 0},       // -0.5
        {-101.5, 0, -1},      // -1.5
        {-101.6, 0, -2},
        {2147481499.0, 0, 2147481599.0},  // the largest accepted
        {2147481500.0, VIEW_ERR_SCREEN, -7},
        {big, VIEW_ERR_SCREEN, -7},
        {-big, VIEW_ERR_SCREEN, -7},
        {nan, VIEW_ERR_SCREEN, -7},
        {inf, VIEW_ERR_SCREEN, -7},
    };
    for (const auto& r : rows) {
        short res;
        const V_POINT s = through(&st, MATST_EYE_SCREEN, {r.ex, 0, 0}, &res);
        EXPECT_EQ(res, r.result) << r.ex;
        EXPECT_EQ(s.x, r.X) << r.ex;
    }
    // The world path fails the same way; mode 10 leaves the world point.
    short res;
    ExpectPointNear(through(&st, MATST_WORLD_SCREEN, {big, 0, 0}, &res), -7, -7, -7, 0);
    EXPECT_EQ(res, VIEW_ERR_SCREEN);
    ExpectPointNear(through(&st, MATST_MODEL_SCREEN, {big, 1, 2}, &res), big, 1, 2, 0);
    EXPECT_EQ(res, VIEW_ERR_SCREEN);
    // Screen input that is no integer of 32 bits is refused.
    for (double v : {nan, inf, 3e9, -2147483649.0}) {
        for (short mode : {MATST_SCREEN_EYE, MATST_SCREEN_WORLD}) {
            ExpectPointNear(through(&st, mode, {v, 0, 0}, &res), -7, -7, -7, 0);
            EXPECT_EQ(res, VIEW_ERR_SCREEN);
        }
    }
    ExpectPointNear(through(&st, MATST_SCREEN_EYE, {-2147483648.5, 99, 0}, &res), -2147483648.0 - 100, 0, 0);
    EXPECT_EQ(res, 0);
}

TEST_F(MatrixStack, WindowsZoomAndPan)
{
    // Zoom in by two about the centre: twice the pixels per world unit.
    const V_EWINDOW zoom = {-400.0 / 6, -50, 400.0 / 6, 50};
    ASSERT_EQ(view_window(&st, &zoom), 0);
    EXPECT_NEAR(st.view.sx, 2 * kSx, 1e-9);
    ExpectPointNear(through(&st, MATST_WORLD_SCREEN, {0, 0, 0}), 320, 239, 0, 0);
    ExpectPointNear(through(&st, MATST_WORLD_SCREEN, {10, 0, 0}), 368, 239, 0, 0);

    // A window off the axis (corners in any order) moves the target onto its centre.
    const V_EWINDOW pan = {100, 100, 0, 0};
    ASSERT_EQ(view_window(&st, &pan), 0);
    ExpectPointNear(st.view.camera.target, 50, 50, 0, 1e-9);
    ExpectPointNear(st.view.camera.eye, 50, 50, 1000, 1e-9);
    EXPECT_EQ(st.view.camera.width, 100.0);
    EXPECT_EQ(st.view.distance, 1000.0);
    ExpectPointNear(through(&st, MATST_WORLD_SCREEN, {50, 50, 0}), 320, 239, 0, 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const V_EWINDOW bad[] = {{0, 0, 2001, 10}, {0, 0, 10, 1e-7}, {0, 0, 0, 10}, {0, 0, nan, 10}};
    for (const V_EWINDOW& b : bad) EXPECT_EQ(view_window(&st, &b), VIEW_ERR_WINDOW);
    EXPECT_EQ(view_window(nullptr, &pan), VIEW_ERR_WINDOW);
    ExpectPointNear(st.view.camera.target, 50, 50, 0, 1e-9);
    // The smallest extent is 1000 / 2147481599.
    const V_EWINDOW tiny = {0, 0, 5e-7, 5e-7};
    EXPECT_EQ(view_window(&st, &tiny), 0);
}

TEST_F(MatrixStack, DepthsAndFlags)
{
    view_depth(&st, 5, 7);
    EXPECT_EQ(st.view.camera.near_depth, 5.0);
    EXPECT_EQ(st.view.camera.far_depth, 7.0);
    view_flags_set(&st, 1);
    EXPECT_EQ(view_flags_get(&st), 1);
    clip_flags_set(&st, VIEW_CLIP_VIEWPORT);
    EXPECT_EQ(view_flags_get(&st), 17);
    view_depth(nullptr, 1, 2);
    view_flags_set(nullptr, 3);
    EXPECT_EQ(view_flags_get(nullptr), 0);
    matst_getviewparam(nullptr, nullptr);
}

}  // namespace
