// Output of elements through the matrix stack: segments and polylines edge by
// edge, circles, arcs and ellipses broken into chords (or screen arcs), each
// piece handed to the caller's function; and the current matrix applied to a
// whole element.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/clipping.h"
#include "zarolib/matrix.h"
#include "zarolib/matrix_view.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"

namespace {

// Angular step search of a circle: from pi/12, doubling while it passes,
// then bisecting between the largest passed and the smallest failed angle
// until a test fails within 100 angular tolerances of the largest passed
// one; at most a quarter turn.
constexpr double STEP_FIRST = 0.2617993877991494;  // pi / 12
constexpr double STEP_BRACKET = 100.0;              // x the angular tolerance
constexpr int STEP_SEARCH_CAP = 64;                 // tests; 12 halvings reach the floor
// No step below a ten-thousandth of a radian (at most 62,832 chords a turn),
// so the chord loop always advances, also with zero limits before a start.
constexpr double STEP_FLOOR = 1e-4;

// Chords of a screen arc: the angle step sqrt(SCREEN_ARC_FACTOR / radius),
// never more than about one chord per pixel of the arc's length.
constexpr double SCREEN_ARC_FACTOR = 0.0002;

// Elliptical arcs: a step below ELLIPSE_MIN_STEP turns into fixed steps of a
// degree; an accepted free step grows by a third.
constexpr double ELLIPSE_MIN_STEP = 0.001;
constexpr double ELLIPSE_FIXED_STEP = 0.017453292519943295;  // pi / 180
constexpr double ELLIPSE_GROWTH = 0.333;
// Free steps are at least ELLIPSE_MIN_STEP and need at most 12 halvings
// each, fixed steps at most 361: the loop ends far below this cap.
constexpr int ELLIPSE_ITERATION_CAP = 200000;

void hand_over(V_OUTPUT_FN fn, V_SUNION* piece, short status)
{
    if (fn) fn(piece, status);
}

V_SPOINT spoint(const V_POINT& p) { return {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; }

// The eye-window path of a world segment whose screen conversion overflowed:
// clipped in eye x and y against the shown window, whose image lies on the
// screen. 2 leaves the screen part as it was.
short eye_window_path(V_MATRIXSTACK* stack, const V_SEGM& w, V_SUNION* piece)
{
    V_POINT a, b;
    matst_transform_point(stack, MATST_WORLD_EYE, &w.start, &a);
    matst_transform_point(stack, MATST_WORLD_EYE, &w.end, &b);
    V_SEGM2D e = {{a.x, a.y}, {b.x, b.y}};
    const short r = clip_segm_eye(&stack->view.window, &e, &e);
    if (r == CLIP_OUTSIDE) return MATST_OUTSIDE;
    V_POINT ea = {e.start.x, e.start.y, 0.0}, eb = {e.end.x, e.end.y, 0.0};
    V_POINT sa, sb;
    // Only a window or point that is no number can fail here.
    if (matst_transform_point(stack, MATST_EYE_SCREEN, &ea, &sa) != 0 ||
        matst_transform_point(stack, MATST_EYE_SCREEN, &eb, &sb) != 0)
        return MATST_OUTSIDE;
    piece->ssegm = {spoint(sa), spoint(sb)};
    return r == CLIP_INSIDE ? MATST_UNCLIPPED : MATST_CLIPPED;
}

// Modes 3 and 10 of a segment: near and far clipping in world coordinates,
// then the screen. Returns -1 when nothing lies within the limits.
short screen_segment(V_MATRIXSTACK* stack, short mode, const V_SEGM& in, V_SUNION* piece)
{
    V_SEGM w = in;
    if (mode == MATST_MODEL_SCREEN) {
        matst_transform_point(stack, MATST_MODEL_WORLD, &in.start, &w.start);
        matst_transform_point(stack, MATST_MODEL_WORLD, &in.end, &w.end);
    }
    short s = MATST_UNCLIPPED;
    if (stack->view.camera.flags & (VIEW_CLIP_NEAR | VIEW_CLIP_FAR)) {
        s = clip_segm_nearfar(stack, &w, &w);
        if (s == CLIP_OUTSIDE) return -1;
    }
    V_POINT a, b;
    const short ra = matst_transform_point(stack, MATST_WORLD_SCREEN, &w.start, &a);
    const short rb = matst_transform_point(stack, MATST_WORLD_SCREEN, &w.end, &b);
    if (ra == 0) piece->ssegm.start = spoint(a);
    if (rb == 0) piece->ssegm.end = spoint(b);
    if (ra == 0 && rb == 0) return s;
    const short e = eye_window_path(stack, w, piece);
    if (e == MATST_OUTSIDE) return MATST_OUTSIDE;
    return (s == MATST_CLIPPED) ? MATST_CLIPPED : e;
}

void emit_segment(V_MATRIXSTACK* stack, short mode, const V_POINT& a, const V_POINT& b, V_OUTPUT_FN fn)
{
    const V_SEGM s = {a, b};
    matst_transform_segment(stack, mode, &s, fn);
}

// Screen position of p by the mode (3 or 10), unrounded.
void screen_position(V_MATRIXSTACK* stack, short mode, const V_POINT& p, double* X, double* Y)
{
    V_POINT w = p, e;
    if (mode == MATST_MODEL_SCREEN) matst_transform_point(stack, MATST_MODEL_WORLD, &p, &w);
    matst_transform_point(stack, MATST_WORLD_EYE, &w, &e);
    *X = stack->view.sx * e.x + stack->view.tx;
    *Y = stack->view.sy * e.y + stack->view.ty;
}

// Screen distance between the images of a and b by the mode (3 or 10): of
// the screen points, or unrounded where they lie beyond the integer range.
double screen_distance(V_MATRIXSTACK* stack, short mode, const V_POINT& a, const V_POINT& b)
{
    V_POINT sa, sb;
    if (matst_transform_point(stack, mode, &a, &sa) == 0 && matst_transform_point(stack, mode, &b, &sb) == 0)
        return hypotenuse(sb.x - sa.x, sb.y - sa.y);
    double ax, ay, bx, by;
    screen_position(stack, mode, a, &ax, &ay);
    screen_position(stack, mode, b, &bx, &by);
    return hypotenuse(bx - ax, by - ay);
}

// A radius rho of the circle (centre, normal) as seen on the screen: the
// longer image of two perpendicular radii in its plane (the image ellipse's
// major semi-axis lies within a factor sqrt 2 of it), so that no view
// direction makes a circle vanish.
double screen_radius(V_MATRIXSTACK* stack, short mode, const V_POINT& centre, const V_VECTOR& normal, double rho)
{
    V_VECTOR X, Y;
    nvector_arbitraryaxis(&normal, &X, &Y);
    V_POINT px, py;
    project_point_on_vector(&centre, &X, rho, &px);
    project_point_on_vector(&centre, &Y, rho, &py);
    const double dx = screen_distance(stack, mode, centre, px);
    const double dy = screen_distance(stack, mode, centre, py);
    return std::isnan(dx) ? dx : std::max(dx, dy);
}

// Does the chord of angle a on a circle of radius r keep within the limits?
bool step_passes(double r, double a)
{
    const V_POINT2D p0 = {r, 0.0}, p1 = {r * std::cos(a), r * std::sin(a)};
    const V_POINT2D pm = {r * std::cos(a / 2.0), r * std::sin(a / 2.0)};
    V_LINE2D chord;
    chord.point = p0;
    if (nvector_PP2D(&p0, &p1, &chord.dir) != 0) return true;  // the points coincide
    if (std::fabs(dist_PL2D(&pm, &chord)) > zarotoll.chord_error) return false;
    const V_VECTOR r0 = {1.0, 0.0, 0.0}, r1 = {std::cos(a), std::sin(a), 0.0};
    return vector_angle(&r0, &r1, nullptr) <= zarotoll.angle_error;
}

double angular_step(double r)
{
    double a = STEP_FIRST, g = 0.0, b = 0.0;
    const double bracket = STEP_BRACKET * zarotoll.angular;
    for (int i = 0; i < STEP_SEARCH_CAP; ++i) {
        if (step_passes(r, a)) {
            if (g == 0.0 || b == 0.0) {
                g = a;
                a *= 2.0;
                if (g > V_HALF_PI) {
                    g = V_HALF_PI;
                    break;
                }
            } else {
                // Only a failed test ends the bisection; the cap bounds a run of passes.
                g = a;
                a += (b - a) / 2.0;
            }
        } else {
            b = a;
            if (g == 0.0) {
                a /= 2.0;
            } else {
                if (b - g < bracket) break;
                a = g + (b - g) / 2.0;
            }
        }
    }
    return std::max(g, STEP_FLOOR);
}

// Chords of an arc in space (a full turn when start and end coincide in
// angle), each through matst_transform_segment with the mode; a last chord
// ends on the exact end point.
void arc_chords(V_MATRIXSTACK* stack, short mode, const V_ARC& arc, V_OUTPUT_FN fn)
{
    const double rho = std::fabs(arc.radius);
    const bool screen = mode == MATST_WORLD_SCREEN || mode == MATST_MODEL_SCREEN;
    const double seen = screen ? screen_radius(stack, mode, arc.center, arc.normal, rho) : rho;
    if (!(seen >= zarotoll.linear) || !std::isfinite(seen)) return;
    const double step = angular_step(seen);

    const V_PLANE plane = {arc.center, arc.normal};
    V_MATRIX to_plane, to_world;
    mat_PlaneWorld(&plane, &to_plane, &to_world);
    V_POINT c, s, e;
    mat_transform_point(&arc.center, &to_plane, &c);
    mat_transform_point(&arc.start, &to_plane, &s);
    mat_transform_point(&arc.end, &to_plane, &e);
    const V_VECTOR2D ds = {s.x - c.x, s.y - c.y}, de = {e.x - c.x, e.y - c.y};
    const double t0 = vector_angle_2D(&ds);
    double t1 = vector_angle_2D(&de);
    if (t1 - t0 <= zarotoll.angular) t1 += V_TWO_PI;
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;

    V_POINT prev = arc.start;
    // The step's floor bounds the count; the angle is taken afresh each time.
    for (long i = 1;; ++i) {
        double t = t0 + static_cast<double>(i) * step;
        if (t > t1) t = t1;
        const V_POINT q_plane = {c.x + rho * std::cos(t), c.y + rho * std::sin(t), c.z};
        V_POINT q;
        mat_transform_point(&q_plane, &to_world, &q);
        emit_segment(stack, mode, prev, q, fn);
        prev = q;
        if (t >= t1) break;
    }
    emit_segment(stack, mode, prev, arc.end, fn);
}

// A circle or arc drawn on the screen: 32-bit screen values; a negative
// radius runs clockwise on the screen.
struct ScreenArc {
    int32_t cx, cy;
    int32_t sx, sy;
    int32_t ex, ey;
    int32_t radius;
};

void draw_screen_arc(const ScreenArc& arc, V_OUTPUT_FN fn)
{
    if (!fn) return;
    // Computed with screen y turned upwards.
    const double H = matst_view::screen_height();
    const V_POINT2D c = {double(arc.cx), H - arc.cy - 1.0};
    const V_POINT2D s = {double(arc.sx), H - arc.sy - 1.0};
    const V_POINT2D e = {double(arc.ex), H - arc.ey - 1.0};
    V_VECTOR2D ds, de;
    nvector_PP2D(&c, &s, &ds);
    nvector_PP2D(&c, &e, &de);
    double a0 = vector_angle_2D(&ds), a1 = vector_angle_2D(&de);
    double r = arc.radius;
    if (r < 0.0) {
        std::swap(a0, a1);
        r = -r;
    }
    double sweep = a1 - a0;
    if (sweep <= zarotoll.angular) sweep += V_TWO_PI;
    const double chords = std::min(sweep * std::sqrt(r / SCREEN_ARC_FACTOR), sweep * r);
    const int64_t n = static_cast<int64_t>(chords) + 1;
    const double step = sweep / static_cast<double>(n);
    const double cs = std::cos(step), sn = std::sin(step);

    // A point beyond the integer range ends no piece.
    bool have_prev = false;
    V_SPOINT prev = {0, 0};
    auto reach = [&](double x, double y) {
        int32_t ix, iy;
        const bool ok = matst_view::screen_integer(x, &ix) && matst_view::screen_integer(y, &iy) &&
                        matst_view::screen_integer(H - 1.0 - iy, &iy);
        if (!ok) {
            have_prev = false;
            return;
        }
        const V_SPOINT p = {ix, iy};
        V_SUNION piece = {};
        piece.ssegm = {have_prev ? prev : p, p};
        fn(&piece, MATST_PIECE);
        prev = p;
        have_prev = true;
    };
    double x = c.x + r * std::cos(a0), y = c.y + r * std::sin(a0);
    reach(x, y);
    for (int64_t i = 0; i < n; ++i) {
        const double dx = x - c.x, dy = y - c.y;
        x = c.x + dx * cs - dy * sn;
        y = c.y + dx * sn + dy * cs;
        reach(x, y);
    }
    reach(c.x + r * std::cos(a1), c.y + r * std::sin(a1));
}

bool screen_point(V_MATRIXSTACK* stack, const V_POINT& p, int32_t* x, int32_t* y)
{
    V_POINT s;
    if (matst_transform_point(stack, MATST_WORLD_SCREEN, &p, &s) != 0) return false;
    *x = static_cast<int32_t>(s.x);
    *y = static_cast<int32_t>(s.y);
    return true;
}

bool screen_values(std::initializer_list<double> in, int32_t* out)
{
    for (double v : in)
        if (!matst_view::screen_integer(v, out++)) return false;
    return true;
}

// A circle or arc facing the viewer, as a screen arc; false when its screen
// record does not fit the integer range.
bool facing_screen_arc(V_MATRIXSTACK* stack, const V_ARC& arc, short orientation, bool full, V_OUTPUT_FN fn)
{
    const double seen = screen_radius(stack, MATST_WORLD_SCREEN, arc.center, arc.normal, std::fabs(arc.radius));
    int32_t r;
    ScreenArc rec;
    if (!matst_view::screen_integer(seen, &r) || !screen_point(stack, arc.center, &rec.cx, &rec.cy)) return false;
    if (full) {
        if (!screen_values({double(rec.cx) + r}, &rec.sx)) return false;
        rec.sy = rec.cy;
        rec.ex = rec.sx;
        rec.ey = rec.sy;
    } else if (!screen_point(stack, arc.start, &rec.sx, &rec.sy) || !screen_point(stack, arc.end, &rec.ex, &rec.ey)) {
        return false;
    }
    rec.radius = full ? r : orientation * r;
    draw_screen_arc(rec, fn);
    return true;
}

}  // namespace

short matst_transform_segment(V_MATRIXSTACK* stack, short mode, const V_SEGM* segment, V_OUTPUT_FN fn)
{
    V_SUNION piece = {};
    short s = MATST_UNCLIPPED;
    switch (mode) {
        case MATST_MODEL_WORLD:
            matst_transform_point(stack, MATST_MODEL_WORLD, &segment->start, &piece.segm.start);
            matst_transform_point(stack, MATST_MODEL_WORLD, &segment->end, &piece.segm.end);
            break;
        case MATST_WORLD:
            piece.segm = *segment;
            break;
        case MATST_SCREEN: {
            int32_t v[4];
            if (!screen_values({segment->start.x, segment->start.y, segment->end.x, segment->end.y}, v))
                return MATST_OUTSIDE;
            piece.ssegm = {{v[0], v[1]}, {v[2], v[3]}};
            break;
        }
        case MATST_WORLD_SCREEN:
        case MATST_MODEL_SCREEN:
            s = screen_segment(stack, mode, *segment, &piece);
            if (s < 0) return MATST_OUTSIDE;
            break;
        default:
            break;
    }
    hand_over(fn, &piece, s);
    return s;
}

short matst_transform_polyline(V_MATRIXSTACK* stack, short mode, unsigned short count, const V_POINT* points,
                               V_OUTPUT_FN fn)
{
    if (count < 2 || !points || !fn) return 0;
    V_SUNION piece = {};
    if (mode == MATST_MODEL_WORLD || mode == MATST_WORLD) {
        V_POINT prev;
        matst_transform_point(stack, mode, &points[0], &prev);
        for (unsigned i = 1; i < count; ++i) {
            V_POINT cur;
            matst_transform_point(stack, mode, &points[i], &cur);
            piece.segm = {prev, cur};
            fn(&piece, MATST_PIECE);
            prev = cur;
        }
        return 0;
    }
    if (mode == MATST_WORLD_SCREEN || mode == MATST_MODEL_SCREEN) {
        V_POINT prev;
        bool prev_ok = matst_transform_point(stack, mode, &points[0], &prev) == 0;
        for (unsigned i = 1; i < count; ++i) {
            V_POINT cur;
            const bool ok = matst_transform_point(stack, mode, &points[i], &cur) == 0;
            V_SUNION p = {};
            short status = MATST_PIECE;
            if (prev_ok && ok) {
                p.ssegm = {spoint(prev), spoint(cur)};
            } else {
                if (prev_ok) p.ssegm.start = spoint(prev);
                if (ok) p.ssegm.end = spoint(cur);
                V_SEGM w = {points[i - 1], points[i]};
                if (mode == MATST_MODEL_SCREEN) {
                    matst_transform_point(stack, MATST_MODEL_WORLD, &points[i - 1], &w.start);
                    matst_transform_point(stack, MATST_MODEL_WORLD, &points[i], &w.end);
                }
                status = eye_window_path(stack, w, &p);
            }
            fn(&p, status);
            prev = cur;
            prev_ok = ok;
        }
        return 0;
    }
    // Modes that fill nothing still hand over one zeroed piece per edge.
    for (unsigned i = 1; i < count; ++i) fn(&piece, MATST_PIECE);
    return 0;
}

short matst_transform_circle(V_MATRIXSTACK* stack, short mode, const V_CIRCLE* circle, V_OUTPUT_FN fn)
{
    V_ARC arc;
    convert_C_A(circle, &arc);  // a full arc from the x axis of the plane's arbitrary axes
    switch (mode) {
        case MATST_WORLD_SCREEN: {
            const short o = vector_orientation(&circle->normal, &stack->view.to_eye);
            if (o == 1 || o == -1) {
                if (!facing_screen_arc(stack, arc, o, true, fn)) arc_chords(stack, mode, arc, fn);
            } else if (o == 2) {
                V_VECTOR n;
                naXb(&circle->normal, &stack->view.to_eye, &n);
                V_POINT a, b;
                project_point_on_vector(&circle->center, &n, std::fabs(circle->radius), &a);
                project_point_on_vector(&circle->center, &n, -std::fabs(circle->radius), &b);
                emit_segment(stack, MATST_WORLD_SCREEN, a, b, fn);
            } else {
                arc_chords(stack, mode, arc, fn);
            }
            break;
        }
        case MATST_SCREEN: {
            int32_t v[4];
            if (!screen_values({circle->center.x, circle->center.y, circle->radius}, v) ||
                !screen_values({double(v[0]) + v[2]}, &v[3]))
                break;
            draw_screen_arc({v[0], v[1], v[3], v[1], v[3], v[1], v[2]}, fn);
            break;
        }
        case MATST_MODEL_WORLD:
        case MATST_WORLD:
        case MATST_MODEL_SCREEN:
            arc_chords(stack, mode, arc, fn);
            break;
        default:
            break;
    }
    return 0;
}

short matst_transform_arc(V_MATRIXSTACK* stack, short mode, const V_ARC* arc, V_OUTPUT_FN fn)
{
    switch (mode) {
        case MATST_WORLD_SCREEN: {
            const short o = vector_orientation(&arc->normal, &stack->view.to_eye);
            if (o == 1 || o == -1) {
                if (!facing_screen_arc(stack, *arc, o, false, fn)) arc_chords(stack, mode, *arc, fn);
            } else if (o == 2) {
                V_SEGM s;
                if (convert_A_S(stack, arc, &s)) emit_segment(stack, MATST_WORLD_SCREEN, s.start, s.end, fn);
            } else {
                arc_chords(stack, mode, *arc, fn);
            }
            break;
        }
        case MATST_SCREEN: {
            int32_t v[7];
            if (!screen_values({arc->center.x, arc->center.y, arc->start.x, arc->start.y, arc->end.x, arc->end.y,
                                arc->radius},
                               v))
                break;
            draw_screen_arc({v[0], v[1], v[2], v[3], v[4], v[5], v[6]}, fn);
            break;
        }
        case MATST_MODEL_WORLD:
        case MATST_WORLD:
        case MATST_MODEL_SCREEN:
            arc_chords(stack, mode, *arc, fn);
            break;
        default:
            break;
    }
    return 0;
}

short convert_A_S(V_MATRIXSTACK* stack, const V_ARC* arc, V_SEGM* out)
{
    const V_VECTOR& to_eye = stack->view.to_eye;
    if (vector_orientation(&arc->normal, &to_eye) != 2) return 0;
    V_VECTOR n;
    naXb(&arc->normal, &to_eye, &n);
    const V_LINE line = {arc->center, n};
    V_CIRCLE circle;
    convert_A_C(arc, &circle);
    V_POINT q[2];
    if (intersect_LC(&line, &circle, q) != 2) return 0;
    const bool on0 = point_in_arc_extents(arc, &q[0]) != 0, on1 = point_in_arc_extents(arc, &q[1]) != 0;
    if (on0 && on1) {
        *out = {q[0], q[1]};
        return 1;
    }
    // The ends seen along the line of sight, on the line (centre, n).
    const V_PLANE sight = {arc->center, to_eye};
    V_POINT ps, pe;
    project_point_onto_plane(&arc->start, &sight, &ps);
    project_point_onto_plane(&arc->end, &sight, &pe);
    if (!on0 && !on1) {
        *out = {ps, pe};
        return 1;
    }
    const V_PLANE across = {arc->center, n};
    const V_POINT cand[3] = {ps, pe, on0 ? q[0] : q[1]};
    int lo = 0, hi = 0;
    double dlo = dist_PPl(&cand[0], &across), dhi = dlo;
    for (int i = 1; i < 3; ++i) {
        const double d = dist_PPl(&cand[i], &across);
        if (d < dlo) {
            dlo = d;
            lo = i;
        }
        if (d > dhi) {
            dhi = d;
            hi = i;
        }
    }
    *out = {cand[lo], cand[hi]};
    return 1;
}

short matst_transform_ellipse(V_MATRIXSTACK* stack, short mode, const V_ELLIPSE* ellipse, V_OUTPUT_FN fn)
{
    V_ELLIPTICALARC ea;
    convert_E_Ea(ellipse, &ea);  // from and to the end of the major axis
    const short full = V_ELEM_ELLIPSE;
    return matst_transform_ellipticalarc(stack, mode, &ea, fn, &full);
}

// Chords by polar angle about the centre: adaptive while the step keeps the
// chord within the chord-error limit and the turn of the direction within
// the angle-error limit, fixed steps of a degree once the step has shrunk
// below ELLIPSE_MIN_STEP.
short matst_transform_ellipticalarc(V_MATRIXSTACK* stack, short mode, const V_ELLIPTICALARC* arc, V_OUTPUT_FN fn,
                                    const short* kind)
{
    const bool full = kind && *kind == V_ELEM_ELLIPSE;
    V_WORKPLANE wp = {};
    wp.origin = arc->center;
    wp.xaxis = arc->major_axis;
    wp.yaxis = arc->minor_axis;
    naXb(&arc->major_axis, &arc->minor_axis, &wp.zaxis);
    V_MATRIX to_plane, to_world;
    mat_WorkPlane_World(&wp, &to_plane, &to_world);
    V_POINT s, e;
    mat_transform_point(&arc->start, &to_plane, &s);
    mat_transform_point(&arc->end, &to_plane, &e);
    V_VECTOR2D ds = {s.x, s.y}, de = {e.x, e.y};
    normalise_2D(&ds);
    normalise_2D(&de);
    double t0 = vector_angle_2D(&ds);
    double t1 = vector_angle_2D(&de);
    if (t1 - t0 <= -zarotoll.angular || full) t1 += V_TWO_PI;
    const double a = arc->major_radius, b = arc->minor_radius;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(a) || !std::isfinite(b)) return 0;

