// Bezier pieces of a spline's knot spans, shared by the spline modules that
// work span by span (intersections, offsets). Internal to the library.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/curve_shared.h"

namespace bsp_bezier {

// One polynomial piece of a spline on [a, b]: k homogeneous control points
// (w x, w y, w z, w).
struct Bez {
    int k = 0;
    double a = 0.0, b = 0.0;
    double X[BSP_MAX_ORDER][4];

    V_POINT P(int i) const { return {X[i][0] / X[i][3], X[i][1] / X[i][3], X[i][2] / X[i][3]}; }
    double mid() const { return (a + b) / 2.0; }
};

// The blossom f(x_1, ..., x_p) of the span [u_p, u_p+1] of a window of p + 1
// control points and 2p + 2 knots: de Boor's algorithm with argument x_r on
// level r (every denominator spans the span, so it is positive).
inline void blossom(int p, const double Q[][4], const double* u, const double* x, double out[4])
{
    double d[BSP_MAX_ORDER][4];
    for (int j = 0; j <= p; ++j)
        for (int c = 0; c < 4; ++c) d[j][c] = Q[j][c];
    for (int r = 1; r <= p; ++r) {
        for (int j = p; j >= r; --j) {
            const double alpha = (x[r - 1] - u[j]) / (u[j + p + 1 - r] - u[j]);
            for (int c = 0; c < 4; ++c) d[j][c] = (1.0 - alpha) * d[j - 1][c] + alpha * d[j][c];
        }
    }
    for (int c = 0; c < 4; ++c) out[c] = d[p][c];
}

// The Bezier points of one span: blossoms of (a, ..., a, b, ..., b).
inline void window_to_bezier(int k, const double Q[][4], const double* u, Bez* B)
{
    const int p = k - 1;
    B->k = k;
    B->a = u[p];
    B->b = u[p + 1];
    if (p == 0) {
        for (int c = 0; c < 4; ++c) B->X[0][c] = Q[0][c];
        return;
    }
    double x[BSP_MAX_ORDER];
    for (int i = 0; i <= p; ++i) {
        for (int r = 0; r < p; ++r) x[r] = r < p - i ? B->a : B->b;
        blossom(p, Q, u, x, B->X[i]);
    }
}

// The spline's lists as plain arrays, and its non-empty spans in order.
struct SpanSource {
    int k = 0;
    std::vector<V_POINT> P;
    std::vector<double> w, t;
    int spans = 0;  // windows 0 .. spans - 1

