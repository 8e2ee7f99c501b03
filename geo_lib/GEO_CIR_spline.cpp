// Circles of a given radius tangent to a spline and to a point, a line, a
// circle or a second spline, found by sampling and bisection, and cir_EE,
// which picks the construction for any two elements.
//
// The centres of circles of radius r tangent to a spline lie on its offset
// curves at distance r; those tangent to a line on its parallels, to a circle
// on the concentric circles of radius R + r and |R - r|, through a point on
// the circle of radius r about it. Each search samples one locus and brackets
// the places where the distance to the other curve passes r, then bisects.
// The spline's side is taken along the in-plane normal unit(N x tangent),
// which unlike the Frenet normal exists along straight stretches and keeps
// its side through inflections. Every circle kept has its centre within 10 T
// of distance r from the spline (from both splines), so a bracket that closes
// on a span's end or a fold of the offset curve gives no circle.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geo_lib/GEO_BITS.h"
#include "geo_lib/GEO_CIR.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

// Where the lists of this module are reported as allocated.
constexpr const char* GEO_CIR_SOURCE = "GEO_CIR";
constexpr uint32_t LIST_COUNT = 10;
// How near to r the distance of a kept centre from a spline must be, in
// linear tolerances (the searches stop within 1; projections add their own).
constexpr double TOUCH_FACTOR = 10.0;
// Steps of the walk on a centre locus: 73 reach a little past a full turn.
constexpr int WALK_MAX_STEPS = 80;

double tol() { return zarotoll.linear; }

