#include "igesimport/convert/cnv_parametric.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_entity.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"

double psp_curve_matrix[4][4];
double psp_surface_matrix[4][4];
bool psp_check_passed = true;
int32_t psp_last_samples_per_piece = 0;

namespace {

// Inverse of (1/6)[[1, 4, 1, 0], [-3, 0, 3, 0], [3, -6, 3, 0], [-1, 3, -3, 1]].
constexpr double kPowerToPoles[4][4] = {{1.0, -1.0, 2.0 / 3.0, 0.0},
                                        {1.0, 0.0, -1.0 / 3.0, 0.0},
                                        {1.0, 1.0, 2.0 / 3.0, 0.0},
                                        {1.0, 2.0, 11.0 / 3.0, 6.0}};

void fill(double m[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m[r][k] = kPowerToPoles[r][k];
}

// 112 parameters: H at value 2, N at 4, breakpoints T(1) .. T(N + 1) from
// value 5, then 12 coefficients a piece (AX BX CX DX AY ... DZ).
constexpr int32_t VALUE_H = 2;
constexpr int32_t VALUE_N = 4;
constexpr int32_t FIRST_BREAK = 5;
constexpr int32_t COEFFS_PER_PIECE = 12;
// Local parameters of the rebuild's check within each piece.
constexpr double kCheckParams[4] = {0.0, 0.33, 0.5, 0.75};
// Start values of crv_find_span_near: 0 and sums of 0.1 below 1 (eleven),
// tried from the middle of a span unless a point's place is known.
constexpr double FIND_START_END = 1.0;
constexpr double CHECK_HINT_MIDDLE = 0.5;

// The four poles of piece i (0-based) with d = T(i + 1) - T(i): each
// coordinate's (A, B d, C d^2, D d^3) through the curve matrix.
void piece_poles(const double* params, int32_t N, int32_t i, Point3d* out)
{
    const double d = param_value(params, FIRST_BREAK + i + 1) - param_value(params, FIRST_BREAK + i);
    const int32_t v = FIRST_BREAK + N + 1 + COEFFS_PER_PIECE * i;
    double c[3][4];
    for (int axis = 0; axis < 3; ++axis) {
        double scale = 1.0;
        for (int k = 0; k < 4; ++k) {
            c[axis][k] = param_value(params, v + 4 * axis + k) * scale;
            scale *= d;
        }
    }
    for (int r = 0; r < 4; ++r) {
        double p[3] = {0, 0, 0};
        for (int axis = 0; axis < 3; ++axis)
            for (int k = 0; k < 4; ++k) p[axis] += psp_curve_matrix[r][k] * c[axis][k];
        out[r] = {p[0], p[1], p[2]};
    }
}

// Piece p of the chain (rows first + 4p ..) into fdescr 5000 .. 5003.
bool load_piece(int32_t first, int32_t p)
{
    for (int k = 0; k < 4; ++k) {
        const Point3d* q = static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, first + 4 * p + k));
        if (!q || !fdescr) return false;
        fdescr[PSP_PIECE_ENTRY + k] = *q;
    }
    return true;
}

// Samples of the chain with k points a piece (at i/k, counted by index so
// that each piece gets exactly k) and its end point, appended to table 31;
// then the interpolation with the chain's end tangents. The point count,
// 0 on failure (the rows are back where they were in any case).
int32_t sample_chain(int32_t first, int32_t n, int32_t k)
{
    const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
    auto fail = [s]() {
        db_types[DB_POLE_C_SPLINE].row_count = s;
        return 0;
    };
    for (int32_t p = 0; p < n; ++p) {
        if (!load_piece(first, p)) return fail();
        for (int32_t i = 0; i < k; ++i) {
            Point3d q;
            crv_eval_point(PSP_PIECE_ENTRY, static_cast<double>(i) / k, &q);
            if (!cnv_finite(q) || db_Create_Pole_C_Spline_Tmp(&q) < 0) return fail();
        }
    }
    Point3d end;
    crv_eval_point(PSP_PIECE_ENTRY + 1, 0.0, &end);
    if (!cnv_finite(end) || db_Create_Pole_C_Spline_Tmp(&end) < 0) return fail();
    crv_eval_deriv1(PSP_PIECE_ENTRY + 1, 0.0, &crv_end_tangent);
    if (!load_piece(first, 0)) return fail();
    crv_eval_deriv1(PSP_PIECE_ENTRY, 0.0, &crv_start_tangent);
    const int32_t q = n * k + 1;
    crv_first_pole = 0;
    crv_scale_end_tangents(static_cast<int16_t>(q), s);
    crv_start_tangent_on = 1;
    crv_end_tangent_on = 1;
    const int ok = crv_interpolate(static_cast<int16_t>(q), s);
    db_types[DB_POLE_C_SPLINE].row_count = s;
    return ok ? q : 0;
}

