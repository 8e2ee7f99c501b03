// Blocks written as symbol files, through zarohost on small drawings: which
// files appear under which names, what they hold (decoded here, field by
// field), the symbol references that name them, OVERWRITE_SYMBOL, hostile
// block names and a directory that cannot be written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dxf_entities.h"

namespace {

using namespace dxf_fixture;
namespace fs = std::filesystem;

// One record of a symbol file, decoded by the test's own reader: kind,
// number, attributes, and the geometry as text.
struct Record {
    // Selects how decode reads the values after the layers: 1, 2, 4 and 5 are plain runs of 3, 6,
    // 7 and 13 doubles, while 14, 19 and 20 also hold counts or characters.
    int kind = 0;
    // Kept apart from the text because numbers run on from one file to the next, so they are
    // compared relative to each other and not as fixed values.
    uint32_t number = 0;
    std::string text;  // "c=colour s=style L=layers | values"
};

// The result of decode. When decoding stops early, ok stays false but the lines and records read
// so far remain, which is why several tests assert ok before they index records.
struct SymbolFile {
    std::vector<std::string> lines;  // the nineteen header lines
    uint32_t created = 0, modified = 0;
    std::vector<Record> records;
    bool ok = false;
};

// A little-endian reader over the file's bytes. The bad flag is sticky: once a read runs past the
// end it stays set, so a caller may do several reads and check once afterwards. It holds a
// reference, so the string must outlive it.
struct Cursor {
    const std::string& s;
    size_t at;
    bool bad = false;
    uint64_t le(int n)
    {
        // A read that does not fit returns 0 and leaves the position where it was, so no byte
        // beyond the string is touched.
        if (at + n > s.size()) {
            bad = true;
            return 0;
        }
        uint64_t v = 0;
        // Starts at the last byte, which is the most significant: 03 01 gives 0x01, then 0x0103.
        // The cast to unsigned char stops bytes from 0x80 up being sign-extended into the higher
        // bits.
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
        at += n;
        return v;
    }
    double d()
    {
        // The eight bytes are the bit pattern of the double; memcpy moves them over without
        // breaking the aliasing rules.
        const uint64_t v = le(8);
        double x;
        std::memcpy(&x, &v, 8);
        return x;
    }
};

// Nine digits; what lies within 1e-12 of 0 (rounding of the bulge
// arithmetic) shows as 0.
std::string g9(double v)
{
    char b[40];
    // The comparison by magnitude also catches -0.0, which would otherwise print as "-0" and spoil
    // a text comparison.
    std::snprintf(b, sizeof b, "%.9g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return b;
}

// Takes n doubles in file order and joins them with commas. Past the end it yields zeros and sets
// the cursor's bad flag, which decode checks after the record.
std::string doubles(Cursor& c, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + g9(c.d());
    return out;
}

// A strict reader written separately from the one under test: an unknown kind, an unexpected
// prefix or a length that is off by one byte ends it with ok still false.
SymbolFile decode(const std::string& bytes)
{
    SymbolFile f;
    size_t p = 0;
    // Just nineteen line ends are looked for, because the binary part that follows can hold the
    // byte value of a newline as well.
    for (int i = 0; i < 19; ++i) {
        const size_t n = bytes.find('\n', p);
        if (n == std::string::npos) return f;
        f.lines.push_back(bytes.substr(p, n - p));
        p = n + 1;
    }
    Cursor c{bytes, p};
    // Byte 26 separates the text lines from the binary part; the two 32-bit times follow it
    // directly.
    if (c.le(1) != 26) return f;
    f.created = static_cast<uint32_t>(c.le(4));
    f.modified = static_cast<uint32_t>(c.le(4));
    while (!c.bad && c.at < bytes.size()) {
        // Taken before the kind byte, since a record's length covers the kind and the length field
        // too. A point on one layer has 22 bytes up to its values and 24 of values, so its length
        // is 46.
        const size_t start = c.at;
        Record r;
        r.kind = static_cast<int>(c.le(1));
        const uint32_t length = static_cast<uint32_t>(c.le(4));
        r.number = static_cast<uint32_t>(c.le(4));
        // Separate declarators are evaluated from left to right, so the colour byte is read before
        // the style byte. As arguments of one call the two reads could happen in either order.
        const int colour = static_cast<int>(c.le(1)), style = static_cast<int>(c.le(1));
        c.le(2);  // arrows
        // Four zero bytes, the marker 0xFFFF and a string of length 0 are what is expected of
        // written files. The || operators keep the reads in file order, and any other value ends
        // the decoding.
        if (c.le(4) != 0 || c.le(2) != 0xFFFF || c.le(1) != 0) return f;
        const int layers = static_cast<int>(c.le(1));
        r.text = "c=" + std::to_string(colour) + " s=" + std::to_string(style) + " L=";
        // One byte per layer, preceded by a one-byte count, so the list is printed in the order
        // the file holds it.
        for (int i = 0; i < layers; ++i) r.text += (i ? "," : "") + std::to_string(c.le(1));
        r.text += " | ";
        switch (r.kind) {
        case 1: r.text += doubles(c, 3); break;
        case 2: r.text += doubles(c, 6); break;
        case 4: r.text += doubles(c, 7); break;
        case 5: r.text += doubles(c, 13); break;
        case 14: {
            r.text += doubles(c, 16) + " ";
            // Five 16-bit values follow the sixteen doubles; the cast to int16_t restores the sign
            // that le drops.
            for (int i = 0; i < 5; ++i) r.text += std::to_string(static_cast<int16_t>(c.le(2))) + " ";
            r.text += std::to_string(c.le(1)) + " \"";
            const int n = static_cast<int>(c.le(1));
            // Characters are 16 bits wide in the file and are narrowed here, which keeps them
            // intact as long as the tests use ASCII texts such as "Hi".
            for (int i = 0; i < n; ++i) r.text += static_cast<char>(c.le(2));
            r.text += "\"";
            break;
        }
        case 19: {
            // The file holds the second value before the first, so the names are swapped here to
            // match the order in which they are printed.
            const int second = static_cast<int16_t>(c.le(2)), first = static_cast<int16_t>(c.le(2));
            // Counts of control points, knots and weights, all stored ahead of the values. A
            // control point takes three doubles, so n = 3 means nine are read for it.
            const int n = static_cast<int>(c.le(2)), k = static_cast<int>(c.le(2)), w = static_cast<int>(c.le(2));
            r.text += "order=" + std::to_string(first) + " flags=" + std::to_string(second);
            // The three runs are appended by separate statements, because reads inside one long +
            // expression would have no guaranteed order.
            r.text += " cp=" + doubles(c, 3 * n);
            r.text += " knots=" + doubles(c, k);
            r.text += " w=" + doubles(c, w);
            break;
        }
        case 20: {
            // The closed flag comes before the point count, and the points follow as triples of
            // doubles.
            const int closed = static_cast<int>(c.le(2)), n = static_cast<int>(c.le(2));
            r.text += "closed=" + std::to_string(closed) + " " + doubles(c, 3 * n);
            break;
        }
        default:
            return f;
        }
        // The bytes consumed must match the stated length exactly, so a writer that miscounts is
        // caught even when all values decode well.
        if (c.bad || c.at - start != length) return f;
        f.records.push_back(r);
    }
    // A file cut inside the two times has bad set before the loop, which is then skipped; this
    // line keeps such a file from passing as an empty one.
    f.ok = !c.bad;
    return f;
}

// One string per record, the kind in front, so a whole file can be compared in one expectation
// that shows the differing record when it fails. Numbers are left out and checked on their own.
std::vector<std::string> texts_of(const SymbolFile& f)
{
    std::vector<std::string> v;
    for (const Record& r : f.records) v.push_back(std::to_string(r.kind) + " " + r.text);
    return v;
}

// Gives each test an empty symbol directory and a configuration with CREAT_SYMBOL set to 1. Tests
// change layers_ or the configuration first and then call run, which builds the drawing from both.
class SymbolBlocks : public DrawimpTest {
protected:
    void SetUp() override
    {
        DrawimpTest::SetUp();
        // The header's dates are compared as text, so the time zone is pinned: time 0 must read as
        // midnight on 1 January 1970. tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        sym_ = path("syms");
        fs::create_directories(sym_);
        edit_config("# CREAT_SYMBOL = 0", "# CREAT_SYMBOL = 1");
    }
    // Writes the drawing over the previous d.dxf and imports it with --symbols. An empty third
    // argument stands for the fixture's directory; another path lets a test aim at a place that
    // does not exist.
    HostResult run(const std::string& body, const std::string& block_defs, const std::string& symbols = "")
    {
        host_write_file(path("d.dxf"), r12(body, block_defs, layers_));
        return import(path("d.dxf"), {"--symbols", symbols.empty() ? sym_ : symbols});
    }
    // Sorted, because a directory is iterated in no particular order. Subdirectories are listed as
    // well, which the test with B.~SY relies on.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(sym_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    SymbolFile symbol(const std::string& name) const { return decode(host_read_file(sym_ + "/" + name)); }
    // The literal yields two backslash characters between directory and name, the form in which
    // the host's output shows the separator.
    std::string reference(const std::string& name) const { return "path=\"" + sym_ + "\\\\" + name + "\""; }

    std::string sym_;
    // Layers of the next drawing. Tests append to it before run, and layer "0" with colour 7 is
    // what most elements here lie on.
    std::vector<Layer> layers_ = {{"0", 7, "CONTINUOUS"}};
};

// The nineteen lines with both times at 0. Entry 7 is the place of the element count, which the
// test fills in before comparing.
const std::vector<std::string> kEmptyHeader = {
    "ZARO-CAD 1.5", "Created by : ", "Date       : Thu Jan  1 00:00:00 1970", "Modified by: ",
    "Date       : Thu Jan  1 00:00:00 1970", "Title      : ", "Revision   : 0", "", "Comment    : ",
    "", "", "", "", "", "", "", "", "", ""};

TEST_F(SymbolBlocks, NamedBlocksBecomeFilesAndInsertionsReferToThem)
{
    // B holds an insertion of A at x = 100, so its file shows what becomes of nested blocks; "*U1"
    // is flagged anonymous and should yield no file.
    const std::string defs = block("A", ent("POINT", xyz(10, 1, 2)) + ent("LINE", xyz(10, 0, 0) + xyz(11, 3, 4))) +
                             block("*U1", ent("POINT", xyz(10, 5, 5)), 0, 0, 1) +
                             block("B", ent("INSERT", Groups{{2, "A"}} + xyz(10, 100, 0)) + ent("CIRCLE", xyz(10, 0, 0) + Groups{{40, "2"}}));
    const std::string body = ent("INSERT", Groups{{2, "A"}} + xyz(10, 1, 1)) + ent("INSERT", Groups{{2, "B"}} + xyz(10, 0, 0)) +
                             ent("INSERT", Groups{{2, "*U1"}} + xyz(10, 0, 0));
    HostResult r = run(body, defs);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"A.SYM", "B.SYM"}));

    const SymbolFile a = symbol("A.SYM"), b = symbol("B.SYM");
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    std::vector<std::string> header = kEmptyHeader;
    // A consists of one point and one line, hence the count of 2.
    header[7] = "N.Elements : 2";
    EXPECT_EQ(a.lines, header);
    EXPECT_EQ(a.created, 0u);
    EXPECT_EQ(a.modified, 0u);
    // Colour 7 by layer is the host's 6; layer "0" carries bit 0 before the
    // host gives its index.
    EXPECT_EQ(texts_of(a), (std::vector<std::string>{"1 c=6 s=0 L=0 | 0.001,0.002,0",
                                                     "2 c=6 s=0 L=0 | 0,0,0,0.003,0.004,0"}));
    // The inserted A is expanded inside B instead of being referred to: its point at x = 1 moves
    // by 100 to 101, which the scale of 0.001 turns into 0.101. B's own circle follows with radius
    // 2 as 0.002.
    EXPECT_EQ(texts_of(b), (std::vector<std::string>{"1 c=6 s=0 L=0 | 0.101,0.002,0",
                                                     "2 c=6 s=0 L=0 | 0.1,0,0,0.103,0.004,0",
                                                     "4 c=6 s=0 L=0 | 0,0,0,0,0,1,0.002"}));
    // Numbers run on from one file to the next.
    ASSERT_EQ(a.records.size(), 2u);
    // The sizes are asserted first, since the next lines index into the vectors.
    ASSERT_EQ(b.records.size(), 3u);
    EXPECT_EQ(a.records[1].number, a.records[0].number + 1);
    EXPECT_EQ(b.records[0].number, a.records[1].number + 1);

    // The references: A, then B; the anonymous block comes as a group.
    EXPECT_NE(r.out.find("get_element 12 #0 " + on0(11) + "\nget_sym_header "), std::string::npos) << r.out;
    // Positions in the output are compared to prove the order of the references, not just their
    // presence.
    const size_t ra = r.out.find(reference("A.SYM")), rb = r.out.find(reference("B.SYM"));
    EXPECT_NE(ra, std::string::npos) << r.out;
    EXPECT_NE(rb, std::string::npos);
    EXPECT_LT(ra, rb);
    EXPECT_NE(r.out.find(reference("A.SYM") + "\nget_element 7 "), std::string::npos) << r.out;
    // The count 12=2 matches the two named insertions, while 7=3 matches all three, the anonymous
    // one included.
    EXPECT_NE(r.out.find("answers 5=1 6=1 7=3 8=1 12=2\n"), std::string::npos) << r.out;
}

