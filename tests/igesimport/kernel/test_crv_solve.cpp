#include <cfloat>
#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_solve.h"
#include "kernel_fixture.h"

namespace {

class Solve : public KernelTest {};

void set_system(int n, const std::vector<double>& rows)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= n; ++c) newton_jac[r][c] = rows[r * (n + 1) + c];
}

}  // namespace

TEST_F(Solve, NewtonStepMovesClampsAndRefuses)
{
    struct Case {
        double x0;
        int answer;
        double x1;
    } const cases[] = {
        {0.2, 1, 0.7},     // coefficient 2, right side 1: a step of 0.5
        {0.55, 1, 1.01},   // 1.05 is clamped
        {0.7, 0, 1.2},     // 1.2 has diverged (left at the iterate)
        {-0.58, 1, -0.08}, // inside the diverged margin: clamped to -0.01
    };
    for (const Case& c : cases) {
        newton_x[0] = c.x0;
        set_system(1, {2, 1});
        EXPECT_EQ(newton_solve_step(1), c.answer) << c.x0;
        EXPECT_NEAR(newton_x[0], c.x1 < -0.01 ? -0.01 : c.x1, 1e-15) << c.x0;
    }
}

TEST_F(Solve, NewtonStepSolvesWithRowExchanges)
{
    // A zero first pivot forces an exchange; the step is checked by
    // multiplying back.
    const int n = 6;
    std::vector<double> a = {0, 2, 1, 0, 3, 1,  0.01,
                             4, 1, 0, 2, 0, 1,  0.02,
                             1, 0, 5, 1, 1, 0, -0.03,
                             0, 3, 1, 6, 0, 2,  0.04,
                             2, 1, 0, 1, 7, 1, -0.05,
                             1, 1, 1, 1, 1, 9,  0.06};
    set_system(n, a);
    for (int k = 0; k < n; ++k) newton_x[k] = 0.5;
    ASSERT_EQ(newton_solve_step(n), 1);
    for (int r = 0; r < n; ++r) {
        double lhs = 0;
        for (int c = 0; c < n; ++c) lhs += a[r * (n + 1) + c] * (newton_x[c] - 0.5);
        EXPECT_NEAR(lhs, a[r * (n + 1) + n], 1e-15);
    }
}

TEST_F(Solve, NewtonStepRefusesSingularAndNonFiniteSystems)
{
    const std::vector<std::vector<double>> bad = {
        {1, 1, 1, 1, 1, 1},                 // singular
        {NAN, 0, 1, 0, 1, 1},               // a NaN entry
        {1, 0, INFINITY, 0, 1, 1},          // an infinite right side
        {1e-300, 0, 1e300, 0, 1, 0},        // a step that overflows
    };
    for (const auto& rows : bad) {
        newton_x[0] = newton_x[1] = 0.25;
        set_system(2, rows);
        EXPECT_EQ(newton_solve_step(2), 0);
        EXPECT_EQ(newton_x[0], 0.25);   // untouched
        EXPECT_EQ(newton_x[1], 0.25);
    }
    EXPECT_EQ(newton_solve_step(0), 0);
    EXPECT_EQ(newton_solve_step(7), 0);
}
