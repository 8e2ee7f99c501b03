/*
 * Runs a plain function on its own thread behind an opaque handle: start allocates the handle, and
 * join waits, frees it and returns the function's int result.
 */
#include "igesimport/shell/igs_thread.h"

#include <new>
#include <system_error>
#include <thread>

struct IgsThread {
    std::thread thread;
    int result;
};

namespace {

int g_fail_countdown = 0;

}  // namespace

void igs_thread_fail_after(int n)
{
    g_fail_countdown = n > 0 ? n : 0;
}

IgsThread* igs_thread_start(int (*fn)())
{
    // With 2 armed, the first call leaves 1 and proceeds; the second reaches 0 and fails.
    if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
    IgsThread* t = new (std::nothrow) IgsThread;
    if (!t) return nullptr;
    t->result = 0;
    try {
        t->thread = std::thread([t, fn] { t->result = fn(); });
    } catch (const std::system_error&) {
        delete t;
        return nullptr;
    }
    return t;
}

int igs_thread_join(IgsThread* t)
{
    if (!t) return 0;
    if (t->thread.joinable()) t->thread.join();
    const int r = t->result;
    delete t;
    return r;
}
