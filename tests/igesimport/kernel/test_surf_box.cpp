/*
 * Checks the bounding box that surf_update_box stores in a surface record, for untrimmed, trimmed
 * and damaged surfaces, along with helpers that combine boxes or choose a sign. A test makes a
 * surface from a pole net, adds contours where it needs them, updates the box and only then reads
 * it from the record. The reference is a dense sample of the same net and contour polygons, so it
 * can fall slightly short of the true extremes. Contours run from 0 to 1 across the whole surface,
 * while evaluation counts in patches.
 */
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "igesimport/kernel/crv_convert.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"
#include "test_surf_fixture.h"

namespace {

class SurfBox : public SurfTest {
protected:
    // The row must exist, since its record is read directly. The box is returned by value, so a
    // test can hold it while it adds more surfaces.
    static FloatBox stored(int32_t row) { return static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, row))->box; }
};

// Starts inverted, so the first point sets both limits and a box without points stays inverted. A
// NaN coordinate changes nothing, because std::min and std::max keep their first argument when the
// comparison fails.
struct Box3 {
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    void add(const Point3d& p)
    {
        const double c[3] = {p.x, p.y, p.z};
        for (int m = 0; m < 3; ++m) {
            lo[m] = std::min(lo[m], c[m]);
            hi[m] = std::max(hi[m], c[m]);
        }
    }
};

// The box of a dense sample of the trimmed surface: 50 x 50 points per
// patch that the even-odd test puts inside, and 100 points along each
// contour segment.
Box3 sample_box(const Net& n, const std::vector<Poly>& polys)
{
    Box3 b;
    // The number of patches each way, which converts between the two scales: with 6 poles U is 3,
    // and a contour point at 0.5 is evaluated at u = 1.5.
    const double U = n.nu - 3.0, V = n.nv - 3.0;
    for (int i = 0; i < n.nu - 3; ++i)
        for (int j = 0; j < n.nv - 3; ++j)
            for (int a = 0; a < 50; ++a)
                for (int c = 0; c < 50; ++c) {
                    const double u = i + a / 49.0, v = j + c / 49.0;
                    if (polys.empty() || even_odd(polys, u / U, v / V)) b.add(net_eval(n, u, v));
                }
    // The grid seldom hits the trimmed edge, where many extremes lie, so the contours are sampled
    // as well. Only consecutive points are joined; no segment is added from the last point back to
    // the first.
    for (const Poly& p : polys)
        for (size_t k = 0; k + 1 < p.size(); ++k)
            for (int s = 0; s < 100; ++s) {
                const double t = s / 99.0;
                b.add(net_eval(n, U * (p[k].u + t * (p[k + 1].u - p[k].u)), V * (p[k].v + t * (p[k + 1].v - p[k].v))));
            }
    return b;
}

// Contains (within what the searches' own tolerances leave: an extreme is
// taken where its derivative falls below the base tolerance) and exceeds by
// at most 1e-3 x size.
void expect_tight(const FloatBox& got, const Box3& want, double size, const char* what)
{
    // The two directions have different limits: for size 10 the box may miss a sample by 0.00001
    // but may reach 0.01 beyond the samples, which also leaves room for extremes between them.
    const double round = 1e-6 * size;
    for (int m = 0; m < 3; ++m) {
        EXPECT_LE(got.min[m], want.lo[m] + round) << what << " " << m;
        EXPECT_GE(got.max[m], want.hi[m] - round) << what << " " << m;
        EXPECT_LE(want.lo[m] - got.min[m], 1e-3 * size) << what << " " << m;
        EXPECT_LE(got.max[m] - want.hi[m], 1e-3 * size) << what << " " << m;
    }
}

}  // namespace

