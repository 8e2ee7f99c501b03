/*
 * Turns one IGES file into a model file. igs_convert_file reads the entity list, indexes it,
 * gathers the drawing, view and subfigure tables and then walks the list once per pass. In a pass
 * the dispatch table picks the row for an entity's type and form, prepare fills an IgsPrepared,
 * and the row's converter or the annotation step makes database elements from it. Progress, tables
 * and the list head sit in the global igs_run, so conversions cannot overlap. Geometry converters
 * have to be registered before the conversion, because entities of a row without one are merely
 * counted.
 */
#include "igesimport/iges/igs_driver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "igesimport/iges/igs_annot.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/iges/igs_report.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

ImportOptions import_options;
double igs_base_tolerance = IGS_BASE_TOL;
IgsProgressSenders igs_progress;
IgsRun igs_run;
int32_t igs_unconverted_count = 0;
// The hooks are optional: igs_convert_file tests each for null and then skips its step. The split
// hook gets the head by value, so it can link new entities in behind the first one, but the first
// one has to stay the head.
void (*igs_hook_split_curves)(IgesEntity* head) = nullptr;
void (*igs_hook_bake_matrices)(IgesEntity* head) = nullptr;
void (*igs_hook_free_work)() = nullptr;
void (*igs_hook_surfaces_start)(IgesEntity* head) = nullptr;

