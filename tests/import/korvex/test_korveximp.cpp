// korveximp run through `zarohost import` on drawings built here byte by byte:
// its answers, attributes, elements, dimension headers and side files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "korvex_build.h"

namespace fs = std::filesystem;
using namespace kxbuild;

namespace {

const std::string kHost = ZAROHOST;

class KorveximpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("kximp_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "drawings");
    }
    void TearDown() override
    {
        fs::current_path(start_dir_);
        fs::remove_all(dir_);
    }

    // The drawing lies in <dir>/drawings/, so the side files belong in <dir>/.
    std::string drawing_path() const { return (dir_ / "drawings" / "plan.kvx").string(); }
    void side_file(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void side_text(const std::string& name, const std::string& text) const
    {
        side_file(name, Bytes(text.begin(), text.end()));
    }

    // The drawing goes to its place; the plug-in is given it as `path` (which
    // may spell the same place with '\\').
    HostResult import_bytes(const Bytes& b, const std::string& path = "")
    {
        std::ofstream(drawing_path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return run_host(kHost, {"import", "korveximp", path.empty() ? drawing_path() : path}, dir_.string());
    }
    HostResult import(const Drawing& d) { return import_bytes(d.bytes()); }

    fs::path dir_;
    fs::path start_dir_ = fs::current_path();
};

std::vector<std::string> lines_with(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// The element answers in order, as "answer | rest".
std::vector<std::string> elements(const std::string& out)
{
    std::vector<std::string> got;
    for (const std::string& l : lines_with(out, "get_element ")) {
        // "get_element R #N ..." -> "R ..."
        const size_t hash = l.find(" #");
        const size_t after = l.find(' ', hash + 2);
        std::string r = l.substr(12, hash - 12);
        if (after != std::string::npos) r += l.substr(after);
        got.push_back(r);
    }
    return got;
}

std::string attr(int kind, int style = 0, int a1 = 0, int a2 = 0, int colour = 1, const std::string& layers = "1")
{
    return "kind=" + std::to_string(kind) + " style=" + std::to_string(style) + " arrows=" + std::to_string(a1) +
           "," + std::to_string(a2) + " import=1 host=5 colour=" + std::to_string(colour) + " layers=" + layers;
}

TEST_F(KorveximpTest, StartLayersAndSingleElements)
{
    Drawing d;
    d.slot(11) = {
        line(0, 0, 1000, 0, attrs(3, 3, 2)),
        circle(10, 20, -5, attrs(4, 5, 3)),
        arc(0, 0, 10, 10, 0, 0, 10, attrs(5, 3, 4)),
        point(1, 2, 888888, attrs(1, 5, 5)),
    };
    const HostResult r = import(d);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("start_import 0 ready=1 units=\"MM\" factor=0.001 count=4 text1=\"\" text2=\"\""),
              std::string::npos)
        << r.out;
    // Layers 3 and 5, in the order of their first entry.
    const std::vector<std::string> layers = lines_with(r.out, "get_layer");
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0], "get_layer 0 name=\"KORVEX_3\" on=1");
    EXPECT_EQ(layers[1], "get_layer 0 name=\"KORVEX_5\" on=1");
    EXPECT_EQ(layers[2], "get_layer 8");
    const std::vector<std::string> want = {
        "1 " + attr(2, 0, 0, 0, 2, "1") + " | segm (0,0,0) (1,0,0)",
        "1 " + attr(4, 0, 0, 0, 3, "2") + " | circle centre=(0.01,0.02,0) r=0.005 normal=(0,0,-1)",
        "1 " + attr(5, 0, 0, 0, 4, "1") + " | arc centre=(0,0,0) r=0.01 normal=(0,0,1) start=(0.01,0,0) end=(0,0.01,0)",
        "1 " + attr(1, 0, 0, 0, 5, "2") + " | point (0.001,0.002,0)",
        "8",
    };
    EXPECT_EQ(elements(r.out), want);
}

