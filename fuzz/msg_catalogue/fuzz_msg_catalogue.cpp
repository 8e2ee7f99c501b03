// Loads any bytes as a plug-in message catalogue and reads every text it
// answers for a few numbers, the ones the input itself names among them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/reader_common/temp_input.h"
#include "msg/MSG.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

// Reading the text to its terminator lets the sanitizer see an overrun.
size_t text_length(const char16_t* t)
{
    size_t n = 0;
    if (t)
        while (t[n]) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    TempInput in(data, size, "_catalogue.mes");
    if (!in.ok()) return 0;
    const std::u16string dir = temp_wide(in.dir());
    const std::u16string name = temp_wide(in.name());
    if (msg_load_file(dir.c_str(), name.c_str()) != 1) return 0;
    volatile size_t sink = 0;
    const int32_t highest = msg_highest_number();
    const short fixed[] = {-32768, -1, 0, 1, 2, 499, 500, 501, 32767};
    for (short n : fixed) sink = sink + text_length(msg_get_text(n));
    for (int32_t n = highest - 2; n <= highest + 1; ++n)
        sink = sink + text_length(msg_get_text(static_cast<short>(n)));
    // Numbers from the first bytes of the input.
    for (size_t i = 0; i + 1 < size && i < 16; i += 2) {
        short n = static_cast<short>(data[i] | (data[i + 1] << 8));
        sink = sink + text_length(msg_get_text(n));
    }
    // A second load while one is held is refused and keeps the texts.
    msg_load_file(dir.c_str(), name.c_str());
    sink = sink + text_length(msg_get_text(static_cast<short>(highest)));
    msg_free();
    return 0;
}