namespace {

// IGES types the driver looks at itself.
constexpr int32_t T_COPIOUS = 106;
constexpr int32_t IGS_TYPE_BSPLINE = 126;
constexpr int32_t T_PLANE = 108;
constexpr int32_t T_GENERAL_NOTE = 212;
constexpr int32_t T_LEADER = 214;
constexpr int32_t T_SUBFIGURE = 308;
constexpr int32_t T_NETWORK_SUBFIGURE = 320;
constexpr int32_t T_ASSOCIATIVITY = 402;
constexpr int32_t T_DRAWING = 404;
constexpr int32_t T_PROPERTY = 406;
constexpr int32_t T_VIEW = 410;
constexpr int32_t FORM_DEFINITION_LEVELS = 1;
constexpr int32_t FORM_SINGLE_PARENT = 9;

// Console and status messages.
constexpr int M_READING = 35;
constexpr int M_CONVERTING = 36;
constexpr int M_AUTHOR = 40;
constexpr int M_ORGANISATION = 41;
constexpr int M_START = 42;
constexpr int M_DATE = 43;
constexpr int M_VERSION = 44;
constexpr int M_UNITS = 45;
constexpr int M_UNITS_OTHER = 46;
constexpr int M_UNITS_INCH = 47;
constexpr int M_CLAMPED = 60;
// A row with this message still moves the bar but leaves the status line as it was, because
// show_status returns at once.
constexpr int M_NONE = -1;
constexpr int M_DETAILS = 456;
// Error boxes of a file that holds nothing to convert or lacks data.
constexpr int E_NO_DATA = 3;
constexpr int E_DAMAGED = 4;
constexpr int E_NO_ENTITY = 5;

constexpr const char* TAG_LABEL = "igs_entity";
constexpr int SPINNER_PERIOD = 10;
constexpr int FULL_BAR = 100;
constexpr int LEVEL_FIRST = 1;
constexpr int LEVEL_LAST = 999;
constexpr double EXTENT = 100.0;

// IGES colours 1 to 8 (black, red, green, blue, yellow, magenta, cyan,
// white) as header colours.
constexpr uint8_t kColourMap[8] = {1, 4, 10, 12, 8, 30, 26, 2};

// Both ends of a form range are inclusive, so these bounds take every form, negative ones too.
constexpr int32_t ANY_LO = INT32_MIN;
constexpr int32_t ANY_HI = INT32_MAX;

// Every (type, forms) that a pass handles. Converters of the geometry
// conversion register themselves; an annotation row names the converter
// of its members and the kind of its Dimension.
const IgsDispatchRow kRows[] = {
    {IGS_PASS_CURVES, 100, ANY_LO, ANY_HI, 63, false, false, pass1_arc},
    {IGS_PASS_CURVES, 104, ANY_LO, ANY_HI, 66, false, false, nullptr},
    {IGS_PASS_CURVES, T_COPIOUS, ANY_LO, IGS_COPIOUS_LAST_CURVE_FORM, 70, false, false,
     pass1_copious},
    {IGS_PASS_CURVES, T_COPIOUS, 20, 21, 88, true, false, nullptr, centre_line, IGS_DIM_GENERAL},
    {IGS_PASS_CURVES, T_COPIOUS, 22, ANY_HI, M_NONE, true, true, nullptr},
    {IGS_PASS_CURVES, 110, ANY_LO, ANY_HI, 62, false, false, pass1_line},
    {IGS_PASS_CURVES, 112, ANY_LO, ANY_HI, 67, false, false, nullptr},
    {IGS_PASS_CURVES, 116, ANY_LO, ANY_HI, 61, false, false, pass1_point},
    {IGS_PASS_CURVES, 126, ANY_LO, ANY_HI, 69, false, false, pass1_bspline},
    {IGS_PASS_CURVES, 130, ANY_LO, ANY_HI, 69, false, false, nullptr},
    {IGS_PASS_CURVES, 202, ANY_LO, ANY_HI, 86, true, false, nullptr, angular_dimension, IGS_DIM_ANGULAR},
    {IGS_PASS_CURVES, 206, ANY_LO, ANY_HI, 89, true, false, nullptr, diameter_dimension, IGS_DIM_GENERAL},
    {IGS_PASS_CURVES, 208, ANY_LO, ANY_HI, 90, true, true, nullptr},
    {IGS_PASS_CURVES, 210, ANY_LO, ANY_HI, 91, true, false, nullptr, label_dimension, IGS_DIM_GENERAL},
    {IGS_PASS_CURVES, T_GENERAL_NOTE, ANY_LO, ANY_HI, 92, true, false, nullptr, note_dimension, IGS_DIM_NOTE},
    {IGS_PASS_CURVES, 213, ANY_LO, ANY_HI, 92, true, true, nullptr},
    {IGS_PASS_CURVES, T_LEADER, ANY_LO, ANY_HI, 93, true, false, nullptr, leader_dimension, IGS_DIM_GENERAL},
    {IGS_PASS_CURVES, 216, ANY_LO, ANY_HI, 94, true, false, nullptr, linear_dimension, IGS_DIM_LINEAR},
    {IGS_PASS_CURVES, 218, ANY_LO, ANY_HI, 95, true, false, nullptr, ordinate_dimension, IGS_DIM_LINEAR},
    {IGS_PASS_CURVES, 220, ANY_LO, ANY_HI, 96, true, false, nullptr, point_dimension, IGS_DIM_GENERAL},
    {IGS_PASS_CURVES, 222, ANY_LO, ANY_HI, 97, true, false, nullptr, radius_dimension, IGS_DIM_RADIUS},
    {IGS_PASS_CURVES, 228, ANY_LO, ANY_HI, 98, true, false, nullptr, symbol_dimension, IGS_DIM_GENERAL},
    {IGS_PASS_CURVES, IGS_BSPLINE_SPLIT, ANY_LO, ANY_HI, M_NONE, false, false,
     pass1_split_curve},
    {IGS_PASS_CURVES, IGS_POINTS_SPLIT, ANY_LO, ANY_HI, M_NONE, false, false,
     pass1_split_points},
    {IGS_PASS_CURVES, IGS_POINTS_CURVE, ANY_LO, ANY_HI, 64, false, false, pass1_points_curve},
    {IGS_PASS_NOTES, T_GENERAL_NOTE, ANY_LO, ANY_HI, 99, true, false, nullptr, note_dimension, IGS_DIM_NOTE},
    {IGS_PASS_SURFACES, 108, ANY_LO, ANY_HI, 77, false, false, nullptr},
    {IGS_PASS_SURFACES, 114, ANY_LO, ANY_HI, 71, false, false, nullptr},
    {IGS_PASS_SURFACES, 118, ANY_LO, ANY_HI, 75, false, false, nullptr},
    {IGS_PASS_SURFACES, 120, ANY_LO, ANY_HI, 78, false, false, nullptr},
    {IGS_PASS_SURFACES, 122, ANY_LO, ANY_HI, 76, false, false, nullptr},
    {IGS_PASS_SURFACES, 128, ANY_LO, ANY_HI, 73, false, false, nullptr},
    {IGS_PASS_SURFACES, 190, ANY_LO, ANY_HI, 77, false, false, nullptr},
    {IGS_PASS_SURFACES, 192, ANY_LO, ANY_HI, 88, false, false, nullptr},
    {IGS_PASS_SURFACES, 194, ANY_LO, ANY_HI, 386, false, false, nullptr},
    {IGS_PASS_SURFACES, 196, ANY_LO, ANY_HI, 387, false, false, nullptr},
    {IGS_PASS_SURFACES, 198, ANY_LO, ANY_HI, 388, false, false, nullptr},
    {IGS_PASS_SURFACES, T_ASSOCIATIVITY, FORM_SINGLE_PARENT, FORM_SINGLE_PARENT, 77, false, false,
     nullptr},
    {IGS_PASS_SURFACES, IGS_SURFACE_SPLIT, ANY_LO, ANY_HI, 74, false, false, nullptr},
};
constexpr size_t ROW_COUNT = sizeof kRows / sizeof kRows[0];
// Working copy of kRows: igs_dispatch_register writes converters into it, and igs_dispatch_reset
// restores it from the constant table.
IgsDispatchRow g_rows[ROW_COUNT];
bool g_rows_ready = false;

// Types counted in the curve and surface totals of the progress.
const int32_t kCurveTypes[] = {100, 104, 106, 110, 112, 116, 126, 130, 202, 206, 208, 210,
                               212, 213, 214, 216, 218, 220, 222, 228, IGS_BSPLINE_SPLIT,
                               IGS_POINTS_SPLIT, IGS_POINTS_CURVE};
// Type 402 is not listed because only its form 9 counts as a surface; count_totals tests that case
// by itself.
const int32_t kSurfaceTypes[] = {108, 114, 118, 120, 122, 128, 190, 192, 194, 196, 198,
                                 IGS_SURFACE_SPLIT};

bool in_list(int32_t type, const int32_t* list, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (list[k] == type) return true;
    return false;
}

void ensure_rows()
{
    // The table is filled on first use, so converters can be registered before the first
    // conversion. Filling it again here would wipe them.
    if (!g_rows_ready) igs_dispatch_reset();
}

bool has_lists(const IgesEntity* e)
{
    // An entity whose lists are both gone has nothing left to convert, so releasing them is how
    // one step keeps a later pass from taking the entity again.
    return e->params || e->second;
}

int percent(int32_t item, int32_t total)
{
    // An empty total counts as finished, which also avoids a division by zero.
    if (total <= 0) return FULL_BAR;
    // The product is taken in 64 bits because item times 100 can overflow 32 bits. Item 3 of 8
    // gives 300 / 8 = 37, and an item beyond the total is held at 100.
    const long long p = static_cast<long long>(item) * FULL_BAR / total;
    return p > FULL_BAR ? FULL_BAR : static_cast<int>(p);
}

void show_status(int message, const IgsPrepared* prep)
{
    if (message == M_NONE) return;
    const int32_t seq = prep->entity->seq;
    if (igs_progress.status) {
        char text[MES_BOX_CHARS + 1];
        mes_format(text, sizeof text, message, prep->full_name, static_cast<int>(seq));
        igs_progress.status(text);
    }
    mes_print_status(message, prep->full_name, static_cast<int>(seq));
}

void clear_status()
{
    if (igs_progress.status) igs_progress.status("");
    mes_print_status(-1);
}

// One item of a pass: the bar moves to the larger percentage, the label
// shows the item, the status line the entity.
void advance(int32_t* item, int32_t total, int* shown, void (*sender)(int, int, int),
             IgsPrepared* prep, int message)
{
    // run_pass raises the curve total while it runs, so the percentage can fall: item 5 of 10
    // gives 50, item 6 of 13 gives 46, and the bar stays at 50.
    const int p = percent(*item, total);
    if (p > *shown) *shown = p;
    if (sender) sender(*shown, *item, total);
    // The sender has been given the number of the current item, counted from 1; the step to the
    // next comes afterwards.
    ++*item;
    show_status(message, prep);
}

void surface_progress(IgsPrepared* prep, int message)
{
    advance(&igs_run.surface_item, igs_run.surface_total, &igs_run.surface_percent,
            igs_progress.surfaces, prep, message);
}

// Counts an entity whose converter this build does not carry, once.
void count_unconverted(const IgesEntity* e, std::unordered_set<const IgesEntity*>* counted)
{
    // The set is shared by the passes of one conversion, so an entity that comes back in a later
    // pass is not counted twice.
    if (!counted->insert(e).second) return;
    ++igs_unconverted_count;
    // A split curve is a 126 of the file.
    const int32_t type = e->type == IGS_BSPLINE_SPLIT ? IGS_TYPE_BSPLINE : e->type;
    // A type outside the rows of the statistics still raises the total above, but has no row of
    // its own to raise.
    const int32_t row = type - IGS_STAT_FIRST_TYPE;
    if (row >= 0 && row < IGS_STAT_TYPE_ROWS) ++report_unconverted[row];
}

// ------------------------------------------------------------ preparation

}  // namespace

