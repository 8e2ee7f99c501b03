// Spline intersections and the boxes that guide them.
//
// Every intersection works on the Bezier form of the curve's knot spans:
// each span's control points are the blossoms of its end knots, and a piece
// is halved by de Casteljau in homogeneous coordinates (weights included), so
// the convex hull of its control points bounds it (positive weights). A
// piece whose control points lie on their chord within the linear tolerance
// stands for its chord. Halving stops after 100 levels with error 1007.
//
// Crossings of chords are polished by Newton's method on the pieces. Chords
// that come closer than twice the tolerance without crossing may hide a
// touch or a shared stretch: runs of such pieces are examined on the curves
// themselves. A stretch along which the curves lie within a thousandth of
// the tolerance is shared: its two ends are reported once, and nothing
// inside it. Otherwise an inner minimum of the distance within the
// tolerance is a touching point.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/bspline.h"
#include "zarolib/bspline_bezier.h"
#include "zarolib/curve_shared.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

using namespace bsp_bezier;

constexpr int MAX_DEPTH = 100;
// Chords nearer than this many linear tolerances may hide a touch.
constexpr double NEAR_TOLERANCES = 2.0;
// Curves this close (in linear tolerances) along a stretch share it.
constexpr double SHARED_GAP = 1e-3;
// Samples of a run of near pieces, and the fewest in a row that make a
// shared stretch.
constexpr int RUN_SAMPLES = 33;
constexpr int SHARED_MIN_SAMPLES = 3;
// Caps of the Newton polish, the golden-section search and the bisections.
constexpr int POLISH_STEPS = 40;
constexpr int GOLDEN_STEPS = 80;
constexpr int BISECTION_STEPS = 60;
// A polished parameter may leave its piece by this fraction of the piece.
constexpr double POLISH_MARGIN = 1e-6;
constexpr uint32_t RESULT_CAPACITY = 10;
constexpr double GOLDEN = 0.6180339887498949;

const char* const LINE_DEPTH_TEXT = "Intersect Spline with Line - Max. stack depth exceeded\n";
const char* const SPLINE_DEPTH_TEXT = "Intersect Spline with Spline - Max. stack depth exceeded\n";

double tol() { return zarotoll.linear; }

V_POINT box_centre(const V_BOUNDS& b)
{
    return {(b.min.x + b.max.x) / 2.0, (b.min.y + b.max.y) / 2.0, (b.min.z + b.max.z) / 2.0};
}

double box_diagonal(const V_BOUNDS& b) { return real_dist_PP(&b.min, &b.max); }

// Control points on the chord from the first to the last within the linear
// tolerance (the chord has a length).
bool straight(const Bez& B, V_SEGM* chord, V_LINE* line)
{
    chord->start = B.P(0);
    chord->end = B.P(B.k - 1);
    line->point = chord->start;
    if (nvector_PP(&chord->start, &chord->end, &line->dir) != 0) return false;
    for (int i = 1; i + 1 < B.k; ++i) {
        const V_POINT q = B.P(i);
        if (dist_PL(&q, line) != 0.0) return false;
    }
    return true;
}

// Distance between a segment and an unbounded line (unit direction).
double segment_line_distance(const V_SEGM& s, const V_LINE& l)
{
    auto perp = [&l](const V_VECTOR& v) {
        const double t = dot(v, l.dir);
        return V_VECTOR{v.x - t * l.dir.x, v.y - t * l.dir.y, v.z - t * l.dir.z};
    };
    const V_VECTOR w0 = perp(diff(s.start, l.point));
    const V_VECTOR w1 = perp(diff(s.end, s.start));
    const double ww = dot(w1, w1);
    double f = ww > 0.0 ? -dot(w0, w1) / ww : 0.0;
    f = std::min(1.0, std::max(0.0, f));
    return norm({w0.x + f * w1.x, w0.y + f * w1.y, w0.z + f * w1.z});
}

// Distance between two segments: the closest points of their lines clamped
// to the segments (each clamp followed by the other's best answer).
double segment_distance(const V_SEGM& p, const V_SEGM& q)
{
    const V_VECTOR d1 = diff(p.end, p.start), d2 = diff(q.end, q.start), r = diff(p.start, q.start);
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0.0, t = 0.0;
    if (a <= 0.0 && e <= 0.0) return norm(r);
    if (a <= 0.0) {
        t = std::min(1.0, std::max(0.0, f / e));
    } else {
        const double c = dot(d1, r);
        if (e <= 0.0) {
            s = std::min(1.0, std::max(0.0, -c / a));
        } else {
            const double b = dot(d1, d2), den = a * e - b * b;
            s = den > 0.0 ? std::min(1.0, std::max(0.0, (b * f - c * e) / den)) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::min(1.0, std::max(0.0, -c / a));
            } else if (t > 1.0) {
                t = 1.0;
                s = std::min(1.0, std::max(0.0, (b - c) / a));
            }
        }
    }
    const V_VECTOR g{r.x + s * d1.x - t * d2.x, r.y + s * d1.y - t * d2.y, r.z + s * d1.z - t * d2.z};
    return norm(g);
}

// ---- What the recursions collect -----------------------------------------------

struct Hit {
    V_POINT p;
    double u;       // parameter on the first curve
    bool exact;     // polished onto both curves
};

struct NearPair {
    Bez a;
    int b;          // index into the partner pieces, -1 against a line
};

struct Collector {
    std::vector<Hit> hits;
    std::vector<NearPair> near;
    std::vector<Bez> partners;
    bool failed = false;
};