TEST_F(SurfBox, AnUntrimmedFlatSurfaceHasItsCornerBox)
{
    const int32_t row = make_surface(flat_net(6, 5));
    ASSERT_EQ(surf_update_box(row), 1);
    const FloatBox b = stored(row);
    const float want[6] = {0, 0, 0, 10, 10, 0};
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(b.min[m], want[m]);
        EXPECT_EQ(b.max[m], want[m + 3]);
    }
    // The update leaves the surface it worked on in surf_current; a row that does not exist
    // answers 0.
    EXPECT_EQ(surf_current.nu, 6);
    EXPECT_EQ(surf_update_box(row + 1), 0);
}

TEST_F(SurfBox, TheBoxHoldsTheTrimmedSurfaceTightly)
{
    std::mt19937 rng(99);
    const Net nets[] = {random_net(8, 7, 21), saddle_net(7, 7), random_net(5, 9, 22, 50.0),
                        cylinder_net(6, 5.0, 8.0, 0.0, M_PI)};
    int trial = 0;
    for (const Net& n : nets)
        for (int holes = -1; holes <= 3; ++holes, ++trial) {
            const int32_t row = make_surface(n);
            std::vector<Poly> polys;
            if (holes >= 0) {
                // All configurations draw from one generator, so adding or reordering cases
                // changes the later ones.
                const Config cfg = random_config(rng, holes);
                std::vector<Loop> loops;
                for (size_t k = 0; k < cfg.polys.size(); ++k) loops.push_back({cfg.flags[k], cfg.polys[k]});
                add_contours(row, loops);
                polys = cfg.polys;
            }
            ASSERT_EQ(surf_update_box(row), 1);
            expect_tight(stored(row), sample_box(n, polys), net_size(n), std::to_string(trial).c_str());
        }
}

TEST_F(SurfBox, ContoursThatShrinkTheBoxOrLeaveIt)
{
    const Net n = random_net(7, 7, 31);
    struct Case {
        std::vector<Loop> loops;
        const char* what;
    } const cases[] = {
        {{circle(1, 0.5, 0.5, 0.05)}, "a small hole"},
        {{circle(0, 0.3, 0.6, 0.1)}, "a small outer contour"},
        {{rect(0, 0.2, 0.2, 0.4, 0.7), rect(1, 0.25, 0.3, 0.35, 0.5)}, "outer and hole"},
        {{circle(0, 0.5, 0.5, 0.6, 128)}, "an outer contour beyond the square"},
    };
    for (const Case& c : cases) {
        const int32_t row = make_surface(n);
        add_contours(row, c.loops);
        std::vector<Poly> polys;
        for (const Loop& l : c.loops) {
            Poly p;
            // The expected region ends at the surface's border, so the circle of radius 0.6, which
            // reaches from -0.1 to 1.1, is flattened onto the square.
            for (const LimRec& q : l.pts) p.push_back({std::min(std::max(q.u, 0.0), 1.0), std::min(std::max(q.v, 0.0), 1.0)});
            polys.push_back(p);
        }
        // Without an outer contour the even-odd test would count the inside of the hole. With the
        // square added, a point in the hole lies within two contours and is outside, and the rest
        // lies within one.
        if (c.loops[0].flag) polys.insert(polys.begin(), rect(0, 0, 0, 1, 1).pts);   // holes in the square
        ASSERT_EQ(surf_update_box(row), 1);
        expect_tight(stored(row), sample_box(n, polys), net_size(n), c.what);
    }
    // A tilted plane trimmed to a circle that meets no boundary line and
    // holds no extreme: the box is the circle's image.
    Net plane = flat_net(5, 5);
    // B-splines reproduce linear functions, so poles on this plane put the whole surface on it.
    for (Point3d& p : plane.p) p.z = 0.3 * p.x + 0.1 * p.y;
    const int32_t row = make_surface(plane);
    add_contours(row, {circle(0, 0.5, 0.5, 0.2, 256)});
    ASSERT_EQ(surf_update_box(row), 1);
    const FloatBox b = stored(row);
    EXPECT_NEAR(b.min[0], 3.0, 1e-5);
    EXPECT_NEAR(b.max[0], 7.0, 1e-5);
    // The centre (5, 5) has z = 2. The steepest rise is hypot(0.3, 0.1) = 0.316 per unit, and the
    // radius is 0.2 x 10 = 2, which gives about 2.632.
    EXPECT_NEAR(b.max[2], 0.3 * 5 + 0.1 * 5 + 2.0 * std::hypot(0.3, 0.1), 1e-5);
}

