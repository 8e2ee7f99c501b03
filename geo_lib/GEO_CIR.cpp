// Circle constructions from points, lines and circles, and the ordering of
// their solutions by the user's hint points. Every construction is planar: a
// circle of radius r tangent to a line has its centre on a parallel at
// distance r, tangent to a circle of radius R on a concentric circle of
// radius R + r or |R - r|, and through a point on the circle of radius r about
// it; the centres are the intersections of two such loci.
#include "geo_lib/GEO_CIR.h"

#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace {

// How far along each line the points go that span the plane of two lines.
constexpr double LL_PLANE_REACH = 100.0;

double tol() { return zarotoll.linear; }

V_POINT offset(const V_POINT& p, const V_VECTOR& d, double s)
{
    return V_POINT{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
}

V_VECTOR negated(const V_VECTOR& v) { return V_VECTOR{-v.x, -v.y, -v.z}; }

void put_solution(V_ELEMENT* out, short i, const V_POINT& centre, double r, const V_VECTOR& normal)
{
    out[i].type = V_ELEM_CIRCLE;
    out[i].circle.center = centre;
    out[i].circle.radius = r;
    out[i].circle.normal = normal;
}

V_LINE reference_line(const V_POINT& p, const V_VECTOR& d) { return V_LINE{p, d}; }

// The reference line of a circle's hint: the hint with the circle's tangent there.
V_LINE circle_reference(const V_CIRCLE* c, const V_POINT* hint)
{
    V_LINE l{*hint, V_VECTOR{0.0, 0.0, 1.0}};
    nvector_tangent_C(c, hint, &l.dir);
    return l;
}

// The ordering step of the constructions: through a temporary list of the
// solutions when there is more than one. A list that cannot be set up leaves
// the solutions as found (dropping them would lose valid circles).
void order_solutions(V_ELEMENT* out, short count, short mode, V_LINE* refs)
{
    if (count <= 1) return;
    VLST tmp;
    VLST_clear(&tmp);
    if (!VLST_init(&tmp, sizeof(V_CIRCLE), static_cast<uint32_t>(count))) {
        VLST_free(&tmp);
        return;
    }
    bool filled = true;
    for (short i = 0; i < count && filled; ++i)
        filled = VLST_put(&tmp, static_cast<uint32_t>(i + 1), &out[i].circle) != 0;
    if (filled && order_circles(&tmp, mode, refs)) {
        for (short i = 0; i < count; ++i) VLST_get(&tmp, static_cast<uint32_t>(i + 1), &out[i].circle);
    }
    VLST_free(&tmp);
}

double sum_of_distances(const V_CIRCLE& c, short mode, const V_LINE* refs)
{
    double s = 0.0;
    for (short k = 0; k < mode && k < 2; ++k) s += dist_PP(&c.center, &refs[k].point);
    return s;
}

}  // namespace

