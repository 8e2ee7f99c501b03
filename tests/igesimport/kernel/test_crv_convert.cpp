/*
 * Tests the operations built on the curve kernel: moving points, boxes and poles between model
 * frames, cutting and resampling curves, trimming stored elements and asking for points, radii and
 * parameters. Most of them meet in the shared buffer fdescr, where a call leaves its poles from
 * crv_first_pole on and their number in crv_pole_count. The next call may overwrite them, so the
 * tests copy poles out before going on. The expected values come from matrices and spline formulas
 * written out in the tests and their helpers, not from the kernel.
 */
#include <cmath>
#include <vector>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/kernel/crv_solve.h"
#include "kernel_fixture.h"

namespace {

class Convert : public KernelTest {
protected:
    void TearDown() override
    {
        // The current model is a global that selects the target frame; -1 is the world. Without
        // this reset the next test would get its points in the frame of a model that no longer
        // exists.
        db_current_model = -1;
        KernelTest::TearDown();
    }
};

// 4 x 4 matrices written out here: row by row, column vectors.
struct M4 {
    // Entry (r, k) is m[r * 4 + k], so the translation sits in m[3], m[7] and m[11].
    double m[16];
};

// For column vectors mul(a, b) applies b first and then a. The result has to start at zero because
// the loops add into it.
M4 mul(const M4& a, const M4& b)
{
    M4 c{};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) c.m[r * 4 + k] += a.m[r * 4 + j] * b.m[j * 4 + k];
    return c;
}

// The fourth coordinate is 1 so that the translation counts. The bottom row is not used, which is
// right for the rotations with translation built here.
Point3d apply(const M4& a, const Point3d& p)
{
    const double v[4] = {p.x, p.y, p.z, 1.0};
    double o[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) o[r] += a.m[r * 4 + k] * v[k];
    return {o[0], o[1], o[2]};
}

// Rotation by angle about z, then a translation.
M4 placement(double angle, double tx, double ty, double tz)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {{c, -s, 0, tx, s, c, 0, ty, 0, 0, 1, tz, 0, 0, 0, 1}};
}

// The inverse of a rotation about z with a translation.
M4 inverse_placement(double angle, double tx, double ty, double tz)
{
    // The rotation is transposed and the translation becomes minus that transpose times the old
    // one. A quarter turn with a shift of (10, 0, 0) takes (10, 4, 0) back to (4, 0, 0).
    const double c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0, -(c * tx + s * ty), -s, c, 0, -(-s * tx + c * ty), 0, 0, 1, -tz, 0, 0, 0, 1}};
}

