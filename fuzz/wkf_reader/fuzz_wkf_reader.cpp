// Reads arbitrary bytes as a WKF model file into a database that already
// holds rows; whatever the reader accepts must compress and write again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/units.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kOutputBuffer = 4 << 20;

void seed_rows()
{
    db_Create_Point_Tmp(1, 2, 3, nullptr);
    const double p[3] = {0, 0, 0};
    db_Create_Pole_S_Spline_Tmp(p);
    db_Create_Lim_S_Spline_Tmp(0.5, 0.5);
    db_Confirm_All_Tmp();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    unit_factor = 1.0;
    db_Init_Tables();
    seed_rows();
    std::vector<uint8_t> copy(data, data + size);
    FILE* in = copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "rb");
    int16_t code = 0;
    int rc = in ? wkf_read_file(in, 0, &code) : -1;
    if (in) std::fclose(in);
    if (rc == WKF_OK) {
        db_Compress();
        static std::vector<char> out(kOutputBuffer);
        FILE* o = fmemopen(out.data(), out.size(), "wb+");
        if (o) {
            wkf_save(o, "IGS_ZARO", "2.34", 0, 0, &code);
            std::fclose(o);
        }
    }
    db_Free_Tables();
    return 0;
}
