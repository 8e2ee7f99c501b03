// Boxes and debugger text go to settable handlers; the default returns at once.
#include <gtest/gtest.h>

#include <string>

#include "platform/plugin/diag.h"

namespace {

// The handlers are plain functions without a data pointer, so what they receive is kept in
// globals.
std::string g_caption, g_text, g_debug;
unsigned g_type = 0;

// The handler gets the caption first, while MessageBoxA takes the text first; the test below uses
// different strings so that a swap would show.
int capture_box(const char* caption, const char* text, unsigned type)
{
    g_caption = caption;
    g_text = text;
    g_type = type;
    return 42;
}

void capture_debug(const char* text)
{
    g_debug += text;
}

TEST(Diag, DefaultBoxIsOneLineOnStderr)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "FATAL ERROROR in file a.cpp line 3\n", "FATAL ERROR",
                          MB_OK | MB_ICONERROR),
              IDOK);
    // The text already ends in a line feed, and no second one is added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FATAL ERROR: FATAL ERROROR in file a.cpp line 3\n");
}

TEST(Diag, HandlersCanBeSetAndRestored)
{
    ZP_BOX_HANDLER before = zp_set_box_handler(capture_box);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "cap", MB_ICONERROR), 42);
    EXPECT_EQ(g_caption, "cap");
    EXPECT_EQ(g_text, "text");
    EXPECT_EQ(g_type, MB_ICONERROR);
    EXPECT_EQ(zp_set_box_handler(nullptr), capture_box);
    // Returns the handler just replaced, which is no longer capture_box after the reset above.
    EXPECT_NE(zp_set_box_handler(before), capture_box);

    zp_set_debug_sink(capture_debug);
    OutputDebugStringA("one ");
    OutputDebugStringA("two");
    // The sink appends, so two calls join into one text with nothing put between them.
    EXPECT_EQ(g_debug, "one two");
    zp_set_debug_sink(nullptr);
    testing::internal::CaptureStderr();
    OutputDebugStringA("to stderr");
    // Unlike the box, debug text gets no line feed added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr");
}

}  // namespace
