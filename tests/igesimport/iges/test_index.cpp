/*
 * Checks the two ways of finding an entity by its number, and the counts gathered while indexing.
 * One search walks the linked list from a remembered position; the other goes through an index
 * that must first be built from the global list head. Both accept a negative number as a reference
 * to the same entity. The fixture owns the list and takes the index down before the entities.
 */
#include "igesimport/iges/igs_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A list of entities of the given (type, form, seq).
struct Spec {
    int32_t type, form, seq;
};
// Entities are added at the end, so the list keeps the order of the specs, which matters where two
// share a number. The caller owns the result.
IgesEntity* make(const std::vector<Spec>& specs) {
    IgesEntity* head = nullptr;
    for (const Spec& s : specs) {
        IgesEntity* e = igs_entity_new(&head);
        e->type = s.type;
        e->form = s.form;
        e->seq = s.seq;
    }
    return head;
}

class Index : public ::testing::Test {
protected:
    IgesEntity* head = nullptr;
    void TearDown() override {
        igs_free_index();
        igs_free_entities(&head);
        igs_entity_head = nullptr;
    }
    // Indexing takes no argument and reads the global head, so that has to be set first. A failed
    // ASSERT here leaves only this helper, and the test goes on.
    void build() {
        igs_entity_head = head;
        ASSERT_EQ(igs_index_entities(), 1);
    }
};

TEST_F(Index, FindWalksFromTheCacheAndWraps) {
    head = make({{110, 0, 1}, {116, 0, 3}, {406, 1, 5}, {124, 0, 7}});
    // The remembered position outlives a call and could still refer to a list that an earlier test
    // has freed.
    igs_find_reset();
    IgesEntity* e7 = igs_find_entity(7, head);
    ASSERT_NE(e7, nullptr);
    EXPECT_EQ(e7->type, 124);
    // Behind the cache: found from the head.
    IgesEntity* e3 = igs_find_entity(3, head);
    ASSERT_NE(e3, nullptr);
    EXPECT_EQ(e3->type, 116);
    EXPECT_EQ(igs_find_entity(-5, head)->type, 406);
    // No entity has number 2, so the search must end after one full round instead of circling on.
    EXPECT_EQ(igs_find_entity(2, head), nullptr);
    EXPECT_EQ(igs_find_entity(0, head), nullptr);
}

TEST_F(Index, DirectLookup) {
    head = make({{110, 0, 1}, {116, 0, 3}, {406, 1, 27}, {100, 0, 0}, {100, 0, -4}, {102, 0, 3}});
    build();
    // The size is the highest number plus one, 27 + 1 = 28, so 27 is the last valid slot.
    EXPECT_EQ(tableau_pointeur_size, 28);
    EXPECT_EQ(igs_entity_by_de(27), igs_entity_by_de(-27));
    EXPECT_EQ(igs_entity_by_de(27)->type, 406);
    EXPECT_EQ(igs_entity_by_de(28), nullptr);   // the table's size
    EXPECT_EQ(igs_entity_by_de(2), nullptr);
    EXPECT_EQ(igs_entity_by_de(0), nullptr);
    EXPECT_EQ(igs_entity_by_de(-4), nullptr);   // never indexed: number -4
    EXPECT_EQ(igs_entity_by_de(4), nullptr);
    EXPECT_EQ(igs_entity_by_de(3)->type, 102);  // the later one replaces
    EXPECT_EQ(igs_entity_by_de(1 << 30), nullptr);
}

TEST_F(Index, FarNumbersStayFindableWithoutAHugeTable) {
    // A plain table would need ten million slots for these numbers. They are also out of order,
    // and 9999999 appears twice, where the later 126 must win.
    head = make({{110, 0, 1}, {116, 0, 9999999}, {124, 0, 9999997}, {126, 0, 9999999}});
    build();
    EXPECT_LT(tableau_pointeur_size, 100000);
    EXPECT_EQ(igs_entity_by_de(1)->type, 110);
    EXPECT_EQ(igs_entity_by_de(9999997)->type, 124);
    EXPECT_EQ(igs_entity_by_de(-9999999)->type, 126);
    EXPECT_EQ(igs_entity_by_de(9999998), nullptr);
    // Releasing the index must also drop the far numbers, not just the table.
    igs_free_index();
    EXPECT_EQ(igs_entity_by_de(1), nullptr);
    EXPECT_EQ(igs_entity_by_de(9999997), nullptr);
}

TEST_F(Index, Statistics) {
    head = make({{106, 12, 1},  {106, 12, 3},   {106, 63, 5},  {106, 99, 7},   {212, 0, 9},
                 {212, 105, 11}, {402, 9, 13},  {402, 5001, 15}, {402, 6, 17}, {406, 1, 19},
                 {406, 18, 21}, {406, 4, 23},   {5001, 0, 25}, {6000, 0, 27},  {650, 0, 29},
                 {10000, 0, 31}, {514, 0, 33},  {431, 0, 35},  {99, 0, 37},    {200001, 0, 39},
                 {110, 0, 41}});
    build();
    const IgsStatistics& s = igs_statistics;
    EXPECT_EQ(s.type_count[106 - 100], 4);
    // Form 99 counts towards the type but falls into none of the six groups checked, so 4 entities
    // give only 2 + 1 here.
    EXPECT_EQ(s.form106[1], 2);   // 11-13
    EXPECT_EQ(s.form106[5], 1);   // 63
    EXPECT_EQ(s.form106[0] + s.form106[2] + s.form106[3] + s.form106[4], 0);
    EXPECT_EQ(s.type_count[212 - 100], 2);
    EXPECT_EQ(s.form212[0], 1);
    EXPECT_EQ(s.form212[1], 1);
    EXPECT_EQ(s.type_count[402 - 100], 3);
    EXPECT_EQ(s.form402[6], 1);   // form 9
    EXPECT_EQ(s.form402[13], 1);  // 5001-9999
    EXPECT_EQ(s.type_count[406 - 100], 3);
    EXPECT_EQ(s.form406[0], 1);
    EXPECT_EQ(s.form406[16], 1);  // form 18
    // Types 5001 and 6000 share this row, while 650 and 10000 each go to a row of their own.
    EXPECT_EQ(s.type_count[IGS_STAT_ROW_5001], 2);
    EXPECT_EQ(s.type_count[IGS_STAT_ROW_600], 1);
    EXPECT_EQ(s.type_count[IGS_STAT_ROW_10000], 1);
    EXPECT_EQ(s.type_count[514 - 100], 1);
    EXPECT_EQ(s.type_count[110 - 100], 1);
    int total = 0;
    for (int32_t c : s.type_count) total += c;
    // 18 of the 21 entities are counted.
    EXPECT_EQ(total, 4 + 2 + 3 + 3 + 2 + 1 + 1 + 1 + 1);   // 431, 99 and the pseudo type not counted
}

}  // namespace
