// Pass 3 the whole way through fixture files: the header of a surface
// (name, colour, layers, the blank rule), its matrix and view, the
// restriction of one surface and the kept state of several, the Surfaces
// option, and surfaces left unconverted in the report's count.
#include <gtest/gtest.h>

#include <cmath>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_report.h"
#include "srf_fixture.h"

namespace {

std::vector<double> flat()
{
    return sf::params_128(sf::flat_surface());
}

// A file under construction: each entity's directory number.
struct File {
    std::vector<fixture::Ent> ents;
    double add(int type, const std::vector<double>& v, int form = 0)
    {
        ents.push_back(sf::ent(type, v, form));
        return sf::de(int(ents.size()) - 1);
    }
    fixture::Ent& last() { return ents.back(); }
    // A square loop of lines at z in the parameters (scale 1) or in model
    // space (scale 10) as a composite.
    double loop(double x0, double y0, double x1, double y1, double scale, double z = 0)
    {
        const double c[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        std::vector<double> m = {4};
        for (int k = 0; k < 4; ++k)
            m.push_back(add(110, {scale * c[k][0], scale * c[k][1], z, scale * c[k + 1][0], scale * c[k + 1][1], z}));
        return add(102, m);
    }
};

struct Seen {
    int surfaces = 0;
    std::vector<int> contours, states, colours;
    std::vector<std::string> names;
    std::vector<FloatBox> boxes;
    std::vector<int16_t> first_layers;
};
Seen g_seen;

void look()
{
    Seen s;
    for (int32_t r = 0; r < db_types[DB_S_SPLINE].row_count; ++r) {
        const SSplineRec* rec = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, r));
        const ElementHeader* h = db_Get_Header(DB_S_SPLINE, r);
        ++s.surfaces;
        s.contours.push_back(rec->contour_count);
        s.states.push_back(hdr_state(h));
        s.colours.push_back(h->colour);
        s.names.push_back(h->name);
        s.boxes.push_back(rec->box);
        s.first_layers.push_back(h->layers[0]);
    }
    sf::expect_all_sound();
    g_seen = s;
}

class SrfDriver : public sf::ImportTest {
protected:
    int import(const File& f, const char* name, ImportOptions o = sf::options())
    {
        g_seen = Seen{};
        return sf::import_file(f.ents, name, look, o);
    }
};

}  // namespace

TEST_F(SrfDriver, TrimmedSurfaceWithItsAttributesAndMatrix)
{
    File f;
    const double m = f.add(124, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 7});   // up by 7
    const double s = f.add(128, flat());
    f.last().matrix = int(m);
    f.last().label = "FACE";
    f.last().colour = 2;
    f.last().level = 5;
    // The boundary in both spaces; the model-space curves at z = 7.
    const double b = f.loop(1, 1, 3, 2, 1), c = f.loop(1, 1, 3, 2, 10, 7);
    const double on = f.add(142, {0, s, b, c, 2});
    f.add(144, {s, 1, 0, on});
    f.last().colour = 3;
    f.last().level = 9;
    ASSERT_EQ(import(f, "attributes"), 0);
    ASSERT_EQ(g_seen.surfaces, 1);
    EXPECT_EQ(g_seen.names[0], "FACE");
    EXPECT_EQ(g_seen.contours[0], 1);
    EXPECT_EQ(g_seen.states[0], 1);
    // The referrer's colour and levels replace the surface's.
    EXPECT_EQ(g_seen.colours[0], 10);
    EXPECT_EQ(g_seen.first_layers[0], 9);
    EXPECT_NEAR(g_seen.boxes[0].min[2], 7.0, 1e-4);
    EXPECT_NEAR(g_seen.boxes[0].min[0], 10.0, 1e-4);
    EXPECT_NEAR(g_seen.boxes[0].max[0], 30.0, 1e-4);
}

TEST_F(SrfDriver, BlankSurfaceNothingKeepsAndTheSurfacesOption)
{
    File f;
    f.add(128, flat());
    f.last().status = 1000000;   // blank status 01
    ASSERT_EQ(import(f, "blank", sf::options()), 0);
    ASSERT_EQ(g_seen.surfaces, 1);
    EXPECT_EQ(g_seen.states[0], 1);   // Unvisible on
    ImportOptions o = sf::options();
    o.unvisible_entities = 0;
    ASSERT_EQ(import(f, "blank_off", o), 0);
    EXPECT_EQ(g_seen.states[0], 0);
    o.surfaces = 0;
    ASSERT_EQ(import(f, "no_surfaces", o), 0);
    EXPECT_EQ(g_seen.surfaces, 0);
}

TEST_F(SrfDriver, FailedSurfaceIsCountedAndLeavesTheOthers)
{
    File f;
    const double s = f.add(128, flat());
    std::vector<double> bad = flat();
    bad[12] = 5;   // decreasing knots
    f.add(128, bad);
    const double on = f.add(142, {0, s, f.loop(1, 1, 2, 2, 1), 0, 1});
    f.add(144, {s, 1, 0, on});
    ASSERT_EQ(import(f, "failed"), 0);
    ASSERT_EQ(g_seen.surfaces, 1);
    EXPECT_EQ(g_seen.contours[0], 1);
    EXPECT_EQ(igs_unconverted_count, 1);
    EXPECT_EQ(report_unconverted[128 - IGS_STAT_FIRST_TYPE], 1);
}

TEST_F(SrfDriver, SeveralSurfacesOfOneEntityAreKeptByTheirReferrer)
{
    // A ruled surface between polylines of three points: two patches, kept
    // because a 144 refers to the entity (its boundaries are not applied).
    File f;
    const double a = f.add(106, {2, 3, 0, 0, 0, 5, 0, 2, 10, 0, 0}, 12);
    const double b = f.add(106, {2, 3, 0, 8, 0, 5, 8, 1, 10, 8, 0}, 12);
    const double r = f.add(118, {a, b, 0, 0});
    f.last().status = 1000000;   // blank: state 0 unless kept
    f.add(144, {r, 0, 0, 0});
    ImportOptions o = sf::options();
    o.unvisible_entities = 0;
    ASSERT_EQ(import(f, "kept", o), 0);
    ASSERT_EQ(g_seen.surfaces, 2);
    EXPECT_EQ(g_seen.states[0], 1);
    EXPECT_EQ(g_seen.states[1], 1);
    EXPECT_EQ(g_seen.contours[0], 0);
}

TEST_F(SrfDriver, SurfaceIsPlacedIntoItsViewInDrawingMode)
{
    File f;
    const double view = f.add(410, {1, 2, 0, 0, 0, 0, 0, 0});
    f.add(128, flat());
    f.last().view = int(view);
    ImportOptions o = sf::options();
    o.drawing_mode = 1;
    o.scale_factor = 0.0;   // the view's own scale
    ASSERT_EQ(import(f, "drawing", o), 0);
    ASSERT_EQ(g_seen.surfaces, 1);
    EXPECT_NEAR(g_seen.boxes[0].max[0], 80.0, 1e-4);   // scale 2
    EXPECT_NEAR(g_seen.boxes[0].max[1], 80.0, 1e-4);
}
