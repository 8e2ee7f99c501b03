// zarohost export as a process, on a plug-in that writes down every call it
// receives: each script line becomes the call and the records it names, each
// answer is printed, a 9 brings the last error, bad lines stop the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kHost = ZAROHOST;
const std::string kEcho = ECHO_EXPORT;

class HostExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("hostexp_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    HostResult run(const std::string& script, std::vector<std::string> extra = {}, const std::string& out = "echo.txt",
                   const std::string& plugin = kEcho)
    {
        host_write_file(path("script.txt"), script);
        std::vector<std::string> args = {"export", plugin, path(out), path("script.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_host(kHost, args, dir_.string());
    }

    std::vector<std::string> echo() const
    {
        std::vector<std::string> lines;
        std::istringstream in(host_read_file(path("echo.txt")));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    fs::path dir_;
};

const std::string kAttr0 = "style=0 arrows=0,0 import=0 host=0 colour=0 layers=-";

TEST_F(HostExportTest, EveryCallAndRecord)
{
    const HostResult r = run(
        "# comment\n"
        "\n"
        "layer \"Three word name\"\n"
        "layer PLAIN\n"
        "workplane 1 2 3 1 0 0 0 1 0 0 0 1 \"TOP\"\n"
        "view\n"
        "palette 3 10 20 30\n"
        "point 1 2 3 layers=0,9,255 colour=7 style=2 arrows=3,4 kind=99\n"
        "segment 0 0 0 1 1 1\n"
        "line 0 0 0 0 1 0\n"
        "circle 1 1 0 2 0 0 -1\n"
        "arc 0 0 0 1 0 0 1 1 0 0 0 1 0\n"
        "ellipse 0 0 0 1 0 0 0 1 0 3 2\n"
        "ellarc 0 0 0 1 0 0 0 1 0 3 2 3 0 0 0 2 0\n"
        "text 1 2 0 0 0 1 1 0 0 0.5 0.25 \"a \\\"q\\\" \\u00E9\" angle=0.1 angle2=0.2 oblique=0.3 halign=2 valign=3 textstyle=5\n"
        "polyline 0 0 0 unset 2 2 2 closed=1\n"
        "spline 0 0 0 1 1 0 2 0 0 order=3 knots=0,0,0,1,1,1 weights=1,0.5,1\n"
        "userdef\n"
        "aggregate 11\n"
        "member segment 0 0 0 2 0 0 colour=1\n"
        "end-aggregate\n"
        "dimension 2 colour=4 text=1,1,0 value=0.5 tol=0.1,0.2 a=1,2,3 b=0,0,1 c=4,5,6 d=7,8,9 e=1,1,1 factor=2\n",
        {"--units", "INCH", "--text1", "first", "--text2", "second", "--tol", "0.001,0.01"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> want = {
        "start units=\"INCH\" text1=\"first\" text2=\"second\" tol=0.001,0.01 knot=0.000001 diameter=216 degree=176 dirs=set",
        "layer \"Three word name\"",
        "layer \"PLAIN\"",
        "workplane (1,2,3) \"TOP\" x=(1,0,0) y=(0,1,0) z=(0,0,1)",
        "view record",
        "palette 3 10,20,30",
        "element kind=99 style=2 arrows=3,4 import=0 host=0 colour=7 layers=0,9,255 | point (1,2,3)",
        "element kind=2 " + kAttr0 + " | segm (0,0,0) (1,1,1)",
        "element kind=3 " + kAttr0 + " | line (0,0,0) dir=(0,1,0)",
        "element kind=4 " + kAttr0 + " | circle centre=(1,1,0) r=2 normal=(0,0,-1)",
        "element kind=5 " + kAttr0 + " | arc centre=(0,0,0) r=1 normal=(0,0,1) start=(1,0,0) end=(0,1,0)",
        "element kind=6 " + kAttr0 + " | ellipse centre=(0,0,0) major=(1,0,0) minor=(0,1,0) a=3 b=2",
        "element kind=7 " + kAttr0 +
            " | ellarc centre=(0,0,0) major=(1,0,0) minor=(0,1,0) a=3 b=2 start=(3,0,0) end=(0,2,0)",
        "element kind=14 " + kAttr0 +
            " | text at=(1,2,0) normal=(0,0,1) dir=(1,0,0) style=5 height=0.5 width=0.25 angle=0.1 angle2=0.2"
            " oblique=0.3 halign=2 valign=3 \"a \\\"q\\\" \\u00E9\"",
        "element kind=20 " + kAttr0 + " | polyline closed=1 points=[(0,0,0) unset (2,2,2)]",
        "element kind=19 " + kAttr0 +
            " | spline order=3 flags=4 cpts=[(0,0,0) (1,1,0) (2,0,0)] weights=[1 0.5 1] knots=[0 0 0 1 1 1]",
        "element kind=21 " + kAttr0 + " | userdef id=0",
        "aggregate 11",
        "member kind=2 style=0 arrows=0,0 import=0 host=0 colour=1 layers=- | segm (0,0,0) (2,0,0)",
        "end-aggregate",
        "dimension kind=15 style=0 arrows=0,0 import=0 host=0 colour=4 layers=- | kind=2 text=(1,1,0) plane=(0,0,0)"
        " \"\" x=(1,0,0) y=(0,1,0) z=(0,0,1) value=0.5 tol=0.1,0.2 factor=2 a=(1,2,3) b=(0,0,1) c=(4,5,6)"
        " d=(7,8,9) e=(1,1,1)",
        "end",
    };
    EXPECT_EQ(echo(), want);
    // The transcript: the start with the texts as the plug-in left them, one
    // answer per call, the end, then the counts.
    EXPECT_EQ(r.out.substr(0, r.out.find("send_layer")),
              "get_version \"echo\"\nstart_export 0 text1=\"from echo\" text2=\"second\"\n");
    EXPECT_NE(r.out.find("send_element 0\nsend_element 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("end_export 0\nfree_export\nanswers end_aggregate 0=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("answers send_element 0=11\n"), std::string::npos) << r.out;
}

TEST_F(HostExportTest, NinesBringTheLastError)
{
    HostResult r = run("point 0 0 0\nlayer \"answer 9\"\npoint 0 0 0\n");
    EXPECT_EQ(r.code, 4);  // the end answered 9 too
    EXPECT_NE(r.out.find("send_element 0\nsend_layer 9\nget_last_error \"echo error\"\nsend_element 9\n"
                         "get_last_error \"echo error\"\nend_export 9\nget_last_error \"echo error\"\nfree_export\n"),
              std::string::npos)
        << r.out;
    r = run("point 0 0 0\n", {}, "start-fail");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("start_export 9"), std::string::npos);
    EXPECT_NE(r.err.find("the start failed (9): \"echo error\""), std::string::npos) << r.err;
    r = run("layer \"answer 10\"\npoint 0 0 0\n");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out.find("get_last_error"), std::string::npos);
}

TEST_F(HostExportTest, QuietPrintsTheCountsOnly)
{
    const HostResult r = run("point 0 0 0\npoint 1 1 1\n", {"--quiet"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "answers end_export 0=1\nanswers send_element 0=2\n");
}

// Numbers reach the plug-in as the correctly rounded doubles of their text,
// whichever of zarohost's readers takes them: strtod is the reference.
TEST_F(HostExportTest, NumbersAreReadExactly)
{
    const char* const numbers[] = {
        "0", "-0", "1.", ".5", "-.5", "0.1", "0.0123456789", "-12.3456789", "9007199254740991",
        "9007199254740993", "123456789012345678901", "0.1234567890123456789012", "0.12345678901234567890123",
        "3.141592653589793238", "1e-05", "-2.5E+10", "+7", "0x1p-3", "00012.5000", "4503599627370497.5", "0.3", "2.675",
        "0.30000000000000004", "2.2250738585072014e-308", "1.7976931348623157e308", "0.0000000000000000000001",
    };
    std::vector<std::string> texts(std::begin(numbers), std::end(numbers));
    // Decimals of the form a drawing script has, many of them a rounding away
    // from the nearest double when computed carelessly.
    for (int i = 1; i <= 300; ++i) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.9g", i * 0.0123456789);
        texts.push_back(buf);
        std::snprintf(buf, sizeof buf, "-%d.%03d", i, (i * 37) % 1000);
        texts.push_back(buf);
    }
    std::string script = "layer exact\n";
    std::vector<std::string> want;
    auto hex = [](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        char buf[24];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(u));
        return std::string(buf);
    };
    for (const std::string& n : texts) {
        script += "point " + n + " 0 " + n + "\n";
        const double v = std::strtod(n.c_str(), nullptr);
        want.push_back("exact " + hex(v) + " " + hex(0.0) + " " + hex(v));
    }
    const HostResult r = run(script);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::vector<std::string> got = echo();
    ASSERT_EQ(got.size(), want.size() + 3) << r.out;
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end() - 1), want);
}

