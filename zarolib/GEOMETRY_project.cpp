// Projections of points, stepping along vectors and arcs, extent and containment
// tests, and bounding boxes of the simple curve types.
#include <cmath>

#include "zarolib/GEOMETRY.h"

namespace {

double tol() { return zarotoll.linear; }
double tol_a() { return zarotoll.angular; }

V_POINT offset(const V_POINT* p, const V_VECTOR* v, double t)
{
    V_POINT r;
    project_point_on_vector(p, v, t, &r);
    return r;
}

void box_of_point(const V_POINT* p, V_BOUNDS* b)
{
    b->min = *p;
    b->max = *p;
}

void box_add(const V_POINT* p, V_BOUNDS* b)
{
    if (p->x < b->min.x) b->min.x = p->x;
    if (p->y < b->min.y) b->min.y = p->y;
    if (p->z < b->min.z) b->min.z = p->z;
    if (p->x > b->max.x) b->max.x = p->x;
    if (p->y > b->max.y) b->max.y = p->y;
    if (p->z > b->max.z) b->max.z = p->z;
}

double component(const V_VECTOR* v, int k) { return k == 0 ? v->x : (k == 1 ? v->y : v->z); }

// Angles of start, end and p about n, measured from x0, and the test that p's
// angle lies in [start, end] counter-clockwise (with the angular tolerance).
short angle_in_sweep(const V_POINT* centre, const V_VECTOR* x0, const V_VECTOR* n, const V_POINT* start,
                     const V_POINT* end, const V_POINT* p)
{
    V_VECTOR us, ue, up;
    if (nvector_PP(centre, start, &us) != 0 || nvector_PP(centre, end, &ue) != 0 ||
        nvector_PP(centre, p, &up) != 0)
        return 0;
    const double as = vector_angle(x0, &us, n);
    double ae = vector_angle(x0, &ue, n);
    double ap = vector_angle(x0, &up, n);
    const double a = tol_a();
    if (as > ae) {
        if (as - a > ap) ap += V_TWO_PI;
        ae += V_TWO_PI;
    }
    return (as - a <= ap && ap <= ae + a) ? 1 : 0;
}

// Unit normal of an ellipse's plane.
V_VECTOR ellipse_normal(const V_VECTOR* major, const V_VECTOR* minor)
{
    V_VECTOR n;
    naXb(major, minor, &n);
    return n;
}

// Points of a circle (centre c, radius r, unit normal n) farthest along each world
// axis k: c +- r (e_k - n_k n) / sqrt(1 - n_k^2). Fewer than six when the circle's
// plane is normal to an axis.
int circle_extreme_points(const V_POINT* c, double r, const V_VECTOR* n, V_POINT out[6])
{
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        const double nk = component(n, k);
        // A plane (nearly) normal to the axis has no distinct extreme point along it,
        // and its extent there is below r times the tolerance.
        const double s2 = 1.0 - nk * nk;
        if (s2 <= 0.0 || s2 < tol() * tol()) continue;
        V_VECTOR e = {-nk * n->x, -nk * n->y, -nk * n->z};
        if (k == 0) e.x += 1.0;
        if (k == 1) e.y += 1.0;
        if (k == 2) e.z += 1.0;
        vector_mul(&e, 1.0 / std::sqrt(s2), &e);
        out[count++] = offset(c, &e, r);
        out[count++] = offset(c, &e, -r);
    }
    return count;
}

// Points of an ellipse c + a cos(t) u + b sin(t) v farthest along each world axis k:
// d/dt = 0 at t = atan2(b v_k, a u_k) and that plus pi.
int ellipse_extreme_points(const V_POINT* c, const V_VECTOR* u, const V_VECTOR* v, double a, double b,
                           V_POINT out[6])
{
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        const double ak = a * component(u, k), bk = b * component(v, k);
        if (ak == 0.0 && bk == 0.0) continue;
        const double t = std::atan2(bk, ak);
        for (int s = 0; s < 2; ++s) {
            const double ts = t + s * V_PI;
            const double ca = a * std::cos(ts), sb = b * std::sin(ts);
            out[count++] = {c->x + ca * u->x + sb * v->x, c->y + ca * u->y + sb * v->y,
                            c->z + ca * u->z + sb * v->z};
        }
    }
    return count;
}

}  // namespace

// ---- Projections -------------------------------------------------------------

void project_point_onto_line(const V_POINT* p, const V_LINE* line, V_POINT* out)
{
    V_VECTOR v;
    vector_PL(p, line, &v);
    const V_POINT src = *p;
    out->x = src.x + v.x;
    out->y = src.y + v.y;
    out->z = src.z + v.z;
}

