// A script of every kind, groups, arrowed lines and several workplanes goes
// out through korvexexp and comes back through korveximp (both under
// zarohost): the elements return with their kinds, layers, colours, styles,
// arrows and groups, and those of workplane 1 at their places.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "import/korvex/korvex_check.h"

namespace fs = std::filesystem;

namespace {

const std::string kHost = ZAROHOST;

// Each test calls round_trip() with a script and gets back one normalised row per get_element line
// of the import, ready to be compared with literal rows. The export, the file check and the import
// run in that order on one file in dir_.
class KorvexRoundTrip : public ::testing::Test {
protected:
    // The folder carries the test's name, so the tests don't share files. It is emptied first
    // because a run that was broken off never reaches TearDown() and would leave an old trip.kvx
    // behind.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("kxround_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The import's transcript with each host layer index named by its Korvex layer.
    std::vector<std::string> round_trip(const std::string& script, const std::vector<std::string>& extra = {})
    {
        const std::string out = (dir_ / "trip.kvx").string(), s = (dir_ / "trip.txt").string();
        host_write_file(s, script);
        // The extra arguments go after the script path, as in --units INCH.
        std::vector<std::string> args = {"export", "korvexexp", out, s};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostResult e = run_host(kHost, args, dir_.string());
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and can't
        // be used in a function that returns a vector. After a failed step the rest still runs, so
        // the first failure reported is the one to look at.
        EXPECT_EQ(e.code, 0) << e.out << e.err;
        const std::string bytes = host_read_file(out);
        // The file is checked between the two runs, so an error that export and import make alike,
        // and that would cancel out in the rows, can still show here.
        const kxcheck::Result res = kxcheck::check(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(res.ok()) << res.report();
        const HostResult i = run_host(kHost, {"import", "korveximp", out}, dir_.string());
        EXPECT_EQ(i.code, 0) << i.out << i.err;
        return named(i.out);
    }

    // Host layer indices depend on the import's own numbering, so rows are compared by layer name.
    // This relies on the transcript's order: a get_layer line gives the name, the next
    // set_layer_index line ties an index to it, and elements using that index come later.
    static std::vector<std::string> named(const std::string& transcript)
    {
        std::map<std::string, std::string> layer;  // host index -> Korvex name
        std::vector<std::string> got;
        std::istringstream in(transcript);
        std::string pending;
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, 15, "get_layer 0 nam") == 0) {
                pending = line.substr(line.find('"') + 1);
                pending = pending.substr(0, pending.find('"'));
            } else if (line.compare(0, 16, "set_layer_index ") == 0) {
                // If nothing follows the index, find() gives npos and the huge count makes
                // substr() run to the end of the line.
                layer[line.substr(16, line.find(' ', 16) - 16)] = pending;
            } else if (line.compare(0, 12, "get_element ") == 0) {
                // "get_element R #N rest": keep R and rest, the layer index named
                std::string r = line.substr(12, line.find(' ', 12) - 12);
                // The search starts at the '#', so the counter is dropped with it. A line that
                // ends after its counter, such as "get_element 7 #12", becomes just "7".
                const size_t rest = line.find(' ', line.find('#'));
                if (rest != std::string::npos) r += line.substr(rest);
                const size_t l = r.find("layers=");
                if (l != std::string::npos) {
                    const size_t end = r.find(' ', l);
                    const std::string index = r.substr(l + 7, end - l - 7);
                    // An index that was never announced gets an empty name from the map, so the
                    // row reads "layer=" and fails the comparison instead of being skipped.
                    r = r.substr(0, l) + "layer=" + layer[index] + (end == std::string::npos ? "" : r.substr(end));
                }
                // Only these exact values are removed, so an element with another import or host
                // value keeps it and no longer matches.
                for (const char* drop : {" import=1", " host=5"}) {
                    const size_t d = r.find(drop);
                    if (d != std::string::npos) r.erase(d, std::strlen(drop));
                }
                got.push_back(r);
            }
        }
        return got;
    }

    fs::path dir_;
};