V_POINT offset(const V_POINT& p, const V_VECTOR& d, double s)
{
    return V_POINT{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
}

// A VLST that frees itself.
struct WorkList {
    VLST l;
    bool ok;
    WorkList(uint32_t elsize, short line)
    {
        VLST_clear(&l);
        ok = _VLST_init(&l, elsize, LIST_COUNT, GEO_CIR_SOURCE, line) != 0;
    }
    ~WorkList() { _VLST_free(&l, GEO_CIR_SOURCE, __LINE__); }
    WorkList(const WorkList&) = delete;
    WorkList& operator=(const WorkList&) = delete;
};

// A list that cannot be set up: reported, and the operation ends without solutions.
short no_memory(short line)
{
    zaro_assert_failed_in_line(GEO_CIR_SOURCE, line);
    return CIR_NO_MEMORY;
}

// Distance of a point to the spline (its projection); false when it fails.
bool spline_distance(Spline* s, const V_POINT& p, double* d)
{
    V_POINT q = p, foot;
    return s->project_point_onto(&q, &foot, d, nullptr, nullptr) != 0;
}

bool touches(Spline* s, const V_POINT& c, double r)
{
    double d;
    return spline_distance(s, c, &d) && std::fabs(d - std::fabs(r)) <= TOUCH_FACTOR * tol();
}

// Point and in-plane normal unit(N x tangent) of the spline at t.
bool side_frame(Spline* s, double t, const V_VECTOR& N, V_POINT* p, V_VECTOR* normal)
{
    V_VECTOR d1;
    if (!s->point_derivatives(t, p, &d1, nullptr)) return false;
    if (normalise(&d1) != 0) return false;
    return naXb(&N, &d1, normal) == 0;
}

// Point and normal of the two circles that touch the spline at t: the
// principal normal where the spline bends (the circle on its bending side
// first), the in-plane normal where it runs straight.
bool touch_frame(Spline* s, double t, const V_VECTOR& N, V_POINT* p, V_VECTOR* normal)
{
    V_FRENET_FRAME f;
    if (s->frenet_frame(t, &f) && real_modulus(&f.normal) > 0.5) {
        *p = f.point;
        *normal = f.normal;
        return true;
    }
    return side_frame(s, t, N, p, normal);
}

// The reference line of a spline's hint: its foot on the spline with the unit
// tangent there. The hint moves onto the foot when asked.
V_LINE spline_reference(Spline* s, V_POINT* hint, bool move)
{
    V_LINE l{*hint, V_VECTOR{}};
    V_POINT h = *hint, foot;
    double t = 0.0, d = 0.0;
    if (!s->project_point_onto(&h, &foot, &d, &t, nullptr)) return l;
    V_POINT p;
    V_VECTOR d1;
    if (s->point_derivatives(t, &p, &d1, nullptr) && normalise(&d1) == 0) l.dir = d1;
    l.point = foot;
    if (move) *hint = foot;
    return l;
}

V_LINE circle_reference(const V_CIRCLE* c, const V_POINT* hint)
{
    V_LINE l{*hint, V_VECTOR{0.0, 0.0, 1.0}};
    nvector_tangent_C(c, hint, &l.dir);
    return l;
}

struct Found {
    VLST* list;
    Spline* s;        // the spline every kept centre must lie r from
    Spline* s2;       // and the second one (cir_BspBsp), or null
    double r;
    V_VECTOR N;
    uint32_t added = 0;

    void put(const V_POINT& centre)
    {
        if (!touches(s, centre, r)) return;
        if (s2 && !touches(s2, centre, r)) return;
        const V_CIRCLE c{centre, r, N};
        if (VLST_put(list, list->next_free, &c)) ++added;
    }
};

// Duplicates out, ordered by the hints; the count and the status. A search
// that added nothing leaves the caller's list as it was.
short finish(Found* f, short mode, V_LINE* refs, short* n)
{
    *n = 0;
    if (f->added == 0) return CIR_NO_SOLUTION;
    uint32_t count = delete_duplicated_circles(f->list, 0);
    if (order_circles(f->list, mode, refs) == 0) count = 0;
    *n = static_cast<short>(std::min<uint32_t>(count, INT16_MAX));
    return *n != 0 ? CIR_OK : CIR_NO_SOLUTION;
}

// ---- Walk on a circle of centres -------------------------------------------

enum class WalkState { Inside, Outside, Both };

struct Locus {
    V_POINT c;
    double r;     // positive
    V_VECTOR n;
    V_VECTOR ax;  // angle 0
    V_POINT at(double phi) const
    {
        V_VECTOR u;
        nvector_rotate(&ax, &n, phi, &u);
        return offset(c, u, r);
    }
};

// Bisection of a family of candidate centres c(m) between a parameter whose
// centre lies nearer than r to the other curve and one whose centre lies
// farther; at most CIR_HALVINGS midpoints. centre(m, &c, &d) gives the centre
// and its distance, false when that step fails (which ends the search).
template <class Centre>
void bisect_centres(double nearer, double farther, Centre centre, Found* f)
{
    for (int i = 0; i < CIR_HALVINGS; ++i) {
        const double m = (nearer + farther) / 2.0;
        V_POINT c;
        double d;
        if (!centre(m, &c, &d)) return;
        const double e = d - f->r;
        if (e > tol())
            farther = m;
        else if (e < -tol())
            nearer = m;
        else {
            f->put(c);
            return;
        }
    }
}

void bisect_angle(const Locus& D, Spline* S, double phi_in, double phi_out, Found* f)
{
    bisect_centres(phi_in, phi_out, [&](double phi, V_POINT* c, double* d) {
        *c = D.at(phi);
        return spline_distance(S, *c, d);
    }, f);
}

// Walks the locus in 5-degree steps from Q0, bracketing the angles where the
// distance to the spline passes r: the first step of a run on one side is
// kept as the bracket's end.
void centre_locus_walk(const V_POINT& Q0, const Locus& D, Spline* S, Found* f)
{
    V_VECTOR u0;
    if (nvector_PP(&D.c, &Q0, &u0) != 0) return;
    const double phi0 = vector_angle(&D.ax, &u0, &D.n);
    // A start without a foot on the spline (nearest to an end) brackets
    // nothing yet; the walk goes on, as after any failed step.
    double d0;
    WalkState state = WalkState::Both;
    double phi_in = phi0, phi_out = phi0;
    if (spline_distance(S, Q0, &d0)) {
        const double e0 = d0 - f->r;
        if (std::fabs(e0) < tol()) {
            f->put(Q0);
            return;
        }
        state = e0 + tol() <= 0.0 ? WalkState::Inside : WalkState::Outside;
    }
    double a = 0.0;
    for (int step = 0; step < WALK_MAX_STEPS; ++step) {
        a += CIR_WALK_STEP;
        const double phi = phi0 + a;
        const V_POINT K = D.at(phi);
        double d;
        if (!spline_distance(S, K, &d)) {
            state = WalkState::Both;
        } else {
            const double e = d - f->r;
            if (std::fabs(e) <= tol()) {
                // A step on a solution opens no bracket; the next run on either
                // side starts one (waiting for a failed projection would miss
                // every later crossing of the turn).
                f->put(K);
                state = WalkState::Both;
            } else if (e > tol()) {
                if (state == WalkState::Inside) bisect_angle(D, S, phi_in, phi, f);
                if (state == WalkState::Inside || state == WalkState::Both) {
                    state = WalkState::Outside;
                    phi_out = phi;
                }
            } else {
                if (state == WalkState::Outside) bisect_angle(D, S, phi, phi_out, f);
                if (state == WalkState::Outside || state == WalkState::Both) {
                    state = WalkState::Inside;
                    phi_in = phi;
                }
            }
        }
        if (!(a < V_TWO_PI)) break;
    }
}

Locus make_locus(const V_POINT& c, double r, const V_VECTOR& n)
{
    Locus D{c, std::fabs(r), n, V_VECTOR{}};
    nvector_arbitraryaxis(&n, &D.ax, nullptr);
    return D;
}

// The walk's start: the point of the locus towards X (where the spline
// crosses the wider circle), or angle 0 when the spline crosses nothing.
V_POINT walk_start(const Locus& D, const V_POINT* X)
{
    V_VECTOR v;
    if (X && nvector_PP(X, &D.c, &v) == 0) return offset(D.c, v, -D.r);
    return offset(D.c, D.ax, D.r);
}

// The first point the spline has on a circle, if any.
bool first_crossing(Spline* S, V_CIRCLE* c, VLST* pts, V_POINT* X)
{
    _VLST_rewind(pts, GEO_CIR_SOURCE, __LINE__);
    if (pts->next_free == 0) return false;
    S->intersect(c, pts, nullptr);
    for (uint32_t i = 1; i < pts->next_free; ++i)
        if (VLST_get(pts, i, X)) return true;
    return false;
}

// ---- Searches along a line and along a span --------------------------------

enum Bracket { NONE = 0, ABOVE = 1, BELOW = 2 };

struct Brackets {
    bool above = false, below = false;
    Bracket last = NONE;
    void clear() { above = below = false; }
};

// Bisection along the offset line between a centre nearer than r to the
// spline and one farther.
void refine_on_line(const V_POINT& below, const V_POINT& above, const V_VECTOR& dir, Spline* S,
                    Found* f)
{
    V_VECTOR u = dir, w;
    if (nvector_PP(&below, &above, &w) != 0) return;
    if (vector_orientation(&u, &w) == -1) u = V_VECTOR{-u.x, -u.y, -u.z};
    bisect_centres(0.0, real_dist_PP(&below, &above), [&](double m, V_POINT* c, double* d) {
        *c = offset(below, u, m);
        return spline_distance(S, *c, d);
    }, f);
}

// Centre of the side-s offset of E1 at t, and its distance to E2.
bool span_sample(Spline* E1, Spline* E2, double t, double s, Found* f, V_POINT* Q, double* d)
{
    V_POINT p;
    V_VECTOR nrm;
    if (!side_frame(E1, t, f->N, &p, &nrm)) return false;
    *Q = offset(p, nrm, s * f->r);
    return spline_distance(E2, *Q, d);
}

void bisect_span(Spline* E1, Spline* E2, double t_below, double t_above, double s, Found* f)
{
    bisect_centres(t_below, t_above, [&](double t, V_POINT* c, double* d) {
        return span_sample(E1, E2, t, s, f, c, d);
    }, f);
}

// Walks both offsets of E1 in 100 steps, bracketing where the distance of the
// offset point to E2 passes r.
void span_pair_search(Spline* E1, Spline* E2, Found* f)
{
    double t0 = 0.0, t1 = 0.0;
    if (!E1->get_knot_start_end_intervals(&t0, &t1)) return;
    const double dt = (t1 - t0) / CIR_SPAN_SAMPLES;
    Brackets br;
    double t_above = t0, t_below = t0;
    for (double s : {-1.0, 1.0}) {
        double t = t0;
        for (int i = 1; i <= CIR_SPAN_SAMPLES; ++i) {
            t += dt;
            if (i == CIR_SPAN_SAMPLES) t = t1;  // the sum may stop short of the end
            V_POINT Q;
            double d;
            if (!span_sample(E1, E2, t, s, f, &Q, &d)) {
                br.clear();
                continue;
            }
            if (std::fabs(d - f->r) <= tol()) {
                f->put(Q);
                br.clear();
                continue;
            }
            if (d > f->r) {
                t_above = t;
                br.above = true;
                br.last = ABOVE;
            } else {
                t_below = t;
                br.below = true;
                br.last = BELOW;
            }
            if (br.above && br.below) {
                bisect_span(E1, E2, t_below, t_above, s, f);
                if (br.last == ABOVE)
                    br.below = false;
                else
                    br.above = false;
            }
        }
    }
}

bool grown_boxes_meet(V_BOUNDS a, const V_BOUNDS& b, double by)
{
    a.min = V_POINT{a.min.x - by, a.min.y - by, a.min.z - by};
    a.max = V_POINT{a.max.x + by, a.max.y + by, a.max.z + by};
    return overlap_BB(&a, &b) != BB_APART;
}

}  // namespace

