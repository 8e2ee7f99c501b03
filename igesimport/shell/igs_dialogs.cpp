/*
 * Runs the modal dialogs shown before and after an import and fills their texts from the message
 * file. Each show function puts a request on its stack and passes it as the data pointer; the
 * dialog procedure fills the controls on the init message and then answers commands. The
 * Parameters procedure writes each change straight into the caller's options. The end dialog
 * starts the Results dialog, which maps the report file when it opens and releases it when it is
 * dismissed.
 */
#include "igesimport/shell/igs_dialogs.h"

#include <cstdio>

#include "igesimport/iges/igs_report.h"
#include "igesimport/shell/igs_options.h"
#include "igesimport/shell/igs_progress.h"
#include "igesimport/shell/igs_resources.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/utils.h"
#include "platform/igs/msgbox.h"

namespace {

// Longest scale text read from the edit.
constexpr size_t SCALE_TEXT_CHARS = 255;

struct TextRow {
    int control;   // 0: the caption
    int message;
};

const TextRow kParamsTexts[] = {
    {0, 822},           {IDC_UNVISIBLE, 800},    {IDC_DIMENSIONS, 801},
    {IDC_LAYERS, 802},  {IDC_COLORS, 803},       {IDC_NON_SURFACIC, 804},
    {IDC_MODE_GROUP, 805}, {IDC_MODEL, 806},     {IDC_DRAWING, 807},
    {IDC_SCALE_LABEL, 808}, {IDC_SURFACES, 809}, {IDC_RESTRICTIONS, 810},
    {IDC_RESTRICTION_GROUP, 811}, {IDC_REAL, 812}, {IDC_PARAMETRIC, 813},
    {IDC_DUPLICATE, 814}, {IGS_ID_OK, 815},      {IGS_ID_CANCEL, 816},
};
// Messages 804 and 809 also label controls of the Parameters dialog, and 823, 825 and 826 are
// shared among the tables below, so rewording one message changes several dialogs.
const TextRow kProgressTexts[] = {
    {0, 823}, {PROGRESS_LABEL_CURVES, 804}, {PROGRESS_LABEL_SURFACES, 809}, {IGS_ID_CANCEL, 821}};
const TextRow kResultsTexts[] = {{0, 825}, {IGS_ID_OK, 826}};
const TextRow kEndTexts[] = {{0, 823}, {IDC_FINISHED, 824}, {IDC_RESULTS, 825}, {IDC_EXIT, 826}};
// Formatted with a path: the labels of reading and saving.
constexpr int MSG_READING = 817;
constexpr int MSG_SAVING = 820;

// The row count is deduced from the array, so a table can grow without any other edit. The buffer
// starts as an empty string for each row, so no text carries over from the row before.
template <int N>
void set_texts(IgsWindow* dlg, const TextRow (&rows)[N])
{
    for (const TextRow& r : rows) {
        char text[MES_BUFFER] = "";
        mes_text(MES_CAT_TEXT, r.message, text);
        igs_item_set_text(dlg, r.control, text);
    }
}

// A null path is formatted as an empty string, because the message is filled in with a string
// argument.
void set_formatted(IgsWindow* dlg, int control, int message, const char* path)
{
    char text[MES_PRINT_CHARS + 1];
    mes_format(text, sizeof text, message, path ? path : "");
    igs_item_set_text(dlg, control, text);
}

// The surface pass runs only for exactly 1; every other switch acts when
// not 0.
bool surfaces_on(const ImportOptions& o)
{
    return o.surfaces == 1;
}

// Covers only the controls that depend on the restrictions switch. IDC_RESTRICTIONS itself is left
// out, since it depends on the surfaces switch and the callers set it separately.
void enable_restriction_controls(IgsWindow* dlg, bool on)
{
    for (int id : {IDC_RESTRICTION_GROUP, IDC_REAL, IDC_PARAMETRIC, IDC_DUPLICATE})
        igs_item_enable(dlg, id, on);
}

int16_t state_of(IgsWindow* dlg, int id)
{
    return igs_item_checked(dlg, id) ? 1 : 0;
}

}  // namespace

void set_dialog_texts(IgsWindow* dlg, int resource, const char* input_path,
                      const char* output_path)
{
    switch (resource) {
    case RES_PROGRESS:
        set_texts(dlg, kProgressTexts);
        set_formatted(dlg, IDC_LABEL_READING, MSG_READING, input_path);
        set_formatted(dlg, IDC_LABEL_SAVING, MSG_SAVING, output_path);
        break;
    case RES_PARAMETERS:
        set_texts(dlg, kParamsTexts);
        break;
    case RES_RESULTS:
        set_texts(dlg, kResultsTexts);
        break;
    case RES_END_OF_IMPORT:
        set_texts(dlg, kEndTexts);
        break;
    default:
        break;
    }
}

