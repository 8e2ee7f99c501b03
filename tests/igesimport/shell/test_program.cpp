// Runs the built igesimport on small IGES fixtures and checks exit codes,
// the WKF model file (parsed here byte by byte) and the import report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kBin = ZARO_RUNTIME_DIR;
const std::string kData = std::string(ZARO_TEST_SOURCE_DIR) + "/igesimport/shell/data/";

// A file that cannot be opened reads as an empty text, so tests that need the file to exist check
// that separately or look for contents in it.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file is closed when the statement ends, so a program started next sees all of it.
void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    int code;
    std::string err;
    std::string out;
};

// Moves on by one character after each find, so overlapping places count too: "aa" is found twice
// in "aaa".
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Single quotes keep blanks in a path together for the shell. The text must hold no single quote
// of its own.
std::string quote(const std::string& s)
{
    return "'" + s + "'";
}

// Gives each test a directory of its own, named after the test, and runs the real program through
// the shell with both output streams caught in files there. private_program makes a second
// installation, in which data files can be missing or altered without touching the shared one.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("igsrun_") + info->name());
        // Leftovers of a run that was broken off would otherwise count as results of this one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A copy of the program in its own directory, with the data files asked.
    std::string private_program(bool messages, const std::string* par)
    {
        // The blank in the name makes the program find its data files through a path that has one.
        const fs::path d = dir_ / "prog dir";
        fs::create_directories(d);
        fs::copy_file(kBin + "/igesimport", d / "igesimport", fs::copy_options::overwrite_existing);
        // Throws if the file is already there, so a test that calls this twice with messages
        // removes the directory in between.
        if (messages) fs::copy_file(kBin + "/interfac.mes", d / "interfac.mes");
        // A null par leaves the parameter file out altogether; an empty text would create an empty
        // one.
        if (par) write_file((d / "igs_zaro.par").string(), *par);
        return (d / "igesimport").string();
    }

    // Runs without a display unless env says otherwise: no test opens a
    // window by chance.
    RunResult run(const std::string& args, const std::string& exe = kBin + "/igesimport",
                  const std::string& env = "env -u DISPLAY")
    {
        // Each run overwrites the two files, so the texts are read back into the result before the
        // next run.
        const std::string err = path("stderr.txt");
        const std::string out = path("stdout.txt");
        const std::string cmd =
            env + " " + quote(exe) + " " + args + " >" + quote(out) + " 2>" + quote(err);
        const int st = std::system(cmd.c_str());
        RunResult r;
        // system() returns a wait status, not the exit code. -1 stands for a shell that did not
        // end normally and matches no expected code.
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = read_file(err);
        r.out = read_file(out);
        return r;
    }

    fs::path dir_;
};

// ------------------------------------------------------------ WKF by hand

struct Section {
    int16_t code;
    int32_t count;
    int16_t status;
    std::string body;
};

