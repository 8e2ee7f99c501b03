// The Korvex import: the state of one import and the operations behind the
// plug-in's protocol door (korveximp.cpp). The start reads the whole drawing
// into a list of entries; the host then takes layers, the palette and the
// elements, which come in five passes over the list: groups, arrowed
// aggregates, dimensions, counted aggregates and single elements.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/zaro_protocol.h"
#include "import/korvex/korvex_format.h"
#include "import/korvex/korvex_list.h"

class V_ELEMENT;

// Error numbers, texts of "korveximp.mes".
constexpr short KXI_ERR_NONE = 0;
constexpr short KXI_ERR_OPEN = 1;
constexpr short KXI_ERR_NOT_KORVEX = 2;
constexpr short KXI_ERR_READ = 3;
constexpr short KXI_ERR_EMPTY = 4;
constexpr short KXI_ERR_LIST = 5;
constexpr short KXI_ERR_NO_MESSAGES = 9999;

// Answer of the start when the entity list cannot be created.
constexpr int16_t KXI_START_NO_LIST = 5;

// One stored record: its position (negative while its geometry is held here,
// positive when it must be read again from the file, 0 once delivered), its
// attribute header and up to 90 bytes of geometry.
constexpr int KXI_GEOMETRY_BYTES = 90;
constexpr int KXI_HELD_MAX = KXI_GEOMETRY_BYTES - 1;  // room for a text's terminator
struct KorvexEntry {
    int32_t pos;
    KorvexAttr attr;
    uint8_t geometry[KXI_GEOMETRY_BYTES];
};
static_assert(sizeof(KorvexEntry) == 104, "a list entry is 104 bytes");
constexpr uint32_t KXI_LIST_GROWTH = 5000;

constexpr int KXI_TEXT_SIZES = 16;
constexpr int KXI_PALETTE_SIZE = 16;
constexpr int KXI_LAYERS = 64;
constexpr int KXI_GROUPS = 64;
// A delivered text: at most 255 characters from the record, and a dimension's
// prefix, value and suffix around them.
constexpr int KXI_TEXT_CHARS = 600;

// What a dimension keeps for the texts of its members.
struct KorvexDimText {
    int sub_kind;           // 1 linear, 2 radius, 3 diameter, 4 angular, 5 and 6 texts
    int decimals;
    bool no_value, no_leading_zero, strip_zeros;
    double value;           // in file units, or degrees for angular dimensions
    double scale;
};

// Room for the text of the last error, kept past the end of the import.
constexpr int KXI_ERROR_TEXT_CHARS = 256;

struct KorvexImport {
    short error;
    char16_t error_text[KXI_ERROR_TEXT_CHARS];
    FILE* stream;
    KorvexFile file;
    KorvexSectionTable table;
    short units;
    double text_sizes[KXI_TEXT_SIZES][2];  // width, height
    uint8_t decimal_separator, prefix_mark, suffix_mark, text_terminator;
    uint16_t palette[KXI_PALETTE_SIZE][3];
    int palette_count, palette_next;
    int16_t layer_map[KXI_LAYERS];
    bool layer_given[KXI_LAYERS];
    uint32_t layer_cursor;
    int last_layer;  // -1 before the first
    KorvexList entries;
    bool list_made;
    bool group_used[KXI_GROUPS];
    V_WORKPLANE workplane;
    // the passes
    int pass;           // 1 to 5; 6 when all are done
    int phase;          // 0 looking for the next opening, 1 inside an aggregate
    uint32_t cursor;
    int group;          // pass 1
    uint32_t member;    // next (or pending) member
    bool first_member;  // pass 2: the opening line is the first member
    uint32_t members_left;
    ZARO_DIM_HEADER dim;
    KorvexDimText dim_text;
    bool dim_open;      // pass 3: members get the dimension text
};

// The drawing's path and the directory of "korveximp.mes".
short korvex_import_start(KorvexImport* s, const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info);
// 0 with a layer's name and on flag; 8 when none is left.
int16_t korvex_import_layer(KorvexImport* s, char16_t* name, int16_t* on);
int16_t korvex_import_set_layer(KorvexImport* s, int16_t index);
int16_t korvex_import_palette(KorvexImport* s, int16_t* index, uint8_t* r, uint8_t* g, uint8_t* b);
int16_t korvex_import_element(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
void korvex_import_end(KorvexImport* s);
const char16_t* korvex_import_last_error(const KorvexImport* s);

// Reading the drawing (the start's steps on an open stream), for the start and
// for the fuzz target: first record, section table, header section, then every
// entity section into the list. 0 or the error number.
short korvex_read_drawing(KorvexImport* s);
// The side files beside the drawing's folder (a path with '/' or '\\').
void korvex_read_side_files(KorvexImport* s, const char16_t* drawing);
// The folder of the side files, cut after the second-to-last separator; false
// when the path has fewer than two separators.
bool korvex_side_folder(const char16_t* drawing, char16_t* folder, size_t size);
