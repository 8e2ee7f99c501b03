/*
 * Turns a conic arc (IGES 104), given by its six equation coefficients and two end points, into
 * interpolation poles. conic_to_poles drives the work: conic_to_points reads the values, has
 * conic_kind settle the type, samples the arc and gives end tangents, and the samples then go to
 * the interpolation. Tests against tolerances use a dimensionless copy of the coefficients, while
 * the geometry itself is computed from the raw ones. Sample blocks pass from callee to caller
 * under one allocation tag, and a result of 0 leaves no block to free.
 */
#include "igesimport/convert/cnv_conic.h"

#include <algorithm>
#include <cmath>

#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/cnv_util.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// Values of a 104: A B C D E F, ZT, X1 Y1, X2 Y2.
constexpr int32_t VALUE_ZT = 7;
// X1, Y1, X2 and Y2 are read as this index plus 0 to 3, so the last one read is 11, the count that
// conic_to_points demands beforehand.
constexpr int32_t VALUE_X1 = 8;
constexpr int32_t CONIC_VALUES = 11;

// The growing sample list of one arc.
struct Samples {
    // There is no destructor: whoever holds the list must either call release or hand data on to a
    // caller who frees it with the same tag. A copy would share the block.
    Point3d* data = nullptr;
    int32_t n = 0, room = 0;
    bool failed = false;
    // A failed first allocation sets failed at once, so later calls of add do nothing and the
    // users test the flag once, after the sweep.
    explicit Samples(int32_t first)
    {
        data = static_cast<Point3d*>(s_lib_alloc(static_cast<uint32_t>(first), sizeof(Point3d), CONIC_TAG_SAMPLES));
        room = data ? first : 0;
        failed = !data;
    }
    void add(const Point3d& p)
    {
        if (failed) return;
        if (n == room) {
            // The result goes into a separate pointer so that data still names the old block when
            // growing fails, and release can free it.
            Point3d* grown = static_cast<Point3d*>(s_lib_realloc(
                data, static_cast<uint32_t>(room + CONIC_GROWTH), sizeof(Point3d), CONIC_TAG_SAMPLES));
            if (!grown) {
                failed = true;
                return;
            }
            data = grown;
            room += CONIC_GROWTH;
        }
        data[n++] = p;
    }
    void release()
    {
        if (data) s_lib_free(data, CONIC_TAG_SAMPLES);
        data = nullptr;
        n = room = 0;
    }
};

// The start value plus k steps (sums in double precision) while below the
// end (above it when descending), then the end itself. Forty steps span the
// arc, so a fortieth sum short of the end is short by rounding only: it is
// dropped, for as a second copy of the end point it would make the
// interpolation ring near the end (by some 1e-3 of the arc). The count of
// steps is capped, so a step lost in rounding cannot loop.
template <typename PointFn>
void sweep(double u0, double u1, Samples* out, PointFn point)
{
    // Equal start and end values give a zero step and fall to the descending branch, whose loop
    // does not run. The list then holds just the end point, which conic_to_poles turns down as
    // fewer than two samples.
    const double step = std::fabs(u1 - u0) * CONIC_STEP_SHARE;
    const double keep = step * CONIC_LAST_STEP_SHARE;
    if (u0 < u1) {
        double u = u0;
        for (int k = 0; k <= CONIC_STEPS && u < u1 - keep; ++k, u += step) out->add(point(u));
    } else {
        double u = u0;
        for (int k = 0; k <= CONIC_STEPS && u > u1 + keep; ++k, u -= step) out->add(point(u));
    }
    out->add(point(u1));
}

// The conic made dimensionless: lengths in units of the arc's extent L
// (x = L x'), then every coefficient divided by the largest. Scaling the
// equation or the conic leaves these six numbers as they are.
struct Normalised {
    double A, B, C, D, E, F;
};

// With x = L x', quadratic terms gain L squared, linear ones L, and the constant nothing. For x² +
// y² - 25 = 0 with ends (5, 0) and (0, 5), L is 5, the values become 25, 0, 25, 0, 0, -25, and
// division by 25 gives 1, 0, 1, 0, 0, -1. The divisor is positive, so signs survive. False when
// both ends lie at the origin or all coefficients are zero.
bool normalise(const double* k, double x1, double y1, double x2, double y2, Normalised* n)
{
    const double L = std::max({std::fabs(x1), std::fabs(y1), std::fabs(x2), std::fabs(y2)});
    if (!(L > 0.0) || !std::isfinite(L)) return false;
    double c[6] = {k[0] * L * L, k[1] * L * L, k[2] * L * L, k[3] * L, k[4] * L, k[5]};
    double big = 0.0;
    for (double v : c) {
        // Tested value by value because std::max (big, NaN) returns big, which would let a NaN
        // pass unnoticed.
        if (!std::isfinite(v)) return false;
        big = std::max(big, std::fabs(v));
    }
    if (!(big > 0.0)) return false;
    for (double& v : c) v /= big;
    *n = {c[0], c[1], c[2], c[3], c[4], c[5]};
    return true;
}

