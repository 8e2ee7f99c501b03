// Operations over two elements and over element lists: carriers of bounded
// elements, the orientation of three points in a view, boxes, intersections
// of a line, a circle or a spline with a list, the parity test of points
// against a closed boundary, and the tangency relation of two elements.
#include "geo_lib/GEO_BITS.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/ellipse.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

void build_compound_type(short n, V_ELEMENT* in, V_ELEMENT* out)
{
    if (!in || !out) return;
    for (short i = 0; i < n; ++i) {
        const V_ELEMENT src = in[i];  // in and out may be the same array
        out[i] = src;
        switch (src.type) {
        case V_ELEM_SEGM:
            out[i].type = V_ELEM_LINE;
            convert_S_L(&src.segm, &out[i].line);
            break;
        case V_ELEM_ARC:
            out[i].type = V_ELEM_CIRCLE;
            convert_A_C(&src.arc, &out[i].circle);
            break;
        case V_ELEM_ELLIPTICALARC:
            out[i].type = V_ELEM_ELLIPSE;
            convert_Ea_E(&src.ellarc, &out[i].ellipse);
            break;
        default:
            break;
        }
    }
}

// The sign of the determinant of the homogeneous eye points (x, y, 1): twice
// the signed area of the triangle as the viewer sees it.
short vertex_orientation(V_MATRIXSTACK* stack, V_POINT* p1, V_POINT* p2, V_POINT* p3)
{
    if (!stack) return 1;
    V_POINT e[3];
    const V_POINT* p[3] = {p1, p2, p3};
    for (int i = 0; i < 3; ++i) {
        e[i] = *p[i];
        matst_transform_point(stack, MATST_WORLD_EYE, p[i], &e[i]);
    }
    const double d = e[0].x * (e[1].y - e[2].y) - e[0].y * (e[1].x - e[2].x) +
                     (e[1].x * e[2].y - e[1].y * e[2].x);
    return dsgn(d);
}

namespace {

// A walk of an element list. It always runs to the list's end, so that the
// callback sees its end; once the walk has failed, the rest is passed over.
struct ListWalk {
    V_ELLIST_FNT fn;
    uint32_t cursor = 0;
    short flag = GEO_ELLIST_FIRST;
    bool failed = false;

    // The next element delivered; false at the end.
    bool next(V_ELEMENT* e)
    {
        for (;;) {
            const short r = fn(e, &cursor, flag, 0);
            flag = GEO_ELLIST_NEXT;
            if (r == GEO_ELLIST_END) return false;
            if (r != GEO_ELLIST_SKIP && !failed) return true;
        }
    }
};

// The element's own box; false for the kinds without one.
bool element_box(V_ELEMENT* e, V_BOUNDS* box)
{
    switch (e->type) {
    case V_ELEM_SEGM: bbox_segment(&e->segm, box); return true;
    case V_ELEM_CIRCLE: bbox_circle(&e->circle, box); return true;
    case V_ELEM_ARC: bbox_arc(&e->arc, box); return true;
    case V_ELEM_ELLIPSE: bbox_ellipse(&e->ellipse, box); return true;
    case V_ELEM_ELLIPTICALARC: bbox_ellipticalarc(&e->ellarc, box); return true;
    case V_ELEM_SPLINE: e->spline.bbox(box); return true;
    case V_ELEM_POLYLINE: e->polyline.bbox(box); return true;
    default: return false;
    }
}

}  // namespace

void bbox_Ellist(V_ELLIST_FNT fn, V_BOUNDS* out)
{
    if (!out) return;
    *out = V_BOUNDS{};
    if (!fn) return;
    V_ELEMENT e;
    ListWalk walk{fn};
    uint32_t boxed = 0;
    while (walk.next(&e)) {
        V_BOUNDS box;
        if (!element_box(&e, &box)) continue;
        if (boxed++ == 0)
            *out = box;
        else
            bbox_bounds(&box, out, out);
    }
}