TEST_F(SymbolBlocks, TheBasePointIsTheSymbolsOrigin)
{
    // A dimension's elements keep the block's shift, and so does the line after it.
    const std::string dim_block = block("*D1", ent("LINE", xyz(10, 10, 5) + xyz(11, 20, 5)), 0, 0, 1);
    // The base point (10, 5) is subtracted before scaling: the last line from (12, 5) to (13, 6)
    // becomes (2, 0) to (3, 1), written as 0.002,0 and 0.003,0.001.
    const std::string defs = dim_block +
                             block("BASE", ent("POINT", xyz(10, 10, 5)) +
                                               ent("DIMENSION", Groups{{2, "*D1"}, {70, "0"}} + xyz(13, 10, 5) + xyz(14, 20, 5)) +
                                               ent("LINE", xyz(10, 11, 5) + xyz(11, 11, 5)) + ent("LINE", xyz(10, 12, 5) + xyz(11, 13, 6)),
                                   10, 5) +
                             block("ZERO", ent("POINT", xyz(10, 10, 5)));
    HostResult r = run(ent("POINT", xyz(10, 10, 5)), defs);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(texts_of(symbol("BASE.SYM")),
              (std::vector<std::string>{"1 c=6 s=0 L=0 | 0,0,0", "2 c=6 s=0 L=0 | 0,0,0,0.01,0,0",
                                        // A zero-length line is a point at its start.
                                        "1 c=6 s=0 L=0 | 0.001,0,0", "2 c=6 s=0 L=0 | 0.002,0,0,0.003,0.001,0"}));
    // Without a base point nothing is subtracted, so the same point (10, 5) keeps its place and is
    // merely scaled.
    EXPECT_EQ(texts_of(symbol("ZERO.SYM")), std::vector<std::string>{"1 c=6 s=0 L=0 | 0.01,0.005,0"});
    // The drawing's own elements are not moved.
    EXPECT_NE(r.out.find("get_element 1 #0 " + on0(1) + " | point (0.01,0.005,0)\n"), std::string::npos) << r.out;
}

