// A fresh model database with the kernel's hooks for each test, and small
// helpers written independently of the kernel.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cubic_oracle.h"
#include "igesimport/kernel/crv_kernel.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit_factor = 1.0;
        crv_kernel_install();
        db_Init_Tables();
    }
    void TearDown() override
    {
        crv_first_pole = 0;
        db_Free_Tables();
    }
    // Appends the points as scratch rows of table 31; the first row.
    static int32_t scratch(const std::vector<Point3d>& pts)
    {
        const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
        for (const Point3d& p : pts) EXPECT_GE(db_Create_Pole_C_Spline_Tmp(&p), 0);
        return s;
    }
    static int32_t rows31() { return db_types[DB_POLE_C_SPLINE].row_count; }
    static std::vector<Point3d> poles(int first, int n)
    {
        return std::vector<Point3d>(fdescr + first, fdescr + first + n);
    }
};

// The curve at a global parameter u in [0, N - 3].
inline Point3d bspline_at(const std::vector<Point3d>& P, double u)
{
    const int spans = static_cast<int>(P.size()) - 3;
    int i = std::min(static_cast<int>(std::floor(u)), spans - 1);
    return cubic_point(P, i, u - i);
}

inline double extent(const std::vector<Point3d>& pts)
{
    double e = 0;
    for (const Point3d& p : pts) e = std::max({e, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return e;
}

inline std::vector<Point3d> helix(int n, double r, double pitch, double step)
{
    std::vector<Point3d> pts;
    for (int k = 0; k < n; ++k)
        pts.push_back({r * std::cos(k * step), r * std::sin(k * step), pitch * k * step});
    return pts;
}
