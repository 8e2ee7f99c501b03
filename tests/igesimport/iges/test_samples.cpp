// Files written by other systems read as the format means them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "iges_fixture.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/support/units.h"

namespace {

// A file below ZARO_SAMPLES_DIR and how many entities of each type number it holds. The test
// compares whole maps, so a type found in the file but not listed here fails just as a wrong count
// does.
struct Sample {
    const char* file;
    std::map<int, int> types;
};

const Sample SAMPLES[] = {
    {"iges/wire_occ75_example_arcs.iges", {{100, 1}, {104, 1}, {124, 2}, {126, 1}, {402, 1}}},
    {"iges/wire_sw2006_hexnut_112_splines.IGS",
     {{100, 45}, {102, 60}, {110, 72}, {112, 48}, {124, 37}, {126, 120}, {128, 28}, {142, 30},
      {144, 28}, {314, 1}, {402, 5}}},
    {"iges/surf_strim100_128_only.igs", {{128, 7}}},
};

TEST(Samples, EntityCountsUnitsAndParameters) {
    for (const Sample& s : SAMPLES) {
        std::string path = std::string(ZARO_SAMPLES_DIR) + "/" + s.file;
        IgesGlobal* g = nullptr;
        IgesEntity* head = igs_read_entities(path.c_str(), &g);
        ASSERT_NE(head, nullptr) << s.file;
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->units_flag, 2) << s.file;
        EXPECT_EQ(unit_factor, 1.0);
        std::map<int, int> counts;
        int with_params = 0, total = 0;
        for (IgesEntity* e = head; e; e = e->next) {
            ++counts[e->type];
            ++total;
            if (e->params) ++with_params;
            // A directory entry fills two lines, so the sequence numbers run 1, 3, 5 and so on:
            // the third entity has 2 * 3 - 1 = 5.
            EXPECT_EQ(e->seq, 2 * total - 1) << s.file;
        }
        EXPECT_EQ(counts, s.types) << s.file;
        EXPECT_EQ(with_params, total) << s.file;
        // Each 126's list has the length its K and M give (before padding,
        // only the optional trailing values may be missing).
        for (IgesEntity* e = head; e; e = e->next) {
            if (e->type != 126) continue;
            int k = int(param_value(e->params, 1)), m = int(param_value(e->params, 2));
            // Up to the last pole the list has 5K + M + 12 values: K = 3 and M = 3 give 6 leading
            // values, 8 knots, 4 weights and 12 coordinates, 30 in all. Up to 5 more may follow,
            // hence 35 as the upper limit.
            EXPECT_GE(param_count(e->params), 5 * k + m + 12) << s.file << " DE " << e->seq;
            EXPECT_LE(param_count(e->params), 5 * k + m + 17) << s.file << " DE " << e->seq;
        }
        // igs_index_entities takes no list, so the head has to be in the global first.
        igs_entity_head = head;
        igs_index_entities();
        igs_pad_parameters(head);
        for (IgesEntity* e = head; e; e = e->next) {
            EXPECT_NE(e->params, nullptr) << s.file << " DE " << e->seq << " skipped";
            EXPECT_EQ(igs_clamp_parameters(e), 1);
        }
        fixture::release(&head);
        // release gets only the local pointer; the global copy is cleared by hand so that the next
        // sample does not start with the old list.
        igs_entity_head = nullptr;
    }
}

TEST(Samples, ArcsFileValues) {
    std::string path = std::string(ZARO_SAMPLES_DIR) + "/iges/wire_occ75_example_arcs.iges";
    IgesGlobal* g = nullptr;
    IgesEntity* head = igs_read_entities(path.c_str(), &g);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(g->product_id, "Open CASCADE IGES processor 7.5");
    EXPECT_STREQ(g->file_name, "Filename.iges");
    EXPECT_STREQ(g->units_name, "MM");
    EXPECT_EQ(g->iges_version, 11);
    EXPECT_EQ(g->double_magnitude, 308);
    EXPECT_DOUBLE_EQ(g->max_coordinate, 188.182132);
    EXPECT_DOUBLE_EQ(g->min_resolution, 1e-7);
    // The arc (DE 3) names the matrix of DE 5.
    IgesEntity* arc = head->next;
    EXPECT_EQ(arc->type, 100);
    // The matrix is named by its DE number, not by a pointer, so the list is indexed before
    // igs_entity_matrix looks it up.
    EXPECT_EQ(arc->matrix, 5);
    igs_entity_head = head;
    igs_index_entities();
    EXPECT_NE(igs_entity_matrix(arc), nullptr);
    fixture::release(&head);
    igs_entity_head = nullptr;
}

}  // namespace
