// Reads arbitrary bytes as a DXF drawing, audits and repairs it, walks every
// list and number list: nothing may crash, hang or grow without bound.
#include "fuzz/dwgkit_common/kit_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit_fuzz_check(kit_fuzz::dxf_one(data, size));
  return 0;
}
