// The dialog procedures on the headless back end: what Parameters shows and
// changes, the dialogs' texts against the message file's source, the
// centring, the end-of-import and Results dialogs with the report view,
// the progress dialog fed from another thread, and what an interrupted
// import leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "igesimport/shell/igs_dialogs.h"
#include "igesimport/shell/igs_interactive.h"
#include "igesimport/shell/igs_progress.h"
#include "igesimport/shell/igs_progress_dlg.h"
#include "igesimport/shell/igs_resources.h"
#include "igesimport/support/mesfile.h"
#include "platform/igs/msgbox.h"
#include "platform/igs/window.h"

namespace fs = std::filesystem;

namespace {

const std::string kTmp = ::testing::TempDir();

// Texts of category 4 read from the message file's readable source.
std::map<int, std::string> source_texts()
{
    std::ifstream in(std::string(ZARO_TEST_SOURCE_DIR) + "/../igesimport/support/messages/interfac.txt");
    std::map<int, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int cat = 0, num = 0;
        std::string args;
        // A line counts when it starts with two numbers and a word; anything else fails the
        // extraction and is passed over. The word is read just to step past it.
        if (!(ls >> cat >> num >> args) || cat != 4) continue;
        std::string text;
        std::getline(ls, text);
        // On a line with no text the search returns npos, and erasing that many characters leaves
        // the text empty.
        text.erase(0, text.find_first_not_of(' '));
        // The quotes go as a pair. The size test keeps a text of one single quote mark from being
        // taken as both ends.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        out[num] = text;
    }
    return out;
}

// The message texts are loaded once for the suite. Each test then starts with the same screen
// size, an empty list of boxes and a handler that records message boxes instead of showing them;
// TearDown puts the former handler back and removes the headless player.
class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(load_mess((std::string(ZARO_RUNTIME_DIR) + "/interfac.mes").c_str()), MES_LOAD_OK);
    }
    void SetUp() override
    {
        igs_headless_set_screen(1024, 768);
        g_boxes.clear();
        previous_ = igs_set_message_box_handler(record_box);
    }
    void TearDown() override
    {
        igs_set_message_box_handler(previous_);
        igs_headless_set_player(nullptr, nullptr);
    }
    // Answers OK at once, so a box never holds up a test, and keeps it as "caption|text" for
    // comparison. It is static because the handler is a plain function pointer.
    static int record_box(const char* text, const char* caption, unsigned)
    {
        g_boxes.push_back(std::string(caption) + "|" + text);
        return IGS_ID_OK;
    }
    static std::vector<std::string> g_boxes;
    IgsMessageBoxFn previous_ = nullptr;
};
std::vector<std::string> Dialogs::g_boxes;

// A headless user: one action per dialog resource, then the dialog is
// left with -9 unless the action ended it.
typedef void (*Action)(IgsWindow*);
// Global because the player is a plain function that can capture nothing.
std::map<int, Action> g_actions;

// Looks up the action by the dialog's resource number and uses it up. A dialog without an action,
// or one that its action leaves open, is ended here, so no test waits for a user.
void play(IgsWindow* dlg, void*)
{
    auto it = g_actions.find(igs_dialog_resource(dlg));
    if (it != g_actions.end()) {
        // The function is copied out and its entry erased before the call: the action may open a
        // further dialog, which comes back into play() and changes the same map.
        const Action a = it->second;
        g_actions.erase(it);
        a(dlg);
    }
    if (!igs_dialog_ended(dlg)) igs_dialog_end(dlg, -9);
}

// Replaces the whole map, so an action that an earlier dialog run left unused cannot act in the
// next one.
void set_player(std::map<int, Action> actions)
{
    g_actions = std::move(actions);
    igs_headless_set_player(play, nullptr);
}

ImportOptions options(int surfaces, int restrictions)
{
    // The empty braces set the fields not named below, such as drawing_mode and the duplicate and
    // parametric restrictions, to 0.
    ImportOptions o{};
    o.unvisible_entities = 0;
    o.dimensions = 1;
    o.restrictions = static_cast<int16_t>(restrictions);
    o.layers = 1;
    o.colors = 1;
    o.surfaces = static_cast<int16_t>(surfaces);
    o.non_surfacic_entities = 1;
    o.scale_factor = 1.0;
    return o;
}

