// A matrix stack with its default view, for the view, output and clipping tests.
// The screen limits are process-wide: every test starts from their state at load.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom_tolerance.h"
#include "zarolib/matrix.h"

class ViewTest : public GeomTest {
protected:
    void SetUp() override
    {
        GeomTest::SetUp();
        matst_reset_view_limits();
        ASSERT_EQ(matst_init(&st), 0);
    }
    void TearDown() override
    {
        matst_free(&st);
        matst_reset_view_limits();
        GeomTest::TearDown();
    }

    V_MATRIXSTACK st{};
};

// The pieces an output function received, in order.
struct Piece {
    V_SUNION u;
    short status;
};
inline std::vector<Piece> g_pieces;
inline void collect(V_SUNION* u, short status) { g_pieces.push_back({*u, status}); }

class PieceTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        g_pieces.clear();
    }
};

// An independent camera frame: z from the target to the eye, y the up vector
// made perpendicular to it, x = y cross z.
struct HandFrame {
    V_POINT eye;
    double x[3], y[3], z[3];
    double distance;

    HandFrame(V_POINT e, V_POINT t, V_VECTOR up) : eye(e)
    {
        const double d[3] = {e.x - t.x, e.y - t.y, e.z - t.z};
        distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i) z[i] = d[i] / distance;
        const double u[3] = {up.x, up.y, up.z};
        const double uz = u[0] * z[0] + u[1] * z[1] + u[2] * z[2];
        double n = 0;
        for (int i = 0; i < 3; ++i) {
            y[i] = u[i] - uz * z[i];
            n += y[i] * y[i];
        }
        n = std::sqrt(n);
        for (int i = 0; i < 3; ++i) y[i] /= n;
        x[0] = y[1] * z[2] - y[2] * z[1];
        x[1] = y[2] * z[0] - y[0] * z[2];
        x[2] = y[0] * z[1] - y[1] * z[0];
    }
    V_POINT to_eye(V_POINT p) const
    {
        const double v[3] = {p.x - eye.x, p.y - eye.y, p.z - eye.z};
        return {v[0] * x[0] + v[1] * x[1] + v[2] * x[2], v[0] * y[0] + v[1] * y[1] + v[2] * y[2],
                v[0] * z[0] + v[1] * z[1] + v[2] * z[2]};
    }
    V_POINT to_world(V_POINT e) const
    {
        return {eye.x + e.x * x[0] + e.y * y[0] + e.z * z[0], eye.y + e.x * x[1] + e.y * y[1] + e.z * z[1],
                eye.z + e.x * x[2] + e.y * y[2] + e.z * z[2]};
    }
};
