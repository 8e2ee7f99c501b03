/*
 * Decides which parts of a surface's parameter square survive its trim contours, and thins, refits
 * and intersects those contours. A membership query holds one coordinate at c and crosses that
 * line with the contour polygons. The sorted crossings then add or cut intervals along the line,
 * contour after contour in row order, each working on the list its predecessor left. Throughout, k
 * is the index of the held coordinate (0 for u, 1 for v) and o = 1 - k is the one that runs along
 * the line. Contours and their points are rows of two database tables, and the thinning and refit
 * rewrite or append point rows, so they depend on where the point table ends.
 */
#include "igesimport/kernel/surf_trim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// A trim point as its two coordinates, c[0] = u and c[1] = v.
struct UV {
    double c[2];
};

double clamp01(double x)
{
    return x > 1.0 ? 1.0 : (x >= 0.0 ? x : 0.0);   // NaN reads as 0
}

const ContRec* contour(int32_t row)
{
    return static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, row));
}

// The row is taken as 64 bits so that first + n - 1 cannot wrap; it is range-checked before being
// narrowed for db_row.
const LimRec* trim_point(int64_t row)
{
    if (row < 0 || row > INT32_MAX) return nullptr;
    return static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, static_cast<int32_t>(row)));
}

// Only the first and last rows are looked up, which relies on a contour's points being
// consecutive. A count of zero or less passes, so an empty contour is readable and simply yields
// no crossings.
bool points_ok(int32_t first, int16_t n)
{
    if (n <= 0) return true;
    return trim_point(first) && trim_point(static_cast<int64_t>(first) + n - 1);
}

// The n trim points from row first (clamped to the square or as stored).
bool read_points(int32_t first, int16_t n, bool clamp, std::vector<UV>* out)
{
    // Cleared before the check, so a failed read leaves an empty list and not the points of an
    // earlier contour.
    out->clear();
    if (!points_ok(first, n)) return false;
    out->reserve(n > 0 ? n : 0);
    for (int k = 0; k < n; ++k) {
        const LimRec* p = trim_point(static_cast<int64_t>(first) + k);
        out->push_back(clamp ? UV{{clamp01(p->u), clamp01(p->v)}} : UV{{p->u, p->v}});
    }
    return true;
}

// A contour held in memory. Flag zero keeps what lies inside the polygon and cuts the outside; a
// nonzero flag is a hole, cutting the inside and keeping the outside.
struct Contour {
    uint8_t flag;
    std::vector<UV> points;   // clamped
};

// On false the flag may already be set while the points are empty, so callers must test the result
// before using the contour.
bool read_contour(int32_t row, Contour* out)
{
    const ContRec* c = contour(row);
    if (!c) return false;
    out->flag = c->flag;
    return read_points(c->first_point, c->count, true, &out->points);
}

double ktol()
{
    return crv_knot_tolerance();
}

// The order in which the contour's points are walked. A contour whose
// first point lies on the line is walked from its first point off the
// line, the same closed polygon: started on the line, the walk could not
// tell a crossing there from a touch, nor join a run through the start.
std::vector<UV> walk_order(const std::vector<UV>& pts, int k, double c)
{
    const double tol = ktol();
    auto on = [&](const UV& p) { return std::fabs(p.c[k] - c) < tol; };
    const size_t n = pts.size();
    if (n < 2 || !on(pts[0])) return pts;
    size_t m = 1;
    while (m < n && on(pts[m])) ++m;
    // Every point lies on the line, so there is no better start and the order is left alone.
    if (m == n) return pts;
    const bool closed = pts[n - 1].c[0] == pts[0].c[0] && pts[n - 1].c[1] == pts[0].c[1];
    // A closed contour repeats its first point at the end; that copy is dropped before rotating
    // and the new start is repeated instead. With A on the line and B off it, A B C D A becomes B
    // C D A B.
    const size_t L = closed ? n - 1 : n;
    std::vector<UV> w;
    w.reserve(L + 1);
    for (size_t t = 0; t < L; ++t) w.push_back(pts[(m + t) % L]);
    w.push_back(pts[m]);
    return w;
}

// Walks the polygon with a window of three points: prev, cur and next. Off the line, a crossing is
// looked for on the segment cur to next; on the line, cur is recorded once, as a touch, a crossing
// or the start of a run. A run is a stretch of the contour lying along the line; both its ends
// also go into the crossings, since merge_contour recognises a run by a crossing at its start.
void crossings_of(const std::vector<UV>& pts, int k, double c, TrimCrossings* out)
{
    out->crossings.clear();
    out->runs.clear();
    const int o = 1 - k;
    const double tol = ktol();
    const std::vector<UV> w = walk_order(pts, k, c);
    const size_t n = w.size();
    if (n == 0) return;
    auto on = [&](const UV& p) { return std::fabs(p.c[k] - c) < tol; };
    std::vector<double>& q = out->crossings;
    UV prev, cur = w[0], next = w[0];
    bool run_open = false;
    double run_start = 0.0;
    for (size_t idx = 0; idx + 1 < n; ++idx) {
        prev = cur;
        cur = next;
        next = w[idx + 1];
        double x;
        if (on(cur)) {
            // Inside an open run nothing is recorded until the contour leaves the line, so
            // intermediate points of a straight edge add no crossings.
            if (run_open) continue;
            if (on(next)) {
                run_open = true;
                run_start = cur.c[o];
                q.push_back(cur.c[o]);
            }
            // Reached from off the line, the step before recorded it.
            if (!trim_segment_crossing(prev.c[o], prev.c[k], cur.c[o], cur.c[k], c, &x))
                q.push_back(cur.c[o]);
            const bool above = prev.c[k] > c + tol && next.c[k] > c + tol;
            const bool below = prev.c[k] < c - tol && next.c[k] < c - tol;
            // Both neighbours lie on the same side, so the contour only touches the line here.
            // Leaving the entry in would flip inside and outside for everything after it.
            if ((above || below) && !q.empty()) q.pop_back();   // touches the line
        } else {
            if (run_open) {
                out->runs.push_back({std::min(run_start, prev.c[o]), std::max(run_start, prev.c[o])});
                q.push_back(prev.c[o]);
                run_open = false;
            }
            if (trim_segment_crossing(cur.c[o], cur.c[k], next.c[o], next.c[k], c, &x))
                q.push_back(x);
        }
    }
    // The loop never visits the last point as cur, so a run reaching the end is closed here. If
    // the last point is off the line, cur is the last one on it.
    if (run_open) {
        const double end = on(w[n - 1]) ? next.c[o] : cur.c[o];
        out->runs.push_back({std::min(run_start, end), std::max(run_start, end)});
        q.push_back(end);
    }

    std::sort(q.begin(), q.end());
    std::stable_sort(out->runs.begin(), out->runs.end(),
                     [](const TrimInterval& a, const TrimInterval& b) { return a.start < b.start; });
    std::vector<TrimInterval> runs;
    for (const TrimInterval& r : out->runs) {
        // Runs shorter than the merge tolerance are dropped and overlapping ones joined; runs that
        // merely share an end stay separate.
        if (r.end - r.start < TRIM_MERGE_TOL) continue;
        if (!runs.empty() && runs.back().end > r.start) runs.back().end = std::max(runs.back().end, r.end);
        else runs.push_back(r);
    }
    out->runs = runs;
    // Of a cluster of crossings closer than the tolerance, the largest is kept. This also absorbs
    // a run start recorded twice, once by the segment leading to it and once when the run opened.
    std::vector<double> kept;
    for (size_t i = 0; i < q.size(); ++i)
        if (!(i + 1 < q.size() && q[i + 1] - q[i] < TRIM_MERGE_TOL)) kept.push_back(q[i]);
    q.clear();
    // Crossings strictly inside a run would break it into pieces; its two end crossings stay
    // because the test leaves a margin at both ends.
    for (double x : kept) {
        bool inside = false;
        for (const TrimInterval& r : runs)
            if (x > r.start + TRIM_MERGE_TOL && x < r.end - TRIM_MERGE_TOL) inside = true;
        if (!inside) q.push_back(x);
    }
    // A lone crossing bounds no interval and cannot come from a proper pass through a closed
    // polygon.
    if (runs.empty() && q.size() == 1) q.clear();
}