// What the Parameters dialog showed and ended with.
struct ParamsSeen {
    // Indexed by the control's id itself. Entries outside 1000 to 1029 are never filled and stay
    // false.
    bool checked[2000];
    bool enabled[2000];
    std::string scale;
};
ParamsSeen g_seen;
std::vector<int> g_clicks;

// The clicks come first, then the state is copied, then OK is pressed. g_seen therefore shows the
// dialog as the clicks left it, while the caller's options show what OK stored.
void look_and_click(IgsWindow* d)
{
    for (int id : g_clicks) igs_user_click(d, id);
    for (int id = 1000; id < 1030; ++id) {
        g_seen.checked[id] = igs_item_checked(d, id);
        g_seen.enabled[id] = igs_item_enabled(d, id);
    }
    g_seen.scale = igs_item_text(d, IDC_SCALE);
    igs_user_click(d, IGS_ID_OK);
}

// Runs the dialog once with the given clicks and returns its result; g_seen holds the state of the
// latest run.
int run_params(ImportOptions* o, std::vector<int> clicks)
{
    g_clicks = std::move(clicks);
    set_player({{RES_PARAMETERS, look_and_click}});
    return show_params_dialog(nullptr, o);
}

}  // namespace

// The restrictions switch can be used while surfaces is shown on, and the controls below it when
// restrictions is on as well. The exception is the opening state, where surfaces alone decides:
// with surfaces 1 and restrictions 0 they start enabled, but after surfaces is clicked off and on
// again they are disabled.
TEST_F(Dialogs, ParametersEnablingRules)
{
    struct Case {
        int surfaces, restrictions;
        std::vector<int> clicks;
        bool restrictions_enabled, controls_enabled;
        int surfaces_after, restrictions_after;
    } const cases[] = {
        {1, 1, {}, true, true, 1, 1},
        {1, 0, {}, true, true, 1, 0},   // at opening they stay enabled
        {0, 1, {}, false, false, 0, 1},
        {2, 1, {}, false, false, 2, 1},   // 2 runs no surface pass: shown off
        {1, 1, {IDC_SURFACES}, false, false, 0, 1},
        {1, 1, {IDC_SURFACES, IDC_SURFACES}, true, true, 1, 1},
        {1, 0, {IDC_SURFACES, IDC_SURFACES}, true, false, 1, 0},
        {1, 1, {IDC_RESTRICTIONS}, true, false, 1, 0},
        {1, 0, {IDC_RESTRICTIONS}, true, true, 1, 1},
        {0, 0, {IDC_RESTRICTIONS}, false, false, 0, 0},   // disabled: the click is lost
        {2, 1, {IDC_SURFACES}, true, true, 1, 1},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const Case& c = cases[k];
        // Fresh options for each row, since OK writes the outcome into them.
        ImportOptions o = options(c.surfaces, c.restrictions);
        EXPECT_EQ(run_params(&o, c.clicks), IGS_ID_OK) << k;
        EXPECT_EQ(g_seen.enabled[IDC_RESTRICTIONS], c.restrictions_enabled) << k;
        for (int id : {IDC_RESTRICTION_GROUP, IDC_REAL, IDC_PARAMETRIC, IDC_DUPLICATE})
            EXPECT_EQ(g_seen.enabled[id], c.controls_enabled) << k << " control " << id;
        // Just the value 1 is shown as on. A stored 2 appears off and yet stays 2 after OK, unless
        // the switch is clicked: then it becomes 1.
        EXPECT_EQ(g_seen.checked[IDC_SURFACES], c.surfaces_after == 1) << k;
        EXPECT_EQ(o.surfaces, c.surfaces_after) << k;
        EXPECT_EQ(o.restrictions, c.restrictions_after) << k;
        // These controls do not depend on surfaces or restrictions, so they must be enabled in
        // every row.
        for (int id : {IDC_UNVISIBLE, IDC_DIMENSIONS, IDC_LAYERS, IDC_COLORS, IDC_NON_SURFACIC,
                       IDC_MODEL, IDC_DRAWING, IDC_SCALE})
            EXPECT_TRUE(g_seen.enabled[id]) << k << " control " << id;
    }
}

