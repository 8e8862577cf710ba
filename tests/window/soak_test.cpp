// The shell left open on a live page, shortly: what the soak in the bench
// runs for hours, for a minute and a half, with its checks of behaviour
// (tests/support/soak.h). A fault here is a descriptor or a thread kept for
// each restart of the node, each second start or each minimise, a page
// that stopped keeping itself current, or a second window.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/processes.h"
#include "support/soak.h"
#include "support/x11.h"

using namespace vantle::testing;

namespace {

// The median of a figure over a part of the run, from `from` to `to` of it.
double median_over(const std::vector<soak_sample>& samples, double from, double to, int process_figures::*figure) {
    std::vector<int> values;
    const double span = samples.back().at_s;
    for (const auto& s : samples)
        if (s.at_s >= from * span && s.at_s <= to * span) values.push_back(s.shell.own.*figure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

TEST(soak, left_open_on_a_live_page_the_shell_keeps_nothing_it_does_not_need) {
    x_display x;
    const auto work = make_temp_dir();
    const soak_result r = run_soak({.length = std::chrono::seconds(90),
                                    .sample_every = std::chrono::seconds(2),
                                    .node_restart_every = std::chrono::seconds(30),
                                    .second_start_every = std::chrono::seconds(2),
                                    .minimise_every = std::chrono::seconds(20),
                                    .shell = VANTLE_SHELL_BIN,
                                    .live_node = VANTLE_LIVE_NODE_BIN,
                                    .work = work},
                                   x);
    ASSERT_GE(r.samples.size(), 30u);
    EXPECT_GE(r.node_restarts, 2);
    EXPECT_TRUE(r.network_process_ended);
    EXPECT_GE(r.second_starts, 20);
    EXPECT_EQ(r.second_starts_failed, 0) << "a second start that did not hand over";
    for (const auto figure : {&process_figures::descriptors, &process_figures::threads})
        EXPECT_LE(median_over(r.samples, 0.75, 1.0, figure), median_over(r.samples, 0.5, 0.75, figure))
            << (figure == &process_figures::descriptors ? "descriptors" : "threads") << " grew over the last half";
    EXPECT_TRUE(r.shell_page_current) << "the page stopped keeping itself current";
    EXPECT_EQ(r.shell_windows_at_end, 1u);
    EXPECT_EQ(r.shell_exit_status, 0);
    EXPECT_TRUE(r.node_running_at_end);
}

}  // namespace
