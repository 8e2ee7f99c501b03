// Debugger output and message boxes. A plug-in runs inside the host's process
// with no window of its own: a box goes to a handler the host (or a test) can
// set, debugger text to a settable sink. Nothing ever waits for input.
#pragma once

// Box styles as the library passes them.
constexpr unsigned MB_OK = 0x0000u;
constexpr unsigned MB_ICONERROR = 0x0010u;
constexpr int IDOK = 1;

// Shows a box: the handler gets caption, text and style and gives the button
// pressed. Default: caption and text as one line on stderr, IDOK at once.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);
// Debugger output. Default: the text on stderr.
void OutputDebugStringA(const char* text);

typedef int (*ZP_BOX_HANDLER)(const char* caption, const char* text, unsigned type);
typedef void (*ZP_DEBUG_SINK)(const char* text);
// Null restores the default. Each gives the handler it replaces.
ZP_BOX_HANDLER zp_set_box_handler(ZP_BOX_HANDLER handler);
ZP_DEBUG_SINK zp_set_debug_sink(ZP_DEBUG_SINK sink);
