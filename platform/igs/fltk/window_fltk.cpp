/*
 * Shows the program's dialogs with FLTK widgets while the window layer behind igs_window_ and
 * igs_item_ keeps the real state. User actions go from the widget callbacks to the igs_user_
 * functions; changes come back through fltk_update, where apply copies an item's state into its
 * widget. Each window carries a Native record that is set in fltk_create and removed in
 * fltk_destroy. The display must be opened before windows are made, since that step also registers
 * the label type the widgets use.
 */
#include "platform/igs/fltk/window_fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/igs/charset.h"
#include "platform/igs/window.h"

namespace {

constexpr int kFontSize = 12;
// Names of the X window classes: "IgsDialog<resource>", so that a dialog
// can be told from another of the same caption.
constexpr const char* kClassPrefix = "IgsDialog";

// Links a widget to its window and control id, and is the data pointer of the widget's callback,
// so it must live as long as the widget.
struct Item {
    IgsWindow* dlg;
    int id;
    IgsControlKind kind;
    Fl_Widget* widget;
    std::string shown;   // last text given to the widget, code page 1252
    // Tells "nothing set yet" from "empty text set", as shown is empty in both cases.
    bool shown_set;
};

struct Native {
    Fl_Window* win;
    std::vector<Item*> items;
    // Null unless the dialog has a text view. The display widget does not own it, so fltk_destroy
    // deletes it.
    Fl_Text_Buffer* buffer;
    std::string xclass;
    // FLTK keeps only the pointer given to label(), so the converted caption has to stay here
    // while the window exists.
    std::string caption;
};

// Labels drawn as they stand: FLTK's own labels read "@..." as a symbol,
// which would cut a path or a name holding '@'.
constexpr Fl_Labeltype kPlainLabel = FL_FREE_LABELTYPE;

void draw_plain_label(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align)
{
    fl_font(label->font, label->size);
    fl_color(static_cast<Fl_Color>(label->color));
    fl_draw(label->value, x, y, w, h, align, label->image, 0);
}

// Measures with symbols turned off as well, so the size agrees with what draw_plain_label draws.
void measure_plain_label(const Fl_Label* label, int& w, int& h)
{
    fl_font(label->font, label->size);
    fl_measure(label->value, w, h, 0);
}

std::string utf8(const std::string& s, bool lines = false)
{
    return igs_cp1252_to_utf8(s.data(), s.size(), lines);
}

// Null before fltk_create has stored the record and after fltk_destroy has cleared it; the callers
// for show, hide, update and move then do nothing.
Native* native_of(const IgsWindow* w)
{
    return static_cast<Native*>(igs_window_native(w));
}

// A dialog window: Enter and Escape as in a dialog box, the close box as
// Escape.
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(int x, int y, int w, int h, IgsWindow* dlg)
        : Fl_Double_Window(x, y, w, h), dlg_(dlg)
    {
    }
    // Enter and Escape are taken before the base class can pass the shortcut to child widgets.
    // Returning 1 tells FLTK that the key is used up.
    int handle(int event) override
    {
        if (event == FL_SHORTCUT) {
            const int key = Fl::event_key();
            // Enter is the default button's, or OK, wherever the focus is
            // (space presses the focused button).
            if (key == FL_Enter || key == FL_KP_Enter) {
                igs_user_enter(dlg_);
                return 1;
            }
            if (key == FL_Escape) {
                igs_user_escape(dlg_);
                return 1;
            }
        }
        return Fl_Double_Window::handle(event);
    }

private:
    IgsWindow* dlg_;
};

void on_close(Fl_Widget*, void* data)
{
    // This callback replaces FLTK's default, which would hide the window; here it stays until the
    // window layer hides or destroys it.
    igs_user_escape(static_cast<IgsWindow*>(data));
}

void on_widget(Fl_Widget* w, void* data)
{
    Item* it = static_cast<Item*>(data);
    if (it->kind == IGS_CTL_EDIT) {
        const char* v = static_cast<Fl_Input*>(w)->value();
        const std::string text = igs_utf8_to_cp1252(v, std::strlen(v));
        // The new text is recorded before it is reported. If the report leads back to apply, the
        // texts match and the field is not rewritten under the user's cursor.
        it->shown = text;
        it->shown_set = true;
        igs_user_type(it->dlg, it->id, text.c_str());
    } else {
        igs_user_click(it->dlg, it->id);
    }
}

const char* icon_label(const std::string& name)
{
    if (name == "question") return "?";
    if (name == "info") return "i";
    return "!";
}

