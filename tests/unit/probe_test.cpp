// The probe and both waits against real sockets on ephemeral loopback ports.
// Timing bounds are loose enough for a loaded two-core machine and tight
// enough to catch a wrong limit, a missing pause or a pause cut short.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "supervision/probe.h"
#include "support/listeners.h"

using namespace std::chrono_literals;
using vantle::testing::recording_listener;
using vantle::testing::refused_address;
using vantle::testing::signal_storm;
using vantle::testing::stalled_listener;

namespace {

template <class F>
std::chrono::milliseconds time_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Starts listening on `port` only after `delay`, like a node starting up.
class late_listener {
public:
    late_listener(int port, std::chrono::milliseconds delay)
        : thread_([this, port, delay] {
              std::this_thread::sleep_for(delay);
              listener_ = std::make_unique<recording_listener>(true, port);
          }) {}
    ~late_listener() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    recording_listener& listener() { return *listener_; }

private:
    std::unique_ptr<recording_listener> listener_;
    std::thread thread_;
};

}  // namespace

TEST(probe, listening_address_answers_and_receives_no_data) {
    recording_listener node;
    EXPECT_TRUE(vantle::probe_control_address(node.address()));
    node.settle();
    EXPECT_EQ(node.accepted(), 1);
    EXPECT_EQ(node.bytes_received(), 0) << "a probe must close without sending a byte";
}

TEST(probe, listener_that_never_reads_still_answers) {
    recording_listener busy(/*read_connections=*/false);
    EXPECT_TRUE(vantle::probe_control_address(busy.address()));
}

TEST(probe, refused_port_fails_at_once) {
    const auto address = refused_address();
    bool answered = true;
    const auto took = time_of([&] { answered = vantle::probe_control_address(address); });
    EXPECT_FALSE(answered);
    EXPECT_LT(took, 100ms);
}

TEST(probe, handshake_that_never_completes_fails_at_the_limit) {
    stalled_listener stalled;
    bool answered = true;
    const auto took = time_of([&] { answered = vantle::probe_control_address(stalled.address()); });
    EXPECT_FALSE(answered);
    EXPECT_GE(took, 295ms);
    EXPECT_LT(took, 450ms);
}

TEST(probe, signals_during_poll_neither_shorten_nor_stretch_the_limit) {
    stalled_listener stalled;
    signal_storm storm(7ms);
    bool answered = true;
    const auto took = time_of([&] { answered = vantle::probe_control_address(stalled.address()); });
    EXPECT_GT(storm.delivered(), 10);
    EXPECT_FALSE(answered);
    EXPECT_GE(took, 295ms);
    EXPECT_LT(took, 450ms);
}

TEST(probe, malformed_addresses_are_false_without_connecting) {
    static const char* const cases[] = {
        "",           "127.0.0.1",       "127.0.0.1:",     "127.0.0.1:70700", "127.0.0.1:7070 ",
        ":7070",      "localhost:7070",  "127.0.0:7070",   "127.0.0.1:-1",    "127.0.0.1:+80",
        "[::1]:7070", "127.0.0.1:7070/", "127.0.0.1:0x1f", "127.0.0.1:99999",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(vantle::probe_control_address(text));
    }
}

TEST(first_look, node_already_listening_takes_one_probe_and_no_pause) {
    recording_listener node;
    bool answered = false;
    const auto took = time_of([&] { answered = vantle::first_look({.address = node.address()}); });
    EXPECT_TRUE(answered);
    EXPECT_LT(took, 200ms);
    node.settle();
    EXPECT_EQ(node.accepted(), 1);
}

TEST(first_look, nothing_listening_takes_four_probes_and_three_full_pauses) {
    const auto address = refused_address();
    bool answered = true;
    const auto took = time_of([&] { answered = vantle::first_look({.address = address}); });
    EXPECT_FALSE(answered);
    EXPECT_GE(took, 1200ms);
    EXPECT_LT(took, 1550ms) << "no pause after the last probe";
}

TEST(first_look, node_that_starts_between_second_and_third_probe_answers_at_the_third) {
    // Probes at about 0, 400 and 800 ms; the node listens from 600 ms on.
    const auto address = refused_address();
    late_listener late(vantle::testing::port_of(address), 600ms);
    bool answered = false;
    const auto took = time_of([&] { answered = vantle::first_look({.address = address}); });
    late.join();
    EXPECT_TRUE(answered);
    EXPECT_GE(took, 800ms);
    EXPECT_LT(took, 1000ms);
    late.listener().settle();
    EXPECT_EQ(late.listener().accepted(), 1);
}

TEST(first_look, signals_do_not_shorten_the_pauses) {
    const auto address = refused_address();
    signal_storm storm(11ms);
    const auto took = time_of([&] { vantle::first_look({.address = address}); });
    EXPECT_GT(storm.delivered(), 50);
    EXPECT_GE(took, 1200ms);
    EXPECT_LT(took, 1600ms);
}

TEST(sleep_full, a_signal_storm_does_not_cut_a_sleep_short) {
    signal_storm storm(3ms);
    const auto took = time_of([] { vantle::sleep_full(400ms); });
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 550ms);
}

TEST(wait_for_node, node_listening_answers_with_one_probe) {
    recording_listener node;
    bool answered = false;
    const auto took = time_of([&] { answered = vantle::wait_for_node({.address = node.address()}); });
    EXPECT_TRUE(answered);
    EXPECT_LT(took, 200ms);
    node.settle();
    EXPECT_EQ(node.accepted(), 1);
}

TEST(wait_for_node, slow_node_is_found_at_the_first_probe_after_it_listens) {
    // Probes every 250 ms: 0, 250, 500, 750; the node listens from 600 ms on.
    const auto address = refused_address();
    late_listener late(vantle::testing::port_of(address), 600ms);
    bool answered = false;
    const auto took = time_of([&] { answered = vantle::wait_for_node({.address = address}); });
    late.join();
    EXPECT_TRUE(answered);
    EXPECT_GE(took, 750ms);
    EXPECT_LT(took, 950ms);
}

TEST(wait_for_node, nothing_answering_gives_false_shortly_after_the_deadline) {
    const auto address = refused_address();
    bool answered = true;
    const auto took = time_of([&] { answered = vantle::wait_for_node({.address = address, .deadline = 1000ms}); });
    EXPECT_FALSE(answered);
    EXPECT_GE(took, 1000ms);
    // at most one probe (refused: instant) and one pause past the deadline
    EXPECT_LT(took, 1000ms + 250ms + 150ms);
}

TEST(wait_for_node, stalled_node_is_bounded_by_deadline_plus_one_probe_and_pause) {
    stalled_listener stalled;
    bool answered = true;
    const auto took =
        time_of([&] { answered = vantle::wait_for_node({.address = stalled.address(), .deadline = 1000ms}); });
    EXPECT_FALSE(answered);
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 1000ms + 300ms + 250ms + 150ms);
}

TEST(wait_for_node, no_probe_is_started_once_the_deadline_has_passed) {
    recording_listener node;
    EXPECT_FALSE(vantle::wait_for_node({.address = node.address(), .deadline = 0ms}));
    node.settle();
    EXPECT_EQ(node.accepted(), 0);
}
