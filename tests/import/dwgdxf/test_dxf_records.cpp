// The dimension header's text position, found in element records written
// out byte by byte here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_state.h"

namespace {

void put16(std::string* s, int v)
{
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// binary64, little-endian.
void put_double(std::string* s, double d)
{
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string value_record(int type, double x, double y, double z)
{
    std::string s;
    put16(&s, type);
    put_double(&s, x);
    put_double(&s, y);
    put_double(&s, z);
    s.append(176 - 24, '\0');
    s.append(44, '\x11');
    return s;
}

std::string polyline_record(uint32_t points, uint32_t written)
{
    std::string s;
    put16(&s, 20);
    put32(&s, points);
    for (uint32_t i = 0; i < written; ++i)
        for (int k = 0; k < 3; ++k) put_double(&s, 100.0 + i);
    s.append(44, '\x22');
    return s;
}

FILE* file_of(const std::string& bytes)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

TEST(DxfRecords, FirstTextGivesTheTextPosition)
{
    const std::string bytes = value_record(2, 9, 9, 9) + polyline_record(2, 2) + value_record(14, 1.5, -2, 3) +
                              value_record(14, 7, 7, 7);
    FILE* f = file_of(bytes);
    V_POINT p{0, 0, 0};
    ASSERT_TRUE(dxf_record_find_text(f, &p));
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2.0);
    EXPECT_EQ(p.z, 3.0);
    std::fclose(f);
}

TEST(DxfRecords, DamagedOrTextlessFilesGiveNoPosition)
{
    const std::string cases[] = {
        "",
        value_record(2, 1, 1, 1) + value_record(4, 2, 2, 2),
        polyline_record(1000000000u, 1) + value_record(14, 1, 1, 1),  // count past the end
        polyline_record(0x80000000u, 0) + value_record(14, 1, 1, 1),  // negative count
        value_record(14, 1, 1, 1).substr(0, 20),                      // cut inside the value
    };
    for (const std::string& bytes : cases) {
        FILE* f = file_of(bytes);
        V_POINT p{5, 5, 5};
        EXPECT_FALSE(dxf_record_find_text(f, &p));
        EXPECT_EQ(p.x, 5.0);
        std::fclose(f);
    }
}

TEST(DxfRecords, DimHeaderTakesThePositionAndRewindsTheFile)
{
    std::memset(&dxf.dim_header, 0, sizeof dxf.dim_header);
    dxf.dim_header.kind = ZARO_DIM_RADIUS;
    dxf.dim_header.value = 4.0;
    dxf.dim_file = file_of(value_record(5, 0, 0, 0) + value_record(14, 10, 20, 30));
    ZARO_DIM_HEADER h;
    std::memset(&h, 0xEE, sizeof h);
    zaro_in_get_dim_header(&h);
    EXPECT_EQ(h.kind, ZARO_DIM_RADIUS);
    EXPECT_EQ(h.value, 4.0);
    EXPECT_EQ(h.text_position.x, 10.0);
    EXPECT_EQ(h.text_position.z, 30.0);
    EXPECT_EQ(std::ftell(dxf.dim_file), 0);

    // A dimension without text keeps the position of the one before.
    std::fclose(dxf.dim_file);
    dxf.dim_file = file_of(value_record(2, 1, 1, 1));
    zaro_in_get_dim_header(&h);
    EXPECT_EQ(h.text_position.y, 20.0);
    EXPECT_EQ(std::ftell(dxf.dim_file), 0);
    std::fclose(dxf.dim_file);
    dxf.dim_file = nullptr;
}

}  // namespace
