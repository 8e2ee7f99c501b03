// Reads arbitrary bytes as a DXF drawing, audits and repairs it, walks every
// list and number list: nothing may crash, hang or grow without bound.
#include "dwgkit/ad_formats.h"
#include "fuzz/dwgkit_common/kit_fuzz.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  if (!dxf_probe(data, size) || !dxf_read(*d, data, size, &err)) return 0;
  kit_fuzz::audit_walk_close(std::move(d));
  return 0;
}
