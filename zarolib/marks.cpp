// Marks and ticks: small symbols whose size is given in screen pixels and
// turned into world units through the view, so they keep their size on the
// screen whatever the zoom.
#include <cmath>
#include <initializer_list>

#include "zarolib/GEOMETRY.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"

namespace {

// World length of the probe along a direction whose screen length is measured.
constexpr double PROBE_LENGTH = 100.0;
constexpr double QUARTER_PI = 0.7853981633974483;
constexpr double HEAD_BASE = 0.75;  // the base of an arrow's head, as a share of its length

// Screen length of PROBE_LENGTH world units along e at p; false when either
// end falls outside the integer screen range (no length can be had).
bool probe(V_MATRIXSTACK* stack, const V_POINT& p, const V_VECTOR& e, double* length)
{
    V_POINT q, sp, sq;
    project_point_on_vector(&p, &e, PROBE_LENGTH, &q);
    if (matst_transform_point(stack, MATST_WORLD_SCREEN, &p, &sp) != 0 ||
        matst_transform_point(stack, MATST_WORLD_SCREEN, &q, &sq) != 0)
        return false;
    *length = hypotenuse(sq.x - sp.x, sq.y - sp.y);
    return true;
}

// World units of a number of pixels, from a probe's screen length.
double world_units(double pixels, double probe_length) { return pixels * PROBE_LENGTH / probe_length; }

V_POINT at(const V_POINT& p, const V_VECTOR& v, double t)
{
    V_POINT q;
    project_point_on_vector(&p, &v, t, &q);
    return q;
}

void piece(V_OUTPUT_FN fn, const V_POINT& a, const V_POINT& b)
{
    V_SUNION u = {};
    u.segm = {a, b};
    fn(&u, MATST_PIECE);
}

// The closed outline through n points.
void outline(V_OUTPUT_FN fn, const V_POINT* pts, int n)
{
    for (int i = 0; i < n; ++i) piece(fn, pts[i], pts[(i + 1) % n]);
}

// In the plane through p with the normal n; half the size is d world units.
void mark_in_plane(V_MATRIXSTACK* stack, const V_POINT& p, const V_VECTOR& n, unsigned short kinds, double d,
                   V_OUTPUT_FN fn)
{
    V_VECTOR X, Y, Xq, Yq, Xm;
    nvector_arbitraryaxis(&n, &X, &Y);
    nvector_rotate(&X, &n, QUARTER_PI, &Xq);
    nvector_rotate(&Y, &n, QUARTER_PI, &Yq);
    nvector_rotate(&X, &n, -QUARTER_PI, &Xm);
    if (kinds & MARK_POINT) piece(fn, p, p);
    if (kinds & MARK_PLUS) {
        piece(fn, at(p, X, -d), at(p, X, d));
        piece(fn, at(p, Y, -d), at(p, Y, d));
    }
    if (kinds & MARK_CROSS) {
        piece(fn, at(p, Xq, -d), at(p, Xq, d));
        piece(fn, at(p, Yq, -d), at(p, Yq, d));
    }
    if (kinds & MARK_CIRCLE) {
        const V_CIRCLE c = {p, d, n};
        matst_transform_circle(stack, MATST_WORLD_SCREEN, &c, fn);
    }
    if (kinds & MARK_SQUARE) {
        const V_POINT q[4] = {at(p, Xq, -d), at(p, Yq, -d), at(p, Xq, d), at(p, Yq, d)};
        outline(fn, q, 4);
    }
    if (kinds & MARK_TRIANGLE) {
        const V_POINT q[3] = {at(p, Y, d), at(p, Xq, -d), at(p, Xm, d)};
        outline(fn, q, 3);
    }
}

// In the view plane through p, facing the viewer: built in eye coordinates
// around e and carried back to world.
void mark_in_view(V_MATRIXSTACK* stack, const V_POINT& p, const V_POINT& e, unsigned short kinds, double d,
                  V_OUTPUT_FN fn)
{
    auto world = [&](double dx, double dy) {
        const V_POINT q = {e.x + dx, e.y + dy, e.z};
        V_POINT w;
        matst_transform_point(stack, MATST_EYE_WORLD, &q, &w);
        return w;
    };
    const double c = d * std::cos(QUARTER_PI), s = d * std::sin(QUARTER_PI);
    if (kinds & MARK_POINT) piece(fn, p, p);
    if (kinds & MARK_PLUS) {
        piece(fn, world(-d, 0), world(d, 0));
        piece(fn, world(0, -d), world(0, d));
    }
    if (kinds & MARK_CROSS) {
        piece(fn, world(-c, -s), world(c, s));
        piece(fn, world(-c, s), world(c, -s));
    }
    if (kinds & MARK_CIRCLE) {
        const V_CIRCLE circle = {p, d, stack->view.to_eye};
        matst_transform_circle(stack, MATST_MODEL_WORLD, &circle, fn);
    }
    if (kinds & MARK_SQUARE) {
        const V_POINT q[4] = {world(-d, -d), world(d, -d), world(d, d), world(-d, d)};
        outline(fn, q, 4);
    }
    if (kinds & MARK_TRIANGLE) {
        const V_POINT q[3] = {world(d, d), world(-d, d), world(0, -d)};
        outline(fn, q, 3);
    }
}

}  // namespace

