/*
 * Drives the traced allocation functions and compares the bytes they leave in a log file with the
 * expected text. The fixture clears the environment variables, the switches and the log state
 * around the cases, because all of these are process-wide. A case therefore sets TRACE first, then
 * makes the calls, then reads the file back. A leading '#' in TRACE selects a stream that stays
 * open, and a plain name selects appending line by line. Planned heap failures and 32-bit overflow
 * provide the failing allocations.
 */
#include "igesimport/support/lib_alloc.h"
#include "platform/igs/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened reads as an empty string, so a test that cares whether the file is
// there has to ask exists().
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opening for reading keeps the probe from creating the file it looks for.
bool exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

void write_file(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
}

// Each case starts from the trace log's start state with no switches on.
class TraceLog : public testing::Test {
protected:
    // The variables go before trace_log_reset(), so the log starts over with no name set. The
    // test's own name in the path keeps cases apart, and the remove clears what an aborted run may
    // have left.
    void SetUp() override {
        unsetenv("TRACE");
        unsetenv("TRACE_CHECK");
        lib_track_on = lib_trace_s = lib_trace_l = 0;
        trace_log_reset();
        path_ = testing::TempDir() + "igs_trace_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(path_.c_str());
    }
    // Heap failures are disarmed here too, since a case that ends early could leave one waiting
    // for the next case.
    void TearDown() override {
        lib_track_on = lib_trace_s = lib_trace_l = 0;
        trace_log_reset();
        unsetenv("TRACE");
        unsetenv("TRACE_CHECK");
        std::remove(path_.c_str());
        igs_heap_fail_after(0);
    }
    std::string path_;
};

// 2^16 x 2^16 overflows 32 bits: the allocation must fail, not wrap to 0.
constexpr uint32_t kHalf = 65536;

}  // namespace

TEST_F(TraceLog, WithoutTraceNoFileIsEverCreated) {
    // This failure is the first thing worth logging; with no TRACE set the log settles in state
    // '*' and the null free after it is dropped as well.
    EXPECT_EQ(s_lib_alloc(kHalf, kHalf, "big"), nullptr);
    s_lib_free(nullptr, "nothing");
    EXPECT_EQ(trace_log_state(), '*');
    EXPECT_FALSE(exists(path_));
}

TEST_F(TraceLog, HeldStreamIsEmptiedAtFirstFailureAndKeepsReceiving) {
    write_file(path_, "old contents\n");
    setenv("TRACE", ("#" + path_).c_str(), 1);
    // 3 x 4 = 12 bytes succeed, and with the per-call switches off a success writes nothing and
    // does not open the log.
    void* p = s_lib_alloc(3, 4, "fine");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read_all(path_), "old contents\n");   // no failure yet: untouched
    EXPECT_EQ(s_lib_alloc(kHalf, kHalf, "Dbf_Get_Block"), nullptr);
    l_lib_free(nullptr, "load_mess 1");
    EXPECT_EQ(trace_log_state(), '#');
    // The file is read while the log still holds its stream, so the lines must reach the disk as
    // they are written. The old text is gone, and the second line follows the first without
    // emptying the file again.
    EXPECT_EQ(read_all(path_),
              "\nAllocation error                   Dbf_Get_Block\n"
              "Free Error                     load_mess 1\n");
    s_lib_free(p, "fine");
}

TEST_F(TraceLog, PlainNameIsEmptiedOnceThenAppendedLineByLine) {
    write_file(path_, "old contents\n");
    setenv("TRACE", path_.c_str(), 1);
    trace_line("first");
    EXPECT_EQ(read_all(path_), "first\n");
    // trace_text() adds no line break, so "sec" and "ond" join into one line even though the file
    // is reached by name.
    trace_text("sec");
    trace_line("ond");
    EXPECT_EQ(read_all(path_), "first\nsecond\n");
    // A tag is cut to 31 characters.
    s_lib_free(nullptr, "0123456789012345678901234567890123456789");
    // The 40 digits are cut after three runs of 0 to 9 and one more 0. They fill the tag field, so
    // one blank is left where shorter tags are padded on the left.
    EXPECT_EQ(read_all(path_), "first\nsecond\nFree Error 0123456789012345678901234567890\n");
}

TEST_F(TraceLog, FailedAllocationsAndGrowthReturnNullAndKeepTheOldBlock) {
    char* p = static_cast<char*>(s_lib_alloc(1, 8, "keep"));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "payload");
    // The overflowing size is refused before the old block is touched, so the caller still owns p
    // and must free it.
    EXPECT_EQ(s_lib_realloc(p, kHalf, kHalf, "keep"), nullptr);
    EXPECT_STREQ(p, "payload");
    igs_heap_fail_after(1);
    EXPECT_EQ(l_lib_realloc(p, 1, 64, "keep"), nullptr);
    EXPECT_STREQ(p, "payload");
    // The count armed above was used up by the failed growth, so it has to be armed again for the
    // next heap call to fail.
    igs_heap_fail_after(1);
    EXPECT_EQ(s_lib_alloc(1, 1, "refused"), nullptr);
    // Freeing through the other family is allowed.
    l_lib_free(p, "keep");
    // The single free above balances the one successful allocation; the refused calls left no
    // block behind.
    EXPECT_EQ(igs_heap_live_blocks(), 0u);
}

