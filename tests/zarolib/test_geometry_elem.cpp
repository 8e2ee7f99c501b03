/*
 * Checks the two functions that take a V_ELEMENT, whose type field says which member holds the
 * geometry. Projection goes to the unbounded line or full circle that carries the element, while
 * coplanarity follows the rules of the kind stored. A kind that is not handled yields 0 instead of
 * an error.
 */
#include "geom_tolerance.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/v_elem.h"

namespace {

class GeometryElem : public GeomTest {};

TEST_F(GeometryElem, ProjectOntoCarrierOfEachKind)
{
    const V_POINT p = {5, 3, 2};
    V_POINT out;

    V_ELEMENT seg;
    seg.type = V_ELEM_SEGM;
    seg.segm = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(project_point_onto_element(&p, &seg, &out), 1);
    ExpectPointNear(out, 5, 0, 0, 1e-12);  // beyond the segment's end

    V_ELEMENT circle;
    circle.type = V_ELEM_CIRCLE;
    circle.circle = {{0, 0, 0}, 1, {0, 0, 1}};
    // No point of the circle is nearest to its axis. The call returns 0 and copies the input to
    // out, which still held (5, 0, 0) from the segment.
    const V_POINT on_axis = {0, 0, 4};
    EXPECT_EQ(project_point_onto_element(&on_axis, &circle, &out), 0);
    ExpectPointNear(out, 0, 0, 4, 0);
    const V_POINT side = {0, -3, 1};
    EXPECT_EQ(project_point_onto_element(&side, &circle, &out), 1);
    ExpectPointNear(out, 0, -1, 0, 1e-12);

    V_ELEMENT arc;
    arc.type = V_ELEM_ARC;
    arc.arc = {{0, 0, 0}, 2, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}};
    EXPECT_EQ(project_point_onto_element(&side, &arc, &out), 1);  // not held to the arc
    ExpectPointNear(out, 0, -2, 0, 1e-12);

    V_ELEMENT poly;
    poly.type = V_ELEM_POLYLINE;
    // Only type is set here, so the polyline case must answer without reading further members.
    EXPECT_EQ(project_point_onto_element(&p, &poly, &out), 0);
    ExpectPointNear(out, 5, 3, 2, 0);
}

TEST_F(GeometryElem, CoplanarByKind)
{
    const V_PLANE xy = {{0, 0, 0}, {0, 0, 1}};
    V_ELEMENT e;
    e.type = V_ELEM_POINT;
    e.point = {1, 2, 0};
    EXPECT_EQ(coplaner(&e, &xy), 1);
    e.point.z = 1;
    EXPECT_EQ(coplaner(&e, &xy), 0);

    e.type = V_ELEM_ELLIPSE;
    e.ellipse = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    EXPECT_EQ(coplaner(&e, &xy), 1);
    // Tilting just the minor axis turns the ellipse's plane upright, so both axes matter.
    e.ellipse.minor_axis = {0, 0, 1};
    EXPECT_EQ(coplaner(&e, &xy), 0);

    e.type = V_ELEM_TEXT;
    e.text = V_TEXT{};
    e.text.normal = {0, 0, -1};
    EXPECT_EQ(coplaner(&e, &xy), 1);

    // Curves of their own kind and unknown codes are never coplanar here.
    for (short type : {V_ELEM_SPLINE, V_ELEM_POLYLINE, V_ELEM_USERDEF, V_ELEM_NONE}) {
        V_ELEMENT k;
        k.type = type;
        EXPECT_EQ(coplaner(&k, &xy), 0) << type;
    }
}

}  // namespace
