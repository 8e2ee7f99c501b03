// The windows' interface on its headless back end: what a user's clicks
// and keys do to controls, the main thread's posted calls, the text
// conversions for the screen and the read-only file mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/igs/charset.h"
#include "platform/igs/filemap.h"
#include "platform/igs/msgbox.h"
#include "platform/igs/msgbox_window.h"
#include "platform/igs/window.h"

namespace fs = std::filesystem;

namespace {

// The last number is the radio group: 20 and 21 share group 1, while 30 is alone in group 2. The
// two buttons must stay at the end, because kNoDefault drops them by using a shorter count.
const IgsControlTemplate kControls[] = {
    {IGS_CTL_CHECKBOX, 10, "check", 0, 0, 10, 10, 0},
    {IGS_CTL_RADIO, 20, "a", 0, 0, 10, 10, 1},
    {IGS_CTL_RADIO, 21, "b", 0, 0, 10, 10, 1},
    {IGS_CTL_RADIO, 30, "c", 0, 0, 10, 10, 2},
    {IGS_CTL_EDIT, 40, "start", 0, 0, 10, 10, 0},
    {IGS_CTL_PROGRESS, 50, "", 0, 0, 10, 10, 0},
    {IGS_CTL_DEFAULT_BUTTON, 60, "default", 0, 0, 10, 10, 0},
    {IGS_CTL_BUTTON, IGS_ID_CANCEL, "cancel", 0, 0, 10, 10, 0},
};
const IgsDialogTemplate kDialog = {900, "caption", 200, 100, kControls, 8};
// Takes only the first six entries of the same table, so this dialog has neither a default nor a
// cancel button.
const IgsDialogTemplate kNoDefault = {901, "plain", 200, 100, kControls, 6};

// Handed as the data pointer to both the dialog procedure and the player, so one object carries
// the script to play and the messages it caused.
struct Log {
    std::vector<std::pair<int, int>> calls;   // message, control
    void (*play)(IgsWindow*);
};

// Records each message before acting on it, so the command that closes the dialog is logged too.
// Commands from other controls leave the dialog open.
void logging_proc(IgsWindow* dlg, int message, int control, void* data)
{
    Log* log = static_cast<Log*>(data);
    log->calls.push_back({message, control});
    if (message == IGS_DLG_COMMAND && (control == 60 || control == IGS_ID_OK || control == IGS_ID_CANCEL))
        igs_dialog_end(dlg, control);
}

// Stands in for the user. The script is cleared before it runs, so a further call of the player
// cannot repeat the clicks.
void run_player(IgsWindow* dlg, void* data)
{
    Log* log = static_cast<Log*>(data);
    if (log->play) {
        void (*play)(IgsWindow*) = log->play;
        log->play = nullptr;
        play(dlg);
    }
    // A script that left the dialog open is ended here with -7, so that result means no click or
    // key closed it.
    if (!igs_dialog_ended(dlg)) igs_dialog_end(dlg, -7);
}

// The player is a global setting, so it is removed after the run; otherwise a later dialog would
// be handed a pointer to a Log that no longer exists.
int run(const IgsDialogTemplate* tpl, Log* log)
{
    igs_headless_set_player(run_player, log);
    const int code = igs_dialog_run(tpl, nullptr, logging_proc, log);
    igs_headless_set_player(nullptr, nullptr);
    return code;
}

// Binary mode keeps CR LF and zero bytes as given. The stream is a temporary that closes at the
// end of its statement, so the file is complete when the path is returned.
std::string write_file(const std::string& name, const std::string& bytes)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace

TEST(Window, ClicksOnControls)
{
    Log log{{}, [](IgsWindow* d) {
                igs_user_click(d, 10);   // a check box toggles
                EXPECT_TRUE(igs_item_checked(d, 10));
                igs_user_click(d, 10);
                EXPECT_FALSE(igs_item_checked(d, 10));
                // Checks the button of the other group first, so the click on 21 can show that it
                // clears 20 and leaves 30 alone.
                igs_item_set_check(d, 30, true);
                igs_user_click(d, 21);   // a radio button clears only its own group
                EXPECT_TRUE(igs_item_checked(d, 21));
                EXPECT_FALSE(igs_item_checked(d, 20));
                EXPECT_TRUE(igs_item_checked(d, 30));
                igs_user_click(d, 20);
                EXPECT_TRUE(igs_item_checked(d, 20));
                EXPECT_FALSE(igs_item_checked(d, 21));
                igs_item_enable(d, 10, false);   // a disabled control ignores the user
                igs_user_click(d, 10);
                EXPECT_FALSE(igs_item_checked(d, 10));
                igs_user_type(d, 40, "2.5");
                EXPECT_EQ(igs_item_text(d, 40), "2.5");
                igs_item_set_position(d, 50, 140);   // bars hold 0..100
                EXPECT_EQ(igs_item_position(d, 50), 100);
                // Setting the text of an unknown control is ignored, and reading it gives an empty
                // string.
                igs_item_set_text(d, 999, "x");      // a number the dialog lacks
                EXPECT_EQ(igs_item_text(d, 999), "");
                EXPECT_EQ(igs_window_caption(d), "caption");
                EXPECT_EQ(igs_dialog_resource(d), 900);
            }};
    EXPECT_EQ(run(&kDialog, &log), -7);
    // INIT, then one command per accepted click or change, in order.
    const std::vector<std::pair<int, int>> want = {{IGS_DLG_INIT, 0},     {IGS_DLG_COMMAND, 10},
                                                   {IGS_DLG_COMMAND, 10}, {IGS_DLG_COMMAND, 21},
                                                   {IGS_DLG_COMMAND, 20}, {IGS_DLG_COMMAND, 40}};
    // Changes made by the program leave no entry: setting the check of 30, disabling 10 and moving
    // bar 50 send no command, and neither does the click on the disabled 10.
    EXPECT_EQ(log.calls, want);
}

TEST(Window, EnterAndEscape)
{
    // Each row gives a dialog, the key pressed and the expected end code. Enter in a dialog
    // without a default button sends IGS_ID_OK even though no control has that number.
    struct Case {
        const IgsDialogTemplate* tpl;
        void (*play)(IgsWindow*);
        int code;
    } const cases[] = {
        {&kDialog, [](IgsWindow* d) { igs_user_enter(d); }, 60},       // the default button
        {&kNoDefault, [](IgsWindow* d) { igs_user_enter(d); }, IGS_ID_OK},
        {&kDialog, [](IgsWindow* d) { igs_user_escape(d); }, IGS_ID_CANCEL},
        {&kDialog,
         [](IgsWindow* d) {
             igs_item_enable(d, 60, false);   // a disabled default button does nothing
             igs_user_enter(d);
         },
         -7},
    };
    for (const Case& c : cases) {
        Log log{{}, c.play};
        EXPECT_EQ(run(c.tpl, &log), c.code);
    }
    // Without anybody to answer, a headless dialog ends at once with Cancel.
    Log log{{}, nullptr};
    // Calls igs_dialog_run directly, since run() would install a player and the dialog would then
    // end with -7.
    EXPECT_EQ(igs_dialog_run(&kDialog, nullptr, logging_proc, &log), IGS_ID_CANCEL);
}

TEST(Window, CallsFromAnotherThreadRunOnTheMainThread)
{
    Log log{{}, nullptr};
    igs_headless_set_player(run_player, &log);
    ASSERT_TRUE(igs_ui_open());
    // These are static so that the lambdas can use them without a capture, which lets the inner
    // one convert to a plain function pointer. The flag is atomic because the worker sets it while
    // the main thread polls it.
    static std::thread::id ran_on;
    static std::atomic<bool> done{false};
    // Reset by hand, because a static keeps its value when the test is repeated in one process.
    done = false;
    static int arg = 21;
    std::thread worker([] {
        // The worker waits here until the main thread has run the function, then gets its result:
        // 21 doubled is 42.
        const int r = igs_ui_call(
            [](void* arg) {
                ran_on = std::this_thread::get_id();
                return *static_cast<int*>(arg) * 2;
            },
            &arg);
        EXPECT_EQ(r, 42);
        EXPECT_FALSE(igs_ui_on_main_thread());
        done = true;
        // The flag is set before the wake, so the woken loop finds its condition true; in the
        // other order it could test too early and go back to waiting.
        igs_ui_wake();
    });
    // Must come before the join: the worker's call is served by this loop, so joining first would
    // leave both threads waiting for each other.
    igs_ui_run_until([](void*) { return done.load(); }, nullptr);
    worker.join();
    // Read only after the join, when the worker can no longer be running.
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(igs_ui_on_main_thread());
    igs_ui_close();
    igs_headless_set_player(nullptr, nullptr);
    EXPECT_FALSE(igs_ui_active());
}

TEST(Window, MessageBoxWindow)
{
    // A box as a window: its text, caption and buttons; closing it answers
    // as its last button.
    struct Seen {
        std::string caption, text;
        bool yes, no, ok;
        // How the next box is answered. The player calls it unconditionally, so it must be set
        // before each box is opened.
        void (*press)(IgsWindow*);
    };
    static Seen seen;
    // Copies what the box shows before pressing a key, because the key ends the dialog. Control
    // 101 holds the message text.
    auto look = [](IgsWindow* d, void*) {
        seen.caption = igs_window_caption(d);
        seen.text = igs_item_text(d, 101);
        seen.yes = igs_item_exists(d, IGS_IDYES);
        seen.no = igs_item_exists(d, IGS_IDNO);
        seen.ok = igs_item_exists(d, IGS_ID_OK);
        seen.press(d);
    };
    igs_headless_set_player(look, nullptr);
    ASSERT_TRUE(igs_ui_open());
    seen.press = [](IgsWindow* d) { igs_user_enter(d); };
    EXPECT_EQ(igs_message_box_window("Fatal error 9: no memory", "Fatal Error", IGS_MB_ICONSTOP),
              IGS_ID_OK);
    EXPECT_EQ(seen.caption, "Fatal Error");
    EXPECT_EQ(seen.text, "Fatal error 9: no memory");
    EXPECT_TRUE(seen.ok);
    seen.press = [](IgsWindow* d) { igs_user_escape(d); };
    EXPECT_EQ(igs_message_box_window("Go on?", "Question", IGS_MB_YESNO), IGS_IDNO);
    // A yes/no box has exactly its own two buttons here and no OK button beside them.
    EXPECT_TRUE(seen.yes && seen.no && !seen.ok);
    // A long line wraps at a blank.
    seen.press = [](IgsWindow* d) { igs_user_enter(d); };
    const std::string long_text = std::string(60, 'a') + " " + std::string(20, 'b');
    igs_message_box_window(long_text.c_str(), "Error", IGS_MB_OK);
    // The 81 characters break at the only blank, and the line feed replaces that blank rather than
    // following it.
    EXPECT_EQ(seen.text, std::string(60, 'a') + "\n" + std::string(20, 'b'));
    igs_ui_close();
    igs_headless_set_player(nullptr, nullptr);
}

TEST(Charset, WindowsToUtf8AndBack)
{
    // E9 becomes C3 A9 and 80, the euro sign, becomes E2 82 AC; 81 has no character in the code
    // page and turns into a question mark.
    const std::string cp = "caf\xE9 \x80 \x81\r\nx\x01y";
    EXPECT_EQ(igs_cp1252_to_utf8(cp.data(), cp.size(), false),
              "caf\xC3\xA9 \xE2\x82\xAC ?\r\nx\x01y");
    // For lines: CR LF is LF, other control characters blanks.
    EXPECT_EQ(igs_cp1252_to_utf8(cp.data(), cp.size(), true), "caf\xC3\xA9 \xE2\x82\xAC ?\nx y");
    // The length is given because a string built from the bare literal would end at the zero byte.
    const std::string nul("a\0b", 3);
    EXPECT_EQ(igs_cp1252_to_utf8(nul.data(), nul.size(), true), "a b");
    const std::string u8 = "\xC3\xA9\xE2\x82\xAC\xE4\xB8\x80\xC3";   // e acute, euro, CJK, cut
    // Four results from nine bytes: C3 A9 gives E9, E2 82 AC gives 80, the CJK character has no
    // byte and gives one question mark, and the cut sequence at the end gives another.
    EXPECT_EQ(igs_utf8_to_cp1252(u8.data(), u8.size()), "\xE9\x80??");
}

TEST(FileMap, StepsAndTheirErrors)
{
    IgsFileMap m;
    igs_map_init(&m);
    // The explicit length carries the zero byte into the string, so the view is compared beyond
    // it.
    const std::string bytes("line 1\r\n\xE9\0end", 12);
    const std::string path = write_file("map_full.txt", bytes);
    ASSERT_EQ(igs_map_open_file(&m, path.c_str()), 0);
    ASSERT_EQ(igs_map_create_mapping(&m, "MAPPED FILE"), 0);
    ASSERT_EQ(igs_map_view(&m), 0);
    // Built from pointer and size, as the content itself contains a zero byte and cannot be read
    // as a C string.
    EXPECT_EQ(std::string(m.view, static_cast<size_t>(m.size)), bytes);
    igs_map_close(&m);
    // Closing resets the fields, so the same map is opened again below without another init.
    EXPECT_EQ(m.fd, -1);
    EXPECT_EQ(m.view, nullptr);

    // Failures come back as errno values, and a directory is already refused at the open step.
    EXPECT_EQ(igs_map_open_file(&m, (::testing::TempDir() + "map_missing.txt").c_str()), ENOENT);
    EXPECT_EQ(igs_map_open_file(&m, ::testing::TempDir().c_str()), EISDIR);
    // An empty file opens but cannot be mapped.
    const std::string empty = write_file("map_empty.txt", "");
    ASSERT_EQ(igs_map_open_file(&m, empty.c_str()), 0);
    EXPECT_EQ(m.size, 0u);
    EXPECT_NE(igs_map_create_mapping(&m, "MAPPED FILE"), 0);
    // Viewing needs the mapping that the previous step failed to create, so it must fail as well.
    EXPECT_NE(igs_map_view(&m), 0);
    igs_map_close(&m);
    fs::remove(path);
    fs::remove(empty);
}
