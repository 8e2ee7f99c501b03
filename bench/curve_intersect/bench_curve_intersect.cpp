// Times the intersections of splines and polylines on large curves and
// prints, for each case, the number of points found and the median time of
// the runs in milliseconds.
//
//   bench_curve_intersect [runs]   (default 7)
//
// Cases: a line crossing a 10,000-span cubic wave about 3,200 times; two
// 1,000-span cubics laid out as a row-by-row and a column-by-column
// serpentine that cross about 2,000 times; a 100,000-point polyline wave
// against a line and against a second, shifted wave (2,000 crossings each).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/bench_curves.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"
#include "zarolib/polyline.h"

namespace {

template <class F>
double time_ms(int runs, F&& body)
{
    std::vector<double> r;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        r.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return bench::median(r);
}

// Rows (or columns) of a serpentine: per row `per_row` control points from
// 0 to width, rows one unit apart, alternating in direction.
std::vector<V_POINT> serpentine(int rows, int per_row, double width, bool columns)
{
    std::vector<V_POINT> P;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < per_row; ++i) {
            const double f = static_cast<double>(i) / (per_row - 1);
            const double a = (r % 2 ? 1.0 - f : f) * width;
            const double b = r + 0.5;
            P.push_back(columns ? V_POINT{b, a, 0} : V_POINT{a, b, 0});
        }
    // Runs on past the square to 1,003 points (1,000 spans).
    const V_POINT last = P.back();
    for (int i = 1; P.size() < 1003; ++i)
        P.push_back(columns ? V_POINT{last.x, last.y + 2.0 * i, 0} : V_POINT{last.x + 2.0 * i, last.y, 0});
    return P;
}

Polyline wave_polyline(int n, double periods, double phase)
{
    List<V_POINT> l(static_cast<uint32_t>(n + 1));
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1) * periods;
        l.append({x, std::sin(2 * V_PI * x + phase), 0});
    }
    Polyline p;
    p.create(&l, 0);
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    bench::set_tolerances();

    VLST out;
    VLST_clear(&out);
    VLST_init(&out, sizeof(V_POINT), 16);

    // A wave of 10,003 control points, crossed by a line near its axis.
    std::vector<V_POINT> P;
    for (int i = 0; i < 10003; ++i) P.push_back({0.1 * i, std::sin(0.33 * i), 0});
    Spline big;
    if (!bench::clamped_cubic(P, &big)) return 1;
    V_LINE line{{0, 0.2, 0}, {1, 0, 0}};
    short n = 0;
    double ms = time_ms(runs, [&] { n = big.intersect(&line, &out, nullptr); });
    std::printf("line x 10,000-span cubic: %d points, %.2f ms (goal 20 ms)\n", n, ms);

    // Two serpentines of 1,000 spans: 45 rows and 45 columns over 45 x 45.
    Spline rows, cols;
    if (!bench::clamped_cubic(serpentine(45, 22, 45, false), &rows) ||
        !bench::clamped_cubic(serpentine(45, 22, 45, true), &cols))
        return 1;
    std::printf("spans: %d and %d\n", rows.cpt_count() - 3, cols.cpt_count() - 3);
    ms = time_ms(runs, [&] {
        VLST_rewind(&out);
        n = rows.intersect(&cols, &out, nullptr);
    });
    std::printf("1,000-span cubic x 1,000-span cubic: %d points, %.1f ms (goal 1000 ms)\n", n, ms);

    // Polylines of 100,000 points over 1,000 periods.
    Polyline a = wave_polyline(100000, 1000, 0.0), b = wave_polyline(100000, 1000, 1.0);
    V_LINE across{{0, 0.3, 0}, {1, 0, 0}};
    ms = time_ms(runs, [&] { n = a.intersect(&across, &out, nullptr); });
    std::printf("line x 100,000-point polyline: %d points, %.1f ms (goal 200 ms)\n", n, ms);
    ms = time_ms(runs, [&] { n = a.intersect(&b, &out, nullptr); });
    std::printf("100,000-point polyline x 100,000-point polyline: %d points, %.1f ms (goal 200 ms)\n", n, ms);
    VLST_free(&out);
    return 0;
}
