// The bundled IGES samples converted the whole way, with golden statistics
// of what the import report says was made and left unconverted; the model
// files read back with our reader and hold the kept elements. Change the
// golden rows only on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "convert_fixture.h"
#include "igesimport/convert/cnv_bspline.h"
#include "igesimport/convert/cnv_conic.h"
#include "igesimport/convert/cnv_install.h"
#include "igesimport/convert/cnv_nurbs.h"
#include "igesimport/convert/cnv_parametric.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/mesfile.h"

namespace fs = std::filesystem;

namespace {

// One sample: the report's element lines (name, kept, not kept) and its
// unconverted entities (type, count).
struct Golden {
    const char* file;
    // Keyed by the row name as the report prints it, without its padding. A kind with no row in
    // the report must have no entry here, since the maps are compared whole.
    std::map<std::string, std::pair<int, int>> elements;
    std::map<int, int> unconverted;
};

const Golden kGolden[] = {
    {"wire_occ75_example_arcs.iges", {{"Circular arcs", {1, 0}}, {"Curve splines", {2, 0}}}, {}},
    {"wire_sw2006_hexnut_112_splines.IGS",
     {{"Lines", {58, 14}}, {"Circular arcs", {23, 22}}, {"Curve splines", {24, 88}}, {"Profiles", {0, 56}},
      {"Surfaces, trimmed", {28, 0}}},
     {}},
    {"surf_strim100_128_only.igs", {{"Surfaces, untrimmed", {7, 0}}}, {}},
    {"surf_catia_108_120_trimmed.igs",
     {{"Lines", {0, 8}}, {"Circular arcs", {0, 8}}, {"Surfaces, trimmed", {4, 0}}},
     {}},
    // The 144s trim the 140 offset surfaces, which are not converted; their
    // base surfaces stay untrimmed.
    {"surf_tube_120_140_trimmed.igs",
     {{"Lines", {4, 0}}, {"Curve splines", {8, 0}}, {"Profiles", {8, 0}}, {"Surfaces, untrimmed", {2, 0}}},
     {}},
    {"surf_120_126_trimmed.igs",
     {{"Lines", {0, 2}}, {"Curve splines", {2, 0}}, {"Profiles", {1, 0}}, {"Surfaces, trimmed", {1, 0}}},
     {}},
};

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The lines of a report section, from its title to the next blank pair.
std::vector<std::string> section(const std::string& report, const std::string& title)
{
    // A title that is not found gives an empty list, which then differs from any golden row that
    // expects elements.
    std::vector<std::string> out;
    const size_t at = report.find(title);
    if (at == std::string::npos) return out;
    std::istringstream in(report.substr(at));
    std::string line;
    // Drops the rest of the title's own line, so the result starts below it.
    std::getline(in, line);
    int blank = 0;
    while (std::getline(in, line) && blank < 2) {
        // A single blank line is skipped and does not end the section. Only two in a row do,
        // because any text line sets the counter back to 0.
        if (line.empty()) {
            ++blank;
            continue;
        }
        blank = 0;
        out.push_back(line);
    }
    return out;
}

// Writes the counts in the form of the table's initialisers, so that a failed comparison prints a
// row that can be pasted in. One kept line gives {{"Lines", {1, 0}}, }, {}.
std::string golden_text(const std::map<std::string, std::pair<int, int>>& e, const std::map<int, int>& u)
{
    std::ostringstream s;
    s << "{";
    for (const auto& [name, kn] : e) s << "{\"" << name << "\", {" << kn.first << ", " << kn.second << "}}, ";
    s << "}, {";
    for (const auto& [type, n] : u) s << "{" << type << ", " << n << "}, ";
    s << "}";
    return s.str();
}

// Has the same two maps as the golden rows, so each can be compared with a single equality.
struct Converted {
    std::map<std::string, std::pair<int, int>> elements;
    std::map<int, int> unconverted;
};

// The import of `in` the whole way; what its report says was made.
Converted convert_file(const std::string& in, const fs::path& out)
{
    Converted c;
    EXPECT_EQ(igs_convert_file(in.c_str(), out.string().c_str()), 0) << in;
    fs::path doc = out;
    // The report lies beside the model file under the same name. Only the last extension is
    // replaced, so a.igs.wkf leads to a.igs.doc.
    doc.replace_extension(".doc");
    const std::string report = read_file(doc);
    for (const std::string& row : section(report, "Elements created")) {
        int kept = 0, not_kept = 0, count = 0;
        // The name fills the first 20 columns and the numbers follow, since names contain blanks
        // and commas that a plain scan would trip over. The length test comes first so that the
        // offset of 20 stays inside the string.
        if (row.size() < 20 || std::sscanf(row.c_str() + 20, "%d %d %d", &kept, &not_kept, &count) != 3)
            continue;   // the rule and the column heads
        const std::string name = row.substr(0, 20);
        EXPECT_EQ(kept + not_kept, count);
        // Cuts the padding off the name. For "Lines" the last non-blank is at index 4, so five
        // characters remain.
        c.elements[name.substr(0, name.find_last_not_of(' ') + 1)] = {kept, not_kept};
    }
    for (const std::string& row : section(report, "Entities left unconverted")) {
        int type = 0, count = 0;
        // Heading and rule lines do not start with two numbers, so the scan drops them.
        if (std::sscanf(row.c_str(), "%d %d", &type, &count) == 2) c.unconverted[type] = count;
    }
    return c;
}

// The message texts are loaded once for all tests of the suite and released after the last one.
class Samples : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(load_mess((std::string(ZARO_RUNTIME_DIR) + "/interfac.mes").c_str()), MES_LOAD_OK);
    }
    static void TearDownTestSuite() { mes_release(); }
};

}  // namespace

