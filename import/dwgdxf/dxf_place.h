// Placing what the drawing holds in the host's space: lengths to metres, an
// entity's own coordinate system (its extrusion) to the world of its block,
// then the insert matrix of the block being written (the identity at the top
// level). Entities whose points the format keeps in world coordinates (LINE,
// POINT, 3DFACE, SPLINE, 3-D polylines and meshes) skip the extrusion.
#pragma once
#include "dwgkit/adkit.h"
#include "zarolib/vectors.h"

struct DXF_PLACING {
    V_VECTOR normal;      // the extrusion direction, unit
    bool extruded;        // object to world is not the identity
    V_MATRIX to_world;    // object to world
};

// The placing of an entity with the extrusion direction given; without
// object coordinates the extrusion is not applied.
DXF_PLACING dxf_placing(const double extrusion[3], bool object_coordinates);
// The placing of the entity in the work buffers.
DXF_PLACING dxf_placing_of_entity(bool object_coordinates);

// A point of the drawing: scaled, to world, through the insert matrix.
V_POINT dxf_place(const DXF_PLACING& placing, const double p[3]);
V_POINT dxf_place(const DXF_PLACING& placing, const V_POINT& p);
// A point of the drawing in metres, nothing else done.
V_POINT dxf_scaled(const V_POINT& p);
V_POINT dxf_scaled(const double p[3]);
// A point already in world coordinates and metres, through the insert matrix.
V_POINT dxf_place_world(const V_POINT& p);

// A direction of the block's world (unit) through the insert matrix; the
// direction itself when the matrix leaves none.
V_VECTOR dxf_place_direction(const V_VECTOR& d);
// The normal that keeps a curve turning the same way about it: the
// direction through the insert matrix, negated when the matrix mirrors.
V_VECTOR dxf_place_normal(const V_VECTOR& n);
// True when the insert matrix mirrors (negative determinant).
bool dxf_insert_mirrors();