TEST_F(SymbolBlocks, ByBlockElementsTakeTheBlockLayersColour)
{
    // Must happen before run, which writes the layer table from this vector.
    layers_.push_back({"RED", 1, "CONTINUOUS"});
    const std::string defs = block("R", ent("POINT", xyz(10, 0, 0) + Groups{{62, "0"}}) + ent("POINT", xyz(10, 1, 0)) +
                                            ent("POINT", xyz(10, 2, 0) + Groups{{62, "3"}}),
                                   0, 0, 0, "RED");
    // The drawing's own BYBLOCK point after the step keeps the top level's colour.
    HostResult r = run(ent("POINT", xyz(10, 0, 0) + Groups{{62, "0"}}), defs);
    ASSERT_EQ(r.code, 0) << r.err;
    // Host colours here are one below the drawing's: BYBLOCK takes red, 1, from the block's layer
    // and gives 0; the second point takes 7 from its own layer and gives 6; the explicit 3 gives
    // 2.
    EXPECT_EQ(texts_of(symbol("R.SYM")), (std::vector<std::string>{"1 c=0 s=0 L=0 | 0,0,0", "1 c=6 s=0 L=0 | 0.001,0,0",
                                                                   "1 c=2 s=0 L=0 | 0.002,0,0"}));
    // Colour 15 here, and not the red of block R, shows that the block's setting does not leak
    // into the elements read after it.
    EXPECT_NE(r.out.find("get_element 1 #0 kind=1 style=0 arrows=0,0 import=1 host=5 colour=15 layers=1 | point (0,0,0)"),
              std::string::npos)
        << r.out;
}

