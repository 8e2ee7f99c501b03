#include "zarolib/polyline.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/bspline.h"
#include "zarolib/curve_shared.h"
#include "zarolib/matrix.h"
#include "zarolib/v_elem.h"
#include "zarolib/valloc.h"

static const char* const POLYLINE_SOURCE = "polyline";

namespace {

using curve_shared::grow_box;
using curve_shared::on_circle;

constexpr double FAR_AWAY = 1e255;
// The intersection workers test segment by segment below these point counts
// and halve the polyline above them.
constexpr uint32_t LINE_HALVING_POINTS = 30;
constexpr uint32_t CIRCLE_HALVING_POINTS = 15;
constexpr uint32_t POLYLINE_HALVING_POINTS = 15;
constexpr uint32_t RESULT_CAPACITY = 10;
// The polyline primitive of the output counts its points in 16 bits.
constexpr size_t OUTPUT_MAX_POINTS = 65535;
// A degree-1 spline counts its control points in 16 bits: longer polylines
// meet a spline in pieces.
constexpr size_t SPLINE_MAX_POINTS = 32000;
// Projections closer than this many linear tolerances collapse onto a point.
constexpr double COLLAPSE_TOLERANCES = 10.0;

double tol() { return zarotoll.linear; }

// The set points in order (holes skipped).
std::vector<V_POINT> set_points(const List<V_POINT>* l)
{
    std::vector<V_POINT> out;
    if (!l) return out;
    const uint32_t n = l->next_free();
    out.reserve(n);
    for (uint32_t p = 1; p < n; ++p) {
        V_POINT pt;
        if (l->get(p, pt)) out.push_back(pt);
    }
    return out;
}

V_POINT lerp(const V_POINT& a, const V_POINT& b, double f)
{
    return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

V_POINT centre(const V_BOUNDS& b)
{
    return {(b.min.x + b.max.x) / 2.0, (b.min.y + b.max.y) / 2.0, (b.min.z + b.max.z) / 2.0};
}

double polygon_length(const std::vector<V_POINT>& p, bool closed)
{
    double L = 0.0;
    for (size_t i = 1; i < p.size(); ++i) L += real_dist_PP(&p[i - 1], &p[i]);
    if (closed && p.size() > 1) L += real_dist_PP(&p.back(), &p.front());
    return L;
}

// Makes the result list empty, setting it up when it has no storage.
short empty_result(VLST* out)
{
    if (!out) return 0;
    if (out->next_free == 0) return VLST_init(out, sizeof(V_POINT), RESULT_CAPACITY);
    VLST_rewind(out);
    return 1;
}

void append(VLST* out, const V_POINT& p)
{
    VLST_put(out, out->next_free, &p);
}

// The line of a segment; 0 for a segment without length.
bool segment_line(const V_POINT& a, const V_POINT& b, V_LINE* line)
{
    line->point = a;
    return nvector_PP(&a, &b, &line->dir) == 0;
}

// A binary tree over the points of a polyline: each node covers a run of
// points and the box around them; the children are its two halves, which
// share the middle point. Leaves hold at most the worker's number of points,
// so every segment lies in exactly one leaf.
struct RangeTree {
    struct Node {
        uint32_t first, last;  // 0-based, inclusive
        V_BOUNDS box;
        int left, right;       // -1 for a leaf
    };
    const std::vector<V_POINT>& pts;
    std::vector<Node> nodes;

    RangeTree(const std::vector<V_POINT>& p, uint32_t leaf_points) : pts(p)
    {
        if (p.empty()) return;
        nodes.reserve(2 * (p.size() / std::max<uint32_t>(1, leaf_points / 2) + 1));
        build(0, static_cast<uint32_t>(p.size() - 1), leaf_points);
    }
    uint32_t count(int node) const { return nodes[node].last - nodes[node].first + 1; }
    bool leaf(int node) const { return nodes[node].left < 0; }

private:
    int build(uint32_t first, uint32_t last, uint32_t leaf_points)
    {
        const int id = static_cast<int>(nodes.size());
        nodes.push_back({first, last, {}, -1, -1});
        if (last - first + 1 <= leaf_points) {
            V_BOUNDS b{pts[first], pts[first]};
            for (uint32_t i = first + 1; i <= last; ++i) grow_box(&b, pts[i]);
            nodes[id].box = b;
            return id;
        }
        const uint32_t mid = first + (last - first) / 2;
        const int l = build(first, mid, leaf_points);
        const int r = build(mid, last, leaf_points);
        V_BOUNDS b = nodes[l].box;
        grow_box(&b, nodes[r].box.min);
        grow_box(&b, nodes[r].box.max);
        nodes[id].box = b;
        nodes[id].left = l;
        nodes[id].right = r;
        return id;
    }
};

// The points of the polyline as a chain of segments: the first point again
// at the end when closed.
std::vector<V_POINT> chain(const List<V_POINT>* l, short closed)
{
    std::vector<V_POINT> p = set_points(l);
    if (closed && p.size() > 1) p.push_back(p.front());
    return p;
}

void line_worker(const RangeTree& t, int node, const V_LINE& line, VLST* out)
{
    const RangeTree::Node& nd = t.nodes[node];
    if (!intersect_LB(&line, &nd.box, nullptr)) return;
    if (coincident_points(&nd.box.min, &nd.box.max)) {
        append(out, centre(nd.box));
        return;
    }
    if (!t.leaf(node) && t.count(node) > LINE_HALVING_POINTS) {
        line_worker(t, nd.left, line, out);
        line_worker(t, nd.right, line, out);
        return;
    }
    for (uint32_t i = nd.first; i < nd.last; ++i) {
        V_LINE sl;
        if (!segment_line(t.pts[i], t.pts[i + 1], &sl)) continue;
        V_POINT p;
        const V_SEGM s{t.pts[i], t.pts[i + 1]};
        if (intersect_LL(&line, &sl, &p) && point_in_segment_extents(&s, &p)) append(out, p);
    }
}

void circle_worker(const RangeTree& t, int node, const V_CIRCLE& circle, const V_BOUNDS& cbox, VLST* out)
{
    const RangeTree::Node& nd = t.nodes[node];
    if (!overlap_BB(&nd.box, &cbox)) return;
    if (coincident_points(&nd.box.min, &nd.box.max)) {
        // A run shrunk to a point meets the circle only when it lies on it.
        const V_POINT c = centre(nd.box);
        if (on_circle(circle, c)) append(out, c);
        return;
    }
    if (!t.leaf(node) && t.count(node) > CIRCLE_HALVING_POINTS) {
        circle_worker(t, nd.left, circle, cbox, out);
        circle_worker(t, nd.right, circle, cbox, out);
        return;
    }
    for (uint32_t i = nd.first; i < nd.last; ++i) {
        V_LINE sl;
        if (!segment_line(t.pts[i], t.pts[i + 1], &sl)) continue;
        V_POINT p[2];
        const short r = intersect_LC(&sl, &circle, p);
        const int found = r < 0 ? 1 : r;  // -1: the segment's line pierces the circle's plane on it
        const V_SEGM s{t.pts[i], t.pts[i + 1]};
        for (int j = 0; j < found; ++j)
            if (point_in_segment_extents(&s, &p[j])) append(out, p[j]);
    }
}

void segment_pairs(const RangeTree& A, int a, const RangeTree& B, int b, VLST* out)
{
    const RangeTree::Node& na = A.nodes[a];
    const RangeTree::Node& nb = B.nodes[b];
    for (uint32_t i = na.first; i < na.last; ++i) {
        V_LINE la;
        if (!segment_line(A.pts[i], A.pts[i + 1], &la)) continue;
        const V_SEGM sa{A.pts[i], A.pts[i + 1]};
        V_BOUNDS ba{sa.start, sa.start};
        grow_box(&ba, sa.end);
        for (uint32_t j = nb.first; j < nb.last; ++j) {
            const V_SEGM sb{B.pts[j], B.pts[j + 1]};
            V_BOUNDS bb{sb.start, sb.start};
            grow_box(&bb, sb.end);
            if (!overlap_BB(&ba, &bb)) continue;
            V_LINE lb;
            if (!segment_line(sb.start, sb.end, &lb)) continue;
            V_POINT p;
            if (intersect_LL(&la, &lb, &p) && point_in_segment_extents(&sa, &p) &&
                point_in_segment_extents(&sb, &p))
                append(out, p);
        }
    }
}

// Halves the one with more points (A on a tie) and goes on with the other
// one first, as long as either has more than the threshold.
void pair_worker(const RangeTree& A, int a, const RangeTree& B, int b, VLST* out)
{
    if (!overlap_BB(&A.nodes[a].box, &B.nodes[b].box)) return;
    const uint32_t ca = A.count(a), cb = B.count(b);
    if (ca > POLYLINE_HALVING_POINTS || cb > POLYLINE_HALVING_POINTS) {
        if (ca >= cb && !A.leaf(a)) {
            pair_worker(B, b, A, A.nodes[a].left, out);
            pair_worker(B, b, A, A.nodes[a].right, out);
            return;
        }
        if (!B.leaf(b)) {
            pair_worker(A, a, B, B.nodes[b].left, out);
            pair_worker(A, a, B, B.nodes[b].right, out);
            return;
        }
    }
    segment_pairs(A, a, B, b, out);
}

}  // namespace

Polyline::Polyline(const Polyline& other) : GeoObject(other), closed(other.closed), points(nullptr)
{
    if (other.points) copy_points(other.points);
}

Polyline& Polyline::operator=(const Polyline& other)
{
    if (this == &other) return *this;
    closed = other.closed;
    if (other.points) {
        copy_points(other.points);
    } else {
        delete points;
        points = nullptr;
    }
    return *this;
}

Polyline::~Polyline() { delete points; }

// Capacity and growth step are the source's next free position plus one;
// unset positions are dropped. On failure the old list stays.
short Polyline::copy_points(const List<V_POINT>* source)
{
    uint32_t n = source->next_free();
    List<V_POINT>* fresh = zp_heap_may_allocate() ? new (std::nothrow) List<V_POINT>(n + 1)
                                                  : nullptr;
    if (!fresh) return 0;
    for (uint32_t p = 1; p < n; ++p) {
        V_POINT pt;
        if (source->get(p, pt) && !fresh->append(pt)) {
            delete fresh;
            return 0;
        }
    }
    delete points;
    points = fresh;
    return 1;
}

short Polyline::create(List<V_POINT>* source, short closed_flag)
{
    if (!source || source->next_free() <= 1) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    if (!copy_points(source)) return 0;
    closed = closed_flag ? 1 : 0;
    return 1;
}

// Replaces the list by a fresh one holding the given points; 0 (list kept)
// when it cannot be had.
static short take_points(List<V_POINT>*& list, const std::vector<V_POINT>& pts)
{
    const uint32_t n = static_cast<uint32_t>(pts.size());
    List<V_POINT>* fresh = zp_heap_may_allocate() ? new (std::nothrow) List<V_POINT>(n + 1) : nullptr;
    if (!fresh) return 0;
    for (const V_POINT& p : pts)
        if (!fresh->append(p)) {
            delete fresh;
            return 0;
        }
    delete list;
    list = fresh;
    return 1;
}

void Polyline::DebugOutput(char* title)
{
    if (!points) {
        debug_printf("Polyline empty !!!\n");
        return;
    }
    const int n = static_cast<int>(count());
    const char* kind = closed ? "close" : "open";
    if (title)
        debug_printf("Polyline %s %s with %d points\n", title, kind, n);
    else
        debug_printf("Polyline %s with %d points\n", kind, n);
    for (int i = 1; i <= n; ++i) {
        V_POINT p;
        if (points->get(static_cast<uint32_t>(i), p))
            debug_printf("%d - %3.3lf,%3.3lf,%3.3lf\n", i, p.x, p.y, p.z);
        else
            debug_printf("Point %d deleted \n", i);
    }
}

void Polyline::bbox(V_BOUNDS* box) const
{
    if (!box) return;
    box->min = {FAR_AWAY, FAR_AWAY, FAR_AWAY};
    box->max = {-FAR_AWAY, -FAR_AWAY, -FAR_AWAY};
    const std::vector<V_POINT> p = set_points(points);
    if (p.empty()) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return;
    }
    for (const V_POINT& q : p) grow_box(box, q);
}