// Lines of any length and ending: a line longer than the pieces the script
// is read in, a carriage return before the line feed, and a last line
// without its line feed.
TEST_F(HostExportTest, LinesOfAnyLengthAndEnding)
{
    constexpr int kPoints = 120000;  // about 1.4 MB on one line
    std::string polyline = "polyline";
    for (int i = 0; i < kPoints; ++i) polyline += " " + std::to_string(i) + ".5 1 2";
    const HostResult r = run("point 1 2 3\r\n\n" + polyline + "\npoint 4 5 6\r\npoint 7 8 9", {"--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "answers end_export 0=1\nanswers send_element 0=4\n");
    const std::vector<std::string> got = echo();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1], "element kind=1 " + kAttr0 + " | point (1,2,3)");
    EXPECT_EQ(got[2].substr(0, got[2].find('[') + 20),
              "element kind=20 " + kAttr0 + " | polyline closed=0 points=[(0.5,1,2) (1.5,1,2)");
    EXPECT_NE(got[2].find(" (" + std::to_string(kPoints - 1) + ".5,1,2)]"), std::string::npos);
    EXPECT_EQ(got[3], "element kind=1 " + kAttr0 + " | point (4,5,6)");
    EXPECT_EQ(got[4], "element kind=1 " + kAttr0 + " | point (7,8,9)");
    // A bad line far into a long script is named by its number.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "point 1 2 3\n";
    const HostResult bad = run(many + "point 1 2\n", {"--quiet"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("script.txt:100001: point takes 3 numbers"), std::string::npos) << bad.err;
}

TEST_F(HostExportTest, BadLinesStopTheRun)
{
    struct Row {
        const char* line;
        const char* why;
    } rows[] = {
        {"nonsense 1", "no call \"nonsense\""},
        {"point 1 2", "point takes 3 numbers"},
        {"point 1 2 x", "not a number: x"},
        {"point 1 2 3 colour=300", "colour= takes 0 to 255"},
        {"point 1 2 3 layers=256", "layers= takes indices of 0 to 255"},
        {"point 1 2 3 arrows=1", "arrows= takes two codes of 0 to 15"},
        {"point 1 2 3 closed=1", "no field closed for point"},
        {"text 0 0 0 0 0 1 1 0 0 1 1", "text takes its text in double quotes"},
        {"text 0 0 0 0 0 1 1 0 0 1 1 \"open", "a text without its closing '\"'"},
        {"text 0 0 0 0 0 1 1 0 0 1 1 \"\\x\"", "an unknown escape in a text"},
        {"polyline 0 0 unset 1", "unset between the numbers of a point"},
        {"spline 0 0 0 1 1 1 order=2 weights=1", "one weight per control point"},
        {"member", "member takes an element"},
        {"member circle", "circle takes 7 numbers"},
        {"aggregate", "aggregate takes a kind"},
        {"end-aggregate 3", "end-aggregate takes nothing"},
        {"dimension 1 q=1", "no dimension field q"},
        {"dimension 1 a=1,2", "bad value of a"},
        {"workplane 1 2 3", "workplane takes twelve numbers and a name"},
        {"palette 1 2 3 256", "palette takes an index and three values of 0 to 255"},
        {"layer", "layer takes one name"},
    };
    for (const Row& row : rows) {
        const HostResult r = run(std::string("point 0 0 0\n") + row.line + "\npoint 1 1 1\n");
        EXPECT_EQ(r.code, 1) << row.line;
        EXPECT_NE(r.err.find("script.txt:2: " + std::string(row.why)), std::string::npos) << row.line << ": " << r.err;
        // The export is freed, not ended; the line after is not sent.
        EXPECT_NE(r.out.find("send_element 0\nfree_export\n"), std::string::npos) << row.line << ": " << r.out;
    }
}

TEST_F(HostExportTest, ArgumentsAndPlugins)
{
    HostResult r = run_host(kHost, {"export", kEcho, path("x")}, dir_.string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("a plug-in, an output and a script are needed"), std::string::npos);
    r = run_host(kHost, {"export", kEcho, path("x"), path("no-script")}, dir_.string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot read the script"), std::string::npos);
    r = run("point 0 0 0\n", {"--units"});
    EXPECT_EQ(r.code, 1);
    // An import plug-in lacks the export's operations.
    r = run("point 0 0 0\n", {}, "echo.txt", SCRIPTED_PLUGIN);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("does not export zaro_ex_get_version"), std::string::npos) << r.err;
    r = run_host(kHost, {"--help"}, dir_.string());
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("zarohost export PLUGIN OUTPUT SCRIPT"), std::string::npos);
}

}  // namespace
