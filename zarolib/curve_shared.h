// Inside the library: the small point tests that the polyline and spline
// sources share.
#pragma once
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

}  // namespace curve_shared
