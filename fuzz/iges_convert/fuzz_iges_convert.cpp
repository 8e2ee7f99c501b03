// Converts any bytes as an IGES file, the whole way the program goes: its
// start-up of an import (message file, parameter file, input check, worker
// thread), the reader, the three passes, the report and the model writer,
// into a temporary folder of its own. Converters that register with the
// start-up are exercised as they land.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "igesimport/shell/igs_cmdline.h"
#include "igesimport/shell/igs_startup.h"
#include "platform/igs/msgbox.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

// The folder of this process, made on first use and removed at exit. A
// plain array: it must outlive the static destructors that run before the
// removal.
char g_dir[64];

void remove_work_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

std::string work_dir()
{
    if (!g_dir[0]) {
        char pattern[] = "/tmp/fuzz_iges_convert.XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("fuzz_iges_convert: mkdtemp");
            std::abort();
        }
        std::snprintf(g_dir, sizeof g_dir, "%s", pattern);
        std::atexit(remove_work_dir);
    }
    return std::string(g_dir) + "/";
}

int quiet_box(const char*, const char*, unsigned)
{
    return IGS_IDOK;
}

}  // namespace

// One conversion of the bytes; the program's exit code.
extern "C" int fuzz_iges_convert_run(const uint8_t* data, size_t size)
{
    const std::string dir = work_dir();
    CommandLine cmd{};
    cmd.batch = true;
    cmd.input = dir + "in.igs";
    cmd.output = dir + "out.wkf";
    FILE* f = std::fopen(cmd.input.c_str(), "wb");
    if (!f) std::abort();
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) std::abort();
    const int code = igs_start_import(cmd, ZARO_RUNTIME_DIR "/");
    std::remove(cmd.output.c_str());
    std::remove((dir + "out.doc").c_str());
    return code;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Console lines and boxes of thousands of runs say nothing to the fuzzer.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    igs_set_message_box_handler(quiet_box);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    fuzz_iges_convert_run(data, size);
    return 0;
}