// crv_find_span_near with the local parameter the point is looked for
// near first (the order of spans and start values changes only how soon
// the answer comes).
int find_span_near(int16_t start, double hint, int32_t q, const Point3d* P, int16_t* out)
{
    const int32_t spans = q - 1;
    if (start < 0 || start >= spans) start = 0;
    for (int32_t k = 0; k < spans; ++k) {
        const int16_t i = static_cast<int16_t>((start + k) % spans);
        double nearest = HUGE_VAL;
        if (bsp_span_near_any(i, P, FIND_START_END, hint, &nearest)) {
            *out = i;
            return 1;
        }
    }
    return 0;
}

// Every piece's check points near the rebuilt curve of q points (k
// samples a piece): 0, 0.33, 0.5 and 0.75, and halfway between its
// samples, where an interpolation strays most (the four fixed points
// coincide with samples once k grows). Whether the check passes does not
// depend on the order of the points or of the spans tried, so the point
// that failed the check before (*failed: piece and parameter, piece -1 for
// none) is tried first, and each point's search starts at the span its
// samples put it on.
struct CheckPoint {
    int32_t piece;
    double t;
};

bool point_near(int32_t first, int32_t k, int32_t q, const CheckPoint& c)
{
    if (!load_piece(first, c.piece)) return false;
    Point3d P;
    crv_eval_point(PSP_PIECE_ENTRY, c.t, &P);
    const double at = c.piece * k + c.t * k;   // where the samples put it
    const int32_t expected = std::min<int32_t>(static_cast<int32_t>(at), q - 2);
    int16_t span = 0;
    return find_span_near(static_cast<int16_t>(expected), at - expected, q, &P, &span) != 0;
}

bool chain_near(int32_t first, int32_t n, int32_t k, int32_t q, CheckPoint* failed)
{
    if (failed->piece >= 0 && failed->piece < n && !point_near(first, k, q, *failed)) return false;
    std::vector<double> params(kCheckParams, kCheckParams + 4);
    for (int32_t i = 0; i < k; ++i) params.push_back((i + 0.5) / k);
    std::sort(params.begin(), params.end());
    for (int32_t p = 0; p < n; ++p)
        for (double t : params)
            if (!point_near(first, k, q, {p, t})) {
                *failed = {p, t};
                return false;
            }
    return true;
}

int32_t create_curve(const Point3d* poles, int32_t n)
{
    if (n <= 0 || n > INT16_MAX || !poles) return -1;
    int32_t first = -1;
    for (int32_t k = 0; k < n; ++k) {
        const Point3d p = poles[k];   // fdescr may be rewritten below
        const int32_t r = db_Create_Pole_C_Spline_Tmp(&p);
        if (r < 0) {
            db_Rollback_All();
            return -1;
        }
        if (k == 0) first = r;
    }
    const int32_t row = db_Create_C_Spline_Tmp(CRV_KIND_CONVERTED, static_cast<int16_t>(n), first, -1, nullptr);
    if (row < 0) {
        db_Rollback_All();
        return -1;
    }
    // The box was computed by the creation.
    db_Reset_Header(DB_C_SPLINE, row);
    crv_first_pole = 0;
    return row;
}

bool is_count(double v)
{
    return std::isfinite(v) && v == std::floor(v);
}

// Checks what the conversion reads; null when it can go on, else why not.
const char* check_params(const double* params, int32_t* n_out)
{
    if (!params) return "no parameters";
    const double n = param_value(params, VALUE_N);
    if (!is_count(n) || n < 1.0) return "no piece";
    if (n > PSP_MAX_PIECES) return "more than 1022 pieces";
    const int32_t N = static_cast<int32_t>(n);
    const int32_t last = FIRST_BREAK + N + COEFFS_PER_PIECE * N;
    if (param_count(params) < last) return "count beyond its list";
    for (int32_t v = FIRST_BREAK; v <= last; ++v)
        if (!std::isfinite(param_value(params, v))) return "value not finite";
    for (int32_t i = 0; i < N; ++i)
        if (param_value(params, FIRST_BREAK + i + 1) < param_value(params, FIRST_BREAK + i))
            return "decreasing breakpoints";
    *n_out = N;
    return nullptr;
}

