/*
 * Finds the surface parameters of the point nearest to a target by trying progressively wider
 * searches. A Newton iteration inside one patch comes first, then a shrinking sample window around
 * the estimate, and finally a coarse grid over the whole surface whose best samples seed the first
 * two. The iterations share newton_x, which holds fractions local to the buffered patch, while uv
 * is in span units and windows and grid samples run from 0 to 1. During the grid search
 * surf_solution collects the closest result of every Newton run; record_on limits the recording to
 * that search.
 */
#include "igesimport/kernel/surf_invert.h"

#include <algorithm>
#include <cmath>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_solve.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_math.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

SurfSolution surf_solution = {0, 0, 0.0, 0.0, 0.0};

using namespace surf_math;

namespace {

// Thresholds of the Newton: a distance or gradient this small is zero; a
// step below the first ends the iteration, below the second it counts as
// settled at a stationary point.
constexpr double ZERO = 1e-12;
// Steps are measured in patch fractions, not in model distance.
constexpr double STEP_CONVERGED = 1e-8;
constexpr double STEP_SETTLED = 1e-6;
// The starting values for the best distance are huge so that the first finite distance normally
// replaces them.
constexpr double FIRST_BEST = 1e20;
constexpr double WINDOW_FIRST_BEST = 1e10;
// A window sample this far below 0 is outside the surface.
constexpr double WINDOW_BELOW = -1e-16;
// Neighbouring patches are tried when the estimate lies this close to its
// patch's edge; the Newton starts that far into the neighbour.
constexpr double NEIGHBOUR_MARGIN = 0.05;
// Ends of the window search (times the largest span count).
constexpr double WINDOW_CLOSE_ENOUGH = 0.2;
// These limits are compared with h times M, the sample spacing in span units: h = 0.001 on a
// surface of 5 spans gives 0.005, which is below this limit but above the smallest.
constexpr double WINDOW_SETTLED = 0.01;
constexpr double WINDOW_SMALLEST = 0.001;

double step_from(double px, double py)
{
    return std::hypot(newton_x[0] - px, newton_x[1] - py);
}

// Four poles each way are the least that hold a patch; it also keeps the divisors nu - 3 and nv -
// 3 at 1 or more.
bool net_ok()
{
    return surf_current.nu >= 4 && surf_current.nv >= 4;
}

}  // namespace

int surf_cmp_sample_distance(const SurfSample* a, const SurfSample* b)
{
    return a->dist < b->dist ? -1 : (a->dist > b->dist ? 1 : 0);
}

// Does nothing unless recording is on. An equal distance replaces the earlier entry, so the last
// of several equal solutions wins.
void surf_record_solution(double d, double u, double v)
{
    SurfSolution& s = surf_solution;
    if (!s.record_on) return;
    if (!s.found || d <= s.dist) {
        s.u = u;
        s.v = v;
        s.dist = d;
        s.found = 1;
    }
}

// Stores the iterate in span units, patch index plus fraction: patch 3 with fraction 0.25 gives
// 3.25. A distance below tol_base is taken even when an earlier one was smaller, so *best can rise
// slightly within the tolerance.
int surf_accept_if_closer(double d, double* best, double* u, double* v, int16_t i, int16_t j)
{
    if (d < *best || d < tol_base) {
        *best = d;
        *u = i + newton_x[0];
        *v = j + newton_x[1];
    }
    return d < tol_base ? 1 : 0;
}

