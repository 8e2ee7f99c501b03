// Point inversion on the current surface: the (u, v) (span units) of the
// surface point closest to a point of space, within a distance tolerance.
// A near search (one patch-local Newton from the estimate, then shrinking
// windows of samples) runs before the global one (a 21 x 21 grid whose
// distinct best samples are each refined); the global search keeps the
// closest solution over all its candidates.
#pragma once
#include <cstdint>

#include "igesimport/support/vecmat.h"

struct SurfSample {
    double u, v, dist;   // normalised parameters and distance
};
static_assert(sizeof(SurfSample) == 24, "sample record");

// Solutions are recorded only while the switch is set (the global search).
struct SurfSolution {
    int16_t record_on;
    int16_t found;
    double u, v, dist;
};
extern SurfSolution surf_solution;

// Passes of the two Newton phases and of the line pierce.
constexpr int SURF_NEWTON_PASSES = 21;
constexpr int SURF_PIERCE_PASSES = 26;
// Global grid: 21 x 21 samples 0.05 apart; candidates up to 50 x the best
// distance, at least 0.2 apart.
constexpr int SURF_GRID_SAMPLES = 441;
constexpr double SURF_GRID_STEP = 0.05;
constexpr double SURF_GRID_END = 1.01;
constexpr double SURF_CANDIDATE_RATIO = 50.0;
constexpr double SURF_CANDIDATE_SPACING = 0.2;
// Half-widths of the near and the candidates' windows; samples per window
// side; each level shrinks the window to two thirds.
constexpr double SURF_NEAR_WINDOW = 0.2;
constexpr double SURF_CANDIDATE_WINDOW = 0.3;
constexpr int SURF_WINDOW_DIVISIONS = 10;
constexpr double SURF_WINDOW_SHRINK = 3.3333333333333335;
constexpr int SURF_WINDOW_MAX_SAMPLES = 12;
constexpr int SURF_WINDOW_MAX_LEVELS = 64;

// 1 found ((u, v) set), 0 not found. uv is the start estimate.
int surf_project_point(const Point3d* target, double* uv, double tol);
// 0 also when the sample arrays cannot be allocated.
int surf_project_point_global(const Point3d* target, double* uv, double tol);
int surf_project_point_near(const Point3d* target, double* uv, double tol);
// 0 failed, 1 converged, 2 stationary point not within tol, 3 not
// converged but within tol.
int surf_project_newton(double* u, double* v, const Point3d* target, int16_t* ci, int16_t* cj,
                        Point3d* buf, double tol);
int surf_project_window(const Point3d* target, double* uv, double tol, double u_lo, double v_lo,
                        double u_hi, double v_hi, Point3d* buf, int16_t* ci, int16_t* cj,
                        double best);
int surf_accept_if_closer(double d, double* best, double* u, double* v, int16_t i, int16_t j);
void surf_record_solution(double d, double u, double v);
int surf_project_axis_escape(int16_t i, int16_t j, double* u, double* v, const Point3d* target,
                             Point3d* buf, double* best);
// Surface point on the line through the target along e (the poles of the
// buffer already relative to the target); the fractions in newton_x.
int surf_pierce_axis_line(double fu, double fv, const Point3d* e, const Point3d* buf);
int surf_cmp_sample_distance(const SurfSample* a, const SurfSample* b);
