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

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    int code;
    std::string err;
};

std::string quote(const std::string& s)
{
    return "'" + s + "'";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("igsrun_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A copy of the program in its own directory, with the data files asked.
    std::string private_program(bool messages, const std::string* par)
    {
        const fs::path d = dir_ / "prog dir";
        fs::create_directories(d);
        fs::copy_file(kBin + "/igesimport", d / "igesimport", fs::copy_options::overwrite_existing);
        if (messages) fs::copy_file(kBin + "/interfac.mes", d / "interfac.mes");
        if (par) write_file((d / "igs_zaro.par").string(), *par);
        return (d / "igesimport").string();
    }

    RunResult run(const std::string& args, const std::string& exe = kBin + "/igesimport")
    {
        const std::string err = path("stderr.txt");
        const std::string cmd = quote(exe) + " " + args + " >/dev/null 2>" + quote(err);
        const int st = std::system(cmd.c_str());
        RunResult r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = read_file(err);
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

struct Bytes {
    const std::string& s;
    size_t at;
    template <class T>
    T get()
    {
        T v;
        std::memcpy(&v, s.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string str()
    {
        const uint8_t n = get<uint8_t>();
        std::string t = s.substr(at, n);
        at += n;
        return t;
    }
};

std::map<int16_t, Section> sections(const std::string& file)
{
    std::map<int16_t, Section> out;
    size_t at = 0;
    while (at + 16 <= file.size()) {
        Bytes b{file, at};
        Section s;
        s.code = b.get<int16_t>();
        const int32_t length = b.get<int32_t>();
        s.count = b.get<int32_t>();
        s.status = b.get<int16_t>();
        b.get<int32_t>();
        s.body = file.substr(at + 16, static_cast<size_t>(length) - 10);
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
    int32_t header;
    double x, y, z;
};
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

std::string par_with(int unvisible, int layers, int colors, int non_surfacic)
{
    std::ostringstream o;
    o << unvisible << ";\n1;\n1;\n" << layers << ";\n" << colors << ";\n1;\n" << non_surfacic
      << ";\n0;\n0;\n0;\n1.0;\n";
    return o.str();
}

}  // namespace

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
    EXPECT_FALSE(fs::exists("only_one_word.igs"));
}

TEST_F(ProgramTest, VersionModeAppendsItsLine)
{
    const std::string f = path("version.txt");
    write_file(f, "before\n");
    EXPECT_EQ(run("-V " + quote(f)).code, 0);
    // Without a message file beside the program the title is the built-in one.
    const std::string exe = private_program(false, nullptr);
    EXPECT_EQ(run("/v " + quote(f), exe).code, 0);
    EXPECT_EQ(read_file(f), "before\n"
                            "IGES import          2.34  14/10/96\n"
                            "IGES importation     2.34  14/10/96\n");
}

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
    fs::remove_all(dir_ / "prog dir");
    {
        const std::string exe = private_program(true, nullptr);
        const RunResult r = run("-b " + quote(good) + " " + out, exe);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("igs_zaro.par"), std::string::npos) << r.err;
    }
    fs::remove_all(dir_ / "prog dir");
    {
        const std::string bad = "1;\n2;\nx;\n";
        const std::string exe = private_program(true, &bad);
        EXPECT_EQ(run("-b " + quote(good) + " " + out, exe).code, 2);
    }
    {
        const RunResult r = run("-b " + quote(path("missing.igs")) + " " + out);
        EXPECT_EQ(r.code, 5);
        EXPECT_NE(r.err.find("missing.igs"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("-b " + quote(path("")) + " " + out).code, 5);   // a directory
    EXPECT_FALSE(fs::exists(path("out.wkf")));
}

TEST_F(ProgramTest, ImportResults)
{
    // An output in a directory that does not exist cannot be created.
    EXPECT_EQ(run("-b " + quote(kData + "good.igs") + " " + quote(path("no/such/out.wkf"))).code, 17);
    // An empty file reads nothing: neither report nor model.
    EXPECT_EQ(run("-b " + quote(kData + "empty.igs") + " " + quote(path("e.wkf"))).code, 1);
    EXPECT_FALSE(fs::exists(path("e.wkf")));
    EXPECT_FALSE(fs::exists(path("e.doc")));
    // Paths far beyond 260 characters are taken whole.
    std::string deep = path("");
    for (int k = 0; k < 6; ++k) deep += std::string(60, 'd') + "/";
    fs::create_directories(deep);
    EXPECT_EQ(run("-b " + quote(kData + "good.igs") + " " + quote(deep + "long.wkf")).code, 0);
    EXPECT_TRUE(fs::exists(deep + "long.wkf"));
    EXPECT_TRUE(fs::exists(deep + "long.doc"));
    // Only a matrix: no element, but a report and a model file.
    EXPECT_EQ(run("-B " + quote(kData + "matrices.igs") + " " + quote(path("m.wkf"))).code, 0);
    const auto s = sections(read_file(path("m.wkf")));
    EXPECT_EQ(s.size(), 4u);   // header, 40, 3 and the directory
    EXPECT_EQ(s.count(1) + s.count(2) + s.count(3) + s.count(40), 4u);
    EXPECT_NE(read_file(path("m.doc")).find("124                 1         Transformation matrix"),
              std::string::npos);
}

TEST_F(ProgramTest, GoodFileModelAndReport)
{
    // Without -b and without a display the run is a batch run and says so.
    const std::string out = path("with blank/good.old/model.wkf");
    fs::create_directories(path("with blank/good.old"));
    const RunResult r = run(quote(kData + "good.igs") + " " + quote(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("batch"), std::string::npos);

    const auto s = sections(read_file(out));
    ASSERT_TRUE(s.count(1) && s.count(10));
    Bytes hb{s.at(1).body, 0};
    EXPECT_EQ(hb.str(), "GEOMETRY");
    EXPECT_EQ(hb.str(), "2.12");
    hb.get<int32_t>();
    EXPECT_EQ(hb.str(), "IGS_ZARO");   // the creator and its version
    EXPECT_EQ(hb.str(), "2.34");
    const std::vector<Header> h = headers(s.at(10));
    ASSERT_EQ(s.at(101).count, 2);   // P1 and MOVED
    EXPECT_EQ(s.at(103).count, 1);   // the blanked line is not kept
    EXPECT_EQ(s.at(105).count, 1);
    EXPECT_EQ(s.at(120).count, 1);
    EXPECT_EQ(s.at(110).count, 1);
    EXPECT_EQ(s.at(111).count, 3);
    EXPECT_EQ(s.at(10).count, 6);

    const std::vector<PointRec> p = points(s.at(101));
    EXPECT_EQ(p[0].x, 4.0);
    EXPECT_EQ(p[0].z, 6.0);
    EXPECT_EQ(p[1].x, 11.0);   // moved by its 124 matrix
    EXPECT_EQ(p[1].y, 2.0);

    std::map<std::string, Header> by_name;
    for (const Header& x : h) by_name[x.name] = x;
    ASSERT_TRUE(by_name.count("EDGE") && by_name.count("P1") && by_name.count("MOVED") &&
                by_name.count("unlab_5") && by_name.count("PATH"));
    struct Expect {
        const char* name;
        int colour;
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
    EXPECT_EQ(h[p[0].header].name, "P1");

    // The report lies beside the model; only the file name's extension changes.
    const std::string doc = read_file(path("with blank/good.old/model.doc"));
    for (const char* line : {"Points              2         0         2\n",
                             "Lines               1         1         2\n",
                             "Circular arcs       1         0         1\n",
                             "Profiles            1         0         1\n",
                             "106                 1         Copious data\n",
                             "          11-13     1              Linear path\n",
                             "Entities left unconverted",
                             "126                 1         Rational B-spline curve\n",
                             "Author: Zaro data exchange\n",
                             "IGES version: VER 5.1\n",
                             "Size of the IGES file in bytes: "})
        EXPECT_NE(doc.find(line), std::string::npos) << line;
}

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
        const std::string out = path("o" + std::to_string(k++) + ".wkf");
        ASSERT_EQ(run("-b " + quote(kData + "good.igs") + " " + quote(out), exe).code, 0);
        const auto s = sections(read_file(out));
        EXPECT_EQ(s.count(103) ? s.at(103).count : 0, c.segments) << par;
        if (!c.non_surfacic) {
            EXPECT_EQ(s.count(10), 0u);
            continue;
        }
        for (const Header& h : headers(s.at(10))) {
            if (h.name == "EDGE") {
                EXPECT_EQ(h.colour, c.coloured ? 4 : 2) << par;
                EXPECT_EQ(h.layers.size(), c.layered ? 1u : 0u) << par;
            }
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
    const std::string cmd = "mkfifo " + quote(fifo) + " && { sleep 30 > " + quote(fifo) +
                            " & s=$!; timeout 10 " + quote(exe) + " -b " +
                            quote(kData + "clamped.igs") + " " + quote(path("c.wkf")) + " < " +
                            quote(fifo) + " >/dev/null 2>&1; r=$?; kill $s; exit $r; }";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(fs::exists(path("c.wkf")));
}
