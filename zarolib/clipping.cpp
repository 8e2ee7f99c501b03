// Clipping against the limits of a view. The rectangle clippers are
// Cohen-Sutherland: an end outside moves onto the boundary its outcode names
// until both codes are 0 or share a bit.
#include "zarolib/clipping.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "zarolib/matrix_view.h"
#include "zarolib/numeric.h"

namespace {

// In exact arithmetic an end moves at most twice: onto an x boundary, then
// onto a y boundary (or the reverse), after which it is inside or the
// segment is rejected. Rounding can leave it a hair outside; it is then
// placed on the rectangle instead of moving again.
constexpr int MOVES_PER_END = 2;

constexpr uint64_t QUOTIENT_CAP = uint64_t(1) << 33;  // beyond any 32-bit coordinate difference
constexpr double EXACT_DOUBLE_PRODUCT = 4503599627370496.0;  // 2^52

template <class T>
inline short outcode(T x, T y, T x0, T y0, T x1, T y1)
{
    short c = 0;
    if (x < x0)
        c |= CLIP_LEFT;
    else if (x > x1)
        c |= CLIP_RIGHT;
    if (y < y0)
        c |= CLIP_BELOW;
    else if (y > y1)
        c |= CLIP_ABOVE;
    return c;
}

// trunc(a * b / c), exactly, for differences a, b, c of 32-bit values (c not
// 0). Below 2^52 the product is exact in a double and the rounded quotient
// truncates to the exact one (its error stays below 1 / |c|, the least
// distance of a non-integer quotient from an integer); above, the product
// of the magnitudes (< 2^64) is divided in unsigned 64 bits.
inline int64_t mul_div(int64_t a, int64_t b, int64_t c)
{
    const double p = static_cast<double>(a) * static_cast<double>(b);
    if (std::fabs(p) < EXACT_DOUBLE_PRODUCT) return static_cast<int64_t>(p / static_cast<double>(c));
    const uint64_t ua = a < 0 ? uint64_t(0) - uint64_t(a) : uint64_t(a);
    const uint64_t ub = b < 0 ? uint64_t(0) - uint64_t(b) : uint64_t(b);
    const uint64_t uc = c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
    uint64_t q = ua * ub / uc;
    if (q > QUOTIENT_CAP) q = QUOTIENT_CAP;
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);
    return negative ? -int64_t(q) : int64_t(q);
}

