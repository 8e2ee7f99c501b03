// The host's import protocol: the records that cross the boundary between the
// CAD/CAM host and a plug-in, the result codes and the zaro_in_ operations.
// Every plug-in that speaks the protocol and the host stand-in include this one
// header. Records are laid out for the 32-bit host; offsets are checked below,
// and the records without pointers keep them on 64 bits as well.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/numeric.h"
#include "zarolib/vectors.h"

class V_ELEMENT;

// ---------------------------------------------------------------- sizes

constexpr int ZARO_DIR_CHARS = 255;         // a directory of ZARO_PARAMS, not always terminated
constexpr int ZARO_UNITS_CHARS = 256;
constexpr int ZARO_INFO_TEXT_CHARS = 255;
constexpr int ZARO_REPORT_CHARS = 260;
constexpr int ZARO_LAYER_NAME_CHARS = 256;  // the host's buffer for zaro_in_get_layer
constexpr int ZARO_SYM_PATH_CHARS = 256;
constexpr int ZARO_LAYER_SET_BYTES = 32;    // 256 host layers, bit n = layer index n
constexpr int ZARO_HOST_LAYERS = 256;

// ---------------------------------------------------------------- records

// The host's start record; the plug-ins only read it.
struct ZARO_PARAMS {
    char16_t plugin_dir[ZARO_DIR_CHARS];   // 0: "DWGDXF.CFG", "adinit.dat"
    char16_t message_dir[ZARO_DIR_CHARS];  // 510: the message file
    char16_t other_dir[ZARO_DIR_CHARS];    // 1020: read by no plug-in
    char16_t symbol_dir[ZARO_DIR_CHARS];   // 1530: symbol files
    const char16_t* drawing;               // 2040: full path of the drawing
#if UINTPTR_MAX == 0xFFFFFFFFu
    uint32_t pad2044;
#endif
    V_TOLERANCE tolerance;                 // 2048: the host's tolerances
    char16_t diameter_char;                // 2144
    char16_t degree_char;                  // 2146
};

// Filled by the import's start; the host supplies the report path.
struct ZARO_IMPORT_INFO {
    char16_t units[ZARO_UNITS_CHARS];      // 0: units name
    double factor;                         // 512: units factor
    int32_t count;                         // 520: entities to expect
    char16_t text1[ZARO_INFO_TEXT_CHARS];  // 524
    char16_t text2[ZARO_INFO_TEXT_CHARS];  // 1034
    char16_t report[ZARO_REPORT_CHARS];    // 1544: full path of the import report
    int16_t ready;                         // 2064: 1 once messages and configuration are read
};

// Travels beside every element.
struct ZARO_ELEMENT_ATTR {
    uint32_t flags;                        // 0: see the ZARO_ATTR_ masks
    uint8_t colour;                        // 4: 0 to 15
    uint8_t layers[ZARO_LAYER_SET_BYTES];  // 5: bit n mod 8 of byte n div 8
    uint8_t unused37[3];
    int32_t number;                        // 40: entities read before this call
};

// Flag word of ZARO_ELEMENT_ATTR.
constexpr uint32_t ZARO_ATTR_KIND_MASK = 0x000000FFu;
constexpr uint32_t ZARO_ATTR_STYLE_MASK = 0x0000FF00u;
constexpr int ZARO_ATTR_STYLE_SHIFT = 8;
constexpr uint32_t ZARO_ATTR_ARROW1_MASK = 0x000F0000u;
constexpr int ZARO_ATTR_ARROW1_SHIFT = 16;
constexpr uint32_t ZARO_ATTR_ARROW2_MASK = 0x00F00000u;
constexpr int ZARO_ATTR_ARROW2_SHIFT = 20;
constexpr uint32_t ZARO_ATTR_IMPORT_MASK = 0x0F000000u;  // the imports write 1
constexpr int ZARO_ATTR_IMPORT_SHIFT = 24;
constexpr uint32_t ZARO_ATTR_HOST_MASK = 0xF0000000u;    // left as the host passed them
constexpr int ZARO_ATTR_HOST_SHIFT = 28;

