// Times points_in_boundary of 1,000 points against a closed boundary of
// 1,000 segments and arcs, and cir_BspBsp of two cubics of 100 spans each
// (medians of repeated runs).
//
//   bench_geo_lib [runs]   (default 9)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/bench_curves.h"
#include "geo_lib/GEO_BITS.h"
#include "geo_lib/GEO_CIR.h"
#include "zarolib/numeric.h"

namespace {

using bench::median;
using bench::seconds_since;
using bench::set_tolerances;

constexpr int BOUNDARY_ELEMENTS = 1000;  // half arcs, half segments
constexpr int POINTS = 1000;
constexpr int SPANS = 100;
constexpr double FILLET_RADIUS = 0.2;

std::vector<V_ELEMENT> g_boundary;

short boundary_fn(V_ELEMENT* out, uint32_t* cursor, short first, int32_t)
{
    if (first == 0) *cursor = 0;
    if (*cursor >= g_boundary.size()) return GEO_ELLIST_END;
    *out = g_boundary[(*cursor)++];
    return 1;
}

// A cog about the origin: arcs of radius 100 and 103 in turn, joined by
// radial segments.
void make_boundary()
{
    const int teeth = BOUNDARY_ELEMENTS / 2;
    const V_VECTOR z{0, 0, 1};
    auto at = [](double r, double a) { return V_POINT{r * std::cos(a), r * std::sin(a), 0}; };
    for (int k = 0; k < teeth; ++k) {
        const double a0 = 2 * V_PI * k / teeth, a1 = 2 * V_PI * (k + 1) / teeth;
        const double r = k % 2 ? 103.0 : 100.0, next = k % 2 ? 100.0 : 103.0;
        V_ELEMENT arc;
        arc.type = V_ELEM_ARC;
        arc.arc = V_ARC{V_POINT{0, 0, 0}, r, z, at(r, a0), at(r, a1)};
        g_boundary.push_back(arc);
        V_ELEMENT seg;
        seg.type = V_ELEM_SEGM;
        seg.segm = V_SEGM{at(r, a1), at(next, a1)};
        g_boundary.push_back(seg);
    }
}

// A wavy clamped cubic over x in [0, 100] with n - 3 spans.
Spline wave(int spans, double amp, double freq, double shift)
{
    const int n = spans + 3;
    std::vector<V_POINT> P;
    for (int i = 0; i < n; ++i) {
        const double x = 100.0 * i / (n - 1);
        P.push_back({x, amp * std::sin(freq * x) + shift, 0});
    }
    Spline s;
    bench::clamped_cubic(P, &s);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    set_tolerances();
    make_boundary();

    std::vector<V_POINT> p(POINTS);
    std::vector<V_VECTOR> v(POINTS);
    for (int i = 0; i < POINTS; ++i) {
        const double r = 95.0 * std::sqrt((i + 0.5) / POINTS), a = 2.399963 * i, d = 0.7 * i;
        p[i] = V_POINT{r * std::cos(a), r * std::sin(a), 0};
        v[i] = V_VECTOR{std::cos(d), std::sin(d), 0};
    }
    std::vector<double> t_boundary;
    short answer = 0;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        answer = points_in_boundary(POINTS, p.data(), v.data(), boundary_fn);
        t_boundary.push_back(seconds_since(t0));
    }
    std::printf("points_in_boundary: %d points, %zu elements: result %d (1 = all inside), median %.3f s (goal 0.5 s)\n",
                POINTS, g_boundary.size(), answer, median(t_boundary));

    Spline a = wave(SPANS, 2.0, 0.5, 0.0), b = wave(SPANS, 1.5, 0.37, 0.4);
    std::vector<double> t_fillet;
    short count = 0, status = 0;
    for (int k = 0; k < runs; ++k) {
        VLST list;
        VLST_clear(&list);
        VLST_init(&list, sizeof(V_CIRCLE), 10);
        V_POINT h1{50, 0, 0}, h2{50, 0.4, 0};
        const auto t0 = std::chrono::steady_clock::now();
        status = cir_BspBsp(&a, &h1, &b, &h2, FILLET_RADIUS, &count, &list);
        t_fillet.push_back(seconds_since(t0));
        VLST_free(&list);
    }
    std::printf("cir_BspBsp: two cubics of %d spans, r = %.1f: status %d, %d circles, median %.3f s (goal 1 s)\n",
                SPANS, FILLET_RADIUS, status, count, median(t_fillet));
    return 0;
}
