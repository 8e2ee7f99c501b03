// Korvex records: the tracked-position reader and writer and the layout
// codec that every record kind is read and written through.
#include "import/korvex/korvex_format.h"

#include <climits>
#include <cstring>


// ---- little-endian fields ---------------------------------------------------

uint16_t korvex_get_u16(const uint8_t* p)
{
    // Low byte first: 0x34, 0x12 gives 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static uint32_t get_u32(const uint8_t* p)
{
    // Widened to unsigned before the shift, since a top byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Byte by byte, whatever the machine; a little-endian one copies.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

double korvex_get_f64(const uint8_t* p)
{
    uint64_t bits = 0;
    if (kLittleEndian) {
        std::memcpy(&bits, p, sizeof bits);
    } else {
        // Starts from the last byte, which is the most significant, so p[0] ends in the lowest
        // bits.
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    }
    double v;
    // The bits are copied rather than read through a cast pointer, which would break the aliasing
    // rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void korvex_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void korvex_put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void korvex_put_f64(uint8_t* p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (kLittleEndian) {
        std::memcpy(p, &bits, sizeof bits);
        return;
    }
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

namespace {
constexpr size_t KX_STREAM_BUFFER = 1 << 18;
}  // namespace

// ---- the record file -----------------------------------------------------------

void korvex_file_attach(KorvexFile* file, FILE* stream, bool reading)
{
    // Drawings of a million records go through in large pieces.
    if (stream) std::setvbuf(stream, nullptr, _IOFBF, KX_STREAM_BUFFER);
    file->stream = stream;
    file->pos = 0;
    // -1 means the stream's place is unknown, which makes the first transfer do a real seek.
    file->stream_pos = -1;
    // A file being written has no bound. One being read gets its real size below, and limit starts
    // out equal to it; korvex_read_record stops at limit, while korvex_read_raw tests size.
    file->size = INT64_MAX;
    file->limit = INT64_MAX;
    if (reading && stream && std::fseek(stream, 0, SEEK_END) == 0) {
        const long end = std::ftell(stream);
        // An unknown size counts as 0, so later reads fail instead of running without a bound.
        file->size = end < 0 ? 0 : end;
        file->limit = file->size;
    }
}

// Moves just the tracked position. The stream follows in stream_at at the next read or write, so
// seeking costs nothing and cannot fail here.
void korvex_file_seek(KorvexFile* file, int64_t pos)
{
    file->pos = pos;
}

// Brings the stream to pos, and skips the fseek when it is already there, so that records in
// sequence keep using the large buffer. A position that does not fit a long is refused.
static bool stream_at(KorvexFile* file, int64_t pos)
{
    if (file->stream_pos == pos) return true;
    if (pos < 0 || pos > LONG_MAX || std::fseek(file->stream, static_cast<long>(pos), SEEK_SET) != 0) {
        file->stream_pos = -1;
        return false;
    }
    file->stream_pos = pos;
    return true;
}

// Reads one record at pos: a type byte, a 16-bit length and the payload. pos moves on success
// alone, so after an error it still points at the record's head, though type and length in record
// may already be set.
short korvex_read_record(KorvexFile* file, KorvexRecord* record)
{
    if (!file->stream || file->pos < 0 || file->limit - file->pos < KX_HEAD_BYTES) return KX_ERR_READ;
    if (!stream_at(file, file->pos)) return KX_ERR_READ;
    uint8_t head[KX_HEAD_BYTES];
    if (std::fread(head, 1, KX_HEAD_BYTES, file->stream) != KX_HEAD_BYTES) {
        // A short read leaves the stream at an uncertain place, so the next access has to seek.
        file->stream_pos = -1;
        return KX_ERR_READ;
    }
    file->stream_pos += KX_HEAD_BYTES;
    // Read as signed, so a stored length above 32767 comes out negative and is refused by the next
    // test.
    const int16_t length = static_cast<int16_t>(korvex_get_u16(head + 1));
    // The whole payload has to end at or before limit, otherwise the record would run into what
    // follows.
    if (length < 0 || file->limit - file->pos - KX_HEAD_BYTES < length) return KX_ERR_READ;
    record->type = head[0];
    record->length = length;
    // The payload of this type is not read, so it may be longer than the buffer. stream_pos then
    // stays behind pos and the next record starts with a seek.
    if (head[0] != KX_REC_SKIPPED) {
        if (length >= KX_RECORD_BUFFER) return KX_ERR_READ;
        if (std::fread(record->payload, 1, static_cast<size_t>(length), file->stream) !=
            static_cast<size_t>(length)) {
            file->stream_pos = -1;
            return KX_ERR_READ;
        }
        file->stream_pos += length;
    }
    // A 9-byte payload at position 0 leaves pos at 12, the start of the next record.
    file->pos += KX_HEAD_BYTES + length;
    return KX_OK;
}

// Puts head and payload in one buffer for a single fwrite, and moves pos past them if it succeeds.
// payload is not touched when length is 0.
short korvex_write_record(KorvexFile* file, uint8_t type, int length, const uint8_t* payload)
{
    if (!file->stream || length < 0 || length > KX_MAX_PAYLOAD) return KX_ERR_WRITE;
    uint8_t buffer[KX_RECORD_BUFFER];
    buffer[0] = type;
    korvex_put_u16(buffer + 1, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(buffer + KX_HEAD_BYTES, payload, static_cast<size_t>(length));
    const size_t n = static_cast<size_t>(KX_HEAD_BYTES + length);
    if (!stream_at(file, file->pos) || std::fwrite(buffer, 1, n, file->stream) != n) {
        file->stream_pos = -1;
        return KX_ERR_WRITE;
    }
    file->stream_pos += static_cast<int64_t>(n);
    file->pos += static_cast<int64_t>(n);
    return KX_OK;
}

// Writes at a given offset and leaves pos alone, so a table can be filled in without losing the
// place of the next record. Callers that want to go on after these bytes must seek.
short korvex_write_raw(KorvexFile* file, int64_t offset, const uint8_t* bytes, size_t n)
{
    if (!file->stream || !stream_at(file, offset) || std::fwrite(bytes, 1, n, file->stream) != n) {
        file->stream_pos = -1;
        return KX_ERR_WRITE;
    }
    file->stream_pos = offset + static_cast<int64_t>(n);
    return KX_OK;
}

short korvex_read_raw(KorvexFile* file, int64_t offset, uint8_t* bytes, size_t n)
{
    // Written as a subtraction so that a large offset cannot overflow a sum.
    if (!file->stream || offset < 0 || file->size - offset < static_cast<int64_t>(n) ||
        !stream_at(file, offset) || std::fread(bytes, 1, n, file->stream) != n) {
        file->stream_pos = -1;
        return KX_ERR_READ;
    }
    file->stream_pos = offset + static_cast<int64_t>(n);
    return KX_OK;
}

// ---- the layout codec -------------------------------------------------------------

namespace {

// Bytes in the file for one value of a letter, or -1 for an unknown one. The tail letter t is not
// listed, as its length comes from the record; callers handle it before asking.
int letter_size(char c)
{
    switch (c) {
    case 'c':
    case 'z': return 1;
    case 'h':
    case 'w': return 2;
    case 'l': return 4;
    case 'd': return 8;
    default: return -1;
    }
}

// Walks a layout run by run: f(letter, count) for each letter with its
// repeat count; false from f stops the walk. Gives false for a malformed
// layout (an unknown letter, a count beyond a record, a tail not last).
template <class F>
bool walk_runs(const char* layout, F f)
{
    // "3h4d48z" gives the runs (h, 3), (d, 4) and (z, 48), which is 6 + 32 + 48 = 86 bytes.
    for (const char* p = layout; *p;) {
        int count = 0;
        bool counted = false;
        while (*p >= '0' && *p <= '9') {
            count = count * 10 + (*p++ - '0');
            // Tested at each digit, so a long row of digits cannot overflow count.
            if (count > KX_RECORD_BUFFER) return false;
            counted = true;
        }
        if (!counted) count = 1;
        // A layout that ends in digits yields the terminator here, which is no known letter and so
        // counts as malformed.
        const char c = *p++;
        if (c == 't' ? (*p != '\0' || counted) : letter_size(c) < 0) return false;
        // A stop asked for by f is not a malformed layout and still gives true, so callers keep
        // their own flag for failures.
        if (!f(c, count)) return true;
    }
    return true;
}

}  // namespace

// The fixed bytes of a layout, without its tail: "5w6dt" gives 10 + 48 = 58. A malformed layout
// gives -1.
int korvex_layout_size(const char* layout)
{
    int size = 0;
    const bool ok = walk_runs(layout, [&](char c, int count) {
        if (c != 't') size += letter_size(c) * count;
        return true;
    });
    return ok ? size : -1;
}

// Writes the values in layout order and returns the bytes used, or -1. Integers and reals are
// drawn from two separate arrays, each with its own index, so their order relative to each other
// comes from the layout alone.
int korvex_pack(const char* layout, const KorvexValues* values, uint8_t* out, int cap)
{
    int at = 0, ni = 0, nr = 0;
    bool ok = true;
    const bool walked = walk_runs(layout, [&](char c, int count) {
        if (c == 't') {
            const int tail = values->tail_len;
            // The assignment yields false, which both records the failure and stops the walk.
            if (tail < 0 || tail > cap - at) return ok = false;
            if (tail > 0) std::memcpy(out + at, values->tail, static_cast<size_t>(tail));
            at += tail;
            return true;
        }
        const int size = letter_size(c);
        if (size * count > cap - at) return ok = false;
        // Zero runs take no value from the arrays.
        if (c == 'z') {
            std::memset(out + at, 0, static_cast<size_t>(count));
            at += count;
        } else if (c == 'd') {
            if (count > values->n_reals - nr) return ok = false;
            for (int k = 0; k < count; ++k, at += 8) korvex_put_f64(out + at, values->reals[nr++]);
        } else {
            if (count > values->n_ints - ni) return ok = false;
            for (int k = 0; k < count; ++k) {
                // The lowest bytes are kept, so -2 under h becomes FE FF, and a value too large
                // for its letter loses its upper part.
                const uint32_t v = static_cast<uint32_t>(values->ints[ni++]);
                for (int i = 0; i < size; ++i) out[at++] = static_cast<uint8_t>(v >> (8 * i));
            }
        }
        return true;
    });
    // Values left over count as a failure too, which catches a layout and a value list that do not
    // belong together.
    return walked && ok && ni == values->n_ints && nr == values->n_reals ? at : -1;
}

// The reverse of korvex_pack; returns 0 or -1. The tail is not copied but points into payload, so
// payload must outlive its use.
short korvex_unpack(const char* layout, const uint8_t* payload, int length, KorvexValues* values)
{
    values->n_ints = 0;
    values->n_reals = 0;
    values->tail = nullptr;
    values->tail_len = 0;
    int at = 0;
    bool ok = true, tail = false;
    const bool walked = walk_runs(layout, [&](char c, int count) {
        if (c == 't') {
            values->tail = payload + at;
            values->tail_len = length - at;
            tail = true;
            return true;
        }
        const int size = letter_size(c);
        if (size * count > length - at) return ok = false;
        // Filler bytes are skipped without looking at their contents.
        if (c == 'z') {
            at += count;
        } else if (c == 'd') {
            // Bounded by the fixed size of the arrays in values, whatever the layout asks for.
            if (count > KX_MAX_REALS - values->n_reals) return ok = false;
            for (int k = 0; k < count; ++k, at += 8) values->reals[values->n_reals++] = korvex_get_f64(payload + at);
        } else {
            if (count > KX_MAX_INTS - values->n_ints) return ok = false;
            for (int k = 0; k < count; ++k, at += size) {
                int32_t v;
                // c and w are unsigned, h and l signed: the bytes FF FF give 65535 under w and -1
                // under h.
                if (c == 'c') v = payload[at];
                else if (c == 'h') v = static_cast<int16_t>(korvex_get_u16(payload + at));
                else if (c == 'w') v = korvex_get_u16(payload + at);
                else v = static_cast<int32_t>(get_u32(payload + at));
                values->ints[values->n_ints++] = v;
            }
        }
        return true;
    });
    // Without a tail the layout must use up the payload exactly, so a record longer than its
    // layout is refused as well as a shorter one.
    return walked && ok && (tail || at == length) ? 0 : -1;
}

// ---- record kinds --------------------------------------------------------------------

namespace {

// Records outside the entity sections, and the group head and end.
const KorvexRecordKind kRecordKinds[] = {
    {KX_REC_FIRST, "cd", 0},
    {KX_REC_DATE1, "t", -1},
    {KX_REC_DATE2, "t", -1},
    {KX_REC_H33, "h", 0},
    {KX_REC_H34, "h", 0},
    {KX_REC_TEXT1, "t", -1},
    {KX_REC_TEXT2, "t", -1},
    {KX_REC_UNITS, "h", 0},
    {KX_REC_SCALE, "d", 0},
    {KX_REC_EXTENTS, "4d", 0},
    {KX_REC_GROUP, "h24z", 0},
    {65, "t", KX_BITSET_BYTES},
    {66, "t", KX_BITSET_BYTES},
    {67, "t", KX_BITSET_BYTES},
    {68, "t", KX_BITSET_BYTES},
    {69, "t", KX_BITSET_BYTES},
    {70, "t", KX_BITSET_BYTES},
    // workplane, 0, 0, origin x, y, 0, then a double 0 and 48 zero bytes
    {KX_REC_GROUP_HEAD, "3h4d48z", 0},
    {KX_REC_GROUP_END, "", 0},
    {KX_REC_END, "", 0},
};

// Entity kinds: header words, then the geometry (file units, radians).
const KorvexEntityKind kEntityKinds[] = {
    {KX_KIND_POINT, KX_REC_POINT, "5w3d"},     // x, y, z
    {KX_KIND_XLINE, 0, "5w3d"},                // x, y, angle
    {KX_KIND_LINE, KX_REC_LINE, "5w4d"},       // x1, y1, x2, y2
    {KX_KIND_CIRCLE, KX_REC_CIRCLE, "5w3d"},   // cx, cy, signed r
    {KX_KIND_ARC, KX_REC_ARC, "5w7d"},         // cx, cy, signed r, start, end
    {KX_KIND_TEXT, KX_REC_TEXT, "5w6dt"},      // x, y, rotation, angle 2, width, height, chars
    {KX_KIND_DIMENSION, 0, "5w11d"},           // k0 to k10
    {KX_KIND_AGGREGATE, 0, "5w"},
};

// Entity-section records the import does not store.
const uint8_t kIgnored[] = {KX_REC_GROUP_HEAD, 106, 115, 116, 117, 118, 121, 122, KX_REC_GROUP_END};

}  // namespace

// Null for a type not in the table. The entry for KX_REC_FIRST has to stay there, since the
// functions for the first record use its layout without a test.
const KorvexRecordKind* korvex_record_kind(uint8_t type)
{
    for (const KorvexRecordKind& k : kRecordKinds)
        if (k.type == type) return &k;
    return nullptr;
}

const KorvexEntityKind* korvex_entity_kind(uint8_t kind)
{
    for (const KorvexEntityKind& k : kEntityKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

bool korvex_record_ignored(uint8_t type)
{
    for (uint8_t t : kIgnored)
        if (t == type) return true;
    return false;
}

// ---- line styles and arrows ------------------------------------------------------------

namespace {

struct CodePair {
    uint16_t file;
    uint8_t host;
};
// Each file code and each host style occurs once, so a listed pair survives the way there and
// back. Host style 2 has no partner and is written as KX_LINE_CONTINUOUS.
const CodePair kLineCodes[] = {{4, 1}, {3, 3}, {2, 4}, {7, 5}, {8, 6}};
// Host code 0 is not listed: it is what an unknown file code such as 5 turns into.
const CodePair kArrowCodes[] = {{0, 1}, {1, 2}, {2, 5}, {3, 7}, {4, 6}, {8, 3}, {9, 4}, {11, 8}};

// A code pair's other side, or the fallback when the table has none.
template <size_t N>
uint8_t host_side(const CodePair (&table)[N], uint16_t file, uint8_t fallback)
{
    for (const CodePair& p : table)
        if (p.file == file) return p.host;
    return fallback;
}

template <size_t N>
uint16_t file_side(const CodePair (&table)[N], uint8_t host, uint16_t fallback)
{
    for (const CodePair& p : table)
        if (p.host == host) return p.file;
    return fallback;
}

}  // namespace

uint8_t korvex_line_style_to_host(uint16_t line_code)
{
    return host_side(kLineCodes, line_code, 0);
}

uint16_t korvex_line_code_from_host(uint8_t style)
{
    return file_side(kLineCodes, style, KX_LINE_CONTINUOUS);
}

uint8_t korvex_arrow_to_host(uint16_t file_code)
{
    return host_side(kArrowCodes, file_code, 0);
}

uint16_t korvex_arrow_from_host(uint8_t host_code)
{
    // The fallback 0 is also the file code of host arrow 1, so host codes 0 and 1 are written
    // alike.
    return file_side(kArrowCodes, host_code, 0);
}

// ---- file layout ----------------------------------------------------------------------

short korvex_write_start(KorvexFile* file)
{
    uint8_t first[KX_FIRST_LENGTH];
    KorvexValues v{};
    v.n_ints = 1;
    v.ints[0] = KX_FIRST_MARK;
    v.n_reals = 1;
    v.reals[0] = KX_VERSION;
    // One byte for c and eight for d make the 9 bytes that KX_FIRST_LENGTH has to match.
    if (korvex_pack(korvex_record_kind(KX_REC_FIRST)->layout, &v, first, sizeof first) != KX_FIRST_LENGTH)
        return KX_ERR_WRITE;
    korvex_file_seek(file, 0);
    if (korvex_write_record(file, KX_REC_FIRST, KX_FIRST_LENGTH, first) != KX_OK) return KX_ERR_WRITE;
    // The byte 0 at 12 and the table, filled in at the end.
    const uint8_t zeros[KX_HEADER_OFFSET - KX_HEAD_BYTES - KX_FIRST_LENGTH] = {};
    if (korvex_write_raw(file, file->pos, zeros, sizeof zeros) != KX_OK) return KX_ERR_WRITE;
    // korvex_write_raw did not move pos, so it is set past the zeros for the records that follow.
    korvex_file_seek(file, KX_HEADER_OFFSET);
    return KX_OK;
}

short korvex_check_first_record(const KorvexRecord* record)
{
    KorvexValues v;
    // Once the unpacking has succeeded, the layout "cd" guarantees that ints[0] and reals[0] are
    // set.
    if (record->length != KX_FIRST_LENGTH ||
        korvex_unpack(korvex_record_kind(KX_REC_FIRST)->layout, record->payload, record->length, &v) != 0)
        return KX_ERR_NOT_KORVEX;
    const double version = v.reals[0];
    // Written as a negated range so that a version that is not a number fails too; comparing it
    // with < and > would let it through.
    if (v.ints[0] != KX_FIRST_MARK || !(version >= KX_VERSION_MIN && version <= KX_VERSION_MAX))
        return KX_ERR_NOT_KORVEX;
    return KX_OK;
}

short korvex_read_section_table(KorvexFile* file, KorvexSectionTable* table)
{
    uint8_t raw[4 * KX_SLOTS];
    if (korvex_read_raw(file, KX_TABLE_OFFSET, raw, sizeof raw) != KX_OK) return KX_ERR_READ;
    table->slot[0] = 0;
    // Slots count from 1 while the bytes count from 0: slot 3 starts at byte 8. Entry 0 of the
    // table has no place in the file and is set to 0 above.
    for (int s = 1; s <= KX_SLOTS; ++s) table->slot[s] = get_u32(raw + 4 * (s - 1));
    return KX_OK;
}

short korvex_write_section_table(KorvexFile* file, const KorvexSectionTable* table)
{
    uint8_t raw[4 * KX_SLOTS];
    for (int s = 1; s <= KX_SLOTS; ++s) korvex_put_u32(raw + 4 * (s - 1), table->slot[s]);
    return korvex_write_raw(file, KX_TABLE_OFFSET, raw, sizeof raw);
}

// The table holds starts only, so a section ends at the nearest larger start of another slot, or
// at the end of the file. With starts 100, 500 and 300 in a file of 900 bytes, the first ends at
// 300 and the second at 900. Slots holding 0 never count, as 0 is not larger than any start.
int64_t korvex_section_end(const KorvexSectionTable* table, int slot, int64_t file_size)
{
    const uint32_t own = table->slot[slot];
    int64_t end = file_size;
    for (int s = 1; s <= KX_SLOTS; ++s) {
        const uint32_t o = table->slot[s];
        if (s != slot && o > own && o < end) end = o;
    }
    return end;
}

// ---- units -----------------------------------------------------------------------------------

namespace {
constexpr double kMillimetresPerMetre = 1000.0;
constexpr double kMillimetresPerInch = 25.4;
}  // namespace

// Host lengths are in metres, and any unit other than KX_UNITS_MM is taken as inches: 2 inches
// become 50.8 mm and so 0.0508.
double korvex_length_to_host(double length, short units)
{
    return units == KX_UNITS_MM ? length / kMillimetresPerMetre
                                : length * kMillimetresPerInch / kMillimetresPerMetre;
}

// The reverse: 0.0508 gives 50.8 in millimetres, or 2 in inches.
double host_length_to_korvex(double length, short units)
{
    return units == KX_UNITS_MM ? length * kMillimetresPerMetre
                                : length * kMillimetresPerMetre / kMillimetresPerInch;
}