short matst_createmark(V_MATRIXSTACK* stack, const V_POINT* point, const V_VECTOR* normal, unsigned short kinds,
                       short size, V_OUTPUT_FN fn)
{
    if (!fn) return 0;
    const V_POINT p = *point;
    double length;
    if (normal) {
        const double half = size / 2;  // whole pixels
        const V_VECTOR n = *normal;
        V_VECTOR X;
        nvector_arbitraryaxis(&n, &X, nullptr);
        if (!probe(stack, p, X, &length) || !(length >= zarotoll.linear)) return 0;
        mark_in_plane(stack, p, n, kinds, world_units(half, length), fn);
        return 0;
    }
    // Measured along the eye x axis at p, and built about p's eye position
    // without the perspective scaling, so that the pieces come back around p.
    const V_VECTOR eye_x = {stack->view.frame.m[0][0], stack->view.frame.m[0][1], stack->view.frame.m[0][2]};
    if (!probe(stack, p, eye_x, &length) || !(length >= zarotoll.linear)) return 0;
    V_POINT e;
    mat_transform_point(&p, &stack->view.view, &e);
    // Facing the viewer, half the size is not rounded to whole pixels.
    mark_in_view(stack, p, e, kinds, world_units(size / 2.0, length), fn);
    return 0;
}

short matst_createtick(V_MATRIXSTACK* stack, const V_POINT* point, const V_VECTOR* direction,
                       const V_VECTOR* width_direction, unsigned short kinds, short length, short width,
                       V_OUTPUT_FN fn)
{
    if (!fn || !direction || modulus(direction) == 0.0) return 0;
    const V_POINT p = *point;
    V_VECTOR v = *direction;
    normalise(&v);
    const V_VECTOR& to_eye = stack->view.to_eye;
    double along;
    if (!probe(stack, p, v, &along)) return 0;
    if (along == 0.0) {
        // Seen end-on: a point with a circle pointing at the viewer, a
        // diagonal cross with a circle pointing away.
        const unsigned short end_on =
            vector_orientation(&v, &to_eye) == 1 ? (MARK_POINT | MARK_CIRCLE) : (MARK_CROSS | MARK_CIRCLE);
        return matst_createmark(stack, &p, nullptr, end_on, width, fn);
    }
    const double L = world_units(length, along);

    V_VECTOR u = {0.0, 0.0, 0.0};
    bool given = false;
    if (width_direction && modulus(width_direction) != 0.0) {
        u = *width_direction;
        normalise(&u);
        const short o = vector_orientation(&u, &to_eye);
        given = o != 1 && o != -1;
    }
    if (!given) naXb(&v, &to_eye, &u);
    double across;
    if (!probe(stack, p, u, &across) || !(across >= zarotoll.linear)) return 0;
    const double w = world_units(width / 2, across);  // whole pixels

    const V_POINT T = at(p, v, L), B = at(p, v, HEAD_BASE * L);
    if (kinds & TICK_LINE) piece(fn, p, T);
    if (kinds & TICK_OPEN_ARROW) {
        piece(fn, p, T);
        piece(fn, at(B, u, w), T);
        piece(fn, at(B, u, -w), T);
    }
    if (kinds & TICK_CLOSED_ARROW) {
        piece(fn, p, B);
        piece(fn, at(B, u, w), T);
        piece(fn, at(B, u, -w), T);
        piece(fn, at(B, u, -w), at(B, u, w));
    }
    for (unsigned short broad : {TICK_BROAD_ARROW, TICK_BROAD_ARROW_WIDE}) {
        if (!(kinds & broad)) continue;
        const double s = broad == TICK_BROAD_ARROW ? w / 2 : w;
        const V_POINT q[7] = {at(p, u, s),     at(B, u, w / 2), at(B, u, w), T,
                              at(B, u, -w),    at(B, u, -w / 2), at(p, u, -s)};
        outline(fn, q, 7);
    }
    if (kinds & TICK_HALF_ARROW) {
        piece(fn, p, T);
        piece(fn, T, at(B, u, w / 2));
        piece(fn, at(B, u, w / 2), B);
    }
    if (kinds & TICK_BOX) {
        piece(fn, p, B);
        piece(fn, at(B, u, w / 2), at(T, u, w / 2));
        piece(fn, at(T, u, w / 2), at(T, u, -w / 2));
        piece(fn, at(T, u, -w / 2), at(B, u, -w / 2));
        piece(fn, at(B, u, -w / 2), at(B, u, w / 2));
    }
    return 0;
}
