// Arbitrary bytes as a drawing, imported through the plug-in's exports as
// the host does it: start, layers, every element, end.
#include <cstdlib>

#include "fuzz/drawimp/drawimp_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (drawimp_fuzz::import_one(data, size, ZARO_RUNTIME_DIR)) std::abort();
    return 0;
}
