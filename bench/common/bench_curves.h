// The curve benchmarks' set-up and timing: the tolerances a plug-in's start
// sets, clamped cubics over control points, and medians of timed runs.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "zarolib/VLIST.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace bench {

inline void set_tolerances()
{
    zarotoll = V_TOLERANCE{};
    zarotoll.linear = 1e-6;
    zarotoll.angular = 1e-6;
    zarotoll.linear10 = 1e-5;
    zarotoll.knot = 1e-9;
    zarotoll.weight = 1e-9;
    zarotoll.thousand = 1000.0;
    zarotoll.chord_error = 1e-4;
    zarotoll.angle_error = 0.1;
    zarotoll.std_chord_error = 1e-4;
    zarotoll.std_angle_error = 0.1;
}

// A clamped uniform cubic over the points.
inline bool clamped_cubic(const std::vector<V_POINT>& P, Spline* s)
{
    VLST l;
    VLST_clear(&l);
    if (!VLST_init(&l, sizeof(V_POINT), static_cast<uint32_t>(P.size()))) return false;
    for (size_t i = 0; i < P.size(); ++i) VLST_put(&l, static_cast<uint32_t>(i + 1), &P[i]);
    BS_PARAMS p{3, 0, 1, 0, 0, 0, 0};
    const bool ok = s->create_spline_by_cpts(&l, &p) == 1;
    VLST_free(&l);
    return ok;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