// Meant for normalised coefficients, whose largest magnitude is 1; on raw ones the result would
// depend on the units of the file.
bool negligible(double v)
{
    return std::fabs(v) <= CONIC_POSITION_TOL;
}

// The callers pass arctangents, which lie between -pi/2 and pi/2, so the cosine is positive and
// the sign of the branch has to come from sigma.
double sec(double p)
{
    return 1.0 / std::cos(p);
}

// Angle of (x, y) in [0, 2 pi).
double angle_0_2pi(double x, double y)
{
    double a = std::atan2(y, x);
    if (a < 0.0) a += VM_TWO_PI;
    // A tiny negative angle such as -1e-20 rounds to exactly 2 pi when 2 pi is added; it is folded
    // back to 0 to keep the range half open.
    if (a >= VM_TWO_PI) a = 0.0;
    return a;
}

int reject(const IgesEntity* e, const char* why)
{
    pass1_trace("104 D%d not converted: %s", static_cast<int>(e->seq), why);
    return 0;
}

}  // namespace

// A stated form is taken as it is, without a look at the coefficients; just the unspecified form
// is classified. The circle above has J = 1, I = 2 and delta = -1, so I * delta = -2 and it is an
// ellipse.
int conic_kind(int form, const double* k, double x1, double y1, double x2, double y2)
{
    if (form == CONIC_ELLIPSE || form == CONIC_HYPERBOLA || form == CONIC_PARABOLA) return form;
    if (form != CONIC_UNSPECIFIED) return CONIC_REJECTED;
    Normalised n;
    if (!normalise(k, x1, y1, x2, y2, &n)) return CONIC_REJECTED;
    // The invariants of the symmetric matrix [[A, B/2, D/2], [B/2, C, E/2],
    // [D/2, E/2, F]]: its determinant, and J and I of its quadratic part.
    const double delta = n.A * (n.C * n.F - n.E * n.E / 4.0) - n.B / 2.0 * (n.B / 2.0 * n.F - n.E * n.D / 4.0) +
                         n.D / 2.0 * (n.B * n.E / 4.0 - n.C * n.D / 2.0);
    const double J = n.A * n.C - n.B * n.B / 4.0;
    const double I = n.A + n.C;
    const double tol = CONIC_CLASS_TOL;
    // The product I * delta keeps its sign when the whole equation is negated, unlike delta alone.
    // It is positive for x² + y² + 1 = 0, which has no real points and is rejected.
    if (J > tol && I * delta < -tol) return CONIC_ELLIPSE;
    if (J < -tol && std::fabs(delta) > tol) return CONIC_HYPERBOLA;
    // For x² - 4y = 0 with ends (-2, 1) and (2, 1) the normalised A is 0.5 and E is -1, giving J =
    // 0 and delta = -0.125. Pairs of lines have delta 0 and match none of the three tests.
    if (std::fabs(J) <= tol && std::fabs(delta) > tol) return CONIC_PARABOLA;
    return CONIC_REJECTED;
}

// Samples a cos t, b sin t from t0 to t1, turned by angle, moved to the centre and then put
// through the optional matrix. On 1 the caller owns the sample block; on 0 there is none.
int ellipse_to_points(double a, double b, double t0, double t1, double angle, double xc,
                      double yc, double z, const double* matrix, Point3d* ts, Point3d* te,
                      Point3d** samples, int32_t* count)
{
    *samples = nullptr;
    *count = 0;
    // The comparisons are written negated so that a NaN, for which every comparison is false, is
    // rejected as well.
    if (!(std::fabs(t0 - t1) > CONIC_MIN_LENGTH) || !(std::fabs(a) > CONIC_MIN_LENGTH) ||
        !(std::fabs(b) > CONIC_MIN_LENGTH) || !std::isfinite(a) || !std::isfinite(b) ||
        !std::isfinite(t1 - t0))
        return 0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    auto rotate = [&](Point3d p, bool vector) {
        Point3d q = {p.x * ca - p.y * sa, p.x * sa + p.y * ca, p.z};
        // Tangents are directions, so the centre must not be added to them, and the matrix is
        // applied through the vector routine instead of the point one.
        if (!vector) {
            q.x += xc;
            q.y += yc;
        }
        if (matrix) {
            if (vector)
                igs_vector_apply(q.x, q.y, q.z, &q.x, &q.y, &q.z, matrix);
            else
                igs_matrix_apply(q.x, q.y, q.z, &q.x, &q.y, &q.z, matrix);
        }
        return q;
    };
    *ts = rotate({-a * std::sin(t0), b * std::cos(t0), 0.0}, true);
    *te = rotate({-a * std::sin(t1), b * std::cos(t1), 0.0}, true);
    Samples s(CONIC_ROOM_ELLIPSE);
    sweep(t0, t1, &s, [&](double t) { return rotate({a * std::cos(t), b * std::sin(t), z}, false); });
    if (s.failed) {
        s.release();
        return 0;
    }
    *samples = s.data;
    *count = s.n;
    return 1;
}

