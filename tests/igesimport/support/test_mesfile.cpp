/*
 * Follows message texts from the bytes of a message file to the screen. Hand-built files are
 * written to the temporary directory, loaded with load_mess() and read back through the lookup,
 * formatting, printing and box functions. The loaded tables are shared by the whole process, so a
 * lookup needs a load before it and mes_release() after it, with the count of live heap blocks
 * showing leaks. Whether standard output is a terminal is shared state as well, and tests that
 * force or redirect it put it back. The later cases cover the program directory, string padding
 * and the installed message file.
 */
#include "igesimport/support/mesfile.h"
#include "platform/igs/console.h"
#include "platform/igs/heap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::string;

// Low byte first, whatever the host's byte order. Negative values work too: -1 gives FF FF and -3
// gives FD FF, which the damaged-file cases rely on.
void le16(Bytes& b, int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}

// Low byte first again: 300 becomes 2C 01 00 00.
void le32(Bytes& b, long v) {
    for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A message file laid out by hand: categories 1..C, each a list of lines
// (message 1 first); a line holds its own line break, if any.
Bytes message_file(const std::vector<std::vector<std::string>>& cats) {
    // The size of all tables must be known before the first offset is written: 2 bytes for the
    // category count, then 2 per category and 4 per message. One category with two messages takes
    // 2 + 2 + 8 = 12 bytes.
    long header = 2;
    for (const auto& c : cats) header += 2 + 4 * static_cast<long>(c.size());
    Bytes head, body;
    le16(head, static_cast<int>(cats.size()));
    for (const auto& c : cats) {
        le16(head, static_cast<int>(c.size()));
        for (const auto& line : c) {
            // Offsets count from the start of the file and are taken before the line is appended.
            // After a 12-byte header, "Heading\n" starts at 12 and the next line at 12 + 8 = 20.
            le32(head, header + static_cast<long>(body.size()));
            body += line;
        }
    }
    return head + body;
}

// The name comes last in the path, so its extension survives. Calling again with the same name in
// one process overwrites the earlier file.
std::string write_temp(const std::string& name, const Bytes& bytes) {
    // ctest runs the cases of this program side by side: one file per process.
    std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Longer than the 79 characters a lookup keeps.
const std::string kHundred(100, 'a');

// Message n sits at index n - 1, so fatal[8] is message 9; the seven between hold a bare line
// break and read as empty. Category 3 has no messages, and the last line of category 4 has no line
// break, so the end of the file ends it.
Bytes fixture() {
    std::vector<std::string> fatal(9, "\n");
    fatal[0] = "Fatal error\n";
    fatal[8] = "Out of memory\n";
    return message_file({
        fatal,
        {"Error\n", "Cannot open\n"},
        {},
        {"Value %d and %s\n", kHundred + "\n", "ends with CR\r\n", "caf\x82 \xB0\n", "Status %d\n", "end\x82"},
    });
}

class MessageFile : public testing::Test {
protected:
    // A failed ASSERT in SetUp skips the test body, so no lookup runs against tables that did not
    // load.
    void SetUp() override { ASSERT_EQ(load_mess(write_temp("igs_fixture.mes", fixture()).c_str()), MES_LOAD_OK); }
    // The tables are released before the blocks are counted, and -1 withdraws a forced terminal
    // answer so that the next test does not inherit it.
    void TearDown() override {
        mes_release();
        igs_stdout_force_terminal(-1);
        EXPECT_EQ(igs_heap_live_blocks(), 0u) << "tables not released";
    }
};

}  // namespace

TEST_F(MessageFile, LookupReturnsTheStoredLine) {
    struct Case {
        int cat, num;
        const char* text;   // null: no message
    };
    // Kept in a named string because the case table stores just a pointer to its characters.
    const std::string first79(79, 'a');
    const Case cases[] = {
        {1, 1, "Fatal error"},
        {1, 9, "Out of memory"},
        {2, 2, "Cannot open"},
        {4, 1, "Value %d and %s"},
        {4, 2, first79.c_str()},          // cut at 79, the 79th kept
        {4, 3, "ends with CR\r"},         // only the line break goes
        {4, 4, "caf\x82 \xB0"},           // as stored, no conversion
        {4, 6, "end"},                    // a last byte of 128 or above goes
        {4, 7, nullptr},                  // n + 1
        {4, 0, nullptr},
        {3, 1, nullptr},                  // empty category
        {5, 1, nullptr},
        {0, 1, nullptr},
    };
    for (const Case& c : cases) {
        // The old text shows that a failed lookup leaves the caller's buffer alone; a successful
        // one returns that same buffer.
        char buf[MES_BUFFER] = "previous";
        char* got = mes_get(c.cat, c.num, buf);
        if (c.text) {
            EXPECT_EQ(got, buf) << c.cat << "," << c.num;
            EXPECT_STREQ(buf, c.text) << c.cat << "," << c.num;
        } else {
            EXPECT_EQ(got, nullptr) << c.cat << "," << c.num;
            EXPECT_STREQ(buf, "previous") << c.cat << "," << c.num;
        }
    }
}

TEST_F(MessageFile, TextIsConvertedAndAMissingMessageGivesAnEmptyText) {
    char buf[MES_BUFFER];
    EXPECT_STREQ(mes_text(4, 4, buf), "caf\xE9  ");   // 130 -> 233, 176 -> blank
    std::strcpy(buf, "previous");
    // Unlike mes_get(), mes_text() returns the buffer even when the message is missing, and
    // empties it, so callers can print the result without a null check.
    EXPECT_EQ(mes_text(4, 99, buf), buf);
    EXPECT_STREQ(buf, "");
}

TEST(MessageConversion, WholeTable) {
    std::map<int, int> expected;
    // Blank is the default, and the later steps overwrite it, so their order after this loop
    // matters. A code that no step names must convert to a blank. Code 0 is not tested.
    for (int c = 1; c < 256; ++c) expected[c] = 32;
    for (int c : {9, 10, 11, 12, 13}) expected[c] = c;
    for (int c = 32; c <= 126; ++c) expected[c] = c;
    const int pairs[][2] = {{15, 164}, {20, 182}, {21, 167}, {225, 223}, {230, 181},
                            {241, 177}, {246, 247}, {248, 176}, {253, 178}};
    for (const auto& p : pairs) expected[p[0]] = p[1];
    const int from128[48] = {199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,
                             201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 162, 163, 165, 158, 131,
                             225, 237, 243, 250, 241, 209, 170, 186, 191, 169, 172, 189, 188, 161, 171, 187};
    // Entry k belongs to code 128 + k, so the row covers 128 to 175. Above that, codes stay blank
    // unless the pairs name them.
    for (int k = 0; k < 48; ++k) expected[128 + k] = from128[k];
    for (const auto& e : expected) EXPECT_EQ(dos_to_windows_char(static_cast<unsigned char>(e.first)), e.second) << e.first;
}

TEST(MessageFileLoad, DamagedFilesAreRejected) {
    // The layout is 12 bytes of tables and 13 of text: category count at 0, message count at 2,
    // offsets at 4 and 8. The damaged variants below are cut or changed at these places.
    const Bytes good = message_file({{"Heading\n", "Text\n"}});
    Bytes negative_categories;
    le16(negative_categories, -1);
    Bytes negative_count;
    le16(negative_count, 1);
    le16(negative_count, -3);
    Bytes beyond = good;
    // Changes the low byte of the first offset from 12 to 100, while the file has 25 bytes.
    beyond[4] = 100;   // offset of message 1 past the end
    Bytes into_header = good;
    // Offset 2 is inside the file but points at the message count, below the 12 bytes where text
    // may start.
    into_header[4] = 2;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"cut in the count", good.substr(0, 1)},
        {"cut in the offsets", good.substr(0, 7)},
        {"negative category count", negative_categories},
        {"negative message count", negative_count},
        {"offset past the end", beyond},
        {"offset inside the tables", into_header},
    };
    for (const Case& c : cases) {
        std::string path = write_temp("igs_damaged.mes", c.bytes);
        EXPECT_EQ(load_mess(path.c_str()), MES_LOAD_DAMAGED) << c.what;
        char buf[MES_BUFFER] = "kept";
        // A rejected file leaves no message to look up and no table allocated, so a failed load
        // needs no cleanup by the caller.
        EXPECT_EQ(mes_get(1, 1, buf), nullptr) << c.what;
        EXPECT_EQ(igs_heap_live_blocks(), 0u) << c.what;
    }
    std::string path = write_temp("igs_good.mes", good);
    EXPECT_EQ(load_mess(path.c_str()), MES_LOAD_OK);
    // The extension is added when the name has none.
    std::string stem = path.substr(0, path.size() - 4);
    // The four characters of ".mes" were cut off, so this succeeds only if the loader adds them.
    // It also loads over tables that are still held, without a release in between.
    EXPECT_EQ(load_mess(stem.c_str()), MES_LOAD_OK);
    char buf[MES_BUFFER];
    EXPECT_STREQ(mes_get(1, 2, buf), "Text");
    EXPECT_EQ(load_mess((testing::TempDir() + "no_such_messages").c_str()), MES_LOAD_CANNOT_OPEN);
    // No memory for the tables: 1, and nothing left behind.
    igs_heap_fail_after(2);
    // The first heap call succeeds and the second fails, so the loader has to give back what it
    // already took. The zero count below also shows that the tables of the earlier load are gone.
    EXPECT_EQ(load_mess(path.c_str()), MES_LOAD_NO_MEMORY);
    igs_heap_fail_after(0);
    EXPECT_EQ(igs_heap_live_blocks(), 0u);
    mes_release();
}

