// zarohost as a process, on plug-ins whose answers come from a script: its
// transcript of every record and element, its protocol checks and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kHost = ZAROHOST;
const std::string kScripted = SCRIPTED_PLUGIN;

class ZarohostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("host_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    HostResult import(const std::string& script, std::vector<std::string> extra = {},
                      const std::string& plugin = kScripted)
    {
        host_write_file(path("script.txt"), script);
        std::vector<std::string> args = {"import", plugin, path("script.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_host(kHost, args, dir_.string());
    }

    fs::path dir_;
};

const char* const kHead =
    "get_version \"3.0\"\n"
    "start_import 0 ready=1 units=\"SCRIPT\" factor=1 count=%d text1=\"\" text2=\"\"\n";

std::string head(int count)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, kHead, count);
    return buf;
}

const char* const kNoLayers =
    "get_layer 8\n"
    "get_view 8\n"
    "get_palette_def 8\n";

// Attributes as the scripted plug-in fills them: the kind, the import field 1,
// the host's bits 28-31 (5) kept, colour 7, one layer bit.
std::string attr(int kind, int layer)
{
    return "kind=" + std::to_string(kind) + " style=0 arrows=0,0 import=1 host=5 colour=7 layers=" +
           std::to_string(layer);
}

TEST_F(ZarohostTest, EveryAnswerAndShapeIsDecoded)
{
    const HostResult r = import(
        "layer 1 WALLS\n"
        "layer 0 OFF\n"
        "palette 1 2 3\n"
        "element 10 0 0 none\n"
        "element 1 2 3 segm 0 0 0 1.5 -2 0.000000001\n"
        "element 1 14 1 text 1 2 3 Hi\"x\n"
        "element 2 20 1 none\n"
        "element 6 0 0 segm 0 0 0 1 0 0\n"
        "element 7 0 0 none\n"
        "element 3 15 2 none\n"
        "element 6 2 2 point 1 1 -0.0\n"
        "element 7 0 0 none\n"
        "element 5 11 1 none\n"
        "element 6 20 1 polyline 1 0 0 0 1 0 0 1 1 0\n"
        "element 7 0 0 none\n"
        "element 12 11 255 none\n"
        "element 7 0 0 none\n"
        "element 9 0 0 none\n"
        "error went wrong\n"
        "element 1 19 4 spline 2 0 0 0 1 1 0 2 0 0\n");
    const std::string expected =
        head(16) +
        "get_layer 1 name=\"WALLS\" on=1\n"
        "set_layer_index 1 1\n"
        "get_layer 1 name=\"OFF\" on=0\n"
        "set_layer_index 2 1\n"
        "get_layer 8\n"
        "get_view 8\n"
        "get_palette_def 0 index=1 rgb=1,2,3\n"
        "get_palette_def 8\n"
        "get_element 10 #0\n"
        "get_element 1 #1 " + attr(2, 3) + " | segm (0,0,0) (1.5,-2,0.000000001)\n"
        "get_element 1 #2 " + attr(14, 1) +
        " | text at=(1,2,3) normal=(0,0,0) dir=(0,0,0) style=0 height=0 width=0 angle=0 angle2=0"
        " oblique=0 halign=0 valign=0 \"Hi\\\"x\"\n"
        "get_element 2 #3 " + attr(20, 1) + " | type=0\n"
        // Mesh edges carry no attributes.
        "get_element 6 #4 segm (0,0,0) (1,0,0)\n"
        "get_element 7 #5\n"
        "get_element 3 #6 " + attr(15, 2) + " | type=0\n"
        "get_dim_header kind=1 text=(0,0,0) plane=(0,0,0) \"\" x=(0,0,0) y=(0,0,0) z=(0,0,0)"
        " value=2.5 tol=0,0 factor=0 a=(1,2,3) b=(0,0,0) c=(0,0,0) d=(0,0,0) e=(0,0,0)\n"
        "get_element 6 #7 " + attr(2, 2) + " | point (1,1,0)\n"
        "get_element 7 #8\n"
        "get_element 5 #9 " + attr(11, 1) + "\n"
        "get_element 6 #10 " + attr(20, 1) + " | polyline closed=1 points=[(0,0,0) (1,0,0) (1,1,0)]\n"
        "get_element 7 #11\n"
        "get_element 12 #12 " + attr(11, 255) + "\n"
        "get_sym_header scale=[1,0,0,0;0,1,0,0;0,0,1,0;0,0,0,1] rotation=[1,0,0,0;0,1,0,0;0,0,1,0;0,0,0,1]"
        " insertion=(4,5,6) path=\"sym/A.SYM\"\n"
        "get_element 7 #13\n"
        "get_element 9 #14\n"
        "get_last_error \"went wrong\"\n"
        // Degree 2 through three points: clamped knots 0 0 0 1 1 1.
        "get_element 1 #15 " + attr(19, 4) +
        " | spline order=3 flags=2 cpts=[(0,0,0) (1,1,0) (2,0,0)] weights=[] knots=[0 0 0 1 1 1]\n"
        "get_element 8 #16\n"
        "end_import\n"
        "get_last_error \"went wrong\"\n"
        "answers 1=3 2=1 3=1 5=1 6=3 7=4 8=1 9=1 10=1 12=1\n"
        "types 1=1 2=2 14=1 19=1 20=1\n";
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

TEST_F(ZarohostTest, ProtocolBreachesExitThreeWithTheReason)
{
    struct Case {
        const char* script;
        const char* last_line;
        const char* reason;
    };
    const Case cases[] = {
        {"element 7 0 0 none\n", "get_element 7 #0", "7 with no aggregate open"},
        {"element 6 2 0 point 0 0 0\n", "get_element 6 #0 kind=2 style=0 arrows=0,0 import=1 host=5 colour=7 layers=0 | point (0,0,0)",
         "6 with no aggregate open"},
        {"element 5 11 0 none\nelement 7 0 0 none\nelement 7 0 0 none\n", "get_element 7 #2",
         "7 with no aggregate open"},
        {"element 12 11 0 none\nelement 1 2 0 point 0 0 0\n",
         "get_element 1 #1 kind=2 style=0 arrows=0,0 import=1 host=5 colour=7 layers=0 | point (0,0,0)",
         "answer 1 after 12"},
        {"element 11 0 0 none\n", "get_element 11 #0", "get_element answered 11"},
        {"forever 10\n", "get_element 10 #999999", "no 8 from get_element after 1000000 calls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const HostResult r = import(c.script);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.err, std::string("zarohost: protocol breach: ") + c.reason + "\n");
        const std::string tail = std::string(c.last_line) + "\nbreach " + c.reason + "\nend_import\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    }
}

TEST_F(ZarohostTest, FailedStartExitsTwoWithTheErrorText)
{
    const HostResult r = import("start 9\nerror the drawing cannot be opened\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out,
              "get_version \"3.0\"\n"
              "start_import 9 ready=1 units=\"SCRIPT\" factor=1 count=0 text1=\"\" text2=\"\"\n"
              "end_import\n"
              "get_last_error \"the drawing cannot be opened\"\n");
    EXPECT_EQ(r.err, "zarohost: the start failed (9): \"the drawing cannot be opened\"\n");
}

TEST_F(ZarohostTest, MissingExportIsABreach)
{
    const HostResult r = import("", {}, SCRIPTED_INCOMPLETE);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "breach missing exports: zaro_in_paras_message\n");
    EXPECT_NE(r.err.find("does not export zaro_in_paras_message"), std::string::npos) << r.err;
}

TEST_F(ZarohostTest, BadArgumentsExitOne)
{
    const std::string long_dir(256, 'd');
    host_write_file(path("script.txt"), "");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"export"},
        {"import", kScripted},
        {"import", kScripted, path("script.txt"), "--unknown"},
        {"import", kScripted, path("script.txt"), "--tol", "1e-6"},
        {"import", kScripted, path("script.txt"), "--tol", "x,1"},
        {"import", kScripted, path("script.txt"), "--report"},
        {"import", kScripted, path("script.txt"), "--msg-dir", long_dir},
        {"import", kScripted, path("script.txt"), "--report", std::string(261, 'r')},
        {"import", path("no_such_plugin.so"), path("script.txt")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "" : args.back());
        const HostResult r = run_host(kHost, args, dir_.string());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    const HostResult help = run_host(kHost, {"--help"}, dir_.string());
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("zarohost import PLUGIN DRAWING"), std::string::npos);
}