TEST_F(Dialogs, ParametersShowOptionsAsApplied)
{
    ImportOptions o = options(1, 1);
    o.unvisible_entities = 0;
    o.dimensions = 2;   // acts when not 0
    // Any value other than 0 is shown as on, a negative one too.
    o.layers = -1;
    o.colors = 0;
    o.drawing_mode = 1;
    // Likewise 3 selects the parametric button, and must still be 3 after an OK without clicks.
    o.parametric_restrictions = 3;
    o.duplicate_restrictions = 1;
    o.scale_factor = 1.23456789;
    // Kept to prove that values such as 2, -1 and 3 are not turned into 1 when nothing was
    // clicked.
    const ImportOptions before = o;
    EXPECT_EQ(run_params(&o, {}), IGS_ID_OK);
    // Compares field by field and the scale exactly, so a scale read back from its shortened text
    // would be noticed.
    auto same = [](const ImportOptions& a, const ImportOptions& b) {
        return a.unvisible_entities == b.unvisible_entities && a.dimensions == b.dimensions &&
               a.restrictions == b.restrictions && a.layers == b.layers && a.colors == b.colors &&
               a.surfaces == b.surfaces && a.non_surfacic_entities == b.non_surfacic_entities &&
               a.drawing_mode == b.drawing_mode && a.duplicate_restrictions == b.duplicate_restrictions &&
               a.parametric_restrictions == b.parametric_restrictions &&
               a.scale_factor == b.scale_factor;
    };
    EXPECT_FALSE(g_seen.checked[IDC_UNVISIBLE]);
    EXPECT_TRUE(g_seen.checked[IDC_DIMENSIONS]);
    EXPECT_TRUE(g_seen.checked[IDC_LAYERS]);
    EXPECT_FALSE(g_seen.checked[IDC_COLORS]);
    EXPECT_TRUE(g_seen.checked[IDC_DRAWING]);
    EXPECT_FALSE(g_seen.checked[IDC_MODEL]);
    EXPECT_TRUE(g_seen.checked[IDC_PARAMETRIC]);
    EXPECT_FALSE(g_seen.checked[IDC_REAL]);
    EXPECT_TRUE(g_seen.checked[IDC_DUPLICATE]);
    // Six significant digits are shown: 1.23456789 becomes 1.23457.
    EXPECT_EQ(g_seen.scale, "1.23457");
    // Opening and OK change nothing: the scale keeps its full value.
    EXPECT_TRUE(same(o, before));

    // Clicks set the switches to 0 or 1.
    EXPECT_EQ(run_params(&o, {IDC_DIMENSIONS, IDC_COLORS, IDC_MODEL, IDC_REAL, IDC_UNVISIBLE,
                              IDC_NON_SURFACIC, IDC_DUPLICATE, IDC_LAYERS}),
              IGS_ID_OK);
    // A click inverts what was shown, not the number stored: 2 was shown on and becomes 0, while
    // colors was 0 and becomes 1.
    EXPECT_EQ(o.dimensions, 0);
    EXPECT_EQ(o.colors, 1);
    EXPECT_EQ(o.drawing_mode, 0);
    EXPECT_EQ(o.parametric_restrictions, 0);
    EXPECT_EQ(o.unvisible_entities, 1);
    EXPECT_EQ(o.non_surfacic_entities, 0);
    EXPECT_EQ(o.duplicate_restrictions, 0);
    EXPECT_EQ(o.layers, 0);
    // Starts from the options the second run left, where both pairs of buttons had been switched
    // to their other side.
    EXPECT_EQ(run_params(&o, {IDC_DRAWING, IDC_PARAMETRIC}), IGS_ID_OK);
    EXPECT_EQ(o.drawing_mode, 1);
    // The earlier 3 is gone: choosing the button anew stores 1.
    EXPECT_EQ(o.parametric_restrictions, 1);
    EXPECT_FALSE(g_seen.checked[IDC_MODEL]);
}