// The tolerance holds for each coordinate by itself, not for the distance; 0.0 demands equal
// values.
void expect_near(const Point3d& a, const Point3d& b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST_F(Convert, ModelTransformIsTheMatrixProduct)
{
    const M4 la = placement(0.3, 1, 2, 3), lb = placement(-1.1, -4, 0.5, 2);
    const int32_t a = db_Create_Model_Tmp(la.m, -1, nullptr);
    // B hangs below A, so its matrix leads into A's frame and only la * lb leads into the world.
    const int32_t b = db_Create_Model_Tmp(lb.m, a, nullptr);
    ASSERT_GE(b, 0);
    const std::vector<Point3d> src = {{1, 0, 0}, {0, 2, -1}, {3.5, -2, 7}};
    struct Case {
        // Points given in the frame of m are wanted in the frame of current. placement(0, 0, 0, 0)
        // is the identity.
        int32_t current, m;
        M4 expected;
    } const cases[] = {
        {-1, b, mul(la, lb)},                              // B's frame into the world
        {-1, a, la},
        {a, b, lb},                                        // B's frame into A's
        {a, -1, inverse_placement(0.3, 1, 2, 3)},          // the world into A's
        {-1, 99, placement(0, 0, 0, 0)},                   // no such Model: identity
        {b, b, placement(0, 0, 0, 0)},                     // the current model itself
        {-1, -1, placement(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        db_current_model = c.current;
        std::vector<Point3d> pts = src;
        // The points are changed in place, which is why each case starts from a new copy of src.
        model_transform_points(c.m, static_cast<int16_t>(pts.size()), pts.data());
        for (size_t k = 0; k < pts.size(); ++k) expect_near(pts[k], apply(c.expected, src[k]), 1e-12);
    }
    // The box of the eight transformed corners; an empty box stays empty.
    db_current_model = -1;
    const FloatBox box = {{0, 0, 0}, {1, 1, 1}};
    FloatBox out;
    model_transform_box(&out, &box, a);
    const M4 r = placement(0.3, 1, 2, 3);
    // After the turn x is x cos 0.3 - y sin 0.3 + 1, smallest at corner (0, 1) with about 0.704
    // and largest at corner (1, 0) with about 1.955. Transforming just the two corners of the box
    // would miss both.
    const Point3d c1 = apply(r, {0, 1, 0}), c2 = apply(r, {1, 0, 0});
    EXPECT_FLOAT_EQ(out.min[0], static_cast<float>(c1.x));
    EXPECT_FLOAT_EQ(out.max[0], static_cast<float>(c2.x));
    EXPECT_FLOAT_EQ(out.min[2], 3.0f);
    FloatBox empty, got;
    box_init(&empty);
    model_transform_box(&got, &empty, a);
    EXPECT_TRUE(box_is_empty(&got));
}

TEST_F(Convert, PolesLoadInTheCurrentModelsFrame)
{
    const M4 la = placement(M_PI / 2, 10, 0, 0);
    const int32_t a = db_Create_Model_Tmp(la.m, -1, nullptr);
    ElementHeader h;
    db_header_defaults(&h);
    h.model = a;
    // The segment's coordinates are in the frame of the model named in its header: 4 units along
    // A's x axis, which points along y in the world.
    const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 4, 0, 0, &h);
    crv_first_pole = 0;
    ASSERT_EQ(crv_load_poles_model(DB_SEGMENT, seg), 1);
    Point3d s, e;
    crv_eval_point(0, 0, &s);
    // Span 1 with fraction 0 is the end of the segment's single span.
    crv_eval_point(1, 0, &e);
    expect_near(s, {10, 0, 0}, 1e-12);
    expect_near(e, {10, 4, 0}, 1e-12);
    db_current_model = a;
    ASSERT_EQ(crv_load_poles_model(DB_SEGMENT, seg), 1);
    crv_eval_point(1, 0, &e);
    // With A itself as the current model no transform is left, and the stored end comes back.
    expect_near(e, {4, 0, 0}, 1e-12);
    EXPECT_EQ(crv_load_poles_model(DB_POINT, 0), 0);
}

namespace {

std::vector<Point3d> at_second(const std::vector<Point3d>& P)
{
    // crv_extract reads its source from this part of the buffer. The poles are also handed back,
    // so that the expected curve can be computed after the kernel has written to fdescr.
    std::copy(P.begin(), P.end(), fdescr + CRV_SECOND_CURVE);
    return P;
}

// Distance of q from the curve of poles P: dense samples refined.
double curve_distance(const std::vector<Point3d>& P, const Point3d& q, double u0, double u1)
{
    double best = 1e300, bu = u0;
    // The samples find the right neighbourhood first, since the distance to a winding curve can
    // have several minima and the narrowing below would settle in any one of them.
    for (int j = 0; j <= 4000; ++j) {
        const double u = u0 + (u1 - u0) * j / 4000.0;
        const double d = dist(q, bspline_at(P, u));
        if (d < best) best = d, bu = u;
    }
    // The search range is one sample step to either side of the best sample, kept within the
    // limits.
    double a = std::max(u0, bu - (u1 - u0) / 4000), b = std::min(u1, bu + (u1 - u0) / 4000);
    for (int it = 0; it < 80; ++it) {
        // A golden section search: each round drops the part beyond the worse of two inner points
        // and keeps 0.618 of the range, so 80 rounds leave practically nothing of it.
        const double x1 = b - 0.618034 * (b - a), x2 = a + 0.618034 * (b - a);
        if (dist(q, bspline_at(P, x1)) < dist(q, bspline_at(P, x2))) b = x2;
        else a = x1;
    }
    // The best sample still counts, so the refinement cannot make the result worse.
    return std::min(best, dist(q, bspline_at(P, a)));
}

// The straight free-end curve of a segment along x from 0 to 4 (poles
// -1, -1, 5, 5): not of uniform speed.
double seg_x(double t)
{
    // x is (-1 - 4 + 5) / 6 = 0 at t = 0 and (-1 + 20 + 5) / 6 = 4 at t = 1, but 0.90625 at t =
    // 0.25, where uniform speed would give 1. Tests must therefore convert between parameter and
    // position with seg_x and seg_param.
    return cubic_point({{-1, 0, 0}, {-1, 0, 0}, {5, 0, 0}, {5, 0, 0}}, 0, t).x;
}

// Its parameter where x takes a value, by bisection.
double seg_param(double x)
{
    double a = 0, b = 1;
    // x grows with t, so the half that holds the value is known from one comparison. The
    // conditional picks the limit that moves to the middle.
    for (int k = 0; k < 100; ++k) (seg_x(0.5 * (a + b)) < x ? a : b) = 0.5 * (a + b);
    return 0.5 * (a + b);
}

}  // namespace

TEST_F(Convert, ExtractedPiecesReproduceTheirSource)
{
    // One span from 0.25 to 0.75: the exact cubic piece, reparameterised.
    const std::vector<Point3d> S = at_second({{0, 0, 0}, {1, 3, 0}, {2, 3, 1}, {3, 0, -1}});
    // The arguments are the number of source poles, then span and fraction of the start and of the
    // end. Four poles make one span.
    ASSERT_EQ(crv_extract(4, 0, 0.25, 0, 0.75), CRV_DONE);
    ASSERT_EQ(crv_pole_count, 4);
    EXPECT_EQ(crv_first_pole, 0);
    const std::vector<Point3d> got(fdescr, fdescr + 4);
    for (int k = 0; k <= 10; ++k)
        expect_near(bspline_at(got, k / 10.0), cubic_point(S, 0, 0.25 + 0.05 * k), 1e-12);
    // The same piece backwards.
    ASSERT_EQ(crv_extract(4, 0, 0.75, 0, 0.25), CRV_DONE);
    // Within one span the limits may be swapped: the first pole is then the last one of the
    // forward piece. Across spans this is refused, as the call from span 6 to span 3 below shows.
    expect_near(fdescr[0], got[3], 1e-12);

    // Several spans of a helix: the new curve stays on the source between
    // the limits, and the source between them on the new curve, within the
    // 500 base tolerances its check allows.
    const std::vector<Point3d> H = at_second(helix(15, 5, 2, 0.6));
    // 15 poles make 12 spans. 2.3 is span 2 with fraction 0.3, and 9.6 is span 9 with fraction
    // 0.6.
    const double u0 = 2.3, u1 = 9.6;
    ASSERT_EQ(crv_extract(15, 2, 0.3, 9, 0.6), CRV_DONE);
    const std::vector<Point3d> E(fdescr, fdescr + crv_pole_count);
    const double ue = crv_pole_count - 3.0;
    expect_near(bspline_at(E, 0), bspline_at(H, u0), 1e-9);
    expect_near(bspline_at(E, ue), bspline_at(H, u1), 1e-9);
    for (int k = 0; k <= 40; ++k) {
        // Both directions are needed: this one alone would also pass for a new curve that covers
        // just a part of the source.
        EXPECT_LT(curve_distance(H, bspline_at(E, ue * k / 40), u0, u1), tol_base500) << k;
        EXPECT_LT(curve_distance(E, bspline_at(H, u0 + (u1 - u0) * k / 40), 0, ue), tol_base500) << k;
    }
    // A point: four copies; a start past the end, spans outside the curve
    // and pieces of more than 5000 points are refused.
    ASSERT_EQ(crv_extract(15, 3, 0.5, 3, 0.5), CRV_DONE);
    expect_near(fdescr[3], bspline_at(H, 3.5), 1e-12);
    EXPECT_EQ(crv_extract(15, 6, 0.5, 3, 0.5), CRV_TOO_MANY_POINTS);
    // The 12 spans of the helix are numbered 0 to 11, so 14 lies beyond the curve.
    EXPECT_EQ(crv_extract(15, 0, 0.5, 14, 0.5), CRV_TOO_MANY_POINTS);
    EXPECT_EQ(crv_extract(15, -1, 0.5, 3, 0.5), CRV_TOO_MANY_POINTS);
    // Comparisons with NAN are false, so a range check that only looks for values that are too
    // small or too large would let it through.
    EXPECT_EQ(crv_extract(15, 0, NAN, 3, 0.5), CRV_TOO_MANY_POINTS);
    // One pole more than fits between CRV_SECOND_CURVE and the end of the buffer.
    EXPECT_EQ(crv_extract(FD_DESCR_POINTS - CRV_SECOND_CURVE + 1, 0, 0, 3, 0.5), CRV_TOO_MANY_POINTS);
    std::vector<Point3d> line;
    for (int k = 0; k < 6000; ++k) line.push_back({k * 1.0, 0, 0});
    at_second(line);
    EXPECT_EQ(crv_extract(6000, 0, 0.0, 5990, 0.5), CRV_TOO_MANY_POINTS);
}

TEST_F(Convert, ResamplingKeepsTheCurve)
{
    ASSERT_EQ(crv_arc_to_poles(10, 0, 2 * M_PI, 0, 0, 0), 1);
    // The 66 poles of the circle make 63 spans and 64 knots. Resampling at 64 points therefore
    // asks for the points the curve already has.
    const std::vector<Point3d> C(fdescr, fdescr + 66);
    ASSERT_EQ(crv_resample(0, 64, 66), 1);   // m = d - 2: nothing changes
    for (int k = 0; k < 66; ++k) expect_near(fdescr[k], C[k], 0.0);
    const int32_t rows = db_types[DB_POLE_C_SPLINE].row_count;
    ASSERT_EQ(crv_resample(0, 40, 66), 1);
    // Rows that the resampling appends to the pole table on its way have to be gone again
    // afterwards.
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, rows);
    EXPECT_EQ(crv_first_pole, 0);
    // 40 points give 42 poles, so the parameter of the new curve runs from 0 to 39.
    const std::vector<Point3d> R(fdescr, fdescr + 42);
    expect_near(bspline_at(R, 0), {10, 0, 0}, 1e-9);
    expect_near(bspline_at(R, 39), {10, 0, 0}, 1e-6);
    for (int k = 0; k <= 390; ++k) EXPECT_NEAR(std::hypot(bspline_at(R, k / 10.0).x, bspline_at(R, k / 10.0).y), 10, 0.01);
    EXPECT_EQ(crv_resample(0, 1, 66), 0);
    // m points need m + 2 poles, one more than the buffer holds. In the next call 22 poles would
    // start just 10 places before the end.
    EXPECT_EQ(crv_resample(0, FD_DESCR_POINTS - 1, 66), 0);
    EXPECT_EQ(crv_resample(FD_DESCR_POINTS - 10, 20, 8), 0);
}

TEST_F(Convert, TrimsCutTheirElements)
{
    const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 4, 0, 0, nullptr);
    ASSERT_EQ(crv_trim_element(DB_SEGMENT, seg, 0, 0.25, 0, 0.75), CRV_DONE);
    const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, seg));
    // The limits are parameters, not shares of the length: 0.25 and 0.75 cut at x = 0.90625 and
    // 3.09375, so the new length is 2.1875 and not 2.
    EXPECT_NEAR(s->sx, seg_x(0.25), 1e-12);
    EXPECT_NEAR(s->ex, seg_x(0.75), 1e-12);
    EXPECT_NEAR(s->length, seg_x(0.75) - seg_x(0.25), 1e-12);
    const double ex = s->ex;
    ASSERT_EQ(segment_trim(seg, 0, 0.0, 1, 0.0), CRV_DONE);   // the whole range
    // Trimming to the whole range must not move the end by even a rounding error, so the
    // comparison is exact.
    EXPECT_EQ(s->ex, ex);

    // A full circle to its whole range keeps both angles; a quarter arc to
    // its middle knot ends at pi / 4.
    const int32_t full = db_Create_Arc_3d_Tmp(0, 0, 0, 5, nullptr, 1.0, 1.0 + 2 * M_PI, 0, nullptr);
    ASSERT_EQ(crv_arc_to_poles(5, 1.0, 1.0 + 2 * M_PI, 0, 0, 0), 1);
    // The arc is converted here just to learn its number of poles; the last knot is that number
    // minus 3.
    const int16_t nf = crv_pole_count;
    ASSERT_EQ(arc_trim(full, 0, 0.0, static_cast<int16_t>(nf - 3), 0.0), CRV_DONE);
    const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, full));
    EXPECT_NEAR(a->start, 1.0, 1e-12);
    EXPECT_NEAR(a->end, 1.0 + 2 * M_PI, 1e-12);
    const int32_t quarter = db_Create_Arc_3d_Tmp(0, 0, 0, 5, nullptr, 0.0, M_PI / 2, 0, nullptr);
    // Knot 8 is the middle, as a quarter circle of this kind is cut into 16 segments.
    ASSERT_EQ(crv_trim_element(DB_ARC, quarter, 0, 0.0, 8, 0.0), CRV_DONE);
    a = static_cast<const ArcRec*>(db_row(DB_ARC, quarter));
    EXPECT_NEAR(a->start, 0.0, 1e-12);
    EXPECT_NEAR(a->end, M_PI / 4, 1e-9);
    EXPECT_NEAR(a->ex, 5 * std::cos(M_PI / 4), 1e-9);
    // An arc across angle 0: the new start lies beyond 2 pi in its range.
    const int32_t across = db_Create_Arc_3d_Tmp(0, 0, 0, 5, nullptr, 5.5, 0.5, 0, nullptr);
    ASSERT_EQ(arc_trim(across, 9, 0.0, 10, 0.0), CRV_DONE);   // knots 9 and 10 of 13 segments
    a = static_cast<const ArcRec*>(db_row(DB_ARC, across));
    // The end of 0.5 lies below the start of 5.5, so the arc runs on to 0.5 + 2 pi, about 6.783,
    // in 13 steps of about 0.0987. Knot 9 is then at about 6.388, past 2 pi, and the stored start
    // comes back to about 0.105.
    const double e = (0.5 + 2 * M_PI - 5.5) / 13;
    EXPECT_NEAR(a->start, 5.5 + 9 * e - 2 * M_PI, 1e-9);
    EXPECT_NEAR(a->end, 5.5 + 10 * e - 2 * M_PI, 1e-9);

    // A curve spline: new poles appended, the record and its box renewed.
    const std::vector<Point3d> H = helix(15, 5, 2, 0.6);
    const int32_t first = db_types[DB_POLE_C_SPLINE].row_count;
    for (const Point3d& p : H) db_Create_Pole_C_Spline_Tmp(&p);
    const int32_t c = db_Create_C_Spline_Tmp(CRV_KIND_CONVERTED, 15, first, -1, nullptr);
    const int32_t before = db_types[DB_POLE_C_SPLINE].row_count;
    ASSERT_EQ(crv_trim_element(DB_C_SPLINE, c, 2, 0.5, 6, 0.25), CRV_DONE);
    const CSplineRec* r = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, c));
    // The trimmed curve gets poles of its own at the end of the table, and the record is pointed
    // at them; the old ones are not overwritten.
    EXPECT_EQ(r->first_pole, before);
    EXPECT_EQ(db_types[DB_POLE_C_SPLINE].row_count, before + r->pole_count);
    std::vector<Point3d> T;
    for (int k = 0; k < r->pole_count; ++k)
        T.push_back(*static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, r->first_pole + k)));
    expect_near(bspline_at(T, 0), bspline_at(H, 2.5), 1e-9);
    expect_near(bspline_at(T, r->pole_count - 3.0), bspline_at(H, 6.25), 1e-9);
    // z rises steadily along the helix, from 4.2 at 2.5 to 8.7 at 6.25. A box left over from the
    // whole curve would reach beyond both. The small allowance covers the rounding of the box to
    // float.
    EXPECT_LE(r->box.max[2], static_cast<float>(bspline_at(H, 6.25).z) + 1e-5f);
    EXPECT_GE(r->box.min[2], static_cast<float>(bspline_at(H, 2.5).z) - 1e-5f);
    // An element type without a curve and a row that does not exist are told apart by their return
    // codes.
    EXPECT_EQ(crv_trim_element(DB_POINT, 0, 0, 0, 0, 1), CRV_TYPE_NOT_HANDLED);
    EXPECT_EQ(crv_trim_element(DB_ARC, 99, 0, 0, 0, 1), CRV_NO_POLES);
}

