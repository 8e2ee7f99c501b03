// The library's debug text collected while a DebugCapture lives (with the
// development switch on), and the expected texts kept as fixture files.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/plugin/diag.h"
#include "zarolib/valloc.h"

inline std::string g_debug;
inline void collect_debug(const char* text) { g_debug += text; }

struct DebugCapture {
    ZP_DEBUG_SINK old;
    DebugCapture()
    {
        setenv("ZC_DEVELOPEMENT", "1", 1);
        _v_reset_diagnostics();
        old = zp_set_debug_sink(collect_debug);
        g_debug.clear();
    }
    ~DebugCapture()
    {
        zp_set_debug_sink(old);
        unsetenv("ZC_DEVELOPEMENT");
        _v_reset_diagnostics();
    }
};

inline std::string read_fixture(const char* name)
{
    std::ifstream f(std::string(ZARO_TEST_SOURCE_DIR) + "/zarolib/fixtures/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
