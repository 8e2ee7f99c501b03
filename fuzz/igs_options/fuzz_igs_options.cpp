// Reads any bytes as the option file igs_zaro.par through the loader that
// answers instead of ending the program, then walks the same bytes with the
// line readers to the end of the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/reader_common/temp_input.h"
#include "igesimport/shell/igs_options.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    {
        TempInput in(data, size, "_igs_zaro.par");
        if (!in.ok()) return 0;
        ImportOptions o{};
        const int r = par_load_options(in.path().c_str(), &o);
        if (r != 0 && r != PAR_FATAL_OPEN && r != PAR_FATAL_BAD) __builtin_trap();
    }
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    if (!f) return 0;
    // Alternate the readers so each sees every kind of line.
    for (int k = 0;; ++k) {
        bool more;
        if (k % 3 == 0) {
            int16_t v;
            more = par_read_int(f, &v) || !std::feof(f);
        } else if (k % 3 == 1) {
            double v;
            more = par_read_double(f, &v) || !std::feof(f);
        } else {
            std::string v;
            more = par_next_value(f, &v);
        }
        if (!more) break;
    }
    std::fclose(f);
    return 0;
}
