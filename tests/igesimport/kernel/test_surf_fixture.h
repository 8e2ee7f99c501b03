// Surfaces for the surface kernel's tests: pole nets written into the
// model database, trim contours, and a uniform bicubic tensor-product
// evaluation written out independently of the kernel.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/surf_eval.h"
#include "kernel_fixture.h"

// A pole net: pole (i, j) at index i nv + j.
struct Net {
    int nu, nv;
    std::vector<Point3d> p;
    const Point3d& at(int i, int j) const { return p[i * nv + j]; }
};

// The cubic B-spline weights and their first and second derivatives.
inline void basis_weights(double t, int order, double w[4])
{
    const double s = 1.0 - t;
    if (order == 0) {
        w[0] = s * s * s / 6.0;
        w[1] = (3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0;
        w[2] = (-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0;
        w[3] = t * t * t / 6.0;
    } else if (order == 1) {
        w[0] = -s * s / 2.0;
        w[1] = (3.0 * t * t - 4.0 * t) / 2.0;
        w[2] = (-3.0 * t * t + 2.0 * t + 1.0) / 2.0;
        w[3] = t * t / 2.0;
    } else {
        w[0] = s;
        w[1] = 3.0 * t - 2.0;
        w[2] = 1.0 - 3.0 * t;
        w[3] = t;
    }
}

// d^a/du^a d^b/dv^b of the surface at span-unit parameters (u, v).
inline Point3d net_eval(const Net& n, double u, double v, int a = 0, int b = 0)
{
    int i = std::min(static_cast<int>(std::floor(u)), n.nu - 4);
    int j = std::min(static_cast<int>(std::floor(v)), n.nv - 4);
    i = std::max(i, 0);
    j = std::max(j, 0);
    double wu[4], wv[4];
    basis_weights(u - i, a, wu);
    basis_weights(v - j, b, wv);
    Point3d s{0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) {
            const double w = wu[k] * wv[l];
            s.x += w * n.at(i + k, j + l).x;
            s.y += w * n.at(i + k, j + l).y;
            s.z += w * n.at(i + k, j + l).z;
        }
    return s;
}

inline Point3d cross3(const Point3d& a, const Point3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double len3(const Point3d& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

inline Point3d add3(const Point3d& a, const Point3d& b, double s = 1.0)
{
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}

inline double net_size(const Net& n)
{
    return extent(n.p);
}

// Flat net in z = 0 whose surface runs from (0, 0) to (sx, sy) linearly.
inline Net flat_net(int nu, int nv, double sx = 10.0, double sy = 10.0)
{
    Net n{nu, nv, {}};
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j)
            n.p.push_back({sx * (i - 1.0) / (nu - 3), sy * (j - 1.0) / (nv - 3), 0.0});
    return n;
}

// x and y linear in u and v as in the flat net, z a saddle of the poles.
inline Net saddle_net(int nu, int nv, double size = 10.0, double height = 3.0)
{
    Net n = flat_net(nu, nv, size, size);
    for (Point3d& p : n.p) {
        const double x = p.x / size - 0.5, y = p.y / size - 0.5;
        p.z = height * 4.0 * (x * x - y * y);
    }
    return n;
}

// A cap whose second pole row collapses into its apex and whose first row
// mirrors the third through it: the edge u = 0 is the apex itself, where
// the v-derivative vanishes (as at a sphere's pole).
inline Net collapsed_net(int nu, int nv)
{
    const Point3d apex = {0, 0, 5};
    auto ring = [&](int i, int j) {
        const double r = 1.5 * (i - 1), a = 2.0 * M_PI * j / (nv - 3);
        return Point3d{r * std::cos(a), r * std::sin(a), 5.0 - 0.3 * (i - 1) * (i - 1)};
    };
    Net n{nu, nv, {}};
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            if (i == 1) n.p.push_back(apex);
            else if (i == 0) n.p.push_back(add3(add3(apex, apex), ring(2, j), -1.0));
            else n.p.push_back(ring(i, j));
        }
    return n;
}

// A random smooth-ish net with pole coordinates of the given size.
inline Net random_net(int nu, int nv, unsigned seed, double size = 10.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    Net n = flat_net(nu, nv, size, size);
    for (Point3d& p : n.p) {
        p.x += jitter(rng);
        p.y += jitter(rng);
        p.z = 2.0 * jitter(rng) + std::sin(p.x / size * 3.0) * size * 0.2;
    }
    return n;
}

// A cylinder of the given radius about z: its u-rows the arc poles of the
// curve kernel from angle a0 to a1, its v-rows straight up to the height.
inline Net cylinder_net(int nv, double r, double height, double a0, double a1)
{
    EXPECT_EQ(crv_arc_to_poles(r, a0, a1, 0, 0.0, 0.0), 1);
    const std::vector<Point3d> arc(fdescr, fdescr + crv_pole_count);
    Net n{static_cast<int>(arc.size()), nv, {}};
    for (const Point3d& a : arc)
        for (int j = 0; j < nv; ++j) n.p.push_back({a.x, a.y, height * (j - 1.0) / (nv - 3)});
    return n;
}

class SurfTest : public KernelTest {
protected:
    // Appends the net to table 32 and creates its S_Spline; the row.
    static int32_t make_surface(const Net& n, const ElementHeader* h = nullptr)
    {
        const int32_t first = db_types[DB_POLE_S_SPLINE].row_count;
        for (const Point3d& q : n.p) {
            const double xyz[3] = {q.x, q.y, q.z};
            EXPECT_GE(db_Create_Pole_S_Spline_Tmp(xyz), 0);
        }
        const int32_t row = db_Create_S_Spline_Tmp(1, static_cast<int16_t>(n.nu),
                                                   static_cast<int16_t>(n.nv), first, h);
        EXPECT_GE(row, 0);
        return row;
    }
    struct Loop {
        uint8_t flag;
        std::vector<LimRec> pts;   // closed: the last repeats the first
    };
    // Appends the contours and points them to from the surface record.
    static void add_contours(int32_t row, const std::vector<Loop>& loops)
    {
        SSplineRec* s = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
        ASSERT_NE(s, nullptr);
        s->first_contour = db_types[DB_CONT_S_SPLINE].row_count;
        s->contour_count = static_cast<int16_t>(loops.size());
        for (const Loop& l : loops) {
            const int32_t first = db_types[DB_LIM_S_SPLINE].row_count;
            for (const LimRec& p : l.pts) EXPECT_GE(db_Create_Lim_S_Spline_Tmp(p.u, p.v), 0);
            EXPECT_GE(db_Create_Cont_S_Spline_Tmp(l.flag, static_cast<int16_t>(l.pts.size()), first), 0);
        }
    }
    static Loop circle(uint8_t flag, double cu, double cv, double r, int n = 64)
    {
        Loop l{flag, {}};
        for (int k = 0; k <= n; ++k) {
            const double a = 2.0 * M_PI * (k % n) / n;
            l.pts.push_back({cu + r * std::cos(a), cv + r * std::sin(a)});
        }
        return l;
    }
    static Loop rect(uint8_t flag, double u0, double v0, double u1, double v1)
    {
        return {flag, {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}}};
    }
};

// Even-odd test of (u, v) against closed polygons (half-open crossings).
inline bool even_odd(const std::vector<std::vector<LimRec>>& polys, double u, double v)
{
    bool inside = false;
    for (const std::vector<LimRec>& p : polys)
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            const LimRec& a = p[k];
            const LimRec& b = p[k + 1];
            if ((a.v > v) != (b.v > v)) {
                const double x = a.u + (v - a.v) * (b.u - a.u) / (b.v - a.v);
                if (x > u) inside = !inside;
            }
        }
    return inside;
}

