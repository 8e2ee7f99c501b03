#include "platform/igs/console.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<int> g_force{-1};
}

bool igs_stdout_is_terminal() {
    int mode = g_force.load();
    if (mode >= 0) return mode != 0;
    return isatty(fileno(stdout)) != 0;
}

void igs_stdout_force_terminal(int mode) {
    g_force.store(mode < 0 ? -1 : (mode ? 1 : 0));
}
