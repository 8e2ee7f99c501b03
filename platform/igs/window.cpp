/*
 * Holds the state of windows and controls, runs modal dialogs and carries calls from other threads
 * to the main one. Setters change the stored state first and then tell the back end; user actions
 * enter through the igs_user_ functions, change the same state and end in the dialog procedure.
 * igs_dialog_run and igs_ui_run_until repeat turn(), which waits briefly and then has pump() run
 * posted calls and hand out idle calls. Window state has no lock and belongs to the main thread. A
 * back end or a player must be installed before igs_ui_open can succeed.
 */
#include "platform/igs/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct IgsControl {
    // Borrowed: the template array must outlive the window, since kinds, groups and numbers are
    // read from it throughout.
    const IgsControlTemplate* tpl;
    std::string text;
    bool checked;
    bool enabled;
    int position;
};

struct IgsWindow {
    const IgsDialogTemplate* tpl;   // null for the main window
    int resource;
    std::string caption;
    IgsRect rect;
    std::vector<IgsControl> controls;
    bool ended;
    int code;
    IgsDialogProc proc;
    void* data;
    // The back end's slot; while it is null the window is not mirrored, and updates, moves and
    // destruction skip the back end.
    void* native;
};

namespace {

const IgsWindowBackend* g_backend = nullptr;
// Read by other threads (wake, call) while the main thread opens or
// closes the display.
std::atomic<bool> g_active{false};
std::thread::id g_main_thread;

IgsHeadlessPlayer g_player = nullptr;
void* g_player_data = nullptr;
int g_screen_w = 1024, g_screen_h = 768;

// Calls posted to the main thread.
struct Posted {
    int (*fn)(void*);
    void* arg;
    int result;
    bool done;
};
// Guards g_posted, g_woken, and the result and done fields of each posted call.
std::mutex g_lock;
std::condition_variable g_done_cv;
std::condition_variable g_wake_cv;   // the headless loop sleeps on it
std::deque<Posted*> g_posted;
bool g_woken = false;

// Dialogs whose loops are running, innermost last: each gets idle calls.
std::vector<IgsWindow*> g_open;

// A headless turn waits at most this long for work.
constexpr double kHeadlessTurn = 0.002;
// A turn of the windows' loop, so that a missed wake costs little.
constexpr double kWindowTurn = 0.05;

// The first control with the number wins. The pointer stays good for the window's life, because
// controls is filled only in make_window.
IgsControl* find(IgsWindow* w, int id)
{
    if (!w) return nullptr;
    for (IgsControl& c : w->controls)
        if (c.tpl->id == id) return &c;
    return nullptr;
}

const IgsControl* find(const IgsWindow* w, int id)
{
    return find(const_cast<IgsWindow*>(w), id);
}

void update(IgsWindow* w, int id)
{
    if (g_backend && w->native) g_backend->update(w, id);
}

void command(IgsWindow* w, int id)
{
    // An ended dialog gets no more commands, though its window exists until igs_dialog_run
    // returns.
    if (w->proc && !w->ended) w->proc(w, IGS_DLG_COMMAND, id, w->data);
}

bool on_main_thread()
{
    return std::this_thread::get_id() == g_main_thread;
}

// Runs the posted calls and gives every open dialog its idle call.
void pump()
{
    for (;;) {
        Posted* p = nullptr;
        {
            // Held only to take one call off the queue: fn runs unlocked, so it may wake the loop
            // or run a dialog that pumps in turn.
            std::lock_guard<std::mutex> hold(g_lock);
            // Cleared before the idle calls below, so that a wake arriving during them stays set
            // and the next headless turn does not sleep.
            g_woken = false;
            if (!g_posted.empty()) {
                p = g_posted.front();
                g_posted.pop_front();
            }
        }
        if (!p) break;
        const int r = p->fn(p->arg);
        {
            // The call lives on the waiting thread's stack and may vanish once done is seen, so p
            // must not be touched after this block.
            std::lock_guard<std::mutex> hold(g_lock);
            p->result = r;
            p->done = true;
        }
        g_done_cv.notify_all();
    }
    // A copy: an idle call may end its dialog or open another.
    const std::vector<IgsWindow*> open = g_open;
    for (IgsWindow* w : open)
        if (w->proc && !w->ended) w->proc(w, IGS_DLG_IDLE, 0, w->data);
}

// One turn of the loop: events (or a short sleep headless), then the work.
void turn()
{
    if (g_backend) {
        g_backend->wait(kWindowTurn);
    } else {
        std::unique_lock<std::mutex> hold(g_lock);
        // Tested under g_lock, so a wake or a post that came before the sleep is not slept
        // through.
        if (!g_woken && g_posted.empty())
            g_wake_cv.wait_for(hold, std::chrono::duration<double>(kHeadlessTurn));
    }
    pump();
}

// Builds the state only; the caller has to tell the back end. A null template gives a window
// without controls.
IgsWindow* make_window(const IgsDialogTemplate* tpl, const char* caption, int w, int h)
{
    IgsWindow* win = new IgsWindow();
    win->tpl = tpl;
    win->resource = tpl ? tpl->resource : 0;
    win->caption = caption ? caption : "";
    win->rect = {0, 0, w, h};
    win->ended = false;
    win->code = 0;
    win->proc = nullptr;
    win->data = nullptr;
    win->native = nullptr;
    if (tpl) {
        for (int k = 0; k < tpl->count; ++k) {
            const IgsControlTemplate* c = &tpl->controls[k];
            win->controls.push_back({c, c->text ? c->text : "", false, true, 0});
        }
    }
    return win;
}

}  // namespace

