#include "import/dwgdxf/dxf_records.h"

#include <cstdint>
#include <cstring>

#include "zarolib/v_elem.h"

namespace {

// Records read in one search at most: a file holds the elements of one block.
constexpr long kMaxRecords = 1L << 24;

bool read_bytes(FILE* f, unsigned char* out, size_t n) { return std::fread(out, 1, n, f) == n; }

uint32_t le32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

double le_double(const unsigned char* b)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// Bytes left from the current position to the end.
long bytes_left(FILE* f)
{
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, at, SEEK_SET) != 0) return -1;
    return end - at;
}

}  // namespace

bool dxf_record_find_text(FILE* f, V_POINT* position)
{
    if (!f) return false;
    for (long n = 0; n < kMaxRecords; ++n) {
        unsigned char type_bytes[2];
        if (!read_bytes(f, type_bytes, sizeof type_bytes)) return false;
        const int16_t type = static_cast<int16_t>(type_bytes[0] | type_bytes[1] << 8);
        if (type == V_ELEM_POLYLINE) {
            unsigned char count[4];
            if (!read_bytes(f, count, sizeof count)) return false;
            const int32_t points = static_cast<int32_t>(le32(count));
            const long left = bytes_left(f);
            if (points < 0 || left < 0 || points > left / DXF_RECORD_POINT_BYTES) return false;
            if (std::fseek(f, static_cast<long>(points) * DXF_RECORD_POINT_BYTES, SEEK_CUR) != 0) return false;
        } else {
            unsigned char value[DXF_RECORD_VALUE_BYTES];
            if (!read_bytes(f, value, sizeof value)) return false;
            if (type == V_ELEM_TEXT) {
                position->x = le_double(value);
                position->y = le_double(value + 8);
                position->z = le_double(value + 16);
                return true;
            }
        }
        if (std::fseek(f, DXF_RECORD_ATTR_BYTES, SEEK_CUR) != 0) return false;
    }
    return false;
}