    bool load(Spline& s)
    {
        k = s.order;
        if (k < 1 || k > BSP_MAX_ORDER || !bsp_load_points(&s.cpts, &P) || !bsp_load_doubles(&s.knots, &t))
            return false;
        if (s.is_rational() && (!bsp_load_doubles(&s.weights, &w) || w.size() != P.size())) return false;
        if (t.size() != P.size() + static_cast<size_t>(k) || P.size() < static_cast<size_t>(k)) return false;
        spans = static_cast<int>(P.size()) - k + 1;
        return true;
    }
    // The Bezier form of window j; false for an empty span.
    bool piece(int j, Bez* B) const
    {
        const double* u = &t[static_cast<size_t>(j)];
        if (!(u[k] > u[k - 1])) return false;
        double Q[BSP_MAX_ORDER][4];
        for (int i = 0; i < k; ++i) {
            const V_POINT& p = P[static_cast<size_t>(j + i)];
            const double wi = w.empty() ? 1.0 : w[static_cast<size_t>(j + i)];
            Q[i][0] = p.x * wi;
            Q[i][1] = p.y * wi;
            Q[i][2] = p.z * wi;
            Q[i][3] = wi;
        }
        window_to_bezier(k, Q, u, B);
        return true;
    }
    double start() const { return t[static_cast<size_t>(k - 1)]; }
    double end() const { return t[P.size()]; }
};

// De Casteljau at the middle.
inline void halve(const Bez& B, Bez* L, Bez* R)
{
    const int p = B.k - 1;
    double T[BSP_MAX_ORDER][4];
    for (int i = 0; i <= p; ++i)
        for (int c = 0; c < 4; ++c) T[i][c] = B.X[i][c];
    L->k = R->k = B.k;
    L->a = B.a;
    L->b = R->a = B.mid();
    R->b = B.b;
    for (int c = 0; c < 4; ++c) {
        L->X[0][c] = T[0][c];
        R->X[p][c] = T[p][c];
    }
    for (int r = 1; r <= p; ++r) {
        for (int i = 0; i <= p - r; ++i)
            for (int c = 0; c < 4; ++c) T[i][c] = 0.5 * (T[i][c] + T[i + 1][c]);
        for (int c = 0; c < 4; ++c) {
            L->X[r][c] = T[0][c];
            R->X[p - r][c] = T[p - r][c];
        }
    }
}

// The homogeneous control points after the first `levels` levels of de
// Casteljau at the piece's local parameter s.
inline void casteljau_levels(const Bez& B, double s, int levels, double T[BSP_MAX_ORDER][4])
{
    const int p = B.k - 1;
    for (int i = 0; i <= p; ++i)
        for (int c = 0; c < 4; ++c) T[i][c] = B.X[i][c];
    for (int r = 1; r <= levels; ++r)
        for (int i = 0; i <= p - r; ++i)
            for (int c = 0; c < 4; ++c) T[i][c] = (1.0 - s) * T[i][c] + s * T[i + 1][c];
}

// Point and first derivative at u (de Casteljau to the last level, then the
// quotient rule of the homogeneous form).
inline void evaluate(const Bez& B, double u, V_POINT* C, V_VECTOR* D)
{
    const int p = B.k - 1;
    if (p == 0) {
        *C = B.P(0);
        if (D) *D = {0.0, 0.0, 0.0};
        return;
    }
    const double h = B.b - B.a;
    const double s = (u - B.a) / h;
    double T[BSP_MAX_ORDER][4];
    casteljau_levels(B, s, p - 1, T);
    double H[4], dH[4];
    for (int c = 0; c < 4; ++c) {
        H[c] = (1.0 - s) * T[0][c] + s * T[1][c];
        dH[c] = p * (T[1][c] - T[0][c]) / h;
    }
    *C = {H[0] / H[3], H[1] / H[3], H[2] / H[3]};
    if (D) *D = {(dH[0] - dH[3] * C->x) / H[3], (dH[1] - dH[3] * C->y) / H[3], (dH[2] - dH[3] * C->z) / H[3]};
}

inline V_BOUNDS control_box(const Bez& B)
{
    V_BOUNDS box{B.P(0), B.P(0)};
    for (int i = 1; i < B.k; ++i) curve_shared::grow_box(&box, B.P(i));
    return box;
}

inline V_VECTOR diff(const V_POINT& a, const V_POINT& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dot(const V_VECTOR& a, const V_VECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm(const V_VECTOR& a) { return std::sqrt(dot(a, a)); }

// Fraction of the chord at the foot of p, as a parameter of the piece.
inline double chord_parameter(const Bez& B, const V_SEGM& chord, const V_POINT& p)
{
    const V_VECTOR c = diff(chord.end, chord.start);
    const double cc = dot(c, c);
    double f = cc > 0.0 ? dot(diff(p, chord.start), c) / cc : 0.5;
    f = std::min(1.0, std::max(0.0, f));
    return B.a + f * (B.b - B.a);
}

// Nearest point of a piece to x: Newton on (C(u) - x) . C'(u), kept within
// the piece, from the chord's foot (a straight piece) or from the best of a
// few samples (a whole span), against the two ends.
constexpr int SPAN_SAMPLES = 9;
constexpr int NEAREST_STEPS = 40;

inline double piece_nearest(const Bez& B, const V_POINT& x, bool whole_span, V_POINT* foot, double* param = nullptr)
{
    V_POINT C, best_p;
    evaluate(B, B.a, &best_p, nullptr);
    double best = real_dist_PP(&best_p, &x), best_u = B.a;
    evaluate(B, B.b, &C, nullptr);
    if (real_dist_PP(&C, &x) < best) {
        best = real_dist_PP(&C, &x);
        best_p = C;
        best_u = B.b;
    }
    double u = B.mid();
    if (whole_span) {
        double bs = 1e300;
        for (int i = 0; i <= SPAN_SAMPLES; ++i) {
            const double v = B.a + (B.b - B.a) * i / SPAN_SAMPLES;
            evaluate(B, v, &C, nullptr);
            if (real_dist_PP(&C, &x) < bs) {
                bs = real_dist_PP(&C, &x);
                u = v;
            }
        }
    } else {
        const V_SEGM chord{B.P(0), B.P(B.k - 1)};
        u = chord_parameter(B, chord, x);
    }
    for (int i = 0; i <= NEAREST_STEPS; ++i) {
        V_VECTOR D;
        evaluate(B, u, &C, &D);
        if (real_dist_PP(&C, &x) < best) {
            best = real_dist_PP(&C, &x);
            best_p = C;
            best_u = u;
        }
        const double dd = dot(D, D);
        if (!(dd > 0.0) || i == NEAREST_STEPS) break;
        const double next = std::min(B.b, std::max(B.a, u - dot(diff(C, x), D) / dd));
        if (next == u) break;
        u = next;
    }
    if (foot) *foot = best_p;
    if (param) *param = best_u;
    return best;
}

// Point and first and second derivatives at u: de Casteljau down to the
// quadratic of the last two levels, then the quotient rule of the
// homogeneous form (C = A / W).
inline void evaluate2(const Bez& B, double u, V_POINT* C, V_VECTOR* D1, V_VECTOR* D2)
{
    const int p = B.k - 1;
    if (p < 2) {
        evaluate(B, u, C, D1);
        *D2 = {0.0, 0.0, 0.0};
        return;
    }
    const double h = B.b - B.a;
    const double s = (u - B.a) / h;
    double T[BSP_MAX_ORDER][4];
    casteljau_levels(B, s, p - 2, T);
    double A[3][4];
    for (int c = 0; c < 4; ++c) {
        const double q0 = T[0][c], q1 = T[1][c], q2 = T[2][c];
        A[0][c] = (1.0 - s) * (1.0 - s) * q0 + 2.0 * s * (1.0 - s) * q1 + s * s * q2;
        A[1][c] = p * ((1.0 - s) * (q1 - q0) + s * (q2 - q1)) / h;
        A[2][c] = p * (p - 1) * (q2 - 2.0 * q1 + q0) / (h * h);
    }
    const double W = A[0][3], W1 = A[1][3], W2 = A[2][3];
    double c0[3], c1[3], c2[3];
    for (int c = 0; c < 3; ++c) {
        c0[c] = A[0][c] / W;
        c1[c] = (A[1][c] - W1 * c0[c]) / W;
        c2[c] = (A[2][c] - 2.0 * W1 * c1[c] - W2 * c0[c]) / W;
    }
    *C = {c0[0], c0[1], c0[2]};
    *D1 = {c1[0], c1[1], c1[2]};
    *D2 = {c2[0], c2[1], c2[2]};
}

// A whole spline as its Bezier pieces in parameter order, evaluated at any
// parameter of its range by a binary search for the piece.
struct PieceCurve {
    std::vector<Bez> pieces;
    double start = 0.0, end = 0.0;

    bool build(Spline& s)
    {
        SpanSource src;
        pieces.clear();
        if (!src.load(s)) return false;
        for (int j = 0; j < src.spans; ++j) {
            Bez B;
            if (src.piece(j, &B)) pieces.push_back(B);
        }
        start = src.start();
        end = src.end();
        return !pieces.empty();
    }
    const Bez& at(double u) const
    {
        size_t lo = 0, hi = pieces.size();
        while (hi - lo > 1) {
            const size_t m = (lo + hi) / 2;
            if (pieces[m].a <= u)
                lo = m;
            else
                hi = m;
        }
        return pieces[lo];
    }
    bool derivatives(double u, V_POINT* C, V_VECTOR* D1, V_VECTOR* D2) const
    {
        if (pieces.empty() || !(u >= start && u <= end)) return false;
        evaluate2(at(u), u, C, D1, D2);
        return true;
    }
    // The Frenet frame as Spline::frenet_frame builds it: normal and
    // binormal zero where the curvature is zero.
    bool frame(double u, V_FRENET_FRAME* f) const
    {
        *f = V_FRENET_FRAME{};
        f->param = u;
        V_VECTOR c1, c2;
        if (!derivatives(u, &f->point, &c1, &c2)) return false;
        const double speed = modulus(&c1);
        if (speed == 0.0) return true;
        V_VECTOR cross;
        aXb(&c1, &c2, &cross);
        f->curvature = modulus(&cross) / (speed * speed * speed);
        f->tangent = c1;
        normalise(&f->tangent);
        if (f->curvature == 0.0) return true;
        V_VECTOR n2 = c2;
        normalise(&n2);
        naXb(&f->tangent, &n2, &f->binormal);
        naXb(&f->binormal, &f->tangent, &f->normal);
        return true;
    }
};

}  // namespace bsp_bezier