// Tells whether the stretch from a to b on the line is kept (1) or cut (0), by probing across it.
// A perpendicular line at f, one step past a, is crossed with the contour, and c is placed among
// those crossings. With flag 0 and crossings 0.2 and 0.8, c = 0.5 falls in the first pair and
// gives 1, while c = 0.9 lies outside and gives 0.
int classify_segment(double a, double b, const Contour& ct, int o, double c)
{
    const double tol = ktol();
    const double d = (b - a) / TRIM_PROBE_STEPS;
    double f = a + d;
    TrimCrossings x;
    crossings_of(ct.points, o, f, &x);
    // A probe that coincides with a contour edge has runs and cannot be counted, so it moves on by
    // a step while still short of b. If no usable probe turns up, the stretch is kept.
    for (int step = 0; !x.runs.empty() && f < b && step < TRIM_PROBE_STEPS; ++step) {
        f += d;
        crossings_of(ct.points, o, f, &x);
    }
    const int F = ct.flag ? 1 : 0;
    const std::vector<double>& q = x.crossings;
    if (!x.runs.empty() || q.size() < 2) return 1;
    if (c < q.front() - tol || c > q.back() + tol) return F;
    for (size_t i = 0; i + 1 < q.size(); ++i)
        if (c >= q[i] - tol && c <= q[i + 1] + tol) return i % 2 == 0 ? 1 - F : F;
    return 1;
}

// Applies one contour to the list in three parts: the piece before the first crossing, the pieces
// between crossings and the piece after the last. With flag 0, list [0, 1] and crossings 0.2 and
// 0.8, it cuts 0 to 0.2, adds 0.2 to 0.8 and cuts 0.8 to 1, leaving [0.2, 0.8]. With flag 1 and
// crossings 0.4 and 0.6 it leaves [0, 0.4] and [0.6, 1].
void merge_contour(const TrimCrossings& x, const Contour& ct, TrimIntervals* list, double c, int o)
{
    const std::vector<double>& q = x.crossings;
    const size_t B = q.size();
    if (B < 2) return;
    const double tol = ktol();
    const int F = ct.flag ? 1 : 0;
    TrimIntervals& L = *list;

    if (q[0] > tol) {
        int i;
        bool inside = trim_interval_locate(q[0], &i, L) != 0;
        // A first crossing at the very start of an interval belongs to the gap before it, so the
        // piece begins at the previous interval's end, or at 0 when there is none.
        if (inside && q[0] <= L[i].start + tol) {
            inside = false;
            --i;
        }
        const double from = inside ? L[i].start : (i < 0 ? 0.0 : L[i].end);
        trim_interval_apply(F, from, q[0], list);
    }

    // Right after the first crossing the line is inside the polygon, so the state starts as the
    // opposite of the outside state F and flips at ordinary crossings.
    int s = F == 0 ? 1 : 0;
    for (size_t i = 0; i + 1 < B; ++i) {
        bool run_start = false;
        for (const TrimInterval& r : x.runs)
            if (std::fabs(q[i] - r.start) <= tol) run_start = true;
        // The contour may leave a run on the side it came from or on the other, so alternation
        // says nothing here. Both the run and the piece after it are classified by probing.
        if (run_start) {
            s = classify_segment(q[i], q[i + 1], ct, o, c);
            trim_interval_apply(s, q[i], q[i + 1], list);
            if (i + 1 < B - 1) s = classify_segment(q[i + 1], q[i + 2], ct, o, c);
        } else {
            trim_interval_apply(s, q[i], q[i + 1], list);
            s = 1 - s;
        }
    }

    const double last = q[B - 1];
    if (1.0 - last > tol) {
        int i;
        const bool inside = trim_interval_locate(last, &i, L) != 0;
        const int n = static_cast<int>(L.size());
        double to;
        // The last crossing sits at the end of an interval, often because the step before just
        // split the list there. The piece then reaches to the end of an adjoining interval, or
        // across the gap to the next one's start.
        if (inside && L[i].end - last <= tol) {
            if (i == n - 1) to = 1.0;
            else if (last >= L[i + 1].start && last <= L[i + 1].end) to = L[i + 1].end;
            else to = L[i + 1].start;
        } else if (inside) {
            to = L[i].end;
        } else {
            to = i >= n - 1 ? 1.0 : L[i + 1].start;
        }
        trim_interval_apply(F, last, to, list);
    }
}