    const double a2 = a * a, b2 = b * b;
    auto point_at = [&](double t, V_POINT* world, V_VECTOR* dir) {
        const double c = std::cos(t), sn = std::sin(t);
        const double rho = std::sqrt(std::fabs(a2 * b2 / (a2 + (b2 - a2) * c * c)));
        const V_POINT p = {rho * c, rho * sn, 0.0};
        mat_transform_point(&p, &to_world, world);
        if (dir) {
            *dir = {-rho * sn, rho * c, 0.0};
            real_normalise(dir);
        }
    };

    double h = (t1 - t0) / 2.0;
    bool fixed = false;
    V_POINT prev = arc->start;
    V_VECTOR d0;
    V_POINT unused;
    point_at(t0, &unused, &d0);
    for (int it = 0; it < ELLIPSE_ITERATION_CAP; ++it) {
        if (!fixed && !(h >= ELLIPSE_MIN_STEP)) {
            fixed = true;
            h = ELLIPSE_FIXED_STEP;
        }
        double tn = t0 + h;
        if (tn > t1) tn = t1;
        V_POINT mid, q;
        V_VECTOR dn;
        point_at((t0 + tn) / 2.0, &mid, nullptr);
        point_at(tn, &q, &dn);
        if (!fixed) {
            V_SEGM chord = {prev, q};
            if (!chord_tolerance_in_limits(&chord, &mid, zarotoll.chord_error) ||
                !angular_tolerance_in_limits(&d0, &dn, zarotoll.angle_error)) {
                h /= 2.0;
                continue;
            }
        }
        emit_segment(stack, mode, prev, q, fn);
        prev = q;
        t0 = tn;
        d0 = dn;
        if (!fixed) h += ELLIPSE_GROWTH * h;
        if (tn >= t1) break;
    }
    emit_segment(stack, mode, prev, arc->end, fn);
    return 0;
}

