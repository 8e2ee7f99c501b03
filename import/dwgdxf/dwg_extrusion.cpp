#include "import/dwgdxf/dwg_extrusion.h"

#include <cmath>

#include "zarolib/matrix.h"
#include "zarolib/numeric.h"

V_MATRIX dwg_extrusion = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

V_VECTOR dwg_extrusion_direction(double x, double y, double z)
{
    V_VECTOR n{toll_testp(x), toll_testp(y), toll_testp(z)};
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || real_normalise(&n) != 0)
        return V_VECTOR{0.0, 0.0, 1.0};
    return n;
}

int16_t dwg_extrusion_matrix(double x, double y, double z)
{
    mat_identity(&dwg_extrusion);
    if (toll_testp(x) == 0.0 && toll_testp(y) == 0.0 && toll_testp(z) == 1.0) return 0;
    const V_VECTOR n = dwg_extrusion_direction(x, y, z);
    if (n.x == 0.0 && n.y == 0.0 && n.z == 1.0) return 0;
    // Plane to world: the rows are the plane's axes (x, y from the
    // arbitrary-axis rule, z the direction), the origin stays.
    V_WORKPLANE plane = {};
    plane.zaxis = n;
    nvector_arbitraryaxis(&n, &plane.xaxis, &plane.yaxis);
    V_MATRIX world_to_plane;
    mat_WorkPlane_World(&plane, &world_to_plane, &dwg_extrusion);
    return 1;
}
