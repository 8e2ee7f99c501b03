// Reading written model files back as bytes, little-endian.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The length is the stream position after the flush, so the stream must stand at its end, as it
// does after writing, and be open for reading too. An empty stream or a short read gives an empty
// vector.
inline std::vector<unsigned char> stream_bytes(FILE* f)
{
    std::fflush(f);
    long end = std::ftell(f);
    std::vector<unsigned char> b(end > 0 ? static_cast<size_t>(end) : 0);
    std::rewind(f);
    if (!b.empty() && std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    return b;
}

inline std::vector<unsigned char> file_bytes(const std::string& path)
{
    std::vector<unsigned char> b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return b;
}

// The cast brings back the sign, so bytes FF FF give -1; at() throws when a byte lies past the
// end.
inline int le16(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline int32_t le32(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<int32_t>(static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
                                (static_cast<uint32_t>(b.at(at + 2)) << 16) |
                                (static_cast<uint32_t>(b.at(at + 3)) << 24));
}

inline double le_double(const std::vector<unsigned char>& b, size_t at)
{
    uint64_t v = 0;
    // Goes from the highest byte down, so that the first byte in the file ends up lowest.
    for (int k = 7; k >= 0; --k) v = (v << 8) | b.at(at + k);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

inline float le_float(const std::vector<unsigned char>& b, size_t at)
{
    uint32_t v = static_cast<uint32_t>(le32(b, at));
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// No range is checked here: at + n must not exceed the size of b. Zero bytes are kept in the text.
inline std::string text_at(const std::vector<unsigned char>& b, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}
