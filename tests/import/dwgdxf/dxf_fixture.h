// Small DXF drawings written out group by group, and a private plug-in
// directory (configuration, messages, toolkit data) per test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/host_run.h"

namespace dxf_fixture {

namespace fs = std::filesystem;

const std::string kBin = ZARO_RUNTIME_DIR;

// Group code and value pairs of a DXF file.
inline std::string groups(const std::vector<std::pair<int, std::string>>& g)
{
    std::string out;
    for (const auto& p : g) out += std::to_string(p.first) + "\n" + p.second + "\n";
    return out;
}

struct Layer {
    std::string name;
    int colour;
    std::string ltype;
};

// A header section with $ACADVER, and $LUNITS when lunits >= 0.
inline std::string header(const std::string& acadver, int lunits, const std::string& tdcreate = "0",
                          const std::string& tdupdate = "0")
{
    std::vector<std::pair<int, std::string>> g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, acadver}};
    if (lunits >= 0) {
        g.push_back({9, "$LUNITS"});
        g.push_back({70, std::to_string(lunits)});
    }
    g.insert(g.end(), {{9, "$TDCREATE"}, {40, tdcreate}, {9, "$TDUPDATE"}, {40, tdupdate}, {0, "ENDSEC"}});
    return groups(g);
}

// Line types CONTINUOUS and DASHED, and the layers given.
inline std::string tables(const std::vector<Layer>& layers)
{
    std::vector<std::pair<int, std::string>> g = {
        {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LTYPE"}, {70, "2"},
        {0, "LTYPE"}, {2, "CONTINUOUS"}, {70, "0"}, {3, "Solid line"}, {72, "65"}, {73, "0"}, {40, "0.0"},
        {0, "LTYPE"}, {2, "DASHED"}, {70, "0"}, {3, "__ __"}, {72, "65"}, {73, "2"}, {40, "0.75"},
        {49, "0.5"}, {49, "-0.25"},
        {0, "ENDTAB"}, {0, "TABLE"}, {2, "LAYER"}, {70, std::to_string(layers.size())}};
    for (const Layer& l : layers)
        g.insert(g.end(), {{0, "LAYER"}, {2, l.name}, {70, "0"}, {62, std::to_string(l.colour)}, {6, l.ltype}});
    g.insert(g.end(), {{0, "ENDTAB"}, {0, "ENDSEC"}});
    return groups(g);
}

inline std::string point(double x, double y, const std::string& layer = "0", bool paper = false)
{
    std::vector<std::pair<int, std::string>> g = {{0, "POINT"}, {8, layer}};
    if (paper) g.push_back({67, "1"});
    g.insert(g.end(), {{10, std::to_string(x)}, {20, std::to_string(y)}, {30, "0.0"}});
    return groups(g);
}

inline std::string line(const std::string& layer)
{
    return groups({{0, "LINE"}, {8, layer}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}});
}

inline std::string entities(const std::string& body)
{
    return groups({{0, "SECTION"}, {2, "ENTITIES"}}) + body + groups({{0, "ENDSEC"}});
}

inline std::string eof() { return groups({{0, "EOF"}}); }

// A scratch directory per test, with a plug-in directory holding copies of
// the installed data files.
class DrawimpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("dwgdxf_") + info->test_suite_name() + "_" + info->name());
        out_ = dir_.string() + "_out";
        fs::remove_all(dir_);
        fs::remove_all(out_);
        fs::create_directories(dir_ / "plug");
        fs::create_directories(out_);
        for (const char* f : {"DWGDXF.CFG", "DWGDXF.MES", "adinit.dat"})
            fs::copy_file(kBin + "/" + f, dir_ / "plug" / f);
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        fs::remove_all(out_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string plug() const { return (dir_ / "plug").string(); }
    std::string plug_file(const std::string& name) const { return (dir_ / "plug" / name).string(); }

    // The configuration with one line replaced (or removed, with an empty replacement).
    void edit_config(const std::string& from, const std::string& to)
    {
        std::string cfg = host_read_file(plug_file("DWGDXF.CFG"));
        const size_t at = cfg.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        cfg.replace(at, from.size(), to);
        host_write_file(plug_file("DWGDXF.CFG"), cfg);
    }

    // zarohost import drawimp DRAWING with the plug-in directory given, run in dir_.
    HostResult import(const std::string& drawing, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"import", kBin + "/drawimp.so", drawing, "--plugin-dir", plug(),
                                          "--msg-dir", plug()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_host(kBin + "/zarohost", args, out_, dir_.string());
    }

    // What a drawing's import writes in dir_ (the plug-in directory aside).
    std::vector<std::string> left_in_dir() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "plug") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::string out_;
};

}  // namespace dxf_fixture
