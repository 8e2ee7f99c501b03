// drawimp through zarohost, as the host drives it: the start and its
// failures, units, layers, the entity stream and the import report, on small
// drawings written out in the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dxf_fixture.h"

namespace {

using namespace dxf_fixture;
namespace fs = std::filesystem;

// These texts are compared in full with what the plug-in reads from the copied DWGDXF.MES, so a
// change of wording there has to be made here too. This first one covers several failures, which
// is why the cases below also compare the ready value.
const std::string kMsg1 =
    "Out of memory, the DWG/DXF toolkit did not start, or the drawing cannot be opened or created";
const std::string kMsg4 = "The configuration file DWGDXF.CFG cannot be read";
const std::string kMsg5 = "A section or a key is missing in the configuration file DWGDXF.CFG";
const std::string kMsg40 = "The drawing holds no entity";
// Reported when the message file is missing, but also by get_last_error after an import that went
// well, so the text alone does not mean a failure.
const std::string kNoMessages = " FILE MESSAGE NOT FOUND";

// The calls between the last layer and the first element. The answer 8 means that nothing more is
// to be delivered, as it does for layers and elements.
const char* const kTail = "get_view 8\nget_palette_def 8\n";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A drawing of release 12 in millimetres with the layers and entities given.
std::string drawing(const std::vector<Layer>& layers, const std::string& body,
                    const std::string& acadver = "AC1009", int lunits = 2)
{
    // The two dates are Julian day numbers, and report_head spells out the same days, so the two
    // functions have to be changed together.
    return header(acadver, lunits, "2451545.25", "2453000.5") + tables(layers) + entities(body) + eof();
}

// Colour 7 of this layer appears as colour=6 in the element lines.
const std::vector<Layer> kLayer0 = {{"0", 7, "CONTINUOUS"}};

// In the failure cases ready is -1 when the message or configuration file stops the start, and 1
// when the start gets beyond them. Units stay "?" and factor and count -1 unless the drawing could
// be opened.
std::string start_line(int answer, const std::string& ready, const std::string& units, const std::string& factor,
                       const std::string& count)
{
    return "start_import " + std::to_string(answer) + " ready=" + ready + " units=" + quoted(units) +
           " factor=" + factor + " count=" + count + " text1=\"\" text2=\"\"";
}

// SetUp builds the name of the scratch directory from the suite and test names, so a suite of its
// own keeps these tests apart from others that use DrawimpTest.
class Drawimp : public DrawimpTest {};

TEST_F(Drawimp, StartFailuresAnswer9WithTheirError)
{
    const std::string good = drawing(kLayer0, point(1, 2));
    // A directory and a drawing whose paths are longer than 255 bytes, where
    // the first 255 bytes name a file that would open.
    ASSERT_LT(path("").size(), 200u);
    // path("") ends in a separator, so this path comes to exactly 200 bytes. The assertion above
    // keeps the subtraction from wrapping.
    const std::string deep = path(std::string(200 - path("").size(), 'd'));
    fs::create_directories(deep);
    // 200 + 1 + 54 = 255 bytes. Any longer path that starts with this one and is cut at 255 bytes
    // would name exactly this file.
    const std::string cut_drawing = deep + "/" + std::string(255 - deep.size() - 1, 'w');
    // 250 bytes; with the separator and DWGDXF.CFG the path reaches 261, and its first 255 end in
    // DWGD.
    const std::string long_plug = path(std::string(250 - path("").size(), 'p'));

    // The preparation is a function because the scratch directory is wiped before each case. Files
    // written while the table is built would be gone by the time the case runs.
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // gives the drawing path
        std::string start;
        std::string error;
        // These follow the standard options, so the case with the long plug-in directory passes
        // --plugin-dir twice and relies on the later one taking effect.
        std::vector<std::string> extra;
    };
    // Each row spoils one thing and leaves the rest intact, so the error can be traced to that
    // step. The drawing without entities is the one row that opens: it reports its units and a
    // count of 0 before it is refused with a message of its own.
    const std::vector<Case> cases = {
        {"no message file", [&] { fs::remove(plug_file("DWGDXF.MES")); host_write_file(path("d.dxf"), good); return path("d.dxf"); },
         start_line(9, "-1", "?", "-1", "-1"), kNoMessages, {}},
        {"no configuration", [&] { fs::remove(plug_file("DWGDXF.CFG")); host_write_file(path("d.dxf"), good); return path("d.dxf"); },
         start_line(9, "-1", "?", "-1", "-1"), kMsg4, {}},
        {"section missing", [&] { edit_config("[IMPORT_GROUP]", "[IMPORT_GROUPS]"); host_write_file(path("d.dxf"), good); return path("d.dxf"); },
         start_line(9, "-1", "?", "-1", "-1"), kMsg5, {}},
        {"key missing", [&] { edit_config("# OVERWRITE_SYMBOL = 0\n", ""); host_write_file(path("d.dxf"), good); return path("d.dxf"); },
         start_line(9, "-1", "?", "-1", "-1"), kMsg5, {}},
        {"no toolkit data", [&] { fs::remove(plug_file("adinit.dat")); host_write_file(path("d.dxf"), good); return path("d.dxf"); },
         start_line(9, "1", "?", "-1", "-1"), kMsg1, {}},
        {"no drawing", [&] { return path("missing.dxf"); }, start_line(9, "1", "?", "-1", "-1"), kMsg1, {}},
        {"damaged drawing", [&] { host_write_file(path("d.dxf"), "this is no drawing\n"); return path("d.dxf"); },
         start_line(9, "1", "?", "-1", "-1"), kMsg1, {}},
        {"empty file", [&] { host_write_file(path("d.dxf"), ""); return path("d.dxf"); },
         start_line(9, "1", "?", "-1", "-1"), kMsg1, {}},
        {"no entity", [&] { host_write_file(path("d.dxf"), drawing(kLayer0, "")); return path("d.dxf"); },
         start_line(9, "1", "MILLIMETERS", "1000", "0"), kMsg40, {}},
        {"drawing path over 255 bytes", [&] {
             // A complete drawing waits under the 255-byte name while the path handed over is one
             // byte longer. If the path were cut, the start would succeed and the case would fail.
             host_write_file(cut_drawing, good);
             return cut_drawing + "x";
         }, start_line(9, "1", "?", "-1", "-1"), kMsg1, {}},
        {"report path over 255 bytes", [&] { host_write_file(path("d.dxf"), good); return path("d.dxf"); },
         start_line(9, "1", "?", "-1", "-1"), kMsg1, {"--report", cut_drawing + "r"}},
        {"configuration path over 255 bytes", [&] {
             fs::create_directories(long_plug);
             // What a cut path would open: the plug-in directory and "\DWGD".
             fs::copy_file(plug_file("DWGDXF.CFG"), long_plug + "/DWGD");
             host_write_file(path("d.dxf"), good);
             return path("d.dxf");
         }, start_line(9, "-1", "?", "-1", "-1"), kMsg4, {"--plugin-dir", long_plug}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run by hand between cases to bring back the data files that an earlier case removed or
        // edited. The deep directory lies inside the scratch directory and has to be made again as
        // well.
        TearDown();
        SetUp();
        fs::create_directories(deep);
        const std::string d = c.prepare();
        const HostResult r = import(d, c.extra);
        EXPECT_EQ(r.code, 2);
        // The whole transcript is compared, so it also shows that a failed start is followed by
        // end_import and the error query, with no request for layers or elements.
        EXPECT_EQ(r.out, "get_version \"3.0\"\n" + c.start + "\nend_import\nget_last_error " + quoted(c.error) + "\n");
        EXPECT_EQ(r.err, "zarohost: the start failed (9): " + quoted(c.error) + "\n");
        // Neither the long report nor the one its first 255 bytes name.
        EXPECT_FALSE(fs::exists(cut_drawing + "r"));
        // That case creates the 255-byte file itself. In the others its presence would mean that
        // something was written under a cut path.
        if (std::string(c.name) != "drawing path over 255 bytes") {
            EXPECT_FALSE(fs::exists(cut_drawing));
        }
    }
}

TEST_F(Drawimp, UnitsFollowLunits)
{
    struct Case {
        int lunits;
        const char* units;
        const char* factor;
    };
    // Units 1 and 2 give millimetres and 3 to 5 inches, both with factor 1000. The values on
    // either side, 0 and 6, give no unit and factor 1, the same as a missing header further down.
    const Case cases[] = {
        {0, "UNITLESS", "1"}, {1, "MILLIMETERS", "1000"}, {2, "MILLIMETERS", "1000"}, {3, "INCH", "1000"},
        {4, "INCH", "1000"},  {5, "INCH", "1000"},        {6, "UNITLESS", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lunits);
        host_write_file(path("d.dxf"), drawing(kLayer0, point(1, 2), "AC1009", c.lunits));
        const HostResult r = import(path("d.dxf"));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(start_line(0, "1", c.units, c.factor, "1")), std::string::npos) << r.out;
    }
    // No header at all: other units, and the report says so without dates.
    host_write_file(path("d.dxf"), tables(kLayer0) + entities(point(1, 2)) + eof());
    const HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(start_line(0, "1", "UNITLESS", "1", "1")), std::string::npos) << r.out;
    const std::string report = host_read_file(path("r.txt"));
    EXPECT_NE(report.find("\nThe drawing has no readable header\nEntities read:  1\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Release:"), std::string::npos);
    EXPECT_EQ(report.find("Created:"), std::string::npos);
}

