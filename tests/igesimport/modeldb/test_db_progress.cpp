/*
 * Checks which percentages reach the progress callback; the call counter is shared between runs,
 * so each test drains it first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "igesimport/modeldb/db.h"

namespace {

std::vector<int> g_sent;
void sink(int percent) { g_sent.push_back(percent); }

// Brings the shared call counter back to 0 (it is never reset otherwise).
void drain()
{
    // The sink is taken out before the zero steps, so that draining adds nothing to g_sent.
    progress_sink = nullptr;
    progress_start(1);
    for (int k = 0; k < 200; ++k) progress_step(0);
}

TEST(Progress, SendsOnEveryStepPlusFirstCall)
{
    drain();
    g_sent.clear();
    progress_sink = sink;
    progress_start(1000);
    for (int k = 0; k < 33; ++k) progress_step(10);
    EXPECT_EQ(g_sent, (std::vector<int>{1, 2, 3}));
    drain();
    g_sent.clear();
    progress_sink = sink;
    progress_start(1000);
    for (int k = 0; k < 20; ++k) progress_step(100);
    progress_step(10);   // the shared counter is past 10 already
    EXPECT_EQ(g_sent, (std::vector<int>{2}));
    progress_sink = nullptr;
}

TEST(Progress, NoTotalSendsNothing)
{
    drain();
    g_sent.clear();
    progress_sink = sink;
    // With a total of 0 there is no percentage to work out, and the sink must stay silent.
    progress_start(0);
    for (int k = 0; k < 50; ++k) progress_step(1);
    EXPECT_TRUE(g_sent.empty());
    progress_sink = nullptr;
}

}  // namespace
