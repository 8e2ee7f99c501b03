// Boxes and debugger text go to settable handlers; the defaults write to
// stderr and return at once.
#include "platform/plugin/diag.h"

#include <cstdio>
#include <string>

namespace {

// Caption and text as one line: line breaks of the text become blanks.
int stderr_box(const char* caption, const char* text, unsigned)
{
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", line.c_str());
    std::fflush(stderr);
    return IDOK;
}

void stderr_debug(const char* text)
{
    std::fputs(text ? text : "", stderr);
    std::fflush(stderr);
}

ZP_BOX_HANDLER g_box = stderr_box;
ZP_DEBUG_SINK g_debug = stderr_debug;

}  // namespace

int MessageBoxA(void*, const char* text, const char* caption, unsigned type)
{
    return g_box(caption, text, type);
}

void OutputDebugStringA(const char* text)
{
    g_debug(text);
}

ZP_BOX_HANDLER zp_set_box_handler(ZP_BOX_HANDLER handler)
{
    ZP_BOX_HANDLER old = g_box;
    g_box = handler ? handler : stderr_box;
    return old;
}

ZP_DEBUG_SINK zp_set_debug_sink(ZP_DEBUG_SINK sink)
{
    ZP_DEBUG_SINK old = g_debug;
    g_debug = sink ? sink : stderr_debug;
    return old;
}
