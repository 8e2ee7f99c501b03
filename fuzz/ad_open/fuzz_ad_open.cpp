// Arbitrary bytes as a file opened by path, which probes every format the
// toolkit reads; what opens is audited, walked and saved as DWG of both
// releases, and what was saved must open again.
#include "fuzz/dwgkit_common/kit_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit_fuzz_check(kit_fuzz::open_one(data, size));
  return 0;
}
