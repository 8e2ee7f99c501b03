// Start-up of igesimport: the command line, version mode, and the start of
// an import (message file, parameter file, input check, worker thread) up
// to the process exit code.
#pragma once
#include <string>

#include "igesimport/shell/igs_cmdline.h"

// Creator of the model file and the program's version, 2.34.
constexpr const char* IGS_CREATOR_NAME = "IGS_ZARO";
constexpr int IGS_VERSION_MAJOR = 2;
constexpr int IGS_VERSION_MINOR = 34;

// Exit codes besides the import's results (0 done, 1 nothing read, 16, 17
// and 61 from the model writer).
constexpr int IGS_EXIT_OK = 0;
constexpr int IGS_EXIT_FATAL = 2;          // fatal error box (parameter file, memory)
constexpr int IGS_EXIT_USAGE = 3;          // input or output path missing
constexpr int IGS_EXIT_NO_MESSAGES = 4;    // "interfac.mes" missing or damaged
constexpr int IGS_EXIT_NO_INPUT = 5;       // the input file cannot be opened
constexpr int IGS_EXIT_NO_WORKER = 6;      // the worker thread cannot be started
constexpr int IGS_EXIT_CANCELLED = 100;    // Parameters dialog cancelled

// The whole program: the process's arguments in, its exit code out.
int WinMain(int argc, const char* const* argv);

// Appends the version line to cmd.input (if any); always 0.
int igs_version_mode(const CommandLine& cmd);

// Runs one import as the main window's creation would, with the data files
// of dir (the program's directory, with its trailing separator): answers
// the exit code. cmd must hold both paths. Everything an import needs is
// set up here, the converters' installation included, so that a caller
// other than the program (the whole-conversion fuzz target) converts alike.
int igs_start_import(const CommandLine& cmd, const std::string& dir);

// Body of the worker thread: the import's result.
int import_thread();

// State of the run, kept process-wide for the worker and the dialogs.
extern bool igs_batch;
extern std::string igs_input_path;
extern std::string igs_output_path;

// The program's directory from its module path, with its trailing
// separator; also handed to the message file's lookup.
std::string igs_find_program_dir();
