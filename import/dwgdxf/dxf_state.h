// The state of one DWG/DXF import: one instance per loaded plug-in, set up by
// the start, used by the element delivery and the report, released by the end.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dwgkit/adkit.h"
#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_records.h"
#include "zarolib/VLIST.h"
#include "zarolib/vectors.h"

// Counters of the report, in its order after the first.
enum DxfCounter : int {
    DXF_COUNT_ALL,
    DXF_COUNT_POINTS,
    DXF_COUNT_LINES,
    DXF_COUNT_CIRCLES,
    DXF_COUNT_ARCS,
    DXF_COUNT_POLYLINES,
    DXF_COUNT_SOLIDS,
    DXF_COUNT_TRACES,
    DXF_COUNT_FACES,
    DXF_COUNT_TEXTS,
    DXF_COUNT_SPLINES,
    DXF_COUNT_DIMENSIONS,
    DXF_COUNT_INSERTS,
    DXF_COUNTERS
};

// Warnings of the report, each a mark set during the import.
enum DxfWarning : int {
    DXF_WARN_DEGENERATE_DIM,  // message 14
    DXF_WARN_LAYERS_OFF,      // message 33
    DXF_WARN_POLYLINE_POINTS, // message 34
    DXF_WARN_UNKNOWN_LAYER,   // message 37
    DXF_WARN_UNKNOWN_STYLE,   // message 38
    DXF_WARN_NESTING,         // message 43: insertions nested too deep
    DXF_WARN_EXPANSION,       // message 44: an expansion cut at its cap
    DXF_WARNINGS
};

constexpr int16_t DXF_NO_ERROR = -1;
constexpr int DXF_LINE_STYLES = 15;
constexpr int DXF_STYLE_NAME_CHARS = 80;  // at most 79 and a terminator
constexpr int DXF_LAYER_NAME_CHARS = 256;
constexpr int DXF_PATH_BYTES = 256;       // at most 255 and a terminator
constexpr int DXF_DIR_CHARS = ZARO_DIR_CHARS + 1;
// Layer names as the host gets them.
constexpr int DXF_HOST_LAYER_NAME = 30;
// The unknown-type list stays below this length.
constexpr int DXF_UNKNOWN_TYPES = 254;
constexpr uint32_t DXF_LIST_STEP = 5;

// One drawing layer (522 bytes). The name is the whole drawing name, so that
// entities find their layer by it; the host is given its first 30 characters.
struct DXF_LAYER {
    char16_t name[DXF_LAYER_NAME_CHARS];
    int16_t colour;       // absolute value of the layer's colour number
    int16_t host_index;   // given by the host, 0 until then
    int16_t table_index;  // position in the drawing's layer table
    int16_t line_style;   // host line style, 0 when none matched
    int16_t on;           // 0 for a layer switched off (negative colour)
};
static_assert(sizeof(DXF_LAYER) == 522, "layer records are 522 bytes");

// A vertex of the polyline being converted: the point, and the arc that
// leaves it when its bulge is not 0.
struct DXF_VERTEX {
    V_POINT point;
    int16_t arc_flag;
    uint8_t pad26[6];
    V_ARC arc;
};
static_assert(sizeof(DXF_VERTEX) == 136, "vertex records are 136 bytes");

// An edge of a polyface mesh.
struct DXF_EDGE {
    V_POINT start;
    V_POINT end;
};
static_assert(sizeof(DXF_EDGE) == 48, "edge records are 48 bytes");

// A block written as a symbol file: the default path and the path written.
struct DXF_SYMBOL_NAME {
    char default_path[255];
    char written_path[255];
};
static_assert(sizeof(DXF_SYMBOL_NAME) == 510, "symbol-name records are 510 bytes");

struct DXF_LINE_STYLE {
    char16_t name[DXF_STYLE_NAME_CHARS];
    int16_t style;
};

// The import sections of "DWGDXF.CFG".
struct DXF_CONFIG {
    DXF_LINE_STYLE styles[DXF_LINE_STYLES];
    float text_width_ratio;
    int16_t flag_char_layer;
    float max_chord_error;
    float max_angle_error;
    int16_t create_group;
    int16_t create_symbol;
    int16_t overwrite_symbol;
};

struct DXF_IMPORT {
    // A start got past loading the messages: the end has work to do, and a
    // second start is refused.
    bool active;
    // The start answered 0: elements can be delivered.
    bool running;

    int32_t counters[DXF_COUNTERS];
    int16_t error;
    // The text of the error, kept when the end releases the messages.
    char16_t kept_error[512];

    DXF_CONFIG cfg;
    char16_t plugin_dir[DXF_DIR_CHARS];
    char16_t symbol_dir[DXF_DIR_CHARS];
    char drawing_path[DXF_PATH_BYTES];
    char report_path[DXF_PATH_BYTES];

    VLST vertices;  // DXF_VERTEX
    VLST edges;     // DXF_EDGE
    VLST layers;    // DXF_LAYER, "PLVIEW" last
    VLST symbols;   // DXF_SYMBOL_NAME

    V_MATRIX insert_matrix;
    bool insert_identity;  // the insert matrix is the identity
    V_MATRIX translation_matrix;
    V_MATRIX scale_matrix;
    V_MATRIX rotation_matrix;
    V_MATRIX base_matrix;

    // The toolkit's work buffers.
    AdEntHeader* ent_header;
    AdEntData* ent_data;
    AdTableEntry* table_entry;

    AdOpenTable open_drawings;
    bool toolkit_ready;
    AdDwg dwg;
    AdList* list;        // the entity list being read
    int16_t first_list;  // 1 while model space is read, 0 for paper space
    int16_t units_flag;  // 0 millimetres, 1 inches or other units

    AdHeader header;
    int16_t missing_header;
    // The audit's lines, in a private temporary file (gone when closed).
    FILE* audit_file;
    int16_t audit_lines;
    int16_t warnings[DXF_WARNINGS];

    int16_t end_of_entities;
    // Set (to 10) while a dimension's elements come singly; dim_warn says
    // whether the report warns of it (a dimension without points) or not
    // (an ordinate dimension).
    int16_t degenerate_dim;
    bool dim_warn;
    // The work buffers already hold the next entity of the list (a vertex
    // walk stopped on it).
    bool entity_waiting;
    // While a block is written: POINT entities are written (an insertion,
    // not a dimension); the depth of nested blocks; what one expansion has
    // written and visited, against its caps.
    int16_t insertion_mark;
    int16_t block_depth;
    int32_t expansion_elements;
    int64_t expansion_visits;
    uint32_t layer_cursor;
    uint32_t edge_cursor;
    // Colour and line style of the block's layer while a block is written.
    int16_t insert_colour;
    int16_t insert_style;
    char unknown_types[DXF_UNKNOWN_TYPES];
    // The pending sources of aggregates (element records).
    DXF_RECORD_FILE dim_file;
    DXF_RECORD_FILE insert_file;

    ZARO_DIM_HEADER dim_header;
    ZARO_SYM_HEADER sym_header;
};

// The import of this plug-in.
extern DXF_IMPORT dxf;

// Makes the private temporary files (the audit text, the aggregates'
// records): anonymous, gone when closed. Tests may replace it.
typedef FILE* (*DXF_TEMP_FILE_FN)();
extern DXF_TEMP_FILE_FN dxf_temp_file;

// A text of the message catalogue, or the not-available text.
const char16_t* dxf_message(int16_t number);
// Sets the error number.
void dxf_set_error(int16_t number);