inline double seg_dist(const LimRec& a, const LimRec& b, double u, double v)
{
    const double dx = b.u - a.u, dy = b.v - a.v, L = dx * dx + dy * dy;
    double t = L > 0 ? ((u - a.u) * dx + (v - a.v) * dy) / L : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(a.u + t * dx - u, a.v + t * dy - v);
}

inline double contour_dist(const std::vector<std::vector<LimRec>>& polys, double u, double v)
{
    double d = 1e9;
    for (const std::vector<LimRec>& p : polys)
        for (size_t k = 0; k + 1 < p.size(); ++k) d = std::min(d, seg_dist(p[k], p[k + 1], u, v));
    return d;
}

// Random trim regions: a star-shaped outer contour with its vertices on a
// grid (optionally with axis-parallel edges) and small holes inside it.
using Poly = std::vector<LimRec>;

constexpr double GRID = 1.0 / 80.0;

inline double snap(double x)
{
    return std::round(x / GRID) * GRID;
}

inline bool proper_or_touching(const LimRec& a, const LimRec& b, const LimRec& c, const LimRec& d)
{
    auto orient = [](const LimRec& p, const LimRec& q, const LimRec& r) {
        const double x = (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u);
        return x > 1e-15 ? 1 : (x < -1e-15 ? -1 : 0);
    };
    auto on_seg = [](const LimRec& p, const LimRec& q, const LimRec& r) {
        return std::min(p.u, q.u) <= r.u && r.u <= std::max(p.u, q.u) && std::min(p.v, q.v) <= r.v &&
               r.v <= std::max(p.v, q.v);
    };
    const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && on_seg(a, b, c)) || (o2 == 0 && on_seg(a, b, d)) || (o3 == 0 && on_seg(c, d, a)) ||
           (o4 == 0 && on_seg(c, d, b));
}