void igs_collect_levels(IgesEntity* e)
{
    // A level of zero or more is a plain level number. A negative one refers to a 406 form 1
    // entity that lists several levels: parameter 1 holds their count and the levels follow from
    // parameter 2.
    if (e->level >= 0) return;
    const IgesEntity* def = igs_entity_by_de(e->level);
    if (!def || def->type != T_PROPERTY || def->form != FORM_DEFINITION_LEVELS || !def->params)
        return;
    int32_t n = 0;
    if (!param_member_count(def->params, 1, 2, 1, &n)) return;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t level = static_cast<int32_t>(param_value(def->params, 2 + k));
        // Repeated levels are dropped, so 3, 7, 3 gives two entries, and a second call for the
        // same entity adds nothing.
        if (!int_list_contains(level, e->level_list)) int_list_add(level, &e->level_list);
    }
}

namespace {

void make_name(const IgesEntity* e, IgsPrepared* prep)
{
    // Leading blanks are skipped. A label that is null or all blank gives way to a name made from
    // the sequence number: entity 17 becomes unlab_17.
    const char* label = e->label;
    while (label && *label == ' ') ++label;
    if (label && *label)
        std::snprintf(prep->full_name, sizeof prep->full_name, "%s", label);
    else
        std::snprintf(prep->full_name, sizeof prep->full_name, "unlab_%d", static_cast<int>(e->seq));
    igs_set_element_name(prep);
}

void prepare(IgesEntity* e, IgsPrepared* prep)
{
    prep->entity = e;
    // These two flags come from tables that must be complete before the first pass.
    // igs_set_curve_attributes uses them to hide the element outside drawing mode.
    prep->sub_figure_member = igs_run.tableau_sub_figure.count(e->seq) != 0;
    prep->drawing_annotation = igs_run.tab_cot_associe.count(e->seq) != 0;
    // The list is built for each preparation, because igs_assign_layers frees it after use.
    igs_collect_levels(e);
    prep->matrix = igs_entity_matrix(e);
    make_name(e, prep);
}

// ------------------------------------------------------------ tables

void collect_drawings(IgesEntity* head)
{
    for (IgesEntity* e = head; e; e = e->next) {
        if (e->type != T_DRAWING || !e->params) continue;
        int32_t n = 0, m = 0;
        // Parameter 1 counts the views, and each takes three values from parameter 2 on: the view
        // and the two values of its origin. Two views stand at 2 and 5, with their origins at 3, 4
        // and at 6, 7.
        if (!param_member_count(e->params, 1, 2, 3, &n)) continue;
        for (int32_t k = 0; k < n; ++k) {
            IgesEntity* view = igs_entity_by_de(static_cast<int32_t>(param_value(e->params, 2 + 3 * k)));
            if (!view || view->type != T_VIEW) continue;
            const double origin[2] = {param_value(e->params, 3 + 3 * k),
                                      param_value(e->params, 4 + 3 * k)};
            // An earlier drawing may have placed this view already. Its list is freed before the
            // new one is stored, so the last drawing that names a view decides its origin.
            param_list_free(&view->second);
            view->second = param_list_make(origin, 2);
        }
        // The annotation count follows the view triples: with two views it stands at 3 * 2 + 2 =
        // 8, and the annotations start at 9.
        const int32_t at = 3 * n + 2;
        if (!param_member_count(e->params, at, at + 1, 1, &m)) continue;
        for (int32_t k = 0; k < m; ++k)
            igs_run.tab_cot_associe.insert(static_cast<int32_t>(param_value(e->params, at + 1 + k)));
    }
}

void collect_views_and_subfigures(IgesEntity* head)
{
    for (IgesEntity* e = head; e; e = e->next) {
        if (e->type == T_VIEW) {
            igs_run.tableau_view.push_back(e->seq);
            // A view placed by a drawing has its origin by now, which is why collect_drawings has
            // to run first. The remaining views get the origin 0, 0.
            if (!e->second) {
                const double origin[2] = {0.0, 0.0};
                e->second = param_list_make(origin, 2);
            }
        } else if ((e->type == T_SUBFIGURE || e->type == T_NETWORK_SUBFIGURE) && e->params) {
            int32_t n = 0;
            // Parameter 2 holds the member count and the members start at 3. Without a usable
            // count the subfigure adds no members to the table.
            if (!param_member_count(e->params, 2, 3, 1, &n)) continue;
            for (int32_t k = 0; k < n; ++k)
                igs_run.tableau_sub_figure.insert(static_cast<int32_t>(param_value(e->params, 3 + k)));
        }
    }
}

void count_totals(const IgesEntity* head)
{
    // Entities are counted by type, whether or not a row applies to them later, so the totals are
    // estimates. The bars are set to full at the end for that reason. The count has to follow the
    // split hook, or the split parts would be left out.
    igs_run.curve_total = igs_run.surface_total = 0;
    for (const IgesEntity* e = head; e; e = e->next) {
        if (in_list(e->type, kCurveTypes, sizeof kCurveTypes / sizeof kCurveTypes[0]))
            ++igs_run.curve_total;
        if (in_list(e->type, kSurfaceTypes, sizeof kSurfaceTypes / sizeof kSurfaceTypes[0]) ||
            (e->type == T_ASSOCIATIVITY && e->form == FORM_SINGLE_PARENT))
            ++igs_run.surface_total;
    }
    igs_run.curve_item = igs_run.surface_item = 1;
    igs_run.curve_percent = igs_run.surface_percent = 0;
}

void clamp_all(IgesEntity* head)
{
    // The clamped values are only reported: nothing waits for a key.
    for (IgesEntity* e = head; e; e = e->next)
        if (!igs_clamp_parameters(e)) {
            // A false answer means that values were clamped. The conversion goes on with the new
            // values.
            mes_print_status(M_CLAMPED, static_cast<int>(e->seq), static_cast<int>(e->type));
            char line[96];
            std::snprintf(line, sizeof line, "igs_convert_file: D%d (type %d) clamped",
                          static_cast<int>(e->seq), static_cast<int>(e->type));
            trace_line(line);
        }
}

// ------------------------------------------------------------ passes

// A converted surface entity gives up its lists, except a plane (a later
// 402 form 9 still reads it) and the 402 itself.
void release_surface_entity(IgesEntity* e)
{
    if (e->type == T_PLANE) {
        // The plane keeps its parameters but gives up its matrix number, so a later reader finds
        // no matrix on it.
        e->matrix = 0;
        return;
    }
    if (e->type == T_ASSOCIATIVITY) return;
    param_list_free(&e->params);
    if (e->label) s_lib_free(e->label, TAG_LABEL);
    // The pointer is cleared so that the later release of the whole entity list does not meet a
    // freed label.
    e->label = nullptr;
}

// Notes and leaders that are physically dependent (subordinate switch 1 or
// 3) are converted as parts of their dimensions, not on their own in pass 1.
constexpr int STATUS_DIGIT_SUBORDINATE = 4;

// The conditions of a dispatch row beyond type and form.
bool row_applies(int pass, const IgsDispatchRow* row, const IgesEntity* e)
{
    if (row->annotation && !import_options.dimensions) return false;
    if (pass == IGS_PASS_CURVES && (e->type == T_GENERAL_NOTE || e->type == T_LEADER)) {
        // The test belongs to the curve pass alone. In the note pass a dependent 212 is accepted,
        // provided that it still has lists, that is, no dimension has used it up.
        const int d = igs_status_digit(e->status, STATUS_DIGIT_SUBORDINATE);
        return d == 0 || d == 2;
    }
    return true;
}

void run_pass(int pass, std::unordered_set<const IgesEntity*>* counted)
{
    for (IgesEntity* e = igs_run.head; e; e = e->next) {
        if (!has_lists(e)) continue;
        // count_totals has counted these already. Each one with lists adds one more here, before
        // the row test, so also when this pass leaves it alone.
        if (pass == IGS_PASS_CURVES && (e->type == T_GENERAL_NOTE || e->type == T_LEADER))
            ++igs_run.curve_total;
        const IgsDispatchRow* row = igs_dispatch_find(pass, e->type, e->form);
        if (!row || !row_applies(pass, row, e)) continue;
        IgsPrepared prep{};
        prepare(e, &prep);
        if (pass == IGS_PASS_SURFACES)
            surface_progress(&prep, row->status_message);
        else
            igs_curve_progress(&prep, row->status_message);
        // The progress step comes before this test, so entities that make nothing still move the
        // bar.
        if (row->nothing) continue;
        // Nothing was registered for this row. The entity is counted and keeps its lists.
        if (!row->fn && !row->members) {
            count_unconverted(e, counted);
            continue;
        }
        // A row with a member converter goes through the annotation step, which turns the members
        // into one Dimension or discards them; other rows call their converter directly.
        const int made = row->members
                             ? igs_annotation_dimension(&prep, row->dimension_kind, row->members)
                             : row->fn(&prep);
        if (made == IGS_NOT_CONVERTED) {
            count_unconverted(e, counted);
            continue;
        }
        // An answer of 0 gets here too: a surface entity that made nothing is released as well and
        // does not count as unconverted.
        if (pass == IGS_PASS_SURFACES) release_surface_entity(e);
    }
}

void end_curve_passes()
{
    // The estimated total may not have been reached, so the bar is closed with the item number
    // equal to the total.
    if (igs_progress.curves) igs_progress.curves(FULL_BAR, igs_run.curve_total, igs_run.curve_total);
    clear_status();
}

void print_global(const IgesGlobal* g)
{
    // Without global data nothing is printed and wkf_limits keeps its values.
    if (!g) return;
    struct {
        int message;
        const char* text;
    } const texts[] = {{M_AUTHOR, g->author},
                       {M_ORGANISATION, g->organisation},
                       {M_START, g->start_text},
                       {M_DATE, g->date}};
    for (const auto& t : texts) {
        // The start text ends with a line end of its own.
        std::string text = t.text ? t.text : "";
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
        if (!text.empty()) mes_print_nl(t.message, text.c_str());
    }
    if (g->iges_version != 0) mes_print_nl(M_VERSION, static_cast<int>(g->iges_version));
    // Coordinates are never scaled: the line says in which unit they are.
    mes_print_nl(M_UNITS);
    if (g->units_flag == IGS_UNITS_INCH)
        mes_print_nl(M_UNITS_INCH);
    else
        mes_print_nl(M_UNITS_OTHER, report_unit_name(g).c_str());
    for (int k = 0; k < 3; ++k) {
        // The limits lie in pairs, low before high, so the six entries become -100, 100 three
        // times. This has to happen before wkf_write_file runs.
        wkf_limits[2 * k] = -EXTENT;
        wkf_limits[2 * k + 1] = EXTENT;
    }
}

// Says once, on standard error (an error box), that the file was empty,
// held no entity, or lacked data that the report lists.
void tell_nothing_read(const char* input_path)
{
    const IgsReadCompleteness& c = igs_read_completeness;
    if (!c.opened) return;   // the reader has said it cannot open the file
    mes_error(c.any_record ? E_NO_ENTITY : E_NO_DATA, input_path);
}

void tell_damage(const std::string& report)
{
    std::vector<std::string> lines = report_damage_lines();
    if (lines.empty()) return;
    // The report lies beside the model: its name is enough, and keeps the
    // line within a box's length.
    const size_t slash = report.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? report : report.substr(slash + 1);
    char details[MES_PRINT_CHARS + 1];
    // The message goes out before the passes, while report_write makes the report after them, so
    // the file named here may not exist yet.
    mes_format(details, sizeof details, M_DETAILS, name.c_str());
    lines.push_back(details);
    std::string text;
    // The separator is left out before the first line, so three lines become "a; b; c" in a single
    // box.
    for (const std::string& l : lines) text += (text.empty() ? "" : "; ") + l;
    mes_error(E_DAMAGED, text.c_str());
}

void saving_progress(int position)
{
    // progress_sink points here during the writing, so the writer need not know whether a sender
    // is set.
    if (igs_progress.saving) igs_progress.saving(position);
}

void reset_run()
{
    igs_run.head = nullptr;
    igs_run.tableau_view.clear();
    igs_run.tableau_sub_figure.clear();
    igs_run.tab_cot_associe.clear();
    igs_unconverted_count = 0;
    report_reset_unconverted();
}

}  // namespace