// Returns the number of intervals kept at the held coordinate, 0 when the whole line is cut and -1
// with an empty list when a contour or its points cannot be read. All contours are checked before
// the first is merged, which is why the results of read_contour in the loop are not tested.
int iso_intervals(int32_t first, int16_t count, TrimIntervals* list, int k, double c)
{
    list->assign(1, TrimInterval{0.0, 1.0});
    if (count <= 0) return 1;
    if (!trim_contours_ok(first, count)) {
        list->clear();
        return -1;
    }
    size_t sum = 0;
    uint8_t first_flag = 0;
    Contour ct;
    TrimCrossings x;
    for (int r = 0; r < count; ++r) {
        read_contour(first + r, &ct);
        if (r == 0) first_flag = ct.flag;
        crossings_of(ct.points, k, c, &x);
        sum += x.crossings.size();
        merge_contour(x, ct, list, c, 1 - k);
    }
    // No contour was crossed, so the merges left [0, 1] as it was. If the first contour keeps only
    // its inside, such a line passes outside it and nothing remains; if it is a hole, the full
    // line stands.
    if (sum == 0 && first_flag == 0) list->clear();
    return static_cast<int>(list->size());
}

const SSplineRec* surface(int32_t row)
{
    return static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
}

int surface_intervals(int32_t row, TrimIntervals* list, int k, double c)
{
    const SSplineRec* s = surface(row);
    if (!s) {
        list->clear();
        return -1;
    }
    return iso_intervals(s->first_contour, s->contour_count, list, k, c);
}

// Inside one of the intervals within the membership tolerance; else the
// interval end nearest to x and its distance.
bool in_intervals(const TrimIntervals& list, double x, double* nearest, double* dist)
{
    *dist = 1.0;
    *nearest = x;
    // If no end lies nearer than 1.0, as with an empty list, nearest stays x and the distance 1.0.
    // After a true return both may hold values from an earlier interval and mean nothing.
    for (const TrimInterval& r : list) {
        if (x >= r.start - TRIM_MERGE_TOL && x <= r.end + TRIM_MERGE_TOL) return true;
        for (double e : {r.start, r.end})
            if (std::fabs(x - e) < *dist) {
                *dist = std::fabs(x - e);
                *nearest = e;
            }
    }
    return false;
}

// The two surface points (normalised pairs) lie within 50 base
// tolerances in space. The kernel's state is left as it was.
bool close_in_space(int32_t row, double u0, double v0, double u1, double v1)
{
    // Evaluating a point means making row the current surface, so the current surface, its
    // derivatives and normal, and the four curve entries at crv_first_pole are copied first and
    // put back on the way out, whether or not the evaluation succeeded.
    const SurfCurrent saved = surf_current;
    const Point3d du = surf_du, dv = surf_dv, n = surf_normal;
    Point3d curve[4];
    const bool keep_curve = fdescr && fd_range_ok(crv_first_pole, 4, FD_DESCR_POINTS);
    if (keep_curve) std::memcpy(curve, fdescr + crv_first_pole, sizeof curve);
    bool close = false;
    if (surf_set_current(row, saved.offset)) {
        Point3d buf[SURF_PATCH_POLES], a, b;
        int16_t ci = -1, cj = -1;
        double fu, fv;
        // Normalised parameters are scaled to span units: with nu = 7 there are 4 spans, and u =
        // 0.25 becomes 1.0.
        const double U = surf_current.nu - 3.0, V = surf_current.nv - 3.0;
        if (surf_locate_patch(U * u0, V * v0, &fu, &fv, buf, &ci, &cj)) {
            surf_patch_derivs(fu, fv, &a, buf);
            if (surf_locate_patch(U * u1, V * v1, &fu, &fv, buf, &ci, &cj)) {
                surf_patch_derivs(fu, fv, &b, buf);
                close = dist_3d_points(&a, &b) < TRIM_BOUNDARY_SPACE_FACTOR * tol_base;
            }
        }
    }
    surf_current = saved;
    surf_du = du;
    surf_dv = dv;
    surf_normal = n;
    if (keep_curve) std::memcpy(fdescr + crv_first_pole, curve, sizeof curve);
    return close;
}

double dist_uv(const LimRec& a, const LimRec& b)
{
    return std::hypot(a.u - b.u, a.v - b.v);
}

// Goes through the file layer because the points being thinned lie at or beyond the table's row
// count, where they are not yet counted as rows.
bool read_raw(int32_t row, LimRec* p)
{
    return Dbf_Read(static_cast<uint16_t>(DB_LIM_S_SPLINE), static_cast<uint32_t>(row), p) == 0;
}

bool write_raw(int32_t row, const LimRec* p)
{
    return Dbf_Write(static_cast<uint16_t>(DB_LIM_S_SPLINE), static_cast<uint32_t>(row), p) == 0;
}

// One block pass of the thinning: blocks of at most TRIM_THIN_BLOCK
// clamped points thinned with tol and written back from row a.
bool thin_blocks(int32_t a, int32_t* count, double tol)
{
    // Reading and writing share the same rows. This works because a block is read whole before it
    // is written, and thinning never lengthens it, so the write position never passes the rows
    // already read.
    std::vector<LimRec> block;
    int32_t kept = 0;
    for (int32_t b0 = 0; b0 < *count; b0 += TRIM_THIN_BLOCK) {
        const int32_t m = std::min<int32_t>(TRIM_THIN_BLOCK, *count - b0);
        block.resize(m);
        for (int32_t k = 0; k < m; ++k) {
            if (!read_raw(a + b0 + k, &block[k])) return false;
            block[k] = {clamp01(block[k].u), clamp01(block[k].v)};
        }
        const int left = trim_thin_points(m, block.data(), tol);
        for (int k = 0; k < left; ++k)
            if (!write_raw(a + kept + k, &block[k])) return false;
        kept += left;
    }
    *count = kept;
    return true;
}

}  // namespace

bool trim_contour_ok(int32_t contour_row)
{
    const ContRec* c = contour(contour_row);
    return c && points_ok(c->first_point, c->count);
}

bool trim_contours_ok(int32_t first_contour, int16_t count)
{
    for (int r = 0; r < count; ++r)
        if (!trim_contour_ok(first_contour + r)) return false;
    return true;
}

// Holding v gives intervals in u; the counterpart below holds u and gives intervals in v.
int surf_iso_intervals_at_v(int32_t row, TrimIntervals* list, double c)
{
    return surface_intervals(row, list, 1, c);
}

int surf_iso_intervals_at_u(int32_t row, TrimIntervals* list, double c)
{
    return surface_intervals(row, list, 0, c);
}

int trim_iso_intervals(int32_t first_contour, int16_t count, TrimIntervals* list, int k, double c)
{
    return iso_intervals(first_contour, count, list, k, c);
}