TEST_F(KorveximpTest, LineStylesAndArrows)
{
    Drawing d;
    d.slot(10) = {
        line(0, 0, 1, 0, attrs(3).line_code(4)),                      // dashed: host 1
        line(0, 0, 1, 0, attrs(3).line_code(8)),                      // host 6
        line(0, 0, 1, 0, attrs(3).line_code(5).arrow2(9)),            // second end: host 4
        line(0, 0, 1, 0, attrs(3).line_code(6).arrow2(1).arrow1(11)), // both: 8 and 2
        line(0, 0, 1, 0, attrs(3).line_code(12)),                     // unknown: 0
    };
    const std::vector<std::string> got = elements(import(d).out);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_NE(got[0].find(attr(2, 1)), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(attr(2, 6)), std::string::npos) << got[1];
    EXPECT_NE(got[2].find(attr(2, 0, 0, 4)), std::string::npos) << got[2];
    EXPECT_NE(got[3].find(attr(2, 0, 8, 2)), std::string::npos) << got[3];
    EXPECT_NE(got[4].find(attr(2, 0)), std::string::npos) << got[4];
}

TEST_F(KorveximpTest, InchFilesAndFilesWithoutUnits)
{
    for (int units : {2, 7, 0}) {
        Drawing d;
        d.units = units;
        d.slot(10) = {line(0, 0, 10, 0), text(1, 1, "T", attrs(12).set(2, 0, 4, 2))};
        const std::vector<std::string> got = elements(import(d).out);
        ASSERT_EQ(got.size(), 3u) << units;
        EXPECT_NE(got[0].find("segm (0,0,0) (0.254,0,0)"), std::string::npos) << units << got[0];
        // size index 2 of the inch table: width 0.08, height 0.1 inch
        EXPECT_NE(got[1].find("height=0.00254 width=0.002032"), std::string::npos) << units << got[1];
    }
}

TEST_F(KorveximpTest, TextsHeldAndReadAgain)
{
    Drawing d;
    const std::string t41(41, 'a'), t42 = std::string(41, 'b') + "c";
    Head h = attrs(12, 2, 7);
    h.set(2, 4, 4, 2).set(2, 8, 4, 1).sub(3);  // centred, vertical code 2, style 3
    d.slot(10) = {text(10, 20, t41, h, 2.0, 3.0, 0.5), text(0, 0, t42), text(0, 0, "   "), text(0, 0, "x\xE9y")};
    const std::vector<std::string> got = elements(import(d).out);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "1 " + attr(14, 0, 0, 0, 7, "1") +
                          " | text at=(0.01,0.02,0) normal=(0,0,1) dir=(1,0,0) style=3 height=0.003 width=0.002"
                          " angle=0.5 angle2=0 oblique=0 halign=2 valign=2 \"" + t41 + "\"");
    EXPECT_NE(got[1].find("\"" + t42 + "\""), std::string::npos) << got[1];
    // The blank text gives nothing; a byte of 128 and above reads as '?'.
    EXPECT_NE(got[2].find("\"x?y\""), std::string::npos) << got[2];
    EXPECT_EQ(got[3], "8");
}

TEST_F(KorveximpTest, GroupsThenArrowedThenSingles)
{
    Drawing d;
    Head arrowed = attrs(3).sub(1);
    d.slot(10) = {
        line(0, 0, 1, 0, attrs(3).group(2)),                // 0 group 2
        line(0, 0, 2, 0, arrowed),                          // 1 arrowed run
        point(0, 0, 0),                                     // 2 one entry between
        line(0, 0, 3, 0, arrowed),                          // 3
        circle(0, 0, 1, attrs(4).group(2)),                 // 4 group 2
        point(0, 0, 0),                                     // 5
        point(0, 0, 0),                                     // 6 two between: the run ends
        line(0, 0, 4, 0, arrowed),                          // 7 a new run
        line(999999, 0, 5, 0, arrowed),                     // 8 far away: decodes to nothing, ends the run
        line(0, 0, 6, 0, arrowed),                          // 9 a third run
        line(0, 0, 7, 0, arrowed.group(1)),                 // 10 grouped arrowed line: group 1 only
        text(0, 0, "N", attrs(12).group(2).not_member()),   // 11 not a member
        point(0, 0, 0, attrs(1).group(2)),                  // 12 points are not members
    };
    const HostResult r = import(d);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> got = elements(r.out);
    std::vector<std::string> shape;
    for (const std::string& g : got) {
        std::string s = g.substr(0, 1);
        const size_t bar = g.find(" | ");
        if (bar != std::string::npos) s += " " + g.substr(bar + 3, g.find(' ', bar + 3) - bar - 3);
        if (g[0] == '4' || g[0] == '5') s += " " + g.substr(2, g.find(' ', 2) - 2);
        shape.push_back(s);
    }
    const std::vector<std::string> want = {
        "5 kind=11", "6 segm", "7",                    // group 1: the grouped arrowed line
        "5 kind=11", "6 segm", "6 circle", "7",        // group 2
        "4 kind=9", "6 segm", "6 segm", "7",           // lines 1 and 3
        "4 kind=9", "6 segm", "7",                     // line 7, ended by line 8
        "4 kind=9", "6 segm", "7",                     // line 9
        "1 point", "1 point", "1 point", "1 text", "1 point", "8",
    };
    EXPECT_EQ(shape, want) << r.out;
    EXPECT_NE(got[1].find("segm (0,0,0) (0.007,0,0)"), std::string::npos);
}

