#include "igesimport/modeldb/db.h"

#include <cstdint>

// Saving progress: a new percentage goes to the progress bar on every
// (step + 1)-th call; calls of all steps share one counter, kept for the
// life of the process.

void (*progress_sink)(int percent) = nullptr;
int32_t progress_done = 0;
int32_t progress_total = 0;
static int16_t g_progress_calls = 0;

void progress_start(int32_t total)
{
    progress_done = 0;
    progress_total = total;
}

void progress_step(int16_t step)
{
    ++g_progress_calls;
    // A damaged file's counts may already have saturated the figures.
    if (progress_done < INT32_MAX) ++progress_done;
    if (step >= g_progress_calls) return;
    g_progress_calls = 0;
    if (progress_total <= 0 || !progress_sink) return;
    double percent = static_cast<double>(progress_done) / progress_total * 100.0;
    progress_sink(static_cast<int>(percent));
}
