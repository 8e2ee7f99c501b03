// drawexp: the DWG export's state and its operations. One export runs at a
// time per process; the protocol door (drawexp.cpp) owns the one state and
// hands it to these plain functions, which answer the protocol's codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dwgkit/adkit.h"
#include "host/zaro_protocol.h"
#include "zarolib/VLIST.h"
#include "zarolib/v_elem.h"
#include "zarolib/vectors.h"

// Error numbers, as "DWGDXF.MES" numbers its texts.
constexpr int16_t DWGEXP_NO_ERROR = -1;
constexpr int16_t DWGEXP_ERR_TOOLKIT = 1;   // toolkit, drawing or work records
constexpr int16_t DWGEXP_ERR_WRITE = 2;     // a line type not added, the drawing not saved
constexpr int16_t DWGEXP_ERR_CFG_FILE = 4;  // "DWGDXF.CFG" not loaded
constexpr int16_t DWGEXP_ERR_CFG_KEY = 5;   // a section or key missing

// Answers of the layer, view, workplane and palette operations.
constexpr int16_t DWGEXP_TAKEN = 8;
// zaro_ex_send_dim_header.
constexpr int16_t DWGEXP_DIM_TAKEN = 1;

// Units flag.
constexpr int16_t DWGEXP_MILLIMETRES = 0;
constexpr int16_t DWGEXP_INCHES = 1;
constexpr double DWGEXP_MM_PER_METRE = 1000.0;
constexpr double DWGEXP_INCH_PER_METRE = 39.37007874015748;

// Shipped configuration values: a key the file lacks takes these, in every
// export (so nothing depends on what an earlier export read).
constexpr double DWGEXP_ARROW_HEIGHT = 0.003;
constexpr double DWGEXP_ARROW_ANGLE = 15.0;
constexpr double DWGEXP_DIST_TXT_DIMENSION = 0.001;
constexpr int16_t DWGEXP_NUM_DECIMALS = 4;
constexpr int16_t DWGEXP_RELEASE = AD_VER_R12;

// The host's layer as the export keeps it.
constexpr int DWGEXP_LAYER_CHARS = 256;
struct DWGEXP_LAYER {
    char16_t name[DWGEXP_LAYER_CHARS];  // blanks replaced by "_"
    int16_t number;                     // 1 for the first layer sent
    AdHandle handle;                    // its drawing layer, 0 when the table has none of that name
};
constexpr uint32_t DWGEXP_LAYER_GROWTH = 5;

// Line styles of the flag word (bits 8-15) and the line types that carry them.
constexpr int DWGEXP_LINETYPES = 4;

struct DwgExport {
    // Set from a successful start to the free.
    bool running = false;
    int16_t error = DWGEXP_NO_ERROR;
    std::u16string error_text;   // kept when the catalogue goes
    bool cfg_error_unreported = false;
    bool messages_loaded = false;
    bool toolkit_started = false;

    // Start values.
    int16_t units = DWGEXP_MILLIMETRES;
    double to_drawing = DWGEXP_MM_PER_METRE;
    int16_t release = DWGEXP_RELEASE;
    char16_t diameter_char = 0;
    char16_t degree_char = 0;
    double arrow_height = DWGEXP_ARROW_HEIGHT;
    double arrow_angle = DWGEXP_ARROW_ANGLE;
    double dist_txt_dimension = DWGEXP_DIST_TXT_DIMENSION;
    int16_t num_decimals = DWGEXP_NUM_DECIMALS;
    std::u16string path;

    // The drawing and the work records every writer fills in turn.
    AdDwg dwg = 0;
    AdOpenTable open_table{};
    AdList* model_space = nullptr;
    AdHeader* header = nullptr;
    AdEntHeader* ent = nullptr;
    AdEntData* data = nullptr;
    AdTableEntry* entry = nullptr;
    AdHandle continuous = 0;
    AdHandle linetype[DWGEXP_LINETYPES] = {};  // DASHED, DOT, DASHDOT, BORDER

    // Layers of this export.
    VLST layers{};
    bool layers_ready = false;
    int16_t layer_count = 0;

    // Aggregates and dimensions. The counter names the blocks "D1", "D2", ...
    // for the life of the process.
    int32_t dim_counter = 1;
    bool dim_mode = false;
    bool block_open = false;
    AdHandle block = 0;
    AdList* block_list = nullptr;
    ZARO_ELEMENT_ATTR dim_attr{};
    V_VECTOR dim_normal{0.0, 0.0, 0.0};