// A closed polygon without self-intersections or repeated points.
inline bool simple(const Poly& p)
{
    const size_t n = p.size() - 1;
    for (size_t k = 0; k < n; ++k)
        if (p[k].u == p[k + 1].u && p[k].v == p[k + 1].v) return false;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            if (b == a + 1 || (a == 0 && b == n - 1)) continue;
            if (proper_or_touching(p[a], p[a + 1], p[b], p[b + 1])) return false;
        }
    // Consecutive segments may only share their common point.
    for (size_t a = 0; a < n; ++a) {
        const LimRec& p0 = p[a];
        const LimRec& p1 = p[a + 1];
        const LimRec& p2 = p[(a + 2) % n];
        const double cr = (p1.u - p0.u) * (p2.v - p1.v) - (p1.v - p0.v) * (p2.u - p1.u);
        const double dt = (p1.u - p0.u) * (p2.u - p1.u) + (p1.v - p0.v) * (p2.v - p1.v);
        if (std::fabs(cr) < 1e-15 && dt < 0) return false;   // folds back on itself
    }
    return true;
}

// A star polygon around (cu, cv) with its vertices on the grid, optionally
// with a corner between neighbours so that its edges run along grid lines;
// started at a random vertex.
inline Poly star(std::mt19937& rng, double cu, double cv, double rmin, double rmax, int n, bool rectilinear)
{
    std::uniform_real_distribution<double> R(rmin, rmax), J(-0.25, 0.25);
    Poly p;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * M_PI * (k + J(rng)) / n, r = R(rng);
        const LimRec q = {snap(cu + r * std::cos(a)), snap(cv + r * std::sin(a))};
        if (rectilinear && !p.empty()) p.push_back({q.u, p.back().v});
        p.push_back(q);
    }
    if (rectilinear) p.push_back({p[0].u, p.back().v});
    std::rotate(p.begin(), p.begin() + std::uniform_int_distribution<size_t>(0, p.size() - 1)(rng), p.end());
    // Drop repeats and points between collinear neighbours going on.
    Poly q;
    for (const LimRec& x : p)
        if (q.empty() || x.u != q.back().u || x.v != q.back().v) q.push_back(x);
    if (q.size() > 1 && q.front().u == q.back().u && q.front().v == q.back().v) q.pop_back();
    q.push_back(q.front());
    return q;
}

struct Config {
    std::vector<Poly> polys;   // the outer one first
    std::vector<uint8_t> flags;
};

inline Config random_config(std::mt19937& rng, int holes)
{
    for (;;) {
        Config c;
        const bool rect = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        Poly outer = star(rng, 0.5, 0.5, 0.22, 0.46, std::uniform_int_distribution<int>(5, 11)(rng), rect);
        if (outer.size() < 4 || !simple(outer)) continue;
        c.polys.push_back(outer);
        c.flags.push_back(0);
        std::uniform_real_distribution<double> C(0.1, 0.9);
        std::vector<std::pair<LimRec, double>> circles;
        for (int tries = 0; tries < 400 && static_cast<int>(c.polys.size()) <= holes; ++tries) {
            const LimRec centre = {snap(C(rng)), snap(C(rng))};
            const double r = 0.07;
            if (!even_odd({outer}, centre.u, centre.v) || contour_dist({outer}, centre.u, centre.v) < r + 0.02)
                continue;
            bool apart = true;
            for (const auto& o : circles) apart = apart && std::hypot(o.first.u - centre.u, o.first.v - centre.v) > r + o.second + 0.02;
            if (!apart) continue;
            Poly h = star(rng, centre.u, centre.v, 0.035, r, std::uniform_int_distribution<int>(3, 7)(rng),
                          std::uniform_int_distribution<int>(0, 1)(rng) == 1);
            if (h.size() < 4 || !simple(h)) continue;
            circles.push_back({centre, r});
            c.polys.push_back(h);
            c.flags.push_back(1);
        }
        return c;
    }
}