// ---- Line ------------------------------------------------------------------------

V_VECTOR perpendicular(const V_VECTOR& v, const V_LINE& l)
{
    const double t = dot(v, l.dir);
    return {v.x - t * l.dir.x, v.y - t * l.dir.y, v.z - t * l.dir.z};
}

double distance_to_line(const V_POINT& p, const V_LINE& l) { return norm(perpendicular(diff(p, l.point), l)); }

// Newton on the distance of C(u) from the line, from the chord's crossing.
bool polish_on_line(const Bez& B, const V_LINE& L, double* u, V_POINT* p)
{
    const double margin = POLISH_MARGIN * (B.b - B.a);
    double x = *u;
    V_POINT C;
    V_VECTOR D;
    for (int i = 0; i < POLISH_STEPS; ++i) {
        evaluate(B, x, &C, &D);
        const V_VECTOR f = perpendicular(diff(C, L.point), L);
        const V_VECTOR g = perpendicular(D, L);
        const double gg = dot(g, g);
        if (!(gg > 0.0)) break;
        const double next = std::min(B.b + margin, std::max(B.a - margin, x - dot(f, g) / gg));
        if (next == x) break;
        x = next;
    }
    evaluate(B, x, &C, nullptr);
    if (!(norm(perpendicular(diff(C, L.point), L)) < tol())) return false;
    *u = x;
    *p = C;
    return true;
}

void line_leaf(const Bez& B, const V_SEGM& chord, const V_LINE& cl, const V_LINE& L, Collector* c)
{
    // A chord along the line within the tolerance: a touch or a shared stretch.
    const double near = NEAR_TOLERANCES * tol();
    if (distance_to_line(chord.start, L) <= near && distance_to_line(chord.end, L) <= near) {
        c->near.push_back({B, -1});
        return;
    }
    V_POINT p;
    if (intersect_LL(&L, &cl, &p) && point_in_segment_extents(&chord, &p)) {
        double u = chord_parameter(B, chord, p);
        const bool exact = polish_on_line(B, L, &u, &p);
        c->hits.push_back({p, u, exact});
        return;
    }
    if (segment_line_distance(chord, L) <= near) c->near.push_back({B, -1});
}

bool line_recursion(const Bez& B, const V_LINE& L, Collector* c, int depth)
{
    if (++depth > MAX_DEPTH) {
        c->failed = true;
        return false;
    }
    const V_BOUNDS box = control_box(B);
    if (!intersect_LB(&L, &box, nullptr)) return true;
    if (coincident_points(&box.min, &box.max)) {
        c->hits.push_back({box_centre(box), B.mid(), true});
        return true;
    }
    V_SEGM chord;
    V_LINE cl;
    if (straight(B, &chord, &cl)) {
        line_leaf(B, chord, cl, L, c);
        return true;
    }
    Bez left, right;
    halve(B, &left, &right);
    return line_recursion(left, L, c, depth) && line_recursion(right, L, c, depth);
}

// ---- Two curves ------------------------------------------------------------------

// Gauss-Newton on |A(u) - B(v)|^2 from the crossing of the chords.
bool polish_pair(const Bez& A, const Bez& B, double* u, double* v, V_POINT* p)
{
    const double ma = POLISH_MARGIN * (A.b - A.a), mb = POLISH_MARGIN * (B.b - B.a);
    double x = *u, y = *v;
    V_POINT CA, CB;
    V_VECTOR DA, DB;
    for (int i = 0; i < POLISH_STEPS; ++i) {
        evaluate(A, x, &CA, &DA);
        evaluate(B, y, &CB, &DB);
        const V_VECTOR r = diff(CA, CB);
        const double m00 = dot(DA, DA), m01 = -dot(DA, DB), m11 = dot(DB, DB);
        const double g0 = dot(DA, r), g1 = -dot(DB, r);
        const double det = m00 * m11 - m01 * m01;
        if (!(det > 1e-24 * m00 * m11)) break;  // tangents parallel
        const double nx = std::min(A.b + ma, std::max(A.a - ma, x + (-g0 * m11 + g1 * m01) / det));
        const double ny = std::min(B.b + mb, std::max(B.a - mb, y + (g0 * m01 - g1 * m00) / det));
        if (nx == x && ny == y) break;
        x = nx;
        y = ny;
    }
    evaluate(A, x, &CA, nullptr);
    evaluate(B, y, &CB, nullptr);
    if (!(real_dist_PP(&CA, &CB) < tol())) return false;
    *u = x;
    *v = y;
    *p = CA;
    return true;
}

// Chords that run side by side within the tolerance over the stretch where
// their projections overlap (two chords of one curve cross each other, so
// they must not count as a crossing).
bool side_by_side(const V_SEGM& sa, const V_LINE& la, const V_SEGM& sb)
{
    const double len = real_dist_PP(&sa.start, &sa.end);
    const double p0 = dot(diff(sb.start, la.point), la.dir), p1 = dot(diff(sb.end, la.point), la.dir);
    const double lo = std::max(0.0, std::min(p0, p1)), hi = std::min(len, std::max(p0, p1));
    if (!(hi > lo) || p1 == p0) return false;
    const double near = NEAR_TOLERANCES * tol();
    for (double x : {lo, hi}) {
        const double f = (x - p0) / (p1 - p0);
        const V_POINT q{sb.start.x + f * (sb.end.x - sb.start.x), sb.start.y + f * (sb.end.y - sb.start.y),
                        sb.start.z + f * (sb.end.z - sb.start.z)};
        if (distance_to_line(q, la) > near) return false;
    }
    return true;
}

