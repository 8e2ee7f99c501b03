/*
 * Converts rational B-spline surfaces (128), whole or as pieces with their own range, into the
 * uniform bicubic net the database stores. bsp_surf_read checks the parameter list and works out
 * where its parts begin; convert then settles the range, writes the poles as temporary rows and
 * either keeps them or has resample build a new net. The knots and most working arrays are kernel
 * globals, so one conversion must finish before the next begins. The evaluators at the end sum the
 * basis functions directly and take no part in the conversion.
 */
#include "igesimport/convert/srf_bspline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_interp.h"
#include "igesimport/modeldb/db.h"

namespace {

constexpr int32_t FIRST_KNOT_VALUE = 10;
constexpr int32_t PROP3_VALUE = 7;
constexpr int32_t RANGE_VALUES = 4;
// A second list holds a piece's range when its count is within this of 4.
constexpr double PIECE_COUNT_TOL = 0.1;
// A range narrower than this (or reversed) gives way to the knots' range.
constexpr double RANGE_MIN_WIDTH = 1e-5;

// NaN, infinities, fractions and negative values fail here, before anything is cast to an integer.
bool is_count(double v)
{
    return std::isfinite(v) && v == std::floor(v) && v >= 0.0;
}

// Where the second surface's temporary net and the work of one conversion
// live: tables 31 and 32 are put back on every exit unless kept.
struct Rows {
    // Row counts at construction. Cutting the tables back to them drops whatever was appended
    // since, so the object must exist before the first temporary row.
    int32_t r31, r32;
    Rows() : r31(db_types[DB_POLE_C_SPLINE].row_count), r32(db_types[DB_POLE_S_SPLINE].row_count) {}
    void restore() const
    {
        db_types[DB_POLE_C_SPLINE].row_count = r31;
        db_types[DB_POLE_S_SPLINE].row_count = r32;
    }
};

// The surface as its evaluation needs it: knots at s[M1] and t[M2], the
// weights (null: polynomial) and the poles, i fastest.
struct Surface {
    const BspSurfParams* p;
    const double* s;
    const double* t;
    std::vector<double> w;        // (K1 + 1)(K2 + 1), empty when polynomial
    std::vector<Point3d> poles;   // i fastest
    // The same, j fastest (columns of fixed i contiguous).
    std::vector<double> wT;
    // polesT and wT hold the net transposed, so that the curve evaluators, which take contiguous
    // poles, can run along either direction.
    std::vector<Point3d> polesT;
};

// The knot pointers are shifted by the degree, so k[-M] is the first knot; j counts from that
// first knot. The usable range runs from j = M, which is k[0], to j = K + 1.
double knot_at(const double* k, int32_t M, int32_t j)
{
    return k[j - M];
}

// Point (or with deriv its derivative) of the curve of degree M over K + 1
// poles at x; the weight sum in *W (1 without weights). False when it is
// not finite or its weight sum is zero.
bool curve_at(int32_t M, int32_t K, const double* knots, const double* w, const Point3d* P,
              double x, bool deriv, Point3d* out, double* W)
{
    if (w) {
        double r[4];
        bsp_eval_rational(r, M, x, K, knots, w, P);
        // The negated test also catches NaN. It comes before the derivative, which has no weight
        // sum of its own to report.
        if (!(r[3] != 0.0) || !std::isfinite(r[3])) return false;
        *W = r[3];
        if (deriv)
            bsp_deriv_rational(out, M, x, K, knots, w, P);
        else
            *out = {r[0], r[1], r[2]};
    } else {
        *W = 1.0;
        if (deriv)
            bsp_deriv_point(out, M, x, K, knots, P);
        else
            bsp_eval_point(out, M, x, K, knots, P);
    }
    return cnv_finite(*out);
}

// Ends of a sampled direction: from max(a, first knot) to min(b, last
// knot), 1e-12 short of the last knot where no pole contributes.
void sampled_range(const double* knots, int32_t M, int32_t K, double a, double b, double* lo,
                   double* hi)
{
    *lo = std::max(a, knot_at(knots, M, M));
    *hi = std::min(b, knot_at(knots, M, K + 1) - BSP_PARAM_TOL);
}

// The resampled net: rows at m_v parameters of the second direction, each
// reduced to m_u + 2 uniform cubic poles along the first; the columns
// interpolated with the surface's v tangents. nu and nv out (nu across the
// rows). False when a sample is not finite or the kernel refuses.
bool resample(const Surface& S, double U0, double U1, double V0, double V1, int16_t* nu,
              int16_t* nv)
{
    const BspSurfParams& p = *S.p;
    const bool rational = !S.w.empty();
    const int32_t mu = rational ? bsp_sample_count_rational(p.K1) : bsp_sample_count(p.K1);
    const int32_t mv = rational ? bsp_sample_count_rational(p.K2) : bsp_sample_count(p.K2);
    // The fixed kernel arrays must hold the K1 + 1 poles put into fdescr as well as the mu + 2
    // poles that replace them.
    if (p.K1 + 1 > FD_ARRAY_POINTS || p.K2 + 1 > FD_ARRAY_POINTS || mu + 2 > FD_ARRAY_POINTS)
        return false;
    double u_lo, u_hi, v_lo, v_hi;
    sampled_range(S.s, p.M1, p.K1, U0, U1, &u_lo, &u_hi);
    sampled_range(S.t, p.M2, p.K2, V0, V1, &v_lo, &v_hi);
    // First row of the new net, read before anything is appended. In convert this is the row just
    // after the IGES poles.
    const int32_t f = db_types[DB_POLE_S_SPLINE].row_count;
    double* Wa = bsp_scratch(BSP_PD_COUR2, p.K1 + 1);
    if (!Wa) return false;
    std::vector<Point3d> Q(static_cast<size_t>(p.K1 + 1));
    // Rows: the column curves at v give the poles (and weights) of the
    // iso-curve at v, which the curve conversion resamples.
    for (int32_t i = 0; i < mv; ++i) {
        // i = 0 gives v_lo and i = mv - 1 gives v_hi, so both ends of the range are sampled.
        const double v = v_lo + i * (v_hi - v_lo) / (mv - 1);
        for (int32_t a = 0; a <= p.K1; ++a) {
            // Start of the column of fixed a in the transposed net: with K2 = 3, column 2 starts
            // at 8.
            const size_t c = static_cast<size_t>(a) * (p.K2 + 1);
            if (!curve_at(p.M2, p.K2, S.t, rational ? &S.wT[c] : nullptr, &S.polesT[c], v, false,
                          &Q[static_cast<size_t>(a)], &Wa[a]))
                return false;
        }
        // The resampling leaves its result in fdescr, over its input, so the poles are copied in
        // again for every row.
        std::copy(Q.begin(), Q.end(), fdescr);
        crv_first_pole = 0;
        crv_start_tangent_on = 1;
        crv_end_tangent_on = 1;
        const int n = rational ? bsp_resample_fixed_rational(p.K1, p.M1, Wa, S.s, U0, U1)
                               : bsp_resample_fixed(p.K1, p.M1, S.s, U0, U1);
        // Each row must have exactly mu + 2 poles, or the columns would not line up when they are
        // interpolated.
        if (n != mu + 2 || !cnv_finite_poles(fdescr, n)) return false;
        crv_first_pole = 0;
        if (!surf_append_poles(static_cast<int16_t>(n), static_cast<int16_t>(i == 0 ? 0 : 1)))
            return false;
    }
    // Tangents across the rows: the v derivative at both ends of the range,
    // on the curve of fixed u through the row curves at u.
    std::vector<Point3d> R(static_cast<size_t>(p.K2 + 1));
    // Weights of the curve of fixed u, gathered from the row curves. They are needed because a
    // rational derivative depends on how the weights vary, not only on the points.
    std::vector<double> WR(static_cast<size_t>(p.K2 + 1));
    for (int32_t k = 0; k < mu; ++k) {
        const double u = u_lo + k * (u_hi - u_lo) / (mu - 1);
        for (int32_t b = 0; b <= p.K2; ++b) {
            // Row b starts at b * (K1 + 1) in the net with i fastest; evaluating that row at u
            // gives pole b of the curve of fixed u.
            const size_t r = static_cast<size_t>(b) * (p.K1 + 1);
            if (!curve_at(p.M1, p.K1, S.s, rational ? &S.w[r] : nullptr, &S.poles[r], u, false,
                          &R[static_cast<size_t>(b)], &WR[static_cast<size_t>(b)]))
                return false;
        }
        double W;
        if (!curve_at(p.M2, p.K2, S.t, rational ? WR.data() : nullptr, R.data(), v_lo, true,
                      &fd_vi[k], &W) ||
            !curve_at(p.M2, p.K2, S.t, rational ? WR.data() : nullptr, R.data(), v_hi, true,
                      &fd_vf[k], &W))
            return false;
        // mv rows have mv - 1 intervals between them, so 0 names the first and mv - 2 the last,
        // where the start and end tangents belong.
        surf_scale_end_tangent(&fd_vi[k], f, 0, static_cast<int16_t>(k), static_cast<int16_t>(mu + 2));
        surf_scale_end_tangent(&fd_vf[k], f, static_cast<int16_t>(mv - 2), static_cast<int16_t>(k),
                               static_cast<int16_t>(mu + 2));
    }
    // Needs both tangent arrays complete. Only mu tangents were sampled while the net has mu + 2
    // columns, so this step comes before the columns are interpolated.
    if (surf_interp_end_tangents(static_cast<int16_t>(mu)) != 1) return false;
    if (surf_interp_columns(static_cast<int16_t>(mv), static_cast<int16_t>(mu + 2), f) != 1)
        return false;
    *nu = static_cast<int16_t>(mv + 2);
    *nv = static_cast<int16_t>(mu + 2);
    return true;
}

// The uniform bicubic the database stores in one direction: degree 3,
// knots -3 .. K + 1 and the range [0, K - 2].
bool uniform(const double* knots, int32_t K, double lo, double hi)
{
    // Example: K = 5 requires the ten knots -3 to 6 and the range 0 to 3. A partial range fails
    // even with matching knots, because the stored net always covers all of it.
    if (std::fabs(lo) > BSP_PARAM_TOL || std::fabs(hi - (K - 2)) > BSP_PARAM_TOL) return false;
    for (int32_t i = 0; i <= K + 4; ++i)
        if (std::fabs(knot_at(knots, 3, i) - (i - 3)) > BSP_PARAM_TOL) return false;
    return true;
}

// Returns 1 with the surface as the last row, or 0 with the temporary rows cut back. *native tells
// whether the IGES poles were stored unchanged, and has meaning only when 1 is returned.
int convert(IgesEntity* e, char* name, int* native, bool confirm)
{
    *native = 0;
    if (!e || !e->params) return 0;
    const bool piece = e->type == IGS_SURFACE_PIECE;
    if (piece && !e->second) return 0;
    // Done before the list is checked, so a surface that fails later has still used up a number.
    bsp_surface_name(name);
    BspSurfParams p;
    // A piece brings its range in its second list, so its main list need not contain the four
    // range values.
    if (const char* why = bsp_surf_read(e->params, !piece, &p)) {
        pass1_trace("128 D%d not converted: %s", e->seq, why);
        return 0;
    }
    double U0, U1, V0, V1;
    if (piece) {
        // The count is a double and is compared with a tolerance: 3.95 passes, 5 does not.
        if (std::fabs(e->second[0] - RANGE_VALUES) > PIECE_COUNT_TOL) {
            pass1_trace("128 piece D%d not converted: its range has %g values", e->seq, e->second[0]);
            return 0;
        }
        U0 = param_value(e->second, 1);
        U1 = param_value(e->second, 2);
        V0 = param_value(e->second, 3);
        V1 = param_value(e->second, 4);
    } else {
        U0 = param_value(p.list, p.range);
        U1 = param_value(p.list, p.range + 1);
        V0 = param_value(p.list, p.range + 2);
        V1 = param_value(p.list, p.range + 3);
    }
    Surface S;
    S.p = &p;
    // S.s and S.t point into the shared knot arrays, not into S, and hold only until the next
    // surface loads its knots.
    bsp_surf_load_knots(p, &S.s, &S.t);
    const double s_lo = knot_at(S.s, p.M1, p.M1), s_hi = knot_at(S.s, p.M1, p.K1 + 1);
    const double t_lo = knot_at(S.t, p.M2, p.M2), t_hi = knot_at(S.t, p.M2, p.K2 + 1);
    // The four limits stand or fall together: one bad pair resets both directions to the knots.
    // With knots 0 to 1, a range of 0.2 to 3 is clipped to 0.2 to 1, while 0.5 to 0.5 or 1 to 0
    // gives way to 0 to 1.
    if (std::isfinite(U0) && std::isfinite(U1) && std::isfinite(V0) && std::isfinite(V1) &&
        std::fabs(U0 - U1) > RANGE_MIN_WIDTH && std::fabs(V0 - V1) > RANGE_MIN_WIDTH && U0 <= U1 &&
        V0 <= V1) {
        U0 = std::max(U0, s_lo);
        U1 = std::min(U1, s_hi);
        V0 = std::max(V0, t_lo);
        V1 = std::min(V1, t_hi);
    } else {
        U0 = s_lo, U1 = s_hi, V0 = t_lo, V1 = t_hi;
    }
    // Clipping can turn a range outside the knots around: 2 to 3 against knots 0 to 1 becomes 2 to
    // 1 and ends here.
    if (!(U1 - U0 >= BSP_PARAM_TOL) || !(V1 - V0 >= BSP_PARAM_TOL)) {
        pass1_trace("128 D%d not converted: empty parameter range", e->seq);
        return 0;
    }
    const int32_t n1 = p.K1 + 1, n2 = p.K2 + 1, n = n1 * n2;
    S.poles.resize(static_cast<size_t>(n));
    S.polesT.resize(static_cast<size_t>(n));
    // Leaving both weight arrays empty is what tells resample to treat the surface as polynomial.
    if (!p.polynomial) {
        S.w.resize(static_cast<size_t>(n));
        S.wT.resize(static_cast<size_t>(n));
    }
    for (int32_t b = 0; b < n2; ++b)
        for (int32_t a = 0; a < n1; ++a) {
            // k runs with a fastest, three list values per pole: n1 = 4, a = 1, b = 2 give k = 9
            // and an offset of 27. In the transposed net with n2 = 5 the same pole is number 7.
            const int32_t k = a + b * n1, v = p.poles + 3 * k;
            const Point3d q = {param_value(p.list, v), param_value(p.list, v + 1), param_value(p.list, v + 2)};
            S.poles[static_cast<size_t>(k)] = q;
            S.polesT[static_cast<size_t>(a * n2 + b)] = q;
            if (!p.polynomial) {
                const double w = param_value(p.list, p.weights + k);
                S.w[static_cast<size_t>(k)] = w;
                S.wT[static_cast<size_t>(a * n2 + b)] = w;
            }
        }

    const Rows rows;
    // The surface's poles start at this row in both cases below, stored unchanged or resampled.
    const int32_t r = rows.r32;
    for (const Point3d& q : S.poles)
        if (db_Create_Pole_S_Spline_Tmp(&q.x) < 0) {
            rows.restore();
            return 0;
        }
    int16_t nu, nv;
    // Poles that already form the database's own net need no resampling, which would only add
    // rounding. The weights must play no part, since the stored net has none.
    if (p.polynomial && p.M1 == 3 && p.M2 == 3 && uniform(S.s, p.K1, U0, U1) && uniform(S.t, p.K2, V0, V1)) {
        *native = 1;
        // nu counts the rows and nv the poles in a row; with i fastest a row has n1 poles, so the
        // two counts look swapped.
        nu = static_cast<int16_t>(n2);
        nv = static_cast<int16_t>(n1);
    } else {
        if (!resample(S, U0, U1, V0, V1, &nu, &nv)) {
            rows.restore();
            pass1_trace("128 D%d not converted: a sample is not finite, a weight sum is zero or "
                        "the net does not fit",
                        e->seq);
            return 0;
        }
        // The finished net replaces the IGES poles from row r.
        const int32_t f = r + n;
        const int32_t count = static_cast<int32_t>(nu) * nv;
        // The net is copied out first because the rows it lies in are about to be cut off and
        // written again from r.
        std::vector<Point3d> net(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            const Point3d* q = static_cast<const Point3d*>(db_row(DB_POLE_S_SPLINE, f + k));
            if (!q || !cnv_finite(*q)) {
                rows.restore();
                pass1_trace("128 D%d not converted: the resampled net is not finite", e->seq);
                return 0;
            }
            net[static_cast<size_t>(k)] = *q;
        }
        // Drops the IGES poles and the raw net together, so that the next pole created lands in
        // row r.
        db_types[DB_POLE_S_SPLINE].row_count = r;
        for (const Point3d& q : net)
            if (db_Create_Pole_S_Spline_Tmp(&q.x) < 0) {
                rows.restore();
                return 0;
            }
    }
    // Curve poles left over from the resampling are dropped on success too; the surface refers
    // only to table 32.
    db_types[DB_POLE_C_SPLINE].row_count = rows.r31;
    const int32_t row = db_Create_S_Spline_Tmp(SRF_KIND_BSPLINE, nu, nv, r, nullptr);
    if (row < 0) {
        rows.restore();
        return 0;
    }
    db_Reset_Header(DB_S_SPLINE, row);
    surf_update_box(row);
    // Without confirm the surface and its poles stay temporary, and the caller has to confirm or
    // drop them.
    if (confirm) db_Confirm_All_Tmp();
    return 1;
}

// Sum of N_i(u) M_j(v) w P (divided by the sum of N M w when rational).
void surf_sum(double u, int32_t M1, int32_t K1, const double* s, double v, int32_t M2, int32_t K2,
              const double* t, const double* w, const Point3d* P, bool divide, Point3d* out)
{
    *out = {0, 0, 0};
    // A parameter for which the basis fails leaves the origin in *out, with no other sign of
    // failure.
    if (!bsp_basis(M1, K1, u, s)) return;
    const double* b2 = bsp_scratch_data(BSP_BIK_2);
    double* bu = bsp_scratch(BSP_BIK_T1, K1 + M1 + 2);
    if (!bu || !b2) return;
    // The second bsp_basis call writes into the same scratch array, so the values for u are moved
    // aside first.
    std::copy(b2, b2 + K1 + M1 + 2, bu);
    if (!bsp_basis(M2, K2, v, t)) return;
    const double* bv = bsp_scratch_data(BSP_BIK_2);
    double W = 0.0;
    for (int32_t j = 0; j <= K2; ++j) {
        const double nj = bv[M2 + j];
        // Basis functions vanish outside a few knot spans; skipping the zeros leaves at most (M1 +
        // 1)(M2 + 1) poles to add.
        if (nj == 0.0) continue;
        for (int32_t i = 0; i <= K1; ++i) {
            const double ni = bu[M1 + i];
            if (ni == 0.0) continue;
            const int32_t k = i + j * (K1 + 1);
            // The weight enters each term once: basis values 0.5 and 0.25 with weight 2 give 0.25.
            // Without weights the factor is 1.
            const double c = ni * nj * (w ? w[k] : 1.0);
            vec3_add_scaled(out, &P[k], c);
            W += c;
        }
    }
    if (divide) {
        // A zero weight sum gives the origin instead of a division by zero.
        if (W == 0.0)
            *out = {0, 0, 0};
        else
            vec3_scale(out, 1.0 / W);
    }
}

}  // namespace