// The scale takes the number at the start of the typed text, so "4.5mm" gives 4.5. Text without a
// number, an infinity, a NaN or a value beyond the range of double gives 0.0.
TEST_F(Dialogs, ParametersScaleAndEnds)
{
    struct Case {
        const char* typed;
        double scale;
    } const cases[] = {
        {"2.5", 2.5}, {"x", 0.0},  {"inf", 0.0},   {"-INFINITY", 0.0}, {"nan", 0.0},
        {"1e400", 0.0}, {"  3", 3.0}, {"", 0.0},   {"4.5mm", 4.5},     {"-0.25", -0.25},
    };
    for (const Case& c : cases) {
        // Static, because the lambda below must turn into a plain function pointer and so cannot
        // capture. It is assigned on its own line since a static initialiser would run for the
        // first row only.
        static const char* typed;
        typed = c.typed;
        ImportOptions o = options(1, 1);
        set_player({{RES_PARAMETERS, [](IgsWindow* d) {
                         igs_user_type(d, IDC_SCALE, typed);
                         igs_user_enter(d);   // OK is the default button
                     }}});
        EXPECT_EQ(show_params_dialog(nullptr, &o), IGS_ID_OK) << c.typed;
        EXPECT_EQ(o.scale_factor, c.scale) << c.typed;
        EXPECT_TRUE(std::isfinite(o.scale_factor));
    }
    // Only the first 255 characters are read.
    EXPECT_EQ(parse_scale_factor(std::string(255, '0') + "7"), 0.0);
    // 254 zeros and the 7 make exactly 255 characters, so the 7 still counts; with one zero more
    // it is character 256 and is lost.
    EXPECT_EQ(parse_scale_factor(std::string(254, '0') + "7"), 7.0);

    // The Cancel button and the Escape key must give the same result.
    ImportOptions o = options(1, 1);
    set_player({{RES_PARAMETERS, [](IgsWindow* d) { igs_user_click(d, IGS_ID_CANCEL); }}});
    EXPECT_EQ(show_params_dialog(nullptr, &o), PARAMS_CANCELLED);
    set_player({{RES_PARAMETERS, [](IgsWindow* d) { igs_user_escape(d); }}});
    EXPECT_EQ(show_params_dialog(nullptr, &o), PARAMS_CANCELLED);
}

namespace {

std::map<int, std::string> g_texts;

// The caption is stored under 0, which no control uses in this scan: ids are tried from 1 to 1099
// and those the dialog lacks are left out.
std::map<int, std::string> texts_of(IgsWindow* d)
{
    std::map<int, std::string> t;
    t[0] = igs_window_caption(d);
    for (int id = 1; id < 1100; ++id)
        if (igs_item_exists(d, id)) t[id] = igs_item_text(d, id);
    return t;
}

// Ends the dialog itself with the same -9 that play() uses for a dialog left open.
void capture_texts(IgsWindow* d)
{
    g_texts = texts_of(d);
    igs_dialog_end(d, -9);
}

// The format comes from the message file and must take exactly one text. A result longer than 1023
// characters would be cut.
std::string formatted(const std::string& format, const std::string& path)
{
    char out[1024];
    std::snprintf(out, sizeof out, format.c_str(), path.c_str());
    return out;
}

}  // namespace

