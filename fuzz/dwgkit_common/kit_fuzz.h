// What the toolkit's fuzz targets share: the toolkit started once, and their
// work (kit_fuzz_bodies.h, also replayed by the tests).
#pragma once

#include "fuzz/dwgkit_common/kit_fuzz_bodies.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static AdOpenTable table;
  const std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  return ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0) ? 0 : 1;
}

// A fault found: the fuzzer keeps the input.
inline void kit_fuzz_check(const char* fault) {
  if (fault) std::abort();
}
