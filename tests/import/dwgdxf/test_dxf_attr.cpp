// The attribute record: colour, layer bit and line style as the entity's
// BYLAYER settings resolve them, called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dxf_direct.h"
#include "dxf_entities.h"
#include "zarolib/v_elem.h"

namespace {

using namespace dxf_fixture;

TEST_F(DirectImport, AttributesResolveLayerColourAndStyle)
{
    // Layers: "0" continuous, "WALLS" dashed (colour 3), "ODD" (colour 1).
    const std::string body = ent("LINE", xyz(10, 0, 0) + xyz(11, 1, 0), "WALLS") +
                             ent("LINE", xyz(10, 0, 0) + xyz(11, 1, 0) + Groups{{62, "200"}, {6, "DASHED"}}) +
                             ent("LINE", xyz(10, 0, 0) + xyz(11, 1, 0) + Groups{{6, "WAVY"}}, "ODD");
    const std::string ltypes = groups({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LTYPE"}, {70, "3"},
                                       {0, "LTYPE"}, {2, "CONTINUOUS"}, {70, "0"}, {3, ""}, {72, "65"}, {73, "0"}, {40, "0"},
                                       {0, "LTYPE"}, {2, "DASHED"}, {70, "0"}, {3, ""}, {72, "65"}, {73, "0"}, {40, "0"},
                                       {0, "LTYPE"}, {2, "WAVY"}, {70, "0"}, {3, ""}, {72, "65"}, {73, "0"}, {40, "0"},
                                       {0, "ENDTAB"}, {0, "TABLE"}, {2, "LAYER"}, {70, "3"},
                                       {0, "LAYER"}, {2, "0"}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"},
                                       {0, "LAYER"}, {2, "WALLS"}, {70, "0"}, {62, "3"}, {6, "DASHED"},
                                       {0, "LAYER"}, {2, "ODD"}, {70, "0"}, {62, "1"}, {6, "WAVY"},
                                       {0, "ENDTAB"}, {0, "ENDSEC"}});
    ASSERT_EQ(start(header("AC1009", 2) + ltypes + entities(body) + eof()), ZARO_IN_STARTED);
    // Host indices 7, 300 (no bit of the set) and 255.
    const int16_t indices[] = {7, 300, 255};
    char16_t name[256];
    int16_t on;
    for (int16_t index : indices) {
        ASSERT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_LAYER);
        ASSERT_EQ(zaro_in_set_layer_index(index), ZARO_IN_LAYER);
    }
    struct Expected {
        uint32_t style;
        uint8_t colour;
        int bit;  // -1: none
        bool unknown_style;
    };
    // BYLAYER on WALLS (index 300): its colour 3 and dashed, no layer bit;
    // on "0" (index 7) colour 200 is reduced by 15s to 4 and its own DASHED
    // counts; WAVY names no style.
    const Expected expected[] = {{1, 2, -1, false}, {1, 4, 7, false}, {0, 0, 255, true}};
    for (const Expected& e : expected) {
        ZARO_ELEMENT_ATTR attr;
        std::memset(&attr, 0, sizeof attr);
        attr.flags = 0xA0000000u;
        V_ELEMENT element;
        ASSERT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_ELEMENT);
        EXPECT_EQ(attr.flags, 0xA0000000u | 1u << 24 | e.style << 8 | ZARO_KIND_SEGMENT);
        EXPECT_EQ(attr.colour, e.colour);
        for (int n = 0; n < 256; ++n) EXPECT_EQ((attr.layers[n / 8] >> (n % 8)) & 1, n == e.bit ? 1 : 0) << n;
        EXPECT_EQ(dxf.warnings[DXF_WARN_UNKNOWN_STYLE] != 0, e.unknown_style);
    }
}

}  // namespace