// A read position moving through a string. It keeps a reference, so the string must outlive it,
// and it checks no bounds: the caller must know that the bytes are there.
struct Bytes {
    const std::string& s;
    size_t at;
    template <class T>
    T get()
    {
        T v;
        // Copied because the fields are packed and may lie at any address. The bytes are taken in
        // the machine's own order, so the host must be little-endian like the file.
        std::memcpy(&v, s.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    // One length byte and then that many characters, without a closing zero.
    std::string str()
    {
        const uint8_t n = get<uint8_t>();
        std::string t = s.substr(at, n);
        at += n;
        return t;
    }
};

// Splits the file into sections by code. The fixed part takes 2 + 4 + 4 + 2 + 4 = 16 bytes, and
// the length counts what follows the length field itself. A length of 34 thus means 10 bytes of
// fixed part and 24 of body, and the next section starts 6 + 34 = 40 bytes further on.
std::map<int16_t, Section> sections(const std::string& file)
{
    std::map<int16_t, Section> out;
    size_t at = 0;
    // Ends when fewer than 16 bytes are left, so an empty text gives an empty map.
    while (at + 16 <= file.size()) {
        Bytes b{file, at};
        Section s;
        s.code = b.get<int16_t>();
        const int32_t length = b.get<int32_t>();
        s.count = b.get<int32_t>();
        s.status = b.get<int16_t>();
        b.get<int32_t>();
        s.body = file.substr(at + 16, static_cast<size_t>(length) - 10);
        // A later section with the same code would replace the earlier one.
        out[s.code] = s;
        at += 6 + static_cast<size_t>(length);
    }
    return out;
}

struct Header {
    std::string name;
    int state;
    int colour;
    int style;
    std::vector<int16_t> layers;   // the slots in use
};

std::vector<Header> headers(const Section& s)
{
    std::vector<Header> out;
    Bytes b{s.body, 0};
    for (int32_t k = 0; k < s.count; ++k) {
        const size_t end = b.at + 2 + b.get<uint16_t>();
        Header h;
        h.name = b.str();
        h.state = b.get<uint8_t>();
        b.get<uint8_t>();       // dependent
        b.get<int16_t>();       // group mark
        b.get<uint16_t>();      // bits 1 and 2
        b.get<int16_t>();       // reserved
        h.colour = b.get<int16_t>();
        b.get<int16_t>();       // attribute
        h.style = b.get<uint8_t>();
        b.get<uint16_t>();      // bits 8-13
        // The sixteen slots are always present, and -1 marks one not in use; the others keep their
        // order.
        for (int l = 0; l < 16; ++l) {
            const int16_t v = b.get<int16_t>();
            if (v != -1) h.layers.push_back(v);
        }
        b.at = end;
        out.push_back(h);
    }
    return out;
}

// Points of a "lddd" section: header row and coordinates.
struct PointRec {
    // The row in the list headers() returns, counted from 0.
    int32_t header;
    double x, y, z;
};
// Each record takes 4 + 3 * 8 = 28 bytes without padding, so it is read field by field and not as
// a struct.
std::vector<PointRec> points(const Section& s)
{
    std::vector<PointRec> out;
    Bytes b{s.body, 0};
    for (int32_t k = 0; k < s.count; ++k) {
        PointRec p;
        p.header = b.get<int32_t>();
        p.x = b.get<double>();
        p.y = b.get<double>();
        p.z = b.get<double>();
        out.push_back(p);
    }
    return out;
}

// The eleven values in the order the program reads them. Those not passed in are fixed:
// dimensions, restrictions and surfaces on, the drawing, duplicate and parametric switches 0, the
// scale 1.0.
std::string par_with(int unvisible, int layers, int colors, int non_surfacic)
{
    std::ostringstream o;
    o << unvisible << ";\n1;\n1;\n" << layers << ";\n" << colors << ";\n1;\n" << non_surfacic
      << ";\n0;\n0;\n0;\n1.0;\n";
    return o.str();
}

}  // namespace

// Fewer than two words is no error without -b, but a batch run with an input and no output ends
// with 3.
TEST_F(ProgramTest, EarlyExitsAndUsage)
{
    struct Case {
        const char* args;
        int code;
    } const cases[] = {
        {"", 0},                        // nothing to do
        {"only_one_word.igs", 0},       // one word touches nothing
        {"-b", 0},
        {"-b in.igs", 3},               // the output path is missing
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.args).code, c.code) << c.args;
    // The name is relative, so the file would have appeared in the directory the tests run in.
    EXPECT_FALSE(fs::exists("only_one_word.igs"));
}

// Both spellings of the switch add one line to a file that already has text, which must stay.
TEST_F(ProgramTest, VersionModeAppendsItsLine)
{
    const std::string f = path("version.txt");
    write_file(f, "before\n");
    EXPECT_EQ(run("-V " + quote(f)).code, 0);
    // Without a message file beside the program the title is the built-in one.
    const std::string exe = private_program(false, nullptr);
    EXPECT_EQ(run("/v " + quote(f), exe).code, 0);
    // The first line takes its title from the message file, the second from the program itself.
    // Both are padded to 21 characters, so the version stands in the same column.
    EXPECT_EQ(read_file(f), "before\n"
                            "IGES import          2.34  14/10/96\n"
                            "IGES importation     2.34  14/10/96\n");
}

