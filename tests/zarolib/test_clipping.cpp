#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "view_fixture.h"
#include "zarolib/clipping.h"

namespace {

class Clipping : public ViewTest {};

// Liang-Barsky in long double: the part of the segment inside the rectangle
// widened by m on every side, as parameters t0 <= t1; false when none.
bool parametric_clip(double x0, double y0, double x1, double y1, double rx0, double ry0, double rx1,
                     double ry1, double m, long double* t0, long double* t1)
{
    const long double dx = (long double)x1 - x0, dy = (long double)y1 - y0;
    const long double p[4] = {-dx, dx, -dy, dy};
    const long double q[4] = {x0 - (rx0 - m), (rx1 + m) - x0, y0 - (ry0 - m), (ry1 + m) - y0};
    long double a = 0, b = 1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const long double r = q[i] / p[i];
        if (p[i] < 0)
            a = std::max(a, r);
        else
            b = std::min(b, r);
    }
    if (a > b) return false;
    *t0 = a;
    *t1 = b;
    return true;
}

TEST_F(Clipping, ScreenSegmentTable)
{
    const V_S2POINT rect = {0, 0, 100, 100};
    const struct {
        V_SSEGM in;
        short result;
        V_SSEGM out;
    } rows[] = {
        {{{-10, 5}, {10, 5}}, CLIP_CUT, {{0, 5}, {10, 5}}},
        {{{-10, -10}, {-5, 200}}, CLIP_OUTSIDE, {}},
        {{{0, -20}, {0, 120}}, CLIP_CUT, {{0, 0}, {0, 100}}},    // on the left edge, crossing out
        {{{0, 10}, {0, 90}}, CLIP_INSIDE, {{0, 10}, {0, 90}}},   // on the left edge
        {{{100, 100}, {0, 0}}, CLIP_INSIDE, {{100, 100}, {0, 0}}},
        {{{-1, 10}, {-1, 90}}, CLIP_OUTSIDE, {}},                // vertical, left of it
        {{{10, 101}, {90, 101}}, CLIP_OUTSIDE, {}},              // horizontal, above it
        {{{-50, 50}, {150, 50}}, CLIP_CUT, {{0, 50}, {100, 50}}},
        {{{50, 150}, {50, -50}}, CLIP_CUT, {{50, 100}, {50, 0}}},
        {{{-10, 90}, {10, 110}}, CLIP_CUT, {{0, 100}, {0, 100}}}, // through the corner
        {{{-20, 90}, {10, 120}}, CLIP_OUTSIDE, {}},              // past the corner
        {{{-100, -100}, {200, 200}}, CLIP_CUT, {{0, 0}, {100, 100}}},
        // Shallow, out on the left and below: y = 0 at x = 11.8. Moved on from
        // its truncated left crossing (0, -2) the start would land at (21, 0).
        {{{-10, -2}, {99, 8}}, CLIP_CUT, {{11, 0}, {99, 8}}},
        // Products beyond 32 bits: the crossing is still exact.
        {{{-2100000000, -2100000000}, {2100000000, 2100000000}}, CLIP_CUT, {{0, 0}, {100, 100}}},
        {{{-2147483647 - 1, 50}, {2147483647, 50}}, CLIP_CUT, {{0, 50}, {100, 50}}},
        {{{-2000000000, 0}, {2000000000, 100}}, CLIP_CUT, {{0, 50}, {100, 51}}},  // 50.0000025, cut from 100
    };
    for (const auto& r : rows) {
        V_SSEGM out;
        const short got = clip_segm_screen(&rect, &r.in, &out);
        EXPECT_EQ(got, r.result) << r.in.start.x << "," << r.in.start.y;
        if (r.result == CLIP_OUTSIDE || got != r.result) continue;
        EXPECT_EQ(out.start.x, r.out.start.x);
        EXPECT_EQ(out.start.y, r.out.start.y);
        EXPECT_EQ(out.end.x, r.out.end.x);
        EXPECT_EQ(out.end.y, r.out.end.y);
    }
    // The output may be the input.
    V_SSEGM s = {{-10, 5}, {10, 5}};
    EXPECT_EQ(clip_segm_screen(&rect, &s, &s), CLIP_CUT);
    EXPECT_EQ(s.start.x, 0);
}

