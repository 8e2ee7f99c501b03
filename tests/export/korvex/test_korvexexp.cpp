// korvexexp run through `zarohost export` on small call scripts; every file
// it writes is read back by the independent checker and its records looked at.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "import/korvex/korvex_check.h"

namespace fs = std::filesystem;

namespace {

const std::string kHost = ZAROHOST;

class KorvexexpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("kxexp_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    std::string out_path() const { return (dir_ / "out.kvx").string(); }

    HostResult run(const std::string& script, std::vector<std::string> extra = {}, const std::string& out = "")
    {
        host_write_file((dir_ / "script.txt").string(), script);
        std::vector<std::string> args = {"export", "korvexexp", out.empty() ? out_path() : out,
                                         (dir_ / "script.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_host(kHost, args, dir_.string());
    }

    // Exports the script; the file must be written and pass the checker.
    kxcheck::Result exported(const std::string& script, std::vector<std::string> extra = {})
    {
        const HostResult r = run(script, extra);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const std::string bytes = host_read_file(out_path());
        kxcheck::Result res = kxcheck::check(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(res.ok()) << res.report();
        last_ = r;
        return res;
    }

    std::vector<std::string> answers(const std::string& call) const { return host_answers(last_.out, call); }

    fs::path dir_;
    HostResult last_;
};

unsigned bits(uint16_t w, unsigned first, unsigned width)
{
    return kxcheck::bits(w, first, width);
}

TEST_F(KorvexexpTest, DefaultWorkplaneAndTheHeader)
{
    const kxcheck::Result res = exported(
        "point 1 2 0\n"
        "point 1 2 5\n",
        {"--text1", "Project", "--text2", "Rev B"});
    EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"0", "10"}));
    ASSERT_EQ(res.entities().size(), 1u);
    const kxcheck::Record p = res.entities()[0];
    EXPECT_EQ(p.type, 101);
    EXPECT_EQ(p.geo(0), 1000.0);
    EXPECT_EQ(p.geo(1), 2000.0);
    EXPECT_EQ(res.section(11)->records.front().type, 100);  // workplane 1 in slot 11
    // Header records 31 to 41 and 44 in order, with the texts.
    const kxcheck::Section& head = *res.section(1);
    std::vector<int> types;
    for (const auto& r : head.records) types.push_back(r.type);
    EXPECT_EQ(types, (std::vector<int>{31, 32, 33, 34, 38, 39, 40, 41, 44}));
    EXPECT_EQ(std::string(head.records[0].payload.begin(), head.records[0].payload.end()), "12 Dec. 1994 ");
    EXPECT_EQ(std::string(head.records[4].payload.begin(), head.records[4].payload.end()), "Project");
    EXPECT_EQ(std::string(head.records[5].payload.begin(), head.records[5].payload.end()), "Rev B");
    EXPECT_EQ(res.units, 1);
    // One point: the extents are that point.
    EXPECT_EQ(res.extents[0], 1000.0);
    EXPECT_EQ(res.extents[1], 1000.0);
    EXPECT_EQ(res.slots[2], 0u);  // no group list
}

TEST_F(KorvexexpTest, NoElementsGiveTheSmallDrawing)
{
    const kxcheck::Result res = exported("layer A\n");
    EXPECT_TRUE(res.entities().empty());
    EXPECT_DOUBLE_EQ(res.extents[0], -200.0);
    EXPECT_DOUBLE_EQ(res.extents[1], 200.0);
    EXPECT_DOUBLE_EQ(res.extents[3], 200.0);
    // Without text2 there is no record 39.
    for (const auto& r : res.section(1)->records) EXPECT_NE(r.type, 39);
}

TEST_F(KorvexexpTest, The1024thPointIsRefused)
{
    const kxcheck::Result res = exported(host_repeat("point 0.001 0 0\n", 1024));
    const std::vector<std::string> a = answers("send_element");
    ASSERT_EQ(a.size(), 1024u);
    EXPECT_EQ(a[1022], "0");
    EXPECT_EQ(a[1023], "10");
    EXPECT_EQ(res.points, 1023);  // the checker also saw bits 1 to 1023 of record 65
}

TEST_F(KorvexexpTest, ThreeGroupsAndGroupsRunningOut)
{
    kxcheck::Result res = exported(
        "aggregate 11\nsegment 0 0 0 1 0 0\nend-aggregate\n"
        "aggregate 11\nsegment 0 0 0 1 1 0\ncircle 0 0 0 1 0 0 1\nend-aggregate\n"
        "aggregate 11\nsegment 0 0 0 0 1 0\nend-aggregate\n"
        "segment 0 0 0 2 2 0\n");
    EXPECT_EQ(res.groups, 3);
    std::vector<unsigned> groups;
    for (const auto& e : res.entities()) groups.push_back(bits(e.word(3), 10, 6));
    EXPECT_EQ(groups, (std::vector<unsigned>{1, 2, 2, 3, 0}));

    // After the 63rd group, elements are not grouped (no wrap to 0 and 1 again).
    res = exported(host_repeat("aggregate 11\nsegment 0 0 0 1 0 0\nend-aggregate\n", 65));
    EXPECT_EQ(res.groups, 63);
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 65u);
    EXPECT_EQ(bits(e[62].word(3), 10, 6), 63u);
    EXPECT_EQ(bits(e[63].word(3), 10, 6), 0u);
    EXPECT_EQ(bits(e[64].word(3), 10, 6), 0u);
}

