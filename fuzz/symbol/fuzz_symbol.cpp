// Reads arbitrary bytes as a symbol file: nothing may crash, hang, leak or
// allocate beyond what the file holds.
#include <cstdlib>

#include "fuzz/reader_common/temp_input.h"
#include "fuzz/symbol/symbol_fuzz_body.h"

namespace {
constexpr size_t kMaxInput = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    TempInput in(data, size, "_symbol.SYM");
    if (!in.ok()) return 0;
    if (const char* fault = symbol_fuzz::read_path(in.path())) {
        std::fprintf(stderr, "symbol reader: %s\n", fault);
        std::abort();
    }
    return 0;
}
