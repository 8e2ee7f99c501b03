// Points, lines, circles, arcs and splines.
#include <cmath>

#include "import/dwgdxf/dwg_extrusion.h"
#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_convert.h"
#include "import/dwgdxf/dxf_place.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"

namespace {

constexpr double kNoRadius = 0.0;

// The radius of a circle in the plane of normal n through the insert matrix.
double placed_radius(double r, const V_VECTOR& n)
{
    if (dxf.insert_identity) return r;
    V_VECTOR x;
    nvector_arbitraryaxis(&n, &x, nullptr);
    double out = r;
    mat_transform_radius(r, &dxf.insert_matrix, &x, &out);
    return out;
}

// The arc's points in the plane of its extrusion, in the block's world:
// the format's arc runs counter-clockwise about the extrusion from the start
// angle to the end angle.
void arc_in_world(const AdArc& a, const V_VECTOR& n, V_ARC* out)
{
    V_WORKPLANE plane = {};
    plane.zaxis = n;
    nvector_arbitraryaxis(&n, &plane.xaxis, &plane.yaxis);
    V_POINT c{a.pt0[0], a.pt0[1], a.pt0[2]};
    V_POINT s{c.x + a.radius * std::cos(a.stang), c.y + a.radius * std::sin(a.stang), c.z};
    V_POINT e{c.x + a.radius * std::cos(a.endang), c.y + a.radius * std::sin(a.endang), c.z};
    workplane_to_world(&plane, &c, &out->center);
    workplane_to_world(&plane, &s, &out->start);
    workplane_to_world(&plane, &e, &out->end);
    out->radius = a.radius;
    out->normal = n;
}

// A spline's count of the file: a value the lists' 16-bit counts hold.
bool count_fits(int16_t n) { return n >= 0; }

}  // namespace

int16_t dxf_convert_point(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    // A POINT's location is in world coordinates.
    element->point = dxf_place(dxf_placing_of_entity(false), dxf.ent_data->point.pt0);
    return DXF_DONE;
}

int16_t dxf_convert_line(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const DXF_PLACING pl = dxf_placing_of_entity(false);
    element->segm.start = dxf_place(pl, dxf.ent_data->line.pt0);
    element->segm.end = dxf_place(pl, dxf.ent_data->line.pt1);
    return DXF_DONE;
}

void dxf_short_segment_to_point(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (toll_testp(real_dist_PP(&element->segm.start, &element->segm.end)) != 0.0) return;
    const V_POINT start = element->segm.start;
    dxf_set_kind(attr, ZARO_KIND_POINT);
    element->type = V_ELEM_POINT;
    element->point = start;
}

int16_t dxf_convert_circle(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const AdCircle& c = dxf.ent_data->circle;
    const DXF_PLACING pl = dxf_placing_of_entity(true);
    V_CIRCLE out;
    out.center = dxf_place(pl, c.pt0);
    out.radius = placed_radius(dwg_length_to_host(c.radius), pl.normal);
    out.normal = dxf_place_direction(pl.normal);
    if (!std::isfinite(out.radius) || out.radius < 0.0) out.radius = kNoRadius;
    element->circle = out;
    return DXF_DONE;
}

int16_t dxf_convert_arc(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const AdArc& a = dxf.ent_data->arc;
    const V_VECTOR n = dxf_placing_of_entity(true).normal;
    V_ARC arc = {};
    // An arc too small for the tolerance has no points: radius 0, not delivered.
    if (!(std::fabs(a.radius) >= zarotoll.linear) || !std::isfinite(a.stang) || !std::isfinite(a.endang)) {
        element->arc = arc;
        return DXF_DONE;
    }
    arc_in_world(a, n, &arc);
    arc.center = dxf_scaled(arc.center);
    arc.start = dxf_scaled(arc.start);
    arc.end = dxf_scaled(arc.end);
    arc.radius = dwg_length_to_host(arc.radius);

    // The sweep's own normal; a half turn has none and takes the extrusion.
    V_VECTOR a0, b0, m;
    nvector_PP(&arc.center, &arc.start, &a0);
    nvector_PP(&arc.center, &arc.end, &b0);
    naXb(&a0, &b0, &m);
    const bool half_turn = toll_testp(modulus(&m)) == 0.0;
    if (half_turn) m = arc.normal;

    arc.center = dxf_place_world(arc.center);
    arc.start = dxf_place_world(arc.start);
    arc.end = dxf_place_world(arc.end);
    arc.radius = placed_radius(arc.radius, arc.normal);

    // The normal about which the placed arc still runs counter-clockwise.
    V_VECTOR a1, b1, candidate;
    nvector_PP(&arc.center, &arc.start, &a1);
    nvector_PP(&arc.center, &arc.end, &b1);
    if (vector_orientation(&m, &arc.normal) == 1)
        naXb(&a1, &b1, &candidate);
    else
        naXb(&b1, &a1, &candidate);
    if (!half_turn && toll_testp(modulus(&candidate)) != 0.0)
        arc.normal = candidate;
    else
        arc.normal = dxf_place_normal(arc.normal);
    if (!std::isfinite(arc.radius)) arc.radius = kNoRadius;
    element->arc = arc;
    return DXF_DONE;
}