// Kinds of elements and aggregates (bits 0-7 of the flag word).
constexpr uint8_t ZARO_KIND_POINT = 1;
constexpr uint8_t ZARO_KIND_SEGMENT = 2;
constexpr uint8_t ZARO_KIND_CIRCLE = 4;
constexpr uint8_t ZARO_KIND_ARC = 5;
constexpr uint8_t ZARO_KIND_AGGREGATE9 = 9;
constexpr uint8_t ZARO_KIND_AGGREGATE10 = 10;
constexpr uint8_t ZARO_KIND_INSERT = 11;     // a group or a symbol reference
constexpr uint8_t ZARO_KIND_TEXT = 14;
constexpr uint8_t ZARO_KIND_DIMENSION = 15;
constexpr uint8_t ZARO_KIND_SPLINE = 19;
constexpr uint8_t ZARO_KIND_POLYLINE = 20;   // also a polyface mesh

// One dimension, beside a dimension aggregate.
struct ZARO_DIM_HEADER {
    int16_t kind;                // 0: ZARO_DIM_
    uint8_t unused2[6];
    V_POINT text_position;       // 8
    V_WORKPLANE plane;           // 32
    double value;                // 160: the measured value
    double tolerance1;           // 168: 1e255 when not given
    double tolerance2;           // 176: 1e255 when not given
    uint8_t host184[1536];       // 184: the host's
    double factor;               // 1720
    V_POINT point_a;             // 1728
    V_POINT point_b;             // 1752
    V_VECTOR point_c;            // 1776: a direction or a point, by kind
    V_POINT point_d;             // 1800
    V_POINT point_e;             // 1824
};

constexpr int16_t ZARO_DIM_LINEAR = 1;
constexpr int16_t ZARO_DIM_RADIUS = 2;
constexpr int16_t ZARO_DIM_DIAMETER = 3;
constexpr int16_t ZARO_DIM_ANGULAR = 4;

// A reference to a symbol file.
struct ZARO_SYM_HEADER {
    V_MATRIX scale;                      // 0
    V_MATRIX rotation;                   // 128
    V_POINT insertion;                   // 256: host units
    char16_t path[ZARO_SYM_PATH_CHARS];  // 280: full path of the symbol file
};

// ---------------------------------------------------------------- results

// zaro_in_start_import
constexpr int16_t ZARO_IN_STARTED = 0;
constexpr int16_t ZARO_IN_START_FAILED = 9;
constexpr int16_t ZARO_IN_SYMBOLS_FAILED = 35;

// zaro_in_get_element
constexpr int16_t ZARO_IN_ELEMENT = 1;          // one element
constexpr int16_t ZARO_IN_OPEN_AGGREGATE = 2;   // an aggregate opens, kind in the attributes
constexpr int16_t ZARO_IN_OPEN_DIMENSION = 3;   // fetch ZARO_DIM_HEADER now
constexpr int16_t ZARO_IN_OPEN_AGGREGATE9 = 4;  // an aggregate of kind 9 opens
constexpr int16_t ZARO_IN_OPEN_GROUP = 5;
constexpr int16_t ZARO_IN_MEMBER = 6;           // an element of the open aggregate
constexpr int16_t ZARO_IN_CLOSE = 7;            // the open aggregate ends
constexpr int16_t ZARO_IN_END = 8;              // no more (also layers, views, palette)
constexpr int16_t ZARO_IN_ERROR = 9;            // this call failed; see the last error
constexpr int16_t ZARO_IN_AGAIN = 10;           // nothing delivered, ask again
constexpr int16_t ZARO_IN_SYMBOL = 12;          // fetch ZARO_SYM_HEADER now; 7 follows

// zaro_in_get_layer and zaro_in_set_layer_index answer 1 (or 0) for a layer.
constexpr int16_t ZARO_IN_LAYER = 1;

// ---------------------------------------------------------------- operations