TEST_F(KorveximpTest, LinearDimensionWithMembers)
{
    Drawing d;
    // k0..k10: text position, scale, value, tolerances, direction, A, B
    Head h = attrs(13, 4, 2);
    h.set(0, 3, 3, 2).set(0, 10, 1, 1);  // two decimals, tolerances given
    d.slot(10) = {
        dimension(1, 3, {50, 10, 1, 100, 0.1, 0.2, 1.5707963267948966, 0, 0, 100, 0}, h),
        line(0, 0, 100, 0),
        text(50, 10, "L=<a>mm"),
        line(0, 5, 0, -5),
        line(1, 1, 2, 2),
    };
    const HostResult r = import(d);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> got = elements(r.out);
    ASSERT_EQ(got.size(), 7u) << r.out;
    EXPECT_EQ(got[0], "3 " + attr(15, 0, 0, 0, 2, "1") + " | type=15");
    EXPECT_EQ(got[1].substr(0, 2), "6 ");
    EXPECT_NE(got[2].find("\"a100.00mm\""), std::string::npos) << got[2];
    EXPECT_EQ(got[3].substr(0, 2), "6 ");
    EXPECT_EQ(got[4], "7");
    EXPECT_EQ(got[5].substr(0, 2), "1 ");
    const std::vector<std::string> dim = lines_with(r.out, "get_dim_header");
    ASSERT_EQ(dim.size(), 1u);
    EXPECT_EQ(dim[0],
              "get_dim_header kind=1 text=(0.05,0.01,0) plane=(0,0,0) \"ZAROCAD 2D\" x=(1,0,0) y=(0,1,0) z=(0,0,1)"
              " value=0.1 tol=0.0001,0.0002 factor=0 a=(0,0,0) b=(0.1,0,0) c=(0,1,0) d=(0,0,0) e=(0,0,0)");
}

TEST_F(KorveximpTest, DimensionTextsPerSubKind)
{
    struct Row {
        unsigned sub;
        unsigned flags;  // word 2 bits 11-13
        unsigned decimals;
        double value, scale;
        std::string member, want;
    } rows[] = {
        {1, 0, 2, 12.5, 1, "<>", "12.50"},
        {1, 1u << 13, 3, 12.5, 1, "<>", "12.5"},        // strip zeros
        {1, (1u << 13) | (1u << 12), 2, 0.5, 1, "x", ".5x"},  // no leading zero; no marks: all suffix
        {1, 1u << 11, 2, 12.5, 1, "<pre>post", "prepost"},  // no value
        {2, 0, 1, 5, 1, "<>", "R5.0"},
        {3, 0, 0, 20, 2, "<>", "\\u00D810"},            // divided by the scale
        {4, 0, 1, 1.5707963267948966, 1, "<>", "90.0\\u00B0"},
        {1, 0, 0, 7, 0, "drop<in>out", "in7out"},       // scale 0 counts as 1
        // Without the value the marks of the kind stay.
        {2, 1u << 11, 1, 5, 1, "<>", "R"},
        {3, 1u << 11, 1, 20, 1, "<a>b", "a\\u00D8b"},
        {4, 1u << 11, 1, 1.5707963267948966, 1, "<>x", "\\u00B0x"},
    };
    for (const Row& row : rows) {
        Drawing d;
        Head h = attrs(13);
        h.set(0, 3, 3, row.decimals).set(2, 11, 3, row.flags >> 11);
        d.slot(10) = {dimension(row.sub, 1, {0, 0, row.scale, row.value, 0, 0, 0, 0, 0, 0, 0}, h),
                      text(0, 0, row.member)};
        const std::vector<std::string> got = elements(import(d).out);
        ASSERT_GE(got.size(), 2u);
        EXPECT_NE(got[1].find("\"" + row.want + "\""), std::string::npos) << row.member << " -> " << got[1];
    }
}

