// Message boxes as windows, for an interactive run: installed as the
// message-box handler once the display is open. A box raised on any thread
// is shown by the main thread; the caller waits for its answer.
#pragma once

int igs_message_box_window(const char* text, const char* caption, unsigned style);