extern "C" {
// The narrow text "3.0"; at any time.
const char* zaro_in_get_version(void);
int16_t zaro_in_start_import(const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info);
// name: room for ZARO_LAYER_NAME_CHARS characters.
int16_t zaro_in_get_layer(char16_t* name, int16_t* on);
int16_t zaro_in_set_layer_index(int16_t index);
int16_t zaro_in_get_view(void);
// One palette entry a call (index, red, green, blue); plug-ins without a
// palette read nothing and answer ZARO_IN_END.
int16_t zaro_in_get_palette_def(int16_t* index, uint8_t* red, uint8_t* green, uint8_t* blue);
// The wide text of a delivered V_TEXT (answers 1 and 6) is handed over to the
// host, which releases it with free().
int16_t zaro_in_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
void zaro_in_get_dim_header(ZARO_DIM_HEADER* header);
void zaro_in_get_sym_header(ZARO_SYM_HEADER* header);
void zaro_in_end_import(void);
// Owned by the plug-in.
const char16_t* zaro_in_get_last_error(void);
void zaro_in_get_work_on(void);
void zaro_in_get_paras_fun(void);
void zaro_in_paras_message(void);
}

// Every operation a plug-in of the import protocol exports, by name.
constexpr const char* ZARO_IN_OPERATIONS[] = {
    "zaro_in_get_version",   "zaro_in_start_import",   "zaro_in_get_layer",
    "zaro_in_set_layer_index", "zaro_in_get_view",     "zaro_in_get_palette_def",
    "zaro_in_get_element",   "zaro_in_get_dim_header", "zaro_in_get_sym_header",
    "zaro_in_end_import",    "zaro_in_get_last_error", "zaro_in_get_work_on",
    "zaro_in_get_paras_fun", "zaro_in_paras_message",
};
constexpr int ZARO_IN_OPERATION_COUNT =
    static_cast<int>(sizeof ZARO_IN_OPERATIONS / sizeof ZARO_IN_OPERATIONS[0]);

// ---------------------------------------------------------------- export

constexpr int ZARO_EXPORT_UNITS_CHARS = 260;

// The export's start record: the host's units name in, two texts that the
// plug-in may read or set.
struct ZARO_EXPORT_INFO {
    char16_t units_name[ZARO_EXPORT_UNITS_CHARS];  // 0
    char16_t text1[ZARO_INFO_TEXT_CHARS];          // 520
    char16_t text2[ZARO_INFO_TEXT_CHARS];          // 1030
};

// zaro_ex_start_export and zaro_ex_end_export
constexpr int16_t ZARO_EX_DONE = 0;
constexpr int16_t ZARO_EX_FAILED = 9;