void pair_leaf(const Bez& A, const V_BOUNDS& ba, bool pa, const V_SEGM& sa, const V_LINE& la, const Bez& B,
               const V_BOUNDS& bb, bool pb, const V_SEGM& sb, const V_LINE& lb, Collector* c)
{
    if (pa || pb) {
        // A piece shrunk to a point meets the other where it lies on its chord.
        const V_POINT q = pa ? box_centre(ba) : box_centre(bb);
        const V_SEGM& s = pa ? sb : sa;
        const V_SEGM point{q, q};
        if (segment_distance(point, s) < tol()) c->hits.push_back({q, pa ? A.mid() : chord_parameter(A, sa, q), false});
        return;
    }
    auto keep_near = [&]() {
        c->partners.push_back(B);
        c->near.push_back({A, static_cast<int>(c->partners.size()) - 1});
    };
    if (side_by_side(sa, la, sb)) {
        keep_near();
        return;
    }
    V_POINT p;
    if (intersect_LL(&la, &lb, &p) && point_in_segment_extents(&sa, &p) && point_in_segment_extents(&sb, &p)) {
        double u = chord_parameter(A, sa, p), v = chord_parameter(B, sb, p);
        const bool exact = polish_pair(A, B, &u, &v, &p);
        c->hits.push_back({p, u, exact});
        return;
    }
    if (segment_distance(sa, sb) <= NEAR_TOLERANCES * tol()) keep_near();
}

bool pair_recursion(const Bez& A, const Bez& B, Collector* c, int depth)
{
    if (++depth > MAX_DEPTH) {
        c->failed = true;
        return false;
    }
    const V_BOUNDS ba = control_box(A), bb = control_box(B);
    if (!overlap_BB(&ba, &bb)) return true;
    const bool pa = coincident_points(&ba.min, &ba.max) != 0;
    const bool pb = coincident_points(&bb.min, &bb.max) != 0;
    if (pa && pb) {
        c->hits.push_back({box_centre(ba), A.mid(), false});
        return true;
    }
    V_SEGM sa{}, sb{};
    V_LINE la{}, lb{};
    const bool fa = pa || straight(A, &sa, &la);
    const bool fb = pb || straight(B, &sb, &lb);
    if (fa && fb) {
        pair_leaf(A, ba, pa, sa, la, B, bb, pb, sb, lb, c);
        return true;
    }
    // Halve the curved one; of two curved ones the larger (this one on a tie).
    const bool split_a = !fa && (fb || box_diagonal(ba) >= box_diagonal(bb));
    Bez h1, h2;
    if (split_a) {
        halve(A, &h1, &h2);
        return pair_recursion(h1, B, c, depth) && pair_recursion(h2, B, c, depth);
    }
    halve(B, &h1, &h2);
    return pair_recursion(A, h1, c, depth) && pair_recursion(A, h2, c, depth);
}

// A tree of span ranges with their boxes, so that pairs of spans far apart
// are dismissed a range at a time.
struct SpanTree {
    struct Node {
        int first, last;  // indices into pieces, inclusive
        V_BOUNDS box;
        int left = -1, right = -1;
    };
    std::vector<Bez> pieces;
    std::vector<Node> nodes;

    void build(const SpanSource& s)
    {
        for (int j = 0; j < s.spans; ++j) {
            Bez B;
            if (s.piece(j, &B)) pieces.push_back(B);
        }
        if (!pieces.empty()) make(0, static_cast<int>(pieces.size()) - 1);
    }
    bool leaf(int n) const { return nodes[static_cast<size_t>(n)].left < 0; }

private:
    int make(int first, int last)
    {
        const int id = static_cast<int>(nodes.size());
        nodes.push_back({first, last, {}, -1, -1});
        if (first == last) {
            nodes[static_cast<size_t>(id)].box = control_box(pieces[static_cast<size_t>(first)]);
            return id;
        }
        const int mid = first + (last - first) / 2;
        const int l = make(first, mid);
        const int r = make(mid + 1, last);
        V_BOUNDS b;
        bbox_bounds(&nodes[static_cast<size_t>(l)].box, &nodes[static_cast<size_t>(r)].box, &b);
        Node& n = nodes[static_cast<size_t>(id)];
        n.box = b;
        n.left = l;
        n.right = r;
        return id;
    }
};

bool within_box(const V_POINT& p, const V_BOUNDS& b, double reach)
{
    return p.x >= b.min.x - reach && p.x <= b.max.x + reach && p.y >= b.min.y - reach && p.y <= b.max.y + reach &&
           p.z >= b.min.z - reach && p.z <= b.max.z + reach;
}

// Two spans that run along each other (the same curve with other knots, or
// a piece that both curves share): the ends of either that lie on the other
// bound a stretch of the first whose inner points lie on the second too.
// Such a pair is kept whole for the examination of near pieces, so that a
// long shared stretch is never halved down to straight pieces.
constexpr int SHARED_CHECKS = 5;