short Polyline::coplaner(V_WORKPLANE* workplane) const
{
    if (!workplane) return 0;
    V_PLANE pl{workplane->origin, workplane->zaxis};
    return coplaner(&pl);
}

short Polyline::coplaner(V_PLANE* plane) const
{
    if (!points || !plane) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    for (const V_POINT& p : set_points(points))
        if (dist_PPl(&p, plane) != 0.0) return 0;
    return 1;
}

short Polyline::frenet_frame(double t, V_FRENET_FRAME* frame)
{
    if (!frame) return 0;
    *frame = V_FRENET_FRAME{};
    frame->param = t;
    V_VECTOR d1{0.0, 0.0, 0.0}, d2{0.0, 0.0, 0.0};
    if (!point_derivatives(t, &frame->point, &d1, &d2)) return 0;
    const double speed = real_modulus(&d1);
    if (speed == 0.0) return 1;
    V_VECTOR cross;
    aXb(&d1, &d2, &cross);
    frame->curvature = real_modulus(&cross) / (speed * speed * speed);
    frame->tangent = d1;
    real_normalise(&frame->tangent);
    if (frame->curvature == 0.0) return 1;
    V_VECTOR n2 = d2;
    real_normalise(&n2);
    naXb(&frame->tangent, &n2, &frame->binormal);
    naXb(&frame->binormal, &frame->tangent, &frame->normal);
    return 1;
}