TEST_F(SymbolBlocks, ByBlockElementsTakeTheLayerRecordNotTheBlockEntitysOwnSettings)
{
    // The BLOCK entity names colour 3 and CONTINUOUS of its own; its layer
    // is red (host colour 0) and dashed (host style 1).
    layers_.push_back({"RED", 1, "DASHED"});
    // The BLOCK is spelled out group by group so that it can carry a colour and a line type of its
    // own next to those of its layer.
    const std::string defs =
        groups(Groups{{0, "BLOCK"}, {8, "RED"}, {62, "3"}, {6, "CONTINUOUS"}, {2, "R"}, {70, "0"}} + xyz(10, 0, 0)) +
        ent("POINT", xyz(10, 0, 0) + Groups{{62, "0"}, {6, "BYBLOCK"}}) + groups({{0, "ENDBLK"}, {8, "0"}});
    HostResult r = run(ent("POINT", xyz(10, 0, 0)), defs);
    ASSERT_EQ(r.code, 0) << r.err;
    // Had the BLOCK's own settings been used, colour 3 and CONTINUOUS would have given c=2 s=0.
    EXPECT_EQ(texts_of(symbol("R.SYM")), std::vector<std::string>{"1 c=0 s=1 L=0 | 0,0,0"});
}

TEST_F(SymbolBlocks, SplinesTextsAndPolylineCirclesKeepTheirOwnKind)
{
    // Degree 2 with three control points needs 3 + 2 + 1 = 6 knots, and the order, degree plus
    // one, is the 3 expected below.
    const std::string spline = ent("SPLINE", Groups{{70, "8"}, {71, "2"}, {72, "6"}, {73, "3"}, {74, "0"},
                                                    {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}} +
                                                 xyz(10, 0, 0) + xyz(10, 5, 10) + xyz(10, 10, 0));
    // Two vertices with bulge 1: a full circle of radius 5 about (5, 0).
    const std::string circle = pline(1, vertex(0, 0, 1) + vertex(10, 0, 1));
    const std::string text = ent("TEXT", xyz(10, 1, 2) + Groups{{40, "2.5"}, {1, "Hi"}});
    // Three vertices with the closed flag, so the expansion has four points, the first one
    // repeated.
    const std::string square = pline(1, vertex(0, 0) + vertex(1, 0) + vertex(1, 1));
    HostResult r = run(ent("POINT", xyz(10, 0, 0)), block("S", spline + circle + text + square));
    ASSERT_EQ(r.code, 0) << r.err;
    const SymbolFile s = symbol("S.SYM");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.records.size(), 4u);
    EXPECT_EQ(s.records[0].kind, 19);
    // Order first, then the spline's flags; the file holds them the other way round.
    EXPECT_NE(s.records[0].text.find("| order=3 flags="), std::string::npos) << s.records[0].text;
    const std::string& spline_text = s.records[0].text;
    // The comparison runs to the end of the text, so it also proves that no weights are written
    // for a spline that has none.
    EXPECT_EQ(spline_text.substr(spline_text.find(" cp=")), " cp=0,0,0,0.005,0.01,0,0.01,0,0 knots=0,0,0,1,1,1 w=");
    EXPECT_EQ(s.records[1].kind, 4);
    // Both half circles together give one circle record, centre 0.005 and radius 0.005, instead of
    // a polyline.
    EXPECT_EQ(s.records[1].text, "c=6 s=0 L=0 | 0.005,0,0,0,0,1,0.005");
    EXPECT_EQ(s.records[2].kind, 14);
    // The text's place (1, 2) comes first and its height of 2.5 appears as 0.0025, the tenth
    // value.
    EXPECT_NE(s.records[2].text.find("| 0.001,0.002,0,0,0,1,1,0,0,0.0025,"), std::string::npos) << s.records[2].text;
    EXPECT_NE(s.records[2].text.find(" \"Hi\""), std::string::npos) << s.records[2].text;
    // A closed polyline comes as the expansion gives it: open, its first point again last.
    EXPECT_EQ(s.records[3].text, "c=6 s=0 L=0 | closed=0 0,0,0,0.001,0,0,0.001,0.001,0,0,0,0");
}

