// The Parameters, end-of-import and Results dialogs, their texts, the
// centring of a dialog over its owner and the read-only view of the
// import report. Dialog texts are category-4 messages.
#pragma once
#include <string>

#include "igesimport/iges/igs_driver.h"
#include "platform/igs/filemap.h"
#include "platform/igs/window.h"

// Name of the report's mapping.
constexpr const char* REPORT_MAPPING_NAME = "MAPPED FILE";
// Error box of a report view step: the step's name and the system's error.
constexpr const char* REPORT_ERROR_FORMAT = "Error on %s = %d\n";
constexpr const char* REPORT_ERROR_CAPTION = "Error";

// Sets the texts of dialog 105, 107, 108 or 109 from the message file;
// other numbers do nothing. 105 needs the input and output paths.
void set_dialog_texts(IgsWindow* dlg, int resource, const char* input_path,
                      const char* output_path);

// Places window over the centre of owner (the screen when null), kept
// inside the screen; the size is not changed.
void center_window(IgsWindow* window, const IgsWindow* owner);

// The check mark that shows an option as the import applies it: the
// surface pass runs only for surfaces = 1, the other switches act when
// not 0.
bool option_shown_checked(int control, const ImportOptions& options);
// The scale factor typed into the edit (at most 255 characters read): a
// decimal number, 0.0 when it is none or not finite.
double parse_scale_factor(const std::string& text);

// Dialog procedures. Parameters: data is an IgsParamsDialog, whose options
// it shows and changes at once; it ends with 1 (OK) or 100 (Cancel).
struct IgsParamsDialog {
    ImportOptions* options;
    IgsWindow* owner;          // the main window
};
void params_dlg_proc(IgsWindow* dlg, int message, int control, void* data);
constexpr int PARAMS_CANCELLED = 100;

// End of import and Results: data is an IgsReportDialog.
struct IgsReportDialog {
    std::string output_path;   // the model file; the report is named from it
    IgsWindow* owner;          // the main window
};
void end_dlg_proc(IgsWindow* dlg, int message, int control, void* data);
void results_dlg_proc(IgsWindow* dlg, int message, int control, void* data);

// Runs the Parameters dialog over owner with import_options; its code.
int show_params_dialog(IgsWindow* owner, ImportOptions* options);
// Runs the end-of-import dialog (and from it the Results dialog).
int show_end_dialog(IgsWindow* owner, const std::string& output_path);

// The read-only view of the report: the open file, its mapping and view.
struct ReportView {
    IgsFileMap map;
};
void report_view_init(ReportView* view);
// Maps the report and shows it in the control. A failing step shows the
// error box (no owner) and leaves the control empty; an empty report shows
// an empty view without a box. 1 shown, 0 after an error.
int report_view_open(ReportView* view, const char* report_path, IgsWindow* dlg, int control);
void report_view_close(ReportView* view);
