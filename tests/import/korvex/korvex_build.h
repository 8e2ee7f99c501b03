// Korvex drawings built byte by byte for the tests (nothing of the plug-ins'
// writer): first record, section table, header records and entity sections.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kxbuild {

using Bytes = std::vector<uint8_t>;

// Low byte first. Bits above the 16th are dropped without notice, so callers have to keep values
// below 65536.
inline void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites four bytes in place and does not grow the buffer, so at + 4 must lie within it.
// bytes() uses it to fill in the offset table afterwards.
inline void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// The shifts give the low byte first on any host, whatever its own byte order.
inline void putd(Bytes& b, double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length counts the payload only, not the three bytes in front, and has to fit 16 bits.
inline void record(Bytes& b, int type, const Bytes& payload)
{
    b.push_back(static_cast<uint8_t>(type));
    put16(b, static_cast<unsigned>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
}

// The five header words of an entity record.
struct Head {
    // Word 0 starts with its two lowest bits set. The setters for that word begin at bit 3 and
    // leave them alone.
    unsigned w[5] = {3, 0, 0, 0, 0};
    Head& layer(unsigned v) { return set(1, 2, 6, v); }
    Head& colour(unsigned v) { return set(1, 8, 4, v); }
    Head& wp(unsigned v) { return set(1, 12, 4, v); }
    Head& kind(unsigned v) { return set(3, 0, 5, v); }
    Head& sub(unsigned v) { return set(3, 5, 4, v); }
    Head& not_member() { return set(3, 9, 1, 1); }
    Head& group(unsigned v) { return set(3, 10, 6, v); }
    Head& line_code(unsigned v) { return set(2, 0, 4, v); }
    Head& arrow2(unsigned v) { return set(2, 4, 4, v); }
    Head& arrow1(unsigned v) { return set(2, 8, 4, v); }
    Head& number(unsigned v) { return set(0, 3, 10, v); }
    Head& word(int i, unsigned v)
    {
        w[i] = v;
        return *this;
    }
    // Replaces one bit field and keeps the rest of the word. Layer, colour and wp of 1 give 0x4 +
    // 0x100 + 0x1000 = 0x1104 in word 1. A value too wide is cut: colour 17 becomes 1.
    Head& set(int word, unsigned first, unsigned width, unsigned v)
    {
        const unsigned mask = ((1u << width) - 1u) << first;
        w[word] = (w[word] & ~mask) | ((v << first) & mask);
        return *this;
    }
};

// The payload is ten header bytes, eight per double, then the characters. In the builders below,
// type is 100 plus the kind in the head, and the two must agree.
struct Entity {
    int type;
    Head head;
    std::vector<double> geo;
    std::string chars;
    Bytes payload() const
    {
        Bytes p;
        for (unsigned v : head.w) put16(p, v);
        for (double d : geo) putd(p, d);
        p.insert(p.end(), chars.begin(), chars.end());
        return p;
    }
};

inline Head attrs(unsigned kind, unsigned layer = 1, unsigned colour = 1)
{
    return Head().kind(kind).layer(layer).colour(colour).wp(1);
}
inline Entity point(double x, double y, double z, Head h = attrs(1))
{
    return {101, h.kind(1), {x, y, z}, ""};
}
inline Entity line(double x1, double y1, double x2, double y2, Head h = attrs(3))
{
    return {103, h.kind(3), {x1, y1, x2, y2}, ""};
}
inline Entity circle(double cx, double cy, double r, Head h = attrs(4))
{
    return {104, h.kind(4), {cx, cy, r}, ""};
}
inline Entity arc(double cx, double cy, double r, double sx, double sy, double ex, double ey, Head h = attrs(5))
{
    return {105, h.kind(5), {cx, cy, r, sx, sy, ex, ey}, ""};
}
// A text with sizes in the record (size index 0) unless the head says otherwise.
inline Entity text(double x, double y, const std::string& s, Head h = attrs(12), double width = 2.0,
                   double height = 3.0, double rot = 0.0)
{
    // The length overwrites the low 8 bits of what number() sets. It is cut to 8 bits while all
    // characters are still appended, so texts should stay within 255.
    h.kind(12).set(0, 3, 8, static_cast<unsigned>(s.size()));
    return {112, h, {x, y, rot, 0.0, width, height}, s};
}
inline Entity dimension(unsigned sub, unsigned members, const std::vector<double>& k, Head h = attrs(13))
{
    // The member count shares its four bits with line_code(), so it replaces a line code in the
    // given head and can be 15 at most.
    h.kind(13).sub(sub).set(2, 0, 4, members);
    return {113, h, k, ""};
}
inline Entity aggregate(unsigned members, Head h = attrs(20))
{
    // Here the count takes the whole of word 2, and arrows set earlier are lost too.
    h.kind(20).word(2, members);
    return {120, h, {}, ""};
}

class Drawing {
public:
    int units = 1;  // record 40; 0 leaves it out
    double version = 4.5;
    std::map<int, std::vector<Entity>> sections;  // by slot (10 to 25)

    // Asking for a slot creates it, so even an unfilled one is written with its header and end
    // record.
    std::vector<Entity>& slot(int s) { return sections[s]; }

    Bytes bytes() const
    {
        Bytes b;
        Bytes first;
        first.push_back(3);
        putd(first, version);
        record(b, 1, first);
        // Room for 28 offsets of four bytes from byte 13 on: 13 + 112 = 125, where the next record
        // starts.
        b.resize(125, 0);
        uint32_t slots[29] = {};
        slots[1] = 125;
        Bytes date(13, 'x');
        record(b, 31, date);
        if (units) {
            Bytes u;
            put16(u, static_cast<unsigned>(units));
            record(b, 40, u);
        }
        for (const auto& kv : sections) {
            // The offset is taken before the header record is added, so it points at that record.
            // Slots without a section keep 0.
            slots[kv.first] = static_cast<uint32_t>(b.size());
            Bytes head;
            put16(head, static_cast<unsigned>(kv.first - 10));
            head.resize(86, 0);
            record(b, 100, head);
            for (const Entity& e : kv.second) record(b, e.type, e.payload());
            record(b, 160, {});
        }
        slots[28] = static_cast<uint32_t>(b.size());
        record(b, 255, {});
        // The offsets are known only now that everything is placed. Slot 10, for example, lands at
        // 13 + 4 * 9 = 49.
        for (int s = 1; s <= 28; ++s) put32(b, 13 + 4 * static_cast<size_t>(s - 1), slots[s]);
        return b;
    }
};

}  // namespace kxbuild