// Both A.SYM and A_1.SYM exist before each run. Value 0 keeps the old file and refers to it, 1
// replaces it, 2 writes under the next free number, and 7 acts like 1.
TEST_F(SymbolBlocks, OverwriteSymbolKeepsReplacesOrNumbers)
{
    const std::string defs = block("A", ent("POINT", xyz(10, 1, 0)));
    const std::string body = ent("INSERT", Groups{{2, "A"}} + xyz(10, 0, 0));
    struct Case {
        int value;
        std::vector<std::string> files;
        const char* referred;
        bool a_replaced;
    };
    const Case cases[] = {
        {0, {"A.SYM", "A_1.SYM"}, "A.SYM", false},
        {1, {"A.SYM", "A_1.SYM"}, "A.SYM", true},
        {2, {"A.SYM", "A_1.SYM", "A_2.SYM"}, "A_2.SYM", false},
        {7, {"A.SYM", "A_1.SYM"}, "A.SYM", true},
    };
    // The value the configuration holds at the moment; edit_config is given the old setting along
    // with the new one, so it has to be tracked from case to case.
    int current = 0;
    for (const Case& c : cases) {
        edit_config("OVERWRITE_SYMBOL = " + std::to_string(current), "OVERWRITE_SYMBOL = " + std::to_string(c.value));
        current = c.value;
        // Starts over with an empty directory, or the A_2.SYM of one case would change the listing
        // of the next.
        fs::remove_all(sym_);
        fs::create_directories(sym_);
        host_write_file(sym_ + "/A.SYM", "old A");
        // Occupies the first number, so value 2 has to go on to A_2.SYM.
        host_write_file(sym_ + "/A_1.SYM", "old A_1");
        HostResult r = run(body, defs);
        ASSERT_EQ(r.code, 0) << c.value << r.err;
        EXPECT_EQ(files(), c.files) << c.value;
        // The numbered file that was there before stays untouched under all four values.
        EXPECT_EQ(host_read_file(sym_ + "/A_1.SYM"), "old A_1") << c.value;
        EXPECT_EQ(host_read_file(sym_ + "/A.SYM") != "old A", c.a_replaced) << c.value;
        EXPECT_NE(r.out.find(reference(c.referred)), std::string::npos) << c.value << r.out;
        // The new file must be a complete symbol with A's point, not just a name in the listing.
        if (c.value == 2) {
            EXPECT_EQ(texts_of(symbol("A_2.SYM")), std::vector<std::string>{"1 c=6 s=0 L=0 | 0.001,0,0"});
        }
    }
    // Numbered names only when the file is there.
    fs::remove_all(sym_);
    fs::create_directories(sym_);
    HostResult r = run(body, defs);
    EXPECT_EQ(files(), std::vector<std::string>{"A.SYM"});
    EXPECT_NE(r.out.find(reference("A.SYM")), std::string::npos);
}