TEST_F(Clipping, OutcodesBitByBit)
{
    const V_S2POINT rect = {0, 0, 100, 100};
    const V_EWINDOW win = {0, 0, 100, 100};
    const struct {
        int32_t x, y;
        short code;
    } rows[] = {{50, 50, 0}, {0, 100, 0},        {-1, 50, CLIP_LEFT},           {101, 50, CLIP_RIGHT},
                {50, -1, CLIP_BELOW}, {50, 101, CLIP_ABOVE}, {-1, -1, CLIP_LEFT | CLIP_BELOW},
                {101, 101, CLIP_RIGHT | CLIP_ABOVE}};
    for (const auto& r : rows) {
        const V_SPOINT p = {r.x, r.y};
        EXPECT_EQ(clip_code_screen(&rect, &p), r.code);
        const V_POINT2D q = {double(r.x), double(r.y)};
        EXPECT_EQ(clip_code_eye(&win, &q), r.code);
    }
}

// Random segments, half of them crossing the rectangle's boundary, against the
// parametric clipper: the same verdict and ends within a pixel of the exact ones.
TEST_F(Clipping, RandomScreenSegmentsAgreeWithParametricClipper)
{
    const V_S2POINT rect = {20, 10, 659, 489};
    std::mt19937_64 rng(12345);
    std::uniform_int_distribution<int32_t> near_x(-400, 1100), near_y(-400, 900);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    int cut = 0;
    for (int i = 0; i < 100000; ++i) {
        V_SSEGM s;
        if (i % 4 == 3) {
            s = {{any(rng), any(rng)}, {near_x(rng), near_y(rng)}};
        } else {
            s = {{near_x(rng), near_y(rng)}, {near_x(rng), near_y(rng)}};
        }
        if (i % 7 == 0) std::swap(s.start, s.end);
        V_SSEGM out;
        const short r = clip_segm_screen(&rect, &s, &out);
        long double t0, t1;
        const bool inner = parametric_clip(s.start.x, s.start.y, s.end.x, s.end.y, rect.x0, rect.y0, rect.x1,
                                           rect.y1, -1.0, &t0, &t1);
        const bool outer = parametric_clip(s.start.x, s.start.y, s.end.x, s.end.y, rect.x0, rect.y0, rect.x1,
                                           rect.y1, 1.0, &t0, &t1);
        if (inner) {
            ASSERT_NE(r, CLIP_OUTSIDE) << i;
        }
        if (!outer) {
            ASSERT_EQ(r, CLIP_OUTSIDE) << i;
        }
        if (r == CLIP_OUTSIDE) continue;
        for (const V_SPOINT& p : {out.start, out.end}) {
            ASSERT_EQ(clip_code_screen(&rect, &p), 0) << i;
        }
        long double a, b;
        if (!parametric_clip(s.start.x, s.start.y, s.end.x, s.end.y, rect.x0, rect.y0, rect.x1, rect.y1, 0.0, &a,
                             &b))
            continue;  // touches within a pixel only
        if (r == CLIP_INSIDE) {
            ASSERT_TRUE(a == 0 && b == 1) << i;
            continue;
        }
        ++cut;
        const long double dx = (long double)s.end.x - s.start.x, dy = (long double)s.end.y - s.start.y;
        const long double ex[2] = {s.start.x + a * dx, s.start.x + b * dx};
        const long double ey[2] = {s.start.y + a * dy, s.start.y + b * dy};
        const V_SPOINT got[2] = {out.start, out.end};
        for (int k = 0; k < 2; ++k) {
            ASSERT_LE(std::fabs((double)(got[k].x - ex[k])), 1.0) << i;
            ASSERT_LE(std::fabs((double)(got[k].y - ey[k])), 1.0) << i;
        }
    }
    EXPECT_GT(cut, 30000);
}

