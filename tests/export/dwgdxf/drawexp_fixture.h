// drawexp run through `zarohost export` as a process on small call scripts,
// with a plug-in directory of the test's own (its "DWGDXF.CFG" beside the
// toolkit's "adinit.dat").
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dwg_rows.h"
#include "host/host_run.h"

namespace fs = std::filesystem;

namespace drawexp_test {

const std::string kHost = ZAROHOST;

// The shipped configuration's export sections, with the release to write.
inline std::string config(int release, const std::string& dims = "# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 15\n"
                                                                  "# DIST_TXT_DIMENSION = 0.001\n")
{
    return "[EXPORT_DIMENSIONS]\n" + dims + "[EXPORT_PRECISION]\n# NUM_DECIMALS = 4\n[EXPORT_VERSION]\n" +
           "# DXF_AUTOCAD_REL = " + std::to_string(release) + "\n";
}

class DrawexpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("dwgexp_") + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::path(::testing::TempDir()) / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "plugin");
        fs::copy_file(fs::path(ZARO_RUNTIME_DIR) / "adinit.dat", dir_ / "plugin" / "adinit.dat");
        set_config(config(12));
    }
    void TearDown() override
    {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string out_path() const { return path("out.dwg"); }
    void set_config(const std::string& text) { host_write_file((dir_ / "plugin" / "DWGDXF.CFG").string(), text); }
    void no_config() { fs::remove(dir_ / "plugin" / "DWGDXF.CFG"); }

    // The script exported to out (default out.dwg) with the test's plug-in
    // directory and the messages beside the plug-in.
    HostResult run(const std::string& script, std::vector<std::string> extra = {}, const std::string& out = "")
    {
        host_write_file(path("script.txt"), script);
        std::vector<std::string> args = {"export", "drawexp", out.empty() ? out_path() : out, path("script.txt"),
                                         "--plugin-dir", path("plugin"), "--msg-dir", ZARO_RUNTIME_DIR};
        args.insert(args.end(), extra.begin(), extra.end());
        last_ = run_host(kHost, args, dir_.string());
        return last_;
    }

    // Exported and read back; the export must end with 0. With ezdxf
    // asked for (and installed), the drawing converted to DXF must give
    // ezdxf the same rows.
    dwgrows::Drawing exported(const std::string& script, std::vector<std::string> extra = {})
    {
        const HostResult r = run(script, extra);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const char* py = ezdxf_ ? dwgrows::python_with_ezdxf() : nullptr;
        dwgrows::Drawing d = dwgrows::read(out_path(), py ? path("out.dxf") : "");
        EXPECT_TRUE(d.ok && d.error.empty()) << d.error;
        if (py) {
            int errors = 0;
            const dwgrows::Drawing e = dwgrows::ezdxf_read(py, path("out.dxf"), &errors);
            EXPECT_TRUE(e.ok) << e.error;
            EXPECT_EQ(errors, 0) << "ezdxf's audit";
            // The toolkit's R13 DXF puts a dimension's rotation (50) after the
            // AcDbRotatedDimension marker, where ezdxf does not look for it.
            auto without_rotation = [&](std::vector<std::string> rows) {
                for (std::string& r : rows)
                    if (d.acadver == "AC1012" && r.rfind("DIMENSION", 0) == 0) r = r.substr(0, r.find(" 50="));
                return rows;
            };
            EXPECT_TRUE(dwgrows::same_rows(without_rotation(d.model), without_rotation(e.model))) << "ezdxf";
            EXPECT_EQ(d.block_names, e.block_names) << "ezdxf";
            for (const std::string& b : d.block_names)
                EXPECT_TRUE(dwgrows::same_rows(d.blocks[b], e.blocks.count(b) ? e.blocks.at(b) : std::vector<std::string>{})) << "ezdxf, block " << b;
        }
        return d;
    }

    // The answers zarohost printed for one call, in order.
    std::vector<std::string> answers(const std::string& call) const { return host_answers(last_.out, call); }

    fs::path dir_;
    HostResult last_;
    bool ezdxf_ = false;  // a third reader for the drawings of this test
};

}  // namespace drawexp_test
