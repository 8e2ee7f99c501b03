// The interactive road of start-up: windows on the main thread, the
// Parameters dialog, the worker, the progress dialog and its end.
#pragma once
#include <string>

#include "platform/igs/filestat.h"

// The process ends with this code when "Interrupt" stops a running import
// (no model file is left; an earlier file of that name stays as it was).
constexpr int IGS_EXIT_INTERRUPTED = 101;
// The model writer's temporary file: the output path with this appended.
constexpr const char* IGS_WKF_TEMP_SUFFIX = ".wkf~";

// Opens the display and makes the hidden main window; message boxes become
// windows. False when there is no display (the run stays batch).
bool create_main_window();
void igs_windows_close();

// From the Parameters dialog to the exit code (the options read and the
// input checked before). Ends the process itself after an interrupt.
int igs_interactive_import();

// What an interrupted import leaves: the writer's temporary file, and an
// output that was not there as before (before_found, before: its status
// when the import started) are removed.
void igs_remove_interrupted_output(const std::string& output_path, bool before_found,
                                   const IgsFileStat& before);
