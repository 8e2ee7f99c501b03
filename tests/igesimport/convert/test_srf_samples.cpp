// The bundled samples with surfaces converted the whole way: before the
// model is compressed every trim point's surface point (evaluated here)
// lies within 0.1 x unit_factor of the model-space curves the file gives,
// and the model file read back with our reader holds only sound surface
// records: nets of at least 4 x 4 finite poles, closed contours in the unit
// square, finite boxes holding their trimmed surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/units.h"
#include "srf_fixture.h"

namespace fs = std::filesystem;

namespace {

// Chords of every curve element in the database, hashed by cell.
struct Chords {
    double cell;
    std::map<std::tuple<long, long, long>, std::vector<std::pair<Point3d, Point3d>>> cells;
    std::tuple<long, long, long> key(const Point3d& p) const
    {
        return {long(std::floor(p.x / cell)), long(std::floor(p.y / cell)), long(std::floor(p.z / cell))};
    }
    void add(const Point3d& a, const Point3d& b)
    {
        // Chords no longer than a cell sit in the cells of both ends.
        cells[key(a)].push_back({a, b});
        if (key(b) != key(a)) cells[key(b)].push_back({a, b});
    }
    void path(const std::vector<Point3d>& p)
    {
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            const double L = cf::dist(p[k], p[k + 1]);
            const int n = std::max(1, int(std::ceil(L / cell)));
            for (int i = 0; i < n; ++i) {
                const double a = double(i) / n, b = double(i + 1) / n;
                add({p[k].x + a * (p[k + 1].x - p[k].x), p[k].y + a * (p[k + 1].y - p[k].y), p[k].z + a * (p[k + 1].z - p[k].z)},
                    {p[k].x + b * (p[k + 1].x - p[k].x), p[k].y + b * (p[k + 1].y - p[k].y), p[k].z + b * (p[k + 1].z - p[k].z)});
            }
        }
    }
    static double segment(const Point3d& q, const Point3d& a, const Point3d& b)
    {
        const Point3d d = sf::minus(b, a), w = sf::minus(q, a);
        const double L = sf::dot(d, d);
        const double t = L > 0 ? std::clamp(sf::dot(w, d) / L, 0.0, 1.0) : 0.0;
        return cf::dist(q, {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z});
    }
    // Distance to the nearest chord within a cell, else HUGE_VAL.
    double near(const Point3d& q) const
    {
        double best = HUGE_VAL;
        const auto k = key(q);
        for (long dx = -1; dx <= 1; ++dx)
            for (long dy = -1; dy <= 1; ++dy)
                for (long dz = -1; dz <= 1; ++dz) {
                    const auto it = cells.find({std::get<0>(k) + dx, std::get<1>(k) + dy, std::get<2>(k) + dz});
                    if (it == cells.end()) continue;
                    for (const auto& s : it->second) best = std::min(best, segment(q, s.first, s.second));
                }
        return best;
    }
};

// Every curve element as chords: segments, arcs (their whole circle),
// curve splines sampled 64 times a span, polylines.
Chords curve_chords(double cell)
{
    Chords c{cell, {}};
    for (int32_t r = 0; r < db_types[DB_SEGMENT].row_count; ++r) {
        const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, r));
        c.path({{s->sx, s->sy, s->sz}, {s->ex, s->ey, s->ez}});
    }
    for (int32_t r = 0; r < db_types[DB_ARC].row_count; ++r) {
        const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, r));
        std::vector<Point3d> p;
        for (int k = 0; k <= 720; ++k) {
            const double t = 2 * 3.141592653589793 * k / 720;
            const Point3d l = {std::fabs(a->radius) * std::cos(t), std::fabs(a->radius) * std::sin(t), 0};
            Point3d m;
            mat3_transform(&m, a->orient, &l);
            p.push_back({m.x + a->cx, m.y + a->cy, m.z + a->cz});
        }
        c.path(p);
    }
    for (int32_t r = 0; r < db_types[DB_C_SPLINE].row_count; ++r) {
        const std::vector<Point3d> P = cf::stored_poles(r);
        std::vector<Point3d> p;
        for (int s = 0; s + 3 < int(P.size()); ++s)
            for (int k = 0; k <= 64; ++k) p.push_back(cf::cubic_point(P, s, k / 64.0));
        c.path(p);
    }
    for (int32_t r = 0; r < db_types[DB_POLYLINE].row_count; ++r) {
        const PolylineRec* pl = static_cast<const PolylineRec*>(db_row(DB_POLYLINE, r));
        std::vector<Point3d> p;
        for (int k = 0; k < pl->count; ++k)
            p.push_back(*static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + k)));
        c.path(p);
    }
    return c;
}

