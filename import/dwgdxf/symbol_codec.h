// Inside the symbol-file module: the letter table that the writer and the
// reader share, the byte sink and source they walk it with, and the record
// forms described once for both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "import/dwgdxf/symbol.h"

// Longest count before a letter.
constexpr int SYMBOL_COUNT_DIGITS = 9;

// Bytes of one record being written; flushed to the file at once.
struct SymbolOut {
    std::vector<uint8_t> bytes;
};

// Bytes being read: from a file or from memory, never more than left.
struct SymbolIn {
    FILE* file;
    const uint8_t* memory;
    uint64_t left;
    bool take(void* out, uint64_t n);
    bool skip(uint64_t n);
};

// Walks format over slots, one per letter: the writer takes each value from
// the place its slot names (for "s" and "S" the place of the string's
// pointer), the reader stores into it. Results as symbol_write_format and
// symbol_read_format.
int16_t symbol_put(SymbolOut* out, const char* format, const void* const* slots, size_t nslots);
int16_t symbol_get(SymbolIn* in, const char* format, void* const* slots, size_t nslots);
// Number of slots a format takes.
size_t symbol_slot_count(const char* format);

// Appends the bytes to the file; false when it refuses them.
bool symbol_flush(FILE* file, const SymbolOut& out);

// The geometry of a simple kind: its letters and one offset into the
// geometry block per letter.
struct SymbolGeometryForm {
    int16_t kind;
    const char* letters;
    uint8_t slots;
    uint16_t offsets[24];
};
// Null for a kind without a simple form (spline, polyline, others).
const SymbolGeometryForm* symbol_geometry_form(int16_t kind);
// Places of the form's values in a geometry block.
void symbol_geometry_slots(const SymbolGeometryForm* form, SymbolGeometry* g, void** slots);

// The element prefix of the current version (after kind and length): number,
// colour, line style, the two arrows, four zero bytes, the marker, a counted
// string and the layer count.
constexpr const char* SYMBOL_PREFIX_15 = "l bb bb bb bb is b";
// Older versions: no number, a narrow string.
constexpr const char* SYMBOL_PREFIX_101 = "bb bb bb bb iS b";
constexpr int16_t SYMBOL_MARKER_WRITTEN = -1;
constexpr int16_t SYMBOL_MARKER_STORED = 1;
// Kind byte and record length.
constexpr const char* SYMBOL_RECORD_HEAD = "bl";
constexpr uint32_t SYMBOL_RECORD_HEAD_BYTES = 5;
// Header tail: byte 26 and the two times.
constexpr const char* SYMBOL_HEADER_TAIL = "bll";
constexpr uint8_t SYMBOL_EOF_BYTE = 26;
// Spline counts: second, first, then the counts of points, knots, weights.
constexpr const char* SYMBOL_SPLINE_HEAD = "ii iii";
constexpr const char* SYMBOL_POLYLINE_HEAD = "ii";
constexpr const char* SYMBOL_POINT = "ddd";
constexpr const char* SYMBOL_REAL = "d";
constexpr const char* SYMBOL_MEMBER = "l";
constexpr const char* SYMBOL_COUNT = "i";
// Attribute records: the definition (name, value, 100-byte format field) and
// the head of the value record (the two values).
constexpr const char* SYMBOL_ATTR_DEFINITION = "50c i 100b";
constexpr uint32_t SYMBOL_ATTR_DEFINITION_BYTES = 202;
constexpr int SYMBOL_ATTR_FORMAT_FIELD = 100;
constexpr const char* SYMBOL_ATTR_VALUE_HEAD = "b l";
constexpr uint32_t SYMBOL_ATTR_VALUE_HEAD_BYTES = 5;
constexpr const char* SYMBOL_NAME_RECORD = "i s";
constexpr int SYMBOL_NAME_CHARS = 20;

// One item of an attribute's data block: written as repeat values of the
// codec letter, each with count (a string: count characters).
struct SymbolAttrItem {
    char letter;
    uint32_t repeat;
    uint32_t count;
    uint64_t bytes;
};
// The items of an attribute format (at most its 50 characters) and the bytes
// they take. Letters outside the table are passed over; only a string takes
// its count.
uint64_t symbol_attribute_items(const char* format, std::vector<SymbolAttrItem>* items);

// Reads and writes single letters (the codec's core).
int16_t symbol_put_letter(SymbolOut* out, char letter, uint32_t count, const void* slot);
int16_t symbol_get_letter(SymbolIn* in, char letter, uint32_t count, void* slot);

// Layer numbers of a layer set, ascending, into numbers (room for 256);
// gives how many are written, at most 255.
int symbol_layer_numbers(const uint8_t* layers, uint8_t* numbers);

// The reading side: opens a file for reading (symbol_open with a mode other
// than 1) and releases what it holds (every open and every close).
int16_t symbol_open_for_reading(const char* path, SymbolHeader* header);
void symbol_reading_release();