short Polyline::get_points(List<V_POINT>* target)
{
    if (!target) return 0;
    target->rewind();
    const std::vector<V_POINT> p = set_points(points);
    for (const V_POINT& q : p) target->append(q);
    return static_cast<short>(std::min<size_t>(p.size(), 32767));
}

short Polyline::get_start_end_point(V_POINT* start, V_POINT* end)
{
    const std::vector<V_POINT> p = set_points(points);
    if (!points || p.empty() || (!closed && p.size() < 2)) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    if (start) *start = p.front();
    if (end) *end = closed ? p.front() : p.back();
    return 1;
}

// Vertex or segment of parameter t: each segment takes the share 1/s. On a
// vertex (fraction below the linear tolerance) the segment is the one ending
// there, the first one for vertex 1. 0 outside [0, 1] or below two points.
static bool map_parameter(const std::vector<V_POINT>& p, short closed, double t, V_POINT* at,
                          V_SEGM* segment)
{
    const size_t n = p.size();
    if (!(t >= 0.0 && t <= 1.0) || n < 2) return false;
    const size_t s = closed ? n : n - 1;
    auto vertex = [&](size_t i) -> const V_POINT& { return p[(i - 1) % n]; };  // 1-based, wraps
    if (t < zarotoll.knot) {
        *at = p[0];
        *segment = {p[0], p[1]};
        return true;
    }
    const double ts = t * static_cast<double>(s);
    size_t k = static_cast<size_t>(std::floor(ts));
    if (k > s) k = s;
    const double f = ts - static_cast<double>(k);
    if (f < tol()) {
        // On vertex k + 1 (vertex 1 again at the end of a closed polyline).
        if (k == 0) {
            *at = p[0];
            *segment = {p[0], p[1]};
            return true;
        }
        if (!closed && k + 1 > n) return false;
        *at = vertex(k + 1);
        *segment = {vertex(k), vertex(k + 1)};
        return true;
    }
    if (!closed && k + 2 > n) return false;
    *segment = {vertex(k + 1), vertex(k + 2)};
    *at = lerp(segment->start, segment->end, f);
    return true;
}