int16_t dxf_convert_spline(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const AdSpline& sp = dxf.ent_data->spline;
    Spline& s = element->spline;
    const bool rational = (sp.flags & 4) != 0, closed = (sp.flags & 1) != 0;
    // Flags as the host's import has always set them (rational 4, closed 128).
    constexpr short kRational = 4, kClosed = 128;
    const short flags = static_cast<short>((rational ? kRational : 0) + (closed ? kClosed : 0));
    const AdNumListId list = sp.numlist;
    if (!count_fits(sp.nctrlpts) || !count_fits(sp.nknots) || !count_fits(sp.nfitpts)) return DXF_NOTHING;
    // Every number the counts promise must be in the list before anything is
    // allocated for them.
    const int64_t per_point = rational ? 4 : 3;
    const int64_t wanted = sp.nctrlpts > 0 ? sp.nknots + per_point * sp.nctrlpts : 3 * int64_t(sp.nfitpts);
    if (wanted > ad_numlist_size(dxf.dwg, list) || !ad_numlist_open(dxf.dwg, list)) return DXF_NOTHING;

    bool ok = true;
    if (sp.nctrlpts > 0) {
        constexpr short kMaxDegree = BSP_MAX_ORDER - 1;
        if (sp.degree < 1 || sp.degree > kMaxDegree) ok = false;
        if (ok) {
            s.init_db(static_cast<short>(sp.degree + 1), flags, static_cast<unsigned long>(sp.nctrlpts),
                      static_cast<unsigned long>(sp.nknots), rational ? static_cast<unsigned long>(sp.nctrlpts) : 0);
            for (int i = 0; ok && i < sp.nknots; ++i) {
                double k;
                ok = ad_numlist_next_double(dxf.dwg, list, &k) && VLST_put(&s.knots, s.knots.next_free, &k);
            }
            for (int i = 0; ok && i < sp.nctrlpts; ++i) {
                double p[3];
                ok = ad_numlist_next_point(dxf.dwg, list, p);
                if (!ok) break;
                const V_POINT q = dxf_place_world(dxf_scaled(V_POINT{p[0], p[1], p[2]}));
                ok = VLST_put(&s.cpts, s.cpts.next_free, &q);
                if (ok && rational) {
                    double w;
                    ok = ad_numlist_next_double(dxf.dwg, list, &w) && VLST_put(&s.weights, s.weights.next_free, &w);
                }
            }
        }
        // A spline the library refuses is not delivered; the check runs on a
        // copy, which it may normalise.
        if (ok) {
            Spline check;
            ok = check.assign(s) && check.validate(0);
        }
    } else {
        VLST fit;
        constexpr uint32_t kFitStep = 10;
        ok = VLST_initialize(&fit, sizeof(V_POINT), kFitStep, kFitStep) != 0;
        for (int i = 0; ok && i < sp.nfitpts; ++i) {
            double p[3];
            ok = ad_numlist_next_point(dxf.dwg, list, p);
            if (!ok) break;
            const V_POINT q = dxf_place_world(dxf_scaled(V_POINT{p[0], p[1], p[2]}));
            ok = VLST_put(&fit, fit.next_free, &q);
        }
        // A fit-point spline is a cubic interpolation whatever its degree;
        // its end tangents turn with the insertion, a zero one is free.
        BS_PARAMS params = {};
        params.degree = 3;
        V_VECTOR t0{sp.starttan[0], sp.starttan[1], sp.starttan[2]};
        V_VECTOR t1{sp.endtan[0], sp.endtan[1], sp.endtan[2]};
        V_VECTOR* start = nullptr;
        V_VECTOR* end = nullptr;
        if (real_modulus(&t0) > 0.0) {
            const double len = real_modulus(&t0);
            const V_VECTOR d = dxf_place_direction(t0);
            t0 = V_VECTOR{d.x * len, d.y * len, d.z * len};
            start = &t0;
        }
        if (real_modulus(&t1) > 0.0) {
            const double len = real_modulus(&t1);
            const V_VECTOR d = dxf_place_direction(t1);
            t1 = V_VECTOR{d.x * len, d.y * len, d.z * len};
            end = &t1;
        }
        if (ok) ok = s.create_spline_by_interpolation(&fit, &params, start, end) != 0;
        if (fit.next_free) VLST_free(&fit);
    }
    ad_numlist_close(dxf.dwg, list);
    return ok ? DXF_DONE : DXF_NOTHING;
}
