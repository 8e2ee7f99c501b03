// Times the cubic interpolation through 30,000 points, the standard form of a
// 200-span rational cubic and the projection of a point onto a 32,000-point
// degree-1 spline (medians of repeated runs), and shows that the
// interpolation's peak memory grows linearly with the points (each size in a
// child process of its own, read from its peak resident size).
//
//   bench_bspline [runs]   (default 9)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/bench_curves.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {

using bench::median;
using bench::seconds_since;
using bench::set_tolerances;

constexpr int INTERP_POINTS = 30000;
constexpr int SPANS = 200;
// After the tiny first size each one doubles the last, so linear growth shows as a printed figure
// that roughly doubles from line to line.
constexpr int MEMORY_SIZES[] = {2, 7500, 15000, 30000};
constexpr int PROJECT_POINTS = 32000;

// A wavy space curve through n points with uneven spacing.
VLST wavy_points(int n)
{
    // The list is handed back by value and the caller has to free it, as main does; the child
    // processes leave theirs to process exit.
    VLST l;
    VLST_clear(&l);
    VLST_init(&l, sizeof(V_POINT), static_cast<uint32_t>(n));
    double x = 0.0;
    for (int i = 0; i < n; ++i) {
        // Each step lies between 0.01 and 0.03, so x strictly increases and no two neighbouring
        // points coincide.
        x += 0.01 + 0.02 * std::fabs(std::sin(1.7 * i));
        const V_POINT p{x, std::sin(x) * 2.0, std::cos(0.37 * x)};
        // List positions count from 1, hence i + 1.
        VLST_put(&l, static_cast<uint32_t>(i + 1), &p);
    }
    return l;
}

