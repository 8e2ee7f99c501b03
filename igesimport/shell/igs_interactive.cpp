#include "igesimport/shell/igs_interactive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/shell/igs_dialogs.h"
#include "igesimport/shell/igs_progress_dlg.h"
#include "igesimport/shell/igs_resources.h"
#include "igesimport/shell/igs_startup.h"
#include "igesimport/shell/igs_thread.h"
#include "igesimport/support/mesfile.h"
#include "platform/igs/msgbox.h"
#include "platform/igs/msgbox_window.h"
#include "platform/igs/window.h"

namespace {

constexpr const char* MAIN_WINDOW_TITLE = "Iges Import";
constexpr int MAIN_WINDOW_SIZE = 400;
// How long an interrupt waits for the worker to stop at a sender.
constexpr double STOP_WAIT_SECONDS = 0.5;

IgsWindow* g_main = nullptr;
IgsMessageBoxFn g_previous_box = nullptr;

// The run as the two threads see it.
std::mutex g_lock;
bool g_converted = false;   // the conversion returned
bool g_done = false;        // the worker is about to return
bool g_closed_by_user = false;

int window_box(const char* text, const char* caption, unsigned style)
{
    const int answer = igs_message_box_window(text, caption, style);
    // A fatal box of the worker ends the process here, while the main
    // thread's loop still runs: nothing is torn down under its feet.
    if (!igs_ui_on_main_thread() && std::strcmp(caption, MES_FATAL_CAPTION) == 0) {
        std::fflush(nullptr);
        std::_Exit(MES_FATAL_EXIT);
    }
    return answer;
}

// On the main thread, when the worker asks for it.
int end_dialog_call(void*)
{
    bool closed;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        closed = g_closed_by_user;
    }
    // After "Interrupt" nothing more is shown.
    if (!closed) show_end_dialog(g_main, igs_output_path);
    return 0;
}

int interactive_worker()
{
    const int result = igs_convert_file(igs_input_path.c_str(), igs_output_path.c_str());
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_converted = true;
    }
    if (result == IGS_RESULT_DONE) {
        igs_ui_call(end_dialog_call, nullptr);
        progress_request_close();
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_done = true;
    }
    igs_ui_wake();
    return result;
}

bool worker_done(void*)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_done;
}

bool converted()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_converted;
}

}  // namespace

bool create_main_window()
{
    if (!igs_ui_open()) return false;
    g_main = igs_window_create_main(MAIN_WINDOW_TITLE, MAIN_WINDOW_SIZE, MAIN_WINDOW_SIZE);
    g_previous_box = igs_set_message_box_handler(window_box);
    return true;
}

void igs_windows_close()
{
    if (!igs_ui_active()) return;
    igs_set_message_box_handler(g_previous_box);
    g_previous_box = nullptr;
    igs_window_destroy(g_main);
    g_main = nullptr;
    igs_ui_close();
}

void igs_remove_interrupted_output(const std::string& output_path, bool before_found,
                                   const IgsFileStat& before)
{
    std::remove((output_path + IGS_WKF_TEMP_SUFFIX).c_str());
    IgsFileStat now;
    if (igs_file_stat(output_path.c_str(), &now) != 0 || !now.is_regular) return;
    const bool same = before_found && now.file_id == before.file_id &&
                      now.mtime == before.mtime && now.size == before.size;
    if (!same) std::remove(output_path.c_str());
}

int igs_interactive_import()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_converted = g_done = g_closed_by_user = false;
    }
    if (show_params_dialog(g_main, &import_options) == PARAMS_CANCELLED) return IGS_EXIT_CANCELLED;

    IgsFileStat before{};
    const bool before_found = igs_file_stat(igs_output_path.c_str(), &before) == 0;
    progress_window_reset();
    IgsThread* worker = igs_thread_start(interactive_worker);
    if (!worker) {
        std::fputs("igesimport: the import's worker thread cannot be started\n", stderr);
        return IGS_EXIT_NO_WORKER;
    }
    IgsProgressDialog req{igs_input_path, igs_output_path, g_main};
    const int code = igs_dialog_run(&igs_dialog_progress, g_main, progress_dlg_proc, &req);
    if (code != IGS_ID_OK) {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_closed_by_user = true;
        }
        // Interrupt while the import runs: the worker is stopped at its next
        // report and the process ends without a model file.
        if (!converted()) {
            progress_stop_worker(STOP_WAIT_SECONDS);
            if (!converted()) {
                igs_remove_interrupted_output(igs_output_path, before_found, before);
                std::fflush(nullptr);
                std::_Exit(IGS_EXIT_INTERRUPTED);
            }
        }
    }
    // OK (Enter), or the import had ended: its result is the exit code.
    igs_ui_run_until(worker_done, nullptr);
    return igs_thread_join(worker);
}