// Returns 0 with both lists empty when the points cannot be read. A result of 1 says only that the
// contour was read, not that it meets the line.
int trim_contour_crossings(int32_t first, int16_t n, int k, double c, TrimCrossings* out)
{
    std::vector<UV> pts;
    out->crossings.clear();
    out->runs.clear();
    if (!read_points(first, n, true, &pts)) return 0;
    crossings_of(pts, k, c, out);
    return 1;
}

// Both ends count, so a vertex exactly on the line is found from either segment. Segments whose
// ends differ by less than the knot tolerance in the held coordinate give no crossing, which
// avoids a near-zero division; crossings_of treats them as runs or points on the line. From (0.2,
// 0.0) to (0.6, 1.0), written as (o, k), c = 0.25 gives 0.3.
int trim_segment_crossing(double a_o, double a_k, double b_o, double b_k, double c, double* value)
{
    if (c < std::min(a_k, b_k) || c > std::max(a_k, b_k) || !(std::fabs(a_k - b_k) >= ktol()))
        return 0;
    *value = a_o + (c - a_k) * (b_o - a_o) / (b_k - a_k);
    return 1;
}

// The flag passed in replaces the one stored in the contour row. An unreadable contour leaves the
// list unchanged.
void trim_merge_contour(const TrimCrossings& x, uint8_t flag, TrimIntervals* list,
                        int32_t contour_row, double c, int o)
{
    Contour ct;
    if (!read_contour(contour_row, &ct)) return;
    ct.flag = flag;
    merge_contour(x, ct, list, c, o);
}

int trim_classify_segment(double a, double b, int32_t contour_row, int o, double c)
{
    Contour ct;
    if (!read_contour(contour_row, &ct)) return 1;
    return classify_segment(a, b, ct, o, c);
}

// Needs the list in ascending order. Outside the intervals, index names the one before x, or -1 if
// there is none: in [0.1, 0.3], [0.5, 0.7], 0.4 gives index 0, 0.8 gives 1 and 0.05 gives -1. At
// an end shared by two intervals the lower one is reported, which merge_contour allows for.
int trim_interval_locate(double x, int* index, const TrimIntervals& list)
{
    const double tol = ktol();
    const int n = static_cast<int>(list.size());
    if (n == 0 || x < list[0].start - tol) {
        *index = -1;
        return 0;
    }
    if (x > list[n - 1].end + tol) {
        *index = n - 1;
        return 0;
    }
    for (int i = 0; i < n; ++i)
        if (x >= list[i].start - tol && x <= list[i].end + tol) {
            *index = i;
            return 1;
        }
    for (int i = 0; i + 1 < n; ++i)
        if (x >= list[i].end && x <= list[i + 1].start) {
            *index = i;
            return 0;
        }
    *index = n - 1;
    return 0;
}

// Adds [lo, hi]: only its ends change the list (an interval holding an end
// is split there, a gap at an end is filled up to its neighbour); what lies
// wholly between stays as it is.
int trim_interval_add(double lo, double hi, TrimIntervals* list)
{
    // Adding [0.2, 0.6] to [0.1, 0.3], [0.5, 0.7] gives [0.1, 0.2], [0.2, 0.3], [0.5, 0.6], [0.6,
    // 0.7]. The splits at lo and hi are deliberate marks in the list: a later cut can start or
    // stop exactly there. They can leave pieces of zero length, which trim_interval_apply removes.
    TrimIntervals& L = *list;
    if (L.empty()) {
        L.push_back({lo, hi});
        return 1;
    }
    int il, ih;
    const bool in_lo = trim_interval_locate(lo, &il, L) != 0;
    const bool in_hi = trim_interval_locate(hi, &ih, L) != 0;
    const int last = static_cast<int>(L.size()) - 1;
    if (in_lo && in_hi && il == ih) {
        const TrimInterval r = L[il];
        L[il] = {r.start, lo};
        L.insert(L.begin() + il + 1, {{lo, hi}, {hi, r.end}});
    } else if (!in_hi && ih == -1) {
        L.insert(L.begin(), {lo, hi});
    } else if (!in_lo && il == last) {
        L.push_back({lo, hi});
    } else if (!in_lo && !in_hi && il == ih) {
        L.insert(L.begin() + il + 1, {lo, hi});
    } else {
        if (in_lo) {
            const TrimInterval r = L[il];
            L[il] = {r.start, lo};
            L.insert(L.begin() + il + 1, {lo, r.end});
        } else {
            // The next interval exists here, because a lo beyond the last interval was handled
            // above.
            L.insert(L.begin() + il + 1, {lo, L[il + 1].start});
        }
        // Located again because the insertion at lo has shifted the indices.
        if (trim_interval_locate(hi, &ih, L)) {
            const TrimInterval r = L[ih];
            L[ih] = {r.start, hi};
            L.insert(L.begin() + ih + 1, {hi, r.end});
        } else if (ih >= 0) {
            L.insert(L.begin() + ih + 1, {L[ih].end, hi});
        }
    }
    return static_cast<int>(L.size());
}

// As when adding, only the intervals that hold lo or hi are altered. Cutting 0.4 to 0.6 out of [0,
// 1] splits it into [0, 0.4] and [0.6, 1]; a range lying wholly in one gap or beyond either end
// changes nothing.
int trim_interval_cut(double lo, double hi, TrimIntervals* list)
{
    TrimIntervals& L = *list;
    if (L.empty()) return 0;
    int il, ih;
    const bool in_lo = trim_interval_locate(lo, &il, L) != 0;
    const bool in_hi = trim_interval_locate(hi, &ih, L) != 0;
    const int last = static_cast<int>(L.size()) - 1;
    if ((!in_lo && il == last) || (!in_hi && ih == -1) || (!in_lo && !in_hi && il == ih))
        return last + 1;
    if (in_lo && in_hi && il == ih) {
        const TrimInterval r = L[il];
        L[il] = {r.start, lo};
        L.insert(L.begin() + il + 1, {hi, r.end});
    } else {
        if (in_lo) L[il].end = lo;
        if (in_hi) L[ih].start = hi;
    }
    return static_cast<int>(L.size());
}

// The entry point for changing a list: it follows the add or cut with a sweep that drops intervals
// shorter than the knot tolerance, including zero-length leftovers. The negated comparison drops
// NaN lengths too.
int trim_interval_apply(int keep, double lo, double hi, TrimIntervals* list)
{
    if (keep) trim_interval_add(lo, hi, list);
    else trim_interval_cut(lo, hi, list);
    const double tol = ktol();
    list->erase(std::remove_if(list->begin(), list->end(),
                               [tol](const TrimInterval& r) { return !(r.end - r.start >= tol); }),
                list->end());
    return static_cast<int>(list->size());
}