// Each text a dialog shows is compared with the readable message source, while the dialogs run on
// the compiled message file loaded by the fixture. A difference between the two files would
// therefore show up here as well.
TEST_F(Dialogs, TextsComeFromTheMessageFile)
{
    const std::map<int, std::string> m = source_texts();
    struct Row {
        int control, message;
    };
    // Control 0 stands for the caption, as texts_of stores it.
    const std::vector<Row> params = {
        {0, 822},    {1001, 800}, {1002, 801}, {1004, 802}, {1005, 803}, {1007, 804},
        {1021, 805}, {1018, 806}, {1019, 807}, {1020, 808}, {1006, 809}, {1003, 810},
        {1015, 811}, {1016, 812}, {1017, 813}, {1009, 814}, {1, 815},    {2, 816}};
    ImportOptions o = options(1, 1);
    set_player({{RES_PARAMETERS, capture_texts}});
    show_params_dialog(nullptr, &o);
    // at() throws for a message number the source lacks, so a missing message cannot pass as an
    // empty text.
    for (const Row& r : params) EXPECT_EQ(g_texts[r.control], m.at(r.message)) << r.control;

    const std::string report = kTmp + "texts.doc";
    std::ofstream(report) << "report\n";
    // Static so that the lambdas, which must not capture, can write to them.
    static std::map<int, std::string> end_texts, results_texts;
    set_player({{RES_END_OF_IMPORT, [](IgsWindow* d) {
                     end_texts = texts_of(d);
                     igs_user_click(d, IDC_RESULTS);   // Results shows dialog 108
                 }},
                {RES_RESULTS, [](IgsWindow* d) {
                     results_texts = texts_of(d);
                     igs_user_enter(d);
                 }}});
    // The dialog gets the model's path, while the report written above has the same name with
    // .doc; Results finds it by changing the extension.
    EXPECT_EQ(show_end_dialog(nullptr, kTmp + "texts.wkf"), IDC_RESULTS);
    EXPECT_EQ(end_texts[0], m.at(823));
    EXPECT_EQ(end_texts[1036], m.at(824));
    EXPECT_EQ(end_texts[1038], m.at(825));
    EXPECT_EQ(end_texts[1037], m.at(826));
    // Message 825 serves twice: as a text of the first dialog and as the caption of the second.
    EXPECT_EQ(results_texts[0], m.at(825));
    EXPECT_EQ(results_texts[1], m.at(826));
    EXPECT_EQ(results_texts[1035], "report\n");

    // The progress dialog, with its two paths.
    set_player({{RES_PROGRESS, capture_texts}});
    IgsProgressDialog req{"/in/put.igs", "/out/put.wkf", nullptr};
    // Clears the progress state before the dialog starts, so that nothing reported earlier shows
    // in it.
    progress_window_reset();
    igs_dialog_run(&igs_dialog_progress, nullptr, progress_dlg_proc, &req);
    // The dialog has ended, so it must no longer be the one that progress reports go to.
    progress_set_dialog(nullptr);
    EXPECT_EQ(g_texts[0], m.at(823));
    // The message holds a place for the path; the shown text must equal the format with the path
    // put in.
    EXPECT_EQ(g_texts[1032], formatted(m.at(817), "/in/put.igs"));
    EXPECT_EQ(g_texts[1033], m.at(804));
    EXPECT_EQ(g_texts[1034], m.at(809));
    EXPECT_EQ(g_texts[1035], formatted(m.at(820), "/out/put.wkf"));
    EXPECT_EQ(g_texts[2], m.at(821));
    fs::remove(report);
}

// The window is centred on its owner and then pushed back onto the screen. First row: x = 100 +
// (400 - 200) / 2 = 200 and y = 100 + (400 - 100) / 2 = 250. Fourth row: x would be 950, but 1024
// - 300 = 724 is the most that fits. For a window larger than the screen the left and top edges
// win, which gives 0, 0.
TEST_F(Dialogs, CenterWindow)
{
    struct Case {
        int sw, sh;
        IgsRect owner;
        int w, h;
        int x, y;
    } const cases[] = {
        {1024, 768, {100, 100, 400, 400}, 200, 100, 200, 250},
        {1024, 768, {10, 10, 101, 101}, 50, 50, 35, 35},         // integer halves
        {1024, 768, {0, 0, 100, 100}, 300, 200, 0, 0},           // off the left and top
        {1024, 768, {900, 700, 400, 400}, 300, 200, 724, 568},   // off the right and bottom
        {1024, 768, {-500, 100, 400, 400}, 200, 100, 0, 250},    // owner partly off screen
        {800, 600, {0, 0, 800, 600}, 1000, 700, 0, 0},           // larger than the screen
        {640, 480, {600, 420, 40, 40}, 100, 100, 540, 380},
    };
    for (const Case& c : cases) {
        // Set before the windows are made, as the rows use different screens; SetUp restores the
        // usual size for the next test.
        igs_headless_set_screen(c.sw, c.sh);
        IgsWindow* owner = igs_window_create_main("owner", c.owner.w, c.owner.h);
        igs_window_move(owner, c.owner.x, c.owner.y);
        IgsWindow* win = igs_window_create_main("window", c.w, c.h);
        center_window(win, owner);
        const IgsRect r = igs_window_rect(win);
        EXPECT_EQ(r.x, c.x) << c.owner.x << "," << c.owner.y;
        EXPECT_EQ(r.y, c.y) << c.owner.x << "," << c.owner.y;
        // Centring may move the window but not resize it.
        EXPECT_EQ(r.w, c.w);
        EXPECT_EQ(r.h, c.h);
        igs_window_destroy(win);
        igs_window_destroy(owner);
    }
}