short cir_PBsp(V_POINT* p, Spline* s, V_POINT* hint, double r, short* n, VLST* list)
{
    *n = 0;
    V_PLANE pl;
    if (!s->plane(&pl) || !coplaner_PPl(p, &pl)) return CIR_NOT_COPLANAR;
    const V_VECTOR N = pl.normal;
    V_LINE ref = spline_reference(s, hint, true);
    Found f{list, s, nullptr, r, N};

    // The point on the spline: the two circles touching it there.
    V_POINT start, end;
    if (s->get_start_end_point(&start, &end) == 1) {
        double t0 = 0.0, t1 = 0.0, t = 0.0;
        s->get_knot_start_end_intervals(&t0, &t1);
        bool base = true;
        if (coincident_points(p, &end)) {
            t = t1;
        } else if (coincident_points(p, &start)) {
            t = t0;
        } else {
            V_POINT q = *p, foot;
            double d = 0.0;
            base = s->project_point_onto(&q, &foot, &d, &t, nullptr) && d <= tol();
        }
        V_POINT b;
        V_VECTOR nrm;
        if (base && touch_frame(s, t, N, &b, &nrm)) {
            const V_CIRCLE c1{offset(b, nrm, r), r, N}, c2{offset(b, nrm, -r), r, N};
            if (!VLST_put(list, list->next_free, &c1) || !VLST_put(list, list->next_free, &c2))
                return CIR_NO_MEMORY;
            *n = 2;
            return CIR_OK;
        }
    }

    WorkList pts(sizeof(V_POINT), __LINE__);
    if (!pts.ok) return no_memory(__LINE__);
    V_CIRCLE D{*p, 2.0 * r, N};
    V_POINT X;
    const bool crossed = first_crossing(s, &D, &pts.l, &X);
    const Locus locus = make_locus(*p, r, N);
    centre_locus_walk(walk_start(locus, crossed ? &X : nullptr), locus, s, &f);
    return finish(&f, CIR_ORDER_NEAR, &ref, n);
}