// Elements at z = 0 lie on workplane ONE and those at z = 1 on TWO. Several leave out colour,
// layer or valign on purpose: they are expected back with colour 1, layer KORVEX_1 and valign 1.
const char* const kScript =
    "workplane 0 0 0 1 0 0 0 1 0 0 0 1 \"ONE\"\n"
    "workplane 0 0 1 1 0 0 0 1 0 0 0 1 \"TWO\"\n"
    "point 0.001 0.002 0 layers=1 colour=2\n"
    "segment 0 0 0 0.05 0 0 layers=2 colour=3 style=1\n"
    "segment 0 0.01 0 0.05 0.01 0 style=3\n"
    "segment 0 0.012 0 0.05 0.012 0 style=4\n"
    "segment 0 0.014 0 0.05 0.014 0 style=5\n"
    "segment 0 0.016 0 0.05 0.016 0 style=6\n"
    "circle 0.01 0.01 0 0.004 0 0 1 colour=4 layers=3\n"
    "circle 0.02 0.01 0 0.004 0 0 -1 style=1\n"
    "arc 0 0 0 0.01 0 0 1 0.01 0 0 0 0.01 0 colour=5\n"
    "text 0.001 0.03 0 0 0 1 1 0 0 0.003 0.002 \"Note\" angle=0.3 halign=1 valign=2 textstyle=2 layers=4\n"
    "aggregate 9\n"
    "segment 0 0.02 0 0.01 0.02 0 arrows=1,2\n"
    "segment 0.01 0.02 0 0.02 0.02 0 arrows=0,5\n"
    "end-aggregate\n"
    "aggregate 11\n"
    "segment 0 0.04 0 0.01 0.04 0 colour=6\n"
    "circle 0.005 0.04 0 0.002 0 0 1\n"
    "end-aggregate\n"
    "aggregate 11\n"
    "arc 0.03 0.04 0 0.002 0 0 1 0.032 0.04 0 0.03 0.042 0 colour=7\n"
    "end-aggregate\n"
    "polyline 0.04 0 0 0.045 0 0 0.045 0.005 0 closed=1 colour=8\n"
    "point 0.003 0.004 1 colour=9\n"
    "segment 0 0 1 0.01 0 1 colour=10 layers=5\n"
    "text 0 0 1 0 0 1 1 0 0 0.002 0.002 \"Two\"\n";

// Builds the attribute part in the order named() leaves it, with a leading space so that it can
// follow the answer code directly. attr(2, 1, "0,0", 3, 2) gives " kind=2 style=1 arrows=0,0
// colour=3 layer=KORVEX_2".
std::string attr(int kind, int style, const char* arrows, int colour, int layer)
{
    return " kind=" + std::to_string(kind) + " style=" + std::to_string(style) + " arrows=" + arrows +
           " colour=" + std::to_string(colour) + " layer=KORVEX_" + std::to_string(layer);
}

