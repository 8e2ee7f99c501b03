// The entity stream and the pending mesh edges, called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dxf_direct.h"
#include "import/dwgdxf/dxf_state.h"
#include "zarolib/v_elem.h"

namespace {

using namespace dxf_fixture;

// Builds n VIEWPORT entities on layer 0 that differ only in group 69, their number from 1. The
// import does not convert this type, so each one adds to the list of unknown types.
std::string viewports(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += groups({{0, "VIEWPORT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "10"}, {41, "10"},
                     {68, "1"}, {69, std::to_string(i + 1)}});
    return s;
}

TEST_F(DirectImport, MeshEdgesComeFirstAndCloseWith7)
{
    ASSERT_EQ(start(drawing_with(2)), ZARO_IN_STARTED);
    const DXF_EDGE edges[] = {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 2, 3}}};
    // Writing at next_free appends. The edges go straight into the state, so the stream is tested
    // without a mesh in the drawing.
    for (const DXF_EDGE& e : edges) VLST_put(&dxf.edges, dxf.edges.next_free, &e);
    ZARO_ELEMENT_ATTR attr;
    V_ELEMENT element;
    ASSERT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_MEMBER);
    EXPECT_EQ(element.type, V_ELEM_SEGM);
    EXPECT_EQ(element.segm.end.x, 1.0);
    ASSERT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_MEMBER);
    EXPECT_EQ(element.segm.end.z, 3.0);
    EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_CLOSE);
    // Back at 1, the first position, the list is empty. Otherwise the next call would hand out the
    // same edges again.
    EXPECT_EQ(dxf.edges.next_free, 1u);
    // Then the drawing's one entity, and the end.
    EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_ELEMENT);
    EXPECT_EQ(attr.number, 0);
    EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_END);
    EXPECT_EQ(attr.number, 1);
    EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_END);
}

TEST_F(DirectImport, UnknownTypeListStaysBelow254Characters)
{
    ASSERT_EQ(start(header("AC1009", 2) + tables({{"0", 7, "CONTINUOUS"}}) + entities(viewports(100)) + eof()),
              ZARO_IN_STARTED);
    ZARO_ELEMENT_ATTR attr;
    V_ELEMENT element;
    // Bounded in the loop, so that a stream without an end fails the test instead of hanging it.
    int calls = 0;
    while (zaro_in_get_element(&attr, &element) != ZARO_IN_END) ASSERT_LT(++calls, 1000);
    // The call that answers with the end is not counted. All 100 viewports are therefore still
    // answered one by one after the list of types is full.
    EXPECT_EQ(calls, 100);
    // "24 " 84 times is 252 characters; an 85th would reach 255.
    std::string expected;
    for (int i = 0; i < 84; ++i) expected += "24 ";
    EXPECT_EQ(std::string(dxf.unknown_types), expected);
}

}  // namespace