TEST_F(Clipping, EyeSegments)
{
    const V_EWINDOW win = {-2, -1, 2, 1};
    const struct {
        V_SEGM2D in;
        short result;
        V_SEGM2D out;
    } rows[] = {
        {{{-4, 0}, {4, 0}}, CLIP_CUT, {{-2, 0}, {2, 0}}},
        {{{0, 0}, {1, 0.5}}, CLIP_INSIDE, {{0, 0}, {1, 0.5}}},
        {{{-2, -1}, {2, 1}}, CLIP_INSIDE, {{-2, -1}, {2, 1}}},
        {{{-3, 0}, {-3, 5}}, CLIP_OUTSIDE, {}},
        {{{-3, 0}, {0, 3.5}}, CLIP_OUTSIDE, {}},
        {{{-3, 0}, {0, 1.5}}, CLIP_CUT, {{-2, 0.5}, {-1, 1}}},
        {{{0, -5}, {0.5, 5}}, CLIP_CUT, {{0.2, -1}, {0.3, 1}}},
    };
    for (const auto& r : rows) {
        V_SEGM2D out;
        ASSERT_EQ(clip_segm_eye(&win, &r.in, &out), r.result);
        if (r.result == CLIP_OUTSIDE) continue;
        EXPECT_NEAR(out.start.x, r.out.start.x, 1e-12);
        EXPECT_NEAR(out.start.y, r.out.start.y, 1e-12);
        EXPECT_NEAR(out.end.x, r.out.end.x, 1e-12);
        EXPECT_NEAR(out.end.y, r.out.end.y, 1e-12);
    }
    // Random segments against the parametric clipper; every input ends.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 20000; ++i) {
        V_SEGM2D s = {{u(rng), u(rng)}, {u(rng), u(rng)}};
        if (i % 5 == 0) s.end.x = s.start.x;  // vertical
        if (i % 5 == 1) s.end.y = win.ymax;   // ends on an edge
        V_SEGM2D out;
        const short r = clip_segm_eye(&win, &s, &out);
        long double a, b;
        const bool vis = parametric_clip(s.start.x, s.start.y, s.end.x, s.end.y, win.xmin, win.ymin, win.xmax,
                                         win.ymax, 0.0, &a, &b);
        if (!vis || b - a < 1e-9) {
            if (!vis) {
                EXPECT_EQ(r, CLIP_OUTSIDE) << i;
            }
            continue;
        }
        ASSERT_NE(r, CLIP_OUTSIDE) << i;
        const double dx = s.end.x - s.start.x, dy = s.end.y - s.start.y;
        EXPECT_NEAR(out.start.x, s.start.x + (double)a * dx, 1e-9);
        EXPECT_NEAR(out.start.y, s.start.y + (double)a * dy, 1e-9);
        EXPECT_NEAR(out.end.x, s.start.x + (double)b * dx, 1e-9);
        EXPECT_NEAR(out.end.y, s.start.y + (double)b * dy, 1e-9);
    }
}

TEST_F(Clipping, VolumeCodes)
{
    // Default view: the eye at z = 1000 looking at the origin.
    const struct {
        int16_t flags;
        double z;  // eye z (depth -z)
        short code;
    } rows[] = {
        {VIEW_CLIP_NEAR, 0, CLIP_NEAR},  // at the eye: the near limit is at least the tolerance
        {VIEW_CLIP_NEAR, 5, CLIP_NEAR},  // behind the eye
        {VIEW_CLIP_NEAR, -kLinTol, 0},
        {VIEW_CLIP_FAR, -1000, 0},       // at the target
        {VIEW_CLIP_FAR, -1000.5, CLIP_FAR},
        {VIEW_CLIP_NEAR, -1000.5, 0},
        {0, 0, 0},
        {VIEW_CLIP_MASK, -2000, CLIP_FAR},
    };
    for (const auto& r : rows) {
        view_flags_set(&st, r.flags);
        const V_POINT e = {3, 4, r.z};
        EXPECT_EQ(clip_code_volume(&st, &e), r.code) << r.flags << " " << r.z;
    }
}