// Does not add the widget to the window explicitly: FLTK puts new widgets into the current group,
// which is the dialog until its end() call. A kind without a case gives null, and the caller skips
// that control.
Fl_Widget* make_widget(const IgsControlTemplate* c, Native* n)
{
    Fl_Widget* w = nullptr;
    switch (c->kind) {
    case IGS_CTL_BUTTON:
        w = new Fl_Button(c->x, c->y, c->w, c->h);
        break;
    case IGS_CTL_DEFAULT_BUTTON:
        w = new Fl_Return_Button(c->x, c->y, c->w, c->h);
        break;
    case IGS_CTL_CHECKBOX:
        w = new Fl_Check_Button(c->x, c->y, c->w, c->h);
        break;
    case IGS_CTL_RADIO: {
        // Our own group logic decides the marks; the widget only toggles.
        Fl_Round_Button* b = new Fl_Round_Button(c->x, c->y, c->w, c->h);
        b->type(FL_TOGGLE_BUTTON);
        w = b;
        break;
    }
    case IGS_CTL_GROUPBOX: {
        Fl_Box* b = new Fl_Box(FL_ENGRAVED_FRAME, c->x, c->y, c->w, c->h, nullptr);
        // Without FL_ALIGN_INSIDE the caption stands above the frame, not in it.
        b->align(FL_ALIGN_TOP_LEFT);
        w = b;
        break;
    }
    case IGS_CTL_FRAME:
        w = new Fl_Box(FL_ENGRAVED_FRAME, c->x, c->y, c->w, c->h, nullptr);
        break;
    case IGS_CTL_LABEL:
    case IGS_CTL_LABEL_CENTERED: {
        Fl_Box* b = new Fl_Box(FL_NO_BOX, c->x, c->y, c->w, c->h, nullptr);
        b->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP |
                 (c->kind == IGS_CTL_LABEL ? FL_ALIGN_LEFT : FL_ALIGN_CENTER));
        w = b;
        break;
    }
    case IGS_CTL_ICON: {
        Fl_Box* b = new Fl_Box(FL_THIN_UP_BOX, c->x, c->y, c->w, c->h, nullptr);
        b->labelfont(FL_TIMES_BOLD);
        // The sign is scaled to the box: a height of 32 gives size 26.
        b->labelsize(c->h - 6);
        b->labelcolor(std::string(c->text ? c->text : "") == "stop" ? FL_DARK_RED : FL_BLUE);
        // label() keeps the pointer, which is fine because icon_label returns string literals.
        b->label(icon_label(c->text ? c->text : ""));
        w = b;
        break;
    }
    case IGS_CTL_EDIT: {
        Fl_Input* in = new Fl_Input(c->x, c->y, c->w, c->h);
        // Reports each change at once, so the window layer's text follows the typing and not just
        // the moment the field is left.
        in->when(FL_WHEN_CHANGED);
        in->textsize(kFontSize);
        w = in;
        break;
    }
    case IGS_CTL_TEXT_VIEW: {
        Fl_Text_Display* t = new Fl_Text_Display(c->x, c->y, c->w, c->h);
        n->buffer = new Fl_Text_Buffer();
        t->buffer(n->buffer);
        t->textfont(FL_COURIER);
        t->textsize(kFontSize);
        w = t;
        break;
    }
    case IGS_CTL_PROGRESS: {
        Fl_Progress* p = new Fl_Progress(c->x, c->y, c->w, c->h);
        p->minimum(0);
        p->maximum(100);
        p->selection_color(FL_DARK_BLUE);
        w = p;
        break;
    }
    }
    // The icon keeps the larger size and the font set above.
    if (w && c->kind != IGS_CTL_ICON) {
        w->labelsize(kFontSize);
        w->labeltype(kPlainLabel);
    }
    return w;
}

// Brings one widget in line with the window layer's state. Text is set only when it differs from
// the last text shown, because setting it again would reset things like the cursor in an input
// field.
void apply(IgsWindow* window, Item* it)
{
    Fl_Widget* w = it->widget;
    const std::string text = igs_item_text(window, it->id);
    switch (it->kind) {
    case IGS_CTL_EDIT:
        if (!it->shown_set || it->shown != text) {
            static_cast<Fl_Input*>(w)->value(utf8(text).c_str());
            it->shown = text;
            it->shown_set = true;
        }
        break;
    case IGS_CTL_TEXT_VIEW:
        if (!it->shown_set || it->shown != text) {
            Native* n = native_of(window);
            if (n->buffer) n->buffer->text(utf8(text, true).c_str());
            it->shown = text;
            it->shown_set = true;
        }
        break;
    case IGS_CTL_PROGRESS:
        static_cast<Fl_Progress*>(w)->value(static_cast<float>(igs_item_position(window, it->id)));
        break;
    case IGS_CTL_ICON:
    case IGS_CTL_FRAME:
        break;
    default:
        if (!it->shown_set || it->shown != text) {
            // copy_label is needed because the converted string is gone at the end of this
            // statement.
            w->copy_label(utf8(text).c_str());
            it->shown = text;
            it->shown_set = true;
        }
        // The mark is set on every call, not only on a change: a click has already toggled the
        // widget by itself, and the window layer may have decided otherwise.
        if (it->kind == IGS_CTL_CHECKBOX || it->kind == IGS_CTL_RADIO)
            static_cast<Fl_Button*>(w)->value(igs_item_checked(window, it->id) ? 1 : 0);
        break;
    }
    if (igs_item_enabled(window, it->id)) {
        if (!w->active()) w->activate();
    } else if (w->active()) {
        w->deactivate();
    }
    w->redraw();
}

