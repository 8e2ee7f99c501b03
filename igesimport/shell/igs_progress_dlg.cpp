/*
 * Carries progress from the worker thread to the dialog on the main thread through one slot per
 * control, guarded by g_lock. progress_post overwrites a slot and wakes the main thread;
 * progress_dlg_proc calls show_posted, which copies the changed slots under the lock and updates
 * the controls after releasing it. A value overwritten before that turn is never shown. To
 * interrupt, progress_stop_worker raises g_stop and waits until the worker's next progress_post
 * parks it.
 */
#include "igesimport/shell/igs_progress_dlg.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "igesimport/shell/igs_dialogs.h"
#include "igesimport/shell/igs_progress.h"
#include "igesimport/shell/igs_resources.h"

namespace {

// Controls the senders reach.
constexpr int kPosted[] = {PROGRESS_BAR_READING,  PROGRESS_BAR_CURVES,   PROGRESS_BAR_SURFACES,
                           PROGRESS_BAR_SAVING,   PROGRESS_LABEL_CURVES, PROGRESS_LABEL_SURFACES,
                           PROGRESS_STATUS_LINE};
// An index into kPosted is also the index into g_slots, and show_posted tells bars from texts by
// it, so a new bar goes before the labels and raises kBarCount.
constexpr int kPostedCount = sizeof kPosted / sizeof kPosted[0];
// The first four are bars, the rest texts.
constexpr int kBarCount = 4;

struct Slot {
    bool changed;
    int position;
    std::string text;
};

std::mutex g_lock;
std::condition_variable g_cv;
Slot g_slots[kPostedCount];
// True while a slot holds a change that show_posted has not yet taken.
bool g_dirty = false;
bool g_close = false;
bool g_stop = false;
bool g_stopped = false;

int slot_of(int control)
{
    for (int k = 0; k < kPostedCount; ++k)
        if (kPosted[k] == control) return k;
    return -1;
}

// The worker's end after an interrupt: the main thread ends the process.
// It sleeps outside every lock and waits on nothing a teardown would wait
// for.
[[noreturn]] void park(std::unique_lock<std::mutex>& hold)
{
    // Set under the lock so that the waiter's test sees it. The lock is then released, because
    // wait_for in progress_stop_worker must take it again before it can return.
    g_stopped = true;
    hold.unlock();
    g_cv.notify_all();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Copies what was posted into the dialog's controls (main thread).
void show_posted(IgsWindow* dlg)
{
    Slot copy[kPostedCount];
    bool close = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_dirty && !g_close) return;
        for (int k = 0; k < kPostedCount; ++k) {
            copy[k].changed = g_slots[k].changed;
            if (!g_slots[k].changed) continue;
            copy[k].position = g_slots[k].position;
            copy[k].text = g_slots[k].text;
            g_slots[k].changed = false;
        }
        // Cleared in the same locked section as the copy: a post that comes later finds it false
        // and sends a new wake. Cleared after the lock, it could wipe out a post that had just
        // arrived.
        g_dirty = false;
        close = g_close;
    }
    for (int k = 0; k < kPostedCount; ++k) {
        if (!copy[k].changed) continue;
        if (k < kBarCount) {
            igs_item_set_position(dlg, kPosted[k], copy[k].position);
        } else {
            igs_item_set_text(dlg, kPosted[k], copy[k].text.c_str());
        }
    }
    // Comes last, so the final positions and texts reach the controls before the dialog ends.
    if (close) igs_dialog_end(dlg, IGS_ID_CANCEL);
}

}  // namespace

void progress_window_reset()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (Slot& s : g_slots) s = Slot{false, 0, std::string()};
        g_dirty = false;
        g_close = false;
        g_stop = false;
        g_stopped = false;
    }
    progress_set_dialog(progress_post);
    progress_install_senders();
}

void progress_post(int control, int message, int position, const char* text)
{
    bool wake = false;
    {
        std::unique_lock<std::mutex> hold(g_lock);
        if (g_stop) park(hold);
        const int k = slot_of(control);
        if (k < 0) return;
        if (message == PROGRESS_SET_POSITION) {
            g_slots[k].position = position;
        } else {
            g_slots[k].text = text ? text : "";
        }
        g_slots[k].changed = true;
        // One wake per batch of changes: the main thread takes them all.
        wake = !g_dirty;
        g_dirty = true;
    }
    if (wake) igs_ui_wake();
}

void progress_request_close()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_close = true;
    }
    igs_ui_wake();
}

bool progress_stop_worker(double seconds)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_stop = true;
    // The wait releases the lock, which lets the worker enter progress_post and park. If it makes
    // no sender call in time the answer is false, but g_stop stays set and still catches a later
    // call.
    return g_cv.wait_for(hold, std::chrono::duration<double>(seconds), [] { return g_stopped; });
}

void progress_dlg_proc(IgsWindow* dlg, int message, int control, void* data)
{
    const IgsProgressDialog* req = static_cast<const IgsProgressDialog*>(data);
    switch (message) {
    case IGS_DLG_INIT:
        set_dialog_texts(dlg, RES_PROGRESS, req->input_path.c_str(), req->output_path.c_str());
        center_window(dlg, req->owner);
        // Posts made before the dialog opened have already set g_dirty, so later posts send no
        // wake; this call takes them and clears the flag.
        show_posted(dlg);
        break;
    case IGS_DLG_IDLE:
        show_posted(dlg);
        break;
    case IGS_DLG_COMMAND:
        if (control == IGS_ID_OK || control == IGS_ID_CANCEL) igs_dialog_end(dlg, control);
        break;
    default:
        break;
    }
}