// Returns 1 inside, 0 outside or unreadable, and 2 for a point just off the region whose nearest
// boundary point is close in space. Lines in both directions are tried, and being inside on one of
// them is enough.
int surf_classify_uv(int32_t row, double u, double v)
{
    const SSplineRec* s = surface(row);
    if (!s) return 0;
    if (s->contour_count <= 0) return 1;
    TrimIntervals list;
    double eu, du, ev, dv;
    if (surface_intervals(row, &list, 1, v) < 0) return 0;
    if (in_intervals(list, u, &eu, &du)) return 1;
    surface_intervals(row, &list, 0, u);
    if (in_intervals(list, v, &ev, &dv)) return 1;
    // The cheap parameter distance is tested first, so the surface is evaluated only for points
    // already near an interval end. The u test uses the result of the first line, the v test that
    // of the second.
    if (du < TRIM_BOUNDARY_PARAM && close_in_space(row, eu, v, u, v)) return 2;
    if (!(dv < TRIM_BOUNDARY_PARAM)) return 0;
    return close_in_space(row, u, ev, u, v) ? 2 : 0;
}

// Thins in place in three passes and returns the new count. The write index m never passes the
// read index, so no unread point is overwritten.
int trim_thin_points(int n, LimRec* p, double tol)
{
    if (n <= 0 || !p) return 0;
    // Near duplicates of the point kept last.
    int m = 1;
    // Comparing with the last kept point, not the previous one, stops a slow drift from
    // collapsing: with tol 0.1, points at 0, 0.06 and 0.12 keep 0 and 0.12.
    for (int i = 1; i < n; ++i)
        if (!(dist_uv(p[m - 1], p[i]) < tol)) p[m++] = p[i];
    n = m;
    // Back-and-forth spikes: p(j + 2) back at p(j) drops p(j + 1), p(j + 2).
    m = 1;
    int c = 1;
    // Points P Q P R become P R. The anchor stays put after a removal, so a longer spike can be
    // folded further.
    while (n - c >= 2) {
        if (dist_uv(p[m - 1], p[c + 1]) < tol) {
            c += 2;
        } else {
            p[m++] = p[c++];
        }
    }
    while (c < n) p[m++] = p[c++];
    n = m;
    // Points on the line through their neighbours; the point after a
    // removed one is kept as the next anchor.
    const double axis = ktol();
    m = 1;
    c = 1;
    // A straight run loses every other point, A B C D E becoming A C E, so one call does not
    // reduce it to its two ends.
    while (c + 1 < n) {
        const LimRec& a = p[m - 1];
        const LimRec& b = p[c + 1];
        if (dist_point_line_2d_tol(p[c].u, p[c].v, a.u, a.v, b.u, b.v, axis) < tol) {
            p[m++] = p[c + 1];
            c += 2;
        } else {
            p[m++] = p[c++];
        }
    }
    while (c < n) p[m++] = p[c++];
    return m;
}

// Expects n raw points stored from row a, where a must equal the table's row count. They are
// thinned, started at the point nearest the parameter origin, closed, and then created as counted
// rows from a. Since those rows overlap the raw ones, all points are read into memory before the
// first is created. On failure n is unchanged.
int surf_thin_contour_n(int32_t a, int32_t* n)
{
    if (!n || *n < 0 || a < 0 || !db_type_open(DB_LIM_S_SPLINE) ||
        db_types[DB_LIM_S_SPLINE].row_count != a)
        return 0;
    int32_t count = *n;
    double tol = TRIM_THIN_START_TOL;
    // Too many points for one block are reduced by repeated passes, the tolerance doubling before
    // each, so the first already uses twice the start value. The number of passes is bounded, and
    // the count may still exceed a block afterwards.
    for (int d = 0; count > TRIM_THIN_BLOCK && d < TRIM_THIN_MAX_DOUBLINGS; ++d) {
        tol *= 2.0;
        if (!thin_blocks(a, &count, tol)) return 0;
    }
    std::vector<LimRec> raw(count);
    for (int32_t k = 0; k < count; ++k)
        if (!read_raw(a + k, &raw[k])) return 0;
    std::vector<LimRec> list;
    if (count > 0) {
        int32_t start = 0;
        double best = raw[0].u * raw[0].u + raw[0].v * raw[0].v;
        for (int32_t k = 1; k < count; ++k) {
            const double d = raw[k].u * raw[k].u + raw[k].v * raw[k].v;
            if (d < best) {
                best = d;
                start = k;
            }
        }
        list.reserve(count + 1);
        for (int32_t k = 0; k < count; ++k) list.push_back(raw[(start + k) % count]);
        // Closes the contour by repeating its start. If the raw points were already closed, their
        // repeated point now stands next to its twin and is dropped as a near duplicate.
        list.push_back(raw[start]);
    }
    const int kept = trim_thin_points(static_cast<int>(list.size()), list.data(), ktol());
    for (int k = 0; k < kept; ++k)
        if (db_Create_Lim_S_Spline_Tmp(list[k].u, list[k].v) < 0) return 0;
    *n = kept;
    return 1;
}

// Contour counts are 16 bits wide. When the thinned contour does not fit, the row count taken
// beforehand is restored, which discards the rows just created.
int surf_thin_contour(int32_t a, int16_t* n)
{
    if (!n) return 0;
    int32_t count = *n;
    const int32_t r = db_type_open(DB_LIM_S_SPLINE) ? db_types[DB_LIM_S_SPLINE].row_count : 0;
    if (!surf_thin_contour_n(a, &count)) return 0;
    if (count > INT16_MAX) {
        db_types[DB_LIM_S_SPLINE].row_count = r;
        return 0;
    }
    *n = static_cast<int16_t>(count);
    return 1;
}

// ------------------------------------------------------------ further operations

