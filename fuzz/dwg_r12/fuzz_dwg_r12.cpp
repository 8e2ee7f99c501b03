// Reads arbitrary bytes as a release 10-12 DWG drawing, writes it as release
// 12 and reads that back, then audits and walks it: nothing may crash, hang or
// grow without bound, and what the writer makes must read back.
#include "dwgkit/dwg_r12.h"
#include "fuzz/dwgkit_common/kit_fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  if (!dwg_r12_read(*d, data, size, &err)) return 0;
  std::vector<uint8_t> out;
  AdSaveOptions o{AD_VER_R12, 0, true};
  if (dwg_r12_write_bytes(*d, o, out, nullptr, &err)) {
    auto back = adk::new_drawing(nullptr);
    if (!dwg_r12_read(*back, out.data(), out.size(), &err)) std::abort();
  }
  kit_fuzz::audit_walk_close(std::move(d));
  return 0;
}
