// Trimmed regions in the normalised parameter square [0, 1] x [0, 1]: the
// crossings of a trim contour with an iso-line, the inside intervals of
// an iso-line (the kept region along u = c or v = c), the classification of
// a parameter pair, and the thinning that makes a projected contour a
// clean closed polygon before it is stored.
//
// A contour is a row of table 33 (flag 0: it bounds the kept region from
// outside; nonzero: a hole) over consecutive trim points (u, v) of table
// 34; it is closed (its last point repeats its first). An iso-line is
// coordinate k (0: u, 1: v) = c; the other coordinate o = 1 - k runs along
// it. All lists grow as needed.
#pragma once
#include <cstdint>
#include <vector>

#include "igesimport/modeldb/db_records.h"

// Merging and membership tolerance (fixed, normalised units).
constexpr double TRIM_MERGE_TOL = 1e-6;
// A pair within this (normalised) of an interval end and within
// TRIM_BOUNDARY_SPACE_FACTOR base tolerances of it in space is on the
// boundary.
constexpr double TRIM_BOUNDARY_PARAM = 0.001;
constexpr double TRIM_BOUNDARY_SPACE_FACTOR = 50.0;
// Steps of the perpendicular probe of a segment's classification.
constexpr int TRIM_PROBE_STEPS = 100;
// Points per block of the thinning's first phase, its first tolerance
// and the most doublings of it.
constexpr int TRIM_THIN_BLOCK = 1023;
constexpr double TRIM_THIN_START_TOL = 1e-6;
constexpr int TRIM_THIN_MAX_DOUBLINGS = 64;

struct TrimInterval {
    double start, end;
};
using TrimIntervals = std::vector<TrimInterval>;

// Crossings (values of coordinate o, ascending) and runs (pieces of the
// contour lying along the line, by start) of one contour.
struct TrimCrossings {
    std::vector<double> crossings;
    std::vector<TrimInterval> runs;
};

// Intervals of the line v = c (in u) or u = c (in v) of the S_Spline's
// trimmed region. The count; -1 (list empty) when the row, a contour or a
// trim point does not exist.
int surf_iso_intervals_at_v(int32_t row, TrimIntervals* list, double c);
int surf_iso_intervals_at_u(int32_t row, TrimIntervals* list, double c);
int trim_iso_intervals(int32_t first_contour, int16_t count, TrimIntervals* list, int k, double c);

// True when the contour record and all its trim points exist.
bool trim_contour_ok(int32_t contour_row);
bool trim_contours_ok(int32_t first_contour, int16_t count);

// Crossings and runs of the contour of n points from row first. 1, or 0
// when a trim point does not exist (lists empty).
int trim_contour_crossings(int32_t first, int16_t n, int k, double c, TrimCrossings* out);
// Segment a -> b (each given as its coordinates o and k) against k = c.
int trim_segment_crossing(double a_o, double a_k, double b_o, double b_k, double c, double* value);
void trim_merge_contour(const TrimCrossings& x, uint8_t flag, TrimIntervals* list,
                        int32_t contour_row, double c, int o);
int trim_classify_segment(double a, double b, int32_t contour_row, int o, double c);
int trim_interval_locate(double x, int* index, const TrimIntervals& list);
int trim_interval_apply(int keep, double lo, double hi, TrimIntervals* list);
int trim_interval_add(double lo, double hi, TrimIntervals* list);
int trim_interval_cut(double lo, double hi, TrimIntervals* list);

// 1 inside, 2 on the boundary, 0 outside (also for a row that is not an
// S_Spline or has damaged contours).
int surf_classify_uv(int32_t row, double u, double v);

// Thins, closes and stores one contour whose n raw points the caller wrote
// to rows a .. a + n - 1 of table 34 beyond its registered end (= a). 1
// done with *n the stored count, 0 when a point cannot be read or stored.
int surf_thin_contour(int32_t a, int16_t* n);
// The same with a 32-bit count: a contour of more raw points than a 16-bit
// count holds is thinned before it is counted there.
int surf_thin_contour_n(int32_t a, int32_t* n);
// Removes near duplicates, back-and-forth spikes and points on the line
// through their neighbours; the count kept.
int trim_thin_points(int n, LimRec* points, double tol);

// ---- further operations
int trim_point_in_contour(int32_t first, int16_t n, double u, double v);
int trim_point_in_contour_row(int32_t contour_row, double u, double v);
// Nearest vertex or segment within TRIM_ON_CONTOUR_TOL of (u, v): 1 with
// *best its distance and *point_row the trim point (the segment's start).
constexpr double TRIM_ON_CONTOUR_TOL = 0.0001;
constexpr double TRIM_SEGMENT_RANGE_GROW = 0.002;
int trim_point_on_contour(int32_t first, int16_t n, double u, double v, double* best,
                          int32_t* point_row);
int surf_point_on_contours(int32_t row, double u, double v, int32_t* contour_row,
                           int32_t* point_row);

// Intersections of a trim polyline with contours.
struct TrimHit {
    double u, v;
    int32_t polyline_index, contour_index;
};
struct TrimHits {
    TrimHit* hits;     // tags "alloc param", "realloc param", "desalloc param"
    int32_t count, capacity;
};
constexpr int TRIM_HITS_FIRST = 10;
constexpr int TRIM_HITS_GROW = 20;
constexpr double TRIM_CHAIN_GROW = 0.0002;
constexpr double TRIM_HIT_END_TOL = 0.0001;
constexpr double TRIM_HIT_COLLINEAR_TOL = 1e-6;
constexpr double TRIM_HIT_PARAM_TOL = 2e-6;
void trim_hits_free(TrimHits* hits);
int trim_hit_append(TrimHits* hits, const TrimHit& hit);
// Segment p0 -> p1 (polyline index) against the chain of points
// [lo, hi] of the contour.
int trim_segment_chain_hits(const LimRec& p0, const LimRec& p1, int32_t index,
                            const std::vector<LimRec>& chain, int32_t contour_index,
                            TrimHits* hits);
// Every hit of the polyline with the contour of n points from row first.
int trim_polyline_contour_hits(const LimRec* polyline, int32_t m, int32_t first, int16_t n,
                               int32_t contour_index, TrimHits* hits);
// The last hit farther than TRIM_HIT_END_TOL from (u0, v0): 1 and it, or 0.
int trim_polyline_contour_hit(const LimRec* polyline, int32_t m, int32_t first, int16_t n,
                              double u0, double v0, TrimHit* out);

// A pair inside the region as patch indices and fractions. 1 / 0.
int surf_find_inside_point(int32_t row, int16_t* i, double* fu, int16_t* j, double* fv);
// Resamples a contour through an interpolating curve, 5 samples per span.
// 0 done; 4 when a trim point cannot be written (or the contour cannot be
// read or would not fit).
constexpr int TRIM_REFIT_SAMPLES = 5;
int trim_contour_refit(int32_t contour_row);
// 1 when the rectangle meets the trimmed region, else 0.
int surf_rect_meets_region(int32_t row, double ua, double ub, double va, double vb);