TEST_F(Samples, GoldenStatisticsAndModelFilesThatReadBack)
{
    igs_convert_install();
    const fs::path dir = fs::path(::testing::TempDir()) / "samples";
    fs::create_directories(dir);
    for (const Golden& g : kGolden) {
        // The options are global, so they are set afresh for each sample and nothing carries over
        // from an earlier import.
        import_options = ImportOptions{0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1.0};
        const std::string in = std::string(ZARO_SAMPLES_DIR) + "/iges/" + g.file;
        // The sample's full name, extension included, is kept in the output name, so every sample
        // has its own model file and report.
        const fs::path out = dir / (std::string(g.file) + ".wkf");
        const Converted made = convert_file(in, out);
        const auto& elements = made.elements;
        const auto& unconverted = made.unconverted;
        // The counts that were found are added to the message as a ready table row, for the case
        // where a change is intended.
        EXPECT_EQ(elements, g.elements) << g.file << ": " << golden_text(elements, unconverted);
        EXPECT_EQ(unconverted, g.unconverted) << g.file << ": " << golden_text(elements, unconverted);
        // No curve entity is left unconverted.
        for (int type : {100, 104, 106, 110, 112, 116, 126}) EXPECT_EQ(unconverted.count(type), 0u) << type;

        // Our reader takes the model file; it holds the kept elements.
        db_Init_Tables();
        // The tables were set up anew just before, so the counts checked below come from reading
        // the model file and not from the import.
        FILE* f = std::fopen(out.string().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int16_t code = 0;
        EXPECT_EQ(wkf_read_file(f, 0, &code), 0) << g.file;
        std::fclose(f);
        const std::pair<const char*, int16_t> kinds[] = {
            {"Lines", DB_SEGMENT}, {"Circular arcs", DB_ARC}, {"Curve splines", DB_C_SPLINE}, {"Profiles", DB_PROFILE}};
        for (const auto& [name, type] : kinds) {
            const auto it = g.elements.find(name);
            // Only kept elements are in the model file, so the first number of the pair is
            // expected. A kind without a golden row must have no rows at all: for the hexnut
            // sample that means 58 lines and not 72.
            EXPECT_EQ(db_types[type].confirmed, it == g.elements.end() ? 0 : it->second.first) << g.file << " " << name;
        }
        // Frees the tables that were read back before the next sample is imported.
        db_Free_Tables();
    }
}

TEST_F(Samples, WholeImportInDrawingMode)
{
    // Two views on a drawing, the first clipped by its planes: a point
    // placed into its view, a line copied into the one view its 402 lists,
    // the unplaced curves copied into both.
    igs_convert_install();
    import_options = ImportOptions{0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0.0};
    const fs::path dir = fs::path(::testing::TempDir()) / "drawing";
    fs::create_directories(dir);
    const std::string in = std::string(ZARO_TEST_SOURCE_DIR) + "/../fuzz/corpus/iges_convert/drawing.igs";
    const Converted made = convert_file(in, dir / "drawing.wkf");
    // Copying into views leaves the original among those not kept. The line copied once counts as
    // {1, 1}, and the arc copied into both views as {2, 1}. The point was placed directly, so
    // nothing of it is left over.
    const std::map<std::string, std::pair<int, int>> want = {{"Points", {1, 0}},
                                                             {"Lines", {1, 1}},
                                                             {"Circular arcs", {2, 1}},
                                                             {"Curve splines", {5, 2}},
                                                             {"Profiles", {2, 1}}};
    EXPECT_EQ(made.elements, want) << golden_text(made.elements, made.unconverted);
    db_Init_Tables();
    FILE* f = std::fopen((dir / "drawing.wkf").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int16_t code = 0;
    ASSERT_EQ(wkf_read_file(f, 0, &code), 0);
    std::fclose(f);
    ASSERT_EQ(db_types[DB_POINT].confirmed, 1);
    const PointRec* p = static_cast<const PointRec*>(db_row(DB_POINT, 0));
    EXPECT_EQ(p->x, 105.0);
    EXPECT_EQ(p->y, 52.0);
    ASSERT_EQ(db_types[DB_SEGMENT].confirmed, 1);
    const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, 0));
    // Placing is origin plus scale times coordinate. An x of -5 becomes 300 - 10 = 290, and a y of
    // 5 becomes 0 + 10.
    EXPECT_EQ(s->sx, 290.0);   // view 2: scale 2, origin (300, 0)
    EXPECT_EQ(s->ey, 10.0);
    db_Free_Tables();
    // Switches the global mode off again so that tests run after this one do not place their
    // entities in views.
    import_options.drawing_mode = 0;
}

