#include "platform/igs/msgbox.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

std::atomic<IgsMessageBoxFn> g_handler{nullptr};

// Code page 1252 at 0x80..0x9F, as Unicode code points (0 where undefined).
const unsigned short kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One line for the console: control characters become blanks.
void append_line(std::string& out, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned c = *p;
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c >= 0x80 && c < 0xA0) {
            unsigned cp = kCp1252High[c - 0x80];
            append_utf8(out, cp ? cp : '?');
        } else {
            append_utf8(out, c);
        }
    }
}

}  // namespace

IgsMessageBoxFn igs_set_message_box_handler(IgsMessageBoxFn fn) {
    return g_handler.exchange(fn);
}

int igs_message_box(const char* text, const char* caption, unsigned style) {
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
    const unsigned kButtonMask = 0x0Fu;
    return (style & kButtonMask) == IGS_MB_YESNO ? IGS_IDYES : IGS_IDOK;
}