// Each block breaks one thing the start needs, in the order messages, parameters, input. The exit
// codes are 4, 2 and 5, and the last check shows that no run left a model.
TEST_F(ProgramTest, StartUpFailuresAreReported)
{
    const std::string good = kData + "good.igs";
    const std::string out = quote(path("out.wkf"));
    {
        const std::string exe = private_program(false, nullptr);
        const RunResult r = run("-b " + quote(good) + " " + out, exe);
        EXPECT_EQ(r.code, 4);
        EXPECT_NE(r.err.find("Missing file"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("interfac.mes"), std::string::npos) << r.err;
    }
    // The next block copies the message file into the same directory, so the directory has to be
    // new.
    fs::remove_all(dir_ / "prog dir");
    {
        const std::string exe = private_program(true, nullptr);
        const RunResult r = run("-b " + quote(good) + " " + out, exe);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("igs_zaro.par"), std::string::npos) << r.err;
        // A find result of 0 means that stderr begins with this text, with nothing printed before
        // it.
        EXPECT_EQ(r.err.find("Fatal error 3: Cannot open the parameter file "), 0u) << r.err;
    }
    fs::remove_all(dir_ / "prog dir");
    {
        // Two readable values and then a letter: the file opens but its contents are refused, with
        // the same exit code as a missing one.
        const std::string bad = "1;\n2;\nx;\n";
        const std::string exe = private_program(true, &bad);
        EXPECT_EQ(run("-b " + quote(good) + " " + out, exe).code, 2);
    }
    {
        const RunResult r = run("-b " + quote(path("missing.igs")) + " " + out);
        EXPECT_EQ(r.code, 5);
        EXPECT_NE(r.err.find("missing.igs"), std::string::npos) << r.err;
        // The box's heading is said once, not again as a caption.
        EXPECT_EQ(r.err.find("Error 2: Cannot open the file "), 0u) << r.err;
    }
    EXPECT_EQ(run("-b " + quote(path("")) + " " + out).code, 5);   // a directory
    EXPECT_FALSE(fs::exists(path("out.wkf")));
}

TEST_F(ProgramTest, BatchNeverOpensTheDisplay)
{
    const std::string in = quote(kData + "good.igs");
    const std::string note = "no display";
    struct Case {
        const char* env;
        const char* batch;
        bool noted;
    } const cases[] = {
        {"env -u DISPLAY", "-b ", false},
        {"env DISPLAY=:9999", "-b ", false},   // a display that is not there is never tried
        {"env DISPLAY=nowhere:0", "-B ", false},
        {"env -u DISPLAY", "", true},          // without -b: batch, said once
        {"env DISPLAY=:9999", "", true},
    };
    for (const Case& c : cases) {
        // Removed before each run, so that the check for the file below speaks of this run and not
        // the one before.
        fs::remove(path("b.wkf"));
        const RunResult r = run(std::string(c.batch) + in + " " + quote(path("b.wkf")),
                                kBin + "/igesimport", c.env);
        EXPECT_EQ(r.code, 0) << c.env << " " << c.batch << r.err;
        // Works both ways: the note must be there in the last two rows and must be missing in the
        // others.
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << c.env << " " << c.batch << r.err;
        EXPECT_TRUE(fs::exists(path("b.wkf")));
    }
}