short point_in_element_extents(V_ELEMENT* element, V_POINT* point)
{
    switch (element->type) {
    case V_ELEM_SEGM: return point_in_segment_extents(&element->segm, point);
    case V_ELEM_ARC: return point_in_arc_extents(&element->arc, point);
    case V_ELEM_ELLIPTICALARC: return point_in_ellipticalarc_extents(&element->ellarc, point);
    case V_ELEM_SPLINE: {
        // The search reads the point while it writes the foot: work on a copy.
        V_POINT p = *point;
        return element->spline.project_point_onto(&p, point, nullptr, nullptr, nullptr);
    }
    default: return 1;
    }
}

// ---- Intersections of two elements and of probes with element lists ---------

namespace {

// Where the work lists of this module are reported as allocated.
constexpr const char* GEO_BITS_SOURCE = "GEO_BITS";
constexpr uint32_t WORK_COUNT = 10;     // points of a work list
constexpr uint32_t COLLECT_COUNT = 100; // crossings collected by a boundary test
// Results of the fixed-size intersections.
constexpr int MAX_SIMPLE_POINTS = 4;

// A VLST of points that frees itself.
struct PointList {
    VLST l;
    bool ok;
    PointList(uint32_t count, short line)
    {
        VLST_clear(&l);
        ok = _VLST_init(&l, sizeof(V_POINT), count, GEO_BITS_SOURCE, line) != 0;
    }
    ~PointList() { _VLST_free(&l, GEO_BITS_SOURCE, __LINE__); }
    PointList(const PointList&) = delete;
    PointList& operator=(const PointList&) = delete;
    // Empties the list; false when its storage was lost on the way.
    bool rewind()
    {
        _VLST_rewind(&l, GEO_BITS_SOURCE, __LINE__);
        return l.next_free != 0;
    }
};

// The set points of a list, positions 1 on.
void read_points(VLST* l, std::vector<V_POINT>* out)
{
    out->clear();
    if (l->next_free == 0) return;
    for (uint32_t i = 1; i < l->next_free; ++i) {
        V_POINT p;
        if (VLST_get(l, i, &p)) out->push_back(p);
    }
}

V_CIRCLE positive(const V_CIRCLE& c)
{
    V_CIRCLE k = c;
    k.radius = std::fabs(c.radius);
    return k;
}

V_VECTOR ellipse_normal(const V_ELLIPSE& e)
{
    V_VECTOR n;
    naXb(&e.major_axis, &e.minor_axis, &n);
    return n;
}

// What a probe (a line, a circle or a spline) meets in one element, before
// any extent test: the points in found order. Polylines go through their own
// intersections, ellipses met by a polyline through their spline form.
// False when a work list could not be used.
struct Probe {
    const V_LINE* line = nullptr;
    const V_CIRCLE* circle = nullptr;  // radius already positive
    Spline* spline = nullptr;
};

// Margin of the quick rejection, in linear tolerances: far beyond what the
// intersections and extent tests accept.
constexpr double MISS_MARGIN = 4.0;

// (q - p) x d for the line (p, d): zero on the line, its length the distance.
V_VECTOR line_moment(const V_LINE& L, const V_POINT& q)
{
    const V_VECTOR w{q.x - L.point.x, q.y - L.point.y, q.z - L.point.z};
    const V_VECTOR& d = L.dir;
    return V_VECTOR{w.y * d.z - w.z * d.y, w.z * d.x - w.x * d.z, w.x * d.y - w.y * d.x};
}

double dot(const V_VECTOR& a, const V_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// True when the line certainly meets nothing of the element: a segment whose
// moments at both ends point the same way (the moment is linear along the
// segment and stays away from 0), a conic whose centre lies farther from
// the line than its largest radius. Saves the full intersection for the many
// elements of a long list that lie apart from the line.
bool line_misses(const V_LINE& L, const V_ELEMENT* e)
{
    const double margin = MISS_MARGIN * zarotoll.linear;
    auto far_from = [&](const V_POINT& c, double r) {
        const V_VECTOR m = line_moment(L, c);
        const double reach = std::fabs(r) + margin;
        return dot(m, m) > reach * reach;
    };
    switch (e->type) {
    case V_ELEM_SEGM: {
        const V_VECTOR a = line_moment(L, e->segm.start), b = line_moment(L, e->segm.end);
        const double aa = dot(a, a), ab = dot(a, b);
        // |m(t)| >= m(t).a / |a| >= min(|a|, a.b / |a|) on the segment.
        return ab > 0.0 && aa > margin * margin && ab * ab > margin * margin * aa;
    }
    case V_ELEM_CIRCLE: return far_from(e->circle.center, e->circle.radius);
    case V_ELEM_ARC: {
        // An arc of at most a half turn lies within half its chord of the
        // chord's middle (its rise is at most half the chord); its ends must
        // lie on its circle for the chord to stand for it.
        const V_ARC& a = e->arc;
        const V_VECTOR u{a.start.x - a.center.x, a.start.y - a.center.y, a.start.z - a.center.z};
        const V_VECTOR w{a.end.x - a.center.x, a.end.y - a.center.y, a.end.z - a.center.z};
        const V_VECTOR uw{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double half_chord = 0.5 * std::sqrt(dot(V_VECTOR{w.x - u.x, w.y - u.y, w.z - u.z},
                                                      V_VECTOR{w.x - u.x, w.y - u.y, w.z - u.z}));
        const double R = std::fabs(a.radius);
        const bool ends_on_circle = std::fabs(std::sqrt(dot(u, u)) - R) <= margin &&
                                    std::fabs(std::sqrt(dot(w, w)) - R) <= margin;
        if (ends_on_circle && dot(uw, a.normal) > 0.0 && half_chord > margin) {
            const V_POINT m{(a.start.x + a.end.x) / 2, (a.start.y + a.end.y) / 2, (a.start.z + a.end.z) / 2};
            return far_from(m, half_chord);
        }
        return far_from(a.center, a.radius);
    }
    case V_ELEM_ELLIPSE: return far_from(e->ellipse.center, e->ellipse.major_radius);
    case V_ELEM_ELLIPTICALARC: return far_from(e->ellarc.center, e->ellarc.major_radius);
    default: return false;
    }
}

bool probe_element(const Probe& pr, V_ELEMENT* e, PointList* work, std::vector<V_POINT>* pts)
{
    pts->clear();
    if (pr.line && line_misses(*pr.line, e)) return true;
    V_POINT X[MAX_SIMPLE_POINTS];
    short k = 0;
    auto take = [&](short count) {
        for (short i = 0; i < count && i < MAX_SIMPLE_POINTS; ++i) pts->push_back(X[i]);
    };
    // Carriers of the bounded kinds.
    V_LINE carrier{};
    V_CIRCLE round{};
    V_ELLIPSE oval{};
    switch (e->type) {
    case V_ELEM_SEGM: convert_S_L(&e->segm, &carrier); break;
    case V_ELEM_LINE: carrier = e->line; break;
    case V_ELEM_CIRCLE: round = positive(e->circle); break;
    case V_ELEM_ARC: convert_A_C(&e->arc, &round); round = positive(round); break;
    case V_ELEM_ELLIPSE: oval = e->ellipse; break;
    case V_ELEM_ELLIPTICALARC: convert_Ea_E(&e->ellarc, &oval); break;
    case V_ELEM_SPLINE:
    case V_ELEM_POLYLINE: break;
    default: return true;
    }

    if (pr.spline) {
        if (!work->rewind()) return false;
        Spline* s = pr.spline;
        switch (e->type) {
        case V_ELEM_SEGM:
        case V_ELEM_LINE: s->intersect(&carrier, &work->l, nullptr); break;
        case V_ELEM_CIRCLE:
        case V_ELEM_ARC: s->intersect(&round, &work->l, nullptr); break;
        case V_ELEM_ELLIPSE:
        case V_ELEM_ELLIPTICALARC: s->intersect(&oval, &work->l, nullptr); break;
        case V_ELEM_SPLINE: s->intersect(&e->spline, &work->l, nullptr); break;
        case V_ELEM_POLYLINE: e->polyline.intersect(s, &work->l, nullptr); break;
        }
        read_points(&work->l, pts);
        return true;
    }

    if (e->type == V_ELEM_SPLINE || e->type == V_ELEM_POLYLINE) {
        if (!work->rewind()) return false;
        V_LINE l = pr.line ? *pr.line : V_LINE{};
        V_CIRCLE c = pr.circle ? *pr.circle : V_CIRCLE{};
        if (e->type == V_ELEM_SPLINE) {
            if (pr.line) e->spline.intersect(&l, &work->l, nullptr);
            else e->spline.intersect(&c, &work->l, nullptr);
        } else {
            if (pr.line) e->polyline.intersect(&l, &work->l, nullptr);
            else e->polyline.intersect(&c, &work->l, nullptr);
        }
        read_points(&work->l, pts);
        return true;
    }

    if (pr.line) {
        switch (e->type) {
        case V_ELEM_SEGM:
        case V_ELEM_LINE: k = intersect_LL(pr.line, &carrier, X); break;
        case V_ELEM_CIRCLE:
        case V_ELEM_ARC: k = intersect_LC(pr.line, &round, X); break;
        default: k = intersect_LEl(pr.line, &oval, X); break;
        }
    } else {
        switch (e->type) {
        case V_ELEM_SEGM:
        case V_ELEM_LINE: k = intersect_LC(&carrier, pr.circle, X); break;
        case V_ELEM_CIRCLE:
        case V_ELEM_ARC: k = intersect_CC(&round, pr.circle, X); break;
        default: k = intersect_CEl(pr.circle, &oval, X); break;
        }
    }
    // A line piercing a circle's plane on the circle (-1) is no crossing here.
    if (k > 0) take(k);
    return true;
}

// Keeps the points that lie within a bounded element, in their order.
void keep_within(V_ELEMENT* e, std::vector<V_POINT>* pts)
{
    if (e->type != V_ELEM_SEGM && e->type != V_ELEM_ARC && e->type != V_ELEM_ELLIPTICALARC) return;
    size_t kept = 0;
    for (size_t i = 0; i < pts->size(); ++i)
        if (point_in_element_extents(e, &(*pts)[i])) (*pts)[kept++] = (*pts)[i];
    pts->resize(kept);
}

// Walks the list and gathers into points what the probe meets in each element.
uint32_t all_intersections(const Probe& pr, V_ELLIST_FNT fn, VLST* points)
{
    PointList work(WORK_COUNT, __LINE__);
    if (!work.ok || !points || !fn) return 0;
    _VLST_rewind(points, GEO_BITS_SOURCE, __LINE__);
    if (points->next_free == 0) return 0;
    uint32_t count = 0;
    V_ELEMENT e;
    ListWalk walk{fn};
    std::vector<V_POINT> pts;
    while (walk.next(&e)) {
        if (!probe_element(pr, &e, &work, &pts)) {
            walk.failed = true;
            continue;
        }
        keep_within(&e, &pts);
        for (const V_POINT& p : pts) {
            if (!_VLST_put(points, count + 1, &p, GEO_BITS_SOURCE, __LINE__)) {
                walk.failed = true;
                break;
            }
            ++count;
        }
    }
    // The walk still runs to its end, so the callback sees its 4.
    return walk.failed ? 0 : count;
}

}  // namespace

uint32_t all_intersections_LEllist(V_LINE* line, V_ELLIST_FNT fn, VLST* points)
{
    if (!line) return 0;
    Probe pr;
    pr.line = line;
    return all_intersections(pr, fn, points);
}

uint32_t all_intersections_CEllist(V_CIRCLE* circle, V_ELLIST_FNT fn, VLST* points)
{
    if (!circle) return 0;
    const V_CIRCLE c = positive(*circle);
    Probe pr;
    pr.circle = &c;
    return all_intersections(pr, fn, points);
}

uint32_t all_intersections_bSpEllist(Spline* spline, V_ELLIST_FNT fn, VLST* points)
{
    if (!spline) return 0;
    // The intersections record their outcome in the spline: the caller's stays as it was.
    Spline s;
    if (!s.assign(*spline)) return 0;
    Probe pr;
    pr.spline = &s;
    return all_intersections(pr, fn, points);
}

namespace {

// Rank of the kinds met by the fixed-size intersections, in the order those
// take their arguments (a line before a circle before an ellipse); -1 others.
int simple_rank(short type)
{
    switch (type) {
    case V_ELEM_LINE: return 0;
    case V_ELEM_CIRCLE: return 1;
    case V_ELEM_ELLIPSE: return 2;
    default: return -1;
    }
}

// Lines, circles and ellipses: the points into X, their number.
short simple_intersection(V_ELEMENT* p, V_ELEMENT* q, V_POINT X[MAX_SIMPLE_POINTS])
{
    if (simple_rank(p->type) > simple_rank(q->type)) std::swap(p, q);
    switch (simple_rank(p->type) * 3 + simple_rank(q->type)) {
    case 0: return intersect_LL(&p->line, &q->line, X);
    case 1: return intersect_LC(&p->line, &q->circle, X);
    case 2: return intersect_LEl(&p->line, &q->ellipse, X);
    case 4: return intersect_CC(&p->circle, &q->circle, X);
    case 5: return intersect_CEl(&p->circle, &q->ellipse, X);
    default: return intersect_ElEl(&p->ellipse, &q->ellipse, X);
    }
}

// A spline or a polyline c with another carrier o, through the curve's own
// intersections (which put the points into the list themselves).
short curve_intersection(V_ELEMENT& c, V_ELEMENT& o, VLST* points, V_BOUNDS* bounds)
{
    if (c.type == V_ELEM_SPLINE) {
        switch (o.type) {
        case V_ELEM_LINE: return c.spline.intersect(&o.line, points, bounds);
        case V_ELEM_CIRCLE: return c.spline.intersect(&o.circle, points, bounds);
        case V_ELEM_ELLIPSE: return c.spline.intersect(&o.ellipse, points, bounds);
        case V_ELEM_SPLINE: return c.spline.intersect(&o.spline, points, bounds);
        default: return 0;
        }
    }
    switch (o.type) {
    case V_ELEM_LINE: return c.polyline.intersect(&o.line, points, bounds);
    case V_ELEM_CIRCLE: return c.polyline.intersect(&o.circle, points, bounds);
    case V_ELEM_SPLINE: return c.polyline.intersect(&o.spline, points, bounds);
    case V_ELEM_POLYLINE: return c.polyline.intersect(&o.polyline, points, bounds);
    case V_ELEM_ELLIPSE: {
        // A polyline meets an ellipse through the ellipse's spline form.
        Spline form;
        if (!ellipse_to_spline(&o.ellipse, &form)) return 0;
        return c.polyline.intersect(&form, points, bounds);
    }
    default: return 0;
    }
}

}  // namespace

short geolib_intersect_any(V_ELEMENT* a, V_ELEMENT* b, VLST* points, V_BOUNDS* bounds)
{
    if (!a || !b || !points) return 0;
    V_ELEMENT w[2] = {*a, *b};
    build_compound_type(2, w, w);
    V_ELEMENT& A = w[0];
    V_ELEMENT& B = w[1];
    // A circle of negative radius meets things as its positive twin.
    if (A.type == V_ELEM_CIRCLE) A.circle = positive(A.circle);
    if (B.type == V_ELEM_CIRCLE) B.circle = positive(B.circle);

    if (simple_rank(A.type) >= 0 && simple_rank(B.type) >= 0) {
        V_POINT X[MAX_SIMPLE_POINTS];
        const short k = simple_intersection(&A, &B, X);
        const short m = static_cast<short>(std::min(std::abs(k), MAX_SIMPLE_POINTS));
        for (short i = 0; i < m; ++i)
            if (!_VLST_put(points, static_cast<uint32_t>(i + 1), &X[i], GEO_BITS_SOURCE, __LINE__)) return 0;
        return k;
    }
    // A polyline meets each of these through its own intersections, a spline
    // each other one through its own.
    const bool a_meets = simple_rank(A.type) >= 0 || A.type == V_ELEM_SPLINE || A.type == V_ELEM_POLYLINE;
    const bool b_meets = simple_rank(B.type) >= 0 || B.type == V_ELEM_SPLINE || B.type == V_ELEM_POLYLINE;
    if (!a_meets || !b_meets) return 0;
    if (A.type == V_ELEM_POLYLINE) return curve_intersection(A, B, points, bounds);
    if (B.type == V_ELEM_POLYLINE) return curve_intersection(B, A, points, bounds);
    if (A.type == V_ELEM_SPLINE) return curve_intersection(A, B, points, bounds);
    return curve_intersection(B, A, points, bounds);
}

// ---- Boundary tests ------------------------------------------------------------

namespace {

// Directions tried, turned in the boundary's plane, when the two halves of
// the line disagree on the parity or the line grazes the boundary (a touch at
// a vertex, a tangent to an arc, a run along an edge). No simple fractions of
// a turn, so a regular boundary cannot put a vertex on every one of them.
constexpr double RETRY_ANGLES[] = {0.2013, -0.4117, 0.6581, -0.9029, 1.1393};

enum class Parity { Inside, Outside, Undecided, NoMemory };

struct BoundaryWork {
    PointList collect{COLLECT_COUNT, __LINE__};
    PointList work{WORK_COUNT, __LINE__};
    bool ok() const { return collect.ok && work.ok; }
};

// The normal of the plane the element spans with p (for a segment) or lies in.
bool element_plane_normal(V_ELEMENT* e, const V_POINT& p, V_VECTOR* n)
{
    V_PLANE pl;
    switch (e->type) {
    case V_ELEM_SEGM:
        if (plane_PPP(&p, &e->segm.start, &e->segm.end, &pl) != PLANE_OK) return false;
        *n = pl.normal;
        return true;
    case V_ELEM_CIRCLE: *n = e->circle.normal; return true;
    case V_ELEM_ARC: *n = e->arc.normal; return true;
    case V_ELEM_ELLIPSE: *n = ellipse_normal(e->ellipse); return true;
    case V_ELEM_ELLIPTICALARC: {
        V_ELLIPSE el;
        convert_Ea_E(&e->ellarc, &el);
        *n = ellipse_normal(el);
        return true;
    }
    case V_ELEM_SPLINE:
        if (!e->spline.plane(&pl)) return false;
        *n = pl.normal;
        return true;
    case V_ELEM_POLYLINE:
        if (!e->polyline.plane(&pl)) return false;
        *n = pl.normal;
        return true;
    default: return false;
    }
}

// Rodrigues' rotation of v about the unit axis k by the angle a.
V_VECTOR rotate_about(const V_VECTOR& v, const V_VECTOR& k, double a)
{
    const double c = std::cos(a), s = std::sin(a), d = real_adotb(&k, &v);
    V_VECTOR kv;
    aXb(&k, &v, &kv);
    V_VECTOR r{v.x * c + kv.x * s + k.x * d * (1 - c), v.y * c + kv.y * s + k.y * d * (1 - c),
               v.z * c + kv.z * s + k.z * d * (1 - c)};
    real_normalise(&r);
    return r;
}

// Whether the line grazes the element: passes through one of its vertices
// (an end, a polyline's corner: also where it runs along an edge) or touches
// a conic (one point with its carrier). Either can spoil the parity of both
// halves at once, so such a line is not trusted while another one can be had.
bool grazes(const V_LINE& L, V_ELEMENT* e, size_t carrier_points)
{
    const double t2 = zarotoll.linear * zarotoll.linear;
    auto on = [&](const V_POINT& q) {
        const V_VECTOR m = line_moment(L, q);
        return dot(m, m) < t2;
    };
    switch (e->type) {
    case V_ELEM_SEGM: return on(e->segm.start) || on(e->segm.end);
    case V_ELEM_CIRCLE:
    case V_ELEM_ELLIPSE: return carrier_points == 1;
    case V_ELEM_ARC: return carrier_points == 1 || on(e->arc.start) || on(e->arc.end);
    case V_ELEM_ELLIPTICALARC: return carrier_points == 1 || on(e->ellarc.start) || on(e->ellarc.end);
    case V_ELEM_SPLINE: {
        V_POINT a, b;
        e->spline.get_start_end_point(&a, &b);
        return on(a) || on(b);
    }
    case V_ELEM_POLYLINE:
        for (uint32_t i = 1; i <= e->polyline.count(); ++i) {
            V_POINT q;
            if (e->polyline.points->get(i, q) && on(q)) return true;
        }
        return false;
    default: return false;
    }
}

struct Ray {
    Parity parity = Parity::Undecided;
    bool grazing = false;
    bool trusted() const { return !grazing && parity != Parity::Undecided; }
};

// One walk along the line (p, v): the crossings with every element, counted
// in front of p and behind it (points within T of the plane through p
// normal to v count as behind). A normal of the boundary's plane is noted
// on the way for the retries.
Ray ray_parity(const V_POINT& p, const V_VECTOR& v, V_ELLIST_FNT fn, BoundaryWork* w, V_VECTOR* normal,
               bool* have_normal)
{
    Ray ray;
    if (!w->collect.rewind()) {
        ray.parity = Parity::NoMemory;
        return ray;
    }
    const V_LINE L{p, v};
    const V_PLANE Q{p, v};
    Probe pr;
    pr.line = &L;
    V_ELEMENT e;
    ListWalk walk{fn};
    std::vector<V_POINT> pts;
    while (walk.next(&e)) {
        if (e.type == V_ELEM_LINE) continue;  // an unbounded line bounds nothing
        if (!*have_normal) *have_normal = element_plane_normal(&e, p, normal);
        if (!probe_element(pr, &e, &w->work, &pts)) {
            walk.failed = true;
            continue;
        }
        if (!ray.grazing && !line_misses(L, &e)) ray.grazing = grazes(L, &e, pts.size());
        keep_within(&e, &pts);
        for (const V_POINT& x : pts)
            if (!_VLST_put(&w->collect.l, w->collect.l.next_free, &x, GEO_BITS_SOURCE, __LINE__)) {
                walk.failed = true;
                break;
            }
    }
    if (walk.failed) {
        ray.parity = Parity::NoMemory;
        return ray;
    }
    // A crossing at the shared end of two elements counts once.
    delete_duplicated_points(&w->collect.l, 0);
    uint32_t front = 0, behind = 0;
    for (uint32_t i = 1; i < w->collect.l.next_free; ++i) {
        V_POINT x;
        if (!VLST_get(&w->collect.l, i, &x)) continue;
        if (dsgn(dist_PPl(&x, &Q)) > 0)
            ++front;
        else
            ++behind;
    }
    const bool f = front % 2 == 1, b = behind % 2 == 1;
    if (front == 0 && behind == 0)
        ray.parity = Parity::Outside;
    else if (f && b)
        ray.parity = Parity::Inside;
    else if (!f && !b)
        ray.parity = Parity::Outside;
    return ray;
}

// The parity test, turned in the boundary's plane while the halves disagree
// or the line grazes the boundary. When no direction can be trusted, the
// first on which the halves agreed decides.
Parity point_parity(const V_POINT& p, const V_VECTOR& v, V_ELLIST_FNT fn, BoundaryWork* w)
{
    V_VECTOR d = v;
    if (real_normalise(&d) != 0) return Parity::Outside;  // no direction, no line
    V_VECTOR normal{};
    bool have_normal = false;
    Ray r = ray_parity(p, d, fn, w, &normal, &have_normal);
    if (r.parity == Parity::NoMemory || r.trusted()) return r.parity;
    Parity fallback = r.parity;
    for (double a : RETRY_ANGLES) {
        if (!have_normal) break;
        r = ray_parity(p, rotate_about(d, normal, a), fn, w, &normal, &have_normal);
        if (r.parity == Parity::NoMemory || r.trusted()) return r.parity;
        if (fallback == Parity::Undecided) fallback = r.parity;
    }
    return fallback == Parity::Undecided ? Parity::Outside : fallback;
}

}  // namespace

short point_in_boundary(V_POINT* p, V_VECTOR* v, V_ELLIST_FNT fn)
{
    if (!p || !v || !fn) return GEO_BOUNDARY_OUTSIDE;
    BoundaryWork w;
    if (!w.ok()) return GEO_BOUNDARY_NO_MEMORY;
    switch (point_parity(*p, *v, fn, &w)) {
    case Parity::Inside: return GEO_BOUNDARY_INSIDE;
    case Parity::NoMemory: return GEO_BOUNDARY_NO_MEMORY;
    default: return GEO_BOUNDARY_OUTSIDE;
    }
}

short points_in_boundary(int32_t n, V_POINT* p, V_VECTOR* v, V_ELLIST_FNT fn)
{
    if (n <= 0 || !p || !v || !fn) return GEO_BOUNDARY_OUTSIDE;
    BoundaryWork w;
    if (!w.ok()) return GEO_BOUNDARY_NO_MEMORY;
    bool inside = false, outside = false;
    for (int32_t i = 0; i < n && !(inside && outside); ++i) {
        const Parity r = point_parity(p[i], v[i], fn, &w);
        if (r == Parity::NoMemory) return GEO_BOUNDARY_NO_MEMORY;
        if (r == Parity::Inside)
            inside = true;
        else
            outside = true;
    }
    if (inside && outside) return GEO_BOUNDARY_MIXED;
    return inside ? GEO_BOUNDARY_INSIDE : GEO_BOUNDARY_OUTSIDE;
}

// ---- Tangency ------------------------------------------------------------------

namespace {

// The direction of an element at q, pointing away from it at an end.
struct EndTangent {
    bool has_direction = false;
    bool at_end = false;
    V_VECTOR d{};
};

EndTangent end_tangent(V_ELEMENT* e, const V_POINT& q)
{
    EndTangent t;
    V_POINT start{}, end{};
    switch (e->type) {
    case V_ELEM_SEGM:
        start = e->segm.start;
        end = e->segm.end;
        nvector_PP(&start, &end, &t.d);
        break;
    case V_ELEM_ARC: {
        V_CIRCLE c;
        convert_A_C(&e->arc, &c);
        nvector_tangent_C(&c, &q, &t.d);
        start = e->arc.start;
        end = e->arc.end;
        break;
    }
    case V_ELEM_SPLINE: {
        e->spline.get_start_end_point(&start, &end);
        double t0 = 0.0, t1 = 0.0;
        e->spline.get_knot_start_end_intervals(&t0, &t1);
        V_POINT at;
        if (!e->spline.point_derivatives(coincident_points(&q, &start) ? t0 : t1, &at, &t.d, nullptr))
            t.d = V_VECTOR{};
        normalise(&t.d);
        break;
    }
    default: return t;
    }
    t.has_direction = true;
    if (coincident_points(&q, &start)) {
        t.d = V_VECTOR{-t.d.x, -t.d.y, -t.d.z};
        t.at_end = true;
    } else if (coincident_points(&q, &end)) {
        t.at_end = true;
    }
    return t;
}

short tangent_relation(V_ELEMENT* a, V_ELEMENT* b, const V_POINT& q)
{
    const EndTangent ta = end_tangent(a, q), tb = end_tangent(b, q);
    if (!ta.has_direction || !tb.has_direction) return GEO_TANGENCY_UNKNOWN;
    const short o = vector_orientation(&ta.d, &tb.d);
    if (o == 3) return GEO_TANGENCY_NONE;
    if (!ta.at_end || !tb.at_end) return GEO_TANGENCY_UNKNOWN;
    return o == -1 ? GEO_TANGENCY_CONTINUES : GEO_TANGENCY_TOUCH;
}

}  // namespace

short tangency_condition(V_ELEMENT* a, V_ELEMENT* b)
{
    if (!a || !b) return GEO_TANGENCY_NONE;
    if (a->type == V_ELEM_SEGM && b->type == V_ELEM_SEGM) return GEO_TANGENCY_NONE;
    PointList work(WORK_COUNT, __LINE__);
    if (!work.ok) {
        zaro_assert_failed_in_line(GEO_BITS_SOURCE, __LINE__);
        return GEO_TANGENCY_NONE;
    }
    const short k = geolib_intersect_any(a, b, &work.l, nullptr);
    std::vector<V_POINT> pts;
    read_points(&work.l, &pts);
    if ((a->type == V_ELEM_SPLINE || b->type == V_ELEM_SPLINE) && k > 0) {
        if (pts.empty()) return GEO_TANGENCY_NONE;
        const short first = tangent_relation(a, b, pts[0]);
        for (size_t i = 1; i < pts.size(); ++i)
            if (tangent_relation(a, b, pts[i]) != first) return GEO_TANGENCY_UNKNOWN;
        return first;
    }
    if (k != 1 || pts.empty()) return GEO_TANGENCY_NONE;
    const EndTangent ta = end_tangent(a, pts[0]), tb = end_tangent(b, pts[0]);
    if (!ta.at_end || !tb.at_end) return GEO_TANGENCY_UNKNOWN;
    return vector_orientation(&ta.d, &tb.d) == -1 ? GEO_TANGENCY_CONTINUES : GEO_TANGENCY_TOUCH;
}
