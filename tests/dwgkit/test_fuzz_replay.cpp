// The toolkit's fuzz corpora (seeds and what the fuzzers found) replayed
// through the work of every toolkit fuzz target.
#include "fuzz/dwgkit_common/kit_fuzz_bodies.h"
#include "kit_fixture.h"
#include "../common/corpus_files.h"

namespace {

TEST_F(Kit, FuzzCorporaReplayCleanly) {
  const struct { const char* name; const char* (*run)(const uint8_t*, size_t); } targets[] = {
    {"dxf", kit_fuzz::dxf_one}, {"dwg_r12", kit_fuzz::dwg_r12_one}, {"dwg_r13", kit_fuzz::dwg_r13_one},
    {"ad_open", kit_fuzz::open_one}, {"dwg_stream", kit_fuzz::stream_one},
  };
  const std::string root = std::string(ZARO_TEST_SOURCE_DIR) + "/../fuzz/corpus/";
  size_t files = 0;
  for (const auto& corpus : targets)
    for (const std::string& path : files_in(root + corpus.name)) {
      ++files;
      const std::vector<uint8_t> data = load(path);
      for (const auto& t : targets) {
        const char* fault = t.run(data.data(), data.size());
        EXPECT_EQ(fault, nullptr) << t.name << " on " << path << ": " << fault;
      }
    }
  EXPECT_GE(files, 20u);
}

}  // namespace