TEST_F(ProgramTest, ImportResults)
{
    // An output in a directory that does not exist cannot be created.
    EXPECT_EQ(run("-b " + quote(kData + "good.igs") + " " + quote(path("no/such/out.wkf"))).code, 17);
    // An empty file reads nothing: neither report nor model, and says so.
    const RunResult empty = run("-b " + quote(kData + "empty.igs") + " " + quote(path("e.wkf")));
    EXPECT_EQ(empty.code, 1);
    EXPECT_NE(empty.err.find("Error 3: The file holds no IGES data: "), std::string::npos) << empty.err;
    EXPECT_NE(empty.err.find("empty.igs"), std::string::npos) << empty.err;
    EXPECT_FALSE(fs::exists(path("e.wkf")));
    EXPECT_FALSE(fs::exists(path("e.doc")));
    // Start and global records only: there is no entity.
    write_file(path("head.igs"), read_file(kData + "good.igs").substr(0, 4 * 81));
    // The four records kept are 4 * 81 = 324 bytes, so the file has a valid beginning but no
    // directory part. It ends with 1 like the empty file, but under another message.
    const RunResult heads = run("-b " + quote(path("head.igs")) + " " + quote(path("h.wkf")));
    EXPECT_EQ(heads.code, 1);
    EXPECT_NE(heads.err.find("Error 5: The file holds no directory entry"), std::string::npos) << heads.err;
    // Paths far beyond 260 characters are taken whole.
    std::string deep = path("");
    // Six levels of 60 letters and a slash add 366 characters, while each single name stays short
    // enough for the file system.
    for (int k = 0; k < 6; ++k) deep += std::string(60, 'd') + "/";
    fs::create_directories(deep);
    EXPECT_EQ(run("-b " + quote(kData + "good.igs") + " " + quote(deep + "long.wkf")).code, 0);
    EXPECT_TRUE(fs::exists(deep + "long.wkf"));
    EXPECT_TRUE(fs::exists(deep + "long.doc"));
    // Only a matrix: no element, but a report and a model file.
    EXPECT_EQ(run("-B " + quote(kData + "matrices.igs") + " " + quote(path("m.wkf"))).code, 0);
    const auto s = sections(read_file(path("m.wkf")));
    EXPECT_EQ(s.size(), 4u);   // header, 40, 3 and the directory
    // Each count is 0 or 1, so a sum of 4 means that all four are there, and the size checked
    // above leaves no room for others.
    EXPECT_EQ(s.count(1) + s.count(2) + s.count(3) + s.count(40), 4u);
    EXPECT_NE(read_file(path("m.doc")).find("124                 1         Transformation matrix"),
              std::string::npos);
}

