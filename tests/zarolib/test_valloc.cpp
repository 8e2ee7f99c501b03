// Tagged allocator, allocation log and diagnostics.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plugin/diag.h"
#include "platform/plugin/heapkit.h"
#include "zarolib/valloc.h"

namespace {

// One "caption|text" entry for each box, so tests can check the number of boxes as well as their
// wording.
std::vector<std::string> g_boxes;
std::string g_debug;

// Returns IDOK at once, so the code under test continues without waiting for a user.
int capture_box(const char* caption, const char* text, unsigned)
{
    g_boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

void capture_debug(const char* text)
{
    g_debug += text;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Mirrors a fixed log column: longer text is cut to the width, shorter text is filled with spaces
// on the right.
std::string pad(const std::string& s, size_t width)
{
    return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

// The pointer field as the log writes it.
std::string pointer_text(const void* p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%5p", p);
    return b;
}

// The log and development modes are decided on first use and then kept. Each test therefore starts
// with both variables unset and the decisions forgotten, and must set its own variables before the
// first call that depends on them.
class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("VDEBUG");
        unsetenv("ZC_DEVELOPEMENT");
        _v_reset_diagnostics();
        g_boxes.clear();
        g_debug.clear();
        zp_set_box_handler(capture_box);
        zp_set_debug_sink(capture_debug);
    }
    void TearDown() override
    {
        unsetenv("VDEBUG");
        unsetenv("ZC_DEVELOPEMENT");
        _v_reset_diagnostics();
        zp_set_box_handler(nullptr);
        zp_set_debug_sink(nullptr);
        // Disarms a planned heap failure, so that it cannot strike in the next test.
        zp_heap_fail_at(0, 0);
    }
    std::string log_path(const char* name) { return testing::TempDir() + "/" + name; }
};

TEST_F(Diagnostics, ZeroFillingAllocatorWithoutLog)
{
    // The counter covers the whole process, so the test compares differences and not absolute
    // values.
    const uint32_t before = v_allocated_memory();
    unsigned char* b = static_cast<unsigned char*>(v_calloc(10, 4, "t"));
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(b[i], 0);
    EXPECT_EQ(v_allocated_memory(), before + 40);
    // Marks the old 40 bytes. After growth to 100, bytes 0 to 39 must keep the mark and bytes 40
    // to 99 must be zero.
    std::memset(b, 0x5A, 40);
    b = static_cast<unsigned char*>(v_realloc(b, 100, "t"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[39], 0x5A);
    EXPECT_EQ(b[40], 0);
    EXPECT_EQ(b[99], 0);
    _v_mem_check();
    v_free(b, "t");
    EXPECT_EQ(v_allocated_memory(), before);
}

TEST_F(Diagnostics, ProductBeyond32BitsFails)
{
    // 0x10000 x 0x10001 wraps to 0x10000 in 32 bits.
    EXPECT_EQ(_v_calloc(0x10000u, 0x10001u, "f", 1, "wrap"), nullptr);
    // The true product 0x1FFFFFFFE would wrap to 0xFFFFFFFE. The case above is the more dangerous
    // one: its wrapped size of 64 KB could easily be allocated, giving a block far too small.
    EXPECT_EQ(_v_calloc(0xFFFFFFFFu, 2u, "f", 1, "wrap"), nullptr);
}

TEST_F(Diagnostics, FailedReallocationKeepsTheBlock)
{
    char* b = static_cast<char*>(v_calloc(1, 8, "t"));
    ASSERT_NE(b, nullptr);
    b[0] = 'k';
    // Makes the next heap request fail. The old block must stay valid and still belong to the
    // caller, who frees it at the end.
    zp_heap_fail_at(1, 0);
    EXPECT_EQ(v_realloc(b, 4096, "t"), nullptr);
    EXPECT_EQ(b[0], 'k');
    zp_heap_fail_at(1, 0);
    EXPECT_EQ(v_calloc(1, 8, "t"), nullptr);
    v_free(b, "t");
}

TEST_F(Diagnostics, LogLinesInFixedColumns)
{
    const std::string path = log_path("valloc_log.txt");
    // Must come before the first allocator call, which settles whether a log is written.
    setenv("VDEBUG", path.c_str(), 1);
    // At 46 characters this overflows the 30-character file column, so the log keeps only the part
    // up to "name_b".
    const std::string longfile = "a_very_long_source_file_name_beyond_thirty.cpp";
    void* p = _v_calloc(2, 3, longfile.c_str(), 42, "VLST_initialize");
    void* q = _v_realloc(p, 12, "short.cpp", 7, "VLST_put");
    _v_free(q, "short.cpp", 8, "VLST_free");
    _v_add_message("m.cpp", 9, "hello");
    // A failed allocation is logged too, with a null pointer in the address column.
    zp_heap_fail_at(1, 0);
    void* none = _v_calloc(1, 1, "f.cpp", 10, "failed");
    EXPECT_EQ(none, nullptr);

    // Line numbers and sizes are padded with zeros to four digits. A column without a value shows
    // dashes: realloc has only the new size 12, free has neither number, and a message has no
    // address. The realloc line carries the new pointer q, not p.
    const std::string expected =
        "UNKNOW (0042)" + longfile.substr(0, 30) + " " + pointer_text(p) + " -alloc   0002 0003 \"" +
        pad("VLST_initialize", 30) + "\"\n" +
        "UNKNOW (0007)" + pad("short.cpp", 30) + " " + pointer_text(q) + " -realloc ---- 0012 \"" +
        pad("VLST_put", 30) + "\"\n" +
        "UNKNOW (0008)" + pad("short.cpp", 30) + " " + pointer_text(q) + " -free    ---- ---- \"" +
        pad("VLST_free", 30) + "\"\n" +
        "UNKNOW (0009)" + pad("m.cpp", 30) + " -------- -message " + pad("hello", 50) + "\n" +
        "UNKNOW (0010)" + pad("f.cpp", 30) + " " + pointer_text(nullptr) + " -alloc   0001 0001 \"" +
        pad("failed", 30) + "\"\n";
    // Every line is flushed at once: the file is complete while still open.
    EXPECT_EQ(read_file(path), expected);
    std::remove(path.c_str());
}

TEST_F(Diagnostics, UnopenableLogIsSilentlyOff)
{
    // The directory does not exist, so opening the log fails; allocation has to work regardless.
    setenv("VDEBUG", "/nonexistent_dir_for_valloc/log.txt", 1);
    void* p = v_calloc(4, 4, "t");
    ASSERT_NE(p, nullptr);
    v_free(p, "t");
    FILE* f = std::fopen("/nonexistent_dir_for_valloc/log.txt", "r");
    EXPECT_EQ(f, nullptr);
}

TEST_F(Diagnostics, LogModeIsDecidedOnce)
{
    void* p = v_calloc(1, 1, "t");  // decides: no log
    const std::string path = log_path("valloc_late.txt");
    // A file left by an earlier run would make the final check fail.
    std::remove(path.c_str());
    setenv("VDEBUG", path.c_str(), 1);
    // This call would create the file if the variable were read again.
    v_free(p, "t");
    EXPECT_EQ(std::fopen(path.c_str(), "r"), nullptr);
}

TEST_F(Diagnostics, NormalModeIsQuietAndReportsFatal)
{
    EXPECT_EQ(zaro_development_mode(), ZARO_MODE_NORMAL);
    setenv("ZC_DEVELOPEMENT", "", 1);  // too late: decided already
    EXPECT_EQ(zaro_development_mode(), ZARO_MODE_NORMAL);
    // Normal mode drops debug text, while a failed assertion still raises a box.
    debug_printf("nothing %d", 1);
    EXPECT_EQ(g_debug, "");
    zaro_assert_failed_in_line("GEOMETRY", 120);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "FATAL ERROR|FATAL ERROROR in file GEOMETRY line 120\n");
}

TEST_F(Diagnostics, DevelopmentModeSendsDebugTextAndAsserts)
{
    setenv("ZC_DEVELOPEMENT", "0", 1);  // any value counts
    EXPECT_EQ(zaro_development_mode(), ZARO_MODE_DEVELOPMENT);
    // %S takes UTF-16 text here, and it reaches the sink as plain characters.
    debug_printf("\nMatrix Output : %s\n%S ", "m", u"12.5");
    EXPECT_EQ(g_debug, "\nMatrix Output : m\n12.5 ");
    // The same call that reports a fatal error in normal mode shows an ASSERT box in development
    // mode.
    zaro_assert_failed_in_line("VLIST", 7);
    debug_box("Caption", "%d items", 3);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0], "ASSERT|ASSERT in file VLIST line 7");
    EXPECT_EQ(g_boxes[1], "Caption|3 items");
}

TEST_F(Diagnostics, LongDiagnosticTextIsCut)
{
    setenv("ZC_DEVELOPEMENT", "1", 1);
    const std::string big(3000, 'x');
    debug_printf("%s", big.c_str());
    // The size includes the terminating null, so one character fewer remains.
    EXPECT_EQ(g_debug, std::string(ZARO_DEBUG_TEXT_SIZE - 1, 'x'));
    debug_box("c", "%s", big.c_str());
    ASSERT_EQ(g_boxes.size(), 1u);
    // The 2 stands for the caption "c" and the "|" added by capture_box; the rest is the cut text.
    EXPECT_EQ(g_boxes[0].size(), 2 + ZARO_DEBUG_TEXT_SIZE - 1);
}

}  // namespace
