// Reads arbitrary bytes as a release 10-12 DWG drawing, audits it, writes it
// as release 12 and reads that back: nothing may crash, hang or grow without
// bound, and what the writer makes must read back.
#include "dwgkit/addrawing.h"
#include "dwgkit/adkit.h"
#include "dwgkit/dwg_r12.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static AdOpenTable table;
  std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  return ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0) ? 0 : 1;
}

namespace {
int16_t ignore_line(const char*) { return 1; }
}  // namespace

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
  AdDwg dwg = adk::register_drawing(std::move(d));
  if (dwg) {
    ad_audit(dwg, 1, 1, ignore_line);
    ad_close(dwg);
  }
  return 0;
}
