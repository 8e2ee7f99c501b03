// The import's worker thread on this platform.
#pragma once

struct IgsThread;

// Starts fn on a new thread at once; null when it cannot be created.
IgsThread* igs_thread_start(int (*fn)());
// Waits for the thread to end, releases it and answers fn's result.
int igs_thread_join(IgsThread* thread);

// With n > 0 the n-th start from now fails (once); 0 switches it off. Lets
// the start-up's failure path be exercised.
void igs_thread_fail_after(int n);
