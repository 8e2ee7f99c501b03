/*
 * Turns the curves of one boundary into a run of trim points. restr_project_curves first fills
 * g_ctx from the boundary's surface, then hands each listed curve to the sampler for its type.
 * Every sampler ends in map_sample, which picks the mapping from g_ctx and stores one point. Curve
 * poles travel through the shared fdescr array, so one curve must be sampled before the next is
 * loaded. The rows added are counted, the table's row count is put back, and the count goes to
 * restr_add_contour; when a curve fails, its boundary's rows are dropped the same way.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/srf_bspline.h"
#include "igesimport/convert/srf_curves.h"
#include "igesimport/convert/srf_model.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/convert/srf_swept.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/kernel/surf_eval.h"
#include "igesimport/kernel/surf_invert.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/units.h"

namespace {

using namespace srf_types;

// The copious-data pcurves: forms 1, 11 and 63 with pairs (flag 1).
constexpr int32_t FORM_PAIRS = 1;
constexpr int32_t FORM_PATH_PAIRS = 11;
constexpr int32_t FORM_CLOSED_PAIRS = 63;
// Serves both as the allowed distance of the pair flag from 1 and as the amount added to a
// real-valued count before it is truncated.
constexpr double FLAG_TOL = 0.2;
// The range of a 126 that pass 1 kept in its second list.
constexpr int32_t RANGE_VALUES = 2;

enum class Map { Native, Linear, Breaks, Revolution, BSpline };

// How the samples of one boundary are mapped.
struct Context {
    Map map = Map::Linear;
    // The IGES parameter range that maps onto 0 to 1. For a revolution, u here is the generatrix
    // and v the angle, the reverse of the converted surface.
    double u_min = 0, u_max = 1, v_min = 0, v_max = 1;
    double du = 1, dv = 1;   // span counts of the converted surface
    // 114: the breakpoints of each direction.
    std::vector<double> tu, tv;
    // 120: the surface entity, its axis point and frames, and how the
    // generatrix parameter is taken (an arc's angle, else [0, 1]).
    const IgesEntity* surface = nullptr;
    Point3d X1{0, 0, 0};
    double F[9], G[9];
    bool generatrix_scaled = false;
    // 128: its knots, weights and poles.
    BspSurfParams b;
    // Set by bsp_surf_load_knots and not freed here, so the loaded knots must stay in place until
    // the boundary's last sample is mapped.
    const double* s = nullptr;
    const double* t = nullptr;
    std::vector<double> w;
    std::vector<Point3d> poles;
    bool polynomial = true;
    // Whether inversion is still tried within the current member.
    bool sticky = false;
    // Set by a failed inversion, but it has an effect only while sticky is set; otherwise the next
    // sample tries again.
    bool gave_up = false;
};

// Holds good only from a successful setup to the end of restr_project_curves, so the restr_param_
// functions depend on being called in between.
Context g_ctx;
SrfVisit g_open;

double clamp_range(double x, double a, double b)
{
    // std::clamp needs its bounds in order, so a range given from high to low is turned round
    // first.
    return std::clamp(x, std::min(a, b), std::max(a, b));
}

double unit(double x, double a, double b)
{
    // A descending range works too: x = 7.5 from 10 to 0 gives 0.25. A range of no width gives 0
    // instead of a division by zero.
    return b != a ? std::clamp((x - a) / (b - a), 0.0, 1.0) : 0.0;
}

// Through breakpoints: piece i at [T(i), T(i + 1)] is 1/M of the square.
double through_breaks(double x, const std::vector<double>& T)
{
    // T needs at least two entries. With T = {0, 1, 4} and x = 2.5, piece 1 is half covered, so
    // the result is (1 + 0.5) / 2 = 0.75, where a linear map would give 0.625.
    const size_t M = T.size() - 1;
    if (x <= T.front()) return 0.0;
    if (x >= T.back()) return 1.0;
    // upper_bound finds the first breakpoint above x, so on a repeated breakpoint the piece after
    // the last of the equals is taken and its width is not zero.
    size_t i = static_cast<size_t>(std::upper_bound(T.begin(), T.end(), x) - T.begin()) - 1;
    i = std::min(i, M - 1);
    const double w = T[i + 1] - T[i];
    const double f = w > 0.0 ? (x - T[i]) / w : 0.0;
    return std::clamp((static_cast<double>(i) + f) / static_cast<double>(M), 0.0, 1.0);
}

// One sample (x, y) of the IGES parameters as a trim point.
void map_sample(double x, double y)
{
    Context& c = g_ctx;
    if (c.map == Map::Native) {
        restr_store_trim_point(std::clamp(x / c.du, 0.0, 1.0), std::clamp(y / c.dv, 0.0, 1.0));
        return;
    }
    if (c.map == Map::Breaks) {
        restr_store_trim_point(through_breaks(x, c.tu), through_breaks(y, c.tv));
        return;
    }
    // un and vn are the linear estimate: they start the inversion and stand in for its result when
    // it fails. Clamping x and y keeps the evaluation inside the surface's range.
    const double un = unit(x, c.u_min, c.u_max), vn = unit(y, c.v_min, c.v_max);
    x = clamp_range(x, c.u_min, c.u_max);
    y = clamp_range(y, c.v_min, c.v_max);
    if (c.map == Map::Linear) {
        restr_store_trim_point(un, vn);
        return;
    }
    // The converted surface of revolution runs its u over the angle.
    const bool revolution = c.map == Map::Revolution;
    // The estimates change places for a revolution: the angle, second in the IGES parameters,
    // comes first on the converted surface.
    const double eu = revolution ? vn : un, ev = revolution ? un : vn;
    // After one failure in a sticky member, its remaining samples take the linear estimate without
    // another inversion.
    if (c.sticky && c.gave_up) {
        restr_store_trim_point(eu, ev);
        return;
    }
    Point3d P;
    bool have = false;
    if (revolution) {
        have = revolution_point(c.generatrix_scaled ? un : x, y, c.surface, &P, &c.X1, c.F, c.G) != 0;
    } else {
        // s[0] and s[K1 + 1 - M1] bound the usable knots; K1 = 5 and M1 = 3 give s[3]. A sample at
        // or beyond the end is pulled back by the tolerance so that it lies strictly inside the
        // last span.
        const double s_end = c.s[c.b.K1 + 1 - c.b.M1], t_end = c.t[c.b.K2 + 1 - c.b.M2];
        if (x >= s_end) x = s_end - BSP_PARAM_TOL;
        if (y >= t_end) y = t_end - BSP_PARAM_TOL;
        if (c.polynomial)
            bsp_surf_eval_point(x, c.b.M1, c.b.K1, c.s, y, c.b.M2, c.b.K2, c.t, nullptr, c.poles.data(), &P);
        else
            bsp_surf_eval_rational(x, c.b.M1, c.b.K1, c.s, y, c.b.M2, c.b.K2, c.t, c.w.data(), c.poles.data(), &P);
        have = true;
    }
    // The inversion works in span units, 0 to du and 0 to dv, so the estimate is scaled up before
    // the call and the result divided back down.
    double uv[2] = {eu * c.du, ev * c.dv};
    if (have && surf_project_point(&P, uv, PARAM_PROJECT_TOL * unit_factor)) {
        restr_store_trim_point(std::clamp(uv[0] / c.du, 0.0, 1.0), std::clamp(uv[1] / c.dv, 0.0, 1.0));
        return;
    }
    // The sample is still stored, at its estimated place, so a failed inversion neither leaves a
    // gap in the contour nor fails the curve.
    c.gave_up = true;
    restr_store_trim_point(eu, ev);
}

// The p poles at fdescr 0 sampled span by span (each span end once).
bool span_sample(int32_t p)
{
    if (p < 4 || !restr_move_poles(p)) return false;
    // p poles make p - 3 spans, and span s starts at pole s. Five poles give two spans: five
    // samples on the first and six on the last, 11 in all. The limit of 1.02 admits t = 1.0 even
    // if the repeated additions overshoot it slightly.
    for (int32_t s = 0; s <= p - 4; ++s) {
        const double end = s == p - 4 ? PARAM_SAMPLE_LAST_END : PARAM_SAMPLE_END;
        for (double t = 0.0; t < end; t += PARAM_SAMPLE_STEP) {
            Point3d q;
            crv_eval_point(static_cast<int16_t>(RESTR_POLE_ENTRY + s), t, &q);
            map_sample(q.x, q.y);
        }
    }
    return true;
}

// A member of its own: inversion is given up within it once it fails.
struct Member {
    bool was_sticky, was_gave_up;
    explicit Member(bool sticky) : was_sticky(g_ctx.sticky), was_gave_up(g_ctx.gave_up)
    {
        // Each member starts with inversion allowed again, whatever happened before it; the
        // destructor restores the enclosing state on failure returns as well.
        g_ctx.sticky = sticky;
        g_ctx.gave_up = false;
    }
    ~Member()
    {
        g_ctx.sticky = was_sticky;
        g_ctx.gave_up = was_gave_up;
    }
};

bool setup_revolution(const IgesEntity* S, IgesEntity* head)
{
    // A false return may leave the context half filled; restr_project_curves then resets it and
    // the route fails.
    Context& c = g_ctx;
    if (!S->params) return false;
    const IgesEntity* axis = igs_entity_by_de(srf_seq_rounded(param_value(S->params, 1)), head);
    const IgesEntity* g = igs_entity_by_de(srf_seq_rounded(param_value(S->params, 2)), head);
    Point3d X1, X2;
    if (!g || !g->type || !revolution_axis(axis, &X1, &X2)) return false;
    c.map = Map::Revolution;
    c.surface = S;
    c.v_min = param_value(S->params, 3);
    c.v_max = param_value(S->params, 4);
    if (g->type == T_ARC) {
        if (!g->params) return false;
        const double* v = g->params;
        const double xc = param_value(v, 2), yc = param_value(v, 3);
        // atan2 gives angles from -pi to pi. The start is moved into one positive turn and the end
        // raised above it: a start at 270 degrees and an end at 90 become 270 and 450. Coinciding
        // ends make a full turn.
        double a0 = std::atan2(param_value(v, 5) - yc, param_value(v, 4) - xc);
        double a1 = std::atan2(param_value(v, 7) - yc, param_value(v, 6) - xc);
        if (a0 < 0) a0 += VM_TWO_PI;
        if (a1 < 0) a1 += VM_TWO_PI;
        if (a1 <= a0) a1 += VM_TWO_PI;
        c.u_min = a0;
        c.u_max = a1;
    } else if (g->type == T_LINE) {
        c.u_min = 0.0;
        c.u_max = 1.0;
    } else if (g->type == T_BSPLINE || g->type == IGS_DONE_POLYLINE) {
        // Its samples run over the curve's own range, which pass 1 kept.
        if (!g->second || std::fabs(g->second[0] - RANGE_VALUES) > SRF_SEQ_ROUNDING) return false;
        c.u_min = param_value(g->second, 1);
        c.u_max = param_value(g->second, 2);
        c.generatrix_scaled = true;
    } else {
        // A conic's or a point curve's own parameter is not known here.
        return false;
    }
    Point3d a;
    vec3_diff(&a, &X1, &X2);
    c.X1 = X1;
    frame_from_axis(&a, c.F);
    // An axis whose frame cannot be inverted fails the setup, as revolution_point is given both F
    // and its inverse G.
    return mat3_inverse(c.G, c.F) != 0;
}

bool setup_bspline(const IgesEntity* S)
{
    Context& c = g_ctx;
    // bsp_surf_read returns nonzero on failure, the opposite sense of the setup functions.
    if (bsp_surf_read(S->params, true, &c.b)) return false;
    c.map = Map::BSpline;
    bsp_surf_load_knots(c.b, &c.s, &c.t);
    // K1 and K2 are highest indices, not counts: 5 and 3 mean 6 x 4 = 24 poles.
    const int32_t n = (c.b.K1 + 1) * (c.b.K2 + 1);
    c.poles.resize(static_cast<size_t>(n));
    c.w.resize(static_cast<size_t>(n));
    // The surface the conversion built: a polynomial one (flagged, or of
    // unit weights) without its weights, so that equal weights other than
    // 1 do not scale the point; any other with the division.
    c.polynomial = c.b.polynomial;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = c.b.poles + 3 * k;
        c.poles[static_cast<size_t>(k)] = {param_value(S->params, v), param_value(S->params, v + 1),
                                           param_value(S->params, v + 2)};
        c.w[static_cast<size_t>(k)] = param_value(S->params, c.b.weights + k);
    }
    // The range the conversion sampled.
    double U0 = param_value(S->params, c.b.range), U1 = param_value(S->params, c.b.range + 1);
    double V0 = param_value(S->params, c.b.range + 2), V1 = param_value(S->params, c.b.range + 3);
    const double s0 = c.s[0], s1 = c.s[c.b.K1 + 1 - c.b.M1], t0 = c.t[0], t1 = c.t[c.b.K2 + 1 - c.b.M2];
    // The stored range is used only if both directions increase by more than 1e-5, so a bad v
    // range discards the u range too. A good one is cut to the knots: 0 to 10 over knots 0 to 8
    // becomes 0 to 8.
    if (std::fabs(U0 - U1) > 1e-5 && std::fabs(V0 - V1) > 1e-5 && U0 <= U1 && V0 <= V1) {
        U0 = std::max(U0, s0), U1 = std::min(U1, s1), V0 = std::max(V0, t0), V1 = std::min(V1, t1);
    } else {
        U0 = s0, U1 = s1, V0 = t0, V1 = t1;
    }
    c.u_min = U0, c.u_max = U1, c.v_min = V0, c.v_max = V1;
    return true;
}

bool setup_breaks(const IgesEntity* S)
{
    Context& c = g_ctx;
    const double* v = S->params;
    const double M = param_value(v, 3), N = param_value(v, 4);
    if (!v || !(M >= 1) || !(N >= 1) || M + N + 6 > param_count(v)) return false;
    c.map = Map::Breaks;
    const int32_t m = static_cast<int32_t>(M), n = static_cast<int32_t>(N);
    // M pieces have M + 1 breakpoints. With M = 2 and N = 1, u takes values 5 to 7 and v takes 8
    // and 9.
    for (int32_t k = 0; k <= m; ++k) c.tu.push_back(param_value(v, 5 + k));
    for (int32_t k = 0; k <= n; ++k) c.tv.push_back(param_value(v, 6 + m + k));
    // The binary search in through_breaks needs ascending breakpoints; equal neighbours are
    // accepted.
    return std::is_sorted(c.tu.begin(), c.tu.end()) && std::is_sorted(c.tv.begin(), c.tv.end());
}

bool setup(IgesEntity* head)
{
    // A fresh context matters because setup_breaks appends to tu and tv, and old breakpoints would
    // stay in front.
    g_ctx = Context{};
    const IgesEntity* S = igs_entity_by_de(restr_referrers[0], head);
    // Four poles a direction make one span, so du and dv are at least 1 and can be divided by.
    if (!S || !surf_set_current(restr_surface, 0.0) || surf_current.nu < 4 || surf_current.nv < 4) return false;
    g_ctx.du = surf_current.nu - 3;
    g_ctx.dv = surf_current.nv - 3;
    // Tested before the entity type, so a surface that kept its parameters is never evaluated or
    // inverted, whatever its type.
    if (native_parameters) {
        g_ctx.map = Map::Native;
        return true;
    }
    switch (S->type) {
    case T_REVOLUTION: return setup_revolution(S, head);
    case T_BSPLINE_SURFACE: return S->params && setup_bspline(S);
    case T_PARAMETRIC_SURFACE: return S->params && setup_breaks(S);
    // The other conversions do not keep the IGES parameterisation in any
    // way a linear map would find.
    default: return false;
    }
}

bool single_curve(const IgesEntity* e)
{
    return span_sample(curve_poles(e, nullptr));
}

bool polyline(const IgesEntity* e)
{
    std::vector<Point3d> pts;
    if (!srf_polyline_points(e, &pts)) return false;
    // Scaling by the span counts keeps a straight segment straight, so the vertices are enough.
    if (g_ctx.map == Map::Native) {
        for (const Point3d& p : pts) map_sample(p.x, p.y);
        return true;
    }
    // Under the other maps a segment may bend, so each is sampled as a one-span cubic. That gives
    // six samples a segment, and three vertices store 12 points with the middle vertex twice.
    for (size_t j = 1; j < pts.size(); ++j) {
        crv_segment_poles(&pts[j - 1], &pts[j], 0);
        if (!span_sample(4)) return false;
    }
    return true;
}

}  // namespace

int restr_param_curve(const IgesEntity* e)
{
    // On a 0 return, samples already stored stay in the table; restr_project_curves takes them
    // out.
    if (!e) return 0;
    if (e->type == IGS_DONE_POLYLINE) return polyline(e) ? 1 : 0;
    if (e->type == IGS_BSPLINE_SPLIT || e->type == IGS_POINTS_SPLIT) {
        for (const IgesEntity* p : srf_pieces(e))
            if (!p || !single_curve(p)) return 0;
        return 1;
    }
    return single_curve(e) ? 1 : 0;
}

int restr_param_spline(const IgesEntity* e)
{
    std::vector<int32_t> rows;
    if (!srf_stored_rows(e, &rows)) return 0;
    for (int32_t row : rows)
        if (!span_sample(stored_curve_poles(e, row, nullptr))) return 0;
    return 1;
}

int restr_param_composite(const IgesEntity* e)
{
    if (!e || !e->params) return 0;
    int32_t n = 0;
    if (!param_member_count(e->params, 1, 2, 1, &n)) return 0;
    if (!g_open.enter(e)) return 0;
    // Declared only after enter has succeeded, so leave runs once for each successful enter, on
    // the failure returns too.
    struct Leave {
        ~Leave() { g_open.leave(); }
    } leave;
    for (int32_t k = 0; k < n; ++k) {
        const IgesEntity* m = igs_entity_by_de(srf_seq_rounded(param_value(e->params, 2 + k)));
        if (!m || !m->type) return 0;
        int ok;
        if (m->type == T_COMPOSITE) {
            ok = restr_param_composite(m);
        } else if (m->type == T_PARAMETRIC) {
            const Member member(true);
            ok = restr_param_spline(m);
        } else if (m->type == IGS_DONE_POLYLINE || m->type == IGS_BSPLINE_SPLIT || m->type == IGS_POINTS_SPLIT) {
            // No Member here: the enclosing state is not sticky, so each sample of these curves
            // tries the inversion afresh.
            ok = restr_param_curve(m);
        } else {
            const Member member(true);
            ok = restr_param_curve(m);
        }
        if (!ok) return 0;
    }
    return 1;
}

int restr_param_points(const IgesEntity* e)
{
    if (!e || !e->params) return 0;
    const double* v = e->params;
    // Adding the tolerance before truncation reads 2.9999 as 3.
    const double N = param_value(v, 2) + FLAG_TOL;
    // Written as a negated comparison so that a NaN count is refused too. The upper bound comes
    // before the cast, which keeps the conversion to int32_t in range.
    if (!(N >= 0) || N > param_count(v)) return 0;
    const int32_t n = static_cast<int32_t>(N);
    // The pairs start at value 4, so three of them end at 4 + 6 - 1 = 9; a list cut short is
    // refused before any point is stored.
    if (4 + 2 * n - 1 > param_count(v)) return 0;
    // The list is read only: another boundary may list the same curve.
    for (int32_t k = 0; k < n; ++k) map_sample(param_value(v, 4 + 2 * k), param_value(v, 5 + 2 * k));
    return 1;
}

int restr_project_curves(int32_t n, const int32_t* list)
{
    g_open.open.clear();
    if (n <= 0 || !list || !setup(nullptr)) {
        g_ctx = Context{};
        return 0;
    }
    // Everything stored beyond this row belongs to the current boundary.
    const int32_t f = db_types[DB_LIM_S_SPLINE].row_count;
    bool ok = true;
    // Curves are sampled in list order and in their own direction, so the contour runs as the list
    // does. The first failure ends the loop.
    for (int32_t i = 0; ok && i < n; ++i) {
        const IgesEntity* E = igs_entity_by_de(list[i]);
        if (!E || !E->type) {
            ok = false;
        } else if (E->type == T_COMPOSITE) {
            ok = restr_param_composite(E) != 0;
        } else if (E->type == T_COPIOUS) {
            // Only pairs are parameter-space points; any other 106 leaves
            // the boundary open.
            ok = E->params && (E->form == FORM_PAIRS || E->form == FORM_PATH_PAIRS || E->form == FORM_CLOSED_PAIRS) &&
                 std::fabs(param_value(E->params, 1) - 1.0) <= FLAG_TOL && restr_param_points(E);
        } else if (E->type == T_PARAMETRIC) {
            const Member member(true);
            ok = restr_param_spline(E) != 0;
        } else {
            ok = restr_param_curve(E) != 0;
        }
    }
    const int32_t count = db_types[DB_LIM_S_SPLINE].row_count - f;
    db_types[DB_LIM_S_SPLINE].row_count = f;
    g_ctx = Context{};
    if (!ok) return 0;
    return restr_add_contour(count, restr_contour_flag, restr_surface);
}