namespace {

// The 126 of a parameter list, read back for the independent evaluation.
cf::Nurbs nurbs_of(const double* v)
{
    cf::Nurbs c;
    c.K = int(param_value(v, 1));
    c.M = int(param_value(v, 2));
    // The number of knots. They start at value 7, the K + 1 weights follow, then the poles, then
    // the two range ends. With K = 3 and M = 3 there are 8 knots at 7 to 14, weights at 15 to 18,
    // poles at 19 to 30 and the range at 31 and 32.
    const int A = c.K + c.M + 2;
    for (int j = 0; j < A; ++j) c.knots.push_back(param_value(v, 7 + j));
    for (int i = 0; i <= c.K; ++i) c.weights.push_back(param_value(v, 7 + A + i));
    for (int i = 0; i <= c.K; ++i) {
        const int p = 8 + A + c.K + 3 * i;
        c.poles.push_back({param_value(v, p), param_value(v, p + 1), param_value(v, p + 2)});
    }
    c.v0 = param_value(v, 8 + A + 4 * c.K + 3);
    c.v1 = param_value(v, 9 + A + 4 * c.K + 3);
    return c;
}

// Measures against the curve stored last, so it has to be called straight after the conversion it
// is meant to check.
double nurbs_deviation(const cf::Nurbs& c, double v0, double v1)
{
    return cf::nurbs_deviation(c, v0, v1, cf::stored_poles(cf::last_curve()));
}

// Reads a sample into an entity list without running the whole import, so that single converters
// can be called and measured. The list belongs to the fixture, and the global head points to the
// same entities.
class SampleCurves : public cf::ConvertTest {
protected:
    // The index goes first and the global head is cleared before the entities are freed, so
    // neither is left pointing at freed memory. A fatal assertion can leave the test in the middle
    // of a sample, and this then releases what was still loaded.
    void TearDown() override
    {
        nurbs_free_work();
        igs_free_index();
        igs_entity_head = nullptr;
        igs_free_entities(&head_);
        igs_text_table_free();
        igs_free_value_buffer();
        igs_free_global();
        cf::ConvertTest::TearDown();
    }
    IgesEntity* read(const char* file)
    {
        IgesGlobal* g = nullptr;
        head_ = igs_read_entities((std::string(ZARO_SAMPLES_DIR) + "/iges/" + file).c_str(), &g);
        // The fatal ASSERT macros only work in functions that return nothing, so this one records
        // a failure and carries on.
        EXPECT_NE(head_, nullptr);
        // Splitting comes before indexing, so the index is built over the list as it stands after
        // the split.
        split_bspline_curves(head_);
        igs_entity_head = head_;
        EXPECT_EQ(igs_index_entities(), 1);
        igs_pad_parameters(head_);
        return head_;
    }
    IgesEntity* head_ = nullptr;
};

}  // namespace

