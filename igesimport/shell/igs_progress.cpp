/*
 * Turns the driver's progress calls into position and text messages for numbered dialog controls.
 * The messages go through send, which hands them to g_sink or drops them when there is none;
 * curves and surfaces pass through labelled first, which adds a counting label. The sink and the
 * two LabelledBar records are plain globals without a lock, so progress_set_dialog belongs before
 * the worker's first report.
 */
#include "igesimport/shell/igs_progress.h"

#include <cstdio>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/support/mesfile.h"

namespace {

ProgressControlFn g_sink = nullptr;

// A bar with a formatted label: the label's format is loaded at first use.
struct LabelledBar {
    int bar;
    int label;
    int message;
    char format[MES_BUFFER];
    bool loaded;
    int last_position;
};

// The start value -1 makes a first position of 0 count as a move, so the label is sent at once.
LabelledBar g_curves = {PROGRESS_BAR_CURVES, PROGRESS_LABEL_CURVES, PROGRESS_MSG_CURVES, "", false, -1};
LabelledBar g_surfaces = {PROGRESS_BAR_SURFACES, PROGRESS_LABEL_SURFACES, PROGRESS_MSG_SURFACES,
                          "", false, -1};

void send(int control, int message, int position, const char* text)
{
    if (g_sink) g_sink(control, message, position, text);
}

// The label is formatted and sent only when the bar moves or at every 50th
// item, so that many entities do not flood the dialog with texts.
void labelled(LabelledBar* b, int position, int item, int total)
{
    if (!g_sink) return;
    // With the bar resting at 10, items 51 to 99 send no text and item 100 does.
    if (position != b->last_position || item % PROGRESS_LABEL_EVERY == 0) {
        if (!b->loaded) {
            mes_text(MES_CAT_TEXT, b->message, b->format);
            b->loaded = true;
        }
        char text[MES_BOX_CHARS + 1];
        // The loaded text is itself the format, so it must ask for no more than two ints, item
        // then total; a longer result is cut to the buffer.
        std::snprintf(text, sizeof text, b->format, item, total);
        send(b->label, PROGRESS_SET_TEXT, 0, text);
    }
    send(b->bar, PROGRESS_SET_POSITION, position, nullptr);
    b->last_position = position;
}

}  // namespace

void progress_set_dialog(ProgressControlFn sink)
{
    g_sink = sink;
    for (LabelledBar* b : {&g_curves, &g_surfaces}) {
        b->format[0] = '\0';
        b->loaded = false;
        b->last_position = -1;
    }
}

void progress_params(int position)
{
    send(PROGRESS_BAR_READING, PROGRESS_SET_POSITION, position, nullptr);
}

void progress_curves(int position, int item, int total)
{
    labelled(&g_curves, position, item, total);
}

void progress_surfaces(int position, int item, int total)
{
    labelled(&g_surfaces, position, item, total);
}

void progress_saving(int position)
{
    send(PROGRESS_BAR_SAVING, PROGRESS_SET_POSITION, position, nullptr);
}

void progress_saving_off(int)
{
}

void progress_status(const char* text)
{
    send(PROGRESS_STATUS_LINE, PROGRESS_SET_TEXT, 0, text ? text : "");
}

void progress_install_senders()
{
    igs_progress.params = progress_params;
    igs_progress.curves = progress_curves;
    igs_progress.surfaces = progress_surfaces;
    igs_progress.saving = progress_saving;
    igs_progress.status = progress_status;
}
