#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/shell/igs_progress.h"

namespace {

struct Sent {
    int control, message, position;
    std::string text;
};
std::vector<Sent> g_sent;

void sink(int control, int message, int position, const char* text)
{
    g_sent.push_back({control, message, position, text ? text : ""});
}

}  // namespace

TEST(Progress, BatchSendsNothing)
{
    g_sent.clear();
    progress_set_dialog(nullptr);
    progress_params(10);
    progress_curves(5, 50, 100);
    progress_surfaces(5, 50, 100);
    progress_saving(20);
    progress_status("x");
    EXPECT_TRUE(g_sent.empty());
}

TEST(Progress, CurveLabelOnPositionChangeAndEvery50thItem)
{
    g_sent.clear();
    progress_set_dialog(sink);
    // 120 items: the position (item / 120 x 100, truncated) changes at most
    // items; it stays put on some, where only items 50 and 100 force a label.
    std::vector<int> labelled;
    int last = -1;
    for (int item = 1; item <= 120; ++item) {
        const int position = item * 100 / 120;
        const size_t before = g_sent.size();
        progress_curves(position, item, 120);
        bool label = false, bar = false;
        for (size_t k = before; k < g_sent.size(); ++k) {
            if (g_sent[k].control == PROGRESS_LABEL_CURVES) label = true;
            if (g_sent[k].control == PROGRESS_BAR_CURVES && g_sent[k].position == position) bar = true;
        }
        EXPECT_TRUE(bar) << item;   // the bar on every call
        EXPECT_EQ(label, position != last || item % 50 == 0) << item;
        if (label) labelled.push_back(item);
        last = position;
    }
    // Item 7 repeats the position of item 6 (5 %).
    EXPECT_EQ(std::count(labelled.begin(), labelled.end(), 7), 0);
    EXPECT_EQ(std::count(labelled.begin(), labelled.end(), 6), 1);

    // The 50th item brings a label even when the bar stays where it is.
    auto labels_after = [](int position, int item) {
        const size_t before = g_sent.size();
        progress_curves(position, item, 120);
        int n = 0;
        for (size_t k = before; k < g_sent.size(); ++k)
            if (g_sent[k].control == PROGRESS_LABEL_CURVES) ++n;
        return n;
    };
    EXPECT_EQ(labels_after(40, 49), 1);
    EXPECT_EQ(labels_after(40, 50), 1);
    EXPECT_EQ(labels_after(40, 51), 0);
    EXPECT_EQ(g_sent.back().control, PROGRESS_BAR_CURVES);
    progress_set_dialog(nullptr);
}
