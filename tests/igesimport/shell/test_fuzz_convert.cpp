// The fuzz target of the whole conversion, replayed on its seeds, on the
// bundled samples and on cut copies of them: every run ends with the
// program's exit code 0 or 1 (under the sanitizers, without a report).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int fuzz_iges_convert_run(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int run(const std::string& bytes)
{
    return fuzz_iges_convert_run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<fs::path> files_in(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

const fs::path kSeeds = fs::path(ZARO_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / "iges_convert";
const fs::path kSamples = fs::path(ZARO_SAMPLES_DIR) / "iges";

}  // namespace

TEST(FuzzConvert, SeedsConvert)
{
    const std::vector<fs::path> seeds = files_in(kSeeds);
    ASSERT_GE(seeds.size(), 5u);
    for (const fs::path& p : seeds) EXPECT_EQ(run(read_file(p)), 0) << p;
    EXPECT_EQ(run(""), 1);
}

TEST(FuzzConvert, SamplesAndTheirCutCopies)
{
    const std::vector<fs::path> samples = files_in(kSamples);
    ASSERT_FALSE(samples.empty());
    constexpr int kCuts = 7;
    for (const fs::path& p : samples) {
        const std::string bytes = read_file(p);
        EXPECT_EQ(run(bytes), 0) << p;
        for (int k = 1; k <= kCuts; ++k) {
            const size_t keep = bytes.size() * static_cast<size_t>(k) / (kCuts + 1);
            const int code = run(bytes.substr(0, keep));
            EXPECT_TRUE(code == 0 || code == 1) << p << " cut at " << keep << ": " << code;
        }
    }
}