TEST_F(SymbolBlocks, HostileNamesStayInTheDirectory)
{
    const std::string point = ent("POINT", xyz(10, 0, 0));
    // Names that climb out, start at the root, contain a separator, consist of a dot, hold control
    // characters or are too long for a file name.
    const std::vector<std::string> names = {"..\\..\\x", "../x", "/x", "a/b", ".", "c\x01\x1f", std::string(300, 'n')};
    std::string defs, body;
    for (const std::string& n : names) {
        defs += block(n, point);
        body += ent("INSERT", Groups{{2, n}} + xyz(10, 0, 0));
    }
    // Where "../x" would land if it were used as it stands, since the symbol directory lies
    // directly below the test's own.
    const std::string outside = path("x.SYM");
    HostResult r = run(body, defs);
    ASSERT_EQ(r.code, 0) << r.err;
    // Dots, both slashes and control characters are written as % and two hex digits, so "a/b"
    // becomes "a%2Fb" and different names stay different. Seven names give six files.
    EXPECT_EQ(files(), (std::vector<std::string>{"%2E%2E%2Fx.SYM", "%2E%2E%5C%2E%2E%5Cx.SYM", "%2E.SYM", "%2Fx.SYM",
                                                 "a%2Fb.SYM", "c%01%1F.SYM"}));
    EXPECT_FALSE(fs::exists(outside));
    // Nothing else may appear beside the drawing and the symbol directory.
    EXPECT_EQ(left_in_dir(), (std::vector<std::string>{"d.dxf", "syms"}));
    // The 300-character name gives no path: its insertion is expanded.
    EXPECT_NE(r.out.find("answers 5=1 6=1 7=7 8=1 12=6\n"), std::string::npos) << r.out;
}