int trim_point_in_contour(int32_t first, int16_t n, double u, double v)
{
    // Even-odd test on the line at v; points on a run count as inside. The contour's flag plays no
    // part.
    std::vector<UV> pts;
    if (!read_points(first, n, true, &pts)) return 0;
    TrimCrossings x;
    crossings_of(pts, 1, v, &x);
    double along = u;
    // Many crossings suggest a line through a ragged part of the contour, so the line at u is used
    // instead, whatever its own count.
    if (x.crossings.size() > 4 && x.runs.empty()) {
        crossings_of(pts, 0, u, &x);
        along = v;
    }
    const double tol = ktol();
    for (const TrimInterval& r : x.runs)
        if (along >= r.start - tol && along <= r.end + tol) return 1;
    const std::vector<double>& q = x.crossings;
    // Crossings pair up as entry and exit: with 0.1, 0.3, 0.6, 0.9, the value 0.7 is inside and
    // 0.4 is outside.
    for (size_t i = 0; i + 1 < q.size(); i += 2)
        if (along >= q[i] - tol && along <= q[i + 1] + tol) return 1;
    return 0;
}

int trim_point_in_contour_row(int32_t contour_row, double u, double v)
{
    const ContRec* c = contour(contour_row);
    return c ? trim_point_in_contour(c->first_point, c->count, u, v) : 0;
}

// Gives the distance to the nearest vertex or segment, and the row of that vertex or of the
// segment's first point. The points are read unclamped. If they cannot be read, best is 1e10 and
// point_row is not set.
int trim_point_on_contour(int32_t first, int16_t n, double u, double v, double* best,
                          int32_t* point_row)
{
    *best = 1e10;
    std::vector<UV> pts;
    if (!read_points(first, n, false, &pts)) return 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const double d = std::hypot(pts[i].c[0] - u, pts[i].c[1] - v);
        if (d < *best) {
            *best = d;
            *point_row = first + static_cast<int32_t>(i);
        }
    }
    const double g = TRIM_SEGMENT_RANGE_GROW;
    // A segment is measured only if the point lies in its slightly grown box; points past its ends
    // are covered by the vertices. A segment must be strictly nearer to replace a vertex.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const UV& a = pts[i];
        const UV& b = pts[i + 1];
        if (u < std::min(a.c[0], b.c[0]) - g || u > std::max(a.c[0], b.c[0]) + g ||
            v < std::min(a.c[1], b.c[1]) - g || v > std::max(a.c[1], b.c[1]) + g)
            continue;
        const double d = dist_point_line_2d_tol(u, v, a.c[0], a.c[1], b.c[0], b.c[1], ktol());
        if (d < *best) {
            *best = d;
            *point_row = first + static_cast<int32_t>(i);
        }
    }
    return *best <= TRIM_ON_CONTOUR_TOL ? 1 : 0;
}

// The outputs name the nearest contour and point even when the result is 0 because it lies too far
// away. An unreadable point list reports 1e10 and so never wins, but a missing contour row ends
// the search with 0.
int surf_point_on_contours(int32_t row, double u, double v, int32_t* contour_row,
                           int32_t* point_row)
{
    const SSplineRec* s = surface(row);
    if (!s) return 0;
    double best = 1e10;
    for (int r = 0; r < s->contour_count; ++r) {
        const ContRec* c = contour(s->first_contour + r);
        if (!c) return 0;
        double d;
        int32_t p = -1;
        trim_point_on_contour(c->first_point, c->count, u, v, &d, &p);
        if (d < best) {
            best = d;
            *contour_row = s->first_contour + r;
            *point_row = p;
        }
    }
    return best <= TRIM_ON_CONTOUR_TOL ? 1 : 0;
}

// The struct is reset to its empty state, so it can be filled or released again.
void trim_hits_free(TrimHits* hits)
{
    if (hits->hits) s_lib_free(hits->hits, "desalloc param");
    *hits = {nullptr, 0, 0};
}

// A hit close to a stored one is dropped and still reported as success, so the first one found
// keeps its segment and contour indices. 0 means an allocation failed; the struct then still holds
// its former array and count.
int trim_hit_append(TrimHits* hits, const TrimHit& hit)
{
    for (int32_t k = 0; k < hits->count; ++k)
        if (std::hypot(hits->hits[k].u - hit.u, hits->hits[k].v - hit.v) < TRIM_HIT_END_TOL) return 1;
    if (!hits->hits) {
        hits->hits = static_cast<TrimHit*>(s_lib_alloc(TRIM_HITS_FIRST, sizeof(TrimHit), "alloc param"));
        if (!hits->hits) return 0;
        hits->capacity = TRIM_HITS_FIRST;
    } else if (hits->count == hits->capacity) {
        const int32_t cap = hits->capacity + TRIM_HITS_GROW;
        void* grown = s_lib_realloc(hits->hits, static_cast<uint32_t>(cap), sizeof(TrimHit), "realloc param");
        if (!grown) return 0;
        hits->hits = static_cast<TrimHit*>(grown);
        hits->capacity = cap;
    }
    hits->hits[hits->count++] = hit;
    return 1;
}

