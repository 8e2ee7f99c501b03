// Element-list operations: carriers, orientation in a view, boxes of lists,
// intersections with lists, boundary tests and the tangency relation.
#include <gtest/gtest.h>

#include <cmath>

#include "ellist_fixture.h"
#include "zarolib/matrix.h"

using namespace geotest;

namespace {

class BitsTest : public ListTest {};

TEST_F(BitsTest, CompoundTypeWidensBoundedElements)
{
    V_ELEMENT in[4] = {segm(P(0, 0), P(2, 0)), arc(P(1, 1), 2, P(3, 1), P(1, 3)),
                       ellarc(P(0, 0), V(1, 0), 3, 1, P(3, 0), P(0, 1)), point_el(P(4, 5, 6))};
    V_ELEMENT out[4];
    build_compound_type(4, in, out);
    EXPECT_EQ(out[0].type, V_ELEM_LINE);
    expect_centre(V_CIRCLE{out[0].line.point, 0, {}}, 0, 0, 0);
    expect_vector(out[0].line.dir, 1, 0, 0);
    EXPECT_EQ(out[1].type, V_ELEM_CIRCLE);
    expect_centre(out[1].circle, 1, 1, 0);
    EXPECT_EQ(out[1].circle.radius, 2.0);
    EXPECT_EQ(out[2].type, V_ELEM_ELLIPSE);
    EXPECT_EQ(out[2].ellipse.major_radius, 3.0);
    EXPECT_EQ(out[2].ellipse.minor_radius, 1.0);
    EXPECT_EQ(out[3].type, V_ELEM_POINT);
    EXPECT_EQ(out[3].point.z, 6.0);
    // In place: the same array in and out.
    build_compound_type(4, in, in);
    EXPECT_EQ(in[0].type, V_ELEM_LINE);
    expect_vector(in[0].line.dir, 1, 0, 0);
    EXPECT_EQ(in[1].type, V_ELEM_CIRCLE);
    EXPECT_EQ(in[1].circle.radius, 2.0);
}

TEST_F(BitsTest, CompoundTypeCopiesSplines)
{
    V_ELEMENT in[1];
    in[0].type = V_ELEM_SPLINE;
    V_SEGM s{P(0, 0), P(3, 4)};
    ASSERT_TRUE(segm_to_spline(&s, &in[0].spline));
    V_ELEMENT out[1];
    build_compound_type(1, in, out);
    EXPECT_EQ(out[0].type, V_ELEM_SPLINE);
    ASSERT_EQ(out[0].spline.cpt_count(), in[0].spline.cpt_count());
    EXPECT_NE(out[0].spline.cpts.data, in[0].spline.cpts.data);  // its own lists
}

class ViewBitsTest : public BitsTest {
protected:
    void SetUp() override
    {
        BitsTest::SetUp();
        matst_reset_view_limits();
        ASSERT_EQ(matst_init(&st), 0);
    }
    void TearDown() override
    {
        matst_free(&st);
        matst_reset_view_limits();
        BitsTest::TearDown();
    }
    void look(V_POINT eye, V_VECTOR up)
    {
        V_CAMERA cam = st.view.camera;
        cam.eye = eye;
        cam.target = P(0, 0, 0);
        cam.up = up;
        ASSERT_EQ(view_camera(&st, &cam), 0);
    }
    V_MATRIXSTACK st{};
};

TEST_F(ViewBitsTest, OrientationAsTheViewerSeesIt)
{
    V_POINT a = P(0, 0), b = P(1, 0), c = P(0, 1), d = P(2, 0);
    EXPECT_EQ(vertex_orientation(nullptr, &a, &c, &b), 1);  // no stack: always 1
    look(P(0, 0, 100), V(0, 1, 0));
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &c), 1);
    EXPECT_EQ(vertex_orientation(&st, &a, &c, &b), -1);
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &d), 0);
    // From below the plane the same triangle turns the other way.
    look(P(0, 0, -100), V(0, 1, 0));
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &c), -1);
    // Seen edge-on, the triangle in z = 0 degenerates to a line.
    look(P(0, -100, 0), V(0, 0, 1));
    EXPECT_EQ(vertex_orientation(&st, &a, &b, &c), 0);
}

TEST_F(BitsTest, BoxOfAList)
{
    g_list.elements = {point_el(P(100, 100)), segm(P(0, 0), P(1, 2)), circ(P(5, 0), 1),
                       lin(P(-50, 0), V(1, 0))};
    g_list.results = {1, 1, 1, 1};
    V_BOUNDS box;
    bbox_Ellist(list_fn, &box);
    // Points and lines add nothing.
    expect_centre(V_CIRCLE{box.min, 0, {}}, 0, -1, 0);
    expect_centre(V_CIRCLE{box.max, 0, {}}, 6, 2, 0);
    EXPECT_EQ(g_list.walks, 1);
}

// A callback that delivers nothing, then ends: the zero box.
TEST_F(BitsTest, BoxOfNothing)
{
    g_list.elements = {circ(P(5, 5), 1)};
    g_list.results = {GEO_ELLIST_SKIP};
    V_BOUNDS box;
    box.min = P(7, 7, 7);
    bbox_Ellist(list_fn, &box);
    EXPECT_EQ(box.min.x, 0.0);
    EXPECT_EQ(box.max.z, 0.0);
    EXPECT_EQ(g_list.calls, 2);
}

TEST_F(BitsTest, PointInElementExtents)
{
    V_ELEMENT s = segm(P(0, 0), P(2, 0));
    V_ELEMENT a = arc(P(0, 0), 1, P(1, 0), P(0, 1));
    V_ELEMENT c = circ(P(0, 0), 1);
    V_POINT in = P(1, 0), out = P(3, 0), on_arc = P(std::sqrt(0.5), std::sqrt(0.5)), off_arc = P(-1, 0);
    EXPECT_EQ(point_in_element_extents(&s, &in), 1);
    EXPECT_EQ(point_in_element_extents(&s, &out), 0);
    EXPECT_EQ(point_in_element_extents(&a, &on_arc), 1);
    EXPECT_EQ(point_in_element_extents(&a, &off_arc), 0);
    EXPECT_EQ(point_in_element_extents(&c, &off_arc), 1);
    // A spline moves the point onto itself.
    V_ELEMENT b;
    b.type = V_ELEM_SPLINE;
    V_SEGM seg{P(0, 0), P(4, 0)};
    ASSERT_TRUE(segm_to_spline(&seg, &b.spline));
    V_POINT q = P(1, 1);
    EXPECT_EQ(point_in_element_extents(&b, &q), 1);
    expect_centre(V_CIRCLE{q, 0, {}}, 1, 0, 0, 1e-6);
}

}  // namespace