TEST_F(Drawimp, LayersAreDeliveredWithPlviewLast)
{
    // Forty characters, of which the first 30 reach the host.
    const std::string forty = "L234567890123456789012345678901234567890";
    // A negative colour number marks a layer as switched off, so WALLS is delivered with on=0.
    const std::vector<Layer> layers = {
        {"0", 7, "CONTINUOUS"}, {"WALLS", -7, "DASHED"}, {forty, 3, "CONTINUOUS"}, {"A_B_C", 1, "CONTINUOUS"}};
    host_write_file(path("d.dxf"), drawing(layers, point(1, 2, "0", true)));
    // The host assigns its index after each layer, counting from 1, and element lines refer to
    // layers by that index. "PLVIEW" comes last and so takes the number after the drawing's own
    // layers, here 5.
    const std::string expected_layers =
        "get_layer 1 name=\"0\" on=1\n"
        "set_layer_index 1 1\n"
        "get_layer 1 name=\"WALLS\" on=0\n"
        "set_layer_index 2 1\n"
        "get_layer 1 name=\"" + forty.substr(0, 30) + "\" on=1\n"
        "set_layer_index 3 1\n"
        "get_layer 1 name=\"%s\" on=1\n"
        "set_layer_index 4 1\n"
        "get_layer 1 name=\"PLVIEW\" on=0\n"
        "set_layer_index 5 1\n"
        "get_layer 8\n";
    // The %s is a plain marker replaced once, not a format. It stands for the one layer name that
    // the configuration flag alters.
    auto with = [&](const char* abc) {
        std::string s = expected_layers;
        s.replace(s.find("%s"), 2, abc);
        return s;
    };
    // Only a paper-space entity: the start answers 0 all the same, and the
    // point lies on "PLVIEW" (host index 5).
    const std::string rest = std::string(kTail) +
                             "get_element 1 #0 kind=1 style=0 arrows=0,0 import=1 host=5 colour=6 layers=5 | "
                             "point (0.001,0.002,0)\n"
                             "get_element 8 #1\n"
                             "end_import\n"
                             "get_last_error \"" + kNoMessages + "\"\n"
                             "answers 1=1 8=1\n"
                             "types 1=1\n";
    // The count covers model space and is therefore 0, yet this is not the "no entity" failure,
    // because the paper-space point is still delivered.
    const std::string start = "get_version \"3.0\"\n" + start_line(0, "1", "MILLIMETERS", "1000", "0") + "\n";

    HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, start + with("A_B_C") + rest);
    EXPECT_NE(host_read_file(path("r.txt")).find("WARNING:\nSome layers are switched off in the drawing\n"),
              std::string::npos);

    // Lines that begin with "# " in this file are live keys, not remarks; removing one makes the
    // start fail. With the flag at 1 the first underscore of a name becomes a blank and later ones
    // stay, so A_B_C turns into A B_C.
    edit_config("# FLAG_CHAR_LAYER = 0", "# FLAG_CHAR_LAYER = 1");
    r = import(path("d.dxf"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, start + with("A B_C") + rest);
}