TEST_F(ProgramTest, GoodFileModelAndReport)
{
    // Without -b and without a display the run is a batch run and says so.
    const std::string out = path("with blank/good.old/model.wkf");
    // The directory's name has a blank and a dot of its own, to show that the report's name is
    // made from the file name alone.
    fs::create_directories(path("with blank/good.old"));
    const RunResult r = run(quote(kData + "good.igs") + " " + quote(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("batch"), std::string::npos);

    const auto s = sections(read_file(out));
    // Checked first, because at() below would throw for a missing section.
    ASSERT_TRUE(s.count(1) && s.count(10));
    // The header is read strictly in order: each text's length tells where the next field starts,
    // so none can be left out.
    Bytes hb{s.at(1).body, 0};
    EXPECT_EQ(hb.str(), "GEOMETRY");
    EXPECT_EQ(hb.str(), "2.12");
    hb.get<int32_t>();
    EXPECT_EQ(hb.str(), "IGS_ZARO");   // the creator and its version
    EXPECT_EQ(hb.str(), "2.34");
    const std::vector<Header> h = headers(s.at(10));
    // An assertion, because p[0] and p[1] are read below without a check.
    ASSERT_EQ(s.at(101).count, 2);   // P1 and MOVED
    EXPECT_EQ(s.at(103).count, 1);   // the blanked line is not kept
    EXPECT_EQ(s.at(105).count, 1);
    // The copious data and the degree-1 126 are polylines of 3 and 2 points.
    EXPECT_EQ(s.at(120).count, 2);
    EXPECT_EQ(s.at(110).count, 2);
    EXPECT_EQ(s.at(111).count, 5);
    // As many as the two points, the line, the arc, the two polylines and the two of section 110
    // together: 2 + 1 + 1 + 2 + 2.
    EXPECT_EQ(s.at(10).count, 8);

    const std::vector<PointRec> p = points(s.at(101));
    EXPECT_EQ(p[0].x, 4.0);
    EXPECT_EQ(p[0].z, 6.0);
    EXPECT_EQ(p[1].x, 11.0);   // moved by its 124 matrix
    EXPECT_EQ(p[1].y, 2.0);

    std::map<std::string, Header> by_name;
    for (const Header& x : h) by_name[x.name] = x;
    // Looking up an unknown name with [] would add an empty header, so the names are checked
    // first.
    ASSERT_TRUE(by_name.count("EDGE") && by_name.count("P1") && by_name.count("MOVED") &&
                by_name.count("unlab_5") && by_name.count("PATH"));
    struct Expect {
        const char* name;
        int colour;
        // Colour 2 is what an element gets when its own colour is not mapped, and an unusable
        // level leaves the layer list empty.
        std::vector<int16_t> layers;
    } const expect[] = {
        {"EDGE", 4, {5}},       // red
        {"P1", 2, {}},          // colour 9 is not mapped, level 1000 is no layer
        {"MOVED", 12, {8}},     // blue
        {"unlab_5", 2, {}},
        {"PATH", 30, {7}},      // magenta
    };
    for (const Expect& e : expect) {
        const Header& x = by_name[e.name];
        EXPECT_EQ(x.colour, e.colour) << e.name;
        EXPECT_EQ(x.layers, e.layers) << e.name;
        EXPECT_EQ(x.state, 1) << e.name;
    }
    // Follows the number stored with the point to its header, which ties the two sections
    // together.
    EXPECT_EQ(h[p[0].header].name, "P1");

    // The report lies beside the model; only the file name's extension changes.
    const std::string doc = read_file(path("with blank/good.old/model.doc"));
    // In the Lines row the numbers are 1 kept, 1 not kept and 2 in all: the blanked line appears
    // in the report although the model lacks it.
    for (const char* line : {"Points              2         0         2\n",
                             "Lines               1         1         2\n",
                             "Circular arcs       1         0         1\n",
                             "Profiles            2         0         2\n",
                             "106                 1         Copious data\n",
                             "          11-13     1              Linear path\n",
                             "126                 1         Rational B-spline curve\n",
                             "Author: Zaro data exchange\n",
                             "IGES version: VER 5.1\n",
                             "Size of the IGES file in bytes: "})
        EXPECT_NE(doc.find(line), std::string::npos) << line;
    // A line left out because it is blanked does not count as unconverted.
    EXPECT_EQ(doc.find("Entities left unconverted"), std::string::npos);
}

// The first row is the base and each later one changes a single switch, so a difference in the
// model belongs to that switch.
TEST_F(ProgramTest, OptionsOfTheParameterFile)
{
    struct Case {
        int unvisible, layers, colors, non_surfacic;
        int segments;          // segments written
        bool layered, coloured;
    } const cases[] = {
        {0, 1, 1, 1, 1, true, true},
        {1, 1, 1, 1, 2, true, true},     // the blanked line is kept
        {0, 0, 1, 1, 1, false, true},
        {0, 1, 0, 1, 1, true, false},
        {0, 1, 1, 0, 0, true, true},     // nothing but surfaces is kept
    };
    int k = 0;
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "prog dir");
        const std::string par = par_with(c.unvisible, c.layers, c.colors, c.non_surfacic);
        const std::string exe = private_program(true, &par);
        // A new output name for each row, so no row can read the model of another.
        const std::string out = path("o" + std::to_string(k++) + ".wkf");
        ASSERT_EQ(run("-b " + quote(kData + "good.igs") + " " + quote(out), exe).code, 0);
        const auto s = sections(read_file(out));
        // A section without elements is not written at all, so a missing one counts as 0.
        EXPECT_EQ(s.count(103) ? s.at(103).count : 0, c.segments) << par;
        if (!c.non_surfacic) {
            // Without elements there are no headers either, and at(10) below would throw; hence
            // the early continue.
            EXPECT_EQ(s.count(10), 0u);
            continue;
        }
        for (const Header& h : headers(s.at(10))) {
            if (h.name == "EDGE") {
                // With colours off the line gets 2 instead of its own 4, and with layers off its
                // one layer is gone.
                EXPECT_EQ(h.colour, c.coloured ? 4 : 2) << par;
                EXPECT_EQ(h.layers.size(), c.layered ? 1u : 0u) << par;
            }
            // Applies where a header of this name was written; in the other rows the condition is
            // simply never met.
            if (h.name == "HIDDEN") {
                EXPECT_EQ(h.style, 2);   // line font 2
            }
        }
    }
}