// Selection by exchange: each position takes the nearest of the circles from
// it on (strictly nearer only, so equal distances keep their order). In mode
// 2 the circle that lies in the angle of the two reference lines holding both
// hints, nearest to their meeting point, then moves to the front.
short order_circles(VLST* list, short mode, V_LINE* refs)
{
    if (!list || list->next_free <= 1 || list->elsize != sizeof(V_CIRCLE)) return 0;
    VLST_compact(list);
    const uint32_t c = list->next_free - 1;
    if (c == 0) return 0;
    if (c == 1) return 1;
    if (mode != CIR_ORDER_NEAR && mode != CIR_ORDER_ANGLE) mode = CIR_ORDER_KEEP;
    if (!refs) mode = CIR_ORDER_KEEP;

    std::vector<V_CIRCLE> v(c);
    for (uint32_t i = 0; i < c; ++i) VLST_get(list, i + 1, &v[i]);

    V_VECTOR p0{}, p1{};
    V_POINT X{};
    bool meet = false;
    if (mode == CIR_ORDER_ANGLE) {
        nvector_PL(&refs[1].point, &refs[0], &p0);
        nvector_PL(&refs[0].point, &refs[1], &p1);
        meet = intersect_LL(&refs[0], &refs[1], &X) != 0;
    }

    // The guard never wins a comparison; it only marks the end for callers
    // that walk the list. A guard that cannot be put changes no order.
    V_CIRCLE guard{};
    guard.center = V_POINT{CIR_GUARD, CIR_GUARD, CIR_GUARD};
    VLST_put(list, c + 1, &guard);

    uint32_t best = 0;
    double bestd = CIR_GUARD;
    for (uint32_t i = 0; i < c; ++i) {
        double sa = sum_of_distances(v[i], mode, refs);
        for (uint32_t j = i + 1; j < c; ++j) {
            const double sb = sum_of_distances(v[j], mode, refs);
            if (sb < sa) {
                std::swap(v[i], v[j]);
                sa = sb;
            }
        }
        if (mode != CIR_ORDER_ANGLE) continue;
        V_VECTOR q0, q1;
        nvector_PL(&v[i].center, &refs[0], &q0);
        nvector_PL(&v[i].center, &refs[1], &q1);
        if (vector_orientation(&q0, &p0) != 1 || vector_orientation(&q1, &p1) != 1) continue;
        if (meet) {
            const double d = dist_PP(&v[i].center, &X);
            if (d < bestd) {
                best = i + 1;
                bestd = d;
            }
        } else {
            best = i + 1;
        }
    }
    if (best != 0) std::swap(v[0], v[best - 1]);
    for (uint32_t i = 0; i < c; ++i) VLST_put(list, i + 1, &v[i]);
    return 1;
}

short cir_PcP(V_POINT* centre, V_POINT* on, short* n, V_ELEMENT* out)
{
    *n = 0;
    out[0].type = V_ELEM_CIRCLE;
    const double r = dist_PP(centre, on);
    if (r == 0.0) return CIR_ZERO_RADIUS;
    put_solution(out, 0, *centre, r, wpl.zaxis);
    *n = 1;
    return CIR_OK;
}

short cir_PcL(V_POINT* centre, V_LINE* line, short* n, V_ELEMENT* out)
{
    *n = 0;
    out[0].type = V_ELEM_CIRCLE;
    const double r = dist_PL(centre, line);
    V_PLANE pl;
    if (r == 0.0 || plane_PL(centre, line, &pl) != PLANE_OK) return CIR_ZERO_RADIUS;
    put_solution(out, 0, *centre, r, pl.normal);
    *n = 1;
    return CIR_OK;
}

// Both circles about P touch C: radius d - R (taken with the normal reversed
// when P lies outside C, so the stored radius is never positive) and d + R.
short cir_PcC(V_POINT* centre, V_CIRCLE* circle, V_POINT* hint, short* n, V_ELEMENT* out)
{
    *n = 0;
    const V_PLANE pl{circle->center, circle->normal};
    if (dist_PPl(centre, &pl) != 0.0) return CIR_NOT_COPLANAR;
    const double d = dist_PP(centre, &circle->center);
    if (d == 0.0) return CIR_AT_CENTRE;
    const double R = std::fabs(circle->radius);
    double r1 = d - R;
    V_VECTOR n1 = circle->normal;
    if (r1 > 0.0) {
        r1 = -r1;
        n1 = negated(n1);
    }
    put_solution(out, 0, *centre, r1, n1);
    put_solution(out, 1, *centre, d + R, circle->normal);
    V_LINE ref = circle_reference(circle, hint);
    order_solutions(out, 2, CIR_ORDER_NEAR, &ref);
    *n = 2;
    return CIR_OK;
}

short cir_PP(V_POINT* p1, V_POINT* p2, double r, short* n, V_ELEMENT* out)
{
    *n = 0;
    const V_CIRCLE A{*p1, r, wpl.zaxis};
    const V_CIRCLE B{*p2, r, wpl.zaxis};
    V_POINT X[2];
    const short k = intersect_CC(&A, &B, X);
    if (k <= 0) return CIR_NO_SOLUTION;
    for (short i = 0; i < k && i < 2; ++i) put_solution(out, i, X[i], r, wpl.zaxis);
    const short count = k < 2 ? k : 2;
    order_solutions(out, count, CIR_ORDER_KEEP, nullptr);
    *n = count;
    return CIR_OK;
}

