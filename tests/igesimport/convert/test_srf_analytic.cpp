// Analytic surfaces against their closed forms: the extent the trimming
// curves give the plane, cylinder and cone, the rings of the rotational
// surfaces, frames from the location and the directions, and the surfaces
// that cannot be made.
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/convert/srf_analytic.h"
#include "igesimport/convert/srf_restrict.h"
#include "igesimport/iges/igs_pass1.h"
#include "srf_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;

class SrfAnalytic : public sf::SrfTest {
protected:
    IgesEntity* point(double x, double y, double z) { return entity(116, {x, y, z}); }
    IgesEntity* dir(double x, double y, double z) { return entity(123, {x, y, z}); }
    IgesEntity* line(const Point3d& a, const Point3d& b) { return entity(110, {a.x, a.y, a.z, b.x, b.y, b.z}); }
    // A 144 whose outer boundary is a 142 over the curves (a composite).
    IgesEntity* trim_by(IgesEntity* s, const std::vector<IgesEntity*>& curves)
    {
        std::vector<double> m = {double(curves.size())};
        for (IgesEntity* c : curves) m.push_back(c->seq);
        IgesEntity* comp = entity(102, m);
        IgesEntity* b = entity(142, {0, double(s->seq), 0, double(comp->seq), 2});
        return entity(144, {double(s->seq), 1, 0, double(b->seq)});
    }
    int convert(IgesEntity* s)
    {
        index();
        for (IgesEntity* e : list_.owned)
            if (e->type == 110 || e->type == 100 || e->type == 116) run(IGS_PASS_CURVES, e);
        restr_index_reset();
        return run(IGS_PASS_SURFACES, s);
    }
    const SSplineRec* rec() const { return static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, last_surface())); }
};

}  // namespace

TEST_F(SrfAnalytic, PlaneTakesTheExtentOfItsTrimmingCurvesWidened)
{
    IgesEntity* p = point(0, 0, 0);
    IgesEntity* n = dir(0, 0, 3);   // not unit: normalised
    IgesEntity* s = entity(190, {double(p->seq), double(n->seq)});
    const Point3d c[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    trim_by(s, {line(c[0], c[1]), line(c[1], c[2]), line(c[2], c[3]), line(c[3], c[0])});
    ASSERT_EQ(convert(s), 1);
    const sf::Net net = sf::net_of(last_surface());
    EXPECT_NEAR(cf::dist(sf::net_point01(net, 0, 0), {-1, -1, 0}), 0.0, 1e-9);
    EXPECT_NEAR(cf::dist(sf::net_point01(net, 1, 1), {11, 11, 0}), 0.0, 1e-9);
    // Trimmed to the square, kept (its referrer keeps it).
    EXPECT_EQ(rec()->contour_count, 1);
    EXPECT_EQ(hdr_state(db_Get_Header(DB_S_SPLINE, last_surface())), 1);
    EXPECT_NEAR(rec()->box.max[0], 10.0, 1e-4);
    sf::expect_sound(last_surface());
}

TEST_F(SrfAnalytic, CylinderRingsAndTheirStart)
{
    struct Case {
        Point3d axis, start;
    };
    const double r = 5;
    const Case cases[] = {{{0, 0, 1}, {1, 0, 0}}, {{1, 1, 0}, {std::sqrt(0.5), -std::sqrt(0.5), 0}}};
    for (const Case& c : cases) {
        list_.release();
        IgesEntity* p = point(0, 0, 0);
        IgesEntity* a = dir(c.axis.x, c.axis.y, c.axis.z);
        IgesEntity* s = entity(192, {double(p->seq), double(a->seq), r});
        Point3d A = c.axis;
        vec3_set_length(&A, 1.0);
        // Trimming curves between heights 2 and 12 along the axis.
        const Point3d lo = {c.start.x * r + 2 * A.x, c.start.y * r + 2 * A.y, 2 * A.z};
        const Point3d hi = {c.start.x * r + 12 * A.x, c.start.y * r + 12 * A.y, 12 * A.z};
        trim_by(s, {line(lo, hi)});
        ASSERT_EQ(convert(s), 1);
        const sf::Net n = sf::net_of(last_surface());
        for (double v : {0.0, 0.3, 1.0}) {
            // Rows at heights 1 and 13.1 (the upper end by 11%).
            for (int row = 0; row < 2; ++row) {
                const Point3d q = sf::net_point01(n, row, v);
                const double h = vec3_dot(&q, &A);
                EXPECT_NEAR(h, row == 0 ? 1.0 : 13.1, 1e-9);
                Point3d radial = q;
                vec3_add_scaled(&radial, &A, -h);
                EXPECT_NEAR(vec3_length(&radial), r, 1e-3);
            }
        }
        const Point3d q0 = sf::net_point01(n, 0, 0);
        EXPECT_NEAR(cf::dist(q0, {r * c.start.x + A.x, r * c.start.y + A.y, A.z}), 0.0, 1e-9);
    }
}

TEST_F(SrfAnalytic, MatrixOfTheSurfaceAppliesToItsFrameNotToTheCurves)
{
    // A cylinder moved up by 100 by its matrix, trimmed by curves given in
    // model space at heights 102 to 112: its rings at 101 and 113.1.
    IgesEntity* p = point(0, 0, 0);
    IgesEntity* a = dir(0, 0, 1);
    IgesEntity* m = entity(124, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 100});
    IgesEntity* s = entity(192, {double(p->seq), double(a->seq), 5});
    s->matrix = m->seq;
    trim_by(s, {line({5, 0, 102}, {5, 0, 112})});
    ASSERT_EQ(convert(s), 1);
    const sf::Net n = sf::net_of(last_surface());
    EXPECT_NEAR(sf::net_point01(n, 0, 0.5).z, 101.0, 1e-9);
    EXPECT_NEAR(sf::net_point01(n, 1, 0.5).z, 113.1, 1e-9);
}