TEST_F(ProgramTest, NothingWaitsForConsoleInput)
{
    // stdin stays open for longer than the run may take; a read of it would
    // hold the program until the time limit kills it.
    const std::string exe = kBin + "/igesimport";
    const std::string fifo = path("stdin.fifo");
    // The sleep in the background holds the writing end of the pipe open, so a read would get
    // neither data nor an end of file. timeout stops a waiting program after 10 seconds with a
    // code other than 0. The program's code is saved before the sleep is killed and is then passed
    // on as the shell's own.
    const std::string cmd = "mkfifo " + quote(fifo) + " && { sleep 30 > " + quote(fifo) +
                            " & s=$!; timeout 10 " + quote(exe) + " -b " +
                            quote(kData + "clamped.igs") + " " + quote(path("c.wkf")) + " < " +
                            quote(fifo) + " >/dev/null 2>&1; r=$?; kill $s; exit $r; }";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(fs::exists(path("c.wkf")));
}

// The unit is named on the console and in the report, but no coordinate is converted: 1.5 inches
// must be 1.5 in the model, not 38.1.
TEST_F(ProgramTest, UnitsAreNamedAndCoordinatesKept)
{
    struct Case {
        const char* file;
        const char* console;   // the line after "Units of the IGES file:"
        const char* report;
        double x, y, z;        // the point, as the file gives it
        double line_end;
    } const cases[] = {
        {"inch.igs", "inches; coordinates kept in inches\n", "Units flag: 1 (inches)\n", 1.5, 2.5, 3.5,
         12.5},
        {"metre.igs", "metres; coordinates kept as the file gives them\n", "Units flag: 6 (metres)\n",
         0.5, 0.75, 1.25, 0.25},
    };
    for (const Case& c : cases) {
        const std::string out = path(std::string(c.file) + ".wkf");
        const RunResult r = run("-b " + quote(kData + c.file) + " " + quote(out));
        ASSERT_EQ(r.code, 0) << c.file << r.err;
        // Searched as one text with its heading, so the unit must stand on the very next line.
        EXPECT_NE(r.out.find(std::string("Units of the IGES file:\n") + c.console), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("millimetres"), std::string::npos) << r.out;
        const std::string doc = read_file(path(std::string(c.file) + ".doc"));
        EXPECT_NE(doc.find(c.report), std::string::npos) << doc;
        const auto s = sections(read_file(out));
        ASSERT_TRUE(s.count(101) && s.count(103)) << c.file;
        const std::vector<PointRec> p = points(s.at(101));
        // An assertion, as p[0] is read next.
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].x, c.x);
        EXPECT_EQ(p[0].y, c.y);
        EXPECT_EQ(p[0].z, c.z);
        // The segment's end point follows its header row and start point.
        Bytes b{s.at(103).body, 4 + 3 * 8};
        // The position 4 + 3 * 8 = 28 steps over the header row and the start point, so this is
        // the first coordinate of the end point.
        EXPECT_EQ(b.get<double>(), c.line_end) << c.file;
    }
}

