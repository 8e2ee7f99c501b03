// The Korvex drawing file: records (type byte, signed 16-bit payload length,
// payload), a fixed first record, a table of 28 section offsets and the
// sections. One description of every record serves the import's reader and
// the export's writer: a layout string per record type and per entity kind
// drives packing and unpacking alike.
//
// Everything is little-endian; doubles are IEEE binary64 without alignment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zarolib/bits.h"

// ---- records ---------------------------------------------------------------

constexpr int KX_HEAD_BYTES = 3;
// The writer builds a record in a buffer of this size, so a payload holds at
// most KX_MAX_PAYLOAD bytes; the reader refuses lengths of the buffer size.
constexpr int KX_RECORD_BUFFER = 1024;
constexpr int KX_MAX_PAYLOAD = KX_RECORD_BUFFER - KX_HEAD_BYTES;

// Results of the record operations (the plug-ins' error numbers).
constexpr short KX_OK = 0;
constexpr short KX_ERR_NOT_KORVEX = 2;  // reader: not a Korvex first record
constexpr short KX_ERR_WRITE = 2;       // writer: a write failed
constexpr short KX_ERR_READ = 3;        // reader: read, seek or length failure

// Record types.
constexpr uint8_t KX_REC_FIRST = 1;
constexpr uint8_t KX_REC_DATE1 = 31;
constexpr uint8_t KX_REC_DATE2 = 32;
constexpr uint8_t KX_REC_H33 = 33;
constexpr uint8_t KX_REC_H34 = 34;
constexpr uint8_t KX_REC_TEXT1 = 38;
constexpr uint8_t KX_REC_TEXT2 = 39;
constexpr uint8_t KX_REC_UNITS = 40;
constexpr uint8_t KX_REC_SCALE = 41;
constexpr uint8_t KX_REC_EXTENTS = 44;
constexpr uint8_t KX_REC_SKIPPED = 59;  // payload passed over unread
constexpr uint8_t KX_REC_GROUP = 60;
constexpr uint8_t KX_REC_BITS_FIRST = 65;  // 65 points, 66 to 70 reserved
constexpr uint8_t KX_REC_BITS_LAST = 70;
constexpr uint8_t KX_REC_GROUP_HEAD = 100;
constexpr uint8_t KX_REC_POINT = 101;
constexpr uint8_t KX_REC_LINE = 103;
constexpr uint8_t KX_REC_CIRCLE = 104;
constexpr uint8_t KX_REC_ARC = 105;
constexpr uint8_t KX_REC_TEXT = 112;
constexpr uint8_t KX_REC_TEXT_OLD = 114;   // read as a text
constexpr uint8_t KX_REC_REGROUP = 159;    // read with group 0 and sub-code 1
constexpr uint8_t KX_REC_GROUP_END = 160;
constexpr uint8_t KX_REC_END = 255;

struct KorvexRecord {
    uint8_t type;
    int16_t length;  // payload bytes
    uint8_t payload[KX_RECORD_BUFFER];
};

// A record file with its tracked position: reads and writes happen there,
// seeking first when the stream stands elsewhere. A read never passes limit
// (the end of the section being read, or of the file).
struct KorvexFile {
    FILE* stream;
    int64_t pos;         // tracked position
    int64_t stream_pos;  // where the stream stands; -1 unknown
    int64_t size;        // length of the file when attached for reading
    int64_t limit;       // reads end here
};

// Attaches an open stream at position 0. For reading the file's length is
// taken (size and limit); for writing both stay at INT64_MAX.
void korvex_file_attach(KorvexFile* file, FILE* stream, bool reading);
void korvex_file_seek(KorvexFile* file, int64_t pos);

// 0 and the record; 3 on a seek or read failure, a length below 0 or of
// KX_RECORD_BUFFER and more, or a record passing the limit. A record 59
// (any length that fits) is passed over: its payload is not read and its
// length kept. Advances the position by 3 + length.
short korvex_read_record(KorvexFile* file, KorvexRecord* record);
// 0, or 2 when the write fails or the length is outside 0..KX_MAX_PAYLOAD.
// Advances the position by 3 + length.
short korvex_write_record(KorvexFile* file, uint8_t type, int length, const uint8_t* payload);
// Raw bytes at an offset (the section table, the zero gap before it).
short korvex_write_raw(KorvexFile* file, int64_t offset, const uint8_t* bytes, size_t n);
short korvex_read_raw(KorvexFile* file, int64_t offset, uint8_t* bytes, size_t n);

// ---- record layouts -------------------------------------------------------
// A layout string lists the fields in file order; a decimal count repeats
// the letter after it:
//   c unsigned byte, h signed 16-bit, w unsigned 16-bit, l unsigned 32-bit
//     (integers, in order, into ints[]);
//   d double (into reals[]);
//   z a zero byte (written as 0, not read);
//   t the rest of the payload (tail: a text without terminator, a bit set).

