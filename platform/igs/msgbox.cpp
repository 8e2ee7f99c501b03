/*
 * Keeps one process-wide handler in an atomic, so that one thread can raise a box while another
 * swaps the handler.
 */
#include "platform/igs/msgbox.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/igs/charset.h"

namespace {

std::atomic<IgsMessageBoxFn> g_handler{nullptr};

// One line for the console: control characters become blanks.
void append_line(std::string& out, const char* text) {
    std::string line = igs_cp1252_to_utf8(text, std::strlen(text), true);
    for (char& c : line)
        if (c == '\n' || c == '\t') c = ' ';
    out += line;
}

}  // namespace

IgsMessageBoxFn igs_set_message_box_handler(IgsMessageBoxFn fn) {
    return g_handler.exchange(fn);
}

int igs_message_box(const char* text, const char* caption, unsigned style) {
    // Loaded once into a local: a handler reset to null between the test and the call cannot be
    // called.
    IgsMessageBoxFn fn = g_handler.load();
    if (!fn) fn = igs_message_box_stderr;
    return fn(text ? text : "", caption ? caption : "", style);
}

int igs_message_box_stderr(const char* text, const char* caption, unsigned style) {
    std::string line;
    append_line(line, caption ? caption : "");
    line += ": ";
    append_line(line, text ? text : "");
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // The low four bits pick the buttons, the icon sits above them: 0x34 (yes/no with a warning)
    // masks to 0x04 and answers 6.
    const unsigned kButtonMask = 0x0Fu;
    return (style & kButtonMask) == IGS_MB_YESNO ? IGS_IDYES : IGS_IDOK;
}
