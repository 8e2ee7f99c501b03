/*
 * Carries points and directions from drawing units to the host's space in a fixed order: scale,
 * extrusion, insert matrix. A placing is built once per entity and then applied to its points,
 * while the insert matrix is read from the shared import state at each call, so it must be set
 * before anything is placed.
 */
#include "import/dwgdxf/dxf_place.h"

#include "import/dwgdxf/dwg_extrusion.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "zarolib/matrix.h"

DXF_PLACING dxf_placing(const double extrusion[3], bool object_coordinates)
{
    DXF_PLACING p;
    // Most entities lie in the world's plane: nothing to build.
    if (extrusion[0] == 0.0 && extrusion[1] == 0.0 && extrusion[2] == 1.0) {
        p.normal = V_VECTOR{0.0, 0.0, 1.0};
        p.extruded = false;
        mat_identity(&p.to_world);
        return p;
    }
    p.normal = dwg_extrusion_direction(extrusion[0], extrusion[1], extrusion[2]);
    // The matrix call leaves its result in the shared dwg_extrusion, so it is copied below before
    // another call can replace it.
    p.extruded = object_coordinates && dwg_extrusion_matrix(extrusion[0], extrusion[1], extrusion[2]) == 1;
    if (p.extruded)
        p.to_world = dwg_extrusion;
    else
        mat_identity(&p.to_world);
    return p;
}

DXF_PLACING dxf_placing_of_entity(bool object_coordinates)
{
    return dxf_placing(dxf.ent_header->extrusion, object_coordinates);
}

V_POINT dxf_scaled(const V_POINT& p)
{
    return V_POINT{dwg_length_to_host(p.x), dwg_length_to_host(p.y), dwg_length_to_host(p.z)};
}

V_POINT dxf_scaled(const double p[3]) { return dxf_scaled(V_POINT{p[0], p[1], p[2]}); }

V_POINT dxf_place(const DXF_PLACING& placing, const V_POINT& p)
{
    V_POINT q = dxf_scaled(p);
    if (placing.extruded) {
        // The transform reads from a copy, so its source and target stay apart.
        const V_POINT o = q;
        mat_transform_point(&o, &placing.to_world, &q);
    }
    return dxf_place_world(q);
}

V_POINT dxf_place(const DXF_PLACING& placing, const double p[3])
{
    return dxf_place(placing, V_POINT{p[0], p[1], p[2]});
}

V_POINT dxf_place_world(const V_POINT& p)
{
    if (dxf.insert_identity) return p;
    V_POINT q;
    mat_transform_point(&p, &dxf.insert_matrix, &q);
    return q;
}

V_VECTOR dxf_place_direction(const V_VECTOR& d)
{
    if (dxf.insert_identity) return d;
    V_VECTOR t;
    mat_transform_vector(&d, &dxf.insert_matrix, &t);
    if (real_normalise(&t) != 0) return d;
    return t;
}

bool dxf_insert_mirrors() { return !dxf.insert_identity && mat_determinant(&dxf.insert_matrix) < 0.0; }

V_VECTOR dxf_place_normal(const V_VECTOR& n)
{
    V_VECTOR t = dxf_place_direction(n);
    // Mirroring x turns a counterclockwise arc about (0,0,1) clockwise; seen about (0,0,-1) it is
    // counterclockwise again.
    if (dxf_insert_mirrors()) t = V_VECTOR{-t.x, -t.y, -t.z};
    return t;
}