    // Each entity type's record as the toolkit initialises it, taken once a
    // drawing (the toolkit's defaults do not change within one).
    std::vector<uint8_t> template_ready;
    std::vector<AdEntHeader> template_header;
    std::vector<AdEntData> template_data;

    // Scratch of the writers, kept to spare allocations.
    std::u16string wide;
    std::string ansi;
    std::string narrow;
    std::vector<V_POINT> points;
    std::vector<double> numbers;
};

// ---- start, configuration, units (dwgexp_start.cpp)

int16_t dwgexp_start(DwgExport* x, const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info);
double host_length_to_dwg(const DwgExport* x, double metres);
// The three sections of "DWGDXF.CFG" in the directory (a terminated wide path).
void dwgexp_read_config(DwgExport* x, const char16_t* plugin_dir);
// 1 done, 9 with error 2 when a line type was not added.
int16_t dwgexp_create_linetypes(DwgExport* x);
void dwgexp_set_error(DwgExport* x, int16_t number);
void dwgexp_free_records(DwgExport* x);

// ---- element writers (dwgexp_write.cpp)

int16_t dwgexp_send_element(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
// Writes one element; dim: into the open block with the dimension's record,
// member: an aggregate's (arrowheads, no spline of release 13 held back).
void dwgexp_write(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, bool dim, bool member);
void dwgexp_set_layer_linetype(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, AdEntHeader* hdr);
void dwgexp_write_point(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_POINT* p, bool dim);
void dwgexp_write_line(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_SEGM* s, bool dim);
void dwgexp_write_circle(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_CIRCLE* c, bool dim);
void dwgexp_write_arc(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_ARC* a, bool dim);
void dwgexp_write_text(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_TEXT* t, bool dim);
void dwgexp_write_polyline(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const Polyline* p, bool dim);
void dwgexp_write_spline(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, Spline* s, bool dim);
// Ellipses, elliptical arcs and splines where no SPLINE can be written: a
// POLYLINE within the chord and angle limits of zarotoll.
void dwgexp_write_curve_polyline(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* e, bool dim);

// The record whose properties an entity takes: the dimension's in dimension mode.
const ZARO_ELEMENT_ATTR* dwgexp_chosen_attr(const DwgExport* x, const ZARO_ELEMENT_ATTR* attr, bool dim);
// The entity list a writer adds to: the open block in dimension mode.
AdList* dwgexp_target_list(DwgExport* x, bool dim);
// Type set, header and data initialised; false when there is no drawing.
bool dwgexp_begin_entity(DwgExport* x, int16_t type);
// The work records initialised for the type (the toolkit's defaults).
bool dwgexp_init_entity(DwgExport* x, int16_t type);
// Adds the work records to the list with a new handle the toolkit takes.
void dwgexp_add_to(DwgExport* x, AdList* list);
// Properties from the attribute record, a new handle, added to the list of
// the mode.
void dwgexp_add_entity(DwgExport* x, const ZARO_ELEMENT_ATTR* props, bool dim);
// The entity header's extrusion: the unit direction, when it is not +Z.
void dwgexp_set_extrusion(DwgExport* x, const V_VECTOR* n);
// A length and a point in drawing units.
V_POINT dwgexp_scaled(const DwgExport* x, const V_POINT& p);
void dwgexp_put(double out[3], const V_POINT& p);

// ---- aggregates, dimensions, arrowheads (dwgexp_dim.cpp)

int16_t dwgexp_start_aggregate(DwgExport* x, int16_t kind);
int16_t dwgexp_send_aggregate(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
int16_t dwgexp_end_aggregate(DwgExport* x);
int16_t dwgexp_send_dim_header(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const ZARO_DIM_HEADER* h);
// tip P, direction point Q (host units): writes the SOLID and gives the base
// point that replaces the tip; false (nothing written) when the configured
// angle or the direction gives no arrowhead.
bool dwgexp_arrowhead(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_POINT* tip, const V_POINT* towards,
                      V_POINT* base);
// The arrowheads an aggregate's line or arc carries in its flag word; a
// line's ends move to the arrowheads' bases.
void dwgexp_line_arrows(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_SEGM* s);
void dwgexp_arc_arrows(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_ARC* a);
// Closes an open dimension block (ENDBLK) and leaves the dimension mode.
void dwgexp_close_block(DwgExport* x);

// ---- layers, end, errors (dwgexp_end.cpp)

int16_t dwgexp_send_layer(DwgExport* x, const char16_t* name);
int16_t dwgexp_end(DwgExport* x);
// Releases everything: catalogue, layers, work records, the drawing and the toolkit.
void dwgexp_free(DwgExport* x);
const char16_t* dwgexp_last_error(const DwgExport* x);