namespace {

std::string g_view;
bool g_results_enabled;

// Notes whether Results can be used before clicking it. With the button disabled the click does
// nothing, and Exit is then needed to end the dialog.
void click_results(IgsWindow* d)
{
    g_results_enabled = igs_item_enabled(d, IDC_RESULTS);
    igs_user_click(d, IDC_RESULTS);
    if (!igs_dialog_ended(d)) igs_user_click(d, IDC_EXIT);
}

void read_view(IgsWindow* d)
{
    g_view = igs_item_text(d, IDC_REPORT_VIEW);
    igs_user_enter(d);
}

}  // namespace

TEST_F(Dialogs, EndOfImportAndResults)
{
    // The report beside the model, shown byte for byte (the windows convert
    // it for the screen only).
    const std::string bytes("IGES import report\r\ncaf\xE9\n\0tail", 30);
    // The length 30 given above includes the zero byte, at which a plain literal would have ended
    // after 25 bytes. Binary mode keeps the CR LF as written.
    std::ofstream(kTmp + "shown.doc", std::ios::binary) << bytes;
    set_player({{RES_END_OF_IMPORT, click_results}, {RES_RESULTS, read_view}});
    // A mark that no report contains: it tells an empty view from a Results dialog that never ran.
    g_view = "unset";
    EXPECT_EQ(show_end_dialog(nullptr, kTmp + "shown.wkf"), IDC_RESULTS);
    EXPECT_TRUE(g_results_enabled);
    EXPECT_EQ(g_view, bytes);
    EXPECT_TRUE(g_boxes.empty());

    // An empty report: an empty view and no box.
    std::ofstream(kTmp + "empty.doc", std::ios::binary).flush();
    set_player({{RES_END_OF_IMPORT, click_results}, {RES_RESULTS, read_view}});
    g_view = "unset";
    EXPECT_EQ(show_end_dialog(nullptr, kTmp + "empty.wkf"), IDC_RESULTS);
    EXPECT_EQ(g_view, "");
    EXPECT_TRUE(g_boxes.empty());

    // No report: Results is disabled; Exit ends, and so does the close box.
    fs::remove(kTmp + "none.doc");
    set_player({{RES_END_OF_IMPORT, click_results}, {RES_RESULTS, read_view}});
    g_view = "unset";
    EXPECT_EQ(show_end_dialog(nullptr, kTmp + "none.wkf"), IDC_EXIT);
    EXPECT_FALSE(g_results_enabled);
    // The Results dialog did not run, so its action is still waiting; the next set_player drops
    // it.
    EXPECT_EQ(g_view, "unset");
    set_player({{RES_END_OF_IMPORT, [](IgsWindow* d) { igs_user_escape(d); }}});
    EXPECT_EQ(show_end_dialog(nullptr, kTmp + "none.wkf"), IDC_EXIT);
    fs::remove(kTmp + "shown.doc");
    fs::remove(kTmp + "empty.doc");
}