int32_t clamp32(int64_t v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

int32_t add_clamped(int32_t v, int64_t d)
{
    return clamp32(int64_t(v) + d, INT32_MIN, INT32_MAX);
}

// Moves a screen end onto the boundary its code names. The crossing is taken
// from the end's input position o (dx, dy of the input), so the truncations of
// earlier moves do not add up.
void move_screen_end(const V_S2POINT& r, short code, const V_SPOINT& o, int64_t dx, int64_t dy,
                     V_SPOINT* p)
{
    if (code & CLIP_LEFT) {
        p->y = add_clamped(o.y, mul_div(int64_t(r.x0) - o.x, dy, dx));
        p->x = r.x0;
    } else if (code & CLIP_RIGHT) {
        p->y = add_clamped(o.y, mul_div(int64_t(r.x1) - o.x, dy, dx));
        p->x = r.x1;
    } else if (code & CLIP_BELOW) {
        p->x = add_clamped(o.x, mul_div(int64_t(r.y0) - o.y, dx, dy));
        p->y = r.y0;
    } else {
        p->x = add_clamped(o.x, mul_div(int64_t(r.y1) - o.y, dx, dy));
        p->y = r.y1;
    }
}

// Moves an end with the code c onto the rectangle, the other end's code
// being other; false as soon as the two codes share a bit (nothing inside).
bool move_onto_rect(const V_S2POINT& r, short c, short other, int64_t dx, int64_t dy, V_SPOINT* p)
{
    const V_SPOINT origin = *p;
    for (int moves = 0; c != 0; ++moves) {
        if (c & other) return false;
        // A move needs a slope across the boundary; dx (dy) is not 0 when an
        // end lies left or right (below or above) and the other does not.
        const bool across_x = (c & (CLIP_LEFT | CLIP_RIGHT)) != 0;
        if (moves < MOVES_PER_END && (across_x ? dx : dy) != 0) {
            move_screen_end(r, c, origin, dx, dy, p);
        } else {
            p->x = clamp32(p->x, r.x0, r.x1);
            p->y = clamp32(p->y, r.y0, r.y1);
        }
        c = outcode<int32_t>(p->x, p->y, r.x0, r.y0, r.x1, r.y1);
    }
    return true;
}

// Moves an eye end onto the boundary its code names, with the slope of the
// current ends p and q.
void move_eye_end(const V_EWINDOW& w, short code, const V_POINT2D& q, V_POINT2D* p)
{
    const double dx = q.x - p->x, dy = q.y - p->y;
    if (code & CLIP_LEFT) {
        p->y += (w.xmin - p->x) * dy / dx;
        p->x = w.xmin;
    } else if (code & CLIP_RIGHT) {
        p->y += (w.xmax - p->x) * dy / dx;
        p->x = w.xmax;
    } else if (code & CLIP_BELOW) {
        p->x += (w.ymin - p->y) * dx / dy;
        p->y = w.ymin;
    } else {
        p->x += (w.ymax - p->y) * dx / dy;
        p->y = w.ymax;
    }
}

double clamp_double(double v, double lo, double hi)
{
    if (!(v >= lo)) return lo;  // a lost coordinate lands on the edge as well
    return v > hi ? hi : v;
}

// Near and far limits as depths from the eye: the near limit is never at or
// behind the eye; the far limit lies the far depth beyond the target.
void depth_limits(V_MATRIXSTACK* stack, double* near_limit, double* far_limit)
{
    const V_CAMERA& c = stack->view.camera;
    double n = c.near_depth;
    if (!(n > zarotoll.linear)) n = zarotoll.linear;
    double f = stack->view.distance + c.far_depth;
    if (n > f) std::swap(n, f);
    *near_limit = n;
    *far_limit = f;
}

short volume_code(int16_t flags, double depth, double near_limit, double far_limit)
{
    short c = 0;
    if ((flags & VIEW_CLIP_NEAR) && depth < near_limit) c |= CLIP_NEAR;
    if ((flags & VIEW_CLIP_FAR) && depth > far_limit) c |= CLIP_FAR;
    return c;
}

// The point of s at depth d on the line of sight, d1 and d2 the depths of its
// ends (world to eye is affine, so depth is linear along the segment).
V_POINT at_depth(const V_SEGM& s, double d1, double d2, double d)
{
    const double t = (d - d1) / (d2 - d1);
    return {s.start.x + t * (s.end.x - s.start.x), s.start.y + t * (s.end.y - s.start.y),
            s.start.z + t * (s.end.z - s.start.z)};
}

}  // namespace

void clip_flags_set(V_MATRIXSTACK* stack, int16_t flags)
{
    view_flags_set(stack, static_cast<int16_t>(flags | (view_flags_get(stack) & ~VIEW_CLIP_MASK)));
}

short clip_code_screen(const V_S2POINT* rect, const V_SPOINT* point)
{
    return outcode<int32_t>(point->x, point->y, rect->x0, rect->y0, rect->x1, rect->y1);
}

short clip_code_eye(const V_EWINDOW* window, const V_POINT2D* point)
{
    return outcode<double>(point->x, point->y, window->xmin, window->ymin, window->xmax, window->ymax);
}

short clip_code_volume(V_MATRIXSTACK* stack, const V_POINT* eye_point)
{
    double n, f;
    depth_limits(stack, &n, &f);
    return volume_code(stack->view.camera.flags, -eye_point->z, n, f);
}