void Polyline::get_virtual_parametric_point(double t, V_POINT* point, double* own)
{
    V_POINT at;
    V_SEGM seg;
    if (!map_parameter(set_points(points), closed, t, &at, &seg)) return;
    if (point) *point = at;
    if (own) *own = t;
}

// Sum of the segments between the parameters of the two points' feet (the
// whole polyline without them); 0 when a foot or a split cannot be had.
double Polyline::length(V_POINT* from, V_POINT* to)
{
    if (set_points(points).empty()) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0.0;
    }
    Polyline copy(*this);
    if (!copy.points) return 0.0;
    double t1 = 0.0, t2 = 1.0;
    if (from && !project_point_onto(from, nullptr, nullptr, &t1, nullptr)) return 0.0;
    if (to && !project_point_onto(to, nullptr, nullptr, &t2, nullptr)) return 0.0;
    // The later of the two points is the end of the stretch.
    V_POINT* later = to;
    if (t1 > t2) {
        std::swap(t1, t2);
        later = from;
    }
    if (!copy.split(t1, nullptr, &copy)) return 0.0;
    if (later && !copy.project_point_onto(later, nullptr, nullptr, &t2, nullptr)) return 0.0;
    if (!copy.split(t2, &copy, nullptr)) return 0.0;
    return polygon_length(set_points(copy.points), copy.closed != 0);
}

short Polyline::matst_transform(V_MATRIXSTACK* stack, short mode, V_OUTPUT_FN callback)
{
    const std::vector<V_POINT> p = set_points(points);
    if (p.empty()) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    // Runs of at most 65535 points that share their end points, so every
    // edge is sent once.
    size_t first = 0;
    for (;;) {
        const size_t n = std::min(p.size() - first, OUTPUT_MAX_POINTS);
        matst_transform_polyline(stack, mode, static_cast<unsigned short>(n), &p[first], callback);
        if (first + n >= p.size()) break;
        first += n - 1;
    }
    if (closed) {
        const V_SEGM s{p.back(), p.front()};
        matst_transform_segment(stack, mode, &s, callback);
    }
    return 1;
}

