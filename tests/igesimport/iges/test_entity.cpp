/*
 * Checks the list helpers that entities are built from: parameter and integer lists that keep
 * their count in element 0, linked lists of points and numbers, and the entity list itself. The
 * parameter readers are given negative, NaN, oversized and out-of-range counts and must refuse
 * them, storing 0 as the result. The last test builds entities that share storage, frees the list
 * once and compares the heap's live blocks with a figure taken at the start.
 */
#include "igesimport/iges/igs_entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "igesimport/iges/igs_index.h"
#include "igesimport/support/lib_alloc.h"
#include "platform/igs/heap.h"

namespace {

TEST(ParamList, AddAndConcat) {
    double* l = nullptr;
    param_list_add(4.5, &l);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l[0], 1.0);
    EXPECT_EQ(l[1], 4.5);
    param_list_add(-1.0, &l);
    EXPECT_EQ(l[0], 2.0);
    EXPECT_EQ(l[1], 4.5);
    EXPECT_EQ(l[2], -1.0);
    double other[] = {3, 7, 8, 9};
    // The count element of the second list is not copied as a value: 2 values plus 3 give 5, and 7
    // lands in element 3.
    param_list_concat(&l, other);
    ASSERT_EQ(param_count(l), 5);
    EXPECT_EQ(l[3], 7);
    EXPECT_EQ(l[5], 9);
    param_list_concat(&l, nullptr);
    EXPECT_EQ(param_count(l), 5);
    param_list_free(&l);
    EXPECT_EQ(l, nullptr);
}

TEST(ParamList, CheckedAccess) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The count is 6, so element 6 is the last valid one. Index 7 lies past the array as well as
    // the count, and index 0 is the count itself, not a value.
    double l[] = {6, 3, -1, 2.7, 1e12, nan, 0};
    double v;
    EXPECT_TRUE(param_get(l, 1, &v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(param_get(l, 0, &v));
    EXPECT_FALSE(param_get(l, 7, &v));
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(param_get(nullptr, 1, &v));
    EXPECT_EQ(param_value(l, 99), 0.0);
    EXPECT_EQ(param_count(nullptr), 0);
    double bad_count[] = {-5, 1};
    EXPECT_EQ(param_count(bad_count), 0);

    // A stored count is truncated, so 2.7 gives 2, and 0 is a valid count. Refused are -1, 1e12,
    // NaN, 3 against a maximum of 2, and an index past the list.
    const struct {
        int32_t index;
        int32_t max;
        bool ok;
        int32_t value;
    } counts[] = {{1, 100, true, 3}, {2, 100, false, 0}, {3, 100, true, 2}, {4, 100, false, 0},
                  {5, 100, false, 0}, {6, 100, true, 0}, {1, 2, false, 0}, {9, 100, false, 0}};
    for (const auto& c : counts) {
        // The start value -7 proves that a refusal writes 0 instead of leaving the output alone.
        int32_t n = -7;
        EXPECT_EQ(param_count_at(l, c.index, c.max, &n), c.ok) << c.index;
        EXPECT_EQ(n, c.value) << c.index;
    }

    // Members that must lie inside the list: N at value 1, N values from 2.
    double group[] = {4, 3, 11, 12, 13};
    int32_t n;
    EXPECT_TRUE(param_member_count(group, 1, 2, 1, &n));
    EXPECT_EQ(n, 3);
    // Three values from value 2 would end at value 4, but this list has only 3.
    double short_group[] = {3, 3, 11, 12};
    EXPECT_FALSE(param_member_count(short_group, 1, 2, 1, &n));
    double pairs[] = {5, 2, 1, 1, 2, 2};   // two points of 2 values from value 2
    EXPECT_TRUE(param_member_count(pairs, 1, 2, 2, &n));
    // N is the largest 32-bit integer, so N times 3 does not fit in 32 bits. The size test must
    // still refuse it.
    double huge[] = {2, 2147483647.0, 1};
    EXPECT_FALSE(param_member_count(huge, 1, 2, 3, &n));
    EXPECT_EQ(n, 0);
}

TEST(IntList, AddAndContains) {
    int32_t* l = nullptr;
    EXPECT_FALSE(int_list_contains(3, l));
    int_list_add(3, &l);
    int_list_add(-7, &l);
    EXPECT_EQ(l[0], 2);
    EXPECT_TRUE(int_list_contains(3, l));
    EXPECT_TRUE(int_list_contains(-7, l));
    EXPECT_FALSE(int_list_contains(4, l));
    int_list_free(&l);
}

TEST(NodeLists, AppendLastAndFree) {
    EXPECT_EQ(pt_list_last(nullptr), nullptr);
    PtNode* pts = nullptr;
    pt_list_append(&pts, 1, 2, 3);
    pt_list_append(&pts, 4, 5, 6);
    ASSERT_NE(pt_list_last(pts), nullptr);
    EXPECT_EQ(pt_list_last(pts)->z, 6);
    EXPECT_EQ(pts->x, 1);
    pt_list_free(&pts);
    EXPECT_EQ(pts, nullptr);
    DblNode* d = nullptr;
    dbl_list_append(&d, 1.5);
    dbl_list_append(&d, 2.5);
    EXPECT_EQ(d->next->value, 2.5);
    dbl_list_free(&d);
    EXPECT_EQ(d, nullptr);
}

TEST(EntityList, OrderAndRelease) {
    size_t blocks = igs_heap_live_blocks();
    IgesEntity* head = nullptr;
    IgesEntity* a = igs_entity_new(&head);
    EXPECT_EQ(head, a);
    IgesEntity* tail = a;
    IgesEntity* b = igs_entity_append(&head, &tail);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(tail, b);
    // This call is given only the head, yet the new entity must land behind b, at the end of the
    // list.
    IgesEntity* c = igs_entity_new(&head);
    EXPECT_EQ(b->next, c);
    igs_entity_link(nullptr, &head);
    EXPECT_EQ(c->next, nullptr);

    // A split 126 and two pieces sharing its parameters and label.
    a->type = IGS_BSPLINE_SPLIT;
    param_list_add(1.0, &a->params);
    a->label = s_lib_strdup("CURVE", "test");
    param_list_add(7.0, &a->second);
    for (int i = 0; i < 2; ++i) {
        IgesEntity* piece = igs_entity_new(&head);
        piece->type = IGS_BSPLINE_PIECE;
        // The pieces borrow the parameters and label of a, while second is their own. Freeing each
        // entity by itself would release the shared blocks three times.
        piece->params = a->params;
        piece->label = a->label;
        param_list_add(0.5 * i, &piece->second);
    }
    // An entity whose parameter slot holds a double list.
    b->type = IGS_DOUBLE_LIST_SLOT;
    DblNode* d = nullptr;
    dbl_list_append(&d, 1.0);
    dbl_list_append(&d, 2.0);
    // The slot really holds the first node of a linked list, so the type must tell the release
    // code to walk nodes instead of freeing one block.
    b->params = reinterpret_cast<double*>(d);
    int_list_add(5, &c->level_list);

    igs_free_entities(&head);   // the sanitizer sees any double release
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(igs_heap_live_blocks(), blocks);
    igs_free_entities(&head);
}

}  // namespace