TEST_F(Dialogs, ReportViewErrors)
{
    // The view starts with the text "old", so an empty text after a failed open proves that the
    // failure cleared it.
    const IgsControlTemplate controls[] = {{IGS_CTL_TEXT_VIEW, 1035, "old", 0, 0, 10, 10, 0}};
    const IgsDialogTemplate tpl = {108, "Results", 100, 100, controls, 1};
    // Static for the lambda without captures, and assigned separately so that a repeated run of
    // the test sets them afresh.
    static std::string missing, directory;
    missing = kTmp + "no_such_report.doc";
    directory = kTmp;
    static std::vector<std::string> views;
    views.clear();
    set_player({{108, [](IgsWindow* d) {
                     ReportView v;
                     report_view_init(&v);
                     EXPECT_EQ(report_view_open(&v, missing.c_str(), d, 1035), 0);
                     views.push_back(igs_item_text(d, 1035));
                     EXPECT_EQ(report_view_open(&v, directory.c_str(), d, 1035), 0);
                     views.push_back(igs_item_text(d, 1035));
                     report_view_close(&v);
                     EXPECT_EQ(v.map.fd, -1);
                 }}});
    // The template is built by hand and run without a dialog procedure, so what changes in the
    // view comes from the report functions alone. The first open fails on a missing file, the
    // second on a directory.
    igs_dialog_run(&tpl, nullptr, nullptr, nullptr);
    EXPECT_EQ(views, (std::vector<std::string>{"", ""}));
    // The step's name and the system's error number (ENOENT 2, EISDIR 21).
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"Error|Error on CreateFile = 2\n",
                                                 "Error|Error on CreateFile = 21\n"}));
}

namespace {

// Set by the worker and read by the main thread, hence atomic. The values below are touched by the
// main thread alone.
std::atomic<bool> g_posted{false};
std::map<int, int> g_positions;

// The first turn that sees g_posted finds 0 here and merely counts itself; the next turn finds 1
// and reads the controls.
int g_turns_after_post = 0;

void watch_progress(IgsWindow* d)
{
    // The worker's reports arrive while the dialog runs; only the latest
    // state of each control is shown. Read one turn after the last report,
    // so that the loop has taken it.
    if (!g_posted || g_turns_after_post++ == 0) return;
    // Copied while the dialog still exists, since the test compares them after it has ended.
    for (int id : {PROGRESS_BAR_READING, PROGRESS_BAR_CURVES, PROGRESS_BAR_SURFACES, PROGRESS_BAR_SAVING})
        g_positions[id] = igs_item_position(d, id);
    g_texts.clear();
    for (int id : {PROGRESS_LABEL_CURVES, PROGRESS_STATUS_LINE}) g_texts[id] = igs_item_text(d, id);
    progress_request_close();   // the worker's Cancel after a successful import
}

// Unlike play(), this leaves the dialog open: it is called again on every turn of the loop until
// watch_progress asks for the close.
void progress_player(IgsWindow* d, void*)
{
    watch_progress(d);
}

}  // namespace