TEST_F(SurfBox, DamagedOrEmptyTrimmingGivesTheUntrimmedBox)
{
    const Net n = saddle_net(6, 6);
    const int32_t plain = make_surface(n);
    ASSERT_EQ(surf_update_box(plain), 1);
    const FloatBox whole = stored(plain);
    const int32_t row = make_surface(n);
    add_contours(row, {circle(0, 0.5, 0.5, 0.2)});
    // Row 0 is the circle's contour, as the plain surface has none. The update still answers 1,
    // and the exact comparison below shows that the circle no longer narrows the box.
    static_cast<ContRec*>(db_row(DB_CONT_S_SPLINE, 0))->count = 30000;   // past the trim points
    ASSERT_EQ(surf_update_box(row), 1);
    const FloatBox b = stored(row);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(b.min[m], whole.min[m]);
        EXPECT_EQ(b.max[m], whole.max[m]);
    }
    // Poles that are no numbers give an empty box, never a loop.
    Net bad = n;
    // Only x is NaN, yet the box as a whole must count as empty. The answer is still 1, so it does
    // not tell whether the box holds anything.
    for (Point3d& p : bad.p) p.x = NAN;
    const int32_t nan_row = make_surface(bad);
    ASSERT_EQ(surf_update_box(nan_row), 1);
    const FloatBox nb = stored(nan_row);
    EXPECT_TRUE(box_is_empty(&nb));
    // Huge poles and a degenerate net end too.
    Net huge = n;
    for (Point3d& p : huge.p) p.z *= 1e300;
    ASSERT_EQ(surf_update_box(make_surface(huge)), 1);
    Net same = n;
    // With all poles equal the surface is one point and its derivatives vanish everywhere.
    for (Point3d& p : same.p) p = {1, 2, 3};
    const int32_t same_row = make_surface(same);
    ASSERT_EQ(surf_update_box(same_row), 1);
    EXPECT_LE(stored(same_row).min[1], 2.0f);
    EXPECT_GE(stored(same_row).max[1], 2.0f);
    EXPECT_NEAR(stored(same_row).max[1], 2.0, 1e-6);
}

TEST_F(SurfBox, StoredBoxesRoundOutwards)
{
    // 0.1 has no exact float: the stored box still holds it.
    Net n = flat_net(4, 4, 1.0, 1.0);
    for (Point3d& p : n.p) p.z = 0.1;
    const int32_t row = make_surface(n);
    ASSERT_EQ(surf_update_box(row), 1);
    // The float nearest to 0.1 is slightly above it, so rounding to nearest would put the minimum
    // past the surface; it has to go one step down.
    EXPECT_LE(stored(row).min[2], 0.1);
    EXPECT_GE(stored(row).max[2], 0.1);
    EXPECT_LT(stored(row).min[2], stored(row).max[2]);
}

TEST_F(SurfBox, BilinearPatchPolesInterpolateTheCorners)
{
    const Point3d a = {0, 0, 1}, b = {0, 3, 2}, c = {4, 0, -1}, d = {5, 4, 7};
    Net n{4, 4, std::vector<Point3d>(16)};
    // b belongs to v = 1 and c to u = 1, so exchanging them would transpose the patch. The output
    // needs room for 16 poles.
    surf_bilinear_patch_poles(&a, &b, &c, &d, n.p.data());
    EXPECT_LT(dist(net_eval(n, 0, 0), a), 1e-12);
    EXPECT_LT(dist(net_eval(n, 0, 1), b), 1e-12);
    EXPECT_LT(dist(net_eval(n, 1, 0), c), 1e-12);
    EXPECT_LT(dist(net_eval(n, 1, 1), d), 1e-12);
}