namespace {

double cross2(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

// Segment p0 -> p1 against q0 -> q1: shared end points, collinear
// overlaps, proper intersections.
bool segment_hits(const LimRec& p0, const LimRec& p1, const LimRec& q0, const LimRec& q1,
                  int32_t index, int32_t contour_index, TrimHits* hits)
{
    auto add = [&](double u, double v) { return trim_hit_append(hits, {u, v, index, contour_index}) != 0; };
    // End points go first, so a shared vertex is stored with its own coordinates and an
    // intersection computed close to it falls away as a duplicate.
    for (const LimRec* a : {&p0, &p1})
        for (const LimRec* b : {&q0, &q1})
            if (dist_uv(*a, *b) < TRIM_HIT_END_TOL && !add(a->u, a->v)) return false;
    const double rx = p1.u - p0.u, ry = p1.v - p0.v, sx = q1.u - q0.u, sy = q1.v - q0.v;
    const double rr = rx * rx + ry * ry, rl = std::sqrt(rr), sl = std::hypot(sx, sy);
    // A segment of zero length has no direction; comparing its end points above is all it needs.
    if (!(rl > 0.0) || !(sl > 0.0)) return true;
    const double wx = q0.u - p0.u, wy = q0.v - p0.v;
    const double denom = cross2(rx, ry, sx, sy);
    // Dividing out both lengths makes this a limit on the sine of the angle, the same for short
    // and long segments.
    const bool parallel = std::fabs(denom) <= TRIM_HIT_COLLINEAR_TOL * rl * sl;
    if (parallel) {
        if (std::fabs(cross2(wx, wy, rx, ry)) / rl > TRIM_HIT_COLLINEAR_TOL) return true;
        // Both ends of q are expressed as fractions along p and clipped to 0..1. For p from (0, 0)
        // to (1, 0) and q from (0.6, 0) to (1.4, 0), this gives 0.6 and 1.4, so the overlap is
        // stored as hits at 0.6 and 1.
        const double t0 = (wx * rx + wy * ry) / rr;
        const double t1 = ((q1.u - p0.u) * rx + (q1.v - p0.v) * ry) / rr;
        const double lo = std::max(0.0, std::min(t0, t1)), hi = std::min(1.0, std::max(t0, t1));
        if (lo > hi) return true;
        return add(p0.u + lo * rx, p0.v + lo * ry) && add(p0.u + hi * rx, p0.v + hi * ry);
    }
    // t is the fraction along p and w along q; both may overshoot slightly, so rounding does not
    // lose a hit at a segment end.
    const double t = cross2(wx, wy, sx, sy) / denom, w = cross2(wx, wy, rx, ry) / denom;
    const double e = TRIM_HIT_PARAM_TOL;
    if (t >= -e && t <= 1.0 + e && w >= -e && w <= 1.0 + e) return add(p0.u + t * rx, p0.v + t * ry);
    return true;
}

int sign_of(double d)
{
    return d > 0.0 ? 1 : (d < 0.0 ? -1 : 0);
}

// The contour cut at its extreme points in u and v into chains along
// which both coordinates are monotone.
std::vector<std::vector<LimRec>> monotone_chains(const std::vector<LimRec>& pts)
{
    std::vector<std::vector<LimRec>> chains;
    if (pts.empty()) return chains;
    std::vector<LimRec> chain = {pts[0]};
    int su = 0, sv = 0;
    for (size_t k = 1; k < pts.size(); ++k) {
        const int du = sign_of(pts[k].u - pts[k - 1].u), dv = sign_of(pts[k].v - pts[k - 1].v);
        // A zero step neither sets nor breaks a direction. The new chain starts at the turning
        // point, which ends the old one too, so no segment is lost: u values 0, 1, 2, 1, 0 give 0,
        // 1, 2 and 2, 1, 0.
        if ((du && su && du != su) || (dv && sv && dv != sv)) {
            chains.push_back(chain);
            chain = {pts[k - 1]};
            su = sv = 0;
        }
        if (du) su = du;
        if (dv) sv = dv;
        chain.push_back(pts[k]);
    }
    chains.push_back(chain);
    return chains;
}

}  // namespace

int trim_segment_chain_hits(const LimRec& p0, const LimRec& p1, int32_t index,
                            const std::vector<LimRec>& chain, int32_t contour_index,
                            TrimHits* hits)
{
    for (size_t k = 0; k + 1 < chain.size(); ++k)
        if (!segment_hits(p0, p1, chain[k], chain[k + 1], index, contour_index, hits)) return 0;
    return 1;
}

// Splitting the contour into monotone chains gives small boxes, so most far segments can be
// skipped without testing each pair. Hits are appended chain by chain, not in order along the
// polyline. hits must start out empty or valid, and the caller releases it, also after a 0, when
// it may hold part of the hits.
int trim_polyline_contour_hits(const LimRec* polyline, int32_t m, int32_t first, int16_t n,
                               int32_t contour_index, TrimHits* hits)
{
    std::vector<UV> raw;
    if (!polyline || !read_points(first, n, false, &raw)) return 0;
    std::vector<LimRec> pts;
    for (const UV& p : raw) pts.push_back({p.c[0], p.c[1]});
    const double g = TRIM_CHAIN_GROW;
    for (const std::vector<LimRec>& chain : monotone_chains(pts)) {
        double lo[2] = {chain[0].u, chain[0].v}, hi[2] = {lo[0], lo[1]};
        for (const LimRec& p : chain) {
            minmax_update(p.u, &lo[0], &hi[0]);
            minmax_update(p.v, &lo[1], &hi[1]);
        }
        for (int32_t i = 0; i + 1 < m; ++i) {
            const LimRec& a = polyline[i];
            const LimRec& b = polyline[i + 1];
            if (std::max(a.u, b.u) < lo[0] - g || std::min(a.u, b.u) > hi[0] + g ||
                std::max(a.v, b.v) < lo[1] - g || std::min(a.v, b.v) > hi[1] + g)
                continue;
            if (!trim_segment_chain_hits(a, b, i, chain, contour_index, hits)) return 0;
        }
    }
    return 1;
}

// Returns the last stored hit that is not at (u0, v0), so a polyline starting on the contour does
// not report its own start. The order is that of storage, not distance, and out is untouched when
// nothing is found.
int trim_polyline_contour_hit(const LimRec* polyline, int32_t m, int32_t first, int16_t n,
                              double u0, double v0, TrimHit* out)
{
    TrimHits hits = {nullptr, 0, 0};
    int found = 0;
    if (trim_polyline_contour_hits(polyline, m, first, n, 0, &hits))
        for (int32_t k = hits.count - 1; k >= 0 && !found; --k)
            if (std::hypot(hits.hits[k].u - u0, hits.hits[k].v - v0) > TRIM_HIT_END_TOL) {
                *out = hits.hits[k];
                found = 1;
            }
    trim_hits_free(&hits);
    return found;
}

namespace {

constexpr double INSIDE_PROBE = 0.05;
constexpr double INSIDE_FINE_STEP = 0.01;
// Bounds both scans, which need about 20 lines at step 0.05 and 100 at 0.01, independently of
// rounding in the repeated addition.
constexpr int INSIDE_MAX_LINES = 101;

}  // namespace

// Tries the point (0.05, 0.05), then lines of constant u spaced by 0.05, then lines spaced by
// 0.01. The point goes out as a span index and a fraction per direction: with nu = 7, u = 0.05 is
// 0.2 in span units.
int surf_find_inside_point(int32_t row, int16_t* i, double* fu, int16_t* j, double* fv)
{
    const SSplineRec* s = surface(row);
    if (!s) return 0;
    const double U = s->nu - 3.0, V = s->nv - 3.0;
    auto split_inside_point = [&](double u, double v, int16_t* pi, double* pfu, int16_t* pj, double* pfv) {
        *pfu = param_split(U * u, pi);
        *pfv = param_split(V * v, pj);
        return 1;
    };
    if (surf_classify_uv(row, INSIDE_PROBE, INSIDE_PROBE) == 1)
        return split_inside_point(INSIDE_PROBE, INSIDE_PROBE, i, fu, j, fv);
    TrimIntervals list;
    double c = INSIDE_PROBE;
    for (int line = 0; c < 1.0 && line < INSIDE_MAX_LINES; ++line, c += INSIDE_PROBE) {
        surf_iso_intervals_at_u(row, &list, c);
        for (const TrimInterval& r : list)
            if (r.start + INSIDE_PROBE < 1.0) return split_inside_point(c, r.start + INSIDE_PROBE, i, fu, j, fv);
    }
    // The finer scan starts at u = 0 and takes the start of the first interval itself, so it also
    // accepts regions too thin for the coarse step, at the price of a point on the boundary.
    c = 0.0;
    for (int line = 0; c < 1.0 && line < INSIDE_MAX_LINES; ++line, c += INSIDE_FINE_STEP) {
        surf_iso_intervals_at_u(row, &list, c);
        if (!list.empty()) return split_inside_point(c, list[0].start, i, fu, j, fv);
    }
    return 0;
}

// Replaces the contour's polygon by samples of a curve interpolated through its points. Unlike
// most functions here it returns 0 on success and 4 on failure.
int trim_contour_refit(int32_t contour_row)
{
    constexpr int FAILED = 4;
    const ContRec* rec = contour(contour_row);
    if (!rec) return FAILED;
    // Copied because rows are created further down; the record is fetched again before it is
    // written.
    const ContRec c = *rec;
    std::vector<UV> pts;
    if (!read_points(c.first_point, c.count, false, &pts) || c.count < 2) return FAILED;
    const int16_t n = c.count;
    const int total = TRIM_REFIT_SAMPLES * (n - 1) + 1;
    if (total > INT16_MAX || !fdescr || !fd_range_ok(crv_first_pole, n + 2, FD_DESCR_POINTS))
        return FAILED;
    {
        // Both end tangents from a free-ends fit of the same points.
        CrvScratchRows rows;
        // The points are stored twice, at s and at s + n. The second copy restores the first after
        // the free-ends fit, so the final fit starts from the original points.
        for (int pass = 0; pass < 2; ++pass)
            for (const UV& p : pts) {
                const Point3d q = {p.c[0], p.c[1], 0.0};
                if (db_Create_Pole_C_Spline_Tmp(&q) < 0) return FAILED;
            }
        const int32_t s = rows.first;
        if (!crv_interp_free_ends(n, s)) return FAILED;
        for (int k = 0; k < n; ++k)
            *static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, s + k)) =
                *static_cast<Point3d*>(db_row(DB_POLE_C_SPLINE, s + n + k));
        // The tangent switches are shared with other curve code, so they are restored before the
        // result is tested. The tangent vectors themselves keep the values set here. They must be
        // evaluated before crv_interpolate, while the first fit is still the current curve.
        const int16_t start_on = crv_start_tangent_on, end_on = crv_end_tangent_on;
        crv_start_tangent_on = crv_end_tangent_on = 1;
        crv_eval_deriv1(crv_first_pole, 0.0, &crv_start_tangent);
        crv_eval_deriv1(static_cast<int16_t>(crv_first_pole + n - 1), 0.0, &crv_end_tangent);
        crv_scale_end_tangents(n, s);
        const int ok = crv_interpolate(n, s);
        crv_start_tangent_on = start_on;
        crv_end_tangent_on = end_on;
        if (!ok) return FAILED;
    }
    std::vector<LimRec> samples;
    // Spans are sampled from fraction 0 up to but not including 1, since that point opens the next
    // span. The curve's end is added separately, which brings the number of samples to total.
    for (int k = 0; k + 1 < n; ++k)
        for (int q = 0; q < TRIM_REFIT_SAMPLES; ++q) {
            Point3d p;
            crv_eval_point(static_cast<int16_t>(crv_first_pole + k), q / double(TRIM_REFIT_SAMPLES), &p);
            samples.push_back({p.x, p.y});
        }
    Point3d end;
    crv_eval_point(static_cast<int16_t>(crv_first_pole + n - 1), 0.0, &end);
    samples.push_back({end.x, end.y});

    // In place only when the contour's points end the table; otherwise
    // the longer contour would overwrite the next one's points.
    TypeDescriptor& table = db_types[DB_LIM_S_SPLINE];
    const bool at_end = static_cast<int64_t>(c.first_point) + c.count == table.row_count;
    int32_t first = at_end ? c.first_point : table.row_count;
    size_t k = 0;
    if (at_end)
        for (; k < static_cast<size_t>(c.count); ++k)
            *static_cast<LimRec*>(db_row(DB_LIM_S_SPLINE, c.first_point + static_cast<int32_t>(k))) = samples[k];
    // In place, the first count samples overwrite the old rows and the rest are appended right
    // behind them, so the contour stays consecutive. Otherwise all samples go to the end of the
    // table.
    for (; k < samples.size(); ++k)
        if (db_Create_Lim_S_Spline_Tmp(samples[k].u, samples[k].v) < 0) return FAILED;
    ContRec* out = static_cast<ContRec*>(db_row(DB_CONT_S_SPLINE, contour_row));
    out->first_point = first;
    out->count = static_cast<int16_t>(total);
    return 0;
}