constexpr int KX_MAX_INTS = 8;
constexpr int KX_MAX_REALS = 16;

struct KorvexValues {
    int32_t n_ints;
    int32_t ints[KX_MAX_INTS];
    int32_t n_reals;
    double reals[KX_MAX_REALS];
    const uint8_t* tail;  // unpack: points into the payload
    int32_t tail_len;
};

// Bytes of the fixed part of a layout (all but the tail); -1 for a bad layout.
int korvex_layout_size(const char* layout);
// Payload bytes written into out, or -1 when they do not fit cap or the
// values do not match the layout.
int korvex_pack(const char* layout, const KorvexValues* values, uint8_t* out, int cap);
// 0 with the values; -1 when the payload is shorter than the fixed part (or
// longer without a tail in the layout).
short korvex_unpack(const char* layout, const uint8_t* payload, int length, KorvexValues* values);

// The layout of each record type the files hold outside the entity records.
struct KorvexRecordKind {
    uint8_t type;
    const char* layout;
    int tail_len;  // exact tail length where fixed (bit sets), -1 free, 0 none
};
// Null for an entity record type or one not described.
const KorvexRecordKind* korvex_record_kind(uint8_t type);

// ---- entity records -------------------------------------------------------

// The 10-byte attribute header: five unsigned 16-bit words.
constexpr int KX_ATTR_WORDS = 5;
constexpr int KX_ATTR_BYTES = 2 * KX_ATTR_WORDS;
struct KorvexAttr {
    uint16_t w[KX_ATTR_WORDS];
};

// A bit field of the header: word, first bit (0 least significant), width.
struct KorvexField {
    uint8_t word, first, width;
};
constexpr KorvexField KX_F_MARK = {0, 0, 2};          // always 3
constexpr KorvexField KX_F_POINT_NUMBER = {0, 3, 10}; // points
constexpr KorvexField KX_F_TEXT_LENGTH = {0, 3, 8};   // texts
constexpr KorvexField KX_F_DIM_DECIMALS = {0, 3, 3};  // dimensions
constexpr KorvexField KX_F_DIM_TOLERANCES = {0, 10, 1};
constexpr KorvexField KX_F_LAYER = {1, 2, 6};
constexpr KorvexField KX_F_COLOUR = {1, 8, 4};
constexpr KorvexField KX_F_WORKPLANE = {1, 12, 4};
constexpr KorvexField KX_F_LINE_CODE = {2, 0, 4};
constexpr KorvexField KX_F_ARROW_SECOND = {2, 4, 4};  // line codes 5 and 6
constexpr KorvexField KX_F_ARROW_FIRST = {2, 8, 4};   // line code 6
constexpr KorvexField KX_F_SIZE_INDEX = {2, 0, 4};    // texts
constexpr KorvexField KX_F_HJUST = {2, 4, 4};         // texts
constexpr KorvexField KX_F_VCODE = {2, 8, 4};         // texts: vertical code - 1
constexpr KorvexField KX_F_DIM_MEMBERS = {2, 0, 4};   // dimensions
constexpr KorvexField KX_F_DIM_FLAG8 = {2, 8, 1};
constexpr KorvexField KX_F_DIM_FLAG9 = {2, 9, 1};
constexpr KorvexField KX_F_DIM_FLAGS89 = {2, 8, 2};
constexpr KorvexField KX_F_DIM_FLAG10 = {2, 10, 1};
constexpr KorvexField KX_F_DIM_NO_VALUE = {2, 11, 1};
constexpr KorvexField KX_F_DIM_NO_LEAD_ZERO = {2, 12, 1};
constexpr KorvexField KX_F_DIM_STRIP_ZEROS = {2, 13, 1};
constexpr KorvexField KX_F_DIM_FLAG14 = {2, 14, 1};
constexpr KorvexField KX_F_AGG_MEMBERS = {2, 0, 16};  // aggregate heads
constexpr KorvexField KX_F_KIND = {3, 0, 5};
constexpr KorvexField KX_F_SUBCODE = {3, 5, 4};       // text style, dimension sub-kind
constexpr KorvexField KX_F_ARROWED = {3, 5, 1};       // lines of an arrowed aggregate
constexpr KorvexField KX_F_NOT_MEMBER = {3, 9, 1};
constexpr KorvexField KX_F_GROUP = {3, 10, 6};

constexpr uint16_t KX_MARK = 3;

