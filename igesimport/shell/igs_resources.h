// The dialogs of igesimport as resources: controls with their numbers,
// kinds, places and the resource texts (replaced by message texts when a
// dialog opens).
#pragma once
#include "platform/igs/window.h"

// Resource numbers.
constexpr int RES_PROGRESS = 105;
constexpr int RES_PARAMETERS = 107;
constexpr int RES_RESULTS = 108;
constexpr int RES_END_OF_IMPORT = 109;

// A control without a number (frames).
constexpr int IDC_STATIC = -1;

// Parameters (107).
constexpr int IDC_UNVISIBLE = 1001;
constexpr int IDC_DIMENSIONS = 1002;
constexpr int IDC_RESTRICTIONS = 1003;
constexpr int IDC_LAYERS = 1004;
constexpr int IDC_COLORS = 1005;
constexpr int IDC_SURFACES = 1006;
constexpr int IDC_NON_SURFACIC = 1007;
constexpr int IDC_DUPLICATE = 1009;
constexpr int IDC_SCALE = 1013;
constexpr int IDC_RESTRICTION_GROUP = 1015;
constexpr int IDC_REAL = 1016;
constexpr int IDC_PARAMETRIC = 1017;
constexpr int IDC_MODEL = 1018;
constexpr int IDC_DRAWING = 1019;
constexpr int IDC_SCALE_LABEL = 1020;
constexpr int IDC_MODE_GROUP = 1021;

// Progress (105): bars and labels are in igs_progress.h.
constexpr int IDC_LABEL_READING = 1032;
constexpr int IDC_LABEL_SAVING = 1035;

// Results (108).
constexpr int IDC_REPORT_VIEW = 1035;

// End of import (109).
constexpr int IDC_FINISHED = 1036;
constexpr int IDC_EXIT = 1037;
constexpr int IDC_RESULTS = 1038;

extern const IgsDialogTemplate igs_dialog_progress;
extern const IgsDialogTemplate igs_dialog_parameters;
extern const IgsDialogTemplate igs_dialog_results;
extern const IgsDialogTemplate igs_dialog_end_of_import;
