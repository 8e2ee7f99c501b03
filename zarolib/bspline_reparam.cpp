// Reparameterisation: knots where the curve has a corner, and the flattening
// of a spline onto a plane.
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {
constexpr double FLAT_POINT_TOLERANCES = 10.0;  // a polygon shorter than this collapses to a point
}  // namespace

// Knots of multiplicity order - 1 (every interior knot for order 2), where the
// curve is only position-continuous; modes 0 and 1 count only tangent breaks.
short Spline::knot_discontinuities(short mode, List<V_KNOT_DISCONTINUITY>* found)
{
    if (found) found->rewind();
    const short k = order;
    const short m = knot_count();
    const double ktol = zarotoll.knot;
    short count = 0;
    if (k < 2 || m < 2 * k) return 0;
    double reference = knot(k);
    int mult = 0;
    for (short q = static_cast<short>(k + 1); q <= m - k; ++q) {
        const double value = knot(q);
        const bool differs = std::fabs(value - reference) >= ktol && value != reference;
        if (differs && k != 2) {
            reference = value;
            mult = 0;
            continue;
        }
        bool test = false;
        if (k == 2) {
            test = true;
        } else {
            ++mult;
            if (mult == k - 2) test = true;
        }
        if (!test) continue;
        mult = 0;
        V_FRENET_FRAME before, after;
        short brk = 0;
        if (frenet_frame(value - ktol, &before) && frenet_frame(value + ktol, &after) &&
            vector_orientation(&before.tangent, &after.tangent) != 1)
            brk = 1;
        if ((mode == 0 || mode == 1) && !brk) continue;
        ++count;
        if (found) {
            V_KNOT_DISCONTINUITY d;
            d.tangent_break = brk;
            d.parameter = value;
            d.point = cpt(q - k + 1);
            found->append(d);
        }
    }
    return count;
}

short Spline::project_onto_plane(V_PLANE* plane)
{
    const short n = cpt_count();
    if (!plane || n < 1) return 0;
    std::vector<V_POINT> proj(static_cast<size_t>(n));
    for (short i = 1; i <= n; ++i) {
        const V_POINT p = cpt(i);
        project_point_onto_plane(&p, plane, &proj[static_cast<size_t>(i - 1)]);
    }
    const V_POINT base = proj[0];
    bool have_reference = false, collinear = true;
    V_VECTOR reference{0.0, 0.0, 0.0};
    double plus = 0.0, minus = 0.0;
    for (short i = 2; i <= n && collinear; ++i) {
        V_VECTOR dir;
        double dist = 0.0;
        if (nvector_dist_PP(&base, &proj[static_cast<size_t>(i - 1)], &dir, &dist) != 0) continue;
        if (!have_reference) {
            reference = dir;
            have_reference = true;
        }
        const short o = vector_orientation(&reference, &dir);
        if (o == 1) {
            if (dist > plus) plus = dist;
        } else if (o == -1) {
            if (dist > minus) minus = dist;
        } else {
            collinear = false;
        }
    }
    if (!collinear) {
        bsp_store_points(proj, &cpts);
        return 1;
    }
    if (plus + minus < FLAT_POINT_TOLERANCES * zarotoll.linear || plus + minus == 0.0) return 0;
    V_SEGM seg;
    seg.start = {base.x + plus * reference.x, base.y + plus * reference.y, base.z + plus * reference.z};
    seg.end = {base.x - minus * reference.x, base.y - minus * reference.y, base.z - minus * reference.z};
    return segm_to_spline(&seg, this);
}