void project_point_onto_plane(const V_POINT* p, const V_PLANE* plane, V_POINT* out)
{
    const V_LINE l = {*p, plane->normal};
    if (intersect_LPl(&l, plane, out) == 0) *out = l.point;
}

short project_point_onto_circle(const V_POINT* p, const V_CIRCLE* circle, V_POINT* out)
{
    const V_PLANE plane = {circle->center, circle->normal};
    V_POINT q;
    project_point_onto_plane(p, &plane, &q);
    V_VECTOR u;
    if (nvector_PP(&q, &circle->center, &u) != 0) return PROJ_AT_CENTRE;
    const V_LINE l = {q, u};
    V_POINT x[2];
    const short k = intersect_LC(&l, circle, x);
    if (k == 2) {
        *out = dist_PP(&x[0], &q) < dist_PP(&x[1], &q) ? x[0] : x[1];
    } else if (k != 0) {
        *out = x[0];
    } else {
        // The in-plane line through the centre always meets the circle; keep a result anyway.
        *out = offset(&circle->center, &u, -std::fabs(circle->radius));
    }
    return 0;
}

void project_point_on_vector(const V_POINT* p, const V_VECTOR* v, double t, V_POINT* out)
{
    const double x = p->x + t * v->x, y = p->y + t * v->y, z = p->z + t * v->z;
    out->x = x;
    out->y = y;
    out->z = z;
}

// Rotate the centre-to-start direction by s / radius about the normal.
void project_point_on_arc(const V_ARC* arc, double length, V_POINT* out)
{
    if (arc->radius == 0.0) {
        // A point-sized arc: every arc length lands on the centre.
        *out = arc->center;
        return;
    }
    const double angle = length / arc->radius;
    V_VECTOR w;
    nvector_PP(&arc->center, &arc->start, &w);
    nvector_rotate(&w, &arc->normal, angle, &w);
    *out = offset(&arc->center, &w, std::fabs(arc->radius));
}

void point_parametric_PP(const V_POINT* p, const V_POINT* q, double t, V_POINT* out)
{
    const V_POINT src = *p;
    const double d = dist_PP(p, q);
    if (d == 0.0) {
        *out = src;
        return;
    }
    V_VECTOR u;
    nvector_PP(p, q, &u);
    *out = offset(&src, &u, d * t);
}

// ---- Extent tests --------------------------------------------------------------

short point_in_segment_extents(const V_SEGM* s, const V_POINT* p)
{
    V_VECTOR u;
    double len;
    nvector_dist_PP(&s->start, &s->end, &u, &len);
    if (len == 0.0) return dist_PP(p, &s->start) == 0.0 ? 1 : 0;
    const V_PLANE at_start = {s->start, u};
    const double a = dist_PPl(p, &at_start);
    return (a >= -tol() && a <= len + tol()) ? 1 : 0;
}

short point_in_arc_extents(const V_ARC* arc, const V_POINT* p)
{
    if (coplaner_PA(p, arc) == 0) return 0;
    if (coincident_points(&arc->start, &arc->end)) return 1;
    V_VECTOR x0;
    nvector_arbitraryaxis(&arc->normal, &x0, nullptr);
    return angle_in_sweep(&arc->center, &x0, &arc->normal, &arc->start, &arc->end, p);
}

// An elliptical arc whose start equals its end is the full ellipse.
short point_in_ellipticalarc_extents(const V_ELLIPTICALARC* ea, const V_POINT* p)
{
    if (coplaner_PEa(p, ea) == 0) return 0;
    if (coincident_points(&ea->start, &ea->end)) return 1;
    const V_VECTOR n = ellipse_normal(&ea->major_axis, &ea->minor_axis);
    return angle_in_sweep(&ea->center, &ea->major_axis, &n, &ea->start, &ea->end, p);
}

short point_within_circle(const V_CIRCLE* c, const V_POINT* p)
{
    if (coplaner_PC(p, c) == 0) return 0;
    const double d = dist_PP(p, &c->center);
    const double r = c->radius;
    if (r + tol() < d) return 0;
    if (d < r - tol()) return 2;
    return 1;
}

// Polar form of the ellipse about its centre: at the polar angle th from the major
// axis the ellipse lies at r(th) = a b / sqrt((b cos th)^2 + (a sin th)^2).
short point_within_ellipse(const V_ELLIPSE* e, const V_POINT* p)
{
    if (coplaner_PE(p, e) == 0) return 0;
    V_VECTOR u;
    if (nvector_PP(p, &e->center, &u) != 0) return 2;
    const V_VECTOR n = ellipse_normal(&e->major_axis, &e->minor_axis);
    // The direction from the centre to p (u points the other way).
    const V_VECTOR out_dir = {-u.x, -u.y, -u.z};
    const double th = vector_angle(&e->major_axis, &out_dir, &n);
    const double a = std::fabs(e->major_radius), b = std::fabs(e->minor_radius);
    const double q = std::hypot(b * std::cos(th), a * std::sin(th));
    const double reach = q == 0.0 ? 0.0 : a * b / q;
    const double d = dist_PP(p, &e->center);
    if (reach + tol() < d) return 0;
    if (d < reach - tol()) return 2;
    return 1;
}