short Polyline::mat_transform(V_MATRIX* matrix)
{
    if (!points || count() == 0 || !matrix) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    const uint32_t n = points->next_free();
    for (uint32_t i = 1; i < n; ++i) {
        V_POINT* p = nullptr;
        if (!points->getptr(i, p)) continue;
        const V_POINT src = *p;
        mat_transform_point(&src, matrix, p);
    }
    return 1;
}

// The plane through point 1, the next point apart from it and the first
// point off their line, when the polyline lies in it.
short Polyline::plane(V_PLANE* plane) const
{
    const std::vector<V_POINT> p = set_points(points);
    if (p.size() < 3 || !plane) return 0;
    size_t j = 1;
    while (j < p.size() && coincident_points(&p[0], &p[j])) ++j;
    if (j >= p.size()) return 0;
    V_LINE line;
    if (!segment_line(p[0], p[j], &line)) return 0;
    size_t q = j + 1;
    while (q < p.size() && dist_PL(&p[q], &line) == 0.0) ++q;
    if (q >= p.size()) return 0;
    if (plane_PPP(&p[0], &p[j], &p[q], plane) != PLANE_OK) return 0;
    return coplaner(plane);
}

short Polyline::point_derivatives(double t, V_POINT* const point, V_VECTOR* const d1, V_VECTOR* const d2)
{
    V_POINT at;
    V_SEGM seg;
    if (!map_parameter(set_points(points), closed, t, &at, &seg)) return 0;
    if (d2) *d2 = {0.0, 0.0, 0.0};
    if (point) *point = at;
    if (d1) {
        vector_PP(&seg.start, &seg.end, d1);
        real_normalise(d1);
    }
    return 1;
}

// Each point's foot on the plane; a polyline whose feet lie on one line
// becomes the segment covering them, one that collapses onto a point is left.
short Polyline::project_onto_plane(V_PLANE* plane)
{
    const std::vector<V_POINT> p = set_points(points);
    if (p.empty() || !plane) return 0;
    std::vector<V_POINT> out;
    V_POINT P0;
    project_point_onto_plane(&p[0], plane, &P0);
    out.push_back(P0);
    bool have_dir = false, straight = true;
    V_VECTOR D{0.0, 0.0, 0.0};
    double ep = 0.0, en = 0.0;
    for (size_t i = 1; i < p.size(); ++i) {
        V_POINT q;
        project_point_onto_plane(&p[i], plane, &q);
        V_VECTOR u;
        double d = 0.0;
        if (nvector_dist_PP(&P0, &q, &u, &d) != 0) continue;
        out.push_back(q);
        if (!straight) continue;
        if (!have_dir) {
            have_dir = true;
            D = u;
            ep = d;
            continue;
        }
        const short o = vector_orientation(&D, &u);
        if (o == 1)
            ep = std::max(ep, d);
        else if (o == -1)
            en = std::max(en, d);
        else
            straight = false;
    }
    if (straight) {
        if (ep + en < COLLAPSE_TOLERANCES * tol()) return 0;
        out = {{P0.x - en * D.x, P0.y - en * D.y, P0.z - en * D.z},
               {P0.x + ep * D.x, P0.y + ep * D.y, P0.z + ep * D.z}};
    }
    return take_points(points, out);
}

// The nearest perpendicular foot on a segment, or an inner corner whose two
// segments both see the point beyond it. Beyond the ends of an open
// polyline nothing is found.
short Polyline::project_point_onto(V_POINT* point, V_POINT* foot, double* distance, double* parameter,
                                   short*)
{
    if (distance) *distance = 0.0;
    if (parameter) *parameter = 0.0;
    if (!points) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    if (!point) return 0;
    const std::vector<V_POINT> c = chain(points, closed);
    if (c.size() < 2) return 0;
    const size_t s = c.size() - 1;
    double best = FAR_AWAY;
    V_POINT best_foot{};
    double best_t = 0.0;
    // Signed position of the point's foot along each segment (NaN for none).
    std::vector<double> along(s), len(s);
    for (size_t k = 0; k < s; ++k) {
        V_LINE l;
        along[k] = std::nan("");
        len[k] = real_dist_PP(&c[k], &c[k + 1]);
        if (!segment_line(c[k], c[k + 1], &l)) continue;
        V_POINT f;
        project_point_onto_line(point, &l, &f);
        V_VECTOR v;
        vector_PP(&c[k], point, &v);
        along[k] = real_adotb(&v, &l.dir);
        const V_SEGM seg{c[k], c[k + 1]};
        const double d = dist_PL(point, &l);
        if (point_in_segment_extents(&seg, &f) && d < best) {
            best = d;
            best_foot = f;
            best_t = (static_cast<double>(k) + std::min(1.0, real_dist_PP(&c[k], &f) / len[k])) /
                     static_cast<double>(s);
        }
    }
    // Corners: the vertex ending segment a and starting segment b.
    const double t = tol();
    for (size_t b = closed ? 0 : 1; b < s; ++b) {
        const size_t a = b == 0 ? s - 1 : b - 1;
        if (std::isnan(along[a]) || std::isnan(along[b])) continue;
        if (!(along[a] > len[a] + t && along[b] < -t)) continue;
        const double d = dist_PP(point, &c[b]);
        if (d < best) {
            best = d;
            best_foot = c[b];
            best_t = static_cast<double>(b) / static_cast<double>(s);
        }
    }
    if (best == FAR_AWAY) return 0;
    if (foot) *foot = best_foot;
    if (distance) *distance = best;
    if (parameter) *parameter = best_t;
    return 1;
}

