// Symbol files (".SYM"): the host's file for one symbol. A readable text
// header of nineteen lines, then binary records, one per element, all values
// little-endian, doubles in binary64. The element records the module keeps
// in memory, the writer and the reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zarolib/List.h"
#include "zarolib/vectors.h"

// Element kinds of symbol records.
constexpr int16_t SYMBOL_KIND_POINT = 1;
constexpr int16_t SYMBOL_KIND_SEGMENT = 2;
constexpr int16_t SYMBOL_KIND_LINE = 3;
constexpr int16_t SYMBOL_KIND_CIRCLE = 4;
constexpr int16_t SYMBOL_KIND_ARC = 5;
constexpr int16_t SYMBOL_KIND_ELLIPSE = 6;
constexpr int16_t SYMBOL_KIND_ELLIPTICAL_ARC = 7;
constexpr int16_t SYMBOL_KIND_TEXT = 14;
constexpr int16_t SYMBOL_KIND_SPLINE = 19;
constexpr int16_t SYMBOL_KIND_POLYLINE = 20;

// Kinds of the other records.
constexpr uint8_t SYMBOL_RECORD_NAME = 54;
constexpr uint8_t SYMBOL_RECORD_ATTR_DEFINITION = 66;
constexpr uint8_t SYMBOL_RECORD_ATTR_VALUE = 67;

constexpr int SYMBOL_GEOMETRY_BYTES = 160;
constexpr int SYMBOL_LAYER_BYTES = 32;  // 256 layers
// Counted strings and list counts of a record: longer ones are cut or refused.
constexpr int SYMBOL_MAX_STRING = 255;
constexpr uint32_t SYMBOL_MAX_COUNT = 32767;
constexpr uint32_t SYMBOL_LIST_STEP = 10;

// The points of a polyline element (kind 20).
struct SymbolPolyline {
    int16_t closed;          // 1 closed, 0 open
    List<V_POINT>* points;   // null when the part is empty

    SymbolPolyline() : closed(0), points(nullptr) {}
    SymbolPolyline(const SymbolPolyline& other);
    SymbolPolyline& operator=(const SymbolPolyline& other);
    ~SymbolPolyline();

    // A fresh list of the set points of source, in order; 0 and the part left
    // as it was when source has fewer than two positions.
    int16_t create(const List<V_POINT>* source, int16_t closed_flag);
    void release();
};

// The control data of a spline element (kind 19). The file holds the second
// value before the first.
struct SymbolSplineData {
    int16_t first;
    int16_t second;
    List<V_POINT>* control_points;
    List<double>* weights;   // null for a non-rational spline
    List<double>* knots;

    SymbolSplineData() : first(0), second(0), control_points(nullptr), weights(nullptr), knots(nullptr) {}
    SymbolSplineData(const SymbolSplineData& other);
    SymbolSplineData& operator=(const SymbolSplineData& other);
    ~SymbolSplineData();

    // 0 without control points (the old lists are released all the same).
    int16_t create(const List<V_POINT>* points, const List<double>* knot_list,
                   const List<double>* weight_list, int16_t first_value, int16_t second_value);
    void release();
};

// The compact text form of kind 14; each field carries the V_TEXT field of
// the same meaning (the reserved ones by their V_TEXT byte offset).
struct SymbolText {
    V_POINT point;
    V_VECTOR normal;
    V_VECTOR dir;
    int16_t reserved72;
    double height;
    double width;
    double angle;
    double angle2;
    double oblique;
    double reserved120;
    double reserved128;
    uint8_t reserved152;
    int16_t halign;
    int16_t valign;
    int16_t reserved158;
    int16_t reserved160;
    char16_t* text;          // a copy made for the record; copies share it
    int32_t reserved168;
};

// The simple geometry of kinds 1 to 7 and 14.
union SymbolGeometry {
    V_POINT point;
    V_SEGM segm;
    V_LINE line;
    V_CIRCLE circle;
    V_ARC arc;
    V_ELLIPSE ellipse;
    V_ELLIPTICALARC elliptical_arc;
    SymbolText text;
    unsigned char bytes[SYMBOL_GEOMETRY_BYTES];
};
static_assert(sizeof(SymbolGeometry) >= SYMBOL_GEOMETRY_BYTES, "the geometry block holds 160 bytes");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SymbolGeometry) == SYMBOL_GEOMETRY_BYTES, "the geometry block is 160 bytes");
#endif

struct SymbolElement {
    SymbolPolyline polyline;
    SymbolSplineData spline;
    int16_t kind;            // 0 after construction
    SymbolGeometry geometry;

    SymbolElement();
    // Kind and geometry copied; the part the kind names deep-copied, the
    // other left empty.
    SymbolElement(const SymbolElement& other);
    // Kind and geometry copied; the part the kind names deep-copied, the
    // other kept as it was.
    SymbolElement& operator=(const SymbolElement& other);
    ~SymbolElement() = default;
};

struct SymbolElementAttr {
    uint16_t number;         // 0: the writer gives the next one
    uint32_t flags;          // kind, style and arrows as in ZARO_ELEMENT_ATTR
    uint8_t colour;
    uint8_t layers[SYMBOL_LAYER_BYTES];  // bit n mod 8 of byte n div 8
};

