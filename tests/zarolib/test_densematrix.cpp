/*
 * Checks a dense matrix type against systems, determinants and products small enough to work out
 * by hand. A fixture swaps the global tolerance for a tight one and puts it back afterwards, and a
 * row-by-row builder supplies the inputs. A linear system is one matrix with its right-hand sides
 * in the extra columns; it is eliminated in place first, then back-substituted into a separate
 * result matrix. Elimination, inversion and multiplication report 1 for success and 0 for failure.
 */
#include "zarolib/densematrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/plugin/diag.h"
#include "zarolib/numeric.h"

namespace {

class DenseMatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tolerance is a process-wide global, so it is saved here and restored in TearDown;
        // otherwise 1e-9 would leak into tests that run later.
        saved = zarotoll;
        zarotoll.linear = 1e-9;
    }
    void TearDown() override { zarotoll = saved; }
    V_TOLERANCE saved;
};

// Fills row by row: with c = 5 the seventh value (i = 6) lands in row 1, column 1. The list length
// is not compared with r * c, so callers must pass exactly that many values.
DenseMatrix make(int r, int c, std::initializer_list<double> values)
{
    DenseMatrix m(r, c);
    int i = 0;
    for (double v : values) {
        m.set(i / c, i % c, v);
        ++i;
    }
    return m;
}

