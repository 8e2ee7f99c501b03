// The model-space route of the restriction step: the space curves of one
// boundary followed over the current surface by point inversion, each
// sampled at quarter steps of its spans with the chords refined where they
// bend in parameter space, jumps across a seam repaired, end points
// snapped onto the border of the parameter square and curves along a
// border collapsed to their ends; the curves then turned to run end to end
// and all their points stored as one closed contour.
#pragma once
#include <cstdint>
#include <vector>

#include "igesimport/iges/igs_entity.h"

// One sampled point: model space and the normalised surface parameters.
struct RestrPoint {
    double x, y, z, u, v;
};
static_assert(sizeof(RestrPoint) == 40, "RestrPoint");

// The sampled curves of the boundary being built, one entry per curve.
// Counts are 32-bit; entries keep their storage between boundaries.
struct TpEntry {
    std::vector<RestrPoint> points;
};
struct TpTable {
    std::vector<TpEntry> entries;
    int32_t requested = 0;
};
extern TpTable tp_l;

// Parameter and space thresholds of the route (space ones x unit_factor).
constexpr double RESTR_PROJECT_TOL = 0.1;
constexpr double RESTR_PROJECT_END_TOL = 0.08;
constexpr double RESTR_POINTS_TOL = 0.05;
constexpr double RESTR_SNAP_TOL = 0.01;
constexpr double RESTR_FIRST_JOINT_TOL = 0.001;
constexpr double RESTR_SEAM_JUMP = 0.8;
constexpr double RESTR_CHORD_MIN = 0.02;
constexpr double RESTR_ON_CHORD = 0.01;
constexpr double RESTR_MOVE_MIN = 0.001;
constexpr double RESTR_BORDER = 0.0001;
constexpr double RESTR_SAME_UV = 1e-6;
constexpr double RESTR_MIN_HALVING = 0.04;
constexpr double RESTR_CHORD_RATIO = 5.0;
// Where a curve's poles are kept while the inversion uses fdescr's start.
constexpr int32_t RESTR_POLE_ENTRY = 5000;
// Moves the p poles at fdescr's start to RESTR_POLE_ENTRY (the two ranges
// overlap beyond 5000 poles); false when they do not fit.
bool restr_move_poles(int32_t p);
// Appends one raw trim point to table 34 (out of memory is fatal).
void restr_store_trim_point(double u, double v);

int restr_model_boundary(int32_t n, const int32_t* list);
// The current curve of m spans (poles in fdescr from entry 0) into entry k.
int restr_project_curve(int32_t m, int32_t k);
void restr_refine_chord(int32_t k, int32_t b, int16_t span, double t0, double t1, double tol);
int32_t restr_split_pieces(const IgesEntity* e, int32_t c);
int32_t restr_spline_pieces(const IgesEntity* e, int32_t c);
int32_t restr_composite(const IgesEntity* e, int32_t c);
int32_t restr_point_list(const IgesEntity* e, int32_t c);
void restr_orient_first_pair();

// Table operations (false: out of memory).
bool tp_l_reserve(int32_t n);
bool tp_l_reserve_points(int32_t k, int32_t n);
void tp_l_set_point(int32_t k, int32_t i, double x, double y, double z, double u, double v);
void tp_l_reverse(int32_t k);
void tp_l_reset();
void tp_l_free();