TEST_F(TraceLog, ZeroBytesAndNullInputs) {
    // 0 x 16 = 0 bytes still gives a real block, which has to be freed like others.
    void* z = s_lib_alloc(0, 16, "zero");
    EXPECT_NE(z, nullptr);
    s_lib_free(z, "zero");
    setenv("TRACE", path_.c_str(), 1);
    // Duplicating null returns null quietly, unlike freeing null, which writes an error line.
    EXPECT_EQ(s_lib_strdup(nullptr, "dup"), nullptr);
    char* d = s_lib_strdup("text", "dup");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "text");
    s_lib_free(d, "dup");
    // Neither wrote a line: the log was never opened.
    EXPECT_EQ(trace_log_state(), '?');
    EXPECT_FALSE(exists(path_));
}

// Follows the totals by hand: 10 + 30 = 40, gamma adds 6 for 46, alpha growing from 10 to 100
// gives 136 with three blocks held, and freeing beta leaves 106.
TEST_F(TraceLog, PerCallLinesAndTracking) {
    setenv("TRACE", ("#" + path_).c_str(), 1);
    lib_track_on = 1;
    lib_trace_s = 1;
    void* a = s_lib_alloc(2, 5, "alpha");
    void* b = s_lib_alloc(1, 30, "beta");
    LibTrackStats st = lib_track_stats();
    EXPECT_EQ(st.entries, 2);
    EXPECT_EQ(st.total, 40);
    EXPECT_EQ(st.capacity, LIB_TRACK_STEP);
    // With the S switch off, the null-block realloc is an L allocation and
    // writes nothing.
    void* c = l_lib_realloc(nullptr, 1, 6, "gamma");
    a = s_lib_realloc(a, 1, 100, "alpha");
    s_lib_free(b, "beta");
    st = lib_track_stats();
    EXPECT_EQ(st.entries, 2);
    EXPECT_EQ(st.total, 106);
    EXPECT_EQ(st.peak_total, 136);
    EXPECT_EQ(st.peak_entries, 3);
    l_lib_free(c, "gamma");
    s_lib_free(a, "alpha");
    EXPECT_EQ(lib_track_stats().total, 0);

    // Gamma has no line of its own because lib_trace_l is 0, yet its 6 bytes count in the totals.
    // Beta's free shows 2 while alpha and gamma are still tracked; alpha's shows 0 once gamma has
    // gone.
    std::string log = read_all(path_);
    const std::string P = "0x[0-9a-f]+";
    std::regex expected(
        "  0 Salloc                             alpha      10 bytes " + P + " total 10\n"
        "  1 Salloc                              beta      30 bytes " + P + " total 40\n"
        "  0 Srealloc                           alpha     100 bytes " + P + " " + P + " total 136\n"
        "  2 Sfree                               beta               " + P + " total 106\n"
        "  0 Sfree                              alpha               " + P + " total 0\n");
    // regex_match must cover the whole log, so one extra line fails the test; the pattern leaves
    // just the addresses open.
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(TraceLog, UntrackedBlockIsAnnounced) {
    setenv("TRACE", ("#" + path_).c_str(), 1);
    void* p = s_lib_alloc(1, 4, "before");   // tracking still off
    lib_track_on = 1;
    // The table has no entry for p, so the notice and a call line appear even with lib_trace_s at
    // 0. The block is tracked from here with 8 bytes; the free below stays silent.
    p = s_lib_realloc(p, 1, 8, "grown");
    s_lib_free(p, "grown");
    std::string log = read_all(path_);
    std::regex expected(
        "\n### Attention l'allocation n'a pas ete effectuee avec \\*lib_alloc\n"
        "  1 Srealloc                           grown       8 bytes 0x[0-9a-f]+ 0x[0-9a-f]+ total 8\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(TraceLog, TrackingStopsWhenItsTableCannotGrow) {
    setenv("TRACE", ("#" + path_).c_str(), 1);
    lib_track_on = 1;
    // The block itself is the first heap call, the table's growth the second.
    igs_heap_fail_after(2);
    void* p = s_lib_alloc(1, 4, "first");
    // Losing the tracking table does not cost the caller its block: the allocation succeeds and
    // tracking switches itself off.
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(lib_track_on, 0);
    EXPECT_EQ(lib_track_stats().entries, 0);
    EXPECT_EQ(read_all(path_), "\nTrop d'allocations, arret\n");
    s_lib_free(p, "first");
}

TEST_F(TraceLog, HeapCheckStartsWithTheLogAndEndsTheRunWithCode2) {
    setenv("TRACE", ("#" + path_).c_str(), 1);
    setenv("TRACE_CHECK", "1", 1);
    unsigned char* p = static_cast<unsigned char*>(s_lib_alloc(1, 8, "victim"));
    ASSERT_NE(p, nullptr);
    p[8] = 0;   // into the block's guard
    // No log line yet, so no check: this call passes.
    void* q = s_lib_alloc(1, 1, "unchecked");
    EXPECT_NE(q, nullptr);
    // The guard byte is put back before the next call opens the log, because from then on the heap
    // is checked.
    p[8] = 0xFD;
    s_lib_free(nullptr, "opens the log");
    p[8] = 0;
    // The exit happens in a child process. The parent keeps running and still owns q, while the
    // child's last log line can be read from the shared file.
    EXPECT_EXIT(s_lib_free(q, "checked"), testing::ExitedWithCode(LIB_HEAP_BAD_EXIT), "");
    EXPECT_NE(read_all(path_).find("Heap check bad   checked  -4\n\n"), std::string::npos) << read_all(path_);
    // Checks are now on in this process too, so the guard must be whole again or the two frees
    // would end the test program.
    p[8] = 0xFD;
    s_lib_free(q, "q");
    s_lib_free(p, "p");
}