extern "C" {
// The narrow text "3.0"; at any time.
const char* zaro_ex_get_version(void);
int16_t zaro_ex_start_export(const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info);
int16_t zaro_ex_send_layer(const char16_t* name);
// The view record is the host's; no plug-in reads it.
int16_t zaro_ex_send_view(const void* view);
int16_t zaro_ex_send_workplane(const V_WORKPLANE* workplane);
int16_t zaro_ex_send_palette_def(int16_t index, uint8_t red, uint8_t green, uint8_t blue);
int16_t zaro_ex_send_element(const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
int16_t zaro_ex_start_aggregate(int16_t kind);
int16_t zaro_ex_send_aggregate(const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
int16_t zaro_ex_end_aggregate(void);
int16_t zaro_ex_send_dim_header(const ZARO_ELEMENT_ATTR* attr, ZARO_DIM_HEADER header);
int16_t zaro_ex_end_export(void);
void zaro_ex_free_export(void);
// Owned by the plug-in.
const char16_t* zaro_ex_get_last_error(void);
}

// Every operation a plug-in of the export protocol exports, by name.
constexpr const char* ZARO_EX_OPERATIONS[] = {
    "zaro_ex_get_version",     "zaro_ex_start_export",   "zaro_ex_send_layer",
    "zaro_ex_send_view",       "zaro_ex_send_workplane", "zaro_ex_send_palette_def",
    "zaro_ex_send_element",    "zaro_ex_start_aggregate", "zaro_ex_send_aggregate",
    "zaro_ex_end_aggregate",   "zaro_ex_send_dim_header", "zaro_ex_end_export",
    "zaro_ex_free_export",     "zaro_ex_get_last_error",
};
constexpr int ZARO_EX_OPERATION_COUNT =
    static_cast<int>(sizeof ZARO_EX_OPERATIONS / sizeof ZARO_EX_OPERATIONS[0]);

// ---------------------------------------------------------------- layouts

static_assert(offsetof(ZARO_PARAMS, message_dir) == 510 && offsetof(ZARO_PARAMS, other_dir) == 1020 &&
                  offsetof(ZARO_PARAMS, symbol_dir) == 1530 && offsetof(ZARO_PARAMS, drawing) == 2040 &&
                  offsetof(ZARO_PARAMS, tolerance) == 2048 &&
                  offsetof(ZARO_PARAMS, diameter_char) == 2144 &&
                  offsetof(ZARO_PARAMS, degree_char) == 2146 && sizeof(ZARO_PARAMS) >= 2148,
              "ZARO_PARAMS layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ZARO_PARAMS) == 2148, "ZARO_PARAMS is 2148 bytes on the host");
#endif
static_assert(offsetof(ZARO_IMPORT_INFO, factor) == 512 && offsetof(ZARO_IMPORT_INFO, count) == 520 &&
                  offsetof(ZARO_IMPORT_INFO, text1) == 524 && offsetof(ZARO_IMPORT_INFO, text2) == 1034 &&
                  offsetof(ZARO_IMPORT_INFO, report) == 1544 &&
                  offsetof(ZARO_IMPORT_INFO, ready) == 2064 && sizeof(ZARO_IMPORT_INFO) >= 2066,
              "ZARO_IMPORT_INFO layout");
static_assert(offsetof(ZARO_ELEMENT_ATTR, colour) == 4 && offsetof(ZARO_ELEMENT_ATTR, layers) == 5 &&
                  offsetof(ZARO_ELEMENT_ATTR, number) == 40 && sizeof(ZARO_ELEMENT_ATTR) == 44,
              "ZARO_ELEMENT_ATTR layout");
static_assert(offsetof(ZARO_DIM_HEADER, text_position) == 8 && offsetof(ZARO_DIM_HEADER, plane) == 32 &&
                  offsetof(ZARO_DIM_HEADER, value) == 160 &&
                  offsetof(ZARO_DIM_HEADER, tolerance1) == 168 &&
                  offsetof(ZARO_DIM_HEADER, tolerance2) == 176 &&
                  offsetof(ZARO_DIM_HEADER, host184) == 184 && offsetof(ZARO_DIM_HEADER, factor) == 1720 &&
                  offsetof(ZARO_DIM_HEADER, point_a) == 1728 &&
                  offsetof(ZARO_DIM_HEADER, point_b) == 1752 &&
                  offsetof(ZARO_DIM_HEADER, point_c) == 1776 &&
                  offsetof(ZARO_DIM_HEADER, point_d) == 1800 &&
                  offsetof(ZARO_DIM_HEADER, point_e) == 1824 && sizeof(ZARO_DIM_HEADER) == 1848,
              "ZARO_DIM_HEADER layout");
static_assert(offsetof(ZARO_SYM_HEADER, rotation) == 128 && offsetof(ZARO_SYM_HEADER, insertion) == 256 &&
                  offsetof(ZARO_SYM_HEADER, path) == 280 && sizeof(ZARO_SYM_HEADER) == 792,
              "ZARO_SYM_HEADER layout");
static_assert(offsetof(ZARO_EXPORT_INFO, text1) == 520 && offsetof(ZARO_EXPORT_INFO, text2) == 1030 &&
                  sizeof(ZARO_EXPORT_INFO) == 1540,
              "ZARO_EXPORT_INFO layout");