struct Found {
    int surfaces = 0, contours = 0, points = 0;
    double worst = 0;
};
Found g_found;

// The trim points of every surface against the curves.
void check_trim_points()
{
    const double tol = 0.1 * unit_factor;
    const Chords c = curve_chords(tol);
    Found f;
    for (int32_t r = 0; r < db_types[DB_S_SPLINE].row_count; ++r) {
        const SSplineRec* s = static_cast<const SSplineRec*>(db_row(DB_S_SPLINE, r));
        ++f.surfaces;
        const sf::Net n = sf::net_of(r);
        for (int k = 0; k < s->contour_count; ++k) {
            ++f.contours;
            for (const LimRec& q : sf::contour_points(r, k)) {
                ++f.points;
                f.worst = std::max(f.worst, c.near(sf::net_point01(n, q.u, q.v)));
            }
        }
    }
    sf::expect_all_sound("before compression");
    g_found = f;
}

class SrfSamples : public sf::ImportTest {};

}  // namespace

TEST_F(SrfSamples, TrimPointsLieOnTheirCurvesAndModelFilesAreSound)
{
    struct Sample {
        const char* file;
        int surfaces, contours;
    };
    const Sample samples[] = {{"surf_strim100_128_only.igs", 7, 0},
                              {"surf_catia_108_120_trimmed.igs", 4, 4},
                              {"surf_tube_120_140_trimmed.igs", 2, 0},
                              {"surf_120_126_trimmed.igs", 1, 1},
                              {"wire_sw2006_hexnut_112_splines.IGS", 28, 28}};
    for (const Sample& s : samples) {
        for (int parametric : {0, 1}) {
            const std::string name = std::string(s.file) + (parametric ? ".p" : ".m");
            // Fixture files by copy: read the sample as it is.
            const fs::path dir = fs::path(::testing::TempDir()) / "srf";
            fs::create_directories(dir);
            const std::string in = std::string(ZARO_SAMPLES_DIR) + "/iges/" + s.file;
            const fs::path out = dir / (name + ".wkf");
            igs_dispatch_reset();
            igs_convert_install();
            igs_hook_free_work = sf::inspect_then_free;
            sf::g_inspect = check_trim_points;
            import_options = sf::options(0, parametric);
            g_found = Found{};
            ASSERT_EQ(igs_convert_file(in.c_str(), out.string().c_str()), 0) << name;
            sf::g_inspect = nullptr;
            EXPECT_EQ(g_found.surfaces, s.surfaces) << name;
            EXPECT_GE(g_found.contours, s.contours) << name;
            EXPECT_LT(g_found.worst, 0.1) << name << ": " << g_found.points << " points";

            db_Init_Tables();
            FILE* f = std::fopen(out.string().c_str(), "rb");
            ASSERT_NE(f, nullptr);
            int16_t code = 0;
            EXPECT_EQ(wkf_read_file(f, 0, &code), 0) << name;
            std::fclose(f);
            EXPECT_EQ(db_types[DB_S_SPLINE].confirmed, s.surfaces) << name;
            sf::expect_all_sound(name.c_str());
            db_Free_Tables();
        }
    }
}