TEST_F(Convert, QueriesOfElements)
{
    const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 4, 0, 0, nullptr);
    double x, y, z, dx, dy, dz, radius;
    ASSERT_EQ(crv_end_derivative(DB_SEGMENT, seg, 1, &x, &y, &z), 1);
    EXPECT_NEAR(x, (5.0 - -1.0) / 2, 1e-12);   // (P3 - P1) / 2 of the poles -1, -1, 5, 5
    EXPECT_EQ(crv_end_derivative(DB_POINT, 0, 0, &x, &y, &z), 0);
    EXPECT_EQ(crv_curvature_radius(DB_SEGMENT, seg, 0.5, &x, &y, &z, &dx, &dy, &dz, &radius), CRV_STRAIGHT);
    EXPECT_EQ(crv_curvature_radius(DB_SEGMENT, 99, 0.5, &x, &y, &z, &dx, &dy, &dz, &radius), CRV_NO_POLES);
    const int32_t arc = db_Create_Arc_3d_Tmp(1, 1, 0, 10, nullptr, 0.0, M_PI, 0, nullptr);
    ASSERT_EQ(crv_curvature_radius(DB_ARC, arc, 0.3, &x, &y, &z, &dx, &dy, &dz, &radius), CRV_DONE);
    // The poles only approximate the circle, so the radius and the position get a wider tolerance
    // than the exact cases.
    EXPECT_NEAR(radius, 10.0, 0.05);
    EXPECT_NEAR(std::hypot(x - 1, y - 1), 10.0, 0.01);
    // On a circle the derivative is at right angles to the radius. The tolerance is scaled with
    // both lengths, because the dot product grows with them.
    EXPECT_NEAR(dx * (x - 1) + dy * (y - 1), 0.0, 1e-3 * std::hypot(dx, dy) * 10);

    // The parameter of a point by each method.
    int16_t span = -1, found = 0;
    double frac = -1;
    ASSERT_EQ(crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0, &found, 0, 0.25, 0), CRV_DONE);
    EXPECT_EQ(found, 1);
    // Method 0 takes the parameter itself, so 0.25 comes back unchanged and not as a quarter of
    // the length.
    EXPECT_NEAR(span + frac, 0.25, 1e-15);
    ASSERT_EQ(crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0, &found, 1, 0.0, 3.0), CRV_DONE);
    EXPECT_EQ(found, 1);
    // Method 1 gives the place 3 units from the start, which is at x = 3.
    EXPECT_NEAR(seg_x(span + frac), 3.0, 5e-4);
    ASSERT_EQ(crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0.0, &found, 2, 1.0, 0), CRV_DONE);
    EXPECT_EQ(found, 1);
    // The point (1, 0, 0) has a parameter of about 0.27, not 0.25, because the speed along the
    // segment varies.
    EXPECT_NEAR(span + frac, seg_param(1.0), 1e-5);
    // Crosses the first segment at x = 1, so method 3 must arrive at the same parameter as method
    // 2 did for that point.
    const int32_t cross = db_Create_Segment_Tmp(1, -1, 0, 1, 1, 0, nullptr);
    ASSERT_EQ(crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0, &found, 3, cross, DB_SEGMENT),
              CRV_DONE);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(span + frac, seg_param(1.0), 1e-6);
    const int32_t apart = db_Create_Segment_Tmp(9, -1, 0, 9, 1, 0, nullptr);
    crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0, &found, 3, apart, DB_SEGMENT);
    // The line x = 9 lies beyond the segment's end at 4. Only found is checked here, not the
    // return value.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0, &found, 4, 0, 0), CRV_BAD_METHOD);
    EXPECT_EQ(crv_param_of_point(DB_SEGMENT, 99, &span, &frac, 0, 0, &found, 0, 0, 0), CRV_NO_POLES);
    // The second element can be the missing one as well: here row 99 is the segment to cross.
    EXPECT_EQ(crv_param_of_point(DB_SEGMENT, seg, &span, &frac, 0, 0, &found, 3, 99, DB_SEGMENT),
              CRV_NO_POLES);
}

