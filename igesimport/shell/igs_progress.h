// Progress senders of the import: the worker reports to the controls of
// the progress dialog through one control sink that the dialog installs
// when it opens. In batch mode (no sink) nothing is sent.
#pragma once

// Controls of the progress dialog.
constexpr int PROGRESS_BAR_READING = 1000;
constexpr int PROGRESS_BAR_CURVES = 1001;
constexpr int PROGRESS_BAR_SURFACES = 1002;
constexpr int PROGRESS_BAR_SAVING = 1003;
constexpr int PROGRESS_STATUS_LINE = 1030;
constexpr int PROGRESS_LABEL_CURVES = 1033;
constexpr int PROGRESS_LABEL_SURFACES = 1034;
// Label texts (category 4) and the item interval at which a label is
// refreshed even when the bar has not moved.
constexpr int PROGRESS_MSG_CURVES = 818;
constexpr int PROGRESS_MSG_SURFACES = 819;
constexpr int PROGRESS_LABEL_EVERY = 50;

// What a sender asks of a control: the bar's position or a text.
constexpr int PROGRESS_SET_POSITION = 1;
constexpr int PROGRESS_SET_TEXT = 2;

// Delivers one synchronous message to a control of the dialog.
typedef void (*ProgressControlFn)(int control, int message, int position, const char* text);

// Installs the dialog's sink (null: batch, nothing is sent) and forgets the
// cached label formats and the last positions.
void progress_set_dialog(ProgressControlFn sink);

void progress_params(int position);
void progress_curves(int position, int item, int total);
void progress_surfaces(int position, int item, int total);
void progress_saving(int position);
void progress_saving_off(int position);
void progress_status(const char* text);

// Points the driver's progress at these senders.
void progress_install_senders();
