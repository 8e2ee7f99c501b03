// Small vector helpers shared by the surface kernel's solvers (internal to
// the kernel).
#pragma once
#include "igesimport/kernel/crv_solve.h"
#include "igesimport/support/vecmat.h"

namespace surf_math {

inline Point3d sub(const Point3d& a, const Point3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Point3d plus(const Point3d& a, const Point3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Point3d cross(const Point3d& a, const Point3d& b)
{
    Point3d c;
    vec3_cross(&c, &a, &b);
    return c;
}

inline double dot(const Point3d& a, const Point3d& b)
{
    return vec3_dot(&a, &b);
}

// The symmetric system [a00 a01; a01 a11] dX = (r0, r1) of a two-cell
// Newton step (solved by newton_solve_step(2)).
inline void set_system2(double a00, double a01, double a11, double r0, double r1)
{
    newton_jac[0][0] = a00;
    newton_jac[0][1] = a01;
    newton_jac[0][2] = r0;
    newton_jac[1][0] = a01;
    newton_jac[1][1] = a11;
    newton_jac[1][2] = r1;
}

// The 16 poles of a patch relative to P: surface points come out relative.
inline void relative_poles(const Point3d* buf, const Point3d& P, Point3d* rel)
{
    for (int k = 0; k < 16; ++k) rel[k] = sub(buf[k], P);
}

}  // namespace surf_math