// A field of the header, read and written by the library's bit fields.
inline uint16_t korvex_attr_get(const KorvexAttr* attr, KorvexField field)
{
    return get_shortbits(attr->w[field.word], field.first, field.width);
}
// 0, or -1 with the header unchanged when the value does not fit.
inline short korvex_attr_set(KorvexAttr* attr, KorvexField field, uint16_t value)
{
    return set_shortbits(&attr->w[field.word], field.first, field.width, value) == 0 ? 0 : -1;
}

// Entity kinds (header word 3 bits 0-4).
constexpr uint8_t KX_KIND_POINT = 1;
constexpr uint8_t KX_KIND_XLINE = 2;
constexpr uint8_t KX_KIND_LINE = 3;
constexpr uint8_t KX_KIND_CIRCLE = 4;
constexpr uint8_t KX_KIND_ARC = 5;
constexpr uint8_t KX_KIND_TEXT = 12;
constexpr uint8_t KX_KIND_DIMENSION = 13;
constexpr uint8_t KX_KIND_AGGREGATE = 20;

// One row per entity kind: the record type the export writes (0: never
// written) and the layout of the whole payload, header words first.
struct KorvexEntityKind {
    uint8_t kind;
    uint8_t record;
    const char* layout;
};
const KorvexEntityKind* korvex_entity_kind(uint8_t kind);

// Text records: six doubles (x, y, rotation, second angle, width, height)
// after the header, then the characters.
constexpr int KX_TEXT_FIXED = KX_ATTR_BYTES + 6 * 8;
// A text's length field has 8 bits.
constexpr int KX_TEXT_MAX_CHARS = 255;

// Entity record types the import does not store.
bool korvex_record_ignored(uint8_t type);

// Line codes (file) and line styles (host).
constexpr uint16_t KX_LINE_CONTINUOUS = 1;
constexpr uint16_t KX_LINE_ARROW_SECOND = 5;
constexpr uint16_t KX_LINE_ARROW_BOTH = 6;
uint8_t korvex_line_style_to_host(uint16_t line_code);
uint16_t korvex_line_code_from_host(uint8_t style);
uint8_t korvex_arrow_to_host(uint16_t file_code);
uint16_t korvex_arrow_from_host(uint8_t host_code);

// ---- file layout ------------------------------------------------------------

constexpr double KX_VERSION = 4.5;
constexpr double KX_VERSION_MIN = 4.0;
constexpr double KX_VERSION_MAX = 4.56;
constexpr uint8_t KX_FIRST_MARK = 3;
constexpr int KX_FIRST_LENGTH = 9;

constexpr int64_t KX_TABLE_OFFSET = 13;
constexpr int KX_SLOTS = 28;
constexpr int64_t KX_HEADER_OFFSET = KX_TABLE_OFFSET + 4 * KX_SLOTS;  // 125
constexpr int KX_SLOT_HEADER = 1;
constexpr int KX_SLOT_GROUPS = 2;
constexpr int KX_SLOT_BITSETS = 3;
constexpr int KX_SLOT_ENTITY_FIRST = 10;  // read by the import
constexpr int KX_SLOT_ENTITY_LAST = 25;
constexpr int KX_SLOT_END = 28;

// Workplanes 1 to 15 fit the header's four bits; workplane w's group goes
// into slot 10 + w.
constexpr int KX_MAX_WORKPLANE = 15;
constexpr int KX_MAX_LAYER = 63;
constexpr int KX_MAX_GROUP = 63;
constexpr int KX_MAX_POINTS = 1023;
constexpr int KX_BITSET_BYTES = 128;
constexpr int KX_GROUP_ZERO_BYTES = 24;

// Slots 1 to 28; 0 marks an empty slot (slot[0] unused).
struct KorvexSectionTable {
    uint32_t slot[KX_SLOTS + 1];
};

// The first record at 0, the byte 0 at 12 and an empty section table, so the
// header records follow at 125.
short korvex_write_start(KorvexFile* file);
// 0 when length 9, first byte 3 and version within 4.0 to 4.56; else 2.
short korvex_check_first_record(const KorvexRecord* record);
short korvex_read_section_table(KorvexFile* file, KorvexSectionTable* table);
short korvex_write_section_table(KorvexFile* file, const KorvexSectionTable* table);
// Where the section of a slot ends: the smallest offset of another slot above
// its own, else the end of the file.
int64_t korvex_section_end(const KorvexSectionTable* table, int slot, int64_t file_size);

// Units of header record 40.
constexpr short KX_UNITS_MM = 1;
constexpr short KX_UNITS_INCH = 2;
double korvex_length_to_host(double length, short units);
double host_length_to_korvex(double length, short units);

// Little-endian field access.
uint16_t korvex_get_u16(const uint8_t* p);
double korvex_get_f64(const uint8_t* p);
void korvex_put_u16(uint8_t* p, uint16_t v);
void korvex_put_u32(uint8_t* p, uint32_t v);
void korvex_put_f64(uint8_t* p, double v);