TEST_F(Convert, ResampledLoads)
{
    // Turns the arc out of the x-y plane into the x-z plane, so a loader that ignored the frame
    // would miss the stored end points.
    const double frame[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 0, 8, 0, nullptr);
    const int32_t arc = db_Create_Arc_3d_Tmp(5, 0, 0, 2, frame, 0.5, 2.5, 0, nullptr);
    const int32_t first = db_types[DB_POLE_C_SPLINE].row_count;
    for (const Point3d& p : helix(10, 3, 1, 0.5)) db_Create_Pole_C_Spline_Tmp(&p);
    const int32_t c = db_Create_C_Spline_Tmp(CRV_KIND_CONVERTED, 10, first, -1, nullptr);
    ASSERT_EQ(crv_load_resampled(100, 5, DB_SEGMENT, seg), 1);
    EXPECT_EQ(crv_first_pole, 100);
    // 5 points give 7 poles, and they start at the offset asked for, not at 0.
    EXPECT_EQ(crv_pole_count, 7);
    const std::vector<Point3d> S(fdescr + 100, fdescr + 107);
    // The points are evenly spaced in the parameter, not along the length. The segment is 8 long,
    // twice that of seg_x, so the second point is at y = 2 * 0.90625 = 1.8125 and not at 2.
    for (int k = 0; k < 5; ++k) expect_near(bspline_at(S, k), {0, 2 * seg_x(k / 4.0), 0}, 1e-12);
    ASSERT_EQ(crv_load_resampled(0, 9, DB_ARC, arc), 1);
    EXPECT_EQ(crv_pole_count, 11);
    const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, arc));
    const std::vector<Point3d> A(fdescr, fdescr + 11);
    expect_near(bspline_at(A, 0), {a->sx, a->sy, a->sz}, 1e-12);
    expect_near(bspline_at(A, 8), {a->ex, a->ey, a->ez}, 1e-9);
    ASSERT_EQ(crv_load_resampled(0, 12, DB_C_SPLINE, c), 1);
    EXPECT_EQ(crv_pole_count, 14);
    const std::vector<Point3d> C(fdescr, fdescr + 14);
    // The source has 10 poles and ends at parameter 7; its 12 new points span 0 to 11, and both
    // ends must be the same place.
    expect_near(bspline_at(C, 11), bspline_at(helix(10, 3, 1, 0.5), 7), 1e-9);
    EXPECT_EQ(crv_load_resampled(0, 5, DB_POINT, 0), 0);
    // One point does not make a curve; at least two are needed.
    EXPECT_EQ(crv_load_resampled(0, 1, DB_SEGMENT, seg), 0);
    // With the transform of the element's model.
    const double shift[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    const int32_t m = db_Create_Model_Tmp(shift, -1, nullptr);
    ElementHeader h;
    db_header_defaults(&h);
    h.model = m;
    const int32_t moved = db_Create_Segment_Tmp(0, 0, 0, 0, 8, 0, &h);
    ASSERT_EQ(crv_load_resampled_model(0, 3, DB_SEGMENT, moved), 1);
    // 3 points put the end at parameter 2. The stored end (0, 8, 0) is moved by (1, 2, 3), as the
    // current model is the world.
    expect_near(bspline_at(std::vector<Point3d>(fdescr, fdescr + 5), 2), {1, 10, 3}, 1e-12);
    crv_first_pole = 0;
}
