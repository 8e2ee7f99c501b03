// Loads any bytes as igesimport's binary message file and looks up every
// message its tables name (a bounded number), plus some beyond them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/reader_common/temp_input.h"
#include "igesimport/support/mesfile.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxCategory = 6;
constexpr int kMaxNumber = 40;
// A guard byte behind the lookup buffer shows a write past MES_BUFFER.
constexpr char kGuard = '\x5a';

void look_up_all()
{
    char buffer[MES_BUFFER + 1];
    for (int c = -1; c <= kMaxCategory; ++c) {
        for (int n = -1; n <= kMaxNumber; ++n) {
            buffer[MES_BUFFER] = kGuard;
            if (char* t = mes_get(c, n, buffer)) {
                if (std::strlen(t) > MES_LINE_CHARS) __builtin_trap();
            }
            mes_text(c, n, buffer);
            if (std::strlen(buffer) > MES_LINE_CHARS || buffer[MES_BUFFER] != kGuard)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    TempInput in(data, size, "_interfac.mes");
    if (!in.ok()) return 0;
    if (load_mess(in.path().c_str()) == MES_LOAD_OK) {
        look_up_all();
        // Loading again releases the open file first.
        if (load_mess(in.path().c_str()) == MES_LOAD_OK) look_up_all();
    }
    mes_release();
    look_up_all();  // nothing open: no message, no crash
    return 0;
}
