// Arbitrary bytes as a DWG file streamed through a small window by the
// release 10-12 or AC1012 reader: the drawing must be the one the same reader
// makes of the bytes in memory.
#include "fuzz/dwgkit_common/kit_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit_fuzz_check(kit_fuzz::stream_one(data, size));
  return 0;
}