// A result of 1 does not promise an arc: count may be 0 or 1, so a caller has to check it before
// using the samples.
int conic_to_points(const IgesEntity* e, Point3d* ts, Point3d* te, Point3d** samples,
                    int32_t* count)
{
    *samples = nullptr;
    *count = 0;
    if (!e || param_count(e->params) < CONIC_VALUES) return 0;
    double k[6];
    for (int i = 0; i < 6; ++i) k[i] = param_value(e->params, i + 1);
    const double zt = param_value(e->params, VALUE_ZT);
    const double X1 = param_value(e->params, VALUE_X1), Y1 = param_value(e->params, VALUE_X1 + 1);
    const double X2 = param_value(e->params, VALUE_X1 + 2), Y2 = param_value(e->params, VALUE_X1 + 3);
    const int kind = conic_kind(e->form, k, X1, Y1, X2, Y2);
    if (kind == CONIC_REJECTED) return reject(e, "not an ellipse, hyperbola or parabola");
    Normalised n;
    if (!normalise(k, X1, Y1, X2, Y2, &n)) return reject(e, "its ends or coefficients are degenerate");
    // Raw coefficients are enough here because only their ratios are used, and they give lengths
    // in file units. For 4x² + 9y² - 36 = 0 the semi-axes are sqrt(36/4) = 3 and sqrt(36/9) = 2.
    const double A = k[0], C = k[2], D = k[3], E = k[4], F = k[5];
    const double tol = CONIC_CLASS_TOL;

    if (kind == CONIC_ELLIPSE || kind == CONIC_HYPERBOLA) {
        // Standard position: centre at the origin, axes along x and y.
        if (!negligible(n.B) || !negligible(n.D) || !negligible(n.E))
            return reject(e, "a central conic not in standard position (B, D or E not 0)");
    }
    if (kind == CONIC_ELLIPSE) {
        const double a = std::sqrt(std::fabs(F / A)), b = std::sqrt(std::fabs(F / C));
        if (!std::isfinite(a) || !std::isfinite(b)) return reject(e, "a semi-axis is not finite");
        // Dividing by the semi-axes turns the ellipse into a unit circle, so this is the parameter
        // t of the sampling formula, not the geometric angle of the point.
        const double t0 = angle_0_2pi(X1 / a, Y1 / b);
        // A start at 3 pi/2 and an end at pi/2 give t1 = 5 pi/2 after one turn is added, a span of
        // pi.
        double t1 = angle_0_2pi(X2 / a, Y2 / b);
        // Counter-clockwise; equal ends give the whole ellipse.
        while (t1 < t0 || t1 - t0 < CONIC_MIN_LENGTH) t1 += VM_TWO_PI;
        if (!ellipse_to_points(a, b, t0, t1, 0.0, 0.0, 0.0, zt, nullptr, ts, te, samples, count))
            return reject(e, "a semi-axis or its span is too small");
        return 1;
    }

    // Allocated after the ellipse has returned, since that branch uses a list of its own. From
    // here on every early return must release it first.
    Samples s(CONIC_ROOM);
    if (kind == CONIC_HYPERBOLA) {
        const double a = std::sqrt(std::fabs(F / A)), b = std::sqrt(std::fabs(F / C));
        // The curve opens along the axis whose coefficient has the opposite sign to F: x² - y² - 1
        // = 0 has F * A = -1 and F * C = 1, so it opens along x.
        const bool along_x = n.F * n.A < -tol && n.F * n.C > tol;
        const bool along_y = n.F * n.A > tol && n.F * n.C < -tol;
        if (!std::isfinite(a) || !std::isfinite(b)) {
            s.release();
            return reject(e, "a semi-axis is not finite");
        }
        if (along_x || along_y) {
            // The branch of the start point; the end must lie on it.
            const double from = along_x ? X1 : Y1, to = along_x ? X2 : Y2;
            // Sigma picks the half the start point lies on, and the end is compared by sign; an
            // end coordinate of exactly 0 is let through.
            const double sigma = from < 0.0 ? -1.0 : 1.0;
            if (to * sigma < 0.0) {
                s.release();
                return reject(e, "its ends lie on different branches");
            }
            // The parameter comes from the coordinate across the opening axis, which is b tan p or
            // a tan p. On x² - y² = 1 the point (sqrt 2, 1) gives p = pi/4, and sec p returns x =
            // sqrt 2.
            const double p1 = along_x ? std::atan(Y1 / b) : std::atan(X1 / a);
            const double p2 = along_x ? std::atan(Y2 / b) : std::atan(X2 / a);
            auto point = [&](double p) {
                return along_x ? Point3d{sigma * a * sec(p), b * std::tan(p), zt}
                               : Point3d{a * std::tan(p), sigma * b * sec(p), zt};
            };
            auto tangent = [&](double p) {
                return along_x ? Point3d{sigma * a * sec(p) * std::tan(p), b * sec(p) * sec(p), 0.0}
                               : Point3d{a * sec(p) * sec(p), sigma * b * sec(p) * std::tan(p), 0.0};
            };
            *ts = tangent(p1);
            *te = tangent(p2);
            // The tangent formula is the derivative for growing p; when the sweep descends, both
            // are reversed to point from start to end.
            if (p1 > p2) {
                vec3_scale(ts, -1.0);
                vec3_scale(te, -1.0);
            }
            sweep(p1, p2, &s, point);
        }
    } else {
        if (std::fabs(n.A) > tol && std::fabs(n.E) > tol) {
            if (!negligible(n.B) || !negligible(n.C) || !negligible(n.D) || !negligible(n.F)) {
                s.release();
                return reject(e, "a parabola not in standard position");
            }
            // A x² + E y = 0 solved for y, with the vertex at the origin. For x² - 4y = 0, kk is
            // 0.25; going from x = 2 to -2, dir is -1 and the start tangent is (-1, -1), pointing
            // along the travel.
            const double kk = -A / E, dir = X1 < X2 ? 1.0 : -1.0;
            *ts = {dir, dir * 2.0 * kk * X1, 0.0};
            *te = {dir, dir * 2.0 * kk * X2, 0.0};
            sweep(X1, X2, &s, [&](double x) { return Point3d{x, kk * x * x, zt}; });
        } else if (std::fabs(n.C) > tol && std::fabs(n.D) > tol) {
            if (!negligible(n.A) || !negligible(n.B) || !negligible(n.E) || !negligible(n.F)) {
                s.release();
                return reject(e, "a parabola not in standard position");
            }
            // The same with x and y exchanged: C y² + D x = 0 gives x = kk y², and the sweep runs
            // over y.
            const double kk = -C / D, dir = Y1 < Y2 ? 1.0 : -1.0;
            *ts = {dir * 2.0 * kk * Y1, dir, 0.0};
            *te = {dir * 2.0 * kk * Y2, dir, 0.0};
            sweep(Y1, Y2, &s, [&](double y) { return Point3d{kk * y * y, y, zt}; });
        }
    }
    if (s.failed) {
        s.release();
        return 0;
    }
    *samples = s.data;
    *count = s.n;
    return 1;
}

// The samples are temporary and are freed here whether or not the interpolation succeeds; on 1 the
// poles belong to the caller.
int conic_to_poles(const IgesEntity* entity, Point3d** poles, int32_t* count)
{
    *poles = nullptr;
    *count = 0;
    Point3d ts, te, *samples = nullptr;
    int32_t n = 0;
    if (!conic_to_points(entity, &ts, &te, &samples, &n)) return 0;
    const bool finite = cnv_finite_poles(samples, n) && cnv_finite(ts) && cnv_finite(te);
    // The order of the tests matters: the interpolation runs only on finite values and at least
    // two samples.
    const int ok = finite && n >= 2 && interpolate_poles_copy(samples, n, &ts, &te, 1, 1, poles, count);
    if (samples) s_lib_free(samples, CONIC_TAG_SAMPLES);
    if (!ok) {
        pass1_trace("104 D%d not converted: %s", static_cast<int>(entity->seq),
                  n < 2 ? "no arc of its kind between its ends" : "its samples are not finite");
        return 0;
    }
    return 1;
}
