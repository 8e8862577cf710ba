// Every way a user or the system ends the shell ends it as closing its
// window does: status 0, the guard's path removed, the node running on;
// and a dialog or a wait in progress holds none of them.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "support/shell_fixture.h"

using namespace vantle::testing;
namespace fs = std::filesystem;

namespace {

const std::string guard_path = "/tmp/dev_vantle_vantle_node_si.sock";

class quitting : public shell_test {};

}  // namespace

// The system's request to quit (a session that ends, a terminal that goes,
// Ctrl+C) ends the shell as quitting does: status 0, the guard's path
// removed, the node untouched.
TEST_F(quitting, a_quit_request_from_the_system_ends_the_shell_like_quitting) {
    start_fake_node();
    wait_until_node_listens();
    static const struct {
        const char* name;
        int number;
    } requests[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        auto shell = start_shell();
        ASSERT_TRUE(x->wait_for_window(window_title, 20s));
        ASSERT_TRUE(fs::exists(guard_path));
        shell.signal(request.number);
        const auto status = shell.wait_for_exit(5s);
        ASSERT_TRUE(status) << "the shell did not end";
        EXPECT_EQ(exit_code(*status), 0);
        EXPECT_FALSE(fs::exists(guard_path));
        EXPECT_TRUE(nodes.front().running());
        EXPECT_TRUE(control_address_answers());
        wait_until(2s, [&] { return x->windows_titled(window_title).empty(); });
    }
    EXPECT_EQ(shell_stderr(), "");
}

// Both cores busy with work of other programs' (and the engine's with the
// page): a quit still ends the shell, with status 0, and the node runs on.
// How fast is the bench's to say.
TEST_F(quitting, a_quit_request_while_both_cores_are_busy_ends_the_shell_and_leaves_the_node) {
    start_fake_node();
    wait_until_node_listens();
    auto shell = start_shell();
    ASSERT_TRUE(x->wait_for_window(window_title, 20s));
    ASSERT_TRUE(wait_for_event(record, "request", "GET /", 10s));
    std::vector<child_process> busy;
    for (unsigned core = 0; core < std::max(2u, std::thread::hardware_concurrency()); ++core)
        busy.emplace_back(spawn_options{.argv = {"/bin/sh", "-c", "while :; do :; done"}});
    std::this_thread::sleep_for(1s);
    shell.signal(SIGTERM);
    const auto status = shell.wait_for_exit(30s);
    busy.clear();
    ASSERT_TRUE(status) << "the shell did not end";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_FALSE(fs::exists(guard_path));
    EXPECT_TRUE(nodes.front().running());
    EXPECT_EQ(shell_stderr(), "");
}

// While the shell still waits for a node it has just started, a request to
// quit must not wait for the wait: it ends at once, and the node runs on.
TEST_F(quitting, a_quit_request_during_the_wait_for_the_node_ends_the_shell_at_once) {
    const auto app = dir / "app";
    const auto shell_copy = copy_shell(app);
    copy_executable(fake_node_binary, app / "vantle-node");
    // The node listens ten seconds after its start; a quit that waited for
    // the wait would end only then.
    auto shell = start_shell({{"FAKE_NODE_DELAY_MS", "10000"}}, shell_copy);
    const auto node = wait_for_event(record, "start", "", 10s);
    ASSERT_TRUE(node) << "the shell never started the node";
    std::this_thread::sleep_for(300ms);  // well into the readiness wait
    ASSERT_TRUE(fs::exists(guard_path));
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u) << "the window shows the wait";

    const long long asked = monotonic_us();
    shell.signal(SIGTERM);
    const auto status = shell.wait_for_exit(8s);
    ASSERT_TRUE(status) << "the shell did not end";
    const long long took_ms = (monotonic_us() - asked) / 1000;
    std::cout << "[measure] SIGTERM during the readiness wait to exit: " << took_ms << " ms\n";
    // A quarter of a second here; the ending's steps wait behind the
    // engine's own work in the loop, and a machine with three times as much
    // to run as it has cores was seen to take two and a half seconds.
    EXPECT_LT(took_ms, 5000) << "the quit waited for the node";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_FALSE(fs::exists(guard_path));
    EXPECT_TRUE(process_alive(std::stoi(field(*node, "pid")))) << "the node runs on";
    EXPECT_TRUE(wait_for_event(record, "listening", "", 15s)) << "the node went on to listen";
    EXPECT_TRUE(wait_until(2s, [&] { return x->windows_titled(window_title).empty(); }));
}