// Gauss-Newton on |S(X) - P| with the line through P along e: the residual
// c = S x e and its Jacobian columns S_u x e, S_v x e.
int surf_pierce_axis_line(double fu, double fv, const Point3d* e, const Point3d* buf)
{
    newton_x[0] = fu;
    newton_x[1] = fv;
    // The impossible previous point makes the first step large, so convergence cannot be declared
    // from the step before one has been made.
    double px = -1.0, py = -1.0, last = HUGE_VAL;
    const double tol = 2.0 * tol_base;
    for (int count = 0; count < SURF_PIERCE_PASSES; ++count) {
        Point3d S, Su, Sv;
        surf_offset_derivs(newton_x[0], newton_x[1], &S, &Su, &Sv, buf);
        // With the poles relative to P the line runs through the origin, and |S x e| is the
        // distance of S from it: S = (3, 4, 9) with e = (0, 0, 1) gives 5.
        const Point3d c = cross(S, *e);
        last = vec3_length(&c);
        if (last < tol && step_from(px, py) < STEP_CONVERGED) return 1;
        px = newton_x[0];
        py = newton_x[1];
        const Point3d a = cross(Su, *e), b = cross(Sv, *e);
        // Normal equations of the least-squares step: J'J on the left, -J'c on the right, with the
        // columns a and b.
        set_system2(dot(a, a), dot(a, b), dot(b, b), -dot(c, a), -dot(c, b));
        if (!newton_solve_step(2)) break;
    }
    // The passes ran out or the solve failed, but the last measured point was on the line. px and
    // py are the parameters it was measured at; newton_x may have moved since.
    if (last < tol) {
        newton_x[0] = px;
        newton_x[1] = py;
        return 1;
    }
    return 0;
}