short cir_LBsp(V_LINE* l, V_POINT* hint_l, Spline* s, V_POINT* hint_s, double r, short* n,
               VLST* list)
{
    *n = 0;
    V_PLANE pl;
    if (!s->plane(&pl) || !coplaner_LPl(l, &pl)) return CIR_NOT_COPLANAR;
    const V_VECTOR N = pl.normal;
    V_VECTOR u;
    naXb(&l->dir, &N, &u);
    V_LINE refs[2] = {V_LINE{*hint_l, l->dir}, spline_reference(s, hint_s, true)};
    Found f{list, s, nullptr, r, N};

    double t0 = 0.0, t1 = 0.0;
    const short k = s->get_knot_start_end_intervals(&t0, &t1);
    if (k > 0) {
        const long samples = static_cast<long>(k) * CIR_LINE_SAMPLES;
        const double dt = (t1 - t0) / static_cast<double>(samples);
        Brackets br;
        V_POINT above{}, below{};
        for (double side : {-1.0, 1.0}) {
            const V_LINE parallel{offset(l->point, u, side * r), l->dir};
            double t = t0;
            for (long i = 1; i <= samples; ++i) {
                t += dt;
                if (i == samples) t = t1;
                V_POINT p;
                V_VECTOR nrm;
                if (!side_frame(s, t, N, &p, &nrm)) {
                    br.clear();
                    continue;
                }
                const V_LINE normal_line{p, nrm};
                V_POINT X;
                if (!intersect_LL(&parallel, &normal_line, &X)) {
                    br.clear();
                    continue;
                }
                const double d = real_dist_PP(&X, &p);
                if (std::fabs(d - r) <= tol()) {
                    f.put(X);
                    br.clear();
                    continue;
                }
                if (d > r) {
                    above = X;
                    br.above = true;
                    br.last = ABOVE;
                } else {
                    below = X;
                    br.below = true;
                    br.last = BELOW;
                }
                if (br.above && br.below) {
                    refine_on_line(below, above, l->dir, s, &f);
                    if (br.last == ABOVE)
                        br.below = false;
                    else
                        br.above = false;
                }
            }
        }
    }
    return finish(&f, CIR_ORDER_ANGLE, refs, n);
}

