// The fuzz target's checks on every sample drawing, whole and with bytes
// damaged across it, in the normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dxf_fixture.h"
#include "fuzz/drawimp/drawimp_fuzz_body.h"

namespace {

using namespace dxf_fixture;
namespace fs = std::filesystem;

TEST(DamagedDrawings, ImportWithinTheProtocol)
{
    std::vector<std::string> files = {std::string(ZARO_TEST_SOURCE_DIR) + "/../samples/dxf/bracket_plate.dxf"};
    for (const char* dir : {"dxf", "dwg"})
        for (const auto& f : fs::directory_iterator(std::string(ZARO_SAMPLES_DIR) + "/" + dir))
            files.push_back(f.path().string());
    const fs::path scratch = fs::path(::testing::TempDir()) / "damaged";
    fs::create_directories(scratch);
    const fs::path here = fs::current_path();
    fs::current_path(scratch);
    for (const std::string& file : files) {
        const std::string bytes = host_read_file(file);
        ASSERT_FALSE(bytes.empty()) << file;
        SCOPED_TRACE(file);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const char* fault = drawimp_fuzz::import_one(data, bytes.size(), kBin);
        EXPECT_EQ(fault, nullptr) << (fault ? fault : "");
        // Eight copies, each with a run of bytes turned over at its own place.
        for (int k = 1; k <= 8; ++k) {
            std::string damaged = bytes;
            const size_t at = damaged.size() * k / 9;
            for (size_t i = at; i < at + 16 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(~damaged[i]);
            fault = drawimp_fuzz::import_one(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), kBin);
            EXPECT_EQ(fault, nullptr) << "damaged at " << at << ": " << (fault ? fault : "");
        }
    }
    fs::current_path(here);
}

}  // namespace
