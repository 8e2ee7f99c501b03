// The Korvex export: the state of one export and the operations behind the
// plug-in's protocol door (korvexexp.cpp). The start writes the first record
// and the header; elements are kept in memory, each on the first workplane
// whose plane holds it; the end writes one group per workplane, side by side
// along X, and the file's remaining sections.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/zaro_protocol.h"
#include "import/korvex/korvex_format.h"
#include "import/korvex/korvex_list.h"

class V_ELEMENT;

// Error numbers, texts of "korvexexp.mes".
constexpr short KXE_ERR_NONE = 0;
constexpr short KXE_ERR_OPEN = 1;
constexpr short KXE_ERR_WRITE = 2;
constexpr short KXE_ERR_LIST = 3;
constexpr short KXE_ERR_NO_MESSAGES = 9999;

// Answers beyond the protocol's 0 and 9.
constexpr int16_t KXE_NOT_WRITTEN = 10;
constexpr int16_t KXE_START_NO_LIST = 3;
constexpr int16_t KXE_DIM_HEADER = 1;

constexpr int KXE_WORKPLANES = 16;
constexpr uint32_t KXE_LIST_GROWTH = 5000;
constexpr int KXE_ERROR_TEXT_CHARS = 256;
// A path of 255 characters (the most the file helpers open) with the
// temporary name's "~" and the terminator.
constexpr int KXE_PATH_CHARS = 257;
// Aggregates nest at most this deep; deeper ones are counted only.
constexpr int KXE_NESTING = 64;

// One kept element: its header, Korvex kind and workplane, and its geometry
// in world coordinates and host units.
struct KorvexTextGeometry {
    V_POINT point;
    V_VECTOR dir;
    double angle, angle2, width, height;
    uint32_t chars;   // first character in the character list
    uint16_t length;
};
struct KorvexOut {
    KorvexAttr attr;
    uint8_t kind;
    uint8_t workplane;
    union {
        V_POINT point;
        V_SEGM segm;
        V_CIRCLE circle;
        V_ARC arc;
        KorvexTextGeometry text;
    };
};
static_assert(sizeof(KorvexOut) == 120, "an element list entry is 120 bytes");

struct KorvexExport {
    short error;
    char16_t error_text[KXE_ERROR_TEXT_CHARS];
    bool started;                        // between a good start and the end
    FILE* stream;
    KorvexFile file;
    char16_t path[KXE_PATH_CHARS];
    char16_t temp[KXE_PATH_CHARS];  // the drawing is written here, then renamed
    V_WORKPLANE workplanes[KXE_WORKPLANES];
    int workplane_count;
    KorvexList elements, chars;
    bool lists_made;
    int points;           // points accepted, numbered 1 on
    int group_counter;    // the next group's number; 64 once 63 are used
    int current_group;    // 0 outside a group
    bool arrowed;         // inside a kind-9 aggregate
    int16_t nesting[KXE_NESTING];
    int depth, overflow;
    short units;
};

int16_t korvex_export_start(KorvexExport* s, const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info);
int16_t korvex_export_workplane(KorvexExport* s, const V_WORKPLANE* workplane);
int16_t korvex_export_element(KorvexExport* s, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
int16_t korvex_export_start_aggregate(KorvexExport* s, int16_t kind);
int16_t korvex_export_end_aggregate(KorvexExport* s);
int16_t korvex_export_end(KorvexExport* s);
void korvex_export_free(KorvexExport* s);
const char16_t* korvex_export_last_error(const KorvexExport* s);

// korvex_workplane_of: the first of the workplanes 1 to 16 whose plane holds
// the element (types 1, 2, 4, 5, 14, 20), 0 for none.
int korvex_workplane_of(const KorvexExport* s, const V_ELEMENT* element);