TEST_F(KorveximpTest, TextDimensionsWrapOnceAndNeedAText)
{
    Drawing d;
    d.slot(10) = {
        dimension(5, 0, {0, 0, 1, 42, 0, 0, 0, 0, 0, 0, 0}),
        text(0, 0, "<a>b"),
        dimension(6, 0, {0, 0, 1, 42, 0, 0, 0, 0, 0, 0, 0}),
        line(0, 0, 1, 0),  // not a text: delivered singly
        dimension(9, 0, {0, 0, 1, 42, 0, 0, 0, 0, 0, 0, 0}),
        dimension(1, 15, {0, 0, 1, 42, 0, 0, 0, 0, 0, 0, 0}),  // more members than the list holds
        point(1, 1, 0),
    };
    const HostResult r = import(d);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> got = elements(r.out);
    ASSERT_EQ(got.size(), 8u) << r.out;
    EXPECT_NE(got[0].find("1 " + attr(14)), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\"a42b\""), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "10");  // sub-kind 6 without its text
    EXPECT_EQ(got[2], "10");  // sub-kind 9: dropped
    EXPECT_EQ(got[3].substr(0, 2), "3 ");
    EXPECT_NE(got[4].find("6 " + attr(1)), std::string::npos) << got[4];
    EXPECT_EQ(got[5], "7");
    EXPECT_NE(got[6].find("segm"), std::string::npos) << got[6];
    EXPECT_EQ(got[7], "8");
    // The header of the linear dimension starts from zeros: its text position
    // comes from its first member.
    const std::vector<std::string> dim = lines_with(r.out, "get_dim_header");
    ASSERT_EQ(dim.size(), 1u);
    EXPECT_NE(dim[0].find("text=(0.001,0.001,0)"), std::string::npos) << dim[0];
}

TEST_F(KorveximpTest, RadiusDiameterAndAngularHeaders)
{
    Drawing d;
    Head radius = attrs(13);
    radius.set(2, 8, 2, 3);
    d.slot(10) = {
        dimension(2, 0, {10, 0, 1, 5, 0, 0, 3, 4, 0, 0, 0}, radius),
        dimension(3, 0, {0, 10, 1, 20, 0, 0, 0, 0, 0, 20, 10}),
        dimension(4, 0, {20, 0, 1, 1.5707963267948966, 0.1, 0.2, 0, 0, 0, 0, 0}),
    };
    const HostResult r = import(d);
    const std::vector<std::string> dim = lines_with(r.out, "get_dim_header");
    ASSERT_EQ(dim.size(), 3u) << r.out;
    // radius: centre A, normal B, two flags where C lies (1 and 1: c.x's low bytes)
    EXPECT_NE(dim[0].find("kind=2 text=(0.01,0,0)"), std::string::npos) << dim[0];
    EXPECT_NE(dim[0].find("value=0.005 tol=99999999999999998845"), std::string::npos) << dim[0];
    EXPECT_NE(dim[0].find("a=(0.003,0.004,0) b=(0,0,1)"), std::string::npos) << dim[0];
    // diameter: the middle of the two points
    EXPECT_NE(dim[1].find("kind=3"), std::string::npos);
    EXPECT_NE(dim[1].find("a=(0.01,0.005,0) b=(0,0,1)"), std::string::npos) << dim[1];
    // angular: vertex (0,0), r = 0.02 to the text, u along X turned by 90 degrees
    EXPECT_NE(dim[2].find("kind=4"), std::string::npos);
    EXPECT_NE(dim[2].find("value=1.570796327"), std::string::npos) << dim[2];
    EXPECT_NE(dim[2].find("a=(0,0,0) b=(0.02,0,0) c=(0,0,0) d=(0,0.02,0)"), std::string::npos) << dim[2];
}