// ---- Bounding boxes --------------------------------------------------------------

void bbox_segment(const V_SEGM* s, V_BOUNDS* out)
{
    const V_SEGM src = *s;
    box_of_point(&src.start, out);
    box_add(&src.end, out);
}

// Exact box of a circle in any plane: its half extent along axis k is r sqrt(1 - n_k^2).
void bbox_circle(const V_CIRCLE* c, V_BOUNDS* out)
{
    V_VECTOR n = c->normal;
    const V_POINT ctr = c->center;
    const double r = std::fabs(c->radius);
    box_of_point(&ctr, out);
    if (real_normalise(&n) != 0) return;
    const double h[3] = {r * std::sqrt(std::fmax(0.0, 1.0 - n.x * n.x)),
                         r * std::sqrt(std::fmax(0.0, 1.0 - n.y * n.y)),
                         r * std::sqrt(std::fmax(0.0, 1.0 - n.z * n.z))};
    out->min = {ctr.x - h[0], ctr.y - h[1], ctr.z - h[2]};
    out->max = {ctr.x + h[0], ctr.y + h[1], ctr.z + h[2]};
}

// Start, end, and the circle's axis-extreme points that lie on the arc.
void bbox_arc(const V_ARC* a, V_BOUNDS* out)
{
    const V_ARC src = *a;
    if (coincident_points(&src.start, &src.end)) {
        V_CIRCLE c;
        convert_A_C(&src, &c);
        bbox_circle(&c, out);
        box_add(&src.start, out);
        return;
    }
    box_of_point(&src.start, out);
    box_add(&src.end, out);
    V_VECTOR n = src.normal;
    if (real_normalise(&n) != 0) return;
    V_POINT ext[6];
    const int k = circle_extreme_points(&src.center, std::fabs(src.radius), &n, ext);
    for (int i = 0; i < k; ++i)
        if (point_in_arc_extents(&src, &ext[i])) box_add(&ext[i], out);
}

// Exact box of an ellipse: the half extent along axis k is sqrt((a u_k)^2 + (b v_k)^2).
void bbox_ellipse(const V_ELLIPSE* e, V_BOUNDS* out)
{
    const V_ELLIPSE src = *e;
    const V_VECTOR& u = src.major_axis;
    const V_VECTOR& v = src.minor_axis;
    const double a = src.major_radius, b = src.minor_radius;
    const double h[3] = {std::hypot(a * u.x, b * v.x), std::hypot(a * u.y, b * v.y),
                         std::hypot(a * u.z, b * v.z)};
    out->min = {src.center.x - h[0], src.center.y - h[1], src.center.z - h[2]};
    out->max = {src.center.x + h[0], src.center.y + h[1], src.center.z + h[2]};
}

// Start, end, and the ellipse's axis-extreme points that lie on the arc.
void bbox_ellipticalarc(const V_ELLIPTICALARC* ea, V_BOUNDS* out)
{
    const V_ELLIPTICALARC src = *ea;
    if (coincident_points(&src.start, &src.end)) {
        V_ELLIPSE e;
        convert_Ea_E(&src, &e);
        bbox_ellipse(&e, out);
        box_add(&src.start, out);
        return;
    }
    box_of_point(&src.start, out);
    box_add(&src.end, out);
    V_POINT ext[6];
    const int k = ellipse_extreme_points(&src.center, &src.major_axis, &src.minor_axis, src.major_radius,
                                         src.minor_radius, ext);
    for (int i = 0; i < k; ++i)
        if (point_in_ellipticalarc_extents(&src, &ext[i])) box_add(&ext[i], out);
}

// Minimum against minimum and maximum against maximum only, so that a box
// whose minimum lies above its maximum (an empty start box) adds nothing.
void bbox_bounds(const V_BOUNDS* a, const V_BOUNDS* b, V_BOUNDS* out)
{
    const V_BOUNDS r = {{std::fmin(a->min.x, b->min.x), std::fmin(a->min.y, b->min.y),
                         std::fmin(a->min.z, b->min.z)},
                        {std::fmax(a->max.x, b->max.x), std::fmax(a->max.y, b->max.y),
                         std::fmax(a->max.z, b->max.z)}};
    *out = r;
}