// Centres at distance r from P and from L: the parallel to L on P's side
// against the circle of radius r about P; for P on L, the two points at
// distance r from P across L.
short cir_PL(V_POINT* p, V_LINE* line, double r, V_POINT* hint, short* n, V_ELEMENT* out)
{
    *n = 0;
    V_VECTOR u, N;
    const bool on_line = nvector_PL(p, line, &u) != 0;
    if (on_line) {
        if (vector_orientation(&wpl.zaxis, &line->dir) != 2) return CIR_POINT_ON_LINE;
        N = wpl.zaxis;
        naXb(&N, &line->dir, &u);
    } else {
        naXb(&u, &line->dir, &N);
    }
    V_POINT centres[2];
    short k;
    if (on_line) {
        centres[0] = offset(*p, u, r);
        centres[1] = offset(*p, u, -r);
        k = 2;
    } else {
        const V_LINE parallel{offset(line->point, u, -r), line->dir};
        const V_CIRCLE about{*p, r, N};
        k = intersect_LC(&parallel, &about, centres);
        if (k <= 0) return CIR_NO_SOLUTION;
    }
    for (short i = 0; i < k; ++i) put_solution(out, i, centres[i], r, N);
    V_LINE ref = reference_line(*hint, line->dir);
    order_solutions(out, k, CIR_ORDER_NEAR, &ref);
    *n = k;
    return CIR_OK;
}

short cir_PC(V_POINT* p, V_CIRCLE* circle, double r, V_POINT* hint, short* n, V_ELEMENT* out)
{
    *n = 0;
    const V_PLANE pl{circle->center, circle->normal};
    if (dist_PPl(p, &pl) != 0.0) return CIR_NOT_COPLANAR;
    const V_CIRCLE A{*p, r, circle->normal};
    const double R = std::fabs(circle->radius);
    V_CIRCLE B{circle->center, R + r, circle->normal};
    short count = 0;
    for (int pass = 0; pass < 2 && B.radius >= tol(); ++pass) {
        V_POINT X[2];
        const short k = intersect_CC(&A, &B, X);
        for (short i = 0; i < k && i < 2; ++i) put_solution(out, count++, X[i], r, circle->normal);
        B.radius = std::fabs(R - r);
    }
    if (count == 0) return CIR_NO_SOLUTION;
    V_LINE ref = circle_reference(circle, hint);
    order_solutions(out, count, CIR_ORDER_NEAR, &ref);
    *n = count;
    return CIR_OK;
}

