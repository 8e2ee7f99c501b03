// The orientation byte of surface splines against the mean of unit normals
// computed here from the poles by the bicubic tensor product.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "igesimport/iges/igs_orient.h"
#include "igesimport/modeldb/db.h"
#include "../kernel/test_surf_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;

// A net of nu x nv poles from a map of (i, j).
int32_t make_net(int nu, int nv, const std::function<Point3d(int, int)>& f)
{
    // The spline refers to its poles by first row and counts, so this must be read before any pole
    // is added, and nothing else may add poles in between. The inner loop runs over v, so pole (i,
    // j) is row first + i * nv + j.
    const int32_t first = db_types[DB_POLE_S_SPLINE].row_count;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const Point3d p = f(i, j);
            db_Create_Pole_S_Spline_Tmp(&p.x);
        }
    const int32_t row = db_Create_S_Spline_Tmp(13, int16_t(nu), int16_t(nv), first, nullptr);
    db_Confirm_All_Tmp();
    return row;
}

// Mean z of the unit normals at u, v in {0, 0.5, 1}, from the poles.
double mean_normal_z(int32_t row)
{
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row));
    Net n{s->nu, s->nv, {}};
    for (int k = 0; k < s->nu * s->nv; ++k)
        n.p.push_back(*static_cast<const Point3d*>(db_row(DB_POLE_S_SPLINE, s->first_pole + k)));
    double sum = 0;
    for (double U : {0.0, 0.5, 1.0})
        for (double V : {0.0, 0.5, 1.0}) {
            // A cubic direction with n poles has n - 3 spans, so 7 poles give a range of 0 to 4,
            // and U = 0.5 becomes u = 2.
            const double u = U * (n.nu - 3), v = V * (n.nv - 3);
            const Point3d c = cross3(net_eval(n, u, v, 1, 0), net_eval(n, u, v, 0, 1));
            // Dividing by the length gives steep and flat places the same weight. It needs a
            // normal that is not zero, which the nets below provide.
            sum += c.z / len3(c);
        }
    return sum / 9;
}

uint8_t byte(int32_t row)
{
    // The result is not returned but stored in the record's flag, so the row is read after the
    // call.
    surface_orientation(row, DB_S_SPLINE);
    return static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row))->flag;
}

class Orient : public ::testing::Test {
protected:
    void SetUp() override { db_Init_Tables(); }
    void TearDown() override { db_Free_Tables(); }
};

}  // namespace

TEST_F(Orient, ByteFollowsTheMeanNormal)
{
    // An expected value of -1 means that the answer is taken from the computed mean instead of
    // being given by hand.
    struct Case {
        const char* what;
        int nu, nv;
        std::function<Point3d(int, int)> f;
        int expected;
    };
    // A plane tilted by an angle has a unit normal whose z is the cosine of that angle: about
    // 0.087 at 85 degrees, inside the 0.1 band, and 0.174 at 80 degrees, outside it.
    const double t85 = std::tan(85 * PI / 180), t80 = std::tan(80 * PI / 180);
    // Which of i and j drives x decides the side. With x = j and y = i the u direction is +y and v
    // is +x, so their cross product points down and the byte is 1. Negating y turns it up again
    // and gives 0.
    const Case cases[] = {
        {"flat, normal down", 5, 4, [](int i, int j) { return Point3d{double(j), double(i), 0}; }, 1},
        {"flat, u reversed", 5, 4, [](int i, int j) { return Point3d{double(j), -double(i), 0}; }, 0},
        {"vertical", 4, 6, [](int i, int j) { return Point3d{double(i), 0, double(j)}; }, 0},
        // Tilted by 85 degrees from the vertical: mean z about 0.087.
        {"tilted 85", 4, 4, [=](int i, int j) { return Point3d{double(i), double(j), -t85 * i}; }, 0},
        {"tilted 80, down", 4, 4, [=](int i, int j) { return Point3d{double(j), double(i), -t80 * j}; }, 1},
        {"dome, up", 7, 7,
         [](int i, int j) {
             const double x = i - 3.0, y = j - 3.0;
             return Point3d{x, y, -0.3 * (x * x + y * y)};
         },
         -1},
        {"saddle", 7, 7,
         [](int i, int j) {
             // Exchanging x and y makes the normal point down, so the mean is about -0.5 and the
             // byte should be 1.
             const double x = i - 3.0, y = j - 3.0;
             return Point3d{y, x, 0.4 * (x * x - y * y)};
         },
         -1},
    };
    for (const Case& c : cases) {
        const int32_t row = make_net(c.nu, c.nv, c.f);
        const double mean = mean_normal_z(row);
        // Only a mean below -0.1 gives 1. Upward surfaces and nearly vertical ones share 0, so the
        // byte alone cannot tell them apart.
        const int want = c.expected >= 0 ? c.expected : (std::fabs(mean) <= 0.1 ? 0 : mean < 0 ? 1 : 0);
        // This checks the hand-written value against the mean, so a mistake in the table shows up
        // separately from a wrong byte. Means within 0.1 of zero are left out, as their sign does
        // not decide.
        if (c.expected >= 0 && std::fabs(mean) > 0.1) {
            EXPECT_EQ(want, mean < 0 ? 1 : 0) << c.what << " " << mean;
        }
        EXPECT_EQ(byte(row), want) << c.what << " mean " << mean;
    }
    // Not a surface spline: nothing.
    surface_orientation(99999, DB_S_SPLINE);
}