short cir_CBsp(V_CIRCLE* c, V_POINT* hint_c, Spline* s, V_POINT* hint_s, double r, short* n,
               VLST* list)
{
    *n = 0;
    V_PLANE pl;
    if (!s->plane(&pl) || !coplaner_CPl(c, &pl)) return CIR_NOT_COPLANAR;
    const V_VECTOR N = pl.normal;
    WorkList pts(sizeof(V_POINT), __LINE__);
    if (!pts.ok) return no_memory(__LINE__);
    V_LINE refs[2] = {circle_reference(c, hint_c), spline_reference(s, hint_s, true)};
    Found f{list, s, nullptr, r, N};
    const double R = std::fabs(c->radius);

    V_CIRCLE D{c->center, R + 2.0 * r, N};
    V_POINT X;
    bool crossed = first_crossing(s, &D, &pts.l, &X);
    if (!crossed && std::fabs(R - 2.0 * r) >= tol()) {
        D.radius = std::fabs(R - 2.0 * r);
        crossed = first_crossing(s, &D, &pts.l, &X);
    }
    for (double side : {-1.0, 1.0}) {
        const double rad = R + side * r;
        if (std::fabs(rad) < tol()) continue;  // no locus of centres
        const Locus locus = make_locus(c->center, rad, N);
        centre_locus_walk(walk_start(locus, crossed ? &X : nullptr), locus, s, &f);
    }
    return finish(&f, CIR_ORDER_ANGLE, refs, n);
}