TEST_F(Clipping, NearAndFarLimitsFollowTheDepths)
{
    // Target off the plane z = 0: the far limit is distance + far depth.
    V_CAMERA cam = st.view.camera;
    cam.eye = {0, 0, 1200};
    cam.target = {0, 0, 200};
    ASSERT_EQ(view_camera(&st, &cam), 0);
    view_flags_set(&st, VIEW_CLIP_NEAR | VIEW_CLIP_FAR);
    view_depth(&st, 100, 50);  // near limit at depth 100, far at 1050

    const V_POINT a = {10, -20, 1150}, b = {40, 20, 100};  // depths 50 and 1100
    const V_SEGM s = {a, b};
    V_SEGM out;
    ASSERT_EQ(clip_segm_nearfar(&st, &s, &out), CLIP_CUT);
    // The crossings by hand on the segment: depth 100 at t = 50/1050, 1050 at t = 1000/1050.
    auto at = [&](double t) { return V_POINT{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}; };
    const V_POINT p = at(50.0 / 1050), q = at(1000.0 / 1050);
    ExpectPointNear(out.start, p.x, p.y, p.z, 1e-9);
    ExpectPointNear(out.end, q.x, q.y, q.z, 1e-9);
    EXPECT_NEAR(out.start.z, 1100, 1e-9);
    EXPECT_NEAR(out.end.z, 150, 1e-9);

    // Reversed, the same crossings; the output may be the input.
    V_SEGM r = {b, a};
    ASSERT_EQ(clip_segm_nearfar(&st, &r, &r), CLIP_CUT);
    ExpectPointNear(r.start, q.x, q.y, q.z, 1e-9);
    ExpectPointNear(r.end, p.x, p.y, p.z, 1e-9);

    const V_SEGM inside = {{0, 0, 1000}, {5, 5, 300}};
    EXPECT_EQ(clip_segm_nearfar(&st, &inside, &out), CLIP_INSIDE);
    const V_SEGM beyond = {{0, 0, 100}, {5, 5, 120}};
    EXPECT_EQ(clip_segm_nearfar(&st, &beyond, &out), CLIP_OUTSIDE);
    const V_SEGM behind = {{0, 0, 1300}, {5, 5, 1150}};
    EXPECT_EQ(clip_segm_nearfar(&st, &behind, &out), CLIP_OUTSIDE);

    // Near and far exchanged when the near depth lies beyond the far limit.
    view_depth(&st, 1100, 0);  // near 1000, far 1100
    const V_SEGM long_one = {{0, 0, 1200}, {0, 0, -200}};
    ASSERT_EQ(clip_segm_nearfar(&st, &long_one, &out), CLIP_CUT);
    EXPECT_NEAR(out.start.z, 200, 1e-9);
    EXPECT_NEAR(out.end.z, 100, 1e-9);

    // With the depths at 0 the near limit lies a tolerance in front of the eye.
    view_depth(&st, 0, 0);
    ASSERT_EQ(clip_segm_nearfar(&st, &long_one, &out), CLIP_CUT);
    EXPECT_NEAR(out.start.z, 1200 - kLinTol, 1e-9);
    EXPECT_NEAR(out.end.z, 200, 1e-9);
}

TEST_F(Clipping, DispatchByTheClipFlags)
{
    V_SUNION in = {};
    in.segm = {{0, 0, 2000}, {0, 0, 0}};
    in.ssegm = {{-10, 5}, {10, 5}};
    V_SUNION out;
    // The flags matst_init sets clip nothing.
    EXPECT_EQ(clip_segm(&st, &in, &out), CLIP_INSIDE);
    EXPECT_EQ(out.ssegm.start.x, -10);
    EXPECT_EQ(out.segm.start.z, 2000);

    view_flags_set(&st, VIEW_CLIP_VIEWPORT);
    ASSERT_EQ(clip_segm(&st, &in, &out), CLIP_CUT);
    EXPECT_EQ(out.ssegm.start.x, 0);
    EXPECT_EQ(out.segm.start.z, 2000);
    V_SUNION off = in;
    off.ssegm = {{-10, -5}, {-3, 600}};
    EXPECT_EQ(clip_segm(&st, &off, &out), CLIP_OUTSIDE);

    for (int16_t f : {VIEW_CLIP_NEAR, int16_t(VIEW_CLIP_NEAR | VIEW_CLIP_FAR | VIEW_PERSPECTIVE)}) {
        view_flags_set(&st, f);
        ASSERT_EQ(clip_segm(&st, &in, &out), CLIP_CUT);
        EXPECT_NEAR(out.segm.start.z, 1000 - kLinTol, 1e-9);
        EXPECT_EQ(out.ssegm.start.x, -10);
    }
    view_flags_set(&st, VIEW_CLIP_NEAR | VIEW_CLIP_VIEWPORT);
    EXPECT_EQ(clip_segm(&st, &in, &out), CLIP_INSIDE);
}

}  // namespace