// Centres first, then shifts the window back inside the screen. On a screen 1000 wide, an owner at
// x 900 with width 200 and a dialog 300 wide give 900 + (200 - 300) / 2 = 850; the right edge
// would be 1150, so x becomes 1000 - 300 = 700.
void center_window(IgsWindow* window, const IgsWindow* owner)
{
    int sw = 0, sh = 0;
    igs_screen_size(window, &sw, &sh);
    const IgsRect r = igs_window_rect(window);
    const IgsRect o = owner ? igs_window_rect(owner) : IgsRect{0, 0, sw, sh};
    int x = o.x + (o.w - r.w) / 2;
    int y = o.y + (o.h - r.h) / 2;
    if (x < 0) x = 0;
    else if (x + r.w > sw) x = sw - r.w;
    if (y < 0) y = 0;
    else if (y + r.h > sh) y = sh - r.h;
    igs_window_move(window, x, y);
}

// The paired buttons test the same field in opposite ways, so exactly one of each pair is checked:
// drawing_mode 0 checks IDC_MODEL, any other value checks IDC_DRAWING. A surfaces value of 2 shows
// as unchecked, because only 1 turns the pass on.
bool option_shown_checked(int control, const ImportOptions& o)
{
    switch (control) {
    case IDC_UNVISIBLE: return o.unvisible_entities != 0;
    case IDC_DIMENSIONS: return o.dimensions != 0;
    case IDC_RESTRICTIONS: return o.restrictions != 0;
    case IDC_LAYERS: return o.layers != 0;
    case IDC_COLORS: return o.colors != 0;
    case IDC_SURFACES: return surfaces_on(o);
    case IDC_NON_SURFACIC: return o.non_surfacic_entities != 0;
    case IDC_DUPLICATE: return o.duplicate_restrictions != 0;
    case IDC_DRAWING: return o.drawing_mode != 0;
    case IDC_MODEL: return o.drawing_mode == 0;
    case IDC_PARAMETRIC: return o.parametric_restrictions != 0;
    case IDC_REAL: return o.parametric_restrictions == 0;
    default: return false;
    }
}

double parse_scale_factor(const std::string& text)
{
    return par_parse_number(text.substr(0, SCALE_TEXT_CHARS).c_str());
}

// Options change as soon as a control is used, not on OK. Cancel restores nothing; it only ends
// the dialog with a different code, which the caller has to test.
void params_dlg_proc(IgsWindow* dlg, int message, int control, void* data)
{
    const IgsParamsDialog* req = static_cast<const IgsParamsDialog*>(data);
    ImportOptions* o = req->options;
    if (message == IGS_DLG_INIT) {
        set_dialog_texts(dlg, RES_PARAMETERS, nullptr, nullptr);
        center_window(dlg, req->owner);
        for (int id : {IDC_UNVISIBLE, IDC_DIMENSIONS, IDC_LAYERS, IDC_COLORS, IDC_NON_SURFACIC,
                       IDC_SURFACES, IDC_RESTRICTIONS, IDC_DUPLICATE, IDC_MODEL, IDC_DRAWING,
                       IDC_REAL, IDC_PARAMETRIC})
            igs_item_set_check(dlg, id, option_shown_checked(id, *o));
        if (!surfaces_on(*o)) {
            igs_item_enable(dlg, IDC_RESTRICTIONS, false);
            enable_restriction_controls(dlg, false);
        }
        char scale[64];
        // Six significant digits are shown, so a factor of 0.12345678 appears as 0.123457.
        std::snprintf(scale, sizeof scale, "%g", o->scale_factor);
        igs_item_set_text(dlg, IDC_SCALE, scale);
        return;
    }
    if (message != IGS_DLG_COMMAND) return;
    switch (control) {
    case IGS_ID_OK:
        igs_dialog_end(dlg, IGS_ID_OK);
        break;
    case IGS_ID_CANCEL:
        igs_dialog_end(dlg, PARAMS_CANCELLED);
        break;
    case IDC_UNVISIBLE: o->unvisible_entities = state_of(dlg, control); break;
    case IDC_DIMENSIONS: o->dimensions = state_of(dlg, control); break;
    case IDC_LAYERS: o->layers = state_of(dlg, control); break;
    case IDC_COLORS: o->colors = state_of(dlg, control); break;
    case IDC_NON_SURFACIC: o->non_surfacic_entities = state_of(dlg, control); break;
    case IDC_DUPLICATE: o->duplicate_restrictions = state_of(dlg, control); break;
    case IDC_RESTRICTIONS:
        o->restrictions = state_of(dlg, control);
        enable_restriction_controls(dlg, o->restrictions != 0);
        break;
    // The option is stored before surfaces_on reads it. Clearing the box disables the restriction
    // controls but leaves o->restrictions as it was, so ticking it again brings them back in their
    // former state.
    case IDC_SURFACES:
        o->surfaces = state_of(dlg, control);
        igs_item_enable(dlg, IDC_RESTRICTIONS, surfaces_on(*o));
        enable_restriction_controls(dlg, surfaces_on(*o) && o->restrictions != 0);
        break;
    case IDC_SCALE:
        o->scale_factor = parse_scale_factor(igs_item_text(dlg, IDC_SCALE));
        break;
    case IDC_REAL:
    case IDC_PARAMETRIC:
        // Whichever button of the pair was used, the state of IDC_PARAMETRIC alone decides: 1 when
        // it is checked, 0 when IDC_REAL is.
        o->parametric_restrictions = state_of(dlg, IDC_PARAMETRIC);
        break;
    case IDC_MODEL:
    case IDC_DRAWING:
        o->drawing_mode = state_of(dlg, IDC_DRAWING);
        break;
    default:
        break;
    }
}