// The point at arc length x from the start; the first or last segment is
// extended for x outside the polyline.
short Polyline::project_point_on(double x, V_POINT* point, double* parameter)
{
    if (!points) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    const std::vector<V_POINT> c = chain(points, closed);
    if (c.size() < 2) return 0;
    const double L = polygon_length(set_points(points), closed != 0);
    if (parameter) *parameter = L > 0.0 ? x / L : 0.0;
    double r = x;
    size_t k = 0;
    for (; k + 1 < c.size() - 1; ++k) {
        const double sl = real_dist_PP(&c[k], &c[k + 1]);
        if (!(r - sl > 0.0)) break;
        r -= sl;
    }
    V_VECTOR u{0.0, 0.0, 0.0};
    nvector_PP(&c[k], &c[k + 1], &u);
    if (point) *point = {c[k].x + r * u.x, c[k].y + r * u.y, c[k].z + r * u.z};
    return 1;
}

void Polyline::reverse()
{
    if (!points) return;
    const uint32_t n = count();
    for (uint32_t i = 1; i <= (n + 1) / 2; ++i) {
        const uint32_t j = n + 1 - i;
        if (i == j) break;
        V_POINT* a = nullptr;
        V_POINT* b = nullptr;
        const bool ha = points->getptr(i, a), hb = points->getptr(j, b);
        if (ha && hb) {
            std::swap(*a, *b);
        } else if (ha) {
            const V_POINT pa = *a;
            points->remove(i);
            points->put(j, pa);
        } else if (hb) {
            const V_POINT pb = *b;
            points->remove(j);
            points->put(i, pb);
        }
    }
}

// Mode 0 checks; any other mode also removes repeated points and points
// exactly halfway on a straight line between their neighbours.
short Polyline::validate(short mode)
{
    if (!points || count() < 2) return VALID_BAD_TEXT_OR_SPLINE;
    bool removed = false;
    const uint32_t n = count();
    V_POINT prev{};
    bool have_prev = false;
    for (uint32_t p = 1; p <= n; ++p) {
        V_POINT pt;
        if (!points->get(p, pt)) {
            points->remove(p);
            removed = true;
            continue;
        }
        // Point 1 too: a point out of range anywhere spoils the polyline.
        const short code = validate_P(&pt);
        if (code != VALID_OK) return code;
        if (have_prev && coincident_points(&pt, &prev)) {
            if (mode == 0) return VALID_BAD_TEXT_OR_SPLINE;
            points->remove(p);
            removed = true;
        }
        prev = pt;
        have_prev = true;
    }
    if (removed) points->compact();
    if (count() < 2) return VALID_BAD_TEXT_OR_SPLINE;
    if (mode != 0 && count() >= 3) {
        removed = false;
        V_POINT A{}, B{};
        points->get(1, A);
        points->get(2, B);
        uint32_t bpos = 2;
        const uint32_t m = count();
        for (uint32_t p = 3; p <= m; ++p) {
            V_POINT P{};
            points->get(p, P);
            const V_POINT M = lerp(A, P, 0.5);
            if (coincident_points(&M, &B)) {
                points->remove(bpos);
                removed = true;
            } else {
                A = B;
            }
            B = P;
            bpos = p;
        }
        if (removed) points->compact();
    }
    return polygon_length(set_points(points), closed != 0) < tol() ? VALID_ZERO_LENGTH : VALID_OK;
}

