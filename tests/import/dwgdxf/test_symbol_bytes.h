// Symbol-file bytes written out by hand for the tests: little-endian values,
// binary64 doubles, counted strings, whole records and header lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zarolib/List.h"
#include "zarolib/valloc.h"
#include "zarolib/vectors.h"

namespace symbol_bytes {

struct Bytes {
    std::string s;
    Bytes& u8(int v)
    {
        s.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    Bytes& u16(int v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    Bytes& f64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; ++i) u8(static_cast<int>(v >> (8 * i)));
        return *this;
    }
    Bytes& f64s(std::initializer_list<double> ds)
    {
        for (double d : ds) f64(d);
        return *this;
    }
    // Length byte, then 16-bit characters.
    Bytes& s16(const std::u16string& t)
    {
        u8(static_cast<int>(t.size()));
        for (char16_t c : t) u16(c);
        return *this;
    }
    // Length byte, then narrow characters.
    Bytes& s8(const std::string& t)
    {
        u8(static_cast<int>(t.size()));
        s += t;
        return *this;
    }
    Bytes& raw(const std::string& t)
    {
        s += t;
        return *this;
    }
    size_t size() const { return s.size(); }
};

// Kind byte, the length of the whole record, then the body.
inline std::string record(int kind, const Bytes& body)
{
    return Bytes().u8(kind).u32(static_cast<uint32_t>(body.size() + 5)).raw(body.s).s;
}

// Kind byte and a length counting what follows it (attribute records).
inline std::string tail_record(int kind, const Bytes& body)
{
    return Bytes().u8(kind).u32(static_cast<uint32_t>(body.size())).raw(body.s).s;
}

// The element prefix of version "1.5": number, colour, style, arrows, four
// zero bytes, the marker, a counted 16-bit string, the layers.
inline Bytes prefix15(uint32_t number, int colour, int style, int arrow1, int arrow2, int marker,
                      const std::vector<int>& layers, const std::u16string& text = u"")
{
    Bytes b;
    b.u32(number).u8(colour).u8(style).u8(arrow1).u8(arrow2).u32(0).u16(marker).s16(text);
    b.u8(static_cast<int>(layers.size()));
    for (int l : layers) b.u8(l);
    return b;
}

// Versions "1.01" and "1.0": no number, a narrow string.
inline Bytes prefix101(int colour, int style, int arrow1, int arrow2, int marker,
                       const std::vector<int>& layers, const std::string& text = "")
{
    Bytes b;
    b.u8(colour).u8(style).u8(arrow1).u8(arrow2).u32(0).u16(marker).s8(text);
    b.u8(static_cast<int>(layers.size()));
    for (int l : layers) b.u8(l);
    return b;
}

struct HeaderLines {
    std::string version = "1.5";
    std::string created_by, date1, modified_by, date2, title, revision = "0", elements = "0", comment;
    std::vector<std::string> free_lines = std::vector<std::string>(10);
};

inline std::string header_lines(const HeaderLines& h)
{
    std::string s = "ZARO-CAD " + h.version + "\n";
    s += "Created by : " + h.created_by + "\n";
    s += "Date       : " + h.date1 + "\n";
    s += "Modified by: " + h.modified_by + "\n";
    s += "Date       : " + h.date2 + "\n";
    s += "Title      : " + h.title + "\n";
    s += "Revision   : " + h.revision + "\n";
    s += "N.Elements : " + h.elements + "\n";
    s += "Comment    : " + h.comment + "\n";
    for (const std::string& l : h.free_lines) s += l + "\n";
    return s;
}

// The lines, byte 26 and the two times.
inline std::string header15(const HeaderLines& h, uint32_t created, uint32_t modified)
{
    return header_lines(h) + Bytes().u8(26).u32(created).u32(modified).s;
}

inline std::string temp_path(const std::string& name)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "sym_" + info->test_suite_name() + "_" + info->name() + "_" + name;
}

inline std::string read_file(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// Points (base + i, base - i, i / 2) and reals for the lists of elements.
inline List<V_POINT> point_list(int n, double base)
{
    List<V_POINT> l;
    for (int i = 0; i < n; ++i) l.append({base + i, base - i, 0.5 * i});
    return l;
}

inline List<double> real_list(std::initializer_list<double> v)
{
    List<double> l;
    for (double d : v) l.append(d);
    return l;
}

// A data block of the module's allocator holding the bytes.
inline void* block(const void* bytes, size_t n)
{
    void* b = v_calloc(1, static_cast<unsigned>(n), "test");
    std::memcpy(b, bytes, n);
    return b;
}

// Bytes shown as hex where two strings differ first, for readable failures.
inline std::string first_difference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "equal";
    char text[96];
    std::snprintf(text, sizeof text, "differ at byte %zu of %zu/%zu: %02x vs %02x", i, a.size(), b.size(),
                  i < a.size() ? static_cast<unsigned char>(a[i]) : 0u,
                  i < b.size() ? static_cast<unsigned char>(b[i]) : 0u);
    return text;
}

}  // namespace symbol_bytes
