#include "igesimport/iges/igs_matrix.h"

#include <cmath>

#include "igesimport/iges/igs_index.h"

namespace {

// Base tolerance of the angle snapping, not scaled by the unit factor.
constexpr double ANGLE_TOL = 1e-4;
constexpr double PI = 3.14159265358979323846;
// Distance of the reference point of igs_arc_angles along +x.
constexpr double ARC_REFERENCE = 10.0;

// Element (row r, column c) of R, or T for c = 3, both 0-based.
double m(const double* matrix, int r, int c) { return param_value(matrix, r * 4 + c + 1); }

// R p, plus T when translate is set.
void transform(double x, double y, double z, double* xo, double* yo, double* zo,
               const double* matrix, bool translate) {
    double p[3] = {x, y, z};
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = m(matrix, r, 0) * p[0] + m(matrix, r, 1) * p[1] + m(matrix, r, 2) * p[2] +
                 (translate ? m(matrix, r, 3) : 0.0);
    *xo = out[0];
    *yo = out[1];
    *zo = out[2];
}

}  // namespace

void igs_matrix_apply(double x, double y, double z, double* xo, double* yo, double* zo,
                      const double* matrix) {
    if (matrix) transform(x, y, z, xo, yo, zo, matrix, true);
}

void igs_vector_apply(double x, double y, double z, double* xo, double* yo, double* zo,
                      const double* matrix) {
    if (matrix) transform(x, y, z, xo, yo, zo, matrix, false);
}

// Affine composition: (R1, T1) after (R2, T2) is (R1 R2, R1 T2 + T1).
double* igs_matrix_compose(const double* outer, const double* inner) {
    if (!outer || !inner) return nullptr;
    double v[IGS_MATRIX_VALUES];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += m(outer, r, k) * m(inner, k, c);
            v[r * 4 + c] = s;
        }
        double t = m(outer, r, 3);
        for (int k = 0; k < 3; ++k) t += m(outer, r, k) * m(inner, k, 3);
        v[r * 4 + 3] = t;
    }
    return param_list_make(v, IGS_MATRIX_VALUES);
}

const double* igs_entity_matrix(const IgesEntity* entity) {
    if (!entity || entity->matrix == 0) return nullptr;
    const IgesEntity* m124 = igs_entity_by_de(entity->matrix);
    if (!m124 || m124->type != IGS_MATRIX_TYPE || param_count(m124->params) < IGS_MATRIX_VALUES)
        return nullptr;
    return m124->params;
}

double igs_angle(double x, double y) {
    const double t = ANGLE_TOL;
    bool x0 = std::fabs(x) <= t;
    bool y0 = std::fabs(y) <= t;
    if (x0 && y0) return 0.0;
    if (x0) return y <= t ? -PI / 2 : PI / 2;
    if (y0) return x <= t ? -PI : 0.0;
    double a = std::atan(y / x);
    if (x <= t) a += (y <= t) ? -PI : PI;
    return a;
}

double igs_angle_between(double xc, double yc, double xr, double yr, double xp, double yp) {
    double ux = xr - xc, uy = yr - yc;
    double wx = xp - xc, wy = yp - yc;
    // cos and sin of the angle scaled by |u| |w|: the dot and the cross product.
    return igs_angle(ux * wx + uy * wy, ux * wy - uy * wx);
}

void igs_arc_angles(double xc, double yc, double x1, double y1, double x2, double y2,
                    double* start, double* end) {
    double xr = xc + ARC_REFERENCE, yr = yc;
    double s = igs_angle_between(xc, yc, xr, yr, x1, y1);
    double e = igs_angle_between(xc, yc, xr, yr, x2, y2);
    while (e < s || std::fabs(s - e) < ANGLE_TOL) e += 2 * PI;
    *start = s;
    *end = e;
}

// Rule of Sarrus.
double igs_det3(double a, double b, double c, double d, double e, double f, double g,
                double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}