bool shared_spans(const Bez& A, const V_BOUNDS& ba, const Bez& B, const V_BOUNDS& bb)
{
    const double gap = SHARED_GAP * tol();
    if (!(gap > 0.0)) return false;
    std::vector<double> at;
    for (double u : {A.a, A.b}) {
        V_POINT p;
        evaluate(A, u, &p, nullptr);
        if (within_box(p, bb, gap) && piece_nearest(B, p, true, nullptr) <= gap) at.push_back(u);
    }
    for (double v : {B.a, B.b}) {
        V_POINT q;
        evaluate(B, v, &q, nullptr);
        double u = 0.0;
        if (within_box(q, ba, gap) && piece_nearest(A, q, true, nullptr, &u) <= gap) at.push_back(u);
    }
    if (at.size() < 2) return false;
    const double lo = *std::min_element(at.begin(), at.end()), hi = *std::max_element(at.begin(), at.end());
    V_POINT plo, phi;
    evaluate(A, lo, &plo, nullptr);
    evaluate(A, hi, &phi, nullptr);
    if (coincident_points(&plo, &phi)) return false;  // they only meet
    for (int i = 1; i <= SHARED_CHECKS; ++i) {
        V_POINT p;
        evaluate(A, lo + (hi - lo) * i / (SHARED_CHECKS + 1), &p, nullptr);
        if (piece_nearest(B, p, true, nullptr) > gap) return false;
    }
    return true;
}

bool tree_pairs(const SpanTree& A, int a, const SpanTree& B, int b, Collector* c)
{
    const SpanTree::Node& na = A.nodes[static_cast<size_t>(a)];
    const SpanTree::Node& nb = B.nodes[static_cast<size_t>(b)];
    if (!overlap_BB(&na.box, &nb.box)) return true;
    if (A.leaf(a) && B.leaf(b)) {
        const Bez& pa = A.pieces[static_cast<size_t>(na.first)];
        const Bez& pb = B.pieces[static_cast<size_t>(nb.first)];
        if (shared_spans(pa, na.box, pb, nb.box)) {
            c->partners.push_back(pb);
            c->near.push_back({pa, static_cast<int>(c->partners.size()) - 1});
            return true;
        }
        return pair_recursion(pa, pb, c, 0);
    }
    const bool split_a = !A.leaf(a) && (B.leaf(b) || box_diagonal(na.box) >= box_diagonal(nb.box));
    if (split_a) return tree_pairs(A, na.left, B, b, c) && tree_pairs(A, na.right, B, b, c);
    return tree_pairs(A, a, B, nb.left, c) && tree_pairs(A, a, B, nb.right, c);
}

