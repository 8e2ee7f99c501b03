// Clips a million random screen segments, half of them crossing the
// viewport's boundary, with clip_segm_screen, and sends a million world
// segments of the same mix through matst_transform_segment in mode 3 (the
// default view, near and far clipping on). Prints the median speed of the runs.
//
//   bench_matrix_clip [segments [runs]]   (default 1,000,000 and 7)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "zarolib/clipping.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"

namespace {

uint64_t g_sum = 0;
void sink(V_SUNION* u, short status) { g_sum += uint64_t(u->ssegm.end.x) + uint64_t(status); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double rate(long n, int runs, F&& body)
{
    std::vector<double> r;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.push_back(n / s);
    }
    return median(r);
}

}  // namespace

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    zarotoll.linear = 1e-6;
    zarotoll.angular = 1e-6;
    zarotoll.thousand = 1000.0;

    // Screen: the 640 x 480 viewport. Even segments: one end inside, one
    // outside (crossing); odd ones: both ends anywhere in a band three
    // viewports wide (inside, outside or crossing).
    const V_S2POINT rect = {0, 0, 640, 480};
    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<int32_t> ix(0, 640), iy(0, 480), ox(-640, 1280), oy(-480, 960);
    std::vector<V_SSEGM> scr(static_cast<size_t>(n));
    long crossing = 0;
    for (long i = 0; i < n; ++i) {
        V_SSEGM& s = scr[static_cast<size_t>(i)];
        if (i % 2 == 0) {
            s.start = {ix(rng), iy(rng)};
            do {
                s.end = {ox(rng), oy(rng)};
            } while (clip_code_screen(&rect, &s.end) == 0);
        } else {
            s = {{ox(rng), oy(rng)}, {ox(rng), oy(rng)}};
        }
        crossing += (clip_code_screen(&rect, &s.start) == 0) != (clip_code_screen(&rect, &s.end) == 0);
    }
    long results[4] = {0, 0, 0, 0};
    for (const V_SSEGM& s : scr) {
        V_SSEGM o;
        ++results[clip_segm_screen(&rect, &s, &o)];
    }
    const double clip_rate = rate(n, runs, [&] {
        for (const V_SSEGM& s : scr) {
            V_SSEGM o;
            g_sum += uint64_t(clip_segm_screen(&rect, &s, &o)) + uint64_t(o.end.x);
        }
    });

    // World: the default view (2.4 pixels a unit about (320, 239)) maps the
    // viewport onto x in [-133.3, 133.3], y in [-100, 100]; z in front of the target.
    V_MATRIXSTACK st;
    if (matst_init(&st) != 0) return 1;
    std::uniform_real_distribution<double> wx(-133.3, 133.3), wy(-100, 100), fx(-400, 400), fy(-300, 300), wz(0, 500);
    std::vector<V_SEGM> world(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        V_SEGM& s = world[static_cast<size_t>(i)];
        if (i % 2 == 0)
            s = {{wx(rng), wy(rng), wz(rng)}, {fx(rng) * 2, fy(rng) * 2, wz(rng)}};
        else
            s = {{fx(rng), fy(rng), wz(rng)}, {fx(rng), fy(rng), wz(rng)}};
    }
    const double out_rate = rate(n, runs, [&] {
        for (const V_SEGM& s : world) matst_transform_segment(&st, MATST_WORLD_SCREEN, &s, sink);
    });
    matst_free(&st);

    std::printf("segments %ld (crossing the boundary %ld), runs %d\n", n, crossing, runs);
    std::printf("clip_segm_screen: inside %ld, outside %ld, clipped %ld\n", results[1], results[2], results[3]);
    std::printf("clip_segm_screen           %8.2f million segments/s (goal 20)\n", clip_rate / 1e6);
    std::printf("matst_transform_segment 3  %8.2f million segments/s (goal 5)\n", out_rate / 1e6);
    std::printf("checksum %llu\n", static_cast<unsigned long long>(g_sum));
    return 0;
}
