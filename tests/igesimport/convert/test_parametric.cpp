/*
 * Tests the conversion of parametric spline curves (IGES type 112) and the making of curves from
 * poles. Helpers build a parameter list from breakpoints and power-form pieces, the fixture
 * converts it, and the stored poles are compared with the power form evaluated directly. Depending
 * on the continuity value H, a chain becomes one exact 4-pole curve per piece or a single rebuilt
 * curve within a tolerance. Results are read from the shared tables, whose rows pile up within a
 * test, so the tests note the row count before each step.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/iges/igs_reader.h"

namespace {

using Piece = std::array<double, 12>;   // AX BX CX DX AY .. DZ

// Lays the list out as the converter reads it: four leading values, N + 1 breakpoints, twelve
// coefficients a piece, then twelve terminal values. One piece makes 4 + 2 + 12 + 12 = 30 values,
// two make 43.
std::vector<double> params_112(double H, const std::vector<double>& breaks, const std::vector<Piece>& pieces)
{
    std::vector<double> v = {6, H, 3, double(pieces.size())};
    v.insert(v.end(), breaks.begin(), breaks.end());
    for (const Piece& p : pieces) v.insert(v.end(), p.begin(), p.end());
    v.insert(v.end(), 12, 0.0);   // the terminal values a file carries
    return v;
}

// The power form of piece i at t.
Point3d power_point(const std::vector<double>& breaks, const std::vector<Piece>& pieces, int i, double t)
{
    // Coefficients are relative to the start of the piece, not to the whole curve's parameter.
    const double s = t - breaks[i];
    const Piece& c = pieces[i];
    // The offset picks the axis: 0 for x, 4 for y and 8 for z, each with its four coefficients
    // from constant to cubic.
    auto f = [&](int a) { return c[a] + c[a + 1] * s + c[a + 2] * s * s + c[a + 3] * s * s * s; };
    return {f(0), f(4), f(8)};
}

// The cubic P(t) = (t, t^2 - t, 0.1 t^3) expanded at each breakpoint.
std::vector<Piece> one_cubic(const std::vector<double>& breaks)
{
    std::vector<Piece> out;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double T = breaks[i];
        // These come from putting t = T + s into the cubic. For y, (T + s)^2 - (T + s) gives T^2 -
        // T, 2T - 1 and 1; at T = 1 that is 0, 1, 1. All pieces come from one cubic, so the chain
        // is smooth at every breakpoint.
        out.push_back({T, 1, 0, 0, T * T - T, 2 * T - 1, 1, 0, 0.1 * T * T * T, 0.3 * T * T, 0.3 * T, 0.1});
    }
    return out;
}

class Parametric : public cf::ConvertTest {
protected:
    // Runs one list through the converter and returns the number of curves made. The list is freed
    // here, so tests look only at the tables afterwards.
    int convert_list(const std::vector<double>& v)
    {
        double* list = param_list_make(v.data(), int32_t(v.size()));
        char name[CNV_NAME_SIZE] = "SPL";
        const int n = igs_convert_parametric_curve(list, name, 9);
        param_list_free(&list);
        return n;
    }
    // Largest distance of 24 points a piece to the curves made from row
    // `first` on (one curve for all, or one per piece).
    static double deviation(const std::vector<double>& breaks, const std::vector<Piece>& pieces, int32_t first,
                            bool one_curve)
    {
        double worst = 0.0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::vector<Point3d> P = cf::stored_poles(first + (one_curve ? 0 : int32_t(i)));
            for (int s = 0; s <= 24; ++s) {
                // Steps 0 and 24 are the two breakpoints, so the joints between pieces are
                // measured as well as the interior.
                const double t = breaks[i] + (breaks[i + 1] - breaks[i]) * s / 24.0;
                worst = std::max(worst, cf::curve_distance(P, power_point(breaks, pieces, int(i), t)));
            }
        }
        return worst;
    }
};

}  // namespace

TEST_F(Parametric, StraightPieceHasTheLinesPoles)
{
    const Piece x_is_t = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(convert_list(params_112(2, {0, 2}, {x_is_t})), 1);
    const std::vector<Point3d> P = cf::stored_poles(0);
    ASSERT_EQ(P.size(), 4u);
    // Uniform cubic poles meet the curve's ends by (P0 + 4 P1 + P2) / 6. Here the start is (-2 + 0
    // + 2) / 6 = 0 and the end is (0 + 8 + 4) / 6 = 2, the piece's own range.
    const double want[4] = {-2, 0, 2, 4};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(P[k].x, want[k], 1e-14) << k;
        EXPECT_EQ(P[k].y, 0.0);
    }
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
}

TEST_F(Parametric, PiecesAreExactAndChainsAreRebuilt)
{
    const std::vector<double> breaks = {0, 1, 2.5, 3};
    const std::vector<Piece> pieces = one_cubic(breaks);
    // H of 0 or 1 keeps the pieces apart, while H of 2 joins three pieces into one curve. A single
    // piece has nothing to join and stays exact whatever H is.
    struct Case {
        double H;
        int pieces;
        int curves;
    } const cases[] = {{0, 3, 3}, {1, 3, 3}, {2, 3, 1}, {2, 1, 1}, {3, 1, 1}};
    for (const Case& c : cases) {
        const std::vector<double> b(breaks.begin(), breaks.begin() + c.pieces + 1);
        const std::vector<Piece> p(pieces.begin(), pieces.begin() + c.pieces);
        const int32_t first = db_types[DB_C_SPLINE].row_count;
        ASSERT_EQ(convert_list(params_112(c.H, b, p)), c.curves) << c.H << " " << c.pieces;
        ASSERT_EQ(db_types[DB_C_SPLINE].row_count, first + c.curves);
        if (c.curves == c.pieces) {
            // Each piece is its own exact 4-pole curve: size 3, so 3e-9.
            for (int i = 0; i < c.pieces; ++i) EXPECT_EQ(cf::stored_poles(first + i).size(), 4u);
            EXPECT_LE(deviation(b, p, first, false), 3e-9) << c.H;
        } else {
            EXPECT_TRUE(psp_check_passed);
            EXPECT_LE(deviation(b, p, first, true), 0.001) << c.H;
        }
    }
    // Equal counts mean that no working pole rows were left pending after the conversions.
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, db_types[DB_POLE_C_SPLINE].confirmed);
}

TEST_F(Parametric, RebuildWritesExactlyThePointsAskedFor)
{
    // k points a piece, counted by index: q = n k + 1 whatever k is.
    const std::vector<double> breaks = {0, 1, 2, 3.5};
    const std::vector<Piece> pieces = one_cubic(breaks);
    // The matrix is read directly further down to make the piece poles, so it has to be filled
    // first.
    psp_fill_curve_matrix();
    struct Case {
        int32_t n, q;
    } const cases[] = {{1, 11}, {1, 101}, {1, 201}, {1, 1021}, {3, 31}, {3, 304}, {2, 201}};
    for (const Case& c : cases) {
        const int32_t s = db_types[DB_POLE_C_SPLINE].row_count;
        for (int32_t i = 0; i < c.n; ++i) {
            // The piece poles of the chain, four a piece.
            const double d = breaks[i + 1] - breaks[i];
            for (int r = 0; r < 4; ++r) {
                double xyz[3];
                for (int a = 0; a < 3; ++a) {
                    // Scaling by powers of the piece length d moves the parameter from 0..d to
                    // 0..1, which the matrix expects. The third piece has d = 1.5, so its factors
                    // are 1, 1.5, 2.25 and 3.375.
                    const double co[4] = {pieces[i][4 * a], pieces[i][4 * a + 1] * d, pieces[i][4 * a + 2] * d * d,
                                          pieces[i][4 * a + 3] * d * d * d};
                    xyz[a] = 0;
                    for (int k = 0; k < 4; ++k) xyz[a] += psp_curve_matrix[r][k] * co[k];
                }
                const Point3d p = {xyz[0], xyz[1], xyz[2]};
                ASSERT_GE(db_Create_Pole_C_Spline_Tmp(&p), 0);
            }
        }
        // Interpolating q points takes q + 2 poles. Three pieces at k = 101 give q = 304 and 306
        // poles.
        EXPECT_EQ(crv_rebuild_segments_fixed(s, c.q, c.n), c.q + 2) << c.n << " " << c.q;
        // Here the routine picks k itself, so the count is n k + 3, and taking off 3 must leave a
        // whole number of samples for each piece.
        const int m = crv_rebuild_segments(s, c.n);
        EXPECT_EQ((m - 3) % c.n, 0) << m;
        EXPECT_EQ(m - 3, c.n * psp_last_samples_per_piece);
        // Setting the count back drops this case's rows, so the next chain starts at the same row.
        db_types[DB_POLE_C_SPLINE].row_count = s;
    }
}

TEST_F(Parametric, BadChainsMakeNothing)
{
    const std::vector<double> breaks = {0, 1, 2};
    const std::vector<Piece> pieces = one_cubic(breaks);
    // The list is valid as built, with breakpoints at indices 4 to 6 and coefficients from 7. Each
    // case then breaks one thing: index 5 turns the breakpoints into 0, -1, 2, and index 10 is the
    // first piece's cubic x coefficient.
    std::vector<double> v = params_112(2, breaks, pieces);
    struct Case {
        const char* what;
        std::vector<double> values;
    } cases[] = {
        {"no piece", v},
        {"decreasing breakpoints", v},
        {"a value not finite", v},
        {"count beyond its list", std::vector<double>(v.begin(), v.begin() + 20)},
        {"too many pieces", v},
    };
    cases[0].values[3] = 0;
    cases[1].values[5] = -1;
    cases[2].values[10] = HUGE_VAL;
    cases[4].values[3] = 1023;
    for (const Case& c : cases) {
        EXPECT_EQ(convert_list(c.values), 0) << c.what;
        EXPECT_EQ(db_types[DB_C_SPLINE].row_count, 0) << c.what;
    }
}

TEST_F(Parametric, CurvesFromPoles)
{
    const Point3d p[5] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}};
    EXPECT_EQ(crv_create_from_points(p, 0), 0);
    ASSERT_EQ(crv_create_from_points(p, 5), 1);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, 0));
    EXPECT_EQ(c->kind, 10);
    EXPECT_EQ(c->pole_count, 5);
    // The box: x runs from (0 + 4 + 2)/6 to (2 + 12 + 4)/6.
    EXPECT_FLOAT_EQ(c->box.min[0], 1.0f);
    EXPECT_FLOAT_EQ(c->box.max[0], 3.0f);
    const int32_t row = crv_create_from_points_tmp(p, 4);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 1);   // left pending
    // The poles are passed through the shared fdescr buffer this time. The call confirms its own
    // row and the pending one before it, which takes the count from 1 to 3.
    for (int k = 0; k < 4; ++k) fdescr[k] = p[k];
    EXPECT_EQ(crv_create_from_fdescr(4), 2);
    EXPECT_EQ(db_types[DB_C_SPLINE].confirmed, 3);
}