// Returns null when the list is usable, otherwise the reason as text; *out is written only on
// success. The limits on K and M are checked before any position is computed from them.
const char* bsp_surf_read(const double* list, bool own_range, BspSurfParams* out)
{
    if (!list) return "no parameters";
    BspSurfParams p;
    const double k1 = param_value(list, 1), k2 = param_value(list, 2);
    const double m1 = param_value(list, 3), m2 = param_value(list, 4);
    if (!is_count(k1) || !is_count(k2) || !is_count(m1) || !is_count(m2)) return "K or M is not a count";
    if (m1 < 1.0 || m2 < 1.0) return "degree below 1";
    if (k1 > BSP_MAX_K || k2 > BSP_MAX_K) return "K above 4997";
    if (m1 > k1 || m2 > k2) return "degree above K";
    p.list = list;
    p.K1 = static_cast<int32_t>(k1);
    p.K2 = static_cast<int32_t>(k2);
    p.M1 = static_cast<int32_t>(m1);
    p.M2 = static_cast<int32_t>(m2);
    // A direction with K + 1 poles of degree M has K + M + 2 knots: K = 5 and M = 3 give 10.
    p.A1 = p.K1 + p.M1 + 2;
    p.A2 = p.K2 + p.M2 + 2;
    if (p.A1 > BSP_MAX_KNOTS || p.A2 > BSP_MAX_KNOTS) return "more than 5000 knots";
    p.knots1 = FIRST_KNOT_VALUE;
    p.knots2 = p.knots1 + p.A1;
    p.weights = p.knots2 + p.A2;
    // Worked example: K1 = 5, K2 = 3 and both degrees 3 put the knots at 10 and 20, the 24 weights
    // at 28, the poles at 52 and the range at 124. The list must then reach value 127, or 123
    // without its own range.
    const int64_t n = static_cast<int64_t>(p.K1 + 1) * (p.K2 + 1);
    const int64_t poles = p.weights + n;
    const int64_t range = poles + 3 * n;
    const int64_t last = own_range ? range + RANGE_VALUES - 1 : range - 1;
    // Must pass before the loops below, which read the list up to these positions.
    if (param_count(list) < last) return "count beyond its list";
    p.poles = static_cast<int32_t>(poles);
    p.range = static_cast<int32_t>(range);
    for (int32_t d = 0; d < 2; ++d) {
        const int32_t first = d == 0 ? p.knots1 : p.knots2, A = d == 0 ? p.A1 : p.A2;
        for (int32_t j = 0; j < A; ++j) {
            const double t = param_value(list, first + j);
            if (!std::isfinite(t)) return "knot not finite";
            if (j > 0 && t < param_value(list, first + j - 1)) return "decreasing knots";
        }
        const int32_t M = d == 0 ? p.M1 : p.M2, K = d == 0 ? p.K1 : p.K2;
        // Repeated knots are allowed, but the usable range from knot M to knot K + 1 must have
        // some width.
        if (!(param_value(list, first + K + 1) - param_value(list, first + M) >= BSP_PARAM_TOL))
            return "knot range below 1e-12";
    }
    bool unit = true;
    // The poles follow the weights directly, so one loop up to the range covers both.
    for (int64_t v = p.weights; v < range; ++v)
        if (!std::isfinite(param_value(list, static_cast<int32_t>(v)))) return "weight or pole not finite";
    for (int64_t k = 0; k < n; ++k)
        unit = unit && std::fabs(param_value(list, static_cast<int32_t>(p.weights + k)) - 1.0) <= BSP_PARAM_TOL;
    p.prop3 = param_value(list, PROP3_VALUE) != 0.0;
    // The property flag alone makes the surface polynomial, even when its weights differ from 1;
    // weights that are all 1 do so without the flag.
    p.polynomial = p.prop3 || unit;
    *out = p;
    return nullptr;
}

