// Inside the library: the small point and box tests that the polyline and
// spline sources share.
#pragma once
#include <algorithm>
#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace curve_shared {

// On the circle: as far from the centre as the radius and in its plane, both
// within the linear tolerance.
inline bool on_circle(const V_CIRCLE& c, const V_POINT& p)
{
    const V_PLANE pl{c.center, c.normal};
    return std::fabs(real_dist_PP(&p, &c.center) - c.radius) < zarotoll.linear && dist_PPl(&p, &pl) == 0.0;
}

inline void grow_box(V_BOUNDS* box, const V_POINT& p)
{
    box->min.x = std::min(box->min.x, p.x);
    box->min.y = std::min(box->min.y, p.y);
    box->min.z = std::min(box->min.z, p.z);
    box->max.x = std::max(box->max.x, p.x);
    box->max.y = std::max(box->max.y, p.y);
    box->max.z = std::max(box->max.z, p.z);
}

}  // namespace curve_shared