namespace {

// Handed to results_dlg_proc as its data; it joins the caller's request with the view that must
// stay open as long as the dialog does.
struct ResultsState {
    const IgsReportDialog* request;
    ReportView view;
};

}  // namespace

int show_params_dialog(IgsWindow* owner, ImportOptions* options)
{
    IgsParamsDialog req{options, owner};
    return igs_dialog_run(&igs_dialog_parameters, owner, params_dlg_proc, &req);
}

void end_dlg_proc(IgsWindow* dlg, int message, int control, void* data)
{
    const IgsReportDialog* req = static_cast<const IgsReportDialog*>(data);
    if (message == IGS_DLG_INIT) {
        set_dialog_texts(dlg, RES_END_OF_IMPORT, nullptr, nullptr);
        center_window(dlg, req->owner);
        const std::string report = report_file_name(req->output_path.c_str());
        // Without a regular report file there is nothing to map, so the Results button is
        // disabled.
        if (!is_regular_file(report.c_str())) igs_item_enable(dlg, IDC_RESULTS, false);
        return;
    }
    if (message != IGS_DLG_COMMAND) return;
    if (control == IDC_RESULTS) {
        // Told to end first, so that it goes when the Results dialog closes.
        igs_dialog_end(dlg, IDC_RESULTS);
        // The state lives on this stack frame, which is enough because igs_dialog_run returns only
        // once the Results dialog has ended. The main window is the owner, as the end dialog is
        // already on its way out.
        ResultsState st{req, {}};
        igs_dialog_run(&igs_dialog_results, req->owner, results_dlg_proc, &st);
    } else if (control == IDC_EXIT || control == IGS_ID_CANCEL) {
        // The close box and Escape leave as Exit does.
        igs_dialog_end(dlg, IDC_EXIT);
    }
}

// The data is a ResultsState, not the bare IgsReportDialog that end_dlg_proc receives. The view is
// initialised before it is opened, and both ways of leaving close it, including after a failed
// open.
void results_dlg_proc(IgsWindow* dlg, int message, int control, void* data)
{
    ResultsState* st = static_cast<ResultsState*>(data);
    if (message == IGS_DLG_INIT) {
        report_view_init(&st->view);
        set_dialog_texts(dlg, RES_RESULTS, nullptr, nullptr);
        center_window(dlg, st->request->owner);
        const std::string report = report_file_name(st->request->output_path.c_str());
        report_view_open(&st->view, report.c_str(), dlg, IDC_REPORT_VIEW);
        return;
    }
    if (message == IGS_DLG_COMMAND && (control == IGS_ID_OK || control == IGS_ID_CANCEL)) {
        igs_dialog_end(dlg, control);
        report_view_close(&st->view);
    }
}

int show_end_dialog(IgsWindow* owner, const std::string& output_path)
{
    IgsReportDialog req{output_path, owner};
    return igs_dialog_run(&igs_dialog_end_of_import, owner, end_dlg_proc, &req);
}

void report_view_init(ReportView* view)
{
    igs_map_init(&view->map);
}

namespace {

void report_error(const char* step, int error)
{
    char text[MES_BOX_CHARS + 1];
    std::snprintf(text, sizeof text, REPORT_ERROR_FORMAT, step, error);
    igs_message_box(text, REPORT_ERROR_CAPTION, IGS_MB_OK);
}

}  // namespace

// Runs open, mapping and view in that order and stops at the first error. Nothing is released here
// on failure: what was already opened stays in view->map until report_view_close.
int report_view_open(ReportView* view, const char* report_path, IgsWindow* dlg, int control)
{
    // Cleared before the first step, so that every early return leaves an empty control.
    igs_item_set_text(dlg, control, "");
    int e = igs_map_open_file(&view->map, report_path);
    if (e != 0) {
        report_error(IGS_MAP_STEP_OPEN, e);
        return 0;
    }
    // An empty file cannot be mapped: its view is simply empty.
    if (view->map.size == 0) return 1;
    e = igs_map_create_mapping(&view->map, REPORT_MAPPING_NAME);
    if (e != 0) {
        report_error(IGS_MAP_STEP_MAPPING, e);
        return 0;
    }
    e = igs_map_view(&view->map);
    if (e != 0) {
        report_error(IGS_MAP_STEP_VIEW, e);
        return 0;
    }
    // The length is passed explicitly because a mapped file need not end with a null character.
    igs_item_set_text_n(dlg, control, view->map.view, static_cast<size_t>(view->map.size));
    return 1;
}

void report_view_close(ReportView* view)
{
    igs_map_close(&view->map);
}