// ------------------------------------------------------------ dispatch

void igs_dispatch_reset()
{
    // Registered converters are lost with this copy and have to be registered again.
    for (size_t k = 0; k < ROW_COUNT; ++k) g_rows[k] = kRows[k];
    g_rows_ready = true;
}

const IgsDispatchRow* igs_dispatch_find(int pass, int32_t type, int32_t form)
{
    ensure_rows();
    // The first matching row wins, so the order of kRows matters if form ranges of one type
    // overlap. In the surface pass 402 form 9 finds a row, while 402 form 7 finds none and gives
    // null.
    for (size_t k = 0; k < ROW_COUNT; ++k) {
        const IgsDispatchRow& r = g_rows[k];
        if (r.pass == pass && r.type == type && form >= r.form_from && form <= r.form_to)
            return &r;
    }
    return nullptr;
}

int igs_dispatch_register(int pass, int32_t type, int32_t form, IgsConverterFn fn)
{
    ensure_rows();
    // The cast is allowed because the row lies in g_rows, which is not constant. The form merely
    // selects the row: a converter registered for one form of type 128 serves all its forms.
    IgsDispatchRow* row = const_cast<IgsDispatchRow*>(igs_dispatch_find(pass, type, form));
    // A row takes one converter at most, so a second registration answers -1, as does one for an
    // annotation row, a row that makes nothing or an unknown type.
    if (!row || !fn || row->fn || row->members || row->nothing) return -1;
    row->fn = fn;
    return 0;
}