// Returns 1 if the rectangle touches the kept region. Its four sides are checked against the
// intervals along them; if none meets, the region could still lie wholly within the rectangle,
// which the last loop detects by a contour point inside it. A rectangle wholly within a hole fails
// all three and gives 0.
int surf_rect_meets_region(int32_t row, double ua, double ub, double va, double vb)
{
    const SSplineRec* s = surface(row);
    if (!s) return 0;
    if (s->contour_count <= 0) return 1;
    if (ua > ub) std::swap(ua, ub);
    if (va > vb) std::swap(va, vb);
    const double e = TRIM_MERGE_TOL;
    TrimIntervals list;
    for (double c : {va, vb}) {
        if (surface_intervals(row, &list, 1, c) < 0) return 0;
        for (const TrimInterval& r : list)
            if (r.start <= ub + e && r.end >= ua - e) return 1;
    }
    for (double c : {ua, ub}) {
        surface_intervals(row, &list, 0, c);
        for (const TrimInterval& r : list)
            if (r.start <= vb + e && r.end >= va - e) return 1;
    }
    for (int r = 0; r < s->contour_count; ++r) {
        const ContRec* ct = contour(s->first_contour + r);
        for (int k = 0; ct && k < ct->count; ++k) {
            const LimRec* p = trim_point(static_cast<int64_t>(ct->first_point) + k);
            if (p && p->u >= ua && p->u <= ub && p->v >= va && p->v <= vb) return 1;
        }
    }
    return 0;
}
