// Windows and modal dialogs of igesimport. A dialog is built from a
// template (its controls with their numbers, kinds, texts and places) and
// driven by a dialog procedure that reaches its controls by number only.
//
// The state of every control (text, check mark, enabled, bar position) and
// every window's rectangle live here; a back end mirrors them on screen and
// reports what the user does as clicks and typed texts. Without a back end
// (the headless one) the same state is kept and a test plays the user.
//
// Threads: windows belong to the thread that opened the display (the main
// thread) and every igs_window_* / igs_item_* call is made there. Another
// thread reaches it only through igs_ui_call and igs_ui_wake.
// Texts are in the Windows character set (code page 1252).
#pragma once
#include <cstddef>
#include <string>

// Kinds of controls.
enum IgsControlKind {
    IGS_CTL_BUTTON,          // push button
    IGS_CTL_DEFAULT_BUTTON,  // push button taken by the Enter key
    IGS_CTL_CHECKBOX,        // automatic check box
    IGS_CTL_RADIO,           // automatic radio button of its group
    IGS_CTL_GROUPBOX,        // frame with a title
    IGS_CTL_LABEL,           // static text, left aligned
    IGS_CTL_LABEL_CENTERED,  // static text, centred
    IGS_CTL_EDIT,            // one-line edit; every change is a command
    IGS_CTL_TEXT_VIEW,       // multi-line read-only text, fixed font
    IGS_CTL_PROGRESS,        // progress bar, 0..100
    IGS_CTL_FRAME,           // frame without text
    IGS_CTL_ICON             // a message box's icon; text "stop", "question", "warning" or "info"
};

struct IgsControlTemplate {
    IgsControlKind kind;
    int id;
    const char* text;
    int x, y, w, h;   // pixels, inside the dialog
    int group;        // radio buttons of one group share a non-zero number
};

struct IgsDialogTemplate {
    int resource;
    const char* caption;
    int w, h;
    const IgsControlTemplate* controls;
    int count;
};

// Answers of a dialog, valued as the Windows command codes.
constexpr int IGS_ID_OK = 1;
constexpr int IGS_ID_CANCEL = 2;

// Messages to a dialog procedure.
constexpr int IGS_DLG_INIT = 1;      // controls made, not yet shown
constexpr int IGS_DLG_COMMAND = 2;   // control: the control clicked or changed
constexpr int IGS_DLG_IDLE = 3;      // the loop woke (posted work may wait)

struct IgsWindow;
typedef void (*IgsDialogProc)(IgsWindow* dlg, int message, int control, void* data);

struct IgsRect {
    int x, y, w, h;
};

// The hidden main window: a plain window without controls, the owner of
// the dialogs. Never shown.
IgsWindow* igs_window_create_main(const char* title, int w, int h);
void igs_window_destroy(IgsWindow* window);

// Runs a modal dialog over owner (may be null) and answers the code given to
// igs_dialog_end; -1 when it cannot be made. The procedure gets INIT, then
// commands and idle calls until it ends the dialog.
int igs_dialog_run(const IgsDialogTemplate* tpl, IgsWindow* owner, IgsDialogProc proc, void* data);
void igs_dialog_end(IgsWindow* dlg, int code);
bool igs_dialog_ended(const IgsWindow* dlg);
int igs_dialog_resource(const IgsWindow* dlg);

// Controls by number. A number the dialog does not have does nothing (and
// reads as empty, unchecked, disabled, 0).
bool igs_item_exists(const IgsWindow* dlg, int id);
void igs_item_set_text(IgsWindow* dlg, int id, const char* text);
void igs_item_set_text_n(IgsWindow* dlg, int id, const char* text, size_t length);
std::string igs_item_text(const IgsWindow* dlg, int id);
void igs_item_set_check(IgsWindow* dlg, int id, bool checked);
bool igs_item_checked(const IgsWindow* dlg, int id);
void igs_item_enable(IgsWindow* dlg, int id, bool enabled);
bool igs_item_enabled(const IgsWindow* dlg, int id);
void igs_item_set_position(IgsWindow* dlg, int id, int percent);
int igs_item_position(const IgsWindow* dlg, int id);
// The caption (id 0 is the caption, as in igs_item_set_text).
void igs_window_set_caption(IgsWindow* window, const char* text);
std::string igs_window_caption(const IgsWindow* window);

// What the user does, in both back ends: a click on a control (a check box
// toggles, a radio button checks itself and clears its group, then the
// command goes to the procedure; a disabled control ignores it), a text
// typed into an edit, and the Enter and Escape keys (Enter clicks the
// default button, or commands OK when there is none; Escape commands
// Cancel).
void igs_user_click(IgsWindow* dlg, int id);
void igs_user_type(IgsWindow* dlg, int id, const char* text);
void igs_user_enter(IgsWindow* dlg);
void igs_user_escape(IgsWindow* dlg);

// Rectangles in screen pixels, and the size of the screen a window is on.
IgsRect igs_window_rect(const IgsWindow* window);
void igs_window_move(IgsWindow* window, int x, int y);
void igs_screen_size(const IgsWindow* window, int* w, int* h);

// --- The loop of the main thread -----------------------------------------

// Opens the display for windows through the installed back end. False when
// there is none or the display cannot be opened (the run stays batch).
bool igs_ui_open();
// True between a successful igs_ui_open and igs_ui_close.
bool igs_ui_active();
void igs_ui_close();
// Runs fn(arg) on the main thread and answers its result. From the main
// thread, or with no windows open, it is called at once; from another
// thread the call waits until the main thread's loop has run it.
int igs_ui_call(int (*fn)(void* arg), void* arg);
// True on the thread that opened the display.
bool igs_ui_on_main_thread();
// Wakes the main thread's loop (any thread): open dialogs get an idle call.
void igs_ui_wake();
// Keeps the main thread's loop running (posted calls, events) until
// done(arg) answers true.
void igs_ui_run_until(bool (*done)(void* arg), void* arg);

// --- Back ends --------------------------------------------------------------

// A back end mirrors the state on screen. Every entry is called on the
// main thread, except wake.
struct IgsWindowBackend {
    bool (*open_display)();
    void (*close_display)();
    void (*create)(IgsWindow* window, const IgsDialogTemplate* tpl, IgsWindow* owner);
    void (*destroy)(IgsWindow* window);
    void (*show)(IgsWindow* window);           // modal
    void (*hide)(IgsWindow* window);
    void (*update)(IgsWindow* window, int id); // control id changed (0: caption)
    void (*moved)(IgsWindow* window);
    void (*screen)(const IgsWindow* window, int* w, int* h);
    void (*wait)(double seconds);              // handle events, at most seconds
    void (*wake)();                            // any thread
};

// Installs the windows' back end (null: headless). Before igs_ui_open.
void igs_window_set_backend(const IgsWindowBackend* backend);

// For a back end: the template of a window's control k (null past the end),
// and the slot a back end keeps its own data in.
const IgsControlTemplate* igs_window_control(const IgsWindow* window, int k);
void* igs_window_native(const IgsWindow* window);
void igs_window_set_native(IgsWindow* window, void* native);

// --- Headless back end ------------------------------------------------------

// Plays the user of a headless dialog: called after INIT and then on every
// turn of the dialog's loop until the dialog ends. Without a player a
// headless dialog ends at once with Cancel.
typedef void (*IgsHeadlessPlayer)(IgsWindow* dlg, void* data);
void igs_headless_set_player(IgsHeadlessPlayer player, void* data);
// Screen size of the headless back end (1024 x 768 at start).
void igs_headless_set_screen(int w, int h);