TEST_F(ZarohostTest, DirectoryOfExactly255CharactersIsAccepted)
{
    const HostResult r = import("", {"--msg-dir", std::string(255, 'm')});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(ZarohostTest, TwiceGivesTwoRunsAndQuietOnlyTheCounts)
{
    const std::string script = "layer 1 A\nelement 1 1 1 point 1 2 3\n";
    const HostResult twice = import(script, {"--twice"});
    EXPECT_EQ(twice.code, 0);
    const std::string one = head(1) +
                            "get_layer 1 name=\"A\" on=1\n"
                            "set_layer_index 1 1\n" +
                            std::string(kNoLayers) +
                            "get_element 1 #0 " + attr(1, 1) + " | point (1,2,3)\n"
                            "get_element 8 #1\n"
                            "end_import\n"
                            "get_last_error \" no error\"\n"
                            "answers 1=1 8=1\n"
                            "types 1=1\n";
    EXPECT_EQ(twice.out, "run 1\n" + one + "run 2\n" + one);

    const HostResult quiet = import(script, {"--quiet"});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.out, "answers 1=1 8=1\ntypes 1=1\n");
}

TEST_F(ZarohostTest, PluginByNameIsFoundBesideTheHost)
{
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    fs::copy_file(kHost, bin / "zarohost");
    fs::copy_file(kScripted, bin / "scripted.so");
    host_write_file(path("script.txt"), "element 1 1 1 point 0 0 0\n");
    for (const char* name : {"scripted", "scripted.so"}) {
        const HostResult r =
            run_host((bin / "zarohost").string(), {"import", name, path("script.txt"), "--quiet"}, dir_.string());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "answers 1=1 8=1\ntypes 1=1\n");
    }
}

}  // namespace
