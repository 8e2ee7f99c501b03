// Tolerances as a plug-in's start operation sets them, for the geometry tests.
#pragma once
#include <gtest/gtest.h>

#include "zarolib/numeric.h"
#include "zarolib/vectors.h"

constexpr double kLinTol = 1e-6;
constexpr double kAngTol = 1e-6;

class GeomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole global struct is saved before it is changed and TearDown puts it back, so the
        // other tests in the same program keep the tolerances they had.
        saved_ = zarotoll;
        // Value-initialising first resets the fields that are not assigned below, so nothing
        // carries over from earlier settings.
        zarotoll = V_TOLERANCE{};
        zarotoll.linear = kLinTol;
        zarotoll.angular = kAngTol;
        zarotoll.linear10 = 10 * kLinTol;
        zarotoll.knot = 0.001 * kLinTol;
        zarotoll.weight = 1e-9;
        zarotoll.thousand = 1000.0;
        zarotoll.chord_error = 1e-3;
        zarotoll.angle_error = 0.1;
        zarotoll.std_chord_error = 1e-3;
        zarotoll.std_angle_error = 0.1;
    }
    void TearDown() override { zarotoll = saved_; }

private:
    V_TOLERANCE saved_{};
};

// eps bounds each coordinate separately, so a point off by nearly eps in all three, a distance of
// about 1.7 eps, still passes.
inline void ExpectPointNear(const V_POINT& got, double x, double y, double z, double eps = 1e-9)
{
    EXPECT_NEAR(got.x, x, eps);
    EXPECT_NEAR(got.y, y, eps);
    EXPECT_NEAR(got.z, z, eps);
}

inline void ExpectVectorNear(const V_VECTOR& got, double x, double y, double z, double eps = 1e-9)
{
    EXPECT_NEAR(got.x, x, eps);
    EXPECT_NEAR(got.y, y, eps);
    EXPECT_NEAR(got.z, z, eps);
}