// The system's request to quit while a modal run goes on inside the main
// loop: a dialog's loop of wx's own (on macOS a page's prompt), or GTK's own
// loop for a dialog, which wx does not know (as AppKit's modal session for
// a page's alert is on macOS). The shell ends all the same, and a second
// request after it changes nothing. A fault here is a quit that is lost,
// and every later quit with it.
TEST_F(quitting, a_quit_request_while_a_dialog_is_open_still_ends_the_shell) {
    start_fake_node();
    wait_until_node_listens();
    for (const char* dialog : {"in-a-dialog", "in-a-gtk-dialog"}) {
        SCOPED_TRACE(dialog);
        fs::remove(stderr_path);
        child_process app(
            spawn_options{.argv = {VANTLE_QUIT_APP, dialog}, .env = base_env(), .stderr_to = stderr_path});
        ASSERT_TRUE(x->wait_for_window(window_title, 20s));
        wait_until(5s, [&] { return shell_stderr().find("in a modal loop") != std::string::npos; });
        ASSERT_EQ(shell_stderr(), "in a modal loop\n");
        app.signal(SIGTERM);
        std::this_thread::sleep_for(300ms);
        if (app.running()) app.signal(SIGTERM);
        const auto status = app.wait_for_exit(10s);
        ASSERT_TRUE(status) << "the quit request was lost in the dialog's loop";
        EXPECT_EQ(exit_code(*status), 0);
        EXPECT_FALSE(fs::exists(guard_path));
        EXPECT_EQ(shell_stderr(), "in a modal loop\n");
        wait_until(5s, [&] { return x->windows_titled(window_title).empty(); });
    }
}

// wx shows an error it logs in a dialog of its own unless the shell's log
// takes it, and wx's start replaces the log the shell set before it: an
// error logged once the window is up must still open nothing.
TEST_F(quitting, an_error_the_toolkit_logs_opens_no_dialog) {
    start_fake_node();
    wait_until_node_listens();
    child_process app(
        spawn_options{.argv = {VANTLE_QUIT_APP, "after-a-toolkit-error"}, .env = base_env(), .stderr_to = stderr_path});
    ASSERT_TRUE(x->wait_for_window(window_title, 20s));
    ASSERT_TRUE(wait_until(10s, [&] { return shell_stderr() == "logged an error\n"; })) << shell_stderr();
    // wx shows what its log holds at an idle turn, within moments.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(x->client_titles(), std::vector<std::string>{window_title});
    const auto status = app.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_EQ(shell_stderr(), "logged an error\n");
}

// The loop serves while the node is waited for: the menu's Quit (on macOS
// the Dock's and a logout's too) ends the shell then, not once the window
// has opened.
TEST_F(quitting, quitting_from_the_menu_while_the_node_is_awaited_ends_the_shell_at_once) {
    auto env = base_env();
    env["VANTLE_NODE_BIN"] = fake_node_binary.string();
    env["FAKE_NODE_DELAY_MS"] = "20000";
    const long long started = monotonic_us();
    child_process app(
        spawn_options{.argv = {VANTLE_QUIT_APP, "while-waiting"}, .env = env, .cwd = dir, .stderr_to = stderr_path});
    ASSERT_TRUE(wait_for_event(record, "start", "", 10s)) << "the shell never started the node";
    const auto status = app.wait_for_exit(15s);
    ASSERT_TRUE(status) << "the menu's Quit waited for the node";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_LT((monotonic_us() - started) / 1000, 12000) << "ended only as the node answered";
    EXPECT_TRUE(wait_until(2s, [&] { return x->windows_titled(window_title).empty(); }));
    EXPECT_FALSE(fs::exists(guard_path));
    EXPECT_EQ(shell_stderr(), "");
}

// The default menu's Quit ends the shell as closing its window does: status
// 0, the guard's path removed, the node untouched.
TEST_F(quitting, quitting_from_the_menu_ends_the_shell_like_closing_its_window) {
    start_fake_node();
    wait_until_node_listens();
    child_process app(spawn_options{.argv = {VANTLE_QUIT_APP}, .env = base_env(), .stderr_to = stderr_path});
    ASSERT_TRUE(x->wait_for_window(window_title, 20s));
    EXPECT_TRUE(fs::exists(guard_path));
    const auto status = app.wait_for_exit(10s);
    ASSERT_TRUE(status) << "Quit did not end the application";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_FALSE(fs::exists(guard_path));
    EXPECT_TRUE(nodes.front().running());
    EXPECT_TRUE(control_address_answers());
    EXPECT_EQ(shell_stderr(), "");
}
