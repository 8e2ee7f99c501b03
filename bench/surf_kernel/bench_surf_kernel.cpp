// Speed of the surface kernel on generated pole nets of 10 x 10 and
// 100 x 100 poles: point inversions along a boundary curve (each from the
// previous solution, the near search), inversions from scratch (the global
// search), and surf_update_box of a trimmed surface. Prints the median of
// several runs.
//
//   bench_surf_kernel [runs]   (default 5)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "igesimport/kernel/crv_kernel.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_invert.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

namespace {

constexpr double SIZE = 100.0;          // the net spans SIZE x SIZE
constexpr double TOL = 0.05;            // inversion tolerance
constexpr int BOUNDARY_POINTS = 4000;   // points along the boundary curve
constexpr int SCRATCH_POINTS = 200;     // global inversions
constexpr int BOX_CALLS = 20;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A wavy net: x and y on a grid, z a sum of waves.
int32_t make_net(int n)
{
    const int32_t first = db_types[DB_POLE_S_SPLINE].row_count;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = SIZE * (i - 1.0) / (n - 3), y = SIZE * (j - 1.0) / (n - 3);
            const double xyz[3] = {x, y, 6.0 * std::sin(x / 17.0) * std::cos(y / 23.0) + 0.002 * x * y};
            db_Create_Pole_S_Spline_Tmp(xyz);
        }
    return db_Create_S_Spline_Tmp(1, static_cast<int16_t>(n), static_cast<int16_t>(n), first, nullptr);
}

// An outer circle and a hole, 256 trim points each.
void trim(int32_t row)
{
    SSplineRec* s = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row));
    s->first_contour = db_types[DB_CONT_S_SPLINE].row_count;
    s->contour_count = 2;
    const double circles[2][3] = {{0.5, 0.5, 0.42}, {0.35, 0.55, 0.08}};
    for (int c = 0; c < 2; ++c) {
        const int32_t first = db_types[DB_LIM_S_SPLINE].row_count;
        for (int k = 0; k <= 256; ++k) {
            const double a = 2.0 * M_PI * (k % 256) / 256;
            db_Create_Lim_S_Spline_Tmp(circles[c][0] + circles[c][2] * std::cos(a),
                                       circles[c][1] + circles[c][2] * std::sin(a));
        }
        db_Create_Cont_S_Spline_Tmp(static_cast<uint8_t>(c), 257, first);
    }
}

// The surface point at normalised (u, v), lifted off the surface a little.
Point3d target(double u, double v, double lift)
{
    Point3d buf[SURF_PATCH_POLES], p;
    int16_t ci = -1, cj = -1;
    double fu, fv;
    surf_locate_patch((surf_current.nu - 3) * u, (surf_current.nv - 3) * v, &fu, &fv, buf, &ci, &cj);
    surf_patch_derivs(fu, fv, &p, buf);
    Point3d n = surf_normal;
    vec3_set_length(&n, lift);
    vec3_add(&p, &n);
    return p;
}

struct Figures {
    double near_per_s, global_per_s, box_ms;
    int near_fail, global_fail;
};

Figures run(int n)
{
    db_Init_Tables();
    const int32_t row = make_net(n);
    trim(row);
    surf_set_current(row, 0.0);
    Figures f{0, 0, 0, 0, 0};

    std::vector<Point3d> pts;
    for (int k = 0; k < BOUNDARY_POINTS; ++k) {
        const double a = 2.0 * M_PI * k / BOUNDARY_POINTS;
        pts.push_back(target(0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a), 0.01));
    }
    double uv[2] = {(n - 3) * 0.9, (n - 3) * 0.5};
    Clock::time_point t0 = Clock::now();
    for (const Point3d& p : pts)
        if (!surf_project_point(&p, uv, TOL)) ++f.near_fail;
    f.near_per_s = BOUNDARY_POINTS / seconds_since(t0);

    t0 = Clock::now();
    for (int k = 0; k < SCRATCH_POINTS; ++k) {
        double w[2];
        if (!surf_project_point_global(&pts[k * (BOUNDARY_POINTS / SCRATCH_POINTS)], w, TOL)) ++f.global_fail;
    }
    f.global_per_s = SCRATCH_POINTS / seconds_since(t0);

    t0 = Clock::now();
    for (int k = 0; k < BOX_CALLS; ++k) surf_update_box(row);
    f.box_ms = 1000.0 * seconds_since(t0) / BOX_CALLS;
    db_Free_Tables();
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    unit_factor = 1.0;
    crv_kernel_install();
    std::printf("%-10s %18s %18s %22s\n", "net", "near /s", "global /s", "update_box ms/surface");
    for (int n : {10, 100}) {
        std::vector<double> a, b, c;
        int fails = 0;
        for (int r = 0; r < runs; ++r) {
            const Figures f = run(n);
            a.push_back(f.near_per_s);
            b.push_back(f.global_per_s);
            c.push_back(f.box_ms);
            fails += f.near_fail + f.global_fail;
        }
        std::printf("%3d x %-4d %18.0f %18.1f %22.3f%s\n", n, n, median(a), median(b), median(c),
                    fails ? "  (some points not found)" : "");
    }
    return 0;
}