void igs_window_set_backend(const IgsWindowBackend* backend)
{
    g_backend = backend;
}

bool igs_ui_open()
{
    if (g_active) return true;
    if (g_backend) {
        if (!g_backend->open_display || !g_backend->open_display()) return false;
    } else if (!g_player) {
        return false;
    }
    // Stored before g_active is raised, so that a thread seeing the display active also sees the
    // right main thread.
    g_main_thread = std::this_thread::get_id();
    g_active = true;
    return true;
}

bool igs_ui_active()
{
    return g_active;
}

void igs_ui_close()
{
    if (!g_active) return;
    // Calls queued by now are run here, since their threads are still waiting for a result.
    pump();
    if (g_backend && g_backend->close_display) g_backend->close_display();
    g_active = false;
}

int igs_ui_call(int (*fn)(void*), void* arg)
{
    // On the main thread the call must run directly: waiting for the queue would block the very
    // thread that empties it.
    if (!g_active || on_main_thread()) return fn(arg);
    Posted p{fn, arg, 0, false};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_posted.push_back(&p);
    }
    igs_ui_wake();
    std::unique_lock<std::mutex> hold(g_lock);
    // g_done_cv is signalled for every finished call and several threads may wait on it, so each
    // tests its own done.
    g_done_cv.wait(hold, [&p] { return p.done; });
    return p.result;
}

bool igs_ui_on_main_thread()
{
    return g_active && on_main_thread();
}

void igs_ui_wake()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_woken = true;
    }
    g_wake_cv.notify_all();
    // A back end sleeps in its own wait, not on g_wake_cv, and needs its own signal.
    if (g_active && g_backend && g_backend->wake) g_backend->wake();
}

void igs_ui_run_until(bool (*done)(void*), void* arg)
{
    // Runs work already posted even when done answers true at the first test.
    pump();
    while (!done(arg)) turn();
}

IgsWindow* igs_window_create_main(const char* title, int w, int h)
{
    IgsWindow* win = make_window(nullptr, title, w, h);
    // Placed at the centre of the screen, so that dialogs centred over it
    // are centred on the screen.
    int sw = g_screen_w, sh = g_screen_h;
    igs_screen_size(win, &sw, &sh);
    // On a 1024 x 768 screen a 400 x 300 window lands at 312, 234; one larger than the screen is
    // held at 0.
    win->rect.x = (sw - w) / 2 > 0 ? (sw - w) / 2 : 0;
    win->rect.y = (sh - h) / 2 > 0 ? (sh - h) / 2 : 0;
    if (g_backend && g_active) g_backend->create(win, nullptr, nullptr);
    return win;
}

void igs_window_destroy(IgsWindow* window)
{
    if (!window) return;
    // The back end goes first, while the window it is handed is still whole.
    if (g_backend && window->native) g_backend->destroy(window);
    delete window;
}