TEST_F(KorvexexpTest, ArrowedAggregatesAndTheirEnd)
{
    const kxcheck::Result res = exported(
        "aggregate 9\nsegment 0 0 0 1 0 0 arrows=0,2\nend-aggregate\n"
        "segment 0 0 0 1 1 0\n"  // after the end: not arrowed
        "aggregate 11\naggregate 9\nsegment 0 0 0 1 0 0\nend-aggregate\nsegment 0 0 0 0 1 0\nend-aggregate\n");
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(bits(e[0].word(3), 5, 1), 1u);
    EXPECT_EQ(bits(e[1].word(3), 5, 1), 0u);
    EXPECT_EQ(bits(e[2].word(3), 5, 1), 1u);
    EXPECT_EQ(bits(e[2].word(3), 10, 6), 1u);
    // The group stays open after its inner kind-9 aggregate ends.
    EXPECT_EQ(bits(e[3].word(3), 5, 1), 0u);
    EXPECT_EQ(bits(e[3].word(3), 10, 6), 1u);
}

TEST_F(KorvexexpTest, AttributesStylesAndArrows)
{
    const kxcheck::Result res = exported(
        "segment 0 0 0 1 0 0 layers=5,3 colour=18 style=1\n"
        "segment 0 0 0 1 0 0 style=6\n"
        "segment 0 0 0 1 0 0 arrows=2,8\n"
        "segment 0 0 0 1 0 0 arrows=0,4\n"
        "segment 0.001 0.002 0 0.003 0.004 0 arrows=7,0\n"
        "segment 0 0 0 1 0 0 style=3 arrows=2,2\n"
        "circle 0 0 0 1 0 0 1 style=4 layers=0\n"
        "arc 0 0 0 1 0 0 1 1 0 0 0 1 0 style=4\n");
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 8u);
    // layer: the lowest of 1 to 63; colour: its low four bits (1 for 0)
    EXPECT_EQ(bits(e[0].word(1), 2, 6), 3u);
    EXPECT_EQ(bits(e[0].word(1), 8, 4), 2u);
    EXPECT_EQ(bits(e[1].word(1), 8, 4), 1u);
    EXPECT_EQ(bits(e[0].word(2), 0, 4), 4u);  // dashed
    EXPECT_EQ(bits(e[1].word(2), 0, 4), 8u);
    // both arrows: code 6, first 1 (host 2), second 11 (host 8)
    EXPECT_EQ(e[2].word(2), 6 | (11 << 4) | (1 << 8));
    // second only: code 5, second 9 (host 4)
    EXPECT_EQ(e[3].word(2), 5 | (9 << 4));
    // first only: kept reversed with the arrow at its second end (host 7 -> 3)
    EXPECT_EQ(e[4].word(2), 5 | (3 << 4));
    EXPECT_EQ(e[4].geo(0), 3.0);
    EXPECT_EQ(e[4].geo(1), 4.0);
    EXPECT_EQ(e[4].geo(2), 1.0);
    // a styled line carries no arrows
    EXPECT_EQ(e[5].word(2), 3u);
    EXPECT_EQ(bits(e[6].word(1), 2, 6), 1u);  // host layer 0 only: Korvex layer 1
    EXPECT_EQ(bits(e[6].word(2), 0, 4), 2u);  // circles keep their style
    EXPECT_EQ(e[7].word(2), 0u);              // arcs get none
}

TEST_F(KorvexexpTest, InchUnitsAreAskedInCapitalsOrSmall)
{
    struct Row {
        const char* units;
        int want;
        double x;
    } rows[] = {{"INCH", 2, 1.0}, {"inch", 2, 1.0}, {"Inch", 1, 25.4}, {"MILLIMETERS", 1, 25.4}};
    for (const Row& row : rows) {
        // A coarse tolerance lets the point lie 2.54 mm above the plane.
        const kxcheck::Result res =
            exported("point 0.0254 0 0.00254\n", {"--units", row.units, "--tol", "0.01,0.000001"});
        EXPECT_EQ(res.units, row.want) << row.units;
        ASSERT_EQ(res.entities().size(), 1u);
        EXPECT_NEAR(res.entities()[0].geo(0), row.x, 1e-12) << row.units;
        // z is converted like x and y
        EXPECT_NEAR(res.entities()[0].geo(2), row.x / 10, 1e-12) << row.units;
    }
}

