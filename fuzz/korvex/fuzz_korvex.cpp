// Reads arbitrary bytes as a Korvex drawing through the whole import: start,
// layers, palette and every element pass. Any answer is fine; a crash, a
// leak or an import that never answers 8 is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/korvex/korvex_drive.h"
#include "fuzz/reader_common/temp_input.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
KorvexImport g_import{};

// The message file the start loads, written once beside the inputs.
bool write_messages(const std::string& dir)
{
    const std::string path = dir + "/korveximp.mes";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs("1,open\n2,not korvex\n3,read\n4,empty\n5,memory\n", f);
    return std::fclose(f) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    TempInput in(data, size, "_drawing.kvx");
    if (!in.ok()) return 0;
    static const bool messages = write_messages(in.dir());
    if (!messages) return 0;
    const KorvexDrive d = korvex_drive(&g_import, temp_wide(in.path()), temp_wide(in.dir()));
    if (d.capped) std::abort();
    return 0;
}
