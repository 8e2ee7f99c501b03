// Reads arbitrary bytes as an AC1012 drawing, writes what was read and reads
// that again, then audits and walks it: nothing may crash, hang or grow without
// bound, and what the writer makes of any drawing must read back without a
// damaged object.
#include "fuzz/dwgkit_common/kit_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit_fuzz_check(kit_fuzz::dwg_r13_one(data, size));
  return 0;
}
