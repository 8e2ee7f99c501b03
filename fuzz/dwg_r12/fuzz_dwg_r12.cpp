// Reads arbitrary bytes as a release 10-12 DWG drawing, writes it as release
// 12 and reads that back, then audits and walks it: nothing may crash, hang or
// grow without bound, and what the writer makes must read back.
#include "fuzz/dwgkit_common/kit_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit_fuzz_check(kit_fuzz::dwg_r12_one(data, size));
  return 0;
}