short Polyline::compact()
{
    if (!points) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    points->compact();
    if (count() < 3) return 0;
    short removed = 0;
    for (uint32_t i = 1; i + 2 <= count();) {
        // The list is compacted, so the three are set; a failed read stops.
        V_POINT a{}, b{}, c{};
        if (!points->get(i, a) || !points->get(i + 1, b) || !points->get(i + 2, c)) break;
        V_VECTOR d1, d2;
        if (nvector_PP(&a, &b, &d1) == 0 && nvector_PP(&b, &c, &d2) == 0 && vector_orientation(&d1, &d2) == 1) {
            points->remove(i + 1);
            points->compact();
            removed = 1;
            continue;
        }
        ++i;
    }
    return removed;
}

short Polyline::list_of_elements(List<V_ELEMENT>* elements)
{
    if (!points || !elements) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    elements->rewind();
    // A closed polyline's last segment runs back to point 1, also from point 1 itself.
    std::vector<V_POINT> c = set_points(points);
    if (closed && !c.empty()) c.push_back(c.front());
    V_ELEMENT e;
    e.type = V_ELEM_SEGM;
    for (size_t k = 0; k + 1 < c.size(); ++k) {
        e.segm = {c[k], c[k + 1]};
        if (!elements->append(e)) return 0;
    }
    return 1;
}

short Polyline::intersect(V_CIRCLE* circle, VLST* out, V_BOUNDS*)
{
    if (!points || !circle || !empty_result(out)) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    V_BOUNDS cbox, own;
    bbox_circle(circle, &cbox);
    bbox(&own);
    if (!overlap_BB(&cbox, &own)) return 0;
    V_POINT s, e;
    if (get_start_end_point(&s, &e)) {
        // An end as far from the centre as the radius is on the circle only in its plane.
        for (const V_POINT& q : {s, e})
            if (on_circle(*circle, q)) append(out, q);
    }
    Cintersect_in_interval(circle, &cbox, out);
    // A point met twice, also not in a row (an end and the closing segment), counts once.
    return static_cast<short>(std::min<uint32_t>(remove_repeated_points(out, 1), 32767));
}

short Polyline::intersect(V_LINE* line, VLST* out, V_BOUNDS*)
{
    if (!points || !line || !empty_result(out)) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    V_BOUNDS own;
    bbox(&own);
    if (!intersect_LB(line, &own, nullptr)) return 0;
    Lintersect_in_interval(line, out);
    delete_duplicated_points(out, 1);
    order_along_line(line, out);
    return static_cast<short>(std::min<uint32_t>(delete_duplicated_points(out, 1), 32767));
}

// Through the degree-1 spline of the polyline (in pieces of at most 32000
// points, as a spline counts its control points in 16 bits).
short Polyline::intersect(Spline* spline, VLST* out, V_BOUNDS* bounds)
{
    if (!points || !spline || !empty_result(out)) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    const std::vector<V_POINT> c = chain(points, closed);
    short r = 0;
    for (size_t first = 0; first + 1 < c.size();) {
        const size_t n = std::min(c.size() - first, SPLINE_MAX_POINTS);
        Polyline piece;
        if (!take_points(piece.points, std::vector<V_POINT>(c.begin() + static_cast<long>(first),
                                                            c.begin() + static_cast<long>(first + n))))
            return 0;
        Spline temp;
        if (!piece.convert_to_spline(&temp)) return 0;
        r = temp.intersect(spline, out, bounds);
        first += n - 1;
    }
    return r;
}

short Polyline::intersect(Polyline* other, VLST* out, V_BOUNDS*)
{
    if (!points || !other || !other->points || !empty_result(out)) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    if (other == this || identical(other) != 0) return 0;
    V_BOUNDS a, b;
    bbox(&a);
    other->bbox(&b);
    if (!overlap_BB(&a, &b)) return 0;
    Pintersect_in_interval(this, other, out);
    return static_cast<short>(std::min<uint32_t>(remove_repeated_points(out, 1), 32767));
}

void Polyline::Lintersect_in_interval(V_LINE* line, VLST* out)
{
    const std::vector<V_POINT> c = chain(points, closed);
    if (c.empty() || !line || !out) return;
    const RangeTree t(c, LINE_HALVING_POINTS);
    line_worker(t, 0, *line, out);
}

void Polyline::Cintersect_in_interval(V_CIRCLE* circle, V_BOUNDS* box, VLST* out)
{
    const std::vector<V_POINT> c = chain(points, closed);
    if (c.empty() || !circle || !box || !out) return;
    const RangeTree t(c, CIRCLE_HALVING_POINTS);
    circle_worker(t, 0, *circle, *box, out);
}

