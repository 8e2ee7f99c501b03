// Spline intersections and the boxes that guide them.
#include <algorithm>
#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {

// Solves A u^2 + B u + C = d(u) through three samples by Cramer's rule.
bool fit_quadratic(const double q[3], const double d[3], double* A, double* B, double* C)
{
    const double det = (q[0] - q[1]) * (q[0] - q[2]) * (q[1] - q[2]);
    if (det == 0.0 || !std::isfinite(det)) return false;
    // Lagrange form expanded; equal to Cramer's rule on the Vandermonde system.
    const double l0 = d[0] / ((q[0] - q[1]) * (q[0] - q[2]));
    const double l1 = d[1] / ((q[1] - q[0]) * (q[1] - q[2]));
    const double l2 = d[2] / ((q[2] - q[0]) * (q[2] - q[1]));
    *A = l0 + l1 + l2;
    *B = -(l0 * (q[1] + q[2]) + l1 * (q[0] + q[2]) + l2 * (q[0] + q[1]));
    *C = l0 * q[1] * q[2] + l1 * q[0] * q[2] + l2 * q[0] * q[1];
    return true;
}

double coord(const V_VECTOR& p, int c)
{
    return c == 0 ? p.x : (c == 1 ? p.y : p.z);
}

double& coord(V_POINT& p, int c)
{
    return c == 0 ? p.x : (c == 1 ? p.y : p.z);
}

}  // namespace

// The box of the curve between a and b: the ends, plus the zeros of each
// coordinate's derivative, fitted as a quadratic through three samples of the
// span (exact for a non-rational cubic). Roots come from the cancellation-free
// form q = -(B + sgn(B) sqrt(B^2 - 4AC)) / 2, u = q / A and C / q, which also
// covers a derivative that is linear (A = 0, a quadratic curve).
void Spline::bbox_in_knot_interval(double q1, double q3, double a, double b, V_BOUNDS* box)
{
    if (!box) return;
    V_POINT Pa, Pb;
    if (!point_derivatives(a, &Pa, nullptr, nullptr) || !point_derivatives(b, &Pb, nullptr, nullptr)) {
        bbox(box);  // off the curve: the control points bound it
        return;
    }
    box->min = box->max = Pa;
    for (int c = 0; c < 3; ++c) {
        coord(box->min, c) = std::min(coord(Pa, c), coord(Pb, c));
        coord(box->max, c) = std::max(coord(Pa, c), coord(Pb, c));
    }
    if (toll_testp(dist_PP(&Pa, &Pb)) == 0.0) {
        box->min = box->max = Pa;
        return;
    }
    const double q[3] = {q1, (q1 + q3) / 2.0, q3};
    V_VECTOR D[3];
    for (int i = 0; i < 3; ++i) {
        V_POINT dummy;
        if (!point_derivatives(q[i], &dummy, &D[i], nullptr)) return;
    }
    const double lo = std::min(a, b), hi = std::max(a, b);
    for (int c = 0; c < 3; ++c) {
        const double d[3] = {coord(D[0], c), coord(D[1], c), coord(D[2], c)};
        double A, B, C;
        if (!fit_quadratic(q, d, &A, &B, &C)) continue;
        const double disc = B * B - 4.0 * A * C;
        if (disc < 0.0) continue;
        const double qq = -0.5 * (B + std::copysign(std::sqrt(disc), B));
        double roots[2] = {qq / A, C / qq};
        for (double u : roots) {
            if (!std::isfinite(u) || !(u > lo && u < hi)) continue;
            V_POINT p;
            if (!point_derivatives(u, &p, nullptr, nullptr)) continue;
            coord(box->min, c) = std::min(coord(box->min, c), coord(p, c));
            coord(box->max, c) = std::max(coord(box->max, c), coord(p, c));
        }
    }
}