TEST_F(Drawimp, ADrawingWithoutLayersHasOnlyPlview)
{
    // No tables: the toolkit makes up layer "0", and "PLVIEW" follows.
    host_write_file(path("d.dxf"), header("AC1009", 2) + entities(point(0, 0)) + eof());
    const HostResult r = import(path("d.dxf"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("get_layer 1 name=\"0\" on=1\nset_layer_index 1 1\n"
                         "get_layer 1 name=\"PLVIEW\" on=0\nset_layer_index 2 1\nget_layer 8\n"),
              std::string::npos)
        << r.out;
}

std::string report_head(const std::string& input, const std::string& release)
{
    // Dates are written day, month, year with backslashes and without leading zeros. They are
    // fixed to the ones that drawing() puts in the header.
    return "DWG/DXF IMPORT REPORT\n"
           "-------------------------------------------------------\n"
           "Input file:  " + input + "\n"
           "Release:  " + release + "\n"
           "Created:  1\\1\\2000\n"
           "Last updated:  27\\12\\2003\n";
}

std::string counts(int all, int points, int lines)
{
    // The total may exceed the sum of the lines below it, since entities of types that are not
    // imported are counted in it alone. Types other than points and lines are fixed at 0, so a
    // drawing that holds them needs another expected text.
    return "Entities read:  " + std::to_string(all) + "\n"
           "Points:  " + std::to_string(points) + "\n"
           "Lines:  " + std::to_string(lines) + "\n"
           "Circles:  0\nArcs:  0\nPolylines:  0\nSolids:  0\nTraces:  0\n3D faces:  0\n"
           "Texts and attributes:  0\nSplines:  0\nDimensions:  0\nInsertions:  0\n"
           "-------------------------------------------------------\n";
}

TEST_F(Drawimp, ReportNamesReleaseDatesAndCounts)
{
    struct Case {
        const char* acadver;
        const char* release;
    };
    // $TDCREATE 2451545.25 is 1 January 2000, 18:00; $TDUPDATE 2453000.5 is
    // 27 December 2003, 0:00 (Julian days begin at noon).
    const Case cases[] = {
        {"AC1006", "R10"}, {"AC1009", "R11 or R12"}, {"AC1012", "R13"}, {"AC1015", "-----------"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acadver);
        host_write_file(path("d.dxf"), drawing(kLayer0, point(1, 2) + point(3, 4), c.acadver));
        const HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(host_read_file(path("r.txt")), report_head(path("d.dxf"), c.release) + counts(2, 2, 0));
        // The audit found nothing: no audit section, and no file left behind.
        EXPECT_EQ(left_in_dir(), (std::vector<std::string>{"d.dxf", "r.txt"}));
    }
}

TEST_F(Drawimp, ReportListsWarningsUnknownTypesAndTheAudit)
{
    // Five entities: a point, two viewports and a ray that are not imported, and a line on a layer
    // missing from the layer table, which gives the audit something to report.
    const std::string body = point(1, 2) +
                             groups({{0, "VIEWPORT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "10"},
                                     {41, "10"}, {68, "1"}, {69, "1"}}) +
                             groups({{0, "VIEWPORT"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "10"},
                                     {41, "10"}, {68, "1"}, {69, "2"}}) +
                             groups({{0, "RAY"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"},
                                     {31, "0"}}) +
                             line("GHOST");
    host_write_file(path("d.dxf"), drawing({{"0", 7, "CONTINUOUS"}, {"OFF", -1, "CONTINUOUS"}}, body));
    const HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string report = host_read_file(path("r.txt"));
    // The list of types has one number per entity, not per type, so the two viewports show up as
    // 24 twice, followed by 26 for the ray.
    const std::string expected_start = report_head(path("d.dxf"), "R11 or R12") + counts(5, 1, 1) +
                                       "WARNING:\n"
                                       "Some layers are switched off in the drawing\n"
                                       "WARNING:\n"
                                       "Entity types not imported:   24 24 26 \n"
                                       "\n\n"
                                       "Audit of the drawing:\n";
    // Has to stop the test on a mismatch: with a report shorter than the expected start, the
    // substr below would throw.
    ASSERT_EQ(report.substr(0, expected_start.size()), expected_start) << report;
    // Each audit line is followed by an empty line; the toolkit names the layer.
    const std::string audit = report.substr(expected_start.size());
    ASSERT_GE(audit.size(), 2u);
    EXPECT_EQ(audit.substr(audit.size() - 2), "\n\n");
    // The first line break is already the second last character, so the audit section consists of
    // exactly one line and the empty line after it.
    EXPECT_EQ(audit.find('\n'), audit.size() - 2) << audit;
    EXPECT_NE(audit.find("GHOST"), std::string::npos) << audit;
    // The host runs in the scratch directory, so a working file left over from the audit would be
    // listed here.
    EXPECT_EQ(left_in_dir(), (std::vector<std::string>{"d.dxf", "r.txt"}));
}

TEST_F(Drawimp, ReportOfAFailedStartNamesTheError)
{
    // The report is written even though the start fails, with all counts at 0 and the error as its
    // last line.
    const HostResult r = import(path("missing.dxf"), {"--report", path("r.txt")});
    EXPECT_EQ(r.code, 2);
    // The drawing never opened: no header was read, and its zero dates are
    // the toolkit's 1 January 1990.
    EXPECT_EQ(host_read_file(path("r.txt")),
              "DWG/DXF IMPORT REPORT\n"
              "-------------------------------------------------------\n"
              "Input file:  " + path("missing.dxf") + "\n"
              "Release:  -----------\n"
              "Created:  1\\1\\1990\n"
              "Last updated:  1\\1\\1990\n" +
                  counts(0, 0, 0) + "ERROR  " + kMsg1 + ":\n");
}

TEST_F(Drawimp, ReportThatCannotBeCreatedIsSkipped)
{
    host_write_file(path("d.dxf"), drawing(kLayer0, point(1, 2)));
    // The directory does not exist and is not created. A lost report does not affect the import,
    // which still ends with code 0.
    const HostResult r = import(path("d.dxf"), {"--report", path("no/such/dir/r.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(left_in_dir(), (std::vector<std::string>{"d.dxf"}));
}

TEST_F(Drawimp, EntitiesOfModelThenPaperSpaceEndWith8)
{
    // Paper and model space are mixed on purpose: the file order is paper, model, model, paper.
    // The expected elements have both model entities first, and within each space the file order
    // is kept.
    host_write_file(path("d.dxf"),
                    drawing(kLayer0, point(1, 1, "0", true) + point(2, 2) + line("0") + point(3, 3, "0", true)));
    const HostResult r = import(path("d.dxf"), {"--report", path("r.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    // The count is that of model space; the running number counts every
    // entity read, model space first.
    EXPECT_NE(r.out.find(start_line(0, "1", "MILLIMETERS", "1000", "2")), std::string::npos);
    // Paper-space entities lie on "PLVIEW" alone (host index 2).
    const std::string attr = "import=1 host=5 colour=6 layers=";
    // Coordinates are divided by the factor of the start line, so 2 in the drawing arrives as
    // 0.002.
    EXPECT_NE(r.out.find("get_palette_def 8\n"
                         "get_element 1 #0 kind=1 style=0 arrows=0,0 " + attr + "1 | point (0.002,0.002,0)\n"
                         "get_element 1 #1 kind=2 style=0 arrows=0,0 " + attr + "1 | segm (0,0,0) (0.001,0,0)\n"
                         "get_element 1 #2 kind=1 style=0 arrows=0,0 " + attr + "2 | point (0.001,0.001,0)\n"
                         "get_element 1 #3 kind=1 style=0 arrows=0,0 " + attr + "2 | point (0.003,0.003,0)\n"
                         "get_element 8 #4\n"
                         "end_import\n"),
              std::string::npos)
        << r.out;
    // Unlike the count in the start line, which is 2, the report counts both spaces and reaches 4.
    EXPECT_EQ(host_read_file(path("r.txt")), report_head(path("d.dxf"), "R11 or R12") + counts(4, 3, 1));
}

TEST_F(Drawimp, TwiceGivesTheSameTranscript)
{
    const std::vector<Layer> layers = {{"0", 7, "CONTINUOUS"}, {"WALLS", -7, "DASHED"}};
    host_write_file(path("d.dxf"), drawing(layers, point(1, 2) + line("WALLS")));
    // Whatever the first import leaves behind must not show in the second: layer indices and
    // running numbers have to start again from the same values.
    const HostResult r = import(path("d.dxf"), {"--twice", "--report", path("r.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    const size_t second = r.out.find("run 2\n");
    ASSERT_NE(second, std::string::npos);
    ASSERT_EQ(r.out.substr(0, 6), "run 1\n");
    // Both markers are six characters long, so skipping six leaves the bare transcripts.
    EXPECT_EQ(r.out.substr(6, second - 6), r.out.substr(second + 6));
    // The version line is 18 characters with its line break. This check rules out two halves that
    // match merely because both are empty.
    EXPECT_EQ(r.out.substr(6, 18), "get_version \"3.0\"\n");
}

// Every sixteenth of a sample drawing: read in part, or refused with the
// error of a drawing that cannot be opened (or holds no entity), never a crash.
TEST_F(Drawimp, CutSamplesEndCleanly)
{
    const std::string samples = ZARO_SAMPLES_DIR;
    for (const char* name : {"dxf/ezdxf_small_r13.dxf", "dxf/libdxf_all_R10_entities.dxf",
                             "dwg/libredwg_example_r13.dwg", "dwg/ac1009_aligned_DIM1.DWG"}) {
        const std::string bytes = host_read_file(samples + "/" + name);
        // An empty result would turn all the cuts into empty files and the test would prove
        // little.
        ASSERT_FALSE(bytes.empty()) << name;
        for (int k = 0; k <= 16; ++k) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(k) + "/16");
            // Multiplying before dividing keeps the cut exact to the byte; k = 0 gives an empty
            // file and k = 16 the whole sample.
            host_write_file(path("cut"), bytes.substr(0, bytes.size() * k / 16));
            const HostResult r = import(path("cut"), {"--quiet", "--report", path("r.txt")});
            // The whole sample has to import. For the shorter ones either outcome is accepted,
            // because it depends on where the cut falls.
            if (k == 16) {
                EXPECT_EQ(r.code, 0) << r.err;
            }
            // Exit code 2 must come with one of the two known messages. Any code other than 0 or
            // 2, such as that of a crash, fails in the branch below.
            if (r.code == 2) {
                EXPECT_TRUE(r.err.find(kMsg1) != std::string::npos || r.err.find(kMsg40) != std::string::npos)
                    << r.err;
            } else {
                EXPECT_EQ(r.code, 0) << r.err;
            }
        }
    }
}

}  // namespace