// Covers three things in turn: reports from another thread reaching the dialog, Enter ending it,
// and a worker that is stopped while it keeps reporting.
TEST_F(Dialogs, ProgressFromTheWorker)
{
    igs_headless_set_player(progress_player, nullptr);
    ASSERT_TRUE(igs_ui_open());
    // The reset and the cleared flags must come before the thread starts, otherwise they could
    // wipe out reports already made.
    progress_window_reset();
    g_posted = false;
    g_turns_after_post = 0;
    // The worker may report before the dialog is up; its last state must still be shown. The flag
    // is set after the final report, so a reader that sees it knows nothing more will come.
    std::thread worker([] {
        for (int k = 0; k <= 100; ++k) progress_curves(k, k, 100);
        progress_params(100);
        progress_saving(40);
        progress_status("Line L1 (D1)");
        g_posted = true;
    });
    IgsProgressDialog req{"in.igs", "out.wkf", nullptr};
    // The close requested by the player ends the dialog as Cancel does.
    EXPECT_EQ(igs_dialog_run(&igs_dialog_progress, nullptr, progress_dlg_proc, &req), IGS_ID_CANCEL);
    worker.join();
    EXPECT_EQ(g_positions[PROGRESS_BAR_READING], 100);
    EXPECT_EQ(g_positions[PROGRESS_BAR_CURVES], 100);
    // The worker reported nothing about surfaces, so this bar stays where the reset put it.
    EXPECT_EQ(g_positions[PROGRESS_BAR_SURFACES], 0);
    EXPECT_EQ(g_positions[PROGRESS_BAR_SAVING], 40);
    EXPECT_EQ(g_texts[PROGRESS_LABEL_CURVES], "Curves: 100 of 100");
    EXPECT_EQ(g_texts[PROGRESS_STATUS_LINE], "Line L1 (D1)");

    // Enter ends the dialog with OK.
    igs_headless_set_player([](IgsWindow* d, void*) { igs_user_enter(d); }, nullptr);
    // The same request is used again, but the state of the first run must be cleared.
    progress_window_reset();
    EXPECT_EQ(igs_dialog_run(&igs_dialog_progress, nullptr, progress_dlg_proc, &req), IGS_ID_OK);

    // After an interrupt the worker stops at its next report, for good.
    std::atomic<bool> stopped_thread_started{false};
    // Detached, because a stopped worker never returns and a join would wait for ever. The local
    // flag is written once, before the endless loop, so the thread does not touch it after this
    // test has returned.
    std::thread([&stopped_thread_started] {
        stopped_thread_started = true;
        for (;;) progress_status("working");
    }).detach();
    while (!stopped_thread_started) std::this_thread::yield();
    // True means that the worker was held within the given limit; the dialog and the display are
    // let go after that.
    EXPECT_TRUE(progress_stop_worker(5.0));
    progress_set_dialog(nullptr);
    igs_ui_close();
}

// The output is removed if it was not there before the run, or if its file state no longer matches
// the one taken before. The temporary file goes in each case.
TEST_F(Dialogs, InterruptedImportLeavesNoModel)
{
    const std::string out = kTmp + "interrupted.wkf";
    const std::string temp = out + IGS_WKF_TEMP_SUFFIX;
    // Nothing there before: the temporary file and a new output both go.
    fs::remove(out);
    IgsFileStat before{};
    // before is filled by the call when it returns 0; otherwise found tells the removal to ignore
    // it.
    const bool found = igs_file_stat(out.c_str(), &before) == 0;
    EXPECT_FALSE(found);
    std::ofstream(temp) << "partial";
    std::ofstream(out) << "new";
    igs_remove_interrupted_output(out, found, before);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(out));

    // An earlier model of that name stays as it was.
    std::ofstream(out) << "earlier model";
    // Taken after the earlier model is written and closed, so it describes exactly the file that
    // must survive.
    ASSERT_EQ(igs_file_stat(out.c_str(), &before), 0);
    std::ofstream(temp) << "partial";
    igs_remove_interrupted_output(out, true, before);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(out));

    // Replaced by this run's rename: removed.
    std::ofstream(temp) << "complete model";
    // The rename puts another file under the same name, which is how the removal can tell it from
    // the earlier model.
    fs::rename(temp, out);
    igs_remove_interrupted_output(out, true, before);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Dialogs, FatalBoxOfTheWorkerEndsTheProcess)
{
    // The box is a window shown by the main thread; once it is closed the
    // process ends with 2 from the worker, while the main loop still runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The loop's condition stays false, so the loop cannot end the child by itself. The code 50
    // sets a main window that could not be made apart from the expected exit.
    EXPECT_EXIT(
        {
            igs_headless_set_player(
                [](IgsWindow* d, void*) {
                    // The caption goes to stderr because that is what the death test matches,
                    // proving that the box was shown before the exit.
                    std::fprintf(stderr, "shown: %s\n", igs_window_caption(d).c_str());
                    igs_user_enter(d);
                },
                nullptr);
            if (!create_main_window()) std::_Exit(50);
            std::thread([] { mes_fatal(MES_FATAL_NO_MEMORY); }).detach();
            igs_ui_run_until([](void*) { return false; }, nullptr);
        },
        ::testing::ExitedWithCode(MES_FATAL_EXIT), "shown: Fatal Error");
}