double box_distance(const V_BOUNDS& b, const V_POINT& p)
{
    const double dx = std::max({b.min.x - p.x, 0.0, p.x - b.max.x});
    const double dy = std::max({b.min.y - p.y, 0.0, p.y - b.max.y});
    const double dz = std::max({b.min.z - p.z, 0.0, p.z - b.max.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The nearest point of a curve to x: spans visited nearest box first, those
// whose box lies farther than the best distance so far skipped.
void nearest_in_tree(const SpanTree& T, int node, const V_POINT& x, double* best, V_POINT* foot)
{
    const SpanTree::Node& n = T.nodes[static_cast<size_t>(node)];
    if (box_distance(n.box, x) >= *best) return;
    if (T.leaf(node)) {
        V_POINT f;
        const double d = piece_nearest(T.pieces[static_cast<size_t>(n.first)], x, true, &f);
        if (d < *best) {
            *best = d;
            *foot = f;
        }
        return;
    }
    int first = n.left, second = n.right;
    if (box_distance(T.nodes[static_cast<size_t>(second)].box, x) < box_distance(T.nodes[static_cast<size_t>(first)].box, x))
        std::swap(first, second);
    nearest_in_tree(T, first, x, best, foot);
    nearest_in_tree(T, second, x, best, foot);
}

double nearest_on(const SpanTree& T, const V_POINT& x, V_POINT* foot)
{
    double best = 1e300;
    *foot = x;
    if (!T.nodes.empty()) nearest_in_tree(T, 0, x, &best, foot);
    return best;
}

// ---- Runs of near pieces -----------------------------------------------------------

// A run of near pieces of the first curve, contiguous in parameter, with
// the partner pieces they came near (none against a line).
struct Run {
    std::vector<Bez> pieces;
    std::vector<int> partners;
    double u0 = 0.0, u1 = 0.0;
};

// Pieces come from halving spans, so two of them are nested or apart: a
// run keeps the outermost ones, in order.
std::vector<Run> gather_runs(std::vector<NearPair>& near)
{
    std::sort(near.begin(), near.end(), [](const NearPair& x, const NearPair& y) {
        return x.a.a < y.a.a || (x.a.a == y.a.a && x.a.b > y.a.b);
    });
    std::vector<Run> runs;
    for (const NearPair& np : near) {
        const double slack = 1e-12 * std::max(1.0, std::fabs(np.a.a));
        if (runs.empty() || np.a.a > runs.back().u1 + slack) {
            runs.push_back({});
            runs.back().u0 = np.a.a;
            runs.back().u1 = np.a.b;
        }
        Run& r = runs.back();
        if (r.pieces.empty() || np.a.a >= r.pieces.back().b) r.pieces.push_back(np.a);
        r.u1 = std::max(r.u1, np.a.b);
        if (np.b >= 0 && std::find(r.partners.begin(), r.partners.end(), np.b) == r.partners.end())
            r.partners.push_back(np.b);
    }
    return runs;
}

// The distance of the first curve, along a run, from the other curve.
struct RunDistance {
    const Run& run;
    const std::vector<Bez>& partners;
    const V_LINE* line;

    V_POINT at(double u) const
    {
        // The last piece that starts at or before u.
        auto it = std::upper_bound(run.pieces.begin(), run.pieces.end(), u,
                                   [](double x, const Bez& B) { return x < B.a; });
        const size_t i = it == run.pieces.begin() ? 0 : static_cast<size_t>(it - run.pieces.begin()) - 1;
        V_POINT C;
        evaluate(run.pieces[i], std::min(run.pieces[i].b, std::max(run.pieces[i].a, u)), &C, nullptr);
        return C;
    }
    double operator()(double u) const
    {
        const V_POINT C = at(u);
        if (line) return distance_to_line(C, *line);
        double best = 1e255;
        const double reach = 4.0 * NEAR_TOLERANCES * tol();
        for (int j : run.partners) {
            const Bez& B = partners[static_cast<size_t>(j)];
            V_BOUNDS box = control_box(B);
            if (C.x < box.min.x - reach || C.x > box.max.x + reach || C.y < box.min.y - reach ||
                C.y > box.max.y + reach || C.z < box.min.z - reach || C.z > box.max.z + reach)
                continue;
            best = std::min(best, piece_nearest(B, C, true, nullptr));
        }
        return best;
    }
};

// Where the distance crosses the gap between an inside parameter (below it)
// and an outside one.
double gap_edge(const RunDistance& d, double inside, double outside, double gap)
{
    for (int i = 0; i < BISECTION_STEPS; ++i) {
        const double m = (inside + outside) / 2.0;
        if (m == inside || m == outside) break;
        if (d(m) <= gap)
            inside = m;
        else
            outside = m;
    }
    return inside;
}

// Shared stretches (their two ends) and touching points of one run. The
// ends of the curve's own range count as inner places for a line, whose
// touching ends nothing else reports.
void examine_run(const Run& run, const RunDistance& d, double range0, double range1, bool ends_inner,
                 std::vector<Hit>* hits, std::vector<std::pair<double, double>>* stretches)
{
    const double gap = SHARED_GAP * tol();
    double us[RUN_SAMPLES], ds[RUN_SAMPLES];
    for (int i = 0; i < RUN_SAMPLES; ++i) {
        us[i] = run.u0 + (run.u1 - run.u0) * i / (RUN_SAMPLES - 1);
        ds[i] = d(us[i]);
    }
    bool shared = false;
    for (int i = 0; i < RUN_SAMPLES;) {
        if (ds[i] > gap) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < RUN_SAMPLES && ds[j + 1] <= gap) ++j;
        if (j - i + 1 >= SHARED_MIN_SAMPLES) {
            shared = true;
            const double lo = i > 0 ? gap_edge(d, us[i], us[i - 1], gap) : us[i];
            const double hi = j + 1 < RUN_SAMPLES ? gap_edge(d, us[j], us[j + 1], gap) : us[j];
            hits->push_back({d.at(lo), lo, true});
            hits->push_back({d.at(hi), hi, true});
            stretches->push_back({lo, hi});
        }
        i = j + 1;
    }
    if (shared) return;
    int best = 0;
    for (int i = 1; i < RUN_SAMPLES; ++i)
        if (ds[i] < ds[best]) best = i;
    // Golden-section search around the best sample.
    double lo = us[std::max(0, best - 1)], hi = us[std::min(RUN_SAMPLES - 1, best + 1)];
    double x1 = hi - GOLDEN * (hi - lo), x2 = lo + GOLDEN * (hi - lo);
    double f1 = d(x1), f2 = d(x2);
    for (int i = 0; i < GOLDEN_STEPS && x1 < x2; ++i) {
        if (f1 <= f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - GOLDEN * (hi - lo);
            f1 = d(x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + GOLDEN * (hi - lo);
            f2 = d(x2);
        }
    }
    double u = f1 <= f2 ? x1 : x2;
    double du = std::min(f1, f2);
    if (ds[best] <= du) {
        u = us[best];
        du = ds[best];
    }
    if (!(du < tol())) return;
    // A minimum at the run's edge lies beside a crossing found elsewhere.
    const double edge = 1e-9 * (run.u1 - run.u0);
    const bool at_start = u - run.u0 <= edge, at_end = run.u1 - u <= edge;
    if ((at_start && !(ends_inner && run.u0 <= range0)) || (at_end && !(ends_inner && run.u1 >= range1))) return;
    hits->push_back({d.at(u), u, true});
}

// Resolves the runs, drops the hits inside shared stretches and gives the
// points in the order of the first curve's parameter.
std::vector<Hit> resolve(Collector* c, const V_LINE* line, double range0, double range1)
{
    std::vector<Hit> hits = c->hits;
    std::vector<std::pair<double, double>> stretches;
    for (const Run& run : gather_runs(c->near)) {
        const RunDistance d{run, c->partners, line};
        examine_run(run, d, range0, range1, line != nullptr, &hits, &stretches);
    }
    if (!stretches.empty()) {
        std::vector<Hit> kept;
        for (const Hit& h : hits) {
            bool inside = false;
            for (const auto& s : stretches) {
                const double slack = 1e-9 * (s.second - s.first);
                if (h.u > s.first + slack && h.u < s.second - slack) inside = true;
            }
            if (!inside) kept.push_back(h);
        }
        hits.swap(kept);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.u < y.u; });
    return hits;
}

short ready_list(VLST* points)
{
    if (points->next_free != 0) return 1;
    return VLST_init(points, sizeof(V_POINT), RESULT_CAPACITY);
}

// ---- Grid of coincident points -------------------------------------------------------

struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
    size_t operator()(const CellKey& k) const
    {
        return static_cast<size_t>(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
    }
};

int64_t cell(double v, double size)
{
    const double c = std::floor(v / size);
    constexpr double LIMIT = 4e18;
    return static_cast<int64_t>(std::max(-LIMIT, std::min(LIMIT, c)));
}

}  // namespace

// ---- Helpers of the intersections --------------------------------------------------------

void order_along_line(const V_LINE* line, VLST* points)
{
    if (!line || !points || points->next_free < 3) return;
    std::vector<V_POINT> p;
    for (uint32_t i = 1; i < points->next_free; ++i) {
        V_POINT q;
        if (VLST_get(points, i, &q)) p.push_back(q);
    }
    auto key = [line](const V_POINT& q) { return dot(diff(q, line->point), line->dir); };
    std::stable_sort(p.begin(), p.end(), [&key](const V_POINT& a, const V_POINT& b) { return key(a) < key(b); });
    VLST_rewind(points);
    for (const V_POINT& q : p) VLST_put(points, points->next_free, &q);
}

// A grid of cells one tolerance wide: coincident points lie in neighbouring
// cells, so every point is compared with a few others only.
uint32_t remove_repeated_points(VLST* points, uint32_t first)
{
    if (!points || points->next_free == 0) return 0;
    VLST_compact(points);
    const double size = tol();
    if (!(size > 0.0) || points->next_free < 3) return VLST_count(points);
    std::unordered_map<CellKey, std::vector<V_POINT>, CellHash> grid;
    std::vector<V_POINT> kept;
    for (uint32_t i = 1; i < points->next_free; ++i) {
        V_POINT q;
        if (!VLST_get(points, i, &q)) continue;
        const CellKey k{cell(q.x, size), cell(q.y, size), cell(q.z, size)};
        bool repeated = false;
        if (i >= first) {
            for (int dx = -1; dx <= 1 && !repeated; ++dx)
                for (int dy = -1; dy <= 1 && !repeated; ++dy)
                    for (int dz = -1; dz <= 1 && !repeated; ++dz) {
                        auto it = grid.find({k.x + dx, k.y + dy, k.z + dz});
                        if (it == grid.end()) continue;
                        for (const V_POINT& o : it->second)
                            if (coincident_points(&o, &q)) {
                                repeated = true;
                                break;
                            }
                    }
        }
        if (repeated) continue;
        grid[k].push_back(q);
        kept.push_back(q);
    }
    VLST_rewind(points);
    for (const V_POINT& q : kept) VLST_put(points, points->next_free, &q);
    return VLST_count(points);
}

// ---- Public operations -------------------------------------------------------------------

short Spline::intersect(V_LINE* line, VLST* points, V_BOUNDS*)
{
    error = 0;
    if (!line || !points) return 0;
    if (!ready_list(points)) {
        zaro_assert_failed();
        return 0;
    }
    VLST_rewind(points);
    V_BOUNDS box;
    bbox(&box);
    if (cpt_count() < 2 || !intersect_LB(line, &box, nullptr)) return 0;
    intersect_in_interval(line, points);
    if (error == BSP_ERR_RECURSION) {
        debug_printf(LINE_DEPTH_TEXT);
        VLST_rewind(points);
        return 0;
    }
    error = 0;
    order_along_line(line, points);
    return static_cast<short>(std::min<uint32_t>(delete_duplicated_points(points, 1), 32767));
}

short Spline::intersect(V_CIRCLE* circle, VLST* points, V_BOUNDS* bounds)
{
    error = 0;
    if (!circle || !points || !ready_list(points)) return 0;
    const uint32_t before = points->next_free;
    V_BOUNDS own, cbox;
    bbox(&own);
    bbox_circle(circle, &cbox);
    if (!overlap_BB(&own, &cbox)) return 0;
    V_POINT s, e;
    if (get_start_end_point(&s, &e) == 1) {
        // An end as far from the centre as the radius is on the circle only in its plane.
        for (const V_POINT& q : {s, e})
            if (curve_shared::on_circle(*circle, q)) VLST_put(points, points->next_free, &q);
    }
    Spline form;
    if (!circle_to_spline(circle, &form)) return 0;
    if (!intersect(&form, points, bounds) && error) return 0;
    return static_cast<short>(std::min<uint32_t>(remove_repeated_points(points, before), 32767));
}

// The ellipse's exact spline form, as for the circle.
short Spline::intersect(V_ELLIPSE* ellipse, VLST* points, V_BOUNDS* bounds)
{
    error = 0;
    if (!ellipse || !points || !ready_list(points)) return 0;
    V_BOUNDS own, ebox;
    bbox(&own);
    bbox_ellipse(ellipse, &ebox);
    if (!overlap_BB(&own, &ebox)) return 0;
    Spline form;
    if (!ellipse_to_spline(ellipse, &form)) return 0;
    return intersect(&form, points, bounds);
}

short Spline::intersect(Spline* other, VLST* points, V_BOUNDS*)
{
    error = 0;
    if (!other || !points || !ready_list(points)) return 0;
    const short other_error = other->error;
    if (other == this || identical(other) != 0) {
        other->error = other_error;
        error = 0;
        return 0;
    }
    V_BOUNDS a, b;
    bbox(&a);
    other->bbox(&b);
    other->error = other_error;
    error = 0;
    if (!overlap_BB(&a, &b)) return 0;
    const uint32_t before = points->next_free;
    intersect_spline(other, points);
    if (error == BSP_ERR_RECURSION) {
        debug_printf(SPLINE_DEPTH_TEXT);
        VLST_rewind(points);
        return 0;
    }
    error = 0;
    return static_cast<short>(std::min<uint32_t>(remove_repeated_points(points, before), 32767));
}

void Spline::interval_BB(short span, V_BOUNDS* box)
{
    if (!box) return;
    const short n = cpt_count(), k = order;
    if (span < 1 || span > n + 1 - k) {
        *box = V_BOUNDS{};
        return;
    }
    box->min = box->max = cpt(span);
    for (short i = static_cast<short>(span + 1); i <= span + k - 1; ++i) curve_shared::grow_box(box, cpt(i));
}

// Span by span, each from depth 0.
void Spline::intersect_in_interval(V_LINE* line, VLST* points)
{
    SpanSource src;
    if (!line || !points || !src.load(*this)) return;
    Collector c;
    for (int j = 0; j < src.spans && !c.failed; ++j) {
        Bez B;
        if (src.piece(j, &B)) line_recursion(B, *line, &c, 0);
    }
    if (c.failed) {
        error = BSP_ERR_RECURSION;
        return;
    }
    for (const Hit& h : resolve(&c, line, src.start(), src.end())) VLST_put(points, points->next_free, &h.p);
}

// The ends of either curve that lie on the other one (their feet there);
// then pairs of spans whose boxes meet, each pair from depth 0. Points that
// the polish could not put on both curves are moved by one projection: from
// the curve they lie nearer to onto the other one.
void Spline::intersect_spline(Spline* other, VLST* points)
{
    SpanSource sa, sb;
    if (!other || !points || !sa.load(*this) || !sb.load(*other)) return;
    SpanTree ta, tb;
    ta.build(sa);
    tb.build(sb);
    if (ta.pieces.empty() || tb.pieces.empty()) return;
    std::vector<V_POINT> found;
    V_POINT s, e, foot;
    if (get_start_end_point(&s, &e) == 1)
        for (const V_POINT& q : {s, e})
            if (nearest_on(tb, q, &foot) < tol()) found.push_back(foot);
    if (other->get_start_end_point(&s, &e) == 1)
        for (const V_POINT& q : {s, e})
            if (nearest_on(ta, q, &foot) < tol()) found.push_back(foot);
    error = 0;
    Collector c;
    tree_pairs(ta, 0, tb, 0, &c);
    if (c.failed) {
        error = BSP_ERR_RECURSION;
        return;
    }
    for (Hit h : resolve(&c, nullptr, sa.start(), sa.end())) {
        if (!h.exact) {
            V_POINT P, Q, R;
            const double d1 = toll_testp(nearest_on(ta, h.p, &P));
            const double d2 = toll_testp(nearest_on(tb, h.p, &Q));
            if (10.0 * d1 >= tol() || 10.0 * d2 >= tol()) {
                if (d1 < d2)
                    nearest_on(ta, Q, &R);
                else
                    nearest_on(tb, P, &R);
                h.p = R;
            }
        }
        found.push_back(h.p);
    }
    for (const V_POINT& q : found) VLST_put(points, points->next_free, &q);
}

// ---- The circle by quarter arcs ------------------------------------------------------------

namespace {
// Depth of the quarter-arc recursion (process-wide, not re-entrant).
int g_arc_depth = 0;

bool split_middle(Spline& s, Spline* left, Spline* right)
{
    double a = 0.0, b = 0.0;
    if (!s.get_knot_start_end_intervals(&a, &b)) return false;
    return s.split((a + b) / 2.0, left, right) == 1;
}
}  // namespace

void Spline::intersect_CBsp(V_CIRCLE* circle, V_BOUNDS* bounds, VLST* points)
{
    if (!circle || !bounds || !points) return;
    if (++g_arc_depth > MAX_DEPTH) {
        error = BSP_ERR_RECURSION;
        --g_arc_depth;
        return;
    }
    V_BOUNDS box;
    bbox(&box);
    if (overlap_BB(&box, bounds)) {
        if (box_diagonal(box) > 2.0 * circle->radius) {
            Spline l, r;
            if (split_middle(*this, &l, &r)) {
                l.intersect_CBsp(circle, bounds, points);
                if (l.error == BSP_ERR_RECURSION)
                    error = l.error;
                else {
                    r.intersect_CBsp(circle, bounds, points);
                    if (r.error == BSP_ERR_RECURSION) error = r.error;
                }
            }
        } else {
            V_VECTOR x, y;
            nvector_arbitraryaxis(&circle->normal, &x, &y);
            const V_POINT& c = circle->center;
            const double R = circle->radius;
            const V_POINT q[4] = {{c.x + R * x.x, c.y + R * x.y, c.z + R * x.z},
                                  {c.x + R * y.x, c.y + R * y.y, c.z + R * y.z},
                                  {c.x - R * x.x, c.y - R * x.y, c.z - R * x.z},
                                  {c.x - R * y.x, c.y - R * y.y, c.z - R * y.z}};
            for (int i = 0; i < 4 && error != BSP_ERR_RECURSION; ++i) {
                V_ARC arc;
                convert_C_A(circle, &arc);
                arc.start = q[i];
                arc.end = q[(i + 1) % 4];
                V_BOUNDS ab;
                bbox_arc(&arc, &ab);
                if (overlap_BB(&ab, &box)) intersect_ABsp(&arc, points);
            }
        }
    }
    --g_arc_depth;
}

void Spline::intersect_ABsp(V_ARC* arc, VLST* points)
{
    if (!arc || !points) return;
    if (++g_arc_depth > MAX_DEPTH) {
        error = BSP_ERR_RECURSION;
        --g_arc_depth;
        return;
    }
    V_BOUNDS ab, box;
    bbox_arc(arc, &ab);
    bbox(&box);
    if (overlap_BB(&ab, &box)) {
        if (coincident_points(&ab.min, &ab.max)) {
            const V_POINT m = box_centre(box);
            VLST_put(points, points->next_free, &m);
        }
        V_SEGM seg;
        V_LINE line;
        if (box_diagonal(ab) > box_diagonal(box)) {
            // The arc halved at its middle point.
            V_VECTOR from;
            nvector_PP(&arc->center, &arc->start, &from);
            const double sweep = coincident_points(&arc->start, &arc->end) ? V_TWO_PI : arc_angle(arc);
            V_VECTOR mid_dir;
            nvector_rotate(&from, &arc->normal, sweep / 2.0, &mid_dir);
            V_ARC h1 = *arc, h2 = *arc;
            h1.end = h2.start = {arc->center.x + arc->radius * mid_dir.x, arc->center.y + arc->radius * mid_dir.y,
                                 arc->center.z + arc->radius * mid_dir.z};
            intersect_ABsp(&h1, points);
            if (error != BSP_ERR_RECURSION) intersect_ABsp(&h2, points);
        } else if (cpts_colinear(&line, &seg)) {
            V_CIRCLE circle;
            convert_A_C(arc, &circle);
            V_POINT p[2];
            const short r = intersect_LC(&line, &circle, p);
            for (int i = 0; i < (r < 0 ? 1 : r); ++i)
                if (point_in_segment_extents(&seg, &p[i]) && point_in_arc_extents(arc, &p[i]))
                    VLST_put(points, points->next_free, &p[i]);
        } else {
            Spline l, r;
            if (split_middle(*this, &l, &r)) {
                l.intersect_ABsp(arc, points);
                if (l.error == BSP_ERR_RECURSION)
                    error = l.error;
                else {
                    r.intersect_ABsp(arc, points);
                    if (r.error == BSP_ERR_RECURSION) error = r.error;
                }
            }
        }
    }
    --g_arc_depth;
}

// ---- Boxes ---------------------------------------------------------------------------------

namespace {

// Solves A u^2 + B u + C = d(u) through three samples by Cramer's rule.
bool fit_quadratic(const double q[3], const double d[3], double* A, double* B, double* C)
{
    const double det = (q[0] - q[1]) * (q[0] - q[2]) * (q[1] - q[2]);
    if (det == 0.0 || !std::isfinite(det)) return false;
    // Lagrange form expanded; equal to Cramer's rule on the Vandermonde system.
    const double l0 = d[0] / ((q[0] - q[1]) * (q[0] - q[2]));
    const double l1 = d[1] / ((q[1] - q[0]) * (q[1] - q[2]));
    const double l2 = d[2] / ((q[2] - q[0]) * (q[2] - q[1]));
    *A = l0 + l1 + l2;
    *B = -(l0 * (q[1] + q[2]) + l1 * (q[0] + q[2]) + l2 * (q[0] + q[1]));
    *C = l0 * q[1] * q[2] + l1 * q[0] * q[2] + l2 * q[0] * q[1];
    return true;
}

double coord(const V_VECTOR& p, int c)
{
    return c == 0 ? p.x : (c == 1 ? p.y : p.z);
}

double& coord(V_POINT& p, int c)
{
    return c == 0 ? p.x : (c == 1 ? p.y : p.z);
}

}  // namespace

// The box of the curve between a and b: the ends, plus the zeros of each
// coordinate's derivative, fitted as a quadratic through three samples of the
// span (exact for a non-rational cubic). Roots come from the cancellation-free
// form q = -(B + sgn(B) sqrt(B^2 - 4AC)) / 2, u = q / A and C / q, which also
// covers a derivative that is linear (A = 0, a quadratic curve).
void Spline::bbox_in_knot_interval(double q1, double q3, double a, double b, V_BOUNDS* box)
{
    if (!box) return;
    V_POINT Pa, Pb;
    if (!point_derivatives(a, &Pa, nullptr, nullptr) || !point_derivatives(b, &Pb, nullptr, nullptr)) {
        bbox(box);  // off the curve: the control points bound it
        return;
    }
    box->min = box->max = Pa;
    for (int c = 0; c < 3; ++c) {
        coord(box->min, c) = std::min(coord(Pa, c), coord(Pb, c));
        coord(box->max, c) = std::max(coord(Pa, c), coord(Pb, c));
    }
    if (toll_testp(dist_PP(&Pa, &Pb)) == 0.0) {
        box->min = box->max = Pa;
        return;
    }
    const double q[3] = {q1, (q1 + q3) / 2.0, q3};
    V_VECTOR D[3];
    for (int i = 0; i < 3; ++i) {
        V_POINT dummy;
        if (!point_derivatives(q[i], &dummy, &D[i], nullptr)) return;
    }
    const double lo = std::min(a, b), hi = std::max(a, b);
    for (int c = 0; c < 3; ++c) {
        const double d[3] = {coord(D[0], c), coord(D[1], c), coord(D[2], c)};
        double A, B, C;
        if (!fit_quadratic(q, d, &A, &B, &C)) continue;
        const double disc = B * B - 4.0 * A * C;
        if (disc < 0.0) continue;
        const double qq = -0.5 * (B + std::copysign(std::sqrt(disc), B));
        double roots[2] = {qq / A, C / qq};
        for (double u : roots) {
            if (!std::isfinite(u) || !(u > lo && u < hi)) continue;
            V_POINT p;
            if (!point_derivatives(u, &p, nullptr, nullptr)) continue;
            coord(box->min, c) = std::min(coord(box->min, c), coord(p, c));
            coord(box->max, c) = std::max(coord(box->max, c), coord(p, c));
        }
    }
}