TEST_F(KorvexRoundTrip, EveryKindComesBack)
{
    const std::vector<std::string> got = round_trip(kScript);
    // The order matters, and it is not the script's: groups and the arrowed aggregate precede
    // single elements. An aggregate's own row shows its first member's attributes, so the first
    // group has colour 6 although its circle has 1. The closed polyline returns as three segments,
    // the last one leading back to (0.04,0,0). On workplane TWO, x grows by 1.1 x 0.05 = 0.055, so
    // the point sent at 0.003 is expected at 0.058, and z becomes 0.
    const std::vector<std::string> want = {
        // groups first
        "5" + attr(11, 0, "0,0", 6, 1),
        "6" + attr(2, 0, "0,0", 6, 1) + " | segm (0,0.04,0) (0.01,0.04,0)",
        "6" + attr(4, 0, "0,0", 1, 1) + " | circle centre=(0.005,0.04,0) r=0.002 normal=(0,0,1)",
        "7",
        "5" + attr(11, 0, "0,0", 7, 1),
        "6" + attr(5, 0, "0,0", 7, 1) + " | arc centre=(0.03,0.04,0) r=0.002 normal=(0,0,1) start=(0.032,0.04,0) end=(0.03,0.042,0)",
        "7",
        // the arrowed aggregate
        "4" + attr(9, 0, "1,2", 1, 1),
        "6" + attr(2, 0, "1,2", 1, 1) + " | segm (0,0.02,0) (0.01,0.02,0)",
        "6" + attr(2, 0, "0,5", 1, 1) + " | segm (0.01,0.02,0) (0.02,0.02,0)",
        "7",
        // single elements in the order sent, workplane 1 then 2
        "1" + attr(1, 0, "0,0", 2, 1) + " | point (0.001,0.002,0)",
        "1" + attr(2, 1, "0,0", 3, 2) + " | segm (0,0,0) (0.05,0,0)",
        "1" + attr(2, 3, "0,0", 1, 1) + " | segm (0,0.01,0) (0.05,0.01,0)",
        "1" + attr(2, 4, "0,0", 1, 1) + " | segm (0,0.012,0) (0.05,0.012,0)",
        "1" + attr(2, 5, "0,0", 1, 1) + " | segm (0,0.014,0) (0.05,0.014,0)",
        "1" + attr(2, 6, "0,0", 1, 1) + " | segm (0,0.016,0) (0.05,0.016,0)",
        "1" + attr(4, 0, "0,0", 4, 3) + " | circle centre=(0.01,0.01,0) r=0.004 normal=(0,0,1)",
        "1" + attr(4, 1, "0,0", 1, 1) + " | circle centre=(0.02,0.01,0) r=0.004 normal=(0,0,-1)",
        "1" + attr(5, 0, "0,0", 5, 1) + " | arc centre=(0,0,0) r=0.01 normal=(0,0,1) start=(0.01,0,0) end=(0,0.01,0)",
        "1" + attr(14, 0, "0,0", 1, 4) +
            " | text at=(0.001,0.03,0) normal=(0,0,1) dir=(1,0,0) style=2 height=0.003 width=0.002 angle=0.3"
            " angle2=0 oblique=0 halign=1 valign=2 \"Note\"",
        "1" + attr(2, 0, "0,0", 8, 1) + " | segm (0.04,0,0) (0.045,0,0)",
        "1" + attr(2, 0, "0,0", 8, 1) + " | segm (0.045,0,0) (0.045,0.005,0)",
        "1" + attr(2, 0, "0,0", 8, 1) + " | segm (0.045,0.005,0) (0.04,0,0)",
        // workplane 2 lies one spacing (1.1 x 0.05) along X
        "1" + attr(1, 0, "0,0", 9, 1) + " | point (0.058,0.004,0)",
        "1" + attr(2, 0, "0,0", 10, 5) + " | segm (0.055,0,0) (0.065,0,0)",
        "1" + attr(14, 0, "0,0", 1, 1) +
            " | text at=(0.055,0,0) normal=(0,0,1) dir=(1,0,0) style=0 height=0.002 width=0.002 angle=0"
            " angle2=0 oblique=0 halign=0 valign=1 \"Two\"",
        "8",
    };
    EXPECT_EQ(got, want);
}

// The lengths are whole or half inches: 0.0254 m is 1 inch, 0.0508 m is 2 and the radius 0.0127 m
// is a half. A unit applied on only one of the two ways would change them by a factor of 25.4.
TEST_F(KorvexRoundTrip, InchDrawingsComeBackInMetres)
{
    const std::vector<std::string> got = round_trip(
        "segment 0 0 0 0.0254 0.0508 0\ncircle 0.1 0.1 0 0.0127 0 0 1\n", {"--units", "INCH"});
    // Two elements and the closing "8" row. ASSERT stops the test here, because got[0] and got[1]
    // below would otherwise read past the end of a shorter result.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("segm (0,0,0) (0.0254,0.0508,0)"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("circle centre=(0.1,0.1,0) r=0.0127"), std::string::npos) << got[1];
}

}  // namespace