// A stationary point far from P may be a saddle or a ridge of the distance:
// the surface points on the axis lines through P are tried instead.
int surf_project_axis_escape(int16_t i, int16_t j, double* u, double* v, const Point3d* target,
                             Point3d* buf, double* best)
{
    Point3d rel[SURF_PATCH_POLES];
    relative_poles(buf, *target, rel);
    // Each axis starts from the closest point found so far, so a failed or farther piercing does
    // not spoil the next start.
    double su = newton_x[0], sv = newton_x[1];
    const Point3d axes[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    for (const Point3d& e : axes) {
        if (!surf_pierce_axis_line(su, sv, &e, rel)) continue;
        Point3d S;
        surf_patch_derivs(newton_x[0], newton_x[1], &S, rel);
        const double d = vec3_length(&S);
        // This test has to precede surf_accept_if_closer, which lowers *best to d.
        if (*best > d) {
            su = newton_x[0];
            sv = newton_x[1];
        }
        if (surf_accept_if_closer(d, best, u, v, i, j)) return 1;
    }
    return *best < 2.0 * tol_base ? 1 : 0;
}

// Returns 1 when converged, settled within tol or rescued by the axis search, 3 when the best
// point is merely within tol, 2 when stationary but farther than that, and 0 when neither holds or
// the start cannot be located. The iteration stays in the starting patch, so *u and *v are always
// built on its indices.
int surf_project_newton(double* u, double* v, const Point3d* target, int16_t* ci, int16_t* cj,
                        Point3d* buf, double tol)
{
    double fu0, fv0;
    if (!surf_locate_patch(*u, *v, &fu0, &fv0, buf, ci, cj)) return 0;
    const int16_t i = *ci, j = *cj;
    const Point3d& P = *target;
    double best = FIRST_BEST, step = 0.0;
    bool stationary = false;
    // The iterate is taken when closer; a distance below the base
    // tolerance ends the search once it is tiny or the step has settled.
    auto converged = [&](const Point3d& D) {
        // The call comes first because it also updates best, *u and *v for iterates that have not
        // converged.
        const int acc = surf_accept_if_closer(vec3_length(&D), &best, u, v, i, j);
        if (!acc || !(best < ZERO || step < STEP_CONVERGED)) return false;
        surf_record_solution(best, *u, *v);
        return true;
    };

    // Phase 1: Gauss-Newton on the first derivatives (of the offset surface).
    newton_x[0] = fu0;
    newton_x[1] = fv0;
    double px = -1.0, py = -1.0;
    for (int count = 0; count < SURF_NEWTON_PASSES; ++count) {
        step = step_from(px, py);
        Point3d S, Su, Sv;
        surf_offset_derivs(newton_x[0], newton_x[1], &S, &Su, &Sv, buf);
        const Point3d D = sub(S, P);
        if (converged(D)) return 1;
        px = newton_x[0];
        py = newton_x[1];
        // Half the gradient of the squared distance; when both parts vanish the normal equations
        // would give no further step.
        const double a = dot(Su, D), b = dot(Sv, D);
        if (std::fabs(a) < ZERO && std::fabs(b) < ZERO) {
            stationary = true;
            break;
        }
        set_system2(dot(Su, Su), dot(Su, Sv), dot(Sv, Sv), -a, -b);
        if (!newton_solve_step(2)) break;
    }

    // Phase 2: the full Newton with the second derivatives, from the start.
    if (!stationary) {
        // Restarts from the original estimate, but best carries over, so the closest point of
        // phase 1 stays in *u and *v until a closer one, or one within tol_base, turns up.
        newton_x[0] = fu0;
        newton_x[1] = fv0;
        px = py = -1.0;
        for (int count = 0; count < SURF_NEWTON_PASSES; ++count) {
            step = step_from(px, py);
            Point3d S, Su, Suu, Sv, Svv, Suv;
            surf_patch_derivs2(newton_x[0], newton_x[1], &S, &Su, &Suu, &Sv, &Svv, &Suv, buf);
            const Point3d D = sub(S, P);
            if (converged(D)) return 1;
            px = newton_x[0];
            py = newton_x[1];
            const double g0 = -dot(D, Su), g1 = -dot(D, Sv);
            if (std::hypot(g0, g1) < ZERO) {
                stationary = true;
                break;
            }
            // The terms with D are the curvature part that Gauss-Newton drops; they matter when
            // the target lies well off the surface.
            set_system2(dot(Su, Su) + dot(D, Suu), dot(Su, Sv) + dot(D, Suv), dot(Sv, Sv) + dot(D, Svv),
                       g0, g1);
            if (!newton_solve_step(2)) break;
        }
        if (!stationary) {
            if (tol > best) {
                surf_record_solution(best, *u, *v);
                return 3;
            }
            return 0;
        }
    }

    // A start that is already stationary has a large step from the initial -1 values, so it does
    // not count as settled and goes on to the axis search.
    if (step < STEP_SETTLED && tol > best) {
        surf_record_solution(best, *u, *v);
        return 1;
    }
    if (surf_project_axis_escape(i, j, u, v, target, buf, &best)) {
        surf_record_solution(best, *u, *v);
        return 1;
    }
    if (tol > best) {
        surf_record_solution(best, *u, *v);
        return 3;
    }
    return 2;
}

// The window limits are fractions of the whole surface, while uv is in span units. Every level
// samples the window, runs the Newton from the best sample, tries nearby patches and then shrinks
// around that sample. The best distance is kept across levels, so a sample counts only when it
// beats all earlier ones.
int surf_project_window(const Point3d* target, double* uv, double tol, double u_lo, double v_lo,
                        double u_hi, double v_hi, Point3d* buf, int16_t* ci, int16_t* cj,
                        double best)
{
    if (!net_ok()) return 0;
    const SurfCurrent& s = surf_current;
    const double U = s.nu - 3.0, V = s.nv - 3.0, M = std::max(U, V);
    for (int level = 0; level < SURF_WINDOW_MAX_LEVELS; ++level) {
        // When no sample improves on best, these describe the incoming estimate, which then serves
        // as the start.
        int16_t i0 = *ci, j0 = *cj;
        double fu0 = uv[0] - i0, fv0 = uv[1] - j0;
        // The spacing comes from the u width and is used for v as well.
        const double h = (u_hi - u_lo) / SURF_WINDOW_DIVISIONS;
        if (!(h > 0.0) || !std::isfinite(h)) return 0;
        // Half a step more keeps the last sample despite rounding: with h = 0.05 a window from 0.4
        // to 0.6 ends at 0.625, so 0.6 is still taken.
        u_hi += h / 2.0;
        v_hi += h / 2.0;
        bool found = false;
        double us = u_lo;
        for (int a = 0; us < u_hi && a < SURF_WINDOW_MAX_SAMPLES; ++a, us += h) {
            if (us < WINDOW_BELOW) continue;
            if (us > 1.0) break;
            double vs = v_lo;
            for (int b = 0; vs < v_hi && b < SURF_WINDOW_MAX_SAMPLES; ++b, vs += h) {
                if (vs < WINDOW_BELOW) continue;
                if (vs > 1.0) break;
                double fu, fv;
                if (!surf_locate_patch(U * std::clamp(us, 0.0, 1.0), V * std::clamp(vs, 0.0, 1.0), &fu,
                                       &fv, buf, ci, cj))
                    continue;
                Point3d S;
                surf_patch_derivs(fu, fv, &S, buf);
                const double d = dist_3d_points(&S, target);
                if (d < best) {
                    best = d;
                    uv[0] = U * us;
                    uv[1] = V * vs;
                    i0 = *ci;
                    j0 = *cj;
                    fu0 = fu;
                    fv0 = fv;
                    found = true;
                }
            }
        }
        // The Newton overwrites uv; the sample is kept for the neighbour starts and as the centre
        // of the next level.
        const double saved_u = uv[0], saved_v = uv[1];
        int r = surf_project_newton(&uv[0], &uv[1], target, ci, cj, buf, tol);
        if (r == 1) return 1;
        const bool moved_little = std::hypot(uv[0] - saved_u, uv[1] - saved_v) < STEP_SETTLED;
        if (!found && moved_little && r == 3 && h * M < WINDOW_CLOSE_ENOUGH) return 1;

        // A neighbour is tried only while the latest result is 0 or 3; a stationary result of 2
        // skips the rest and ends the search below.
        auto neighbour = [&](bool wanted, double u, double v) {
            if (!wanted || (r != 0 && r != 3)) return false;
            uv[0] = u;
            uv[1] = v;
            r = surf_project_newton(&uv[0], &uv[1], target, ci, cj, buf, tol);
            return r == 1;
        };
        // The Newton cannot leave its patch, so a start near an edge is repeated from the other
        // side: i0 = 3 with fu0 = 0.02 retries at u = 2.95, and fu0 = 0.98 at u = 4.05. Indices 0
        // and nu - 4 are the outermost patches.
        if (neighbour(fu0 - NEIGHBOUR_MARGIN < 0.0 && i0 > 0, i0 - NEIGHBOUR_MARGIN, saved_v) ||
            neighbour(fu0 + NEIGHBOUR_MARGIN > 1.0 && i0 < s.nu - 4, i0 + 1.0 + NEIGHBOUR_MARGIN, saved_v) ||
            neighbour(fv0 - NEIGHBOUR_MARGIN < 0.0 && j0 > 0, saved_u, j0 - NEIGHBOUR_MARGIN) ||
            neighbour(fv0 + NEIGHBOUR_MARGIN > 1.0 && j0 < s.nv - 4, saved_u, j0 + 1.0 + NEIGHBOUR_MARGIN))
            return 1;
        uv[0] = saved_u;
        uv[1] = saved_v;
        if (r == 3 && h * M < WINDOW_SETTLED) return 1;
        if (r == 2) return 0;
        if (h * M < WINDOW_SMALLEST) return 0;
        // The next level: two thirds of the window, around the best point.
        const double half = h * SURF_WINDOW_SHRINK;
        u_lo = uv[0] / U - half;
        u_hi = uv[0] / U + half;
        v_lo = uv[1] / V - half;
        v_hi = uv[1] / V + half;
    }
    return 0;
}

int surf_project_point_near(const Point3d* target, double* uv, double tol)
{
    surf_solution.record_on = 0;
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    // Results 2 and 3 also go on to the window, which is centred on whatever uv the Newton has
    // left.
    if (surf_project_newton(&uv[0], &uv[1], target, &ci, &cj, buf, tol) == 1) return 1;
    if (!net_ok()) return 0;
    const double uc = uv[0] / (surf_current.nu - 3.0), vc = uv[1] / (surf_current.nv - 3.0);
    return surf_project_window(target, uv, tol, uc - SURF_NEAR_WINDOW, vc - SURF_NEAR_WINDOW,
                               uc + SURF_NEAR_WINDOW, vc + SURF_NEAR_WINDOW, buf, &ci, &cj,
                               WINDOW_FIRST_BEST);
}

int surf_project_point_global(const Point3d* target, double* uv, double tol)
{
    SurfSolution& sol = surf_solution;
    // Recording must be off again on every exit, or later Newton calls would overwrite the
    // solution.
    sol.record_on = 1;
    sol.found = 0;
    SurfSample* samples = static_cast<SurfSample*>(s_lib_alloc(SURF_GRID_SAMPLES, sizeof(SurfSample), ""));
    SurfSample* cands = static_cast<SurfSample*>(s_lib_alloc(SURF_GRID_SAMPLES, sizeof(SurfSample), ""));
    if (!samples || !cands) {
        if (samples) s_lib_free(samples, "");
        if (cands) s_lib_free(cands, "");
        sol.record_on = 0;
        return 0;
    }
    const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    int n = 0;
    double u = 0.0;
    // The counters cap the grid at 21 x 21 = 441 samples, whatever the rounding in the accumulated
    // u and v.
    for (int a = 0; u < SURF_GRID_END && a < 21; ++a, u += SURF_GRID_STEP) {
        double v = 0.0;
        for (int b = 0; v < SURF_GRID_END && b < 21; ++b, v += SURF_GRID_STEP) {
            double fu, fv;
            if (!surf_locate_patch(U * u, V * v, &fu, &fv, buf, &ci, &cj)) continue;
            Point3d S;
            surf_patch_derivs(fu, fv, &S, buf);
            const double d = dist_3d_points(&S, target);
            // A NaN distance would compare equal to everything and break the ordering the sort
            // relies on.
            if (std::isfinite(d)) samples[n++] = {u, v, d};
        }
    }
    // Stable: among equal distances the grid order decides, whatever the
    // sort's implementation.
    std::stable_sort(samples, samples + n, [](const SurfSample& x, const SurfSample& y) {
        return surf_cmp_sample_distance(&x, &y) < 0;
    });
    int nc = 0;
    for (int k = 0; k < n; ++k) {
        const SurfSample& s = samples[k];
        // The samples are sorted, so the first one beyond the ratio ends the list. If the nearest
        // distance is 0, only other zero distances pass.
        if (s.dist > SURF_CANDIDATE_RATIO * samples[0].dist) break;
        bool near = false;
        // Samples close to an accepted candidate would most likely lead to the same solution, so
        // they are skipped.
        for (int c = 0; c < nc && !near; ++c)
            near = std::hypot(cands[c].u - s.u, cands[c].v - s.v) < SURF_CANDIDATE_SPACING;
        if (near) continue;
        cands[nc++] = s;
        uv[0] = U * s.u;
        uv[1] = V * s.v;
        // Both return values serve only to steer the search; what counts is the closest solution
        // recorded by the Newton runs, including those started inside the window.
        if (surf_project_newton(&uv[0], &uv[1], target, &ci, &cj, buf, tol) != 1)
            surf_project_window(target, uv, tol, s.u - SURF_CANDIDATE_WINDOW, s.v - SURF_CANDIDATE_WINDOW,
                                s.u + SURF_CANDIDATE_WINDOW, s.v + SURF_CANDIDATE_WINDOW, buf, &ci, &cj,
                                s.dist);
    }
    s_lib_free(samples, "");
    s_lib_free(cands, "");
    sol.record_on = 0;
    if (!sol.found) return 0;
    // uv has served as working storage for each candidate, so the recorded solution is copied back
    // at the end.
    uv[0] = sol.u;
    uv[1] = sol.v;
    return 1;
}

int surf_project_point(const Point3d* target, double* uv, double tol)
{
    surf_solution.record_on = 0;
    if (surf_project_point_near(target, uv, tol)) return 1;
    // The global search seeds itself from the grid, so it does not depend on what the near search
    // left in uv.
    return surf_project_point_global(target, uv, tol);
}