// The four centres where the parallels at distance r on either side of each
// line meet.
short cir_LL(V_LINE* l1, V_POINT* hint1, V_LINE* l2, V_POINT* hint2, double r, short* n,
             V_ELEMENT* out)
{
    *n = 0;
    V_POINT X;
    if (intersect_LL(l1, l2, &X) == 0) return CIR_LINES_APART;
    const V_POINT a = offset(X, l1->dir, LL_PLANE_REACH), b = offset(X, l2->dir, LL_PLANE_REACH);
    V_PLANE pl;
    plane_PPP(&X, &a, &b, &pl);
    const V_VECTOR N = pl.normal;
    V_VECTOR u1, u2;
    naXb(&l1->dir, &N, &u1);
    naXb(&l2->dir, &N, &u2);
    static const double sides[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    short count = 0;
    for (const auto& s : sides) {
        const V_LINE m1{offset(l1->point, u1, s[0] * r), l1->dir};
        const V_LINE m2{offset(l2->point, u2, s[1] * r), l2->dir};
        V_POINT c;
        if (intersect_LL(&m1, &m2, &c) == 0) continue;
        put_solution(out, count++, c, r, N);
    }
    V_LINE refs[2] = {reference_line(*hint1, l1->dir), reference_line(*hint2, l2->dir)};
    order_solutions(out, count, CIR_ORDER_ANGLE, refs);
    *n = count;
    return CIR_OK;
}

short cir_CL(V_CIRCLE* c, V_POINT* hint_c, V_LINE* l, V_POINT* hint_l, double r, short* n,
             V_ELEMENT* out)
{
    *n = 0;
    const V_PLANE pl{c->center, c->normal};
    if (coplaner_LPl(l, &pl) == 0) return CIR_NOT_COPLANAR;
    const V_VECTOR N = c->normal;
    V_VECTOR u;
    naXb(&l->dir, &N, &u);
    const double R = std::fabs(c->radius);
    short count = 0;
    for (double side : {1.0, -1.0}) {
        const V_LINE parallel{offset(l->point, u, side * r), l->dir};
        double rad = R + r;
        for (int pass = 0; pass < 2; ++pass) {
            if (rad >= tol()) {
                const V_CIRCLE locus{c->center, rad, N};
                V_POINT X[2];
                const short k = intersect_LC(&parallel, &locus, X);
                for (short i = 0; i < k && i < 2; ++i) put_solution(out, count++, X[i], r, N);
            }
            rad = std::fabs(R - r);
        }
    }
    V_LINE refs[2] = {circle_reference(c, hint_c), reference_line(*hint_l, l->dir)};
    order_solutions(out, count, CIR_ORDER_ANGLE, refs);
    *n = count;
    return CIR_OK;
}

short cir_CC(V_CIRCLE* c1, V_POINT* hint1, V_CIRCLE* c2, V_POINT* hint2, double r, short* n,
             V_ELEMENT* out)
{
    *n = 0;
    const short o = vector_orientation(&c1->normal, &c2->normal);
    if (o == 2 || o == 3) return CIR_NOT_COPLANAR;
    const V_PLANE pl{c1->center, c1->normal};
    if (dist_PPl(&c2->center, &pl) != 0.0) return CIR_NOT_COPLANAR;
    const V_VECTOR N = c1->normal;
    const double R1 = std::fabs(c1->radius), R2 = std::fabs(c2->radius);
    short count = 0;
    double r1 = std::fabs(R1 + r);
    for (int outer = 0; outer < 2; ++outer) {
        if (r1 < tol()) continue;
        double r2 = std::fabs(R2 + r);
        for (int inner = 0; inner < 2; ++inner) {
            if (r2 < tol()) continue;
            const V_CIRCLE a{c1->center, r1, c1->normal};
            const V_CIRCLE b{c2->center, r2, c2->normal};
            V_POINT X[2];
            const short k = intersect_CC(&a, &b, X);
            for (short i = 0; i < k && i < 2; ++i) put_solution(out, count++, X[i], r, N);
            r2 = std::fabs(R2 - r);
        }
        r1 = std::fabs(R1 - r);
    }
    V_LINE refs[2] = {circle_reference(c1, hint1), circle_reference(c2, hint2)};
    order_solutions(out, count, CIR_ORDER_ANGLE, refs);
    *n = count;
    return count < 1 ? CIR_NO_SOLUTION : CIR_OK;
}

// The circumcentre as the meeting point of the perpendicular bisectors of
// the chords P1P2 and P2P3 in the points' plane.
short cir_PPP(V_POINT* p1, V_POINT* p2, V_POINT* p3, short* n, V_ELEMENT* out)
{
    *n = 0;
    V_PLANE pl;
    if (plane_PPP(p1, p2, p3, &pl) != PLANE_OK) return CIR_COLLINEAR;
    const V_VECTOR N = pl.normal;
    out[0].type = V_ELEM_CIRCLE;
    out[0].circle.normal = N;
    const V_POINT* P[3] = {p1, p2, p3};
    V_LINE bisector[2];
    for (int i = 0; i < 2; ++i) {
        V_VECTOR d;
        nvector_PP(P[i], P[i + 1], &d);
        bisector[i].point = offset(*P[i], d, real_dist_PP(P[i], P[i + 1]) / 2.0);
        naXb(&N, &d, &bisector[i].dir);
    }
    if (intersect_LL(&bisector[0], &bisector[1], &out[0].circle.center) == 0) return CIR_COLLINEAR;
    out[0].circle.radius = real_dist_PP(p1, &out[0].circle.center);
    // Points read from a file may hold no numbers: no circle rather than a NaN one.
    if (!std::isfinite(out[0].circle.radius)) return CIR_COLLINEAR;
    *n = 1;
    return CIR_OK;
}