constexpr int SYMBOL_ATTR_NAME_CHARS = 50;
constexpr int SYMBOL_ATTR_FORMAT_CHARS = 50;

// One user attribute of a symbol; it owns its data block.
struct SymbolAttribute {
    char16_t name[SYMBOL_ATTR_NAME_CHARS];
    char format[SYMBOL_ATTR_FORMAT_CHARS];  // letters of the data block
    int16_t def_value;       // written in the definition record
    uint8_t byte_value;      // written in the value record
    int32_t long_value;      // written in the value record
    uint32_t data_size;
    void* data;

    SymbolAttribute();
    SymbolAttribute(const SymbolAttribute& other);
    SymbolAttribute& operator=(const SymbolAttribute& other);
    ~SymbolAttribute();
};

struct SymbolAttributeSet {
    List<SymbolAttribute>* list;  // owned; null when the set is empty

    SymbolAttributeSet() : list(nullptr) {}
    SymbolAttributeSet(const SymbolAttributeSet& other);
    SymbolAttributeSet& operator=(const SymbolAttributeSet& other);
    ~SymbolAttributeSet();
};

constexpr int SYMBOL_FREE_LINES = 10;

struct SymbolHeader {
    char16_t version[12];    // as read; the writer always writes "1.5"
    int32_t created;         // seconds since 1 January 1970
    int32_t modified;
    char16_t created_by[21];
    char16_t modified_by[21];
    int16_t revision;
    int32_t elements;        // announced count
    char16_t title[21];
    char16_t comment[161];
    char16_t* free_lines[SYMBOL_FREE_LINES];  // null for an empty line
};

// Modes of symbol_open.
constexpr int16_t SYMBOL_MODE_WRITE = 1;
constexpr int16_t SYMBOL_MODE_READ = 0;

// Results of symbol_open for reading.
constexpr int16_t SYMBOL_READ_OK = 1;
constexpr int16_t SYMBOL_NOT_SYMBOL = 101;
constexpr int16_t SYMBOL_UNKNOWN_VERSION = 102;
constexpr int16_t SYMBOL_NOT_OPENED = 107;

// Results of symbol_write_element.
constexpr int16_t SYMBOL_WRITTEN = 1;
constexpr int16_t SYMBOL_NUMBER_USED = 10;
constexpr int16_t SYMBOL_NOT_WRITTEN = 0;

// Mode 1: creates the file (an existing one is emptied) and writes the
// header; 1, or 0 when it cannot be created. Any other mode reads the file
// (header and stored elements): 1 for versions "1.5", "1.01" and "1.0", 102
// for another version (read as "1.5"), 101 when it is no symbol file, 107
// when it does not open.
int16_t symbol_open(const char* path, SymbolHeader* header, int16_t mode);
// Appends one element record to the file open for writing; a number of 0 is
// replaced by the next one. 1 written; 10 the number lies below the next one;
// 0 no record form for the kind, a count beyond 32767, no file open or a
// failed write (nothing is consumed or written then).
int16_t symbol_write_element(const SymbolElement* element, SymbolElementAttr* attributes);
// Writes the pending attribute sets into the file open for writing, closes it
// and the file open for reading, and releases what the reading holds. 0 when
// the written file could not be completed.
int16_t symbol_close();

// The letter-coded binary codec. A letter may follow a decimal count of at
// most nine digits (default 1); other characters take no argument.
//   writer: "a"/"b" a byte (count 1), a pointer to count bytes (more), nothing
//   (0); "c" a pointer to count 16-bit characters; "d" a double; "i" a 16-bit
//   integer; "l" a 32-bit integer; "s" a 16-bit string, "S" a narrow string
//   (length byte, at most 255 characters, no terminator; null is empty).
//   reader: one pointer per letter; "s"/"S" store a new string (free it with
//   symbol_free_string) or null for length 0.
// Writer: 1, or 0 when the file refuses the bytes. Reader: 1; 0 at the first
// short read or for an empty format; -1 when a string cannot be allocated.
int16_t symbol_write_format(FILE* file, const char* format, ...);
int16_t symbol_read_format(FILE* file, const char* format, ...);
void symbol_free_string(void* text);

// Releases the free lines the reader allocated into a header.
void symbol_header_release(SymbolHeader* header);

// One element the reader stored (a record whose marker is 1).
struct SymbolStoredElement {
    int32_t sequence;        // records read up to this one, itself included
    SymbolElement element;   // a text is owned by the entry
    SymbolElementAttr attributes;
};

// What the last symbol_open for reading holds until symbol_close.
struct SymbolReading {
    FILE* file;
    long records_at;         // where the records begin
    SymbolStoredElement** table;
    uint32_t count;
    uint32_t capacity;       // grows by 20
    int32_t records;         // records read (all but kinds 54 and 66)
    int32_t* members;        // member numbers of the aggregate being read
    uint32_t member_count;
    SymbolAttribute attribute;  // the current attribute
    uint32_t attribute_size;    // data size of its format
    char16_t name[21];          // the first 20 characters of a kind-54 record
};
const SymbolReading* symbol_reading();

// Module state: the next element number (1 when loaded, never reset, running
// on across files) and the attribute sets the next close writes.
uint16_t symbol_next_number();
List<SymbolAttributeSet>* symbol_pending_sets();

// Bytes an attribute's data block takes for its format.
uint64_t symbol_attribute_data_size(const char* format);