bool fltk_open_display()
{
    // A missing or empty DISPLAY answers false before any X call is made.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    // Opened here first: FLTK ends the process when it cannot open one.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // FLTK takes over this connection instead of opening its own.
    fl_open_display(d);
    Fl::lock();   // lets other threads wake the loop
    Fl::set_labeltype(kPlainLabel, draw_plain_label, measure_plain_label);
    Fl::scheme("gtk+");
    return true;
}

void fltk_close_display()
{
    // Only sends out pending drawing; the connection stays open.
    Fl::flush();
}

// Builds the window and its widgets but does not show them. Without a template the result is the
// plain main window, which gets no controls and no callback.
void fltk_create(IgsWindow* window, const IgsDialogTemplate* tpl, IgsWindow*)
{
    // Otherwise the new window would become a child of whatever group is still current.
    Fl_Group::current(nullptr);
    const IgsRect r = igs_window_rect(window);
    Native* n = new Native();
    n->buffer = nullptr;
    n->caption = utf8(igs_window_caption(window));
    if (!tpl) {
        // The hidden main window.
        n->win = new Fl_Window(r.x, r.y, r.w, r.h);
        n->win->end();
        n->win->label(n->caption.c_str());
        igs_window_set_native(window, n);
        return;
    }
    DialogWindow* win = new DialogWindow(r.x, r.y, r.w, r.h, window);
    n->win = win;
    // Control indexes run from 0 until igs_window_control answers null.
    for (int k = 0;; ++k) {
        const IgsControlTemplate* c = igs_window_control(window, k);
        if (!c) break;
        Fl_Widget* w = make_widget(c, n);
        if (!w) continue;
        Item* it = new Item{window, c->id, c->kind, w, std::string(), false};
        n->items.push_back(it);
        w->callback(on_widget, it);
    }
    win->end();
    win->label(n->caption.c_str());
    n->xclass = kClassPrefix + std::to_string(tpl->resource);
    win->xclass(n->xclass.c_str());
    win->callback(on_close, window);
    win->set_modal();
    // Must come before the loop below: for a text view, apply reaches the buffer through
    // native_of.
    igs_window_set_native(window, n);
    for (Item* it : n->items) apply(window, it);
}

void fltk_destroy(IgsWindow* window)
{
    Native* n = native_of(window);
    if (!n) return;
    if (n->win->shown()) n->win->hide();
    // delete_widget only queues the window; the next call deletes it and its children at once. The
    // buffer and the items follow, since the text display still refers to its buffer while being
    // destroyed and the callbacks point to the items.
    Fl::delete_widget(n->win);
    Fl::do_widget_deletion();
    delete n->buffer;
    for (Item* it : n->items) delete it;
    delete n;
    igs_window_set_native(window, nullptr);
}

void fltk_show(IgsWindow* window)
{
    Native* n = native_of(window);
    if (!n) return;
    n->win->show();
    Fl::flush();
}

void fltk_hide(IgsWindow* window)
{
    Native* n = native_of(window);
    if (!n) return;
    n->win->hide();
    Fl::flush();
}

void fltk_update(IgsWindow* window, int id)
{
    Native* n = native_of(window);
    if (!n) return;
    // Id 0 stands for the window's caption, not for a control.
    if (id == 0) {
        n->caption = utf8(igs_window_caption(window));
        n->win->label(n->caption.c_str());
        return;
    }
    // The loop does not stop at the first match, so controls that share an id are all updated.
    for (Item* it : n->items)
        if (it->id == id) apply(window, it);
}

void fltk_moved(IgsWindow* window)
{
    Native* n = native_of(window);
    if (!n) return;
    const IgsRect r = igs_window_rect(window);
    // Only the position is taken over; a changed size in the rectangle has no effect here.
    n->win->position(r.x, r.y);
}

void fltk_screen(const IgsWindow*, int* w, int* h)
{
    *w = Fl::w();
    *h = Fl::h();
}

void fltk_wait(double seconds)
{
    // Returns when an event has been handled or the time is up, whichever comes first; fltk_wake
    // ends the wait early.
    Fl::wait(seconds);
}

void fltk_wake()
{
    // May be called from another thread, which relies on the Fl::lock call in fltk_open_display.
    Fl::awake();
}

// The entries are matched by position, so their order must follow the members of IgsWindowBackend.
const IgsWindowBackend kBackend = {
    fltk_open_display, fltk_close_display, fltk_create, fltk_destroy, fltk_show, fltk_hide,
    fltk_update,       fltk_moved,         fltk_screen, fltk_wait,    fltk_wake,
};

}  // namespace

const IgsWindowBackend* igs_fltk_backend()
{
    return &kBackend;
}
