/*
 * Checks how copious data (entity 106) is read as points, through two routes: a linked list and an
 * array of limited room. The fixture turns both results into vectors, so each test can compare the
 * routes on the same entity. They don't agree everywhere: some data that fills the array leaves
 * the list empty. New entities are indexed with index() before they are converted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_copious.h"

namespace {

class Copious : public cf::ConvertTest {
protected:
    // The list belongs to the caller, so the points are copied out and the nodes freed here.
    std::vector<Point3d> list(IgesEntity* e)
    {
        std::vector<Point3d> out;
        PtNode* head = copious_to_point_list(e, igs_entity_head);
        for (PtNode* n = head; n; n = n->next) out.push_back({n->x, n->y, n->z});
        pt_list_free(&head);
        return out;
    }
    std::vector<Point3d> array(IgesEntity* e, int32_t room = 16)
    {
        std::vector<Point3d> out(static_cast<size_t>(room));
        // The buffer starts with the full room, as the converter may write that many points, and
        // is then cut to the count returned.
        out.resize(static_cast<size_t>(copious_to_point_array(e, igs_entity_head, out.data(), room)));
        return out;
    }
};

}  // namespace

TEST_F(Copious, InterpretationFlagsAndForms)
{
    // The values begin with the interpretation (1 pairs with a common z, 2 triples, 3 sextuples)
    // and the number of points. In the row whose count goes beyond the list, 5 triples are
    // announced and one is there: the result is no point at all, not the one that could be read.
    struct Case {
        const char* what;
        int32_t form;
        std::vector<double> v;
        size_t array_points, list_points;
        Point3d last;
    } const cases[] = {
        {"pairs at ZT 5", 1, {1, 3, 5, 0, 0, 1, 0, 1, 1}, 3, 3, {1, 1, 5}},
        {"pairs forming a path", 11, {1, 2, -2, 0, 0, 4, 4}, 2, 2, {4, 4, -2}},
        {"triples", 12, {2, 2, 0, 0, 0, 1, 2, 3}, 2, 2, {1, 2, 3}},
        {"triples of form 1: none in the list", 1, {2, 2, 0, 0, 0, 1, 2, 3}, 2, 0, {1, 2, 3}},
        {"sextuples: the vector is not read", 13, {3, 2, 0, 0, 0, 9, 9, 9, 4, 5, 6, 9, 9, 9}, 2, 0, {4, 5, 6}},
        {"count beyond the list", 12, {2, 5, 0, 0, 0}, 0, 0, {}},
        {"unknown IP", 12, {4, 1, 0, 0, 0}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        IgesEntity* e = entity(106, c.v, 0, c.form);
        index();
        const std::vector<Point3d> a = array(e), l = list(e);
        ASSERT_EQ(a.size(), c.array_points) << c.what;
        EXPECT_EQ(l.size(), c.list_points) << c.what;
        // Calling back() on an empty vector is undefined, and several rows expect no points.
        if (!a.empty()) {
            EXPECT_EQ(cf::dist(a.back(), c.last), 0.0) << c.what;
        }
        if (!l.empty()) {
            EXPECT_EQ(cf::dist(l.back(), c.last), 0.0) << c.what;
        }
    }
    IgesEntity* e = entity(106, {1, 3, 5, 0, 0, 1, 0, 1, 1}, 0, 1);
    index();
    EXPECT_EQ(array(e, 2).size(), 2u);   // no more than the room
    // The count is that of the data, 3, whatever room an array has.
    EXPECT_EQ(copious_point_count(e), 3);
}

TEST_F(Copious, ClosedCurvesAndMatrices)
{
    IgesEntity* shut = entity(106, {1, 3, 0, 0, 0, 1, 0, 0, 0}, 0, COPIOUS_FORM_CLOSED);
    // The last point (0, 1e-6) misses the first by a millionth, and that is enough for a closing
    // point to be added: 4 points instead of 3. The entity above ends exactly where it starts and
    // gets none.
    IgesEntity* open = entity(106, {1, 3, 0, 0, 0, 1, 0, 0, 1e-6}, 0, COPIOUS_FORM_CLOSED);
    IgesEntity* m = entity(124, {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3});
    IgesEntity* moved = entity(106, {2, 1, 1, 0, 0}, 0, 12);
    // An entity refers to its matrix by sequence number, not by pointer.
    moved->matrix = m->seq;
    index();
    EXPECT_EQ(list(shut).size(), 3u);
    const std::vector<Point3d> l = list(open);
    ASSERT_EQ(l.size(), 4u);
    // The distance must be exactly zero: the added point repeats the first one.
    EXPECT_EQ(cf::dist(l.back(), l.front()), 0.0);
    // (1, 0, 0) turned a quarter about z and moved by (1, 2, 3).
    for (const std::vector<Point3d>& p : {array(moved), list(moved)}) {
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(cf::dist(p[0], {1, 3, 3}), 0.0);
    }
}