TEST_F(KorveximpTest, CountedAggregates)
{
    Drawing d;
    d.slot(10) = {aggregate(2, attrs(20, 6, 9)), line(0, 0, 1, 0), circle(0, 0, 1), point(0, 0, 0),
                  aggregate(5)};
    const std::vector<std::string> got = elements(import(d).out);
    // Members of a counted aggregate come without attributes in the transcript.
    // The second asks for five members where none is left: it opens and closes.
    const std::vector<std::string> want = {
        "2 " + attr(10, 0, 0, 0, 9, "1") + " | type=0",
        "6 segm (0,0,0) (0.001,0,0)",
        "6 circle centre=(0,0,0) r=0.001 normal=(0,0,1)",
        "7",
        "2 " + attr(10, 0, 0, 0, 1, "2") + " | type=0",
        "7",
        "1 " + attr(1, 0, 0, 0, 1, "2") + " | point (0,0,0)",
        "8",
    };
    EXPECT_EQ(got, want);
}

std::string wide_path(const std::string& p)
{
    std::string w = p;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

Bytes user_file(long sizes_at, double scale)
{
    Bytes b(sizes_at, 0);
    b[240] = ',';
    b[241] = '[';
    b[242] = ']';
    b[243] = '#';
    for (int k = 1; k <= 15; ++k) {
        putd(b, k * scale);
        putd(b, 2 * k * scale);
    }
    return b;
}

TEST_F(KorveximpTest, UserFileSetsMarksAndTextSizes)
{
    side_file("USERSU.DAT", user_file(11120, 10));
    Drawing d;
    Head h = attrs(13);
    h.set(0, 3, 3, 2);
    d.slot(10) = {text(0, 0, "T", attrs(12).set(2, 0, 4, 3)), dimension(1, 1, {0, 0, 1, 12.5, 0, 0, 0, 0, 0, 0, 0}, h),
                  text(0, 0, "x[p]s")};
    const HostResult r = import(d);
    const std::vector<std::string> got = elements(r.out);
    ASSERT_EQ(got.size(), 5u) << r.out;
    EXPECT_NE(got[1].find("\"p12,50s\""), std::string::npos) << got[1];
    const std::vector<std::string> texts = lines_with(r.out, "get_element 1");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("height=0.06 width=0.03"), std::string::npos) << texts[0];
}

TEST_F(KorveximpTest, UserFileOfInchFilesAndShortFiles)
{
    // Inch files take their sizes from the second table, those of a units
    // record other than 1 and 2 too: their sizes are inches.
    Bytes b = user_file(11360, 0.1);
    side_file("USERSU.DAT", b);
    std::vector<std::string> got;
    for (int units : {2, 7}) {
        Drawing d;
        d.units = units;
        d.slot(10) = {text(0, 0, "T", attrs(12).set(2, 0, 4, 1))};
        got = elements(import(d).out);
        ASSERT_FALSE(got.empty());
        EXPECT_NE(got[0].find("height=0.00508 width=0.00254"), std::string::npos) << units << got[0];
    }
    // A file cut inside size 2 keeps size 1 from the file and size 2's default.
    Bytes mm = user_file(11120, 10);
    mm.resize(11120 + 24);
    side_file("USERSU.DAT", mm);
    Drawing m;
    m.slot(10) = {text(0, 0, "A", attrs(12).set(2, 0, 4, 1)), text(0, 0, "B", attrs(12).set(2, 0, 4, 2))};
    got = elements(import(m).out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("height=0.02 width=0.01"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("height=0.0026 width=0.002"), std::string::npos) << got[1];
}

TEST_F(KorveximpTest, ColourFilePalette)
{
    struct Row {
        std::string file;
        std::vector<std::string> want;
    } rows[] = {
        {"0 0 0;\n255 0 0;\n0 255 0;\n",
         {"get_palette_def 0 index=1 rgb=255,0,0", "get_palette_def 0 index=2 rgb=0,255,0", "get_palette_def 8"}},
        {"' comment\n1 2 3 ; black\nno semicolon\r\n4 5 6;\r\n", {"get_palette_def 0 index=1 rgb=4,5,6", "get_palette_def 8"}},
        {"1 2 3;\n4 5;\n7 8 9;\n", {"get_palette_def 8"}},  // a bad colour empties the palette
        {"1 2 3;\n", {"get_palette_def 8"}},                // entry 0 is never given
    };
    for (const Row& row : rows) {
        side_text("COLOURS.TXT", row.file);
        Drawing d;
        d.slot(10) = {point(0, 0, 0)};
        EXPECT_EQ(lines_with(import(d).out, "get_palette_def"), row.want) << row.file;
    }
}

TEST_F(KorveximpTest, SideFilesFoundWithEitherSeparator)
{
    side_text("COLOURS.TXT", "0 0 0;\n9 9 9;\n");
    Drawing d;
    d.slot(10) = {point(0, 0, 0)};
    const Bytes b = d.bytes();
    const std::vector<std::string> one = {"get_palette_def 0 index=1 rgb=9,9,9", "get_palette_def 8"};
    EXPECT_EQ(lines_with(import_bytes(b).out, "get_palette_def"), one);
    EXPECT_EQ(lines_with(import_bytes(b, wide_path(drawing_path())).out, "get_palette_def"), one);
    // A path with one separator has no side files (the drawing's folder has
    // no parent in it), even with a colour file beside the drawing.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    side_text("drawings/COLOURS.TXT", "0 0 0;\n7 7 7;\n");
    const HostResult r = import_bytes(b, "drawings\\plan.kvx");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "get_palette_def"), std::vector<std::string>{"get_palette_def 8"});
}