TEST_F(KorvexexpTest, PolylinesAllOrNothing)
{
    const kxcheck::Result res = exported(
        "polyline 0 0 0 0.01 0 0 0.01 0.01 0 0 0.01 0 closed=1\n"
        "polyline 0 0 0 0.01 0 0 0.01 0.01 0 0 0.01 0\n"
        "polyline 0 0 0 0.01 0 0 0.01 0.01 1 0 0.01 0\n"  // one line leaves the plane
        "polyline unset 0.01 0 0 0.01 0.01 0\n"            // no first point
        "polyline 0 0 0 unset 0.01 0.01 0\n"               // a gap: the set points pair up
        "polyline 0 0 0\n"
        "segment 0 0 0 1 0 0 kind=4\n");                   // a kind that is not the type
    EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"0", "0", "10", "10", "0", "10", "10"}));
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 4u + 3u + 1u);
    // The closed one ends where it began.
    EXPECT_EQ(e[3].geo(2), 0.0);
    EXPECT_EQ(e[3].geo(3), 0.0);
    EXPECT_EQ(e[7].geo(0), 0.0);
    EXPECT_EQ(e[7].geo(2), 10.0);
    EXPECT_EQ(e[7].geo(3), 10.0);
}

TEST_F(KorvexexpTest, APolylineLiesOnOneWorkplane)
{
    // Workplane 1 is z = 0, workplane 2 is x = 0: the first polyline turns from
    // one into the other, so no workplane holds it though each of its lines
    // lies on one. The second lies on workplane 2 with its first line also on
    // workplane 1, which that line chooses.
    const kxcheck::Result res = exported(
        "workplane 0 0 0 1 0 0 0 1 0 0 0 1\n"
        "workplane 0 0 0 0 1 0 0 0 1 1 0 0\n"
        "polyline 0.01 0 0 0 0 0 0 0 0.01\n"
        "polyline 0 0.01 0 0 0 0 0 0 0.01\n");
    EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"10", "0"}));
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(bits(e[0].word(1), 12, 4), 1u);
    EXPECT_EQ(bits(e[1].word(1), 12, 4), 2u);
}

TEST_F(KorvexexpTest, WorkplanesAndTheSixteenth)
{
    // Sixteen workplanes at z = 0, 1, ..., 15, then a seventeenth that is dropped.
    std::string s;
    for (int w = 0; w < 17; ++w) s += "workplane 0 0 " + std::to_string(w) + " 1 0 0 0 1 0 0 0 1\n";
    s += "point 0.001 0 0\n";   // workplane 1
    s += "point 0.002 0 14\n";  // workplane 15
    s += "point 0.003 0 15\n";  // workplane 16: not written
    s += "point 0.004 0 16\n";  // the dropped one: no workplane
    s += "segment 0 0 1 0.001 0 1\n";
    const kxcheck::Result res = exported(s);
    EXPECT_EQ(answers("send_workplane").size(), 17u);
    EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"0", "0", "10", "10", "0"}));
    EXPECT_NE(res.section(11), nullptr);
    EXPECT_NE(res.section(12), nullptr);
    EXPECT_NE(res.section(25), nullptr);
    EXPECT_EQ(res.slots[26], 0u);
    // Workplane 2's group lies one spacing (1.1 box widths) to the right.
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 3u);
    const double width = 2.0;  // x from 0 (the line) to 2 mm (the point of workplane 15)
    EXPECT_NEAR(e[0].geo(0), 1.0, 1e-12);
    EXPECT_NEAR(e[1].geo(0), 0.0 + 1.1 * (width), 1e-12);  // the line of workplane 2, first group after 1
    EXPECT_NEAR(e[2].geo(0), 2.0 + 2 * 1.1 * width, 1e-12);
    EXPECT_NEAR(res.extents[1], 2.0 + 2 * 1.1 * width, 1e-12);
}

