/*
 * Describes the four dialogs as constant tables. A control row gives kind, number, text, left,
 * top, width, height and radio group; a dialog template at the end ties a table to its resource
 * number, title, size and row count. Dialog code reaches a control by its number, so the number
 * must be unique within its own table but may recur in another, as 1035 does.
 */
#include "igesimport/shell/igs_resources.h"

#include "igesimport/shell/igs_progress.h"

namespace {

// Takes the row count from the array's type, so adding a row needs no other change; a plain
// pointer would not compile.
template <int N>
constexpr int count(const IgsControlTemplate (&)[N])
{
    return N;
}

// Radio groups.
constexpr int GROUP_MODE = 1;
// The two radio pairs carry different numbers to keep Real/Parametric apart from Model/Drawing;
// rows that are not radio buttons carry 0.
constexpr int GROUP_RESTRICTION = 2;

// Bars and changing labels use the senders' numbers, under which show_posted addresses them. Label
// and bar pairs repeat every 48 units (labels at 10, 58, 106, 154), each bar 22 below its label.
// Interrupt carries IGS_ID_CANCEL, the code that also ends the dialog at the worker's request.
const IgsControlTemplate kProgress[] = {
    {IGS_CTL_LABEL, IDC_LABEL_READING, "Reading", 12, 10, 456, 20, 0},
    {IGS_CTL_PROGRESS, PROGRESS_BAR_READING, "", 12, 32, 456, 18, 0},
    {IGS_CTL_LABEL, PROGRESS_LABEL_CURVES, "Curves", 12, 58, 456, 20, 0},
    {IGS_CTL_PROGRESS, PROGRESS_BAR_CURVES, "", 12, 80, 456, 18, 0},
    {IGS_CTL_LABEL, PROGRESS_LABEL_SURFACES, "Surfaces", 12, 106, 456, 20, 0},
    {IGS_CTL_PROGRESS, PROGRESS_BAR_SURFACES, "", 12, 128, 456, 18, 0},
    {IGS_CTL_LABEL, IDC_LABEL_SAVING, "Saving", 12, 154, 456, 20, 0},
    {IGS_CTL_PROGRESS, PROGRESS_BAR_SAVING, "", 12, 176, 456, 18, 0},
    {IGS_CTL_LABEL, PROGRESS_STATUS_LINE, "", 12, 204, 456, 20, 0},
    {IGS_CTL_BUTTON, IGS_ID_CANCEL, "Interrupt", 190, 236, 100, 28, 0},
};

// The left column spans 12 to 262 and the frame 276 to 608, which leaves a margin of 12 in the
// width of 620. The frame has no number of its own, so it carries IDC_STATIC.
const IgsControlTemplate kParameters[] = {
    {IGS_CTL_CHECKBOX, IDC_UNVISIBLE, "Unvisible entities", 12, 12, 250, 22, 0},
    {IGS_CTL_CHECKBOX, IDC_DIMENSIONS, "Dimensions", 12, 36, 250, 22, 0},
    {IGS_CTL_CHECKBOX, IDC_LAYERS, "Layers", 12, 60, 250, 22, 0},
    {IGS_CTL_CHECKBOX, IDC_COLORS, "Colors", 12, 84, 250, 22, 0},
    {IGS_CTL_CHECKBOX, IDC_NON_SURFACIC, "Non surfacic entities", 12, 108, 250, 22, 0},
    {IGS_CTL_GROUPBOX, IDC_MODE_GROUP, "Model/Drawing", 12, 156, 250, 62, 0},
    {IGS_CTL_RADIO, IDC_MODEL, "Model", 24, 164, 226, 22, GROUP_MODE},
    {IGS_CTL_RADIO, IDC_DRAWING, "Drawing", 24, 188, 226, 22, GROUP_MODE},
    {IGS_CTL_LABEL, IDC_SCALE_LABEL, "Scale factor", 12, 232, 120, 24, 0},
    {IGS_CTL_EDIT, IDC_SCALE, "", 136, 232, 126, 24, 0},
    {IGS_CTL_FRAME, IDC_STATIC, "", 276, 12, 332, 244, 0},
    {IGS_CTL_CHECKBOX, IDC_SURFACES, "Surfaces", 288, 20, 308, 22, 0},
    {IGS_CTL_CHECKBOX, IDC_RESTRICTIONS, "Restrictions", 288, 44, 308, 22, 0},
    {IGS_CTL_GROUPBOX, IDC_RESTRICTION_GROUP, "Restriction coordinates", 288, 92, 308, 62, 0},
    {IGS_CTL_RADIO, IDC_REAL, "Real", 300, 100, 284, 22, GROUP_RESTRICTION},
    {IGS_CTL_RADIO, IDC_PARAMETRIC, "Parametric", 300, 124, 284, 22, GROUP_RESTRICTION},
    {IGS_CTL_CHECKBOX, IDC_DUPLICATE, "Duplicate multiple restrictions surfaces", 288, 170, 312, 22,
     0},
    {IGS_CTL_DEFAULT_BUTTON, IGS_ID_OK, "OK", 206, 272, 100, 28, 0},
    {IGS_CTL_BUTTON, IGS_ID_CANCEL, "Cancel", 318, 272, 100, 28, 0},
};

// The view ends at 8 + 440 = 448, 10 above the button; a taller view needs the button and the
// dialog height moved too.
const IgsControlTemplate kResults[] = {
    {IGS_CTL_TEXT_VIEW, IDC_REPORT_VIEW, "", 8, 8, 664, 440, 0},
    {IGS_CTL_DEFAULT_BUTTON, IGS_ID_OK, "OK", 290, 458, 100, 28, 0},
};

// Both buttons have numbers of their own instead of the OK and Cancel codes, so code that handles
// this dialog has to test for IDC_RESULTS and IDC_EXIT.
const IgsControlTemplate kEndOfImport[] = {
    {IGS_CTL_LABEL_CENTERED, IDC_FINISHED, "Computing finished", 12, 16, 296, 24, 0},
    {IGS_CTL_DEFAULT_BUTTON, IDC_RESULTS, "Results", 44, 64, 100, 28, 0},
    {IGS_CTL_BUTTON, IDC_EXIT, "Exit", 176, 64, 100, 28, 0},
};

}  // namespace

// A const object at namespace scope is local to its source file by default; the extern
// declarations in the included header are what let other files use these four.
const IgsDialogTemplate igs_dialog_progress = {RES_PROGRESS, "Import IGES", 480, 276, kProgress,
                                               count(kProgress)};
const IgsDialogTemplate igs_dialog_parameters = {RES_PARAMETERS, "Parameters", 620, 312,
                                                 kParameters, count(kParameters)};
const IgsDialogTemplate igs_dialog_results = {RES_RESULTS, "Results", 680, 496, kResults,
                                              count(kResults)};
const IgsDialogTemplate igs_dialog_end_of_import = {RES_END_OF_IMPORT, "IGES import", 320, 108,
                                                    kEndOfImport, count(kEndOfImport)};