void Pintersect_in_interval(Polyline* a, Polyline* b, VLST* out)
{
    if (!a || !b || !out) return;
    const std::vector<V_POINT> ca = chain(a->points, a->closed), cb = chain(b->points, b->closed);
    if (ca.empty() || cb.empty()) return;
    const RangeTree ta(ca, POLYLINE_HALVING_POINTS), tb(cb, POLYLINE_HALVING_POINTS);
    pair_worker(ta, 0, tb, 0, out);
}

short Polyline::split(double t, Polyline* first, Polyline* second)
{
    if (std::fabs(t) < tol()) {
        if (second && second != this) *second = *this;
        return first ? 0 : 1;
    }
    if (std::fabs(t - 1.0) < tol()) {
        if (first && first != this) *first = *this;
        return second ? 0 : 1;
    }
    const double ktol = zarotoll.knot;
    if (!(t >= ktol && t <= 1.0 - ktol)) return 0;
    const std::vector<V_POINT> p = set_points(points);
    const size_t n = p.size();
    const size_t s = n == 0 ? 0 : (closed ? n : n - 1);
    if (s == 0) return 0;
    const double ts = t * static_cast<double>(s);
    size_t k = static_cast<size_t>(std::floor(ts));
    if (k >= s) k = s - 1;
    const double f = ts - static_cast<double>(k);
    const V_POINT& a = p[k];
    const V_POINT& b = p[(k + 1) % n];
    const V_POINT P = lerp(a, b, f);
    std::vector<V_POINT> one(p.begin(), p.begin() + static_cast<long>(k + 1));
    if (f > 0.0) one.push_back(P);
    std::vector<V_POINT> two{f > 0.0 ? P : a};
    for (size_t i = k + 1; i < n; ++i) two.push_back(p[i]);
    if (closed) two.push_back(p[0]);
    List<V_POINT>* l1 = nullptr;
    List<V_POINT>* l2 = nullptr;
    if ((first && !take_points(l1, one)) || (second && !take_points(l2, two))) {
        delete l1;
        delete l2;
        return 0;
    }
    if (first) {
        delete first->points;
        first->points = l1;
        first->closed = 0;
    }
    if (second) {
        delete second->points;
        second->points = l2;
        second->closed = 0;
    }
    return 1;
}

short Polyline::identical(Polyline* other)
{
    if (!other || !points || !other->points) return 0;
    const std::vector<V_POINT> a = set_points(points), b = set_points(other->points);
    if (a.size() != b.size() || a.empty()) return 0;
    V_POINT s1, e1, s2, e2;
    if (!get_start_end_point(&s1, &e1) || !other->get_start_end_point(&s2, &e2)) return 0;
    if (!(coincident_points(&s1, &s2) || coincident_points(&s1, &e2))) return 0;
    if (!(coincident_points(&e1, &s2) || coincident_points(&e1, &e2))) return 0;
    const size_t n = a.size();
    bool forward = true, backward = true;
    for (size_t i = 0; i < n && (forward || backward); ++i) {
        if (forward && !coincident_points(&a[i], &b[i])) forward = false;
        if (backward && !coincident_points(&a[i], &b[n - 1 - i])) backward = false;
    }
    if (!forward && !backward) return 0;
    return forward ? SUPERIMPOSED_SAME : SUPERIMPOSED_SAME_REVERSED;
}

// The polyline as a degree-1 spline through its points (the first again at
// the end when closed).
short Polyline::convert_to_spline(Spline* spline)
{
    if (!points || !spline) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    const uint32_t next = points->next_free();
    VLST list;
    VLST_clear(&list);
    if (!VLST_init(&list, sizeof(V_POINT), next > 0 ? next : 1)) {
        VLST_free(&list);
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    V_POINT first{};
    bool have_first = false;
    uint32_t pos = 1;
    short ok = 1;
    for (uint32_t p = 1; p < next && ok; ++p) {
        V_POINT pt;
        if (!points->get(p, pt)) continue;
        if (!have_first) {
            first = pt;
            have_first = true;
        }
        ok = VLST_put(&list, pos++, &pt);
    }
    if (ok && closed && have_first) ok = VLST_put(&list, pos++, &first);
    BS_PARAMS params{1, 0, 1, 0, 0, 0, 0};
    const short r = ok ? spline->create_spline_by_cpts(&list, &params) : 0;
    VLST_free(&list);
    return r;
}