TEST_F(KorvexexpTest, RotatedWorkplaneCoordinatesAndTexts)
{
    // Workplane 1: origin (1, 0, 0), X along world Y, Y along -X.
    const kxcheck::Result res = exported(
        "workplane 1 0 0 0 1 0 -1 0 0 0 0 1\n"
        "point 1 0.002 0\n"
        "text 1 0 0 0 0 1 0 1 0 0.005 0.004 \"A\" angle=0.25 angle2=0.5 halign=2 valign=3 textstyle=4\n"
        "text 1 0 0 0 0 1 1 0 0 0.005 0.004 \"B\"\n"
        "circle 1 0 0 0.001 0 0 -1\n"
        "arc 1 0 0 0.001 0 0 -1 1 0.001 0 1.001 0 0\n");
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_NEAR(e[0].geo(0), 2.0, 1e-9);
    EXPECT_NEAR(e[0].geo(1), 0.0, 1e-9);
    // The text along world Y lies along the workplane's X.
    EXPECT_EQ(e[1].type, 112);
    EXPECT_NEAR(e[1].geo(2), 0.25, 1e-12);
    EXPECT_NEAR(e[1].geo(3), 0.5, 1e-12);
    EXPECT_NEAR(e[1].geo(4), 4.0, 1e-12);  // width
    EXPECT_NEAR(e[1].geo(5), 5.0, 1e-12);  // height
    EXPECT_EQ(e[1].word(2), (2 << 4) | (2 << 8));
    EXPECT_EQ(bits(e[1].word(3), 5, 4), 4u);
    EXPECT_EQ(e[1].text(), "A");
    // Along world X: three quarters of a turn about the workplane's Z.
    EXPECT_NEAR(e[2].geo(2), 1.5 * M_PI, 1e-9);
    // Normal -Z: the radius is negative.
    EXPECT_NEAR(e[3].geo(2), -1.0, 1e-12);
    EXPECT_NEAR(e[4].geo(2), -1.0, 1e-12);
    EXPECT_NEAR(e[4].geo(3), 1.0, 1e-9);  // start (1, 0.001) in the workplane: (1, 0) mm
}

TEST_F(KorvexexpTest, TextCharactersAndLengths)
{
    std::string long_text(300, 'x');
    const kxcheck::Result res = exported(
        "text 0 0 0 0 0 1 1 0 0 0.001 0.001 \"" + long_text + "\"\n"
        "text 0 0 0 0 0 1 1 0 0 0.001 0.001 \"\\u00E9\\u20AC\\u03A9e\\u0301\"\n"
        "text 0 0 0 0 0 1 1 0 0 0.001 0.001 \"\"\n");
    EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"0", "0", "10"}));
    const std::vector<kxcheck::Record> e = res.entities();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].text(), std::string(255, 'x'));
    // e acute, the euro sign, an omega (not in the code page), e with a combining accent
    EXPECT_EQ(e[1].text(), "\xE9\x80?\xE9");
}

TEST_F(KorvexexpTest, FailuresLeaveNoFileAndKeepTheOldOne)
{
    host_write_file(out_path(), "old drawing");
    // No message file: 9999.
    HostResult r = run("point 0 0 0\n", {"--msg-dir", dir_.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Fatal  error - Cannot find KORVEX EXPORT messages in KORVEXEXP.MES"), std::string::npos)
        << r.err;
    EXPECT_EQ(host_read_file(out_path()), "old drawing");
    // A folder that does not exist: error 1.
    r = run("point 0 0 0\n", {}, (dir_ / "none" / "out.kvx").string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot be created"), std::string::npos) << r.err;
    // The name is taken by a folder: the end fails with error 2, leaving no file.
    fs::create_directories(dir_ / "taken.kvx" / "x");
    r = run("point 0 0 0\n", {}, (dir_ / "taken.kvx").string());
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("end_export 9\nget_last_error \"The Korvex drawing cannot be written"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "taken.kvx~"));
    // A script that breaks off leaves the old file and no temporary one.
    r = run("point 0 0 0\nnonsense\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("script.txt:2: no call \"nonsense\""), std::string::npos) << r.err;
    EXPECT_EQ(host_read_file(out_path()), "old drawing");
    EXPECT_FALSE(fs::exists(out_path() + "~"));
    // A good export replaces it.
    exported("point 0 0 0\n");
}

TEST_F(KorvexexpTest, CallsThatDoNothing)
{
    exported(
        "layer ONE\nview\npalette 1 1 2 3\ndimension 1 value=1\naggregate 15\nmember segment 0 0 0 1 0 0\n"
        "end-aggregate\nellipse 0 0 0 1 0 0 0 1 0 2 1\nspline 0 0 0 1 0 0 order=2 knots=0,0,1,1\n"
        "line 0 0 0 1 0 0\nuserdef\n");
    EXPECT_EQ(answers("send_layer"), std::vector<std::string>{"10"});
    EXPECT_EQ(answers("send_view"), std::vector<std::string>{"10"});
    EXPECT_EQ(answers("send_palette_def"), std::vector<std::string>{"10"});
    EXPECT_EQ(answers("send_dim_header"), std::vector<std::string>{"1"});
    EXPECT_EQ(answers("start_aggregate"), std::vector<std::string>{"10"});
    EXPECT_EQ(answers("send_aggregate"), std::vector<std::string>{"0"});
    EXPECT_EQ(answers("send_element"), (std::vector<std::string>{"10", "10", "10", "10"}));
}

}  // namespace