// ------------------------------------------------------------ attributes

void igs_set_element_name(IgsPrepared* prep)
{
    // The element keeps the first 11 characters.
    const size_t n = std::min(std::strlen(prep->full_name), sizeof prep->name - 1);
    // The cut leaves room for the terminator: unlab_123456 has 12 characters and becomes
    // unlab_12345.
    std::memcpy(prep->name, prep->full_name, n);
    prep->name[n] = '\0';
}

int igs_line_style(int32_t font)
{
    if (font == 1) return 0;
    if (font == 2) return 2;
    // Fonts other than 1 and 2 share style 1, including zero and negative values.
    return 1;
}

void igs_map_colour(int32_t colour, ElementHeader* header)
{
    // Colour 2 reads entry 1 of the map and gives 4. Zero, negative values and numbers above 8
    // leave the header's colour as it is.
    if (import_options.colors && colour >= 1 && colour <= 8) header->colour = kColourMap[colour - 1];
}

void igs_assign_layers(IgesEntity* entity, ElementHeader* header)
{
    // Entry 0 of the level list is its length and the levels follow. The list counts only for a
    // negative level; otherwise the entity's own level is the single candidate.
    const bool use_list = entity->level_list && entity->level < 0;
    if (import_options.layers) {
        const int32_t n = use_list ? entity->level_list[0] : 1;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t level = use_list ? entity->level_list[1 + k] : entity->level;
            // Levels outside 1 to 999 are dropped, which also keeps the cast to 16 bits exact: a
            // list of 2 levels, 5 and 1200, adds layer 5 alone.
            if (level >= LEVEL_FIRST && level <= LEVEL_LAST)
                db_Header_Add_Layer(header, static_cast<int16_t>(level));
        }
    }
    // The list is freed even when layers are switched off, so it has to be collected again before
    // another call can use it.
    if (use_list) int_list_free(&entity->level_list);
}

