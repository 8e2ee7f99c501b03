/*
 * Builds a message box out of the dialog layer: the text is wrapped, the box is sized from the
 * wrapped lines, and a template made on the stack runs as a modal dialog. igs_ui_call carries the
 * request to the main thread and waits, so the caller's strings and the Box on its stack stay
 * valid until the answer is back. With no active display, or when the dialog cannot be made, the
 * box goes to standard error.
 */
#include "platform/igs/msgbox_window.h"

#include <string>
#include <vector>

#include "platform/igs/msgbox.h"
#include "platform/igs/window.h"

namespace {

// Layout of a box: characters are taken as this wide and lines this high;
// longer lines wrap at a blank.
constexpr int kCharW = 7;
constexpr int kLineH = 16;
constexpr int kWrapChars = 64;
constexpr int kMaxLines = 24;
constexpr int kMargin = 12;
constexpr int kIcon = 36;
constexpr int kButtonW = 80;
constexpr int kButtonH = 26;
constexpr unsigned kButtonMask = 0x0Fu;
constexpr unsigned kIconMask = 0xF0u;

// The text cut into lines of at most kWrapChars.
std::vector<std::string> wrap(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    size_t k = 0;
    // k runs one past the last character, so that the end of the text flushes the pending line as
    // a newline does; an empty text gives one empty line. Text beyond kMaxLines lines is dropped.
    while (k <= text.size() && lines.size() < static_cast<size_t>(kMaxLines)) {
        if (k == text.size() || text[k] == '\n') {
            lines.push_back(line);
            line.clear();
            ++k;
            continue;
        }
        line += text[k] == '\r' || text[k] == '\t' ? ' ' : text[k];
        ++k;
        if (line.size() >= static_cast<size_t>(kWrapChars)) {
            // With 64 characters gathered and the last blank at index 60, characters 0 to 59
            // become a line, the blank goes and the remaining 3 start the next line. With no
            // blank, or only one at index 0, the line is cut hard at 64.
            const size_t blank = line.rfind(' ');
            if (blank != std::string::npos && blank > 0) {
                lines.push_back(line.substr(0, blank));
                line.erase(0, blank + 1);
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

// Carries the arguments through igs_ui_call's single pointer; the strings are borrowed, not
// copied.
struct Box {
    const char* text;
    const char* caption;
    unsigned style;
};

void box_proc(IgsWindow* dlg, int message, int control, void*)
{
    if (message != IGS_DLG_COMMAND) return;
    // A button's control number doubles as the answer: IGS_ID_OK and IGS_IDOK are both 1.
    if (control == IGS_ID_OK || control == IGS_IDYES || control == IGS_IDNO) {
        igs_dialog_end(dlg, control);
    } else if (control == IGS_ID_CANCEL) {
        // Closing the box answers as its last button would.
        const bool yes_no = igs_item_exists(dlg, IGS_IDNO);
        igs_dialog_end(dlg, yes_no ? IGS_IDNO : IGS_ID_OK);
    }
}

int show_box(void* arg)
{
    const Box* b = static_cast<const Box*>(arg);
    const std::vector<std::string> lines = wrap(b->text);
    size_t widest = 0;
    std::string joined;
    for (const std::string& l : lines) {
        if (l.size() > widest) widest = l.size();
        if (!joined.empty()) joined += '\n';
        joined += l;
    }
    const bool yes_no = (b->style & kButtonMask) == IGS_MB_YESNO;
    // The icon is a value, not a set of flags: 0x30 holds the bits of both 0x10 and 0x20, so it is
    // compared whole.
    const unsigned icon = b->style & kIconMask;
    const char* icon_name = icon == IGS_MB_ICONSTOP       ? "stop"
                            : icon == IGS_MB_ICONQUESTION ? "question"
                            : icon == IGS_MB_ICONWARNING  ? "warning"
                            : icon == IGS_MB_ICONINFORMATION ? "info"
                                                             : nullptr;
    const int text_x = kMargin + (icon_name ? kIcon + kMargin : 0);
    const int text_w = static_cast<int>(widest) * kCharW + kCharW;
    const int text_h = static_cast<int>(lines.size()) * kLineH;
    const int buttons_w = yes_no ? 2 * kButtonW + kMargin : kButtonW;
    // For one line of 20 characters with an icon and OK: text_x is 60, text_w 147 and w 219; the
    // icon's 36 sets body_h, h is 98, and the button lands at 69, 60.
    int w = text_x + text_w + kMargin;
    if (w < buttons_w + 2 * kMargin) w = buttons_w + 2 * kMargin;
    const int body_h = text_h > kIcon ? text_h : kIcon;
    const int h = kMargin + body_h + kMargin + kButtonH + kMargin;
    const int bx = (w - buttons_w) / 2, by = h - kMargin - kButtonH;

    std::vector<IgsControlTemplate> controls;
    if (icon_name) controls.push_back({IGS_CTL_ICON, 100, icon_name, kMargin, kMargin, kIcon, kIcon, 0});
    controls.push_back({IGS_CTL_LABEL, 101, "", text_x, kMargin, text_w, body_h, 0});
    if (yes_no) {
        controls.push_back({IGS_CTL_DEFAULT_BUTTON, IGS_IDYES, "Yes", bx, by, kButtonW, kButtonH, 0});
        controls.push_back(
            {IGS_CTL_BUTTON, IGS_IDNO, "No", bx + kButtonW + kMargin, by, kButtonW, kButtonH, 0});
    } else {
        controls.push_back({IGS_CTL_DEFAULT_BUTTON, IGS_ID_OK, "OK", bx, by, kButtonW, kButtonH, 0});
    }
    // The template points into controls, so nothing may be added to the vector from here on.
    const IgsDialogTemplate tpl = {0, b->caption, w, h, controls.data(),
                                   static_cast<int>(controls.size())};

    struct Init {
        std::string text;
    } init{joined};
    // Captures nothing, so that it converts to the plain function pointer IgsDialogProc; the text
    // arrives through data.
    auto proc = [](IgsWindow* dlg, int message, int control, void* data) {
        if (message == IGS_DLG_INIT) {
            igs_item_set_text(dlg, 101, static_cast<Init*>(data)->text.c_str());
            // No owner: the middle of the screen.
            int sw = 0, sh = 0;
            igs_screen_size(dlg, &sw, &sh);
            const IgsRect r = igs_window_rect(dlg);
            igs_window_move(dlg, (sw - r.w) / 2 > 0 ? (sw - r.w) / 2 : 0,
                            (sh - r.h) / 2 > 0 ? (sh - r.h) / 2 : 0);
            return;
        }
        box_proc(dlg, message, control, data);
    };
    const int code = igs_dialog_run(&tpl, nullptr, proc, &init);
    // No button has the number -1, so it can only mean that no dialog was made.
    if (code == -1) return igs_message_box_stderr(b->text, b->caption, b->style);
    return code;
}

}  // namespace

int igs_message_box_window(const char* text, const char* caption, unsigned style)
{
    Box b{text ? text : "", caption ? caption : "", style};
    if (!igs_ui_active()) return igs_message_box_stderr(b.text, b.caption, b.style);
    return igs_ui_call(show_box, &b);
}
