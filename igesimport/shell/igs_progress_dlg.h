// The progress dialog of an interactive run and the road from the worker's
// senders to it: a sender posts the latest state of its control and wakes
// the main thread, which shows it; the worker never waits for the window.
#pragma once
#include <string>

#include "platform/igs/window.h"

struct IgsProgressDialog {
    std::string input_path;
    std::string output_path;
    IgsWindow* owner;   // the main window
};

// Before the worker starts: forgets every posted state and request and
// points the senders at progress_post.
void progress_window_reset();
// The senders' sink: keeps the control's latest position or text. Once the
// import is interrupted, the worker stops here for good.
void progress_post(int control, int message, int position, const char* text);
// The worker's Cancel: the dialog closes at its next turn.
void progress_request_close();

// Dialog procedure of 105 (data: IgsProgressDialog). OK and Cancel (the
// Interrupt button, Enter, Escape, the close box, the worker's request)
// end it with their code.
void progress_dlg_proc(IgsWindow* dlg, int message, int control, void* data);

// Interrupt: the worker stops at its next sender call. Answers whether it
// stopped within the time (seconds).
bool progress_stop_worker(double seconds);