namespace {
// A span kept by value in a vector. Spline has virtual operations and, as
// the host's layout wants, no virtual destructor; a final class of its own
// lets the vector destroy its pieces without destroying through a base.
struct SpanPiece final : Spline {};
}  // namespace

short cir_BspBsp(Spline* s1, V_POINT* hint1, Spline* s2, V_POINT* hint2, double r, short* n,
                 VLST* list)
{
    *n = 0;
    V_PLANE pl;
    if (!s1->plane(&pl) || !s2->coplaner(&pl)) return CIR_NOT_COPLANAR;
    const V_VECTOR N = pl.normal;
    V_LINE refs[2] = {spline_reference(s1, hint1, false), spline_reference(s2, hint2, false)};
    Found f{list, s1, s2, r, N};
    const short k1 = s1->get_knot_start_end_intervals(nullptr, nullptr);
    const short k2 = s2->get_knot_start_end_intervals(nullptr, nullptr);
    // Centres lie r from both spans, so spans up to 2r apart can share a circle.
    const double reach = 2.0 * std::fabs(r);
    std::vector<V_BOUNDS> box2(static_cast<size_t>(std::max<short>(k2, 0)));
    for (short j = 1; j <= k2; ++j) s2->interval_BB(j, &box2[static_cast<size_t>(j - 1)]);
    // Each span of the second spline is extracted once, when first needed.
    std::vector<SpanPiece> span2(box2.size());
    std::vector<signed char> have2(box2.size(), 0);  // 0 not tried, 1 ready, -1 failed
    for (short i = 1; i <= k1; ++i) {
        V_BOUNDS b1;
        s1->interval_BB(i, &b1);
        Spline E1;
        bool have1 = false, tried1 = false;
        for (short j = 1; j <= k2; ++j) {
            const size_t jj = static_cast<size_t>(j - 1);
            if (!grown_boxes_meet(b1, box2[jj], reach)) continue;
            if (!tried1) {
                tried1 = true;
                have1 = s1->extract(i, &E1) != 0;
            }
            if (!have1) break;
            if (have2[jj] == 0) have2[jj] = s2->extract(j, &span2[jj]) ? 1 : -1;
            if (have2[jj] != 1) continue;
            span_pair_search(&E1, &span2[jj], &f);
        }
    }
    return finish(&f, CIR_ORDER_ANGLE, refs, n);
}

// ---- Between any two elements -------------------------------------------------

namespace {

// A fillet at the corner of two segments or arcs meets each once, at
// distinct points, within the element.
bool is_fillet(const V_CIRCLE& c, V_ELEMENT* e1, V_ELEMENT* e2, bool* no_memory)
{
    V_ELEMENT k;
    k.type = V_ELEM_CIRCLE;
    k.circle = c;
    WorkList pts(sizeof(V_POINT), __LINE__);
    if (!pts.ok) {
        *no_memory = true;
        return false;
    }
    V_POINT at[2];
    V_ELEMENT* e[2] = {e1, e2};
    for (int i = 0; i < 2; ++i) {
        _VLST_rewind(&pts.l, GEO_CIR_SOURCE, __LINE__);
        if (pts.l.next_free == 0) {
            *no_memory = true;
            return false;
        }
        if (geolib_intersect_any(&k, e[i], &pts.l, nullptr) != 1) return false;
        if (!VLST_get(&pts.l, 1, &at[i])) return false;
        if (!point_in_element_extents(e[i], &at[i])) return false;
    }
    return !coincident_points(&at[0], &at[1]);
}

bool segment_or_arc(const V_ELEMENT* e) { return e->type == V_ELEM_SEGM || e->type == V_ELEM_ARC; }

}  // namespace