long peak_kb()
{
    // ru_maxrss is a high-water mark that never falls, so a difference of two readings shows only
    // growth beyond the earlier peak.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// A helix of 200 cubic spans with uneven weights.
void rational_cubic(Spline* s)
{
    const int n = SPANS + 3;
    // Order 4 with n = 203 control points needs 203 + 4 = 207 knots, which the loops below supply
    // as 4 + 199 + 4; there is one weight for each control point.
    s->init_db(4, BSP_RATIONAL, n, n + 4, n);
    // Four equal knots at each end clamp the cubic to its first and last control points.
    for (int i = 0; i < 4; ++i) {
        const double t = 0.0;
        VLST_put(&s->knots, VLST_count(&s->knots) + 1, &t);
    }
    for (int i = 1; i < SPANS; ++i) {
        const double t = static_cast<double>(i) / SPANS;
        VLST_put(&s->knots, VLST_count(&s->knots) + 1, &t);
    }
    for (int i = 0; i < 4; ++i) {
        const double t = 1.0;
        VLST_put(&s->knots, VLST_count(&s->knots) + 1, &t);
    }
    for (int i = 0; i < n; ++i) {
        const double a = 0.3 * i;
        const V_POINT p{std::cos(a), std::sin(a), 0.02 * i};
        // The weights stay between 0.5 and 1.5, so the rational denominator cannot reach zero.
        const double w = 1.0 + 0.5 * std::sin(0.7 * i);
        VLST_put(&s->cpts, static_cast<uint32_t>(i + 1), &p);
        VLST_put(&s->weights, static_cast<uint32_t>(i + 1), &w);
    }
}

// A degree-1 spline through n points of a flat wave, uniform knots.
void wavy_polygon(Spline* s, int n)
{
    // Order 2 needs n + 2 knots. The loop already yields 0 and 1 at its ends, and the two single
    // calls double them: n = 5 gives 0, 0, 0.25, 0.5, 0.75, 1, 1. n must be at least 2, as the
    // step divides by n - 1.
    s->init_db(2, 0, n, n + 2, 0);
    auto put_knot = [s](double t) { VLST_put(&s->knots, VLST_count(&s->knots) + 1, &t); };
    put_knot(0.0);
    for (int i = 0; i < n; ++i) put_knot(static_cast<double>(i) / (n - 1));
    put_knot(1.0);
    for (int i = 0; i < n; ++i) {
        const double x = 0.01 * i;
        const V_POINT p{x, std::sin(x), 0.0};
        VLST_put(&s->cpts, static_cast<uint32_t>(i + 1), &p);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so the medians have at least one
    // sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // The tolerances are global state, set before any spline is built; the forked children inherit
    // them.
    set_tolerances();
    BS_PARAMS cubic{3, 0, 0, 0, 0, 0, 0};

    VLST pts = wavy_points(INTERP_POINTS);
    std::vector<double> t_interp;
    short ok = 1;
    for (int r = 0; r < runs; ++r) {
        // A new spline for each run, constructed before the clock starts and destroyed after the
        // time is taken, so neither is counted.
        Spline s;
        const auto t0 = std::chrono::steady_clock::now();
        ok = static_cast<short>(ok & s.create_spline_by_interpolation(&pts, &cubic, nullptr, nullptr));
        t_interp.push_back(seconds_since(t0));
    }
    VLST_free(&pts);
    std::printf("interpolation through %d points: median %.4f s over %d runs (%s)\n", INTERP_POINTS,
                median(t_interp), runs, ok ? "ok" : "FAILED");

    for (int n : MEMORY_SIZES) {
        // A fork copies unwritten output, which the child's own flush would then print a second
        // time.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            // The points are built before the first reading, so their storage is not counted as
            // growth.
            VLST l = wavy_points(n);
            const long before = peak_kb();
            Spline s;
            const short r = s.create_spline_by_interpolation(&l, &cubic, nullptr, nullptr);
            std::printf("  %6d points: peak resident size grew by %ld KB during the interpolation%s\n", n,
                        peak_kb() - before, r ? "" : " (FAILED)");
            std::fflush(stdout);
            // Leaves without returning to the parent's loop. _exit does not flush stdio, hence the
            // flush just before it.
            _exit(0);
        }
        int status = 0;
        // Waiting here runs the children one at a time and keeps their lines in order of size.
        waitpid(child, &status, 0);
    }

    Spline original;
    rational_cubic(&original);
    std::vector<double> t_std;
    short cpts = 0;
    ok = 1;
    for (int r = 0; r < runs; ++r) {
        // The conversion works on the spline itself, so each run starts from a fresh copy, made
        // outside the timed part.
        Spline s(original);
        const auto t0 = std::chrono::steady_clock::now();
        ok = static_cast<short>(ok & s.convert_to_standard_form());
        t_std.push_back(seconds_since(t0));
        cpts = s.cpt_count();
    }
    std::printf("standard form of a %d-span rational cubic: median %.4f s over %d runs, %d control points (%s)\n",
                SPANS, median(t_std), runs, cpts, ok ? "ok" : "FAILED");

    Spline polygon;
    wavy_polygon(&polygon, PROJECT_POINTS);
    // x is 195.2, about 61% along the wave. The wave stays within y = 1 and z = 0, so the distance
    // is at least sqrt(0.7² + 0.4²), about 0.81, and the foot's parameter should be near 0.61.
    V_POINT target{0.01 * PROJECT_POINTS * 0.61, 1.7, 0.4};
    std::vector<double> t_proj;
    V_POINT foot{};
    double distance = 0.0, parameter = 0.0;
    short projected = 1;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const short r1 = polygon.project_point_onto(&target, &foot, &distance, &parameter, nullptr);
        projected = static_cast<short>(projected & r1);
        t_proj.push_back(seconds_since(t0));
    }
    std::printf("projection onto a %d-point degree-1 spline: median %.4f s over %d runs, "
                "foot at %.6f, distance %.6f (%s)\n",
                PROJECT_POINTS, median(t_proj), runs, parameter, distance, projected ? "ok" : "FAILED");
    return ok && projected ? 0 : 1;
}