void igs_set_curve_attributes(IgsPrepared* prep, int16_t type, int32_t row, int style,
                              bool param_space_test)
{
    IgesEntity* e = prep->entity;
    // The reset comes before the settings below, which build on the fresh header.
    db_Reset_Header(type, row);
    ElementHeader* h = db_Get_Header(type, row);
    if (!h) return;
    // Only the style bits are replaced; the other flags of the header stay.
    h->flags = (h->flags & ~HDR_STYLE_MASK) |
               ((static_cast<uint32_t>(style) << HDR_STYLE_SHIFT) & HDR_STYLE_MASK);
    igs_map_colour(e->colour, h);
    bool hidden = false;
    if (!import_options.unvisible_entities && igs_status_digit(e->status, 2) == 1) hidden = true;
    if (!import_options.non_surfacic_entities) hidden = true;
    if (!import_options.drawing_mode && (prep->sub_figure_member || prep->drawing_annotation))
        hidden = true;
    // A use flag of 5 marks a curve in the parameter space of a surface. It is tested on request,
    // so a caller can keep such a curve visible.
    if (param_space_test && igs_status_digit(e->status, 6) == 5) hidden = true;
    // Hidden elements are still made and still get their name, layers and row; just their state is
    // 0.
    if (hidden) hdr_set_state(h, 0);
    std::snprintf(h->name, sizeof h->name, "%s", prep->name);
    igs_assign_layers(e, h);
    // The entity remembers its element row, which links it to the element made from it. This is
    // not reached when the header is missing.
    e->element_row = row;
}