short cir_EE(double r, V_ELEMENT* e1, V_POINT* hint1, V_ELEMENT* e2, V_POINT* hint2, short* n,
             V_ELEMENT* out)
{
    *n = 0;
    if (std::fabs(r) < tol()) return CIR_ZERO_RADIUS;
    WorkList found(sizeof(V_CIRCLE), __LINE__);
    if (!found.ok) return no_memory(__LINE__);
    V_ELEMENT w[2] = {*e1, *e2};
    build_compound_type(2, w, w);
    V_POINT H1 = *hint1, H2 = *hint2;
    const short a = w[0].type, b = w[1].type;
    constexpr short PT = V_ELEM_POINT, LN = V_ELEM_LINE, CI = V_ELEM_CIRCLE, SP = V_ELEM_SPLINE;
    short st = CIR_NO_SOLUTION;
    short count = 0;
    bool spline = false;
    if (a == PT && b == PT) st = cir_PP(&H1, &H2, r, &count, out);
    else if (a == PT && b == LN) st = cir_PL(&H1, &w[1].line, r, &H2, &count, out);
    else if (a == LN && b == PT) st = cir_PL(&H2, &w[0].line, r, &H1, &count, out);
    else if (a == PT && b == CI) st = cir_PC(&H1, &w[1].circle, r, &H2, &count, out);
    else if (a == CI && b == PT) st = cir_PC(&H2, &w[0].circle, r, &H1, &count, out);
    else if (a == LN && b == LN) st = cir_LL(&w[0].line, &H1, &w[1].line, &H2, r, &count, out);
    else if (a == CI && b == LN) st = cir_CL(&w[0].circle, &H1, &w[1].line, &H2, r, &count, out);
    else if (a == LN && b == CI) st = cir_CL(&w[1].circle, &H2, &w[0].line, &H1, r, &count, out);
    else if (a == CI && b == CI) st = cir_CC(&w[0].circle, &H1, &w[1].circle, &H2, r, &count, out);
    else {
        spline = true;
        if (a == PT && b == SP) st = cir_PBsp(&H1, &w[1].spline, &H2, r, &count, &found.l);
        else if (a == SP && b == PT) st = cir_PBsp(&H2, &w[0].spline, &H1, r, &count, &found.l);
        else if (a == LN && b == SP) st = cir_LBsp(&w[0].line, &H1, &w[1].spline, &H2, r, &count, &found.l);
        else if (a == SP && b == LN) st = cir_LBsp(&w[1].line, &H2, &w[0].spline, &H1, r, &count, &found.l);
        else if (a == CI && b == SP) st = cir_CBsp(&w[0].circle, &H1, &w[1].spline, &H2, r, &count, &found.l);
        else if (a == SP && b == CI) st = cir_CBsp(&w[1].circle, &H2, &w[0].spline, &H1, r, &count, &found.l);
        else if (a == SP && b == SP) st = cir_BspBsp(&w[0].spline, &H1, &w[1].spline, &H2, r, &count, &found.l);
        else return CIR_NO_SOLUTION;
    }
    if (spline) {
        count = std::min<short>(count, CIR_EE_MAX);
        for (short i = 0; i < count; ++i) {
            out[i].type = V_ELEM_CIRCLE;
            VLST_get(&found.l, static_cast<uint32_t>(i + 1), &out[i].circle);
        }
    }
    if (st == CIR_OK && coincident_points(hint1, hint2) && segment_or_arc(e1) && segment_or_arc(e2)) {
        for (short i = 0; i < count; ++i) {
            bool no_mem = false;
            const bool fillet = is_fillet(out[i].circle, e1, e2, &no_mem);
            if (no_mem) {
                *n = 0;
                return no_memory(__LINE__);
            }
            if (!fillet) continue;
            out[0].circle = out[i].circle;
            out[0].type = V_ELEM_CIRCLE;
            count = 1;
            break;
        }
    }
    *n = count;
    return st;
}