TEST_F(DenseMatrixTest, SolvesSystemsAgainstHandSolutions)
{
    // 2x + y = 5, x + 3y = 10  ->  x = 1, y = 3 (three right-hand sides: 1, 2 and 0 times it).
    DenseMatrix a = make(2, 5, {2, 1, 5, 10, 0, 1, 3, 10, 20, 0});
    ASSERT_EQ(a.eliminate(), 1);
    // One row per unknown and one column per right-hand side, so x.get(1, 2) would be y for the
    // third.
    DenseMatrix x(2, 3);
    ASSERT_EQ(a.back_substitute(x), 1);
    EXPECT_NEAR(x.get(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(x.get(1, 0), 3.0, 1e-12);
    EXPECT_NEAR(x.get(0, 1), 2.0, 1e-12);
    EXPECT_NEAR(x.get(1, 1), 6.0, 1e-12);
    EXPECT_EQ(x.get(0, 2), 0.0);

    // One equation: the right-hand sides divided by the coefficient.
    DenseMatrix one = make(1, 4, {4, 8, 2, -4});
    ASSERT_EQ(one.eliminate(), 1);
    DenseMatrix x1(1, 3);
    one.back_substitute(x1);
    EXPECT_EQ(x1.get(0, 0), 2.0);
    EXPECT_EQ(x1.get(0, 1), 0.5);
    EXPECT_EQ(x1.get(0, 2), -1.0);

    // A zero first pivot is solved by exchanging rows: y = 2, x = 3.
    DenseMatrix swap = make(2, 5, {0, 1, 2, 0, 0, 1, 1, 5, 0, 0});
    ASSERT_EQ(swap.eliminate(), 1);
    DenseMatrix xs(2, 3);
    swap.back_substitute(xs);
    EXPECT_NEAR(xs.get(0, 0), 3.0, 1e-12);
    EXPECT_NEAR(xs.get(1, 0), 2.0, 1e-12);
}

TEST_F(DenseMatrixTest, SingularSystemsFail)
{
    // Zero column on and below the diagonal.
    DenseMatrix a = make(2, 5, {0, 1, 1, 1, 1, 0, 2, 1, 1, 1});
    EXPECT_EQ(a.eliminate(), 0);
    // Dependent rows: only the last pivot vanishes.
    DenseMatrix b = make(2, 5, {1, 2, 1, 1, 1, 2, 4, 1, 1, 1});
    EXPECT_EQ(b.eliminate(), 0);
    DenseMatrix z = make(1, 4, {0, 1, 1, 1});
    EXPECT_EQ(z.eliminate(), 0);
}

TEST_F(DenseMatrixTest, AccessorsAndBounds)
{
    DenseMatrix m(2, 2);
    // set returns the value it replaces: 0 from the new matrix, then 4.
    EXPECT_EQ(m.set(1, 1, 4.0), 0.0);
    EXPECT_EQ(m.set(1, 1, 5.0), 4.0);
    EXPECT_EQ(m.get(2, 0), 0.0);  // reported, 0
    EXPECT_EQ(m.get(0, -1), 0.0);
    EXPECT_EQ(m.set(0, 2, 1.0), 0.0);
    DenseMatrix bad(0, 3);
    EXPECT_EQ(bad.row_count(), 0);
    EXPECT_EQ(bad.get(0, 0), 0.0);
    m.resize(3, 1);
    EXPECT_EQ(m.row_count(), 3);
    EXPECT_EQ(m.get(2, 0), 0.0);
}

TEST_F(DenseMatrixTest, DeterminantAndInverse)
{
    // One row exchange turns this into the identity, and the exchange flips the sign.
    EXPECT_EQ(make(2, 2, {0, 1, 1, 0}).determinant(), -1.0);
    EXPECT_EQ(make(2, 2, {1, 2, 0, 0}).determinant(), 0.0);
    // Cofactor expansions by hand: 2(6 - 2) + (1 - 3) = 6; -2(3) + 1 = -5 (zero first pivot).
    EXPECT_NEAR(make(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}).determinant(), 6.0, 1e-12);
    EXPECT_NEAR(make(3, 3, {0, 2, 1, 1, 0, 0, 0, 1, 3}).determinant(), -5.0, 1e-12);
    DenseMatrix d = make(2, 2, {2, 0, 0, 4});
    ASSERT_EQ(d.invert(), 1);
    EXPECT_EQ(d.get(0, 0), 0.5);
    EXPECT_EQ(d.get(1, 1), 0.25);
    EXPECT_EQ(d.get(0, 1), 0.0);
    // Inverse of a full 3 x 3 checked by its product with the original.
    DenseMatrix a = make(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2});
    // invert overwrites its matrix, so a copy is inverted and a stays available for the product.
    DenseMatrix inv(a);
    ASSERT_EQ(inv.invert(), 1);
    DenseMatrix id(3, 3);
    ASSERT_EQ(a.multiply(inv, id), 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(id.get(i, j), i == j ? 1.0 : 0.0, 1e-12);
    DenseMatrix s = make(2, 2, {1, 2, 2, 4});
    EXPECT_EQ(s.invert(), 0);
    // A failed inversion must leave this element at its input value.
    EXPECT_EQ(s.get(1, 1), 4.0);
}

TEST_F(DenseMatrixTest, ProductsTransposeMinor)
{
    DenseMatrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    DenseMatrix b = make(3, 2, {7, 8, 9, 10, 11, 12});
    DenseMatrix c(2, 2);
    ASSERT_EQ(a.multiply(b, c), 1);
    // 1 * 7 + 2 * 9 + 3 * 11 = 58.
    EXPECT_EQ(c.get(0, 0), 58.0);
    EXPECT_EQ(c.get(1, 1), 154.0);
    DenseMatrix wrong(3, 2);
    // The 9 is a marker: a 2 x 2 product does not fit a 3 x 2 target, and the refused call must
    // not write to it.
    wrong.set(0, 0, 9.0);
    EXPECT_EQ(a.multiply(b, wrong), 0);
    EXPECT_EQ(wrong.get(0, 0), 9.0);
    DenseMatrix* p = a.product(b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get(0, 1), 64.0);
    DenseMatrix t(3, 2);
    t.transpose(a);
    EXPECT_EQ(t.get(2, 1), 6.0);
    DenseMatrix m(1, 2);
    // Dropping row 0 and column 1 of a leaves 4 and 6.
    a.minor(0, 1, m);
    EXPECT_EQ(m.get(0, 0), 4.0);
    EXPECT_EQ(m.get(0, 1), 6.0);
    DenseMatrix i3(3, 3);
    i3.set_identity();
    EXPECT_EQ(i3.get(2, 2), 1.0);
    EXPECT_EQ(i3.get(0, 2), 0.0);
}

}  // namespace