// ---- The current matrix applied to an element --------------------------------------

short matst_transform_element(V_MATRIXSTACK* stack, const V_ELEMENT* in, V_ELEMENT* out)
{
    const short type = in->type;
    V_MATRIX M = stack->block[0];
    const bool mirrors = mat_determinant(&M) < 0.0;
    auto point = [&](const V_POINT& p, V_POINT* o) { mat_transform_point(&p, &M, o); };
    auto vector = [&](const V_VECTOR& v, V_VECTOR* o) { mat_transform_vector(&v, &M, o); };
    auto reverse = [](V_VECTOR* v) { vector_mul(v, -1.0, v); };

    switch (type) {
        case V_ELEM_POINT: {
            const V_POINT p = in->point;
            *out = *in;
            point(p, &out->point);
            return 1;
        }
        case V_ELEM_SEGM: {
            const V_SEGM s = in->segm;
            *out = *in;
            point(s.start, &out->segm.start);
            point(s.end, &out->segm.end);
            return 1;
        }
        case V_ELEM_LINE: {
            const V_LINE l = in->line;
            *out = *in;
            point(l.point, &out->line.point);
            vector(l.dir, &out->line.dir);
            return 1;
        }
        case V_ELEM_CIRCLE: {
            const V_CIRCLE c = in->circle;
            *out = *in;
            V_VECTOR X;
            nvector_arbitraryaxis(&c.normal, &X, nullptr);
            point(c.center, &out->circle.center);
            vector(c.normal, &out->circle.normal);
            mat_transform_radius(c.radius, &M, &X, &out->circle.radius);
            return 1;
        }
        case V_ELEM_ARC: {
            const V_ARC a = in->arc;
            *out = *in;
            V_VECTOR X;
            nvector_arbitraryaxis(&a.normal, &X, nullptr);
            point(a.center, &out->arc.center);
            vector(a.normal, &out->arc.normal);
            mat_transform_radius(a.radius, &M, &X, &out->arc.radius);
            point(a.start, &out->arc.start);
            point(a.end, &out->arc.end);
            // A mirror turns the sense of the arc: the reversed normal keeps it
            // running from start to end.
            if (mirrors) reverse(&out->arc.normal);
            return 1;
        }
        case V_ELEM_ELLIPSE:
        case V_ELEM_ELLIPTICALARC: {
            // An ellipse's fields are the elliptical arc's first ones.
            V_ELLIPTICALARC ea;
            std::memcpy(&ea, in->value, type == V_ELEM_ELLIPSE ? sizeof(V_ELLIPSE) : sizeof ea);
            *out = *in;
            point(ea.center, &out->ellarc.center);
            vector(ea.major_axis, &out->ellarc.major_axis);
            vector(ea.minor_axis, &out->ellarc.minor_axis);
            // Each semi-axis is measured along its own axis as it was: the
            // transformed axis would measure another diameter.
            mat_transform_radius(ea.major_radius, &M, &ea.major_axis, &out->ellarc.major_radius);
            mat_transform_radius(ea.minor_radius, &M, &ea.minor_axis, &out->ellarc.minor_radius);
            if (type == V_ELEM_ELLIPTICALARC) {
                point(ea.start, &out->ellarc.start);
                point(ea.end, &out->ellarc.end);
            }
            return 1;
        }
        case V_ELEM_TEXT: {
            const V_TEXT t = in->text;
            *out = *in;
            point(t.point, &out->text.point);
            vector(t.normal, &out->text.normal);
            vector(t.dir, &out->text.dir);
            if (mirrors) reverse(&out->text.normal);
            // Width along the baseline, height across it in the text's plane.
            V_VECTOR across;
            naXb(&t.normal, &t.dir, &across);
            mat_transform_radius(t.width, &M, &t.dir, &out->text.width);
            mat_transform_radius(t.height, &M, &across, &out->text.height);
            return 1;
        }
        case V_ELEM_SPLINE:
            *out = *in;
            out->spline.mat_transform(&M);
            return 1;
        case V_ELEM_POLYLINE:
            *out = *in;
            out->polyline.mat_transform(&M);
            return 1;
        case V_ELEM_USERDEF: {
            // The output's own clone of the class object, so the input stays.
            const uint32_t id = in->userdef.GetID();
            UserDefElement* object = in->userdef.GetClassPtr();
            *out = *in;
            out->userdef.Set(id, object);
            UserDefElement* mine = out->userdef.GetClassPtr();
            if (mine) {
                mine->SaveToStruct(mine->GetBuffer());
                mine->mat_transform(&M);
            }
            return 1;
        }
        default:
            *out = *in;
            return 0;
    }
}