TEST_F(KorveximpTest, StartFailures)
{
    Drawing good;
    good.slot(10) = {point(0, 0, 0)};
    Drawing newer = good;
    newer.version = 4.5600001;
    Drawing empty;
    empty.slot(10) = {};
    Bytes cut = good.bytes();
    cut.resize(cut.size() - 20);
    Bytes no_end = good.bytes();
    struct Row {
        const char* name;
        Bytes bytes;
        const char* text;
    } rows[] = {
        {"version 4.5600001", newer.bytes(), "not a Korvex drawing"},
        {"text file", Bytes(300, 'a'), "not a Korvex drawing"},
        {"cut", cut, "cannot be read"},
        {"no entity", empty.bytes(), "holds no element"},
        {"short", Bytes{1, 9, 0, 3}, "cannot be read"},
    };
    for (const Row& row : rows) {
        const HostResult r = import_bytes(row.bytes);
        EXPECT_EQ(r.code, 2) << row.name << r.out;
        EXPECT_NE(r.err.find(row.text), std::string::npos) << row.name << ": " << r.err;
    }
    // A file that does not open, and a missing message file.
    HostResult r = run_host(kHost, {"import", "korveximp", (dir_ / "none.kvx").string()}, dir_.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot be opened"), std::string::npos) << r.err;
    r = run_host(kHost, {"import", "korveximp", drawing_path(), "--msg-dir", dir_.string()}, dir_.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Fatal  error - Cannot find KORVEX IMPORT messages in KORVEXIMP.MES"), std::string::npos)
        << r.err;
    // After a read failure the start still reports its count and readiness.
    r = import_bytes(cut);
    EXPECT_NE(r.out.find("start_import 9 ready=1 units=\"MM\" factor=0.001 count=0"), std::string::npos) << r.out;
}

TEST_F(KorveximpTest, SectionsEndWhereTheNextBegins)
{
    // A section that lacks its record 160 would run into the next one.
    Drawing d;
    d.slot(10) = {point(0, 0, 0)};
    d.slot(12) = {point(1, 1, 0)};
    Bytes b = d.bytes();
    // Turn slot 10's record 160 into a record 59 of length 0 (passed over).
    const uint32_t s12 = b[13 + 44] | (b[13 + 45] << 8) | (b[13 + 46] << 16) | (b[13 + 47] << 24);
    ASSERT_EQ(b[s12 - 3], 160);
    b[s12 - 3] = 59;
    const HostResult r = import_bytes(b);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
    // Sections read in slot order, each once; records 59 of any length are passed over.
    Drawing two;
    two.slot(11) = {point(1, 0, 0)};
    two.slot(10) = {point(2, 0, 0)};
    Bytes t = two.bytes();
    const HostResult ok = import_bytes(t);
    ASSERT_EQ(ok.code, 0) << ok.err;
    const std::vector<std::string> got = elements(ok.out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("(0.002,0,0)"), std::string::npos);
    EXPECT_NE(got[1].find("(0.001,0,0)"), std::string::npos);
}

}  // namespace