TEST_F(SrfAnalytic, ConeRadiiAtTheEndsOfItsRange)
{
    for (double angle : {0.0, 30.0}) {
        list_.release();
        IgesEntity* p = point(0, 0, 0);
        IgesEntity* a = dir(0, 0, 1);
        IgesEntity* s = entity(194, {double(p->seq), double(a->seq), 2, angle});
        // Heights -10 .. 10 widened to -12 .. 12.2: the lower ring beyond
        // the apex of the 30 degree cone, on the other side of the axis.
        trim_by(s, {line({2, 0, -10}, {2, 0, 10})});
        ASSERT_EQ(convert(s), 1);
        const sf::Net n = sf::net_of(last_surface());
        const double t = std::tan(angle * PI / 180);
        const Point3d q0 = sf::net_point01(n, 0, 0), q1 = sf::net_point01(n, 1, 0);
        EXPECT_NEAR(q0.z, -12.0, 1e-9);
        EXPECT_NEAR(q1.z, 12.2, 1e-9);
        EXPECT_NEAR(q0.x, 2 - 12 * t, 1e-9);
        EXPECT_NEAR(q1.x, 2 + 12.2 * t, 1e-9);
    }
}

TEST_F(SrfAnalytic, SphereAndTorusAgainstTheirClosedForms)
{
    IgesEntity* c = point(100, 0, 0);
    IgesEntity* sphere = entity(196, {double(c->seq), 4});
    IgesEntity* a = dir(0, 0, 2);
    IgesEntity* torus = entity(198, {double(c->seq), double(a->seq), 10, 1});
    ASSERT_EQ(convert(sphere), 1);
    const sf::Net s = sf::net_of(last_surface());
    const int32_t m = circle_point_count(4, true);
    EXPECT_GE(m, 33);
    EXPECT_EQ(s.nu, m + 2);
    EXPECT_EQ(s.nv, 2 * m + 1);
    for (double v : {0.0, 0.4, 1.0}) {
        EXPECT_NEAR(cf::dist(sf::net_point01(s, 0, v), {100, 0, -4}), 0.0, 1e-9);
        EXPECT_NEAR(cf::dist(sf::net_point01(s, 1, v), {100, 0, 4}), 0.0, 1e-9);
    }
    std::vector<Point3d> pts;
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 8; ++j) {
            const double th = PI * i / 6, ph = 2 * PI * j / 8;
            pts.push_back({100 + 4 * std::sin(th) * std::cos(ph), 4 * std::sin(th) * std::sin(ph), -4 * std::cos(th)});
        }
    EXPECT_LE(sf::deviation(s, pts), 1e-3 * sf::net_size(s));
    // A sphere nothing trims is made, but kept only through a referrer.
    EXPECT_EQ(hdr_state(db_Get_Header(DB_S_SPLINE, last_surface())), 0);

    ASSERT_EQ(run(IGS_PASS_SURFACES, torus), 1);
    const sf::Net t = sf::net_of(last_surface());
    EXPECT_EQ(t.nu, circle_point_count(10, false) + 2);
    EXPECT_EQ(t.nv, circle_point_count(1, false) + 2);
    pts.clear();
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 6; ++j) {
            const double th = 2 * PI * i / 12, ph = 2 * PI * j / 6, w = 10 + std::cos(ph);
            pts.push_back({100 + w * std::cos(th), w * std::sin(th), std::sin(ph)});
        }
    EXPECT_LE(sf::deviation(t, pts), 1e-3 * sf::net_size(t));
}

