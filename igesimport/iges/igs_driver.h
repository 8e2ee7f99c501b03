// Conversion driver of igesimport: one whole import on the worker thread.
// Reads the IGES file, prepares the entity list, converts the entities in
// three passes over per-pass dispatch tables, gives every element its name,
// colour, line style, layers and state, writes the IGES import report and
// the WKF model file, and answers the import's result.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/modeldb/db_records.h"

// The eleven settings of one import, in the order of the parameter file.
// Read once at start-up, settled before the worker starts, then only read.
struct ImportOptions {
    int16_t unvisible_entities;
    int16_t dimensions;
    int16_t restrictions;
    int16_t layers;
    int16_t colors;
    int16_t surfaces;
    int16_t non_surfacic_entities;
    int16_t drawing_mode;
    int16_t duplicate_restrictions;
    int16_t parametric_restrictions;
    double scale_factor;
};
extern ImportOptions import_options;

// Results of igs_convert_file besides the model writer's codes (0, 16, 17, 61).
constexpr int16_t IGS_RESULT_DONE = 0;
constexpr int16_t IGS_RESULT_NOTHING_READ = 1;

// Base tolerance of the driver (full circles of pass 1).
constexpr double IGS_BASE_TOL = 1e-4;
extern double igs_base_tolerance;

// Progress of the run, shown by the progress dialog. Each sender may be null
// (batch mode sets none); positions are percentages 0..100.
struct IgsProgressSenders {
    void (*params)(int position);
    void (*curves)(int position, int item, int total);
    void (*surfaces)(int position, int item, int total);
    void (*saving)(int position);
    void (*status)(const char* text);
};
extern IgsProgressSenders igs_progress;

// Run state of the passes, shared with pass 1 and the converters.
struct IgsRun {
    IgesEntity* head;
    std::vector<int32_t> tableau_view;                 // every 410, in list order
    std::unordered_set<int32_t> tableau_sub_figure;    // members of 308 and 320
    std::unordered_set<int32_t> tab_cot_associe;       // annotations listed by 404 drawings
    int32_t curve_item, curve_total;
    int32_t surface_item, surface_total;
    int curve_percent, surface_percent;
};
extern IgsRun igs_run;

// Work of the geometry conversion around the passes: the split of rational
// B-spline curves before the index is built, the matrices of lines and
// points moved into their coordinates before pass 1, and the release of its
// working tables at the end. Null: nothing to do.
extern void (*igs_hook_split_curves)(IgesEntity* head);
extern void (*igs_hook_bake_matrices)(IgesEntity* head);
extern void (*igs_hook_free_work)();
// Called before pass 3 runs (null: nothing), with the list head.
extern void (*igs_hook_surfaces_start)(IgesEntity* head);

// What the preparation of an entity found, read by its conversion.
struct IgsPrepared {
    IgesEntity* entity;
    bool sub_figure_member;
    bool drawing_annotation;
    const double* matrix;                 // 124 parameters or null
    char name[DB_NAME_SIZE];              // the element name, 11 characters
    char full_name[128];                  // for status texts
};

// One row of a pass's dispatch table: a converter for an IGES type and a
// range of forms. Answers the number of elements made (0: nothing).
typedef int (*IgsConverterFn)(IgsPrepared* prep);
constexpr int IGS_PASS_CURVES = 1;
constexpr int IGS_PASS_SURFACES = 3;
constexpr int32_t IGS_ANY_FORM = -1;

constexpr int IGS_PASS_NOTES = 2;

// The converter of an annotation row: it fills the member list of its
// annotation, from which the driver makes one Dimension of the row's kind.
struct IgsMembers;
typedef int (*IgsAnnotationFn)(IgsPrepared* prep, IgsMembers* members);

// The dispatch tables: every (type, forms) that a pass handles, its status
// text (-1 none), whether it is an annotation (run only with the Dimensions
// option), whether it makes nothing by design, and its converter (null:
// not part of this build, the entity is counted as left unconverted). An
// annotation row with a member converter makes a Dimension of its kind.
struct IgsDispatchRow {
    int pass;
    int32_t type;
    int32_t form_from, form_to;
    int status_message;
    bool annotation;
    bool nothing;
    IgsConverterFn fn;
    IgsAnnotationFn members = nullptr;
    uint8_t dimension_kind = 0;
};

// Sets the converter of the row that takes (type, form) in a pass. 0 done;
// -1 when no row takes it or the row has a converter already (duplicates
// are refused).
int igs_dispatch_register(int pass, int32_t type, int32_t form, IgsConverterFn fn);
// The row that takes an entity in a pass, or null.
const IgsDispatchRow* igs_dispatch_find(int pass, int32_t type, int32_t form);
// Back to the converters this build carries (points, lines, arcs and
// copious-data polylines of pass 1).
void igs_dispatch_reset();

// Entities of the last run that had a parameter list but no converter in
// the pass that would have taken them; the report shows them.
extern int32_t igs_unconverted_count;

int16_t igs_convert_file(const char* input_path, const char* output_path);

void igs_assign_layers(IgesEntity* entity, ElementHeader* header);
void igs_map_colour(int32_t colour, ElementHeader* header);

// The attributes of pass 1 and 2 on an element just created: header reset,
// line style, colour, state by the curve rule, name and layers.
// param_space_test adds state 0 for status digit 6 = 5 (curve splines).
void igs_set_curve_attributes(IgsPrepared* prep, int16_t type, int32_t row, int style,
                              bool param_space_test);
// The element name from the full name (a converter may have changed it).
void igs_set_element_name(IgsPrepared* prep);
// Line style of a line font pattern: 1 gives 0, 2 gives 2, others 1.
int igs_line_style(int32_t font);
// Advances the curve counter and shows the status text (4, n) with the
// name and the sequence number.
void igs_curve_progress(IgsPrepared* prep, int status_message);
// Shows the status text (4, n) with the name and the sequence number.
void igs_show_status(int status_message, const IgsPrepared* prep);
// Adds the levels of the entity's 406 level list (a negative level field)
// to its own level list, as the preparation of a pass does.
void igs_collect_levels(IgesEntity* entity);