int igs_dialog_run(const IgsDialogTemplate* tpl, IgsWindow* owner, IgsDialogProc proc, void* data)
{
    if (!tpl) return -1;
    IgsWindow* dlg = make_window(tpl, tpl->caption, tpl->w, tpl->h);
    dlg->proc = proc;
    dlg->data = data;
    // The dialog starts at the owner's top left corner, or at 0, 0 without one; the procedure can
    // move it during INIT.
    if (owner) {
        dlg->rect.x = owner->rect.x;
        dlg->rect.y = owner->rect.y;
    }
    // Created before INIT, so that what the procedure sets there already reaches the back end, and
    // shown only afterwards.
    if (g_backend && g_active) g_backend->create(dlg, tpl, owner);
    if (proc) proc(dlg, IGS_DLG_INIT, 0, data);
    // Entered after INIT, so the dialog gets no idle call before its procedure has set it up.
    g_open.push_back(dlg);
    // A procedure may end the dialog during INIT; it is then never shown and its code is returned
    // directly.
    if (!dlg->ended) {
        if (g_backend && dlg->native) {
            g_backend->show(dlg);
            pump();
            while (!dlg->ended) turn();
            g_backend->hide(dlg);
        } else if (g_player) {
            // Copied, so that one player serves the whole dialog even if another is installed
            // meanwhile.
            const IgsHeadlessPlayer player = g_player;
            void* player_data = g_player_data;
            player(dlg, player_data);
            while (!dlg->ended) {
                turn();
                // The turn may have ended the dialog through a posted or idle call, and the player
                // must not act on it then.
                if (!dlg->ended) player(dlg, player_data);
            }
        } else {
            // Nobody to answer: nothing may wait for a click.
            igs_dialog_end(dlg, IGS_ID_CANCEL);
        }
    }
    // Taken out before the window is deleted, because pump() calls through the pointers in g_open.
    for (size_t k = 0; k < g_open.size(); ++k) {
        if (g_open[k] == dlg) {
            g_open.erase(g_open.begin() + static_cast<long>(k));
            break;
        }
    }
    const int code = dlg->code;
    igs_window_destroy(dlg);
    return code;
}

void igs_dialog_end(IgsWindow* dlg, int code)
{
    // The first code stands: a second call changes nothing. The window is not freed here, so a
    // procedure may go on using dlg after ending it.
    if (!dlg || dlg->ended) return;
    dlg->ended = true;
    dlg->code = code;
    if (g_active && g_backend && g_backend->wake) g_backend->wake();
}

bool igs_dialog_ended(const IgsWindow* dlg)
{
    return dlg && dlg->ended;
}

int igs_dialog_resource(const IgsWindow* dlg)
{
    return dlg ? dlg->resource : 0;
}

bool igs_item_exists(const IgsWindow* dlg, int id)
{
    return find(dlg, id) != nullptr;
}

void igs_item_set_text(IgsWindow* dlg, int id, const char* text)
{
    if (id == 0) {
        igs_window_set_caption(dlg, text);
        return;
    }
    // Measured up to the first zero byte; igs_item_set_text_n keeps zero bytes inside the given
    // length.
    igs_item_set_text_n(dlg, id, text, text ? std::char_traits<char>::length(text) : 0);
}

void igs_item_set_text_n(IgsWindow* dlg, int id, const char* text, size_t length)
{
    IgsControl* c = find(dlg, id);
    if (!c) return;
    // A null text forces the length to 0, or assign would read past the empty literal.
    c->text.assign(text ? text : "", text ? length : 0);
    update(dlg, id);
}

std::string igs_item_text(const IgsWindow* dlg, int id)
{
    if (id == 0) return igs_window_caption(dlg);
    const IgsControl* c = find(dlg, id);
    return c ? c->text : std::string();
}

void igs_item_set_check(IgsWindow* dlg, int id, bool checked)
{
    IgsControl* c = find(dlg, id);
    if (!c) return;
    c->checked = checked;
    update(dlg, id);
}

bool igs_item_checked(const IgsWindow* dlg, int id)
{
    const IgsControl* c = find(dlg, id);
    return c && c->checked;
}

void igs_item_enable(IgsWindow* dlg, int id, bool enabled)
{
    IgsControl* c = find(dlg, id);
    if (!c) return;
    c->enabled = enabled;
    update(dlg, id);
}

bool igs_item_enabled(const IgsWindow* dlg, int id)
{
    const IgsControl* c = find(dlg, id);
    return c && c->enabled;
}