TEST_F(SurfBox, SmallHelpers)
{
    const int16_t types[][2] = {{5, 3}, {6, 7}, {7, 13}, {8, 21}, {20, 21}, {21, 21}, {2, 2}, {30, 30}};
    for (const auto& t : types) EXPECT_EQ(elem_type_class(t[0]), t[1]) << t[0];
    int16_t out;
    EXPECT_EQ(max_with_flag(3, 7, 1, &out), 0);
    EXPECT_EQ(out, 7);
    // A tie goes with the first value: the flag comes back as it does for 4 against 2, while a
    // larger second value answers 0.
    EXPECT_EQ(max_with_flag(3, 3, 1, &out), 1);
    EXPECT_EQ(max_with_flag(4, 2, 1, &out), 1);
    EXPECT_EQ(max_with_flag(4, 4, 0, &out), 0);
    const int32_t row = make_surface(flat_net(4, 4));
    EXPECT_EQ(surf_signed_by_orientation(0, row, 2.0), -2.0);
    EXPECT_EQ(surf_signed_by_orientation(1, row, 2.0), 2.0);
    static_cast<SSplineRec*>(db_row(DB_S_SPLINE, row))->flag = 1;
    // The same call gave 2.0 before the record's flag was set, so the flag alone turns the sign.
    EXPECT_EQ(surf_signed_by_orientation(1, row, 2.0), -2.0);
}

TEST_F(SurfBox, BoxesOfAllSurfacesAndOfAPiece)
{
    Net a = flat_net(4, 4, 2.3, 1.0);
    Net b = flat_net(5, 4, 1.0, 1.0);
    for (Point3d& p : b.p) {
        p.x += 5.0;
        p.z = 3.99995;
    }
    const int32_t ra = make_surface(a), rb = make_surface(b), rc = make_surface(flat_net(4, 4, 100, 100));
    for (int32_t r : {ra, rb, rc}) ASSERT_EQ(surf_update_box(r), 1);
    for (int32_t r : {ra, rb}) hdr_set_state(db_Get_Header(DB_S_SPLINE, r), 1);
    hdr_set_state(db_Get_Header(DB_S_SPLINE, rc), 0);   // not counted
    FloatBox box;
    surfs_box(&box);
    EXPECT_EQ(box.min[0], 0.0f);
    // 6 is the far side of b, moved by 5; counting the third surface would give 100.
    EXPECT_EQ(box.max[0], 6.0f);
    EXPECT_NEAR(box.max[2], 3.99995, 1e-6);
    EXPECT_NEAR(surfs_max_z(), 3.99995, 1e-6);
    surfs_box_rounded(&box);
    EXPECT_EQ(box.max[2], 4.0f);   // within the base tolerance of 4
    EXPECT_EQ(box.max[1], 1.0f);
    const int32_t rows[2] = {ra, rc};
    const int32_t piece = db_Create_Piece_Tmp(0, 0.0, 2, rows, nullptr);
    ASSERT_GE(piece, 0);
    ASSERT_EQ(piece_box(piece, &box), 1);
    // The piece also lists the 100 x 100 surface, but its state 0 keeps it out here too.
    EXPECT_NEAR(box.max[0], 2.3, 1e-6);
    ASSERT_EQ(piece_box_rounded(piece, &box), 1);
    // 2.3 goes up to the next whole number, not to the nearest one, 2.
    EXPECT_EQ(box.max[0], 3.0f);
    // The surface at z = 3.99995 is not part of this piece, so the height is 0.
    EXPECT_EQ(piece_max_z(piece), 0.0);
    EXPECT_EQ(piece_box(piece + 5, &box), 0);
}