// The program formats message (4, 35) with nothing, (4, 61) with a text
// and an int, (4, 450) with an int; slot (4, 2) it never uses. A text may
// leave its last arguments unused, never want more or others.
TEST(MessageFileLoad, TextsThatWantOtherArgumentsMakeTheFileDamaged) {
    // The two long texts sit on either side of the cut: 77 letters and "%d" make 79 characters and
    // fit, while with 78 letters the cut falls between the percent sign and the d.
    struct Case {
        int cat, num;
        std::string text;
        int code;
    } const cases[] = {
        {4, 35, "Reading %s%s%s the IGES file", MES_LOAD_DAMAGED},   // three extra
        {4, 61, "Point %s (D%d)", MES_LOAD_OK},
        {4, 61, "Point %d (D%s)", MES_LOAD_DAMAGED},                 // swapped
        {4, 61, "Point %s", MES_LOAD_OK},                            // the last one unused
        {4, 61, "Point (D%d)", MES_LOAD_DAMAGED},                    // an int read as the text
        {4, 450, "Read: %-5.2d %%", MES_LOAD_OK},
        {4, 450, "Read: %ld", MES_LOAD_DAMAGED},
        {4, 450, "Read: %*d", MES_LOAD_DAMAGED},
        {4, 450, "Read: %x", MES_LOAD_DAMAGED},
        {4, 450, std::string(77, 'a') + "%d", MES_LOAD_OK},
        {4, 450, std::string(78, 'a') + "%d", MES_LOAD_DAMAGED},    // the lookup keeps "...%"
        {4, 2, "%s%s%s", MES_LOAD_OK},
        {1, 1, "Fatal %s", MES_LOAD_DAMAGED},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> cats(4);
        cats[0] = {"Fatal error\n"};
        // The category needs 450 entries for the highest number tested. Bare line breaks pass the
        // check, since a text may use fewer arguments than it is given.
        cats[3].assign(450, "\n");
        cats[c.cat - 1][c.num - 1] = c.text + "\n";
        const std::string path = write_temp("igs_args.mes", message_file(cats));
        EXPECT_EQ(load_mess(path.c_str()), c.code) << c.text;
        // Called after rejected loads as well, where there is nothing left to release.
        mes_release();
        EXPECT_EQ(igs_heap_live_blocks(), 0u) << c.text;
    }
    // The built file passes its own check.
    EXPECT_EQ(load_mess(ZARO_RUNTIME_DIR "/interfac.mes"), MES_LOAD_OK);
    mes_release();
}