// Expects parameters that bsp_surf_read accepted, since its knot limit is the only check on the
// array size. The returned pointers skip M knots, so indices from -M on are valid.
void bsp_surf_load_knots(const BspSurfParams& p, const double** s, const double** t)
{
    for (int32_t j = 0; j < p.A1; ++j) bsp_knots1[j] = param_value(p.list, p.knots1 + j);
    for (int32_t j = 0; j < p.A2; ++j) bsp_knots2[j] = param_value(p.list, p.knots2 + j);
    *s = bsp_knots1 + p.M1;
    *t = bsp_knots2 + p.M2;
}

// Keeps a given name unless it is empty or starts with a digit: with the counter at 12 it becomes
// S12. The counter moves on either way, so numbers can be skipped. name must have room for
// CNV_NAME_SIZE characters.
void bsp_surface_name(char* name)
{
    if (!name[0] || (name[0] >= '0' && name[0] <= '9'))
        std::snprintf(name, CNV_NAME_SIZE, "%s%d", "S", static_cast<int>(igs_surface_name_counter));
    ++igs_surface_name_counter;
}

int igs_convert_bspline_surface(IgesEntity* entity, char* name, int* native)
{
    return convert(entity, name, native, true);
}

// Differs from igs_convert_bspline_surface only in leaving the new rows temporary.
int igs_convert_bspline_surface_pending(IgesEntity* entity, char* name, int* native)
{
    return convert(entity, name, native, false);
}

// Gives the plain sum without dividing by the weight sum, so with weights other than 1 the result
// is generally not a point of the surface.
void bsp_surf_eval_point(double u, int32_t M1, int32_t K1, const double* s, double v, int32_t M2,
                         int32_t K2, const double* t, const double* weights, const Point3d* poles,
                         Point3d* out)
{
    surf_sum(u, M1, K1, s, v, M2, K2, t, weights, poles, false, out);
}

// Divides by the weight sum, so scaling all weights by one factor does not change the point.
void bsp_surf_eval_rational(double u, int32_t M1, int32_t K1, const double* s, double v,
                            int32_t M2, int32_t K2, const double* t, const double* weights,
                            const Point3d* poles, Point3d* out)
{
    surf_sum(u, M1, K1, s, v, M2, K2, t, weights, poles, true, out);
}
