/*
 * Projects the space curves of a boundary onto the current surface and stores the result as a
 * contour of normalised u, v points. restr_model_boundary drives it: each curve's poles go into
 * fdescr, restr_project_curve samples and inverts them into an entry of tp_l, and the entries are
 * then turned and moved across seams until they run on from one another. The points finally go to
 * the database, and restr_add_contour makes the contour. The work rests on shared state:
 * surf_current must be set before anything is projected, fdescr holds one curve at a time, and a
 * curve's start is sought from the end of the entry before it, so entries have to be filled in
 * order.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "igesimport/convert/cnv_copious.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_curves.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_invert.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/units.h"

TpTable tp_l;

namespace {

using namespace srf_types;

constexpr int32_t FORM_COPIOUS_POINTS = 2;
constexpr int32_t FORM_COPIOUS_PATH = 12;
constexpr int M_CANNOT_SAMPLE = 51;
// Quarter steps, and the span ends alone when they fail.
constexpr double QUARTER = 0.25;
constexpr double SPAN_END_STEP = 1.0;
constexpr double STEP_END = 1.01;
constexpr double NEAR_END = 0.1;
// Chords are refined only for steps shorter than this, so for quarter steps but not for whole
// spans.
constexpr double REFINE_BELOW = 0.9;

// Composites being followed.
SrfVisit g_open;

double uf()
{
    return unit_factor;
}

double span_u()
{
    // A uniform cubic with nu poles has nu - 3 spans. The inversion works in span units and the
    // entries in 0 to 1: with 7 poles there are 4 spans, and a stored u of 0.25 is span parameter
    // 1. Fewer than 4 poles are refused in restr_model_boundary, which keeps the divisions by this
    // value valid.
    return surf_current.nu - 3;
}

double span_v()
{
    return surf_current.nv - 3;
}

double uv_distance(const RestrPoint& a, const RestrPoint& b)
{
    return std::hypot(a.u - b.u, a.v - b.v);
}

double xyz_distance(const RestrPoint& a, const RestrPoint& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

double xyz_distance(const RestrPoint& a, const Point3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::vector<RestrPoint>& entry(int32_t k)
{
    // The reference dies when tp_l_reserve enlarges the table, so reserve first and fetch the
    // entry afterwards.
    return tp_l.entries[static_cast<size_t>(k)].points;
}

// The surface point at span-unit parameters; false when it does not locate.
bool surface_point(double u, double v, Point3d* out)
{
    Point3d buf[SURF_PATCH_POLES];
    int16_t ci = -1, cj = -1;
    double fu, fv;
    if (!surf_locate_patch(u, v, &fu, &fv, buf, &ci, &cj)) return false;
    surf_patch_derivs(fu, fv, out, buf);
    return true;
}

RestrPoint make_point(const Point3d& p, const double* uv)
{
    // The space point stays the curve's own, not its foot on the surface, so later distance checks
    // measure against the curve. Clamping takes back an inversion that ran a little over the
    // border.
    return {p.x, p.y, p.z, std::clamp(uv[0] / span_u(), 0.0, 1.0), std::clamp(uv[1] / span_v(), 0.0, 1.0)};
}

// Inverts p from the estimate (normalised) of q; true and the clamped
// normalised result in *out.
bool reinvert(const RestrPoint& p, const RestrPoint& from, double tol, double* u, double* v)
{
    // The starting estimate decides which side of a seam the answer falls on, so passing a
    // neighbour as from pulls p to the neighbour's side.
    double uv[2] = {from.u * span_u(), from.v * span_v()};
    const Point3d P = {p.x, p.y, p.z};
    if (!surf_project_point(&P, uv, tol)) return false;
    *u = std::clamp(uv[0] / span_u(), 0.0, 1.0);
    *v = std::clamp(uv[1] / span_v(), 0.0, 1.0);
    return true;
}

// The point of span s of the curve kept at RESTR_POLE_ENTRY.
Point3d curve_point(int16_t s, double t)
{
    Point3d q;
    // Neighbouring spans share three poles, so span s starts just s poles after the first one.
    crv_eval_point(static_cast<int16_t>(RESTR_POLE_ENTRY + s), t, &q);
    return q;
}

// One attempt at sampling the curve of m spans into entry k.
bool attempt(int32_t m, int32_t k, double step)
{
    std::vector<RestrPoint>& e = entry(k);
    // Also drops what a failed attempt with the shorter step left here.
    e.clear();
    const Point3d P = curve_point(0, 0.0);
    double uv[2] = {0.0, 0.0};
    const double end_tol = RESTR_PROJECT_END_TOL * uf();
    // The start continues from the previous curve's end when there is one.
    const std::vector<RestrPoint>* prev = k > 0 ? &entry(k - 1) : nullptr;
    // Starting from the previous end keeps a joint that lies on a seam on the same side. Without a
    // previous point the whole surface has to be searched.
    if (prev && !prev->empty()) {
        uv[0] = prev->back().u * span_u();
        uv[1] = prev->back().v * span_v();
        if (!surf_project_point(&P, uv, end_tol)) return false;
    } else if (!surf_project_point_global(&P, uv, end_tol)) {
        return false;
    }
    e.push_back(make_point(P, uv));
    for (int32_t s = 0; s < m; ++s)
        for (double t = step; t < STEP_END; t += step) {
            const Point3d Q = curve_point(static_cast<int16_t>(s), t);
            const double tol = std::fabs(1.0 - t) < NEAR_END ? end_tol : RESTR_PROJECT_TOL * uf();
            // The last point is the estimate for the next one. It is still the previous sample
            // after refinement, which inserts only in front of it.
            uv[0] = e.back().u * span_u();
            uv[1] = e.back().v * span_v();
            if (!surf_project_point(&Q, uv, tol)) return false;
            e.push_back(make_point(Q, uv));
            if (step < REFINE_BELOW)
                restr_refine_chord(k, static_cast<int32_t>(e.size()) - 1, static_cast<int16_t>(s), t - step, t,
                                   RESTR_PROJECT_TOL * uf());
        }
    return true;
}

// Jumps of 0.8 or more across a seam: the point before the jump is
// inverted again from its successor's side.
void seam_scan(int32_t k)
{
    std::vector<RestrPoint>& e = entry(k);
    const size_t n = e.size();
    size_t fixes = 0;
    bool changed = true;
    // Each correction restarts the scan, since a moved point may now jump from its own
    // predecessor. The limit of n corrections ends the loop even if points keep changing sides.
    while (changed && fixes < n) {
        changed = false;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (uv_distance(e[i], e[i + 1]) < RESTR_SEAM_JUMP) continue;
            double u, v;
            // For u values 0, 0.95, 0.9 the first pair jumps by 0.95; inverted again from 0.95,
            // the first point can land at 1, and the step shrinks to 0.05.
            if (!reinvert(e[i], e[i + 1], RESTR_PROJECT_END_TOL * uf(), &u, &v)) continue;
            if (std::hypot(u - e[i].u, v - e[i].v) > RESTR_MOVE_MIN) {
                e[i].u = u;
                e[i].v = v;
                ++fixes;
                changed = true;
                break;
            }
        }
    }
}

// A point that lies within 0.0001 of a border and whose surface point on
// the border is within 0.01 x unit_factor goes onto the border.
void snap(RestrPoint* p)
{
    const double tol = RESTR_SNAP_TOL * uf();
    Point3d q;
    // The borders are tested in turn on the updated point, so a point near a corner can go onto
    // both of its borders. The space test keeps back a point that is close in parameters but not
    // on the surface.
    if (std::fabs(p->u) < RESTR_BORDER && surface_point(0.0, p->v * span_v(), &q) && xyz_distance(*p, q) < tol)
        p->u = 0.0;
    if (std::fabs(1.0 - p->u) < RESTR_BORDER && surface_point(span_u(), p->v * span_v(), &q) &&
        xyz_distance(*p, q) < tol)
        p->u = 1.0;
    if (std::fabs(p->v) < RESTR_BORDER && surface_point(p->u * span_u(), 0.0, &q) && xyz_distance(*p, q) < tol)
        p->v = 0.0;
    if (std::fabs(1.0 - p->v) < RESTR_BORDER && surface_point(p->u * span_u(), span_v(), &q) &&
        xyz_distance(*p, q) < tol)
        p->v = 1.0;
}

// A curve along one border collapses to its two ends on it.
bool along_border(int32_t k)
{
    std::vector<RestrPoint>& e = entry(k);
    if (e.empty()) return false;
    const double tol = RESTR_SNAP_TOL * uf();
    // Sides 0 to 3 are u = 0, u = 1, v = 0 and v = 1. Every point has to lie on the same side; one
    // that does not sends the test to the next side.
    for (int side = 0; side < 4; ++side) {
        const bool in_u = side < 2;
        const double at = (side % 2) ? 1.0 : 0.0;
        bool all = true;
        for (const RestrPoint& p : e) {
            const double c = in_u ? p.u : p.v;
            Point3d q;
            const bool near = std::fabs(c - at) < RESTR_BORDER &&
                              (in_u ? surface_point(at * span_u(), p.v * span_v(), &q)
                                    : surface_point(p.u * span_u(), at * span_v(), &q)) &&
                              xyz_distance(p, q) < tol;
            if (!near) {
                all = false;
                break;
            }
        }
        if (!all) continue;
        // The points between are dropped and the ends keep their other coordinate: (0.00003, 0.1),
        // (0, 0.5), (0.00002, 0.9) becomes (0, 0.1), (0, 0.9).
        RestrPoint a = e.front(), b = e.back();
        (in_u ? a.u : a.v) = at;
        (in_u ? b.u : b.v) = at;
        e = {a, b};
        return true;
    }
    return false;
}

// Poles of a curve entity into fdescr and its projection into entry c.
bool project_entity(const IgesEntity* e, int32_t c)
{
    const int32_t p = curve_poles(e, nullptr);
    // p poles make p - 3 spans, so 4 poles are the least that form a curve; 7 give 4 spans.
    return p >= 4 && tp_l_reserve(c + 1) && restr_project_curve(p - 3, c);
}

bool project_stored(int32_t row, int32_t c)
{
    const int32_t p = stored_curve_poles(nullptr, row, nullptr);
    return p >= 4 && tp_l_reserve(c + 1) && restr_project_curve(p - 3, c);
}

// A polyline (200014) into entry c, edge by edge.
bool polyline_entry(const IgesEntity* e, int32_t c)
{
    std::vector<Point3d> pts;
    if (!srf_polyline_points(e, &pts)) return false;
    ++tp_l.requested;
    // Two entries are needed: c collects the polyline and c + 1 takes each edge after the first.
    if (!tp_l_reserve(c + 2)) return false;
    entry(c).clear();
    // A polyline of one point has no edge; it succeeds with an empty entry, which compact removes
    // later.
    for (size_t j = 1; j < pts.size(); ++j) {
        crv_segment_poles(&pts[j - 1], &pts[j], 0);
        crv_first_pole = 0;
        const int32_t into = j == 1 ? c : c + 1;
        if (!restr_project_curve(1, into)) return false;
        if (into != c) {
            // Projecting into c + 1 makes the edge start from the end of c. Both copies of the
            // shared corner are kept, one as the end of an edge and one as the start of the next.
            entry(c).insert(entry(c).end(), entry(c + 1).begin(), entry(c + 1).end());
            entry(c + 1).clear();
        }
    }
    return true;
}

bool is_single_curve(int32_t type)
{
    return type == T_ARC || type == T_CONIC || type == T_LINE || type == T_BSPLINE ||
           type == IGS_BSPLINE_PIECE || type == IGS_POINTS_CURVE;
}

bool is_point_list(const IgesEntity* e)
{
    return e->type == T_COPIOUS && (e->form == FORM_COPIOUS_POINTS || e->form == FORM_COPIOUS_PATH);
}

// The joint of entries k and k + 1: the later one turned to start where
// the earlier ends.
void joint(int32_t k)
{
    std::vector<RestrPoint>& A = entry(k);
    std::vector<RestrPoint>& B = entry(k + 1);
    if (A.empty() || B.empty()) return;
    if (uv_distance(A.back(), B.front()) < RESTR_MOVE_MIN) return;
    if (uv_distance(A.back(), B.back()) < RESTR_MOVE_MIN) {
        tp_l_reverse(k + 1);
        return;
    }
    // Parameters alone cannot decide at a seam, where one space point has two places, so space
    // distances follow. If A ends at x = 10 and B runs from 15 to 11, h is 5 and l is 1, and B is
    // turned.
    const double h = xyz_distance(A.back(), B.front());
    if (h < RESTR_POINTS_TOL * uf()) return;
    const double l = xyz_distance(A.back(), B.back());
    if (l < RESTR_POINTS_TOL * uf() || l < h) tp_l_reverse(k + 1);
}

// The twin of a point on a border of a closed surface: the opposite
// border (u or v from 0 to 1 or back) at the same space point. False when
// the point is on no such border.
bool seam_twin(const RestrPoint& p, bool in_u, RestrPoint* out)
{
    const double c = in_u ? p.u : p.v;
    // The comparison is exact, so it accepts only points that snapping or clamping has put on the
    // border.
    if (c != 0.0 && c != 1.0) return false;
    *out = p;
    (in_u ? out->u : out->v) = 1.0 - c;
    Point3d q;
    return surface_point(out->u * span_u(), out->v * span_v(), &q) && xyz_distance(p, q) < RESTR_SNAP_TOL * uf();
}

// A curve along the seam of a closed surface (a full cylinder's edge runs
// up it and down again) inverts to one side of it whichever way it runs.
// When entry k starts across the square from where its predecessor ended,
// though at the same space point, and every point of it has a twin on the
// other side, it moves there.
void seam_side(int32_t k)
{
    // Needs a predecessor with points, which compact guarantees before the first call.
    const RestrPoint& end = entry(k - 1).back();
    std::vector<RestrPoint>& B = entry(k);
    if (B.empty() || uv_distance(end, B.front()) < RESTR_SEAM_JUMP ||
        xyz_distance(end, B.front()) >= RESTR_POINTS_TOL * uf())
        return;
    for (bool in_u : {true, false}) {
        std::vector<RestrPoint> moved(B.size());
        bool all = true;
        for (size_t i = 0; all && i < B.size(); ++i) all = seam_twin(B[i], in_u, &moved[i]);
        // The whole curve moves or none of it. If the predecessor ends at (1, 1) and B runs from
        // (0, 1) to (0, 0), the twins run from (1, 1) to (1, 0) and continue it.
        if (all && uv_distance(end, moved.front()) < RESTR_SEAM_JUMP) {
            B.swap(moved);
            return;
        }
    }
}

// Entries made but left empty (a polyline of one point) are dropped.
int32_t compact(int32_t c)
{
    int32_t out = 0;
    for (int32_t k = 0; k < c; ++k) {
        if (entry(k).empty()) continue;
        // Swapping keeps the order of the filled entries, on which the joining of neighbours
        // depends.
        if (out != k) std::swap(entry(out), entry(k));
        ++out;
    }
    return out;
}

}  // namespace

bool tp_l_reserve(int32_t n)
{
    if (n < 0) return false;
    // The ten spare entries spare a resize for each further curve; a resize invalidates references
    // obtained from entry().
    if (static_cast<size_t>(n) > tp_l.entries.size()) tp_l.entries.resize(static_cast<size_t>(n) + 10);
    return true;
}

bool tp_l_reserve_points(int32_t k, int32_t n)
{
    if (k < 0 || n < 0 || !tp_l_reserve(k + 1)) return false;
    entry(k).reserve(static_cast<size_t>(n) + 10);
    return true;
}

void tp_l_set_point(int32_t k, int32_t i, double x, double y, double z, double u, double v)
{
    if (k < 0 || i < 0 || !tp_l_reserve(k + 1)) return;
    std::vector<RestrPoint>& e = entry(k);
    // An index past the end fills the gap with default points, so points may be set in any order.
    if (static_cast<size_t>(i) >= e.size()) e.resize(static_cast<size_t>(i) + 1);
    e[static_cast<size_t>(i)] = {x, y, z, std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0)};
}

void tp_l_reverse(int32_t k)
{
    if (k >= 0 && static_cast<size_t>(k) < tp_l.entries.size()) std::reverse(entry(k).begin(), entry(k).end());
}

void tp_l_reset()
{
    // Only the points go; the entries and their storage stay for the next boundary, until
    // tp_l_free.
    for (TpEntry& e : tp_l.entries) e.points.clear();
    tp_l.requested = 0;
}

bool restr_move_poles(int32_t p)
{
    // The moved poles must still fit into fdescr behind the entries left free for the inversion.
    if (p < 0 || !fdescr || p > FD_DESCR_POINTS - RESTR_POLE_ENTRY) return false;
    // Source and target overlap when there are more poles than the distance moved, hence memmove.
    std::memmove(fdescr + RESTR_POLE_ENTRY, fdescr, static_cast<size_t>(p) * sizeof(Point3d));
    crv_first_pole = 0;
    return true;
}

void restr_store_trim_point(double u, double v)
{
    if (db_Create_Lim_S_Spline_Tmp(u, v) < 0) mes_fatal(MES_FATAL_NO_MEMORY);
}

void tp_l_free()
{
    tp_l = TpTable{};
}

int restr_project_curve(int32_t m, int32_t k)
{
    // The caller must have left the curve's m + 3 poles at the start of fdescr.
    if (m <= 0 || !fdescr || !tp_l_reserve(k + 1)) return 0;
    // The poles move past the entries the inversion works in.
    if (!restr_move_poles(m + 3)) return 0;
    entry(k).reserve(static_cast<size_t>(4 * m + 4));
    // Quarter steps come first; if one inversion fails, the curve is tried again at its span ends
    // alone, which gives m + 1 points and no refinement.
    if (!attempt(m, k, QUARTER) && !attempt(m, k, SPAN_END_STEP)) {
        entry(k).clear();
        return 0;
    }
    // The seam correction goes first because it inverts points again; ends put on a border earlier
    // could be moved off it.
    seam_scan(k);
    std::vector<RestrPoint>& e = entry(k);
    snap(&e.front());
    snap(&e.back());
    along_border(k);
    return 1;
}

void restr_refine_chord(int32_t k, int32_t b, int16_t s, double t0, double t1, double tol)
{
    std::vector<RestrPoint>& e = entry(k);
    for (;;) {
        if (b < 1 || static_cast<size_t>(b) >= e.size()) return;
        // Copies, because the insertion below moves the points of the entry.
        const RestrPoint A = e[static_cast<size_t>(b - 1)], B = e[static_cast<size_t>(b)];
        const double d = uv_distance(A, B);
        if (d < RESTR_CHORD_MIN) return;
        const double tm = (t0 + t1) / 2;
        const Point3d M = curve_point(s, tm);
        double uv[2] = {(A.u + B.u) / 2 * span_u(), (A.v + B.v) / 2 * span_v()};
        if (!surf_project_point(&M, uv, tol)) return;
        const RestrPoint m = make_point(M, uv);
        const double d1 = uv_distance(A, m), d2 = uv_distance(B, m);
        // The chord is good enough when the curve's middle projects onto it and near its centre.
        // For A = (0.2, 0.5), B = (0.4, 0.5) and m = (0.3, 0.5), d1 and d2 are 0.1 each, their sum
        // equals d, and refinement stops.
        if (d1 > 0.0 && d2 > 0.0 && d2 / d1 < RESTR_CHORD_RATIO && d1 / d2 < RESTR_CHORD_RATIO &&
            std::fabs(d1 + d2 - d) < RESTR_ON_CHORD)
            return;
        // Halving this far without reaching a straight chord is taken as a seam between the ends,
        // and it also bounds the recursion.
        if (std::fabs(t1 - t0) < RESTR_MIN_HALVING) {
            // The chord crosses a seam: one of its ends goes to the other side.
            double u, v;
            if (!reinvert(A, B, tol, &u, &v)) return;
            if (std::hypot(u - A.u, v - A.v) > RESTR_MOVE_MIN) {
                e[static_cast<size_t>(b - 1)].u = u;
                e[static_cast<size_t>(b - 1)].v = v;
            } else if (reinvert(B, A, tol, &u, &v) && std::hypot(u - B.u, v - B.v) > RESTR_MOVE_MIN) {
                e[static_cast<size_t>(b)].u = u;
                e[static_cast<size_t>(b)].v = v;
            }
            return;
        }
        e.insert(e.begin() + b, m);
        const size_t before = e.size();
        // The first half is refined by recursion, the second by the next turn of the loop, with m
        // as its start.
        restr_refine_chord(k, b, s, t0, tm, tol);
        // B moved up by the first half's insertions.
        b += 1 + static_cast<int32_t>(e.size() - before);
        t0 = tm;
    }
}

int32_t restr_split_pieces(const IgesEntity* E, int32_t c)
{
    if (!E || (E->type != IGS_BSPLINE_SPLIT && E->type != IGS_POINTS_SPLIT) || !E->second) return 0;
    const std::vector<IgesEntity*> pieces = srf_pieces(E);
    tp_l.requested += static_cast<int32_t>(pieces.size()) + 1;
    for (const IgesEntity* p : pieces) {
        // Each piece keeps an entry of its own here, and the result is the next free entry. As 0
        // means failure, one bad piece gives up the whole curve.
        if (!p || (p->type != IGS_BSPLINE_PIECE && p->type != IGS_POINTS_PIECE) || !project_entity(p, c)) return 0;
        ++c;
    }
    return c;
}

int32_t restr_spline_pieces(const IgesEntity* E, int32_t c)
{
    std::vector<int32_t> rows;
    // An empty row list is a failure, since the boundary would lack this curve.
    if (!E || !srf_stored_rows(E, &rows) || rows.empty()) return 0;
    tp_l.requested += static_cast<int32_t>(rows.size()) + 1;
    for (int32_t row : rows) {
        if (!project_stored(row, c)) return 0;
        ++c;
    }
    return c;
}

int32_t restr_composite(const IgesEntity* E, int32_t c)
{
    if (!E || !E->params) return 0;
    int32_t n = 0;
    if (!param_member_count(E->params, 1, 2, 1, &n)) return 0;
    // A composite met again inside itself would never end.
    if (!g_open.enter(E)) return 0;
    // Closes the composite on every way out, including the early returns, so it can be used again
    // elsewhere in the boundary.
    struct Leave {
        ~Leave() { g_open.leave(); }
    } leave;
    tp_l.requested += n + 2;
    for (int32_t k = 0; k < n; ++k) {
        const IgesEntity* m = igs_entity_by_de(srf_seq_rounded(param_value(E->params, 2 + k)));
        // A missing member would leave a gap in the boundary.
        if (!m || m->type == 0) return 0;
        if (is_single_curve(m->type)) {
            if (!project_entity(m, c)) return 0;
            ++c;
        } else if (m->type == T_COMPOSITE) {
            // The nested call continues at c and returns the next free entry, so its members line
            // up with those of the outer composite.
            if ((c = restr_composite(m, c)) == 0) return 0;
        } else if (m->type == T_PARAMETRIC) {
            if ((c = restr_spline_pieces(m, c)) == 0) return 0;
        } else if (m->type == IGS_BSPLINE_SPLIT || m->type == IGS_POINTS_SPLIT) {
            const int32_t first = c;
            for (const IgesEntity* p : srf_pieces(m)) {
                if (!p || !project_entity(p, c)) return 0;
                ++c;
            }
            // Inside a composite the pieces are merged into one entry in list order, so the
            // joining step treats the member as a single curve and turns it as a whole.
            if (c - first >= 2) {
                for (int32_t j = first + 1; j < c; ++j) {
                    entry(first).insert(entry(first).end(), entry(j).begin(), entry(j).end());
                    entry(j).clear();
                }
                c = first + 1;
            }
        } else if (m->type == IGS_DONE_POLYLINE) {
            if (!polyline_entry(m, c)) return 0;
            ++c;
        } else {
            mes_print_nl(M_CANNOT_SAMPLE, static_cast<int>(m->type));
            return 0;
        }
    }
    return c;
}

int32_t restr_point_list(const IgesEntity* E, int32_t c)
{
    const int32_t n = copious_point_count(E);
    if (n <= 0) return 0;
    std::vector<Point3d> pts(static_cast<size_t>(n));
    const int32_t got = copious_to_point_array(E, nullptr, pts.data(), n);
    tp_l.requested += 2;
    if (got <= 0 || !tp_l_reserve_points(c, got)) return 0;
    std::vector<RestrPoint>& e = entry(c);
    e.clear();
    double uv[2] = {0.0, 0.0};
    const double tol = RESTR_POINTS_TOL * uf();
    for (int32_t k = 0; k < got; ++k) {
        const Point3d& p = pts[static_cast<size_t>(k)];
        if (!cnv_finite(p)) return 0;
        // Only the first point is searched for over the whole surface; uv carries each result on
        // as the estimate for the next. The points are taken as they are, without refinement
        // between them or snapping.
        const int ok = k == 0 ? surf_project_point_global(&p, uv, tol) : surf_project_point(&p, uv, tol);
        if (!ok) {
            e.clear();
            return 0;
        }
        e.push_back(make_point(p, uv));
    }
    return c + 1;
}

void restr_orient_first_pair()
{
    std::vector<RestrPoint>& A = entry(0);
    std::vector<RestrPoint>& B = entry(1);
    if (A.empty() || B.empty()) return;
    // The pairings are 0 end to start, 1 end to end, 2 start to start and 3 start to end, with A
    // named first.
    const RestrPoint* a[4] = {&A.back(), &A.back(), &A.front(), &A.front()};
    const RestrPoint* b[4] = {&B.front(), &B.back(), &B.front(), &B.back()};
    // The pairing strictly nearer than the other three, else (0) at 0.
    auto choose = [&](bool in_uv, double* best) {
        double d[4];
        for (int i = 0; i < 4; ++i) d[i] = in_uv ? uv_distance(*a[i], *b[i]) : xyz_distance(*a[i], *b[i]);
        for (int i = 0; i < 4; ++i) {
            bool strict = true;
            for (int j = 0; j < 4; ++j)
                if (j != i && !(d[i] < d[j])) strict = false;
            if (strict) {
                *best = d[i];
                return i;
            }
        }
        *best = 0.0;
        return 0;
    };
    double d_uv, d_xyz;
    const int c_uv = choose(true, &d_uv), c_xyz = choose(false, &d_xyz);
    int pick = c_xyz;
    // Space distance decides, unless its best pairing leaves a real gap while a different pairing
    // practically meets in parameters.
    if (c_uv != c_xyz && d_xyz >= RESTR_FIRST_JOINT_TOL * uf() && d_uv <= RESTR_SAME_UV) pick = c_uv;
    // Only this pair may turn entry 0, which has no predecessor. If A runs from (0,0,0) to
    // (10,0,0) and B from (0,5,0) to (0,0,0), pairing 3 has distance 0 and both are turned.
    if (pick == 1 || pick == 3) tp_l_reverse(1);
    if (pick == 2 || pick == 3) tp_l_reverse(0);
}

int restr_model_boundary(int32_t n, const int32_t* list)
{
    tp_l.requested = 0;
    g_open.open.clear();
    // The projection works on the current surface, so restr_surface has to name the right row
    // before the call.
    if (!surf_set_current(restr_surface, 0.0) || surf_current.nu < 4 || surf_current.nv < 4) return 0;
    int32_t c = 0;
    bool ok = n > 0 && list;
    for (int32_t i = 0; ok && i < n; ++i) {
        const IgesEntity* E = igs_entity_by_de(list[i]);
        // A missing curve would leave the boundary open.
        if (!E || E->type == 0) {
            ok = false;
        } else if (is_single_curve(E->type)) {
            tp_l.requested += 2;
            ok = project_entity(E, c);
            ++c;
        } else if (E->type == T_COMPOSITE) {
            ok = (c = restr_composite(E, c)) != 0;
        } else if (E->type == T_PARAMETRIC) {
            ok = (c = restr_spline_pieces(E, c)) != 0;
        } else if (E->type == IGS_BSPLINE_SPLIT || E->type == IGS_POINTS_SPLIT) {
            ok = (c = restr_split_pieces(E, c)) != 0;
        } else if (E->type == T_COPIOUS) {
            ok = is_point_list(E) && (c = restr_point_list(E, c)) != 0;
        } else if (E->type == IGS_DONE_POLYLINE) {
            ok = polyline_entry(E, c);
            ++c;
        } else {
            mes_print_nl(M_CANNOT_SAMPLE, static_cast<int>(E->type));
            ok = false;
        }
    }
    if (ok) c = compact(c);
    // A boundary is made whole or not at all: one curve that fails discards the entries of the
    // others.
    if (!ok || c == 0) {
        tp_l_reset();
        return 0;
    }
    if (c > 1) {
        // Each entry is settled before the next is compared with its end. With four curves the
        // order is the first pair, then joint 1 and seam side 2, then joint 2 and seam side 3.
        restr_orient_first_pair();
        seam_side(1);
        for (int32_t k = 1; k + 1 < c; ++k) {
            joint(k);
            seam_side(k + 1);
        }
    }
    const int32_t f = db_types[DB_LIM_S_SPLINE].row_count;
    int32_t total = 0;
    for (int32_t k = 0; k < c; ++k)
        for (const RestrPoint& p : entry(k)) {
            restr_store_trim_point(p.u, p.v);
            ++total;
        }
    tp_l_reset();
    // The count returns to its value before the points were stored; restr_add_contour is told
    // their number through total.
    db_types[DB_LIM_S_SPLINE].row_count = f;
    return restr_add_contour(total, restr_contour_flag, restr_surface);
}