TEST_F(SymbolBlocks, ADirectoryThatCannotBeWrittenFailsTheStart)
{
    const std::string defs = block("A", ent("POINT", xyz(10, 1, 0))) + block("B", ent("POINT", xyz(10, 2, 0)));
    HostResult r = run(ent("POINT", xyz(10, 0, 0)), defs, path("no/such/dir"));
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("start_import 35"), std::string::npos) << r.out;
    // The missing directories are not created on the way to the failure.
    EXPECT_FALSE(fs::exists(path("no")));

    // A file that cannot be made in its place keeps the one it would have
    // replaced, and leaves nothing half-written.
    edit_config("OVERWRITE_SYMBOL = 0", "OVERWRITE_SYMBOL = 1");
    host_write_file(sym_ + "/B.SYM", "old B");
    // A directory under the temporary name keeps B's new file from being created there, so the
    // failure comes before the old B.SYM is touched.
    fs::create_directories(sym_ + "/B.~SY");
    r = run(ent("POINT", xyz(10, 0, 0)), defs);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("start_import 35"), std::string::npos) << r.out;
    EXPECT_EQ(host_read_file(sym_ + "/B.SYM"), "old B");
    // A was finished before B failed and stays, although the start as a whole reports the error.
    EXPECT_EQ(files(), (std::vector<std::string>{"A.SYM", "B.SYM", "B.~SY"}));
    EXPECT_TRUE(symbol("A.SYM").ok);
}

TEST_F(SymbolBlocks, NoBlocksNoFiles)
{
    HostResult r = run(ent("POINT", xyz(10, 0, 0)), "");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(files().empty());
    // Without CREAT_GROUP nothing is written either.
    edit_config("# CREAT_GROUP = 1", "# CREAT_GROUP = 0");
    // The drawing now has a block and an insertion of it, so the empty directory is due to the
    // setting and not to a lack of blocks.
    r = run(ent("INSERT", Groups{{2, "A"}} + xyz(10, 0, 0)), block("A", ent("POINT", xyz(10, 1, 0))));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(files().empty());
}

}  // namespace