void igs_item_set_position(IgsWindow* dlg, int id, int percent)
{
    IgsControl* c = find(dlg, id);
    if (!c) return;
    // Clamped to the bar's range: -5 is stored as 0 and 130 as 100.
    c->position = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    update(dlg, id);
}

int igs_item_position(const IgsWindow* dlg, int id)
{
    const IgsControl* c = find(dlg, id);
    return c ? c->position : 0;
}

void igs_window_set_caption(IgsWindow* window, const char* text)
{
    if (!window) return;
    window->caption = text ? text : "";
    update(window, 0);
}

std::string igs_window_caption(const IgsWindow* window)
{
    return window ? window->caption : std::string();
}

void igs_user_click(IgsWindow* dlg, int id)
{
    IgsControl* c = find(dlg, id);
    // A control found implies a non-null dlg, which makes reading dlg->ended valid.
    if (!c || !c->enabled || dlg->ended) return;
    if (c->tpl->kind == IGS_CTL_CHECKBOX) {
        c->checked = !c->checked;
        update(dlg, id);
    } else if (c->tpl->kind == IGS_CTL_RADIO) {
        // Walks the whole group, so the old choice is cleared and redrawn along with the new one.
        // igs_item_set_check does not do this: code that sets a radio button must clear the others
        // itself.
        for (IgsControl& o : dlg->controls) {
            if (o.tpl->kind != IGS_CTL_RADIO || o.tpl->group != c->tpl->group) continue;
            o.checked = &o == c;
            update(dlg, o.tpl->id);
        }
    }
    // Sent after the state has changed, so the procedure reads the new check mark.
    command(dlg, id);
}

void igs_user_type(IgsWindow* dlg, int id, const char* text)
{
    IgsControl* c = find(dlg, id);
    if (!c || !c->enabled || dlg->ended || c->tpl->kind != IGS_CTL_EDIT) return;
    // Replaces the whole text rather than adding to it, and counts as one change.
    c->text = text ? text : "";
    update(dlg, id);
    command(dlg, id);
}

void igs_user_enter(IgsWindow* dlg)
{
    if (!dlg || dlg->ended) return;
    for (IgsControl& c : dlg->controls) {
        // Only the first default button counts; if it is disabled the click is ignored and no OK
        // is sent in its place.
        if (c.tpl->kind == IGS_CTL_DEFAULT_BUTTON) {
            igs_user_click(dlg, c.tpl->id);
            return;
        }
    }
    command(dlg, IGS_ID_OK);
}

void igs_user_escape(IgsWindow* dlg)
{
    // Goes straight to the procedure, so it works in dialogs that have no Cancel control.
    if (dlg && !dlg->ended) command(dlg, IGS_ID_CANCEL);
}

IgsRect igs_window_rect(const IgsWindow* window)
{
    return window ? window->rect : IgsRect{0, 0, 0, 0};
}

void igs_window_move(IgsWindow* window, int x, int y)
{
    if (!window) return;
    window->rect.x = x;
    window->rect.y = y;
    if (g_backend && window->native) g_backend->moved(window);
}

void igs_screen_size(const IgsWindow* window, int* w, int* h)
{
    *w = g_screen_w;
    *h = g_screen_h;
    // The headless size is already stored, so a back end without a screen entry leaves usable
    // values.
    if (g_backend && g_active && g_backend->screen) g_backend->screen(window, w, h);
}

const IgsControlTemplate* igs_window_control(const IgsWindow* window, int k)
{
    // A back end can walk k from 0 until null; the order is that of the template.
    if (!window || k < 0 || static_cast<size_t>(k) >= window->controls.size()) return nullptr;
    return window->controls[static_cast<size_t>(k)].tpl;
}

void* igs_window_native(const IgsWindow* window)
{
    return window ? window->native : nullptr;
}

void igs_window_set_native(IgsWindow* window, void* native)
{
    // A back end sets this in create: if the slot is still null after INIT, igs_dialog_run turns
    // to the player or ends with Cancel.
    if (window) window->native = native;
}

void igs_headless_set_player(IgsHeadlessPlayer player, void* data)
{
    g_player = player;
    g_player_data = data;
}

void igs_headless_set_screen(int w, int h)
{
    // Affects later size queries only; existing windows stay where they are.
    g_screen_w = w;
    g_screen_h = h;
}
