// Message boxes of igesimport. One settable handler shows every box; the
// program shell installs a windowed one in an interactive run. Until then,
// and in batch runs, the default writes caption and text as one line to
// standard error and returns at once: nothing ever waits for a click.
#pragma once

// Style bits and answers, valued as the Windows message-box constants.
constexpr unsigned IGS_MB_OK = 0x00u;
constexpr unsigned IGS_MB_YESNO = 0x04u;
constexpr unsigned IGS_MB_ICONSTOP = 0x10u;   // also the error icon
constexpr unsigned IGS_MB_ICONERROR = 0x10u;
constexpr unsigned IGS_MB_ICONQUESTION = 0x20u;
constexpr unsigned IGS_MB_ICONWARNING = 0x30u;
constexpr unsigned IGS_MB_ICONINFORMATION = 0x40u;
constexpr int IGS_IDOK = 1;
constexpr int IGS_IDYES = 6;
constexpr int IGS_IDNO = 7;

// text and caption are in the Windows character set (code page 1252).
typedef int (*IgsMessageBoxFn)(const char* text, const char* caption, unsigned style);

// Installs the handler; null restores the default. Returns the previous one.
IgsMessageBoxFn igs_set_message_box_handler(IgsMessageBoxFn fn);

// Shows a box through the current handler and returns its answer.
int igs_message_box(const char* text, const char* caption, unsigned style);

// The default handler: "caption: text" as one line (control characters
// turned into blanks, code page 1252 re-encoded as UTF-8) on standard error.
// Answers IGS_IDOK, or IGS_IDYES for a yes/no box.
int igs_message_box_stderr(const char* text, const char* caption, unsigned style);
