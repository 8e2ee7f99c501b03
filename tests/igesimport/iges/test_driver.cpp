/*
 * Runs whole IGES conversions on fixture files and checks the text report and the count of
 * unconverted entities, then calls the dispatch registry and the attribute helpers directly. Each
 * conversion reads an .igs file and writes a .wkf model, with a .doc report of the same stem
 * beside it; most assertions look for exact report lines. Options, dispatch rows, the progress
 * callback and the unconverted count are globals, so the fixture sets up options and rows before
 * each test, and a test changes them before it converts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_report.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = std::string(ZARO_TEST_SOURCE_DIR) + "/igesimport/iges/data/";

// Binary mode keeps the bytes as written, so the "\n" in an expected report line matches exactly.
// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(load_mess((std::string(ZARO_RUNTIME_DIR) + "/interfac.mes").c_str()), MES_LOAD_OK);
        // Tests overwrite single fields of this global, so it is filled afresh for each one.
        import_options = ImportOptions{0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1.0};
        igs_dispatch_reset();
    }
    void TearDown() override
    {
        // Drops converters a test registered, so that note_spline is not called in a later test.
        igs_dispatch_reset();
        mes_release();
    }
    // Converts mixed.igs and answers its report.
    std::string convert(const std::string& name)
    {
        const std::string out = ::testing::TempDir() + "/" + name + ".wkf";
        EXPECT_EQ(igs_convert_file((kData + "mixed.igs").c_str(), out.c_str()), 0);
        EXPECT_TRUE(fs::exists(out));
        // The report takes its name from the output path, not from mixed.igs, so each caller's
        // name gives it a separate report.
        return read_file(::testing::TempDir() + "/" + name + ".doc");
    }
};

// Plain substring search: the column spacing is part of the match, and a trailing "\n" pins the
// end of the line.
bool has(const std::string& doc, const std::string& text)
{
    return doc.find(text) != std::string::npos;
}

int g_noted = 0;
// Stands in for a spline converter. It makes no element, but its return of 0 is enough for the
// entity not to be counted as unconverted.
int note_spline(IgsPrepared*)
{
    ++g_noted;
    return 0;
}

}  // namespace

// The columns are converted, not converted and total: the blanked line moves from the second to
// the first (1, 1, 2 becomes 2, 0, 2) while the total stays.
TEST_F(Driver, BlankedLineFollowsTheUnvisibleOption)
{
    EXPECT_TRUE(has(convert("blank_off"), "Lines               1         1         2\n"));
    import_options.unvisible_entities = 1;
    EXPECT_TRUE(has(convert("blank_on"), "Lines               2         0         2\n"));
}

TEST_F(Driver, UnconvertedEntitiesAreListedNotFaked)
{
    // Planes (with Surfaces) and parametric splines have no converter in
    // this build: listed, nothing made for them. The note is a Dimension.
    std::string doc = convert("all_on");
    EXPECT_TRUE(has(doc, "Entities left unconverted"));
    EXPECT_TRUE(has(doc, "112                 1         Parametric spline curve\n"));
    EXPECT_TRUE(has(doc, "108                 1         Plane\n"));
    // Searches only from the heading on, as the note must be absent from that list but may be
    // named elsewhere in the report.
    EXPECT_FALSE(has(doc.substr(doc.find("Entities left unconverted")), "General note\n"));
    EXPECT_TRUE(has(doc, "Dimensions          1         0         1\n"));
    EXPECT_EQ(igs_unconverted_count, 2);
    EXPECT_FALSE(has(doc, "Curve splines"));
    EXPECT_FALSE(has(doc, "Profiles"));   // the 106 without points made nothing

    // Without Dimensions and Surfaces those entities are not asked for.
    import_options.dimensions = 0;
    import_options.surfaces = 0;
    doc = convert("all_off");
    // Of the two entities counted before, the plane drops out with Surfaces off, which leaves the
    // spline.
    EXPECT_EQ(igs_unconverted_count, 1);
    EXPECT_FALSE(has(doc, "Dimensions"));
    EXPECT_TRUE(has(doc, "112                 1         Parametric spline curve\n"));
}

TEST_F(Driver, DispatchRegistryRefusesDuplicates)
{
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 110, 0, note_spline), -1);   // built in
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 124, 0, note_spline), -1);   // no such row
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 208, 0, note_spline), -1);   // nothing by design
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 214, 0, note_spline), -1);   // an annotation
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 112, 0, note_spline), 0);
    // The row just added for form 0 blocks form 3 of the same type too.
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 112, 3, note_spline), -1);   // duplicate
    // The form decides for 106: form 12 is ordinary geometry, form 20 an annotation.
    const IgsDispatchRow* row = igs_dispatch_find(IGS_PASS_CURVES, 106, 12);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->annotation);
    row = igs_dispatch_find(IGS_PASS_CURVES, 106, 20);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->annotation);
    EXPECT_EQ(igs_dispatch_find(IGS_PASS_SURFACES, 402, 7), nullptr);
    EXPECT_NE(igs_dispatch_find(IGS_PASS_SURFACES, 402, 9), nullptr);

    // A registered converter is called, once per entity.
    g_noted = 0;
    convert("registered");
    EXPECT_EQ(g_noted, 1);
    // The spline now has a converter, so the plane alone is left of the usual two.
    EXPECT_EQ(igs_unconverted_count, 1);
    igs_dispatch_reset();
    // Succeeds only because the reset removed the earlier row for 112.
    EXPECT_EQ(igs_dispatch_register(IGS_PASS_CURVES, 112, 0, note_spline), 0);
}

TEST_F(Driver, DependentLeadersWaitForTheirDimensions)
{
    // Of two leaders only the independent one (subordinate switch 0) is
    // taken by pass 1; the dependent one (01) belongs to a dimension.
    const std::string out = ::testing::TempDir() + "/leaders.wkf";
    const struct {
        int16_t dimensions;
        const char* line;
    } cases[] = {{1, "Dimensions          1         0         1\n"}, {0, nullptr}};
    // With Dimensions off the independent leader is not asked for, so it gives no report line and
    // is not counted as unconverted either.
    for (const auto& c : cases) {
        import_options.dimensions = c.dimensions;
        EXPECT_EQ(igs_convert_file((kData + "leaders.igs").c_str(), out.c_str()), 0);
        const std::string doc = read_file(::testing::TempDir() + "/leaders.doc");
        if (c.line)
            EXPECT_TRUE(has(doc, c.line)) << doc;
        else
            EXPECT_FALSE(has(doc, "Dimensions")) << doc;
        EXPECT_EQ(igs_unconverted_count, 0) << c.dimensions;
    }
}

// The callback receives three ints and no context, so the positions are collected in a global that
// each case clears first.
std::vector<int> g_surface_bar;
void surface_bar(int position, int, int)
{
    g_surface_bar.push_back(position);
}

TEST_F(Driver, SurfaceBarGoesStraightToTheEndWithoutSurfaces)
{
    // mixed.igs holds one plane: with Surfaces on it is an item of the bar.
    const struct {
        // With Surfaces off the bar gets a single call at 100. With them on, the only item already
        // brings it to 100, and the closing call repeats that.
        int16_t surfaces;
        std::vector<int> positions;
    } cases[] = {{0, {100}}, {1, {100, 100}}};
    for (const auto& c : cases) {
        import_options.surfaces = c.surfaces;
        g_surface_bar.clear();
        igs_progress.surfaces = surface_bar;
        convert("bar");
        // Detached again because the global would otherwise keep calling surface_bar in later
        // conversions.
        igs_progress.surfaces = nullptr;
        EXPECT_EQ(g_surface_bar, c.positions) << c.surfaces;
    }
}

TEST_F(Driver, NothingReadAndAttributes)
{
    const std::string out = ::testing::TempDir() + "/nothing.wkf";
    EXPECT_EQ(igs_convert_file((kData + "missing.igs").c_str(), out.c_str()), IGS_RESULT_NOTHING_READ);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(::testing::TempDir() + "/nothing.doc"));

    struct {
        int32_t font;
        int style;
    } const styles[] = {{1, 0}, {2, 2}, {0, 1}, {3, 1}, {-4, 1}};
    // Fonts 1 and 2 have styles of their own; the others tried, zero and a negative one included,
    // fall back to style 1.
    for (const auto& s : styles) EXPECT_EQ(igs_line_style(s.font), s.style) << s.font;

    ElementHeader h{};
    const int32_t colours[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t mapped[] = {1, 4, 10, 12, 8, 30, 26, 2};
    for (int k = 0; k < 8; ++k) {
        // 99 is not among the mapped values, so a call that leaves the colour alone can be told
        // from one that sets it.
        h.colour = 99;
        igs_map_colour(colours[k], &h);
        EXPECT_EQ(h.colour, mapped[k]);
    }
    h.colour = 99;
    igs_map_colour(9, &h);
    EXPECT_EQ(h.colour, 99);
    import_options.colors = 0;
    // Colour 2 would become 4 with the option on; 99 staying shows that the option is checked
    // first.
    igs_map_colour(2, &h);
    EXPECT_EQ(h.colour, 99);
}

TEST_F(Driver, LevelsBecomeLayers)
{
    IgesEntity e{};
    ElementHeader h;
    db_header_defaults(&h);
    e.level = -27;   // names a 406 whose levels were collected into the list
    int_list_add(5, &e.level_list);
    // 1000 lies beyond the layers a header can hold: it is passed over, and the 3 added after it
    // still arrives.
    int_list_add(1000, &e.level_list);
    int_list_add(3, &e.level_list);
    igs_assign_layers(&e, &h);
    EXPECT_TRUE(db_Header_Has_Layer(&h, 5));
    EXPECT_TRUE(db_Header_Has_Layer(&h, 3));
    EXPECT_FALSE(db_Header_Has_Layer(&h, 1000));
    EXPECT_EQ(e.level_list, nullptr);   // only the first element gets them

    // Clears layers 3 and 5 from the header, so the next checks see only what the new call sets.
    db_header_defaults(&h);
    e.level = 12;
    igs_assign_layers(&e, &h);
    EXPECT_TRUE(db_Header_Has_Layer(&h, 12));
    import_options.layers = 0;
    db_header_defaults(&h);
    igs_assign_layers(&e, &h);
    EXPECT_FALSE(db_Header_Has_Layer(&h, 12));
}

TEST_F(Driver, SampleFileGoldenCounts)
{
    // A real file: lines and arcs of pass 1, the rest listed as unconverted.
    const std::string in = std::string(ZARO_SAMPLES_DIR) + "/iges/wire_sw2006_hexnut_112_splines.IGS";
    // The sample may be absent from a checkout; the test is then skipped, not failed.
    if (!fs::exists(in)) GTEST_SKIP() << in;
    const std::string out = ::testing::TempDir() + "/hexnut.wkf";
    ASSERT_EQ(igs_convert_file(in.c_str(), out.c_str()), 0);
    const std::string doc = read_file(::testing::TempDir() + "/hexnut.doc");
    // Converted and unconverted add up to the total: 58 + 14 = 72 lines, and 23 + 22 = 45 arcs
    // below.
    EXPECT_TRUE(has(doc, "Lines               58        14        72\n"));
    EXPECT_TRUE(has(doc, "Circular arcs       23        22        45\n"));
    EXPECT_TRUE(has(doc, "112                 48        Parametric spline curve\n"));
}