// The exits happen in child processes, so the tables stay loaded here for TearDown. The heading is
// message (1, 1), followed by the number and that message's text. Message 3 is empty in the
// fixture, which leaves two blanks before the file name.
TEST_F(MessageFile, FatalBoxEndsWithCode2) {
    EXPECT_EXIT(mes_fatal(9), testing::ExitedWithCode(MES_FATAL_EXIT), "Fatal Error: Fatal error 9: Out of memory\n");
    EXPECT_EXIT(mes_fatal(3, "igs_zaro.par"), testing::ExitedWithCode(2), "Fatal Error: Fatal error 3:  igs_zaro.par\n");
}

TEST_F(MessageFile, ErrorBoxReturns) {
    testing::internal::CaptureStderr();
    mes_error(2, "/tmp/in.igs");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Error 2: Cannot open /tmp/in.igs\n");
    // A long extra text is cut to the box's 255 characters.
    std::string extra(400, 'x');
    testing::internal::CaptureStderr();
    mes_error(2, extra.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // 7 characters of title, 255 of box text and the closing line break make 263.
    EXPECT_EQ(err.size(), std::strlen("Error: ") + MES_BOX_CHARS + 1);
}

TEST_F(MessageFile, FormattedOutputIsBounded) {
    char out[8];
    // The full text would be "Value 42 and x"; the 8-byte buffer holds 7 characters and the
    // terminator. The number 1 means message 1 of category 4.
    EXPECT_STREQ(mes_format(out, sizeof out, 1, 42, "x"), "Value 4");
    // A number without a message empties the buffer instead of leaving the previous text in it.
    EXPECT_STREQ(mes_format(out, sizeof out, -1, 42, "x"), "");
    testing::internal::CaptureStdout();
    mes_print_nl(1, 3, "abc");
    mes_print(5, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Value 3 and abc\nStatus 7");
}

TEST_F(MessageFile, StatusLineAndSpinnerOnlyOnATerminal) {
    // Goes back to the start of the row and overwrites 79 columns, so a shorter status leaves no
    // rest of a longer one.
    const std::string blank_line = "\r" + std::string(79, ' ');
    igs_stdout_force_terminal(0);
    testing::internal::CaptureStdout();
    mes_print_status(5, 1);
    console_spinner(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    igs_stdout_force_terminal(1);
    console_spinner_reset(2);
    // Stops the spinner before the capture begins, so whatever that writes stays out of the
    // compared text.
    console_spinner(0);
    testing::internal::CaptureStdout();
    mes_print_status(5, 12);
    mes_print_status(-1);
    // The second call, with -1, wipes the row and writes no text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), blank_line + "\rStatus 12" + blank_line);

    // Period 2: the character changes every third tick.
    testing::internal::CaptureStdout();
    for (int k = 0; k < 9; ++k) console_spinner(1);
    console_spinner(0);
    // The first tick writes two blanks, and ticks 3, 6 and 9 step back and put '-', '\' and '|'
    // over the second. The stop call blanks that character and steps back twice, so the cursor
    // ends where it began.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  \b-\b\\\b|\b \b\b");
}

// Whether standard output is a terminal is asked once and kept; each run
// (the spinner's reset) asks again. Standard output is moved onto a
// pseudo-terminal, then onto a pipe.
TEST_F(MessageFile, TheTerminalIsDecidedOncePerRun) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Without this, reading the empty pipe at the end would block for good instead of returning
    // -1.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    // Text still buffered belongs to the old output and must leave before the descriptor is
    // switched; the same holds for the flushes before the later dup2 calls.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // Withdraws a forced answer, so that the descriptor itself is examined.
    igs_stdout_force_terminal(-1);

    dup2(tty, STDOUT_FILENO);
    console_spinner_reset(2);
    const bool on_tty = igs_stdout_is_terminal();
    console_spinner(1);                                    // "  " reaches the terminal
    std::fflush(stdout);
    dup2(fds[1], STDOUT_FILENO);
    // Standard output is a pipe by now, so a fresh question would give false.
    const bool kept = igs_stdout_is_terminal();            // not asked again
    console_spinner_reset(2);
    const bool asked_again = igs_stdout_is_terminal();
    // With period 2, six ticks would write the two opening blanks and two changes if the terminal
    // answer had been kept.
    for (int k = 0; k < 6; ++k) console_spinner(1);        // nothing into the pipe
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Another reset once standard output is restored, so the answer taken from the pipe does not
    // carry over to later tests.
    console_spinner_reset(2);

    char got[16] = {};
    pollfd p{master, POLLIN, 0};
    // Waits at most one second, so missing output fails the comparison instead of hanging the
    // read.
    ssize_t on_terminal = poll(&p, 1, 1000) == 1 ? read(master, got, sizeof got) : -1;
    char piped;
    // The write end is still open here, so an empty pipe gives -1; with it closed the read would
    // return 0.
    ssize_t in_pipe = read(fds[0], &piped, 1);
    for (int fd : {master, tty, fds[0], fds[1]}) close(fd);
    // The results are checked after standard output is back, so a failure report does not vanish
    // into the pipe or the pseudo-terminal.
    EXPECT_TRUE(on_tty);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(asked_again);
    EXPECT_EQ(std::string(got, on_terminal > 0 ? static_cast<size_t>(on_terminal) : 0), "  ");
    EXPECT_EQ(in_pipe, -1);
}

TEST(MessageFileConcurrency, LookupsFromTwoThreadsDoNotMix) {
    ASSERT_EQ(load_mess(write_temp("igs_threads.mes", fixture()).c_str()), MES_LOAD_OK);
    // Each thread has its own buffer and its own counter, so the loaded tables are what they
    // share. The counters are plain ints, read after the joins.
    auto worker = [](int cat, int num, const char* text, int* bad) {
        char buf[MES_BUFFER];
        for (int k = 0; k < 2000; ++k)
            if (!mes_text(cat, num, buf) || std::strcmp(buf, text) != 0) ++*bad;
    };
    int bad1 = 0, bad2 = 0;
    std::thread a(worker, 4, 1, "Value %d and %s", &bad1);
    std::thread b(worker, 2, 2, "Cannot open", &bad2);
    a.join();
    b.join();
    EXPECT_EQ(bad1, 0);
    EXPECT_EQ(bad2, 0);
    // Released after both threads have ended, since the lookups read the tables without holding
    // anything themselves.
    mes_release();
}

// The name is cut after the last separator, backslash or slash, which stays in the result. The dot
// in "zaro.v2" does not matter, and a bare program name gives an empty string.
TEST(ProgramDir, KeepsDriveAndDirectory) {
    set_program_dir("C:\\Programs\\Zaro\\igesimport.exe");
    EXPECT_STREQ(program_dir(), "C:\\Programs\\Zaro\\");
    set_program_dir("/opt/zaro.v2/bin/igesimport");
    EXPECT_STREQ(program_dir(), "/opt/zaro.v2/bin/");
    set_program_dir("igesimport");
    EXPECT_STREQ(program_dir(), "");
}

// The sign of the width picks the side, positive filling on the right and negative on the left,
// and its size is the total length. Text already that long is not cut. Padding happens in place,
// so s is refilled between calls and needs room for the width and the terminator.
TEST(StringPad, BothSides) {
    char s[16];
    std::strcpy(s, "ab");
    EXPECT_STREQ(str_pad(s, 5, '.'), "ab...");
    std::strcpy(s, "ab");
    EXPECT_STREQ(str_pad(s, -5, '.'), "...ab");
    std::strcpy(s, "abcdef");
    EXPECT_STREQ(str_pad(s, 3, '.'), "abcdef");
    EXPECT_STREQ(str_pad(s, -6, '.'), "abcdef");
}

TEST(InstalledMessageFile, HoldsEveryMessageTheProgramUses) {
    // The file name part is dropped, so mes_init() looks for interfac.mes in the runtime
    // directory.
    set_program_dir(ZARO_RUNTIME_DIR "/igesimport");
    testing::internal::CaptureStderr();
    ASSERT_EQ(mes_init(), 1) << testing::internal::GetCapturedStderr();
    // Ends the capture on success too, because a second capture may not start while one is
    // running.
    testing::internal::GetCapturedStderr();
    std::vector<std::pair<int, int>> used = {{1, 1}, {1, 3}, {1, 8}, {1, 9}, {2, 1}, {2, 2}};
    // Both ends count: 40 to 47 adds eight messages.
    auto text_range = [&](int from, int to) {
        for (int n = from; n <= to; ++n) used.push_back({4, n});
    };
    for (int n : {7, 8, 9, 10, 35, 36, 51, 60, 86, 202, 205, 206, 232, 384, 450}) used.push_back({4, n});
    text_range(40, 47);
    text_range(61, 78);
    text_range(88, 99);
    text_range(213, 215);
    text_range(219, 221);
    text_range(223, 229);
    text_range(247, 380);
    text_range(386, 406);
    text_range(800, 826);
    for (const auto& m : used) {
        char buf[MES_BUFFER] = "";
        ASSERT_NE(mes_get(m.first, m.second, buf), nullptr) << m.first << "," << m.second;
        EXPECT_GT(std::strlen(buf), 0u) << m.first << "," << m.second;
    }
    char out[MES_BUFFER];
    // Just the inserted name is searched for, so the wording around it may change; the next check
    // also fixes the order of the four arguments.
    EXPECT_NE(std::string(mes_format(out, sizeof out, 7, "model.wkf")).find("model.wkf"), std::string::npos);
    EXPECT_NE(std::string(mes_format(out, sizeof out, 68, 2, 5, "C7", 31)).find("2 of 5: C7 (D31)"), std::string::npos);
    EXPECT_STREQ(mes_format(out, sizeof out, 450, 37), "Reading the IGES file: 37 %");
    mes_release();

    // A directory that does not exist makes mes_init() return 0 and name the full path it tried,
    // built from this directory and the fixed file name.
    set_program_dir("/nonexistent/dir/igesimport");
    testing::internal::CaptureStderr();
    EXPECT_EQ(mes_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nFatal Error: message file /nonexistent/dir/interfac.mes not find\n");
}