TEST_F(ProgramTest, CutFilesConvertWhatIsWholeAndSaySoOnce)
{
    const std::string good = read_file(kData + "good.igs");
    // The cuts below are counted in records of 80 characters and a line end, so the fixture's size
    // must be exactly what they assume.
    constexpr size_t REC = 81;   // a record and its line end
    // S, 3 G, 16 D, 8 P and T records.
    ASSERT_EQ(good.size(), 29 * REC);
    // The first cut keeps 24 whole records and 30 characters of the next, which is P 5. The second
    // keeps 11 whole records and ends between the two records of the entry that starts at D 7.
    // Entries are named by their first record, which is why the report rows begin with odd
    // numbers.
    struct Case {
        const char* name;
        size_t keep;             // bytes kept
        const char* where;
        int points, segments, arcs;
        std::vector<std::string> damaged;   // report rows
    } const cases[] = {
        {"cut_p", (4 + 16 + 4) * REC + 30, "the file ends inside the record after P 4", 1, 1, 1,
         {"9         106       parameter data missing\n",
          "13        116       parameter data missing\n",
          "15        126       parameter data missing\n"}},
        {"cut_d", (4 + 7) * REC, "the file ends after record D 7", 0, 0, 0,
         {"1         110       parameter data missing\n",
          "7         116       directory entry cut off\n"}},
    };
    for (const Case& c : cases) {
        const std::string in = path(std::string(c.name) + ".igs");
        write_file(in, good.substr(0, c.keep));
        const RunResult r = run("-b " + quote(in) + " " + quote(path(std::string(c.name) + ".wkf")));
        // Damage is reported but is not a failure: what could be read is still converted.
        EXPECT_EQ(r.code, 0) << c.name;
        // Exactly once, so neither a missing message nor one repeated for each lost entity passes.
        EXPECT_EQ(count_of(r.err, "Error 4: The IGES file is incomplete or damaged: "), 1u) << r.err;
        EXPECT_EQ(count_of(r.err, c.where), 1u) << r.err;
        // The console message also names the report, where the lost entities are listed one by
        // one.
        EXPECT_NE(r.err.find(std::string(c.name) + ".doc"), std::string::npos) << r.err;
        const std::string doc = read_file(path(std::string(c.name) + ".doc"));
        EXPECT_EQ(count_of(doc, c.where), 1u) << doc;
        for (const std::string& row : c.damaged) EXPECT_NE(doc.find(row), std::string::npos) << row << doc;
        // No zero-length line or zero-radius arc is made up for what is lost.
        const auto s = sections(read_file(path(std::string(c.name) + ".wkf")));
        // Section by section, as a kind with nothing left has no section.
        EXPECT_EQ(s.count(101) ? s.at(101).count : 0, c.points) << c.name;
        EXPECT_EQ(s.count(103) ? s.at(103).count : 0, c.segments) << c.name;
        EXPECT_EQ(s.count(105) ? s.at(105).count : 0, c.arcs) << c.name;
        EXPECT_EQ(s.count(120), 0u) << c.name;   // the copious data is lost in both
    }
}

// Changes one message so that it asks for texts the program does not pass, and expects the file to
// be refused before the import starts.
TEST_F(ProgramTest, MessageFileWantingOtherArgumentsIsRefused)
{
    // Message (4, 35) is printed with no argument; make it want three texts.
    std::string mes = read_file(kBin + "/interfac.mes");
    const std::string text = "Reading the IGES file\n";
    const size_t at = mes.find(text);
    ASSERT_NE(at, std::string::npos);
    // Six characters replace six, so the message file keeps its length and nothing after this
    // place moves.
    mes.replace(at, 6, "%s%s%s");
    const std::string par = read_file(kBin + "/igs_zaro.par");
    // Made without messages, so that the altered file can be put in their place; the parameter
    // file is a valid one, which leaves the messages as the sole reason for the failure.
    const std::string exe = private_program(false, &par);
    write_file((dir_ / "prog dir" / "interfac.mes").string(), mes);
    const RunResult r = run("-b " + quote(kData + "good.igs") + " " + quote(path("m.wkf")), exe);
    // The same code as for a missing message file; the text on stderr tells the two apart.
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("Damaged file "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("interfac.mes"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("m.wkf")));
}
