/*
 * Rejects points with a NaN or infinite coordinate, singly or in arrays; an empty array with a
 * valid pointer passes.
 */
#include "igesimport/convert/cnv_util.h"

#include <cmath>

bool cnv_finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool cnv_finite_poles(const Point3d* points, int32_t n)
{
    if (!points) return false;
    for (int32_t k = 0; k < n; ++k)
        if (!cnv_finite(points[k])) return false;
    return true;
}