TEST_F(SampleCurves, ConvertedCurvesStayNearTheirEntities)
{
    int curves = 0, splines = 0, conics = 0;
    for (const char* file : {"wire_occ75_example_arcs.iges", "wire_sw2006_hexnut_112_splines.IGS"}) {
        for (IgesEntity* e = read(file); e; e = e->next) {
            char name[CNV_NAME_SIZE] = "S";
            // Whole B-spline curves and the pieces split from them go through the same converter.
            // They differ only in where their parameter range comes from.
            if (e->type == 126 || e->type == IGS_BSPLINE_PIECE) {
                const cf::Nurbs c = nurbs_of(e->params);
                // Curves of degree 1 are left out of the measurement and are not part of the count
                // of 65 below.
                if (c.M == 1) continue;
                int32_t count = 0;
                Point3d* table = nullptr;
                ASSERT_GT(igs_convert_bspline_curve(e, name, 1, &count, &table), 0) << file << " D" << e->seq;
                // The stated range is cut to the part the knots support, from t[M] to t[K + 1],
                // because the basis is incomplete outside it.
                double v0 = std::max(c.v0, c.knots[c.M]), v1 = std::min(c.v1, c.knots[c.K + 1]);
                // A piece covers only part of its curve, and its second list holds the two ends of
                // that part.
                if (e->type == IGS_BSPLINE_PIECE) v0 = param_value(e->second, 1), v1 = param_value(e->second, 2);
                double size = 0;
                for (const Point3d& p : c.poles) size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
                EXPECT_TRUE(bsp_check_passed) << file << " D" << e->seq;
                EXPECT_LE(nurbs_deviation(c, v0, v1), 0.001) << file << " D" << e->seq;
                ++curves;
            } else if (e->type == 112) {
                const int n = igs_convert_parametric_curve(e->params, name, e->seq);
                ASSERT_GT(n, 0) << file << " D" << e->seq;
                const int N = int(param_value(e->params, 4));
                // The new rows are the last n of the table. If the last row is 9 and n is 3, they
                // are rows 7 to 9.
                const int32_t first = cf::last_curve() - n + 1;
                double worst = 0;
                for (int i = 0; i < N; ++i) {
                    const double T0 = param_value(e->params, 5 + i), T1 = param_value(e->params, 6 + i);
                    // As many curves as pieces means one row for each piece. Otherwise a single
                    // rebuilt curve stands for the whole chain and every piece is measured against
                    // it.
                    const std::vector<Point3d> P = cf::stored_poles(n == N ? first + i : first);
                    for (int s = 0; s <= 24; ++s) {
                        const double sp = (T1 - T0) * s / 24.0;
                        double xyz[3];
                        for (int a = 0; a < 3; ++a) {
                            // Coefficients start after the N + 1 breakpoints, which begin at 5.
                            // With N = 2 the breakpoints are at 5 to 7 and the first coefficient
                            // is at 8.
                            const int c0 = 6 + N + 12 * i + 4 * a;
                            xyz[a] = param_value(e->params, c0) + param_value(e->params, c0 + 1) * sp +
                                     param_value(e->params, c0 + 2) * sp * sp + param_value(e->params, c0 + 3) * sp * sp * sp;
                        }
                        worst = std::max(worst, cf::curve_distance(P, {xyz[0], xyz[1], xyz[2]}));
                    }
                }
                // Pieces converted one by one are exact up to rounding and get 1e-7. A rebuilt
                // chain is an approximation and may be off by 0.001.
                EXPECT_LE(worst, n == N ? 1e-9 * 100 : 0.001) << file << " D" << e->seq;
                ++splines;
            } else if (e->type == 104) {
                Point3d* poles = nullptr;
                int32_t n = 0;
                ASSERT_EQ(conic_to_poles(e, &poles, &n), 1);
                // The poles are copied so that the converter's block can be freed at once with its
                // tag.
                const std::vector<Point3d> P(poles, poles + n);
                s_lib_free(poles, CNV_TAG_POLES);
                const double A = param_value(e->params, 1), C = param_value(e->params, 3), F = param_value(e->params, 6);
                // Reads the conic as A x^2 + C y^2 + F = 0, an ellipse centred on the origin with
                // its axes along x and y, so F must have the opposite sign to A and C. For A = 1,
                // C = 4 and F = -4 the half axes are 2 and 1.
                const double a = std::sqrt(-F / A), b = std::sqrt(-F / C);
                const double x1 = param_value(e->params, 8), y1 = param_value(e->params, 9);
                const double x2 = param_value(e->params, 10), y2 = param_value(e->params, 11);
                // Dividing by the half axes first gives the ellipse's own parameter and not the
                // plain angle. The loop below then puts the end after the start: from pi / 2 to 0
                // becomes pi / 2 to 2 pi, and equal ends become a full turn.
                double t0 = std::atan2(y1 / b, x1 / a), t1 = std::atan2(y2 / b, x2 / a);
                while (t1 <= t0) t1 += 2 * M_PI;
                double worst = 0, extent = 0;
                for (int k = 0; k <= 200; ++k) {
                    const double t = t0 + (t1 - t0) * k / 200;
                    const Point3d q = {a * std::cos(t), b * std::sin(t), param_value(e->params, 7)};
                    extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
                    worst = std::max(worst, cf::curve_distance(P, q));
                }
                // The tolerance grows with the largest coordinate reached, so it is relative to
                // the size of the conic.
                EXPECT_LE(worst, 1e-4 * extent) << file << " D" << e->seq;
                ++conics;
            }
        }
        // Each sample is released before the next one is read, because reading overwrites the
        // fixture's head pointer.
        igs_free_index();
        igs_entity_head = nullptr;
        igs_free_entities(&head_);
    }
    // Fixed totals make sure that the loops above really met these entities. Without them a sample
    // that yields no curves would pass with nothing measured.
    EXPECT_EQ(curves, 65);
    EXPECT_EQ(splines, 48);
    EXPECT_EQ(conics, 1);
}
