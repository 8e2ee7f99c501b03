#include "platform/igs/console.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<int> g_force{-1};
// -1 not asked yet, else the system's answer. The spinner tests on every
// tick, and asking the system is a call into the kernel each time.
std::atomic<int> g_answer{-1};
}

bool igs_stdout_is_terminal() {
    int mode = g_force.load();
    if (mode >= 0) return mode != 0;
    int answer = g_answer.load(std::memory_order_relaxed);
    if (answer < 0) {
        answer = isatty(fileno(stdout)) != 0 ? 1 : 0;
        g_answer.store(answer, std::memory_order_relaxed);
    }
    return answer != 0;
}

void igs_stdout_recheck() { g_answer.store(-1, std::memory_order_relaxed); }

void igs_stdout_force_terminal(int mode) {
    g_force.store(mode < 0 ? -1 : (mode ? 1 : 0));
}