TEST_F(SrfAnalytic, ReferenceDirectionsAreMadePerpendicular)
{
    // Form 1: the sphere's axis (not unit) and a reference at 45 degrees
    // to it, then one along it: still the sphere of radius 3.
    IgesEntity* c = point(0, 0, 0);
    IgesEntity* a = dir(0, 0, 5);
    for (const Point3d& ref : {Point3d{1, 0, 1}, Point3d{0, 0, 2}}) {
        IgesEntity* r = dir(ref.x, ref.y, ref.z);
        IgesEntity* s = entity(196, {double(c->seq), 3, double(a->seq), double(r->seq)}, 0, 1);
        ASSERT_EQ(convert(s), 1);
        const sf::Net n = sf::net_of(last_surface());
        for (double u : {0.0, 0.25, 0.5, 0.9})
            for (double v : {0.0, 0.3, 0.7}) EXPECT_NEAR(cf::dist(sf::net_point01(n, u, v), {0, 0, 0}), 3.0, 2e-3);
        EXPECT_NEAR(sf::net_point01(n, 0, 0).z, -3.0, 1e-9);
        // The first meridian starts along the reference made perpendicular.
        EXPECT_NEAR(sf::net_point01(n, 0.5, 0).x, 3.0, 1e-9);
    }
}

TEST_F(SrfAnalytic, SurfacesThatCannotBeMade)
{
    struct Case {
        const char* what;
        std::function<IgesEntity*()> make;
    };
    const Case cases[] = {
        {"location not a point",
         [&] { return entity(196, {double(dir(0, 0, 1)->seq), 3}); }},
        {"radius at the base tolerance",
         [&] { return entity(196, {double(point(0, 0, 0)->seq), 1e-5}); }},
        {"radius not finite",
         [&] { return entity(196, {double(point(0, 0, 0)->seq), HUGE_VAL}); }},
        {"zero direction",
         [&] { return entity(198, {double(point(0, 0, 0)->seq), double(dir(0, 0, 0)->seq), 10, 1}); }},
        {"form 1 without its reference",
         [&] { return entity(198, {double(point(0, 0, 0)->seq), double(dir(0, 0, 1)->seq), 10, 1, 9999}, 0, 1); }},
        {"trimmed by nothing",
         [&] {
             IgesEntity* s = entity(192, {double(point(0, 0, 0)->seq), double(dir(0, 0, 1)->seq), 5});
             entity(144, {double(s->seq), 0, 0, 0});   // no boundary: an empty trim box
             return s;
         }},
    };
    for (const Case& c : cases) {
        list_.release();
        IgesEntity* s = c.make();
        const std::vector<int32_t> before = counts();
        EXPECT_EQ(convert(s), IGS_NOT_CONVERTED) << c.what;
        EXPECT_EQ(counts()[0], before[0]) << c.what;
    }
    // An unbounded surface that nothing refers to is not made, by design.
    list_.release();
    IgesEntity* free_plane = entity(190, {double(point(0, 0, 0)->seq), double(dir(0, 0, 1)->seq)});
    EXPECT_EQ(convert(free_plane), 0);
}

TEST_F(SrfAnalytic, TrimBoxOfTheReferrersCurves)
{
    IgesEntity* s = entity(192, {0, 0, 5});
    IgesEntity* l = line({1, 2, 3}, {4, 5, 6});
    IgesEntity* arc = entity(100, {7, 0, 0, 2, 0, 0, 2});
    trim_by(s, {l, arc});
    IgesEntity* other = entity(130, {0});
    IgesEntity* t = entity(192, {0, 0, 5});
    trim_by(t, {other});
    index();
    for (IgesEntity* e : {l, arc}) run(IGS_PASS_CURVES, e);
    double box[6];
    ASSERT_EQ(trim_bounding_box(s, igs_entity_head, box), 1);
    // The arc counts as the sphere around its circle.
    EXPECT_EQ(box[0], -2);
    EXPECT_EQ(box[2], 3);
    EXPECT_EQ(box[3], 4);
    EXPECT_EQ(box[5], 9);
    EXPECT_EQ(trim_bounding_box(t, igs_entity_head, box), 0);
}
