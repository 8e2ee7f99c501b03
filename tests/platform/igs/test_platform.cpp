/*
 * Checks the message box, the terminal test and the file helpers against what the process really
 * prints and finds on disk. The box handler and the forced terminal state are process-wide
 * settings, so the tests that change them put the default back before they end.
 */
#include "platform/igs/console.h"
#include "platform/igs/filestat.h"
#include "platform/igs/msgbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

TEST(IgsMessageBox, DefaultWritesOneLineToStderrAndReturnsAtOnce) {
    testing::internal::CaptureStderr();
    // 0xE9 is e-acute in code page 1252.
    int answer = igs_message_box("Line one\nline \xE9two", "Fatal Error", IGS_MB_ICONSTOP);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IGS_IDOK);
    // The line feed inside the text becomes a blank to keep the output on one line, and byte E9
    // comes out as the UTF-8 pair C3 A9.
    EXPECT_EQ(err, "Fatal Error: Line one line \xC3\xA9two\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(igs_message_box("Go on?", "Question", IGS_MB_YESNO), IGS_IDYES);
    // Fetching the output also ends the capture; the text itself is not compared here.
    testing::internal::GetCapturedStderr();
}

namespace {
std::string g_seen;
// The 42 must come back from igs_message_box, which shows that the handler's result is passed
// through unchanged.
int recording_box(const char* text, const char* caption, unsigned) {
    g_seen = std::string(caption) + "|" + text;
    return 42;
}
}  // namespace

TEST(IgsMessageBox, HandlerReplacesDefaultUntilReset) {
    // The setter returns the handler it replaces, and null stands for the built-in default.
    EXPECT_EQ(igs_set_message_box_handler(recording_box), nullptr);
    EXPECT_EQ(igs_message_box("text", "cap", IGS_MB_OK), 42);
    EXPECT_EQ(g_seen, "cap|text");
    EXPECT_EQ(igs_set_message_box_handler(nullptr), recording_box);
    testing::internal::CaptureStderr();
    EXPECT_EQ(igs_message_box("x", "y", IGS_MB_OK), IGS_IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "y: x\n");
}

TEST(IgsConsole, ForcedTerminalOverridesTheTest) {
    igs_stdout_force_terminal(1);
    EXPECT_TRUE(igs_stdout_is_terminal());
    igs_stdout_force_terminal(0);
    EXPECT_FALSE(igs_stdout_is_terminal());
    // A negative value drops the override, so the answer must again agree with isatty.
    igs_stdout_force_terminal(-1);
    EXPECT_EQ(igs_stdout_is_terminal(), isatty(fileno(stdout)) != 0);
}

TEST(IgsFileStat, FilesDirectoriesAndBackslashes) {
    std::string dir = testing::TempDir();
    std::string file = dir + "igs_stat_probe.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("12345", 1, 5, f);
    std::fclose(f);

    IgsFileStat st;
    ASSERT_EQ(igs_file_stat(file.c_str(), &st), 0);
    EXPECT_TRUE(st.is_regular);
    EXPECT_FALSE(st.is_directory);
    EXPECT_EQ(st.size, 5u);
    EXPECT_GT(st.mtime, 0);

    // The same file named with backslashes must be found and give the same size.
    std::string back = file;
    for (char& c : back)
        if (c == '/') c = '\\';
    ASSERT_EQ(igs_file_stat(back.c_str(), &st), 0);
    EXPECT_EQ(st.size, 5u);

    ASSERT_EQ(igs_file_stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(st.is_directory);
    EXPECT_EQ(igs_file_stat((dir + "no_such_file").c_str(), &st), -1);
    std::remove(file.c_str());

    char small[4];
    // The path needs 5 characters and a terminator, 6 bytes in all, so 4 are too few; the buffer
    // is then left as an empty string rather than a cut path.
    EXPECT_EQ(igs_native_path("a\\bcd", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(IgsFileStat, ModulePathNamesThisProgram) {
    char path[4096];
    ASSERT_EQ(igs_module_path(path, sizeof path), 0);
    std::string p(path);
    // Depends on the name of the test executable, so renaming that target means changing this
    // string.
    EXPECT_NE(p.find("platform_igs_platform"), std::string::npos) << p;
    char tiny[2];
    EXPECT_EQ(igs_module_path(tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "");
}