short clip_segm_screen(const V_S2POINT* rect, const V_SSEGM* in, V_SSEGM* out)
{
    const V_S2POINT r = *rect;
    V_SSEGM s = *in;
    const short c1 = outcode<int32_t>(s.start.x, s.start.y, r.x0, r.y0, r.x1, r.y1);
    const short c2 = outcode<int32_t>(s.end.x, s.end.y, r.x0, r.y0, r.x1, r.y1);
    if ((c1 | c2) == 0) {
        *out = s;
        return CLIP_INSIDE;
    }
    const int64_t dx = int64_t(s.end.x) - s.start.x;
    const int64_t dy = int64_t(s.end.y) - s.start.y;
    // The start first, until it is inside, then the end.
    const bool inside = move_onto_rect(r, c1, c2, dx, dy, &s.start) && move_onto_rect(r, c2, 0, dx, dy, &s.end);
    *out = s;
    return inside ? CLIP_CUT : CLIP_OUTSIDE;
}

short clip_segm_eye(const V_EWINDOW* window, const V_SEGM2D* in, V_SEGM2D* out)
{
    const V_EWINDOW w = *window;
    V_SEGM2D s = *in;
    short c[2] = {clip_code_eye(&w, &s.start), clip_code_eye(&w, &s.end)};
    if ((c[0] | c[1]) == 0) {
        *out = s;
        return CLIP_INSIDE;
    }
    int moves[2] = {0, 0};
    V_POINT2D* ends[2] = {&s.start, &s.end};
    while (c[0] | c[1]) {
        if (c[0] & c[1]) {
            *out = s;
            return CLIP_OUTSIDE;
        }
        const int k = c[0] ? 0 : 1;
        V_POINT2D* p = ends[k];
        const V_POINT2D& q = *ends[1 - k];
        const bool across_x = (c[k] & (CLIP_LEFT | CLIP_RIGHT)) != 0;
        const double span = across_x ? q.x - p->x : q.y - p->y;
        if (moves[k] < MOVES_PER_END && span != 0.0) {
            move_eye_end(w, c[k], q, p);
            ++moves[k];
        } else {
            p->x = clamp_double(p->x, w.xmin, w.xmax);
            p->y = clamp_double(p->y, w.ymin, w.ymax);
        }
        c[k] = clip_code_eye(&w, p);
    }
    *out = s;
    return CLIP_CUT;
}

// Each end in front of the near limit (beyond the far limit) moves to where
// the segment crosses the plane of that limit, perpendicular to the line of sight.
short clip_segm_nearfar(V_MATRIXSTACK* stack, const V_SEGM* in, V_SEGM* out)
{
    const V_SEGM s = *in;
    V_POINT e1, e2;
    matst_transform_point(stack, MATST_WORLD_EYE, &s.start, &e1);
    matst_transform_point(stack, MATST_WORLD_EYE, &s.end, &e2);
    double n, f;
    depth_limits(stack, &n, &f);
    const int16_t flags = stack->view.camera.flags;
    const double d1 = -e1.z, d2 = -e2.z;
    const short c1 = volume_code(flags, d1, n, f), c2 = volume_code(flags, d2, n, f);
    if (c1 & c2) {
        *out = s;
        return CLIP_OUTSIDE;
    }
    if ((c1 | c2) == 0) {
        *out = s;
        return CLIP_INSIDE;
    }
    // The codes differ, so the depths d1 and d2 differ.
    V_SEGM r = s;
    if (c1) r.start = at_depth(s, d1, d2, c1 == CLIP_NEAR ? n : f);
    if (c2) r.end = at_depth(s, d1, d2, c2 == CLIP_NEAR ? n : f);
    *out = r;
    return CLIP_CUT;
}

short clip_segm(V_MATRIXSTACK* stack, const V_SUNION* in, V_SUNION* out)
{
    *out = *in;
    const int k = view_flags_get(stack) & VIEW_CLIP_MASK;
    if (k == VIEW_CLIP_VIEWPORT) return clip_segm_screen(&stack->view.viewport, &out->ssegm, &out->ssegm);
    if (k == VIEW_CLIP_NEAR || k == VIEW_CLIP_FAR || k == (VIEW_CLIP_NEAR | VIEW_CLIP_FAR))
        return clip_segm_nearfar(stack, &out->segm, &out->segm);
    return CLIP_INSIDE;
}
