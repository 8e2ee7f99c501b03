/*
 * Checks the 3 x 4 transformation matrices, the plane angles and the determinant used in the
 * import. A matrix is a parameter list of 12 values, row by row, with the translation in values 4,
 * 8 and 12. Composition is compared with a plain 4 x 4 product and with applying the two matrices
 * one after the other. Angles are tested at the axes and at the wrap past a full turn, where the
 * choice of branch matters.
 */
#include "igesimport/iges/igs_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "igesimport/iges/igs_index.h"

namespace {

const double PI = std::acos(-1.0);

// 4 x 4 homogeneous form of a 124 list: rows (R | T) and (0 0 0 1).
void to4(const double* l, double m[4][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = l[1 + r * 4 + c];
    m[3][0] = m[3][1] = m[3][2] = 0;
    m[3][3] = 1;
}

TEST(Matrix, ComposeAgainstHomogeneousProduct) {
    // Translation (1, 0, 0) inside, rotation of 90 degrees about z outside.
    double trans[] = {12, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
    double rot[] = {12, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    // The first argument is the outer matrix. The origin moves to (1, 0, 0) and is then turned to
    // (0, 1, 0), so the 1 ends up in element 8; with the arguments swapped it would be in element
    // 4.
    double* c = igs_matrix_compose(rot, trans);
    ASSERT_NE(c, nullptr);
    double want[] = {12, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    for (int i = 0; i <= 12; ++i) EXPECT_NEAR(c[i], want[i], 1e-15) << i;
    param_list_free(&c);

    // The fixed seed gives the same matrices on each run. They are arbitrary, not rotations, so a
    // formula that relied on orthogonal rows would fail.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int k = 0; k < 50; ++k) {
        double a[13] = {12}, b[13] = {12};
        for (int i = 1; i <= 12; ++i) {
            a[i] = u(rng);
            b[i] = u(rng);
        }
        double* ab = igs_matrix_compose(a, b);
        double ma[4][4], mb[4][4], mc[4][4];
        to4(a, ma);
        to4(b, mb);
        to4(ab, mc);
        for (int r = 0; r < 3; ++r)
            for (int cc = 0; cc < 4; ++cc) {
                double s = 0;
                for (int j = 0; j < 4; ++j) s += ma[r][j] * mb[j][cc];
                EXPECT_NEAR(mc[r][cc], s, 1e-12);
            }
        // Applying the composition equals applying inner then outer.
        double x = u(rng), y = u(rng), z = u(rng);
        double x1 = x, y1 = y, z1 = z;
        // The point is overwritten in place, so the second call starts from the result of the
        // first. The inner matrix b has to go first.
        igs_matrix_apply(x1, y1, z1, &x1, &y1, &z1, b);
        igs_matrix_apply(x1, y1, z1, &x1, &y1, &z1, a);
        double x2 = x, y2 = y, z2 = z;
        igs_matrix_apply(x2, y2, z2, &x2, &y2, &z2, ab);
        EXPECT_NEAR(x1, x2, 1e-12);
        EXPECT_NEAR(y1, y2, 1e-12);
        EXPECT_NEAR(z1, z2, 1e-12);
        // Each composition is a new list that the caller must free.
        param_list_free(&ab);
    }
    // A null operand gives null; it is not taken as the identity.
    EXPECT_EQ(igs_matrix_compose(nullptr, rot), nullptr);
    EXPECT_EQ(igs_matrix_compose(rot, nullptr), nullptr);
}

TEST(Matrix, ApplyPointsAndVectors) {
    double m[] = {12, 0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};
    // The value 9 shows that a null matrix leaves the outputs untouched, so a caller must fill
    // them beforehand.
    double x = 9, y = 9, z = 9;
    igs_matrix_apply(1, 2, 3, &x, &y, &z, nullptr);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(z, 9);
    igs_vector_apply(1, 2, 3, &x, &y, &z, nullptr);
    EXPECT_EQ(y, 9);
    igs_matrix_apply(1, 2, 3, &x, &y, &z, m);
    // Row one gives 0 * 1 - 1 * 2 + 0 * 3 + 5 = 3. The vector form below leaves out the 5 and
    // gives -2.
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(z, 10);
    igs_vector_apply(1, 2, 3, &x, &y, &z, m);
    EXPECT_EQ(x, -2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(z, 3);
    // A short list: missing values count as 0.
    double shortm[] = {4, 1, 0, 0, 2};
    // Only the first row is there, so x = 1 + 2 = 3, and the two missing rows give 0.
    igs_matrix_apply(1, 1, 1, &x, &y, &z, shortm);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
}

TEST(Matrix, EntityMatrixMustBeA124WithTwelveValues) {
    IgesEntity* head = nullptr;
    IgesEntity* m = igs_entity_new(&head);
    m->type = 124;
    m->seq = 1;
    for (int i = 0; i < 12; ++i) param_list_add(i, &m->params);
    IgesEntity* line = igs_entity_new(&head);
    line->type = 110;
    line->seq = 3;
    IgesEntity* shortm = igs_entity_new(&head);
    shortm->type = 124;
    shortm->seq = 5;
    param_list_add(1, &shortm->params);
    IgesEntity* user = igs_entity_new(&head);
    user->seq = 7;
    igs_entity_head = head;
    // The matrix lookup receives only the user entity, so its number can be resolved only once the
    // index is built.
    igs_index_entities();
    // The sign of the field is ignored. Refused are 3, a line; 5, a 124 with a single value; 0, no
    // reference; and 99, a number nobody has.
    const struct {
        int32_t field;
        bool found;
    } rows[] = {{1, true}, {-1, true}, {3, false}, {5, false}, {0, false}, {99, false}};
    for (const auto& r : rows) {
        user->matrix = r.field;
        EXPECT_EQ(igs_entity_matrix(user) != nullptr, r.found) << r.field;
    }
    igs_free_index();
    igs_free_entities(&head);
    igs_entity_head = nullptr;
}

TEST(Angles, AngleSnapsTheAxes) {
    // Tiny components count as 0: a point close to the origin gives 0, and (-1, 0.00009) lies on
    // the negative x axis. That axis gives -PI, not PI.
    const struct {
        double x, y, a;
    } rows[] = {{-1, 0, -PI},   {0, -1, -PI / 2}, {0.00005, 0.00005, 0}, {0, 1, PI / 2},
                {1, 0, 0},      {1, 1, PI / 4},   {-1, 1, 3 * PI / 4},   {-1, -1, -3 * PI / 4},
                {1, -1, -PI / 4}, {-1, 0.00009, -PI}};
    for (const auto& r : rows) EXPECT_NEAR(igs_angle(r.x, r.y), r.a, 1e-12) << r.x << "," << r.y;
    // The first pair is the corner. From (1, 1) the points (3, 1) and (1, 5) lie at 0 and 90
    // degrees, and the result is signed, second minus first.
    EXPECT_NEAR(igs_angle_between(1, 1, 3, 1, 1, 5), PI / 2, 1e-12);
    EXPECT_NEAR(igs_angle_between(0, 0, 0, 2, 2, 0), -PI / 2, 1e-12);
}

TEST(Angles, ArcAngles) {
    // An end angle not above the start gets a full turn added: -PI / 2 after 0 becomes 3 PI / 2,
    // and equal points give a whole circle. The start may stay negative, as in the last row.
    const struct {
        double x1, y1, x2, y2, s, e;
    } rows[] = {{1, 0, 0, -1, 0, 3 * PI / 2}, {1, 0, 1, 0, 0, 2 * PI}, {0, 1, 1, 0, PI / 2, 2 * PI},
                {-1, 0, 0, -1, -PI, -PI / 2}};
    for (const auto& r : rows) {
        double s, e;
        igs_arc_angles(0, 0, r.x1, r.y1, r.x2, r.y2, &s, &e);
        EXPECT_NEAR(s, r.s, 1e-12);
        EXPECT_NEAR(e, r.e, 1e-12);
    }
    double s, e;
    igs_arc_angles(5, 5, 7, 5, 5, 7, &s, &e);   // about another centre
    EXPECT_NEAR(s, 0, 1e-12);
    EXPECT_NEAR(e, PI / 2, 1e-12);
}

TEST(Determinant, AgainstKnownValues) {
    EXPECT_EQ(igs_det3(1, 0, 0, 0, 1, 0, 0, 0, 1), 1);
    EXPECT_EQ(igs_det3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24);
    EXPECT_EQ(igs_det3(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_EQ(igs_det3(0, 1, 0, 1, 0, 0, 0, 0, 1), -1);   // a swap of rows
    // Expanded along the first row: 6 * (-54) - 1 * 18 + 1 * 36 = -306.
    EXPECT_EQ(igs_det3(6, 1, 1, 4, -2, 5, 2, 8, 7), -306);
}

}  // namespace
