// The uniform cubic B-spline and the distance of two points, written out
// here independently of the code under test.
#pragma once
#include <cmath>
#include <vector>

#include "igesimport/support/vecmat.h"

// Span i of the uniform cubic B-spline of the poles at t in [0, 1].
inline Point3d cubic_point(const std::vector<Point3d>& P, int i, double t)
{
    const double b[4] = {(1 - t) * (1 - t) * (1 - t) / 6, (3 * t * t * t - 6 * t * t + 4) / 6,
                         (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, t * t * t / 6};
    Point3d p{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        p.x += b[k] * P[i + k].x;
        p.y += b[k] * P[i + k].y;
        p.z += b[k] * P[i + k].z;
    }
    return p;
}

inline double dist(const Point3d& a, const Point3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
