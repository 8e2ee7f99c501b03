// An independent reader of Korvex drawings for the tests: it walks the bytes
// by hand (nothing of the plug-ins' code) and lists every rule a written file
// breaks, and keeps the records it found so tests can look at them.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kxcheck {

// Decodes a drawing held in memory byte by byte, little-endian, and gathers what it finds and what
// breaks the format into one Result. The work runs in stages: the fixed start and slot table, the
// cut into sections and records, then the header, groups, entities, bit sets and end record. The
// first two stages return early on a problem, because the later ones index by the offsets and
// lengths proved there. Later stages also lean on earlier results: entities are held against the
// extents and group count, and the bit sets against the number of points found.
inline uint16_t u16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more shifted
    // by 24 would run into the sign bit.
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline double f64(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v = 0;
    // Starts at the last byte because it is the most significant: 00 00 00 00 00 00 F0 3F builds
    // 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
// Takes width bits starting at bit first, counted from the lowest. For 0x1504, first 2 and width 6
// give 1, first 8 and width 4 give 5, and first 12 and width 4 give 1.
inline unsigned bits(uint16_t word, unsigned first, unsigned width)
{
    return (word >> first) & ((1u << width) - 1u);
}

// One record with its own copy of the payload, so it outlives the byte vector. The accessors index
// without a bounds check; check() tests the payload's length before it uses them.
struct Record {
    int type = 0;
    size_t offset = 0;             // of the type byte
    std::vector<uint8_t> payload;
    uint16_t word(int i) const { return u16(payload, 2 * static_cast<size_t>(i)); }
    // The i-th double after the 10-byte attribute header.
    double geo(int i) const { return f64(payload, 10 + 8 * static_cast<size_t>(i)); }
    // The low five bits of the fourth header word, so the payload must hold at least 8 bytes.
    unsigned kind() const { return bits(word(3), 0, 5); }
    std::string text() const
    {
        // The length sits in bits 3 to 10 of word 0 and the characters start at 58, after the
        // 10-byte header and six doubles. Meaningful just for a text record whose length has
        // passed check().
        const size_t n = bits(word(0), 3, 8);
        return std::string(payload.begin() + 58, payload.begin() + 58 + static_cast<long>(n));
    }
};

struct Section {
    int slot = 0;
    uint32_t offset = 0;
    std::vector<Record> records;
};

// Stays partly filled when check() stops early: points, for one, is set near the end and is 0
// until then.
struct Result {
    std::vector<std::string> problems;
    // 29 entries so that a slot number is its own index; entry 0 stays unused, and a 0 in the
    // others marks a slot the file does not use.
    uint32_t slots[29] = {};
    std::vector<Section> sections;
    int points = 0;
    int groups = 0;
    int units = 0;
    // Minimum x, maximum x, minimum y, maximum y, in the order of record 44.
    double extents[4] = {0, 0, 0, 0};

    bool ok() const { return problems.empty(); }
    std::string report() const
    {
        std::string s;
        for (const std::string& p : problems) s += p + "\n";
        return s;
    }
    // Null for a slot the file does not use. The pointer goes into this Result's vector, so it
    // dies with the Result or when sections changes.
    const Section* section(int slot) const
    {
        for (const Section& sec : sections)
            if (sec.slot == slot) return &sec;
        return nullptr;
    }
    // Every entity record (not 100 or 160) of the entity sections, in file order.
    std::vector<Record> entities() const
    {
        std::vector<Record> out;
        for (const Section& sec : sections) {
            // Slots 10 to 25 hold workplanes 0 to 15.
            if (sec.slot < 10 || sec.slot > 25) continue;
            for (const Record& r : sec.records)
                if (r.type != 100 && r.type != 160) out.push_back(r);
        }
        return out;
    }
};

// Payload bytes after the attribute header for each record the export writes.
inline int geometry_bytes(int type, unsigned kind, const Record& r)
{
    // A record type must agree with the kind in its header; a mismatch or an unlisted type gives
    // -1, which the caller reports as a wrong length.
    switch (type) {
    case 101: return kind == 1 ? 24 : -1;
    case 103: return kind == 3 ? 32 : -1;
    case 104: return kind == 4 ? 24 : -1;
    case 105: return kind == 5 ? 56 : -1;
    // A text's size depends on its own length field: 2 characters give 48 + 2 = 50, so the whole
    // payload must be 60 bytes.
    case 112: return kind == 12 ? 48 + static_cast<int>(bits(r.word(0), 3, 8)) : -1;
    default: return -1;
    }
}

inline Result check(const std::vector<uint8_t>& b)
{
    Result res;
    auto bad = [&](const std::string& what) { res.problems.push_back(what); };
    const size_t size = b.size();
    // 125 is 13 bytes of start plus 28 slots of 4 bytes. The fixed reads below stay inside the
    // data because of this test.
    if (size < 125) {
        bad("shorter than the first record and the section table");
        return res;
    }
    if (b[0] != 1 || u16(b, 1) != 9 || b[3] != 3) bad("first record is not type 1, length 9, byte 3");
    const double version = f64(b, 4);
    // Written as a negated range so that a NaN, which fails both comparisons, is reported too.
    if (!(version >= 4.0 && version <= 4.56)) bad("version outside 4.0 to 4.56");
    if (b[12] != 0) bad("byte 12 is not 0");
    // Slot 1 lies at byte 13 and slot 28 at bytes 121 to 124, the last of the table.
    for (int s = 1; s <= 28; ++s) res.slots[s] = u32(b, 13 + 4 * static_cast<size_t>(s - 1));
    if (res.slots[1] != 125) bad("slot 1 is not 125");
    uint32_t last = 0;
    for (int s = 1; s <= 28; ++s) {
        const uint32_t o = res.slots[s];
        if (o == 0) continue;
        const bool allowed = s <= 3 || (s >= 10 && s <= 25) || s == 28;
        if (!allowed) bad("slot " + std::to_string(s) + " used");
        if (o <= last) bad("slot " + std::to_string(s) + " does not rise");
        if (o >= size) bad("slot " + std::to_string(s) + " beyond the file");
        // Moves on even after a fault, so one low offset is reported once: 125, 300, 200, 250
        // complains about 200 alone.
        last = o;
    }
    if (res.slots[28] == 0) bad("no end record slot");
    // Cutting sections needs offsets that rise and lie inside the file, so nothing further is read
    // if the table is wrong.
    if (!res.problems.empty()) return res;

    // Sections, each running to the next used slot.
    for (int s = 1; s <= 28; ++s) {
        if (res.slots[s] == 0) continue;
        // The last used slot runs to the end of the file. As offsets rise, end is always above the
        // section's start, and a section that parses holds at least one record.
        size_t end = size;
        for (int t = s + 1; t <= 28; ++t)
            if (res.slots[t] != 0) {
                end = res.slots[t];
                break;
            }
        Section sec;
        sec.slot = s;
        sec.offset = res.slots[s];
        size_t at = sec.offset;
        while (at < end) {
            if (end - at < 3) {
                bad("record head crosses the end of slot " + std::to_string(s));
                break;
            }
            // The length is signed in the file: FF FF reads as -1 and is refused below instead of
            // passing for 65535.
            const int16_t len = static_cast<int16_t>(u16(b, at + 1));
            // The negative test comes before the cast to size_t, and end - at - 3 cannot wrap
            // because the record head was found to fit just above.
            if (len < 0 || len > 1021 || static_cast<size_t>(len) > end - at - 3) {
                bad("record at " + std::to_string(at) + " of length " + std::to_string(len) +
                    " does not fit slot " + std::to_string(s));
                break;
            }
            Record r;
            r.type = b[at];
            r.offset = at;
            r.payload.assign(b.begin() + static_cast<long>(at) + 3, b.begin() + static_cast<long>(at) + 3 + len);
            sec.records.push_back(r);
            at += 3 + static_cast<size_t>(len);
        }
        res.sections.push_back(sec);
    }
    // Past this point slots 1 and 28 are known to be used and parsed, so their section() results
    // can be dereferenced.
    if (!res.problems.empty()) return res;

    // Header records, in the order written.
    const Section& head = *res.section(1);
    // Records may be left out but not repeated or swapped, since next moves forward only. After 40
    // it stands at 41, so a following 33 runs it to 9 and is reported.
    const int order[] = {31, 32, 33, 34, 38, 39, 40, 41, 44};
    size_t next = 0;
    bool units_seen = false, extents_seen = false;
    for (const Record& r : head.records) {
        while (next < 9 && order[next] != r.type) ++next;
        if (next == 9) {
            bad("header record " + std::to_string(r.type) + " unknown or out of order");
            break;
        }
        ++next;
        const size_t n = r.payload.size();
        switch (r.type) {
        case 33:
        case 34:
            if (n != 2) bad("header record " + std::to_string(r.type) + " not 2 bytes");
            break;
        case 40:
            if (n != 2) {
                bad("record 40 not 2 bytes");
                // Leaves units_seen false, so a malformed record 40 is also reported as absent;
                // record 44 works the same way.
                break;
            }
            res.units = u16(r.payload, 0);
            units_seen = true;
            if (res.units != 1 && res.units != 2) bad("units neither 1 nor 2");
            break;
        case 41:
            // The size is tested first, which keeps f64 from reading past a short payload.
            if (n != 8 || f64(r.payload, 0) != 1.0) bad("record 41 is not the double 1.0");
            break;
        case 44:
            if (n != 32) {
                bad("record 44 not four doubles");
                break;
            }
            for (int i = 0; i < 4; ++i) res.extents[i] = f64(r.payload, 8 * static_cast<size_t>(i));
            extents_seen = true;
            if (!(res.extents[0] <= res.extents[1] && res.extents[2] <= res.extents[3]))
                bad("record 44 minimum above maximum");
            break;
        default:
            if (n > 255) bad("header text longer than 255 bytes");
        }
    }
    if (!units_seen) bad("no record 40");
    if (!extents_seen) bad("no record 44");

    // Group list.
    if (const Section* g = res.section(2)) {
        for (const Record& r : g->records) {
            if (r.type != 60 || r.payload.size() != 26) {
                bad("group list holds a record that is not a 26-byte record 60");
                continue;
            }
            // Counted before the comparison, so the first group must be number 1. A malformed
            // record is skipped without being counted.
            ++res.groups;
            if (u16(r.payload, 0) != res.groups) bad("group numbers do not run 1, 2, 3, ...");
            for (size_t i = 2; i < 26; ++i)
                if (r.payload[i] != 0) bad("group record not zero after its number");
        }
        if (res.groups == 0) bad("empty group list");
        // 63 is the highest number the six-bit group field of an entity can hold.
        if (res.groups > 63) bad("more than 63 groups");
    }

    // Entity sections.
    int points_written = 0;
    std::vector<unsigned> point_numbers;
    for (const Section& sec : res.sections) {
        if (sec.slot < 10 || sec.slot > 25) continue;
        const int w = sec.slot - 10;
        const auto& rs = sec.records;
        // The size test comes first so that front() and back() exist and are two different
        // records.
        if (rs.size() < 2 || rs.front().type != 100 || rs.back().type != 160) {
            bad("slot " + std::to_string(sec.slot) + " is not one 100 ... 160 run");
            continue;
        }
        if (rs.front().payload.size() != 86 || u16(rs.front().payload, 0) != w)
            bad("record 100 of slot " + std::to_string(sec.slot) + " does not name workplane " + std::to_string(w));
        if (!rs.back().payload.empty()) bad("record 160 not empty");
        for (size_t i = 1; i + 1 < rs.size(); ++i) {
            const Record& r = rs[i];
            const std::string where = "record " + std::to_string(r.type) + " at " + std::to_string(r.offset);
            if (r.payload.size() < 10) {
                bad(where + " shorter than its header");
                continue;
            }
            const unsigned kind = r.kind();
            const int geo = geometry_bytes(r.type, kind, r);
            // The length must match exactly; from here on each geo() index used for the kind lies
            // inside the payload.
            if (geo < 0 || r.payload.size() != static_cast<size_t>(10 + geo)) {
                bad(where + " length does not fit kind " + std::to_string(kind));
                continue;
            }
            if (bits(r.word(0), 0, 2) != 3) bad(where + " header mark not 3");
            const unsigned layer = bits(r.word(1), 2, 6), colour = bits(r.word(1), 8, 4);
            if (layer < 1) bad(where + " layer 0");
            if (colour < 1) bad(where + " colour 0");
            if (bits(r.word(1), 12, 4) != static_cast<unsigned>(w)) bad(where + " workplane differs from record 100");
            if (r.word(4) != 0) bad(where + " word 4 not 0");
            // Group 0 passes with no group list at all; any other number needs a list that reaches
            // it.
            if (bits(r.word(3), 10, 6) > static_cast<unsigned>(res.groups)) bad(where + " group not in the group list");
            // A text's size includes its characters, which must not be read as doubles: 60
            // characters would make geo / 8 come to 13 instead of 6.
            const int doubles = kind == 12 ? 6 : geo / 8;
            for (int k = 0; k < doubles; ++k)
                if (!std::isfinite(r.geo(k))) bad(where + " value not finite");
            if (kind == 1) {
                ++points_written;
                // A point's number uses ten bits from bit 3 of word 0, where a text keeps its
                // eight-bit length.
                point_numbers.push_back(bits(r.word(0), 3, 10));
            }
            // Points, lines, circles and arcs lie inside record 44's extents.
            std::vector<std::pair<double, double>> xy;
            if (kind == 1) xy = {{r.geo(0), r.geo(1)}};
            if (kind == 3) xy = {{r.geo(0), r.geo(1)}, {r.geo(2), r.geo(3)}};
            if (kind == 4 || kind == 5) {
                // The radius may be negative. Centre (2, 2.5) with radius -5 gives the box corners
                // (-3, -2.5) and (7, 7.5).
                const double R = std::fabs(r.geo(2));
                xy = {{r.geo(0), r.geo(1)}};
                if (kind == 4) xy.insert(xy.end(), {{r.geo(0) - R, r.geo(1) - R}, {r.geo(0) + R, r.geo(1) + R}});
                if (kind == 5) xy.insert(xy.end(), {{r.geo(3), r.geo(4)}, {r.geo(5), r.geo(6)}});
                if (kind == 5) xy.erase(xy.begin());  // the centre of an arc may lie outside
            }
            const double span = std::fabs(res.extents[1] - res.extents[0]) + std::fabs(res.extents[3] - res.extents[2]);
            // Slack for rounding that grows with the drawing: extents of 0 to 10 both ways give a
            // span of 20 and an eps of 2.1e-8.
            const double eps = 1e-9 * (1.0 + span);
            for (const auto& p : xy)
                if (p.first < res.extents[0] - eps || p.first > res.extents[1] + eps ||
                    p.second < res.extents[2] - eps || p.second > res.extents[3] + eps)
                    bad(where + " outside the extents of record 44");
        }
    }
    if (points_written > 1023) bad("more than 1023 points");
    // Point numbers are 1 to N, each once (workplanes are written one after another).
    std::vector<bool> seen(static_cast<size_t>(points_written) + 1, false);
    for (unsigned n : point_numbers) {
        // The range is tested before seen is indexed. With N numbers, none repeated and none
        // outside 1 to N, each number must occur, so gaps need no test of their own.
        if (n < 1 || n > static_cast<unsigned>(points_written) || seen[n]) {
            bad("point number " + std::to_string(n) + " repeated or outside 1 to the point count");
            break;
        }
        seen[n] = true;
    }

    // Bit sets: 65 to 70, 65 with bits 1 to the number of points.
    const Section* bitsets = res.section(3);
    // The slot table may leave slot 3 at 0 without complaint; its absence is caught here.
    if (!bitsets || bitsets->records.size() != 6) {
        bad("bit sets are not six records");
    } else {
        for (int i = 0; i < 6; ++i) {
            const Record& r = bitsets->records[static_cast<size_t>(i)];
            if (r.type != 65 + i || r.payload.size() != 128) {
                bad("bit set " + std::to_string(65 + i) + " missing or not 128 bytes");
                continue;
            }
            for (int n = 0; n < 1024; ++n) {
                const bool set = (r.payload[static_cast<size_t>(n / 8)] >> (n % 8)) & 1;
                // Bit n is bit n % 8 of byte n / 8, so two points make the first byte 0x06. Bit 0
                // stays clear, and records 66 to 70 must be zero throughout.
                const bool want = i == 0 && n >= 1 && n <= points_written;
                if (set != want) {
                    bad("bit " + std::to_string(n) + " of record " + std::to_string(65 + i) + " wrong");
                    break;
                }
            }
        }
    }
    res.points = points_written;

    // The end record closes the file.
    const Section& endsec = *res.section(28);
    // Slot 28 runs to the end of the file, so a single empty record here also means that nothing
    // follows it.
    if (endsec.records.size() != 1 || endsec.records[0].type != 255 || !endsec.records[0].payload.empty())
        bad("slot 28 is not the end record alone");
    return res;
}

}  // namespace kxcheck