void igs_show_status(int status_message, const IgsPrepared* prep)
{
    show_status(status_message, prep);
}

void igs_curve_progress(IgsPrepared* prep, int status_message)
{
    advance(&igs_run.curve_item, igs_run.curve_total, &igs_run.curve_percent, igs_progress.curves,
            prep, status_message);
}

// ------------------------------------------------------------ the import

int16_t igs_convert_file(const char* input_path, const char* output_path)
{
    reset_run();
    ensure_rows();
    igs_base_tolerance = IGS_BASE_TOL;
    console_spinner_reset(SPINNER_PERIOD);
    // The text table has to exist before reading starts; it is freed on both ways out of this
    // function.
    igs_text_table_create(IGS_TEXT_TABLE_ROOM);
    mes_print_nl(M_READING);
    igs_set_read_progress(igs_progress.params);

    IgesGlobal* global = nullptr;
    IgesEntity* head = igs_read_entities(input_path, &global);
    igs_set_read_progress(nullptr);
    if (!head) {
        tell_nothing_read(input_path);
        igs_text_table_free();
        igs_free_global();
        // This return comes before db_Init_Tables, so the database is not reset and neither a
        // report nor a model file is written.
        return IGS_RESULT_NOTHING_READ;
    }
    const std::string report = report_file_name(output_path);

    db_Init_Tables();
    igs_run.head = head;
    // igs_index_entities takes no argument, so the head has to be set before it is called.
    igs_entity_head = head;

    if (igs_hook_split_curves) igs_hook_split_curves(head);
    // Indexing follows the split hook, so that it sees the final list, and comes before
    // collect_drawings, which looks up views by their directory entry.
    igs_index_entities();
    igs_pad_parameters(head);
    tell_damage(report);
    collect_drawings(head);
    collect_views_and_subfigures(head);
    count_totals(head);
    // Matrices are baked before the passes, because prepare reads the matrix of each entity it
    // hands to a converter.
    if (igs_hook_bake_matrices) igs_hook_bake_matrices(head);
    std::fputc('\n', stdout);
    mes_print_nl(M_CONVERTING);
    clamp_all(head);

    std::unordered_set<const IgesEntity*> counted;
    run_pass(IGS_PASS_CURVES, &counted);
    // The note pass waits until the curve pass has ended, since a dimension late in the list may
    // still use a note that stands before it.
    if (import_options.dimensions) run_pass(IGS_PASS_NOTES, &counted);
    end_curve_passes();
    if (import_options.surfaces == 1) {
        if (igs_hook_surfaces_start) igs_hook_surfaces_start(head);
        run_pass(IGS_PASS_SURFACES, &counted);
    }

    // The surface bar is filled even when the surface pass was switched off.
    if (igs_progress.surfaces)
        igs_progress.surfaces(FULL_BAR, igs_run.surface_total, igs_run.surface_total);
    clear_status();
    igs_free_entities(&head);
    // Both head pointers are cleared with the list, so nothing reaches freed entities. The
    // elements already made live on in the database.
    igs_run.head = nullptr;
    igs_entity_head = nullptr;
    igs_find_reset();

    print_global(igs_global);

    igs_text_table_free();
    igs_run.tableau_view.clear();
    igs_run.tableau_sub_figure.clear();
    igs_run.tab_cot_associe.clear();
    igs_free_index();

    // The report needs the final counts and the global data, so it is written after the passes and
    // before igs_free_global.
    report_write(report.c_str(), igs_global);

    igs_free_global();
    if (igs_hook_free_work) igs_hook_free_work();
    igs_free_value_buffer();

    // From here on the database alone is needed; it is compressed before it is written.
    db_Compress();
    progress_sink = saving_progress;
    const int result = wkf_write_file(output_path, 0);
    progress_sink = nullptr;
    if (result == WKF_OK)
        report_append_sizes(input_path, output_path, report.c_str());
    else if (fdescr)
        db_Free_Tables();   // the writer keeps the database when it opened nothing
    saving_progress(FULL_BAR);
    return static_cast<int16_t>(result);
}