int convert(const double* params, char* name, int32_t seq, bool confirm)
{
    psp_fill_curve_matrix();
    bsp_curve_name(name);
    int32_t N = 0;
    if (const char* why = check_params(params, &N)) {
        pass1_trace("112 D%d not converted: %s", static_cast<int>(seq), why);
        return 0;
    }
    std::vector<Point3d> poles(static_cast<size_t>(4 * N));
    for (int32_t i = 0; i < N; ++i) piece_poles(params, N, i, &poles[static_cast<size_t>(4 * i)]);
    if (!cnv_finite_poles(poles.data(), 4 * N)) {
        pass1_trace("112 D%d not converted: poles are not finite", static_cast<int>(seq));
        return 0;
    }
    const double H = param_value(params, VALUE_H);
    if (H > 1.0 && N > 1) {
        const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
        for (const Point3d& p : poles)
            if (db_Create_Pole_C_Spline_Tmp(&p) < 0) {
                db_types[DB_POLE_C_SPLINE].row_count = s;
                return 0;
            }
        const int m = crv_rebuild_segments(s, N);
        db_types[DB_POLE_C_SPLINE].row_count = s;
        if (m == 0 || m > PSP_MAX_POLES || !cnv_finite_poles(fdescr, m)) {
            pass1_trace("112 D%d not converted: the rebuilt chain needs %d poles", static_cast<int>(seq), m);
            return 0;
        }
        if (!psp_check_passed)
            pass1_trace("112 D%d: %d samples a piece still miss a piece; the last rebuild stands",
                      static_cast<int>(seq), static_cast<int>(psp_last_samples_per_piece));
        const int32_t row = crv_create_from_fdescr_tmp(m);
        if (row < 0) return 0;
        if (confirm) db_Confirm_All_Tmp();
        return 1;
    }
    for (int32_t i = 0; i < N; ++i) {
        if (crv_create_from_points_tmp(&poles[static_cast<size_t>(4 * i)], 4) < 0) {
            db_Rollback_All();
            return confirm ? i : 0;
        }
        if (confirm) db_Confirm_All_Tmp();
    }
    return N;
}

}  // namespace

void psp_fill_curve_matrix()
{
    fill(psp_curve_matrix);
}

void psp_fill_surface_matrix()
{
    fill(psp_surface_matrix);
}

int32_t crv_create_from_points_tmp(const Point3d* poles, int32_t n)
{
    return create_curve(poles, n);
}

int crv_create_from_points(const Point3d* poles, int32_t n)
{
    if (create_curve(poles, n) < 0) return 0;
    db_Confirm_All_Tmp();
    return 1;
}

int32_t crv_create_from_fdescr_tmp(int32_t n)
{
    return create_curve(fdescr, n);
}

int32_t crv_create_from_fdescr(int32_t n)
{
    const int32_t row = create_curve(fdescr, n);
    if (row >= 0) db_Confirm_All_Tmp();
    return row;
}

int crv_find_span_near(int16_t start, int32_t q, const Point3d* P, int16_t* out)
{
    return find_span_near(start, CHECK_HINT_MIDDLE, q, P, out);
}

int crv_rebuild_segments(int32_t first, int32_t n)
{
    psp_check_passed = false;
    if (n < 1) return 0;
    int32_t q = 0;
    CheckPoint failed = {-1, 0.0};
    for (int32_t k = 1;; ++k) {
        q = sample_chain(first, n, k);
        if (q == 0) return 0;
        psp_last_samples_per_piece = k;
        if (chain_near(first, n, k, q, &failed)) {
            psp_check_passed = true;
            break;
        }
        if (!(n * (k + 1) + 1 < PSP_MAX_PIECES)) break;
    }
    return q + 2;
}

int crv_rebuild_segments_fixed(int32_t first, int32_t q, int32_t n)
{
    if (n < 1) return 0;
    const int32_t k = (q - 1) / n;
    const int32_t made = sample_chain(first, n, k < 1 ? 1 : k);
    return made ? made + 2 : 0;
}

int igs_convert_parametric_curve(const double* params, char* name, int32_t seq)
{
    return convert(params, name, seq, true);
}

int igs_convert_parametric_curve_tmp(const double* params, char* name, int32_t seq)
{
    return convert(params, name, seq, false);
}
