// One shell per user, as a user meets it: a second start brings the running
// copy's window forward, whatever state it is in and whatever else happened
// on the guard socket before.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "guard/guard.h"
#include "support/accessibility.h"
#include "support/listeners.h"
#include "support/shell_fixture.h"

using namespace vantle::testing;
namespace fs = std::filesystem;

namespace {

const std::string guard_path = "/tmp/dev_vantle_vantle_node_si.sock";

// What the shell itself wrote to standard error, without the web engine's
// own report of a load it failed internally, which its page process
// writes to the standard error it inherited (two lines, "ERROR: WebKit
// encountered an internal error", then where). Seen when a start follows a
// close within milliseconds on a loaded machine, also in builds of the
// shell from before the window opened at once, as the node's page moves on
// to its next page; the pages still come, which the test checks.
std::string without_engine_reports(const std::string& text) {
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ERROR: WebKit encountered an internal error", 0) == 0) {
            std::getline(lines, line);  // and where, in WebKit's sources
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

int connect_to_guard() { return connect_unix(guard_path); }

class second_launch : public shell_test {
protected:
    // A first copy with its window up, over a node that already listens.
    void start_first_copy() {
        start_fake_node();
        wait_until_node_listens();
        first.emplace(start_shell());
        const auto w = x->wait_for_window(window_title, 20s);
        ASSERT_TRUE(w);
        window = *w;
        wait_until(2s, [&] { return x->active_window() == window; });
    }

    // Starts the shell again and checks that it handed over: status 0,
    // nothing printed (or what `says`), and the first copy's window comes
    // forward.
    void second_start_brings_the_window_forward(const std::vector<std::string>& extra_args = {},
                                                const fs::path& cwd = {},
                                                const std::map<std::string, std::optional<std::string>>& more = {},
                                                const std::string& says = "") {
        const fs::path err = dir / "second-stderr";
        std::vector<std::string> argv = {shell_binary.string()};
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        auto env = base_env();
        for (const auto& [k, v] : more) env[k] = v;
        const long long started = monotonic_us();
        child_process second(spawn_options{.argv = argv, .env = env, .cwd = cwd.empty() ? dir : cwd, .stderr_to = err});
        const auto status = second.wait_for_exit(10s);
        ASSERT_TRUE(status) << "the second copy did not end";
        EXPECT_EQ(exit_code(*status), 0);
        EXPECT_EQ(read_file(err), says);

        wait_until(3s, [&] { return x->active_window() == window && !x->is_minimised(window); });
        EXPECT_FALSE(x->is_minimised(window));
        EXPECT_EQ(x->active_window(), window) << "the first copy's window is the active one";
        std::cout << "[measure] second start to window active: " << (monotonic_us() - started) / 1000 << " ms\n";
        // Once in front it stays there: a second activation for the same
        // launch makes a window manager take the focus away and give it
        // back (the title bar blinks).
        Window left_for = window;
        wait_until(
            500ms, [&] { return (left_for = x->active_window()) != window; }, 3ms);
        EXPECT_EQ(left_for, window) << "the window lost the focus again after coming forward";
        EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
        EXPECT_TRUE(first->running());
    }

    // Another program comes in front, and the window manager has carried
    // that out before the next step looks (a request is only a request).
    void put_in_front(Window other) {
        x->activate(other);
        ASSERT_TRUE(wait_until(2s, [&] { return x->active_window() == other; }))
            << "the other program never came in front";
    }

    // When the window was already in front, the step before cannot see
    // when the first copy has carried out its launch: its activation may
    // still be on the way and take the window back from this minimise, as
    // it would from a user's. The user then minimises again, and so does
    // this; a window that keeps coming back fails.
    void minimise_the_window() {
        bool stayed = false;
        for (int attempt = 0; attempt < 2 && !stayed; ++attempt) {
            x->minimise(window);
            stayed = wait_until(2s, [&] { return x->is_minimised(window); }) &&
                     !wait_until(500ms, [&] { return !x->is_minimised(window); });
        }
        ASSERT_TRUE(stayed) << "never stayed minimised";
    }

    std::optional<child_process> first;
    Window window = 0;
};

}  // namespace

TEST_F(second_launch, brings_the_window_forward_whether_open_minimised_or_behind_another) {
    start_first_copy();
    if (HasFatalFailure()) return;

    SCOPED_TRACE("open");
    second_start_brings_the_window_forward();

    SCOPED_TRACE("minimised");
    ASSERT_NO_FATAL_FAILURE(minimise_the_window());
    second_start_brings_the_window_forward();

    SCOPED_TRACE("behind another program's window");
    const Window other = x->open_other_window("another program");
    ASSERT_EQ(x->active_window(), other);
    second_start_brings_the_window_forward();

    SCOPED_TRACE("with extra arguments, from another directory");
    ASSERT_NO_FATAL_FAILURE(put_in_front(other));
    fs::create_directories(dir / "elsewhere dir");
    second_start_brings_the_window_forward({"--some", "extra arguments", "\xC3\xA9"}, dir / "elsewhere dir");

    // Closing the window ends the shell; the guard's socket goes with it and
    // the node runs on.
    x->close(window);
    const auto status = first->wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_FALSE(fs::exists(guard_path));
    EXPECT_TRUE(control_address_answers());
    EXPECT_EQ(shell_stderr(), "");
}

// A launcher's value that cannot be handed on safely (a control character
// would end up in a window property and a start-up message) is left out and
// said in one notice; the launch itself is never lost for it.
TEST_F(second_launch, an_id_that_cannot_be_handed_on_is_said_once_and_the_launch_still_counts) {
    start_first_copy();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(minimise_the_window());
    second_start_brings_the_window_forward(
        {}, {}, {{"DESKTOP_STARTUP_ID", "launcher\x01id_TIME0"}},
        "[desktop] the launcher's start-up id (DESKTOP_STARTUP_ID) was not handed to the open window: it holds a "
        "control character\n");
    EXPECT_EQ(x->text_property(window, "_NET_STARTUP_ID").find('\x01'), std::string::npos);
    first->signal(SIGTERM);
    first->wait_for_exit(5s);
}

// Under a window manager that takes no activation requests (ICCCM only, as
// twm), where the shell itself asks for the window back and then gives it
// the keyboard: a second start brings it back from its icon, with the
// keyboard in it.
TEST_F(second_launch, without_activation_requests_the_keyboard_goes_to_the_window_once_it_is_back) {
    const std::string display = ":9";
    child_process server(spawn_options{
        .argv = {"/usr/bin/Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"}});
    std::unique_ptr<x_display> own;
    ASSERT_TRUE(wait_until(10s, [&] {
        try {
            own = std::make_unique<x_display>(display.c_str());
        } catch (const std::exception&) {}
        return own != nullptr;
    })) << "no X server";
    // Windows placed without asking the user (who would otherwise place
    // each new one by hand, with the server grabbed meanwhile), and the one
    // font every X server has.
    const auto config = dir / "twmrc";
    {
        std::FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("RandomPlacement\nNoGrabServer\n", f);
        for (const char* font : {"TitleFont", "MenuFont", "IconFont", "ResizeFont", "IconManagerFont"})
            std::fprintf(f, "%s \"fixed\"\n", font);
        std::fclose(f);
    }
    child_process manager(
        spawn_options{.argv = {"/usr/bin/twm", "-f", config.string()}, .env = {{"DISPLAY", display}}});
    start_fake_node();
    wait_until_node_listens();
    auto env = base_env();
    env["DISPLAY"] = display;
    child_process shell(
        spawn_options{.argv = {shell_binary.string()}, .env = env, .cwd = dir, .stderr_to = stderr_path});
    std::optional<Window> window;
    ASSERT_TRUE(wait_until(20s, [&] { return (window = own->find_client_window(window_title)).has_value(); }))
        << "the window never appeared";
    ASSERT_FALSE(own->window_manager_offers("_NET_ACTIVE_WINDOW"));
    // Managed (it has a WM_STATE) before it can be made an icon.
    ASSERT_TRUE(wait_until(10s, [&] { return own->has_wm_state(*window); })) << "twm never managed the window";

    own->minimise(*window);
    ASSERT_TRUE(wait_until(10s, [&] { return own->is_iconic(*window); })) << "never an icon";
    // Some while an icon, as a user leaves it.
    std::this_thread::sleep_for(1s);
    child_process second(
        spawn_options{.argv = {shell_binary.string()}, .env = env, .cwd = dir, .stderr_to = dir / "second-stderr"});
    const auto status = second.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    const auto back_with_the_keyboard = [&] {
        return !own->is_iconic(*window) && own->is_within(own->input_focus(), *window);
    };
    wait_until(10s, back_with_the_keyboard);
    EXPECT_FALSE(own->is_iconic(*window)) << "the window stayed an icon";
    EXPECT_TRUE(own->is_within(own->input_focus(), *window)) << "the window came back without the keyboard";
    EXPECT_EQ(shell_stderr(), "");
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

// Any sender that writes the documented message and closes, as older builds
// and scripts do, without waiting for an answer, is served like a copy of
// this build: a minimised window comes back.
TEST_F(second_launch, a_launch_written_by_hand_and_closed_brings_a_minimised_window_back) {
    start_first_copy();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(minimise_the_window());

    const int fd = connect_to_guard();
    ASSERT_GE(fd, 0);
    static const char message[] = "/home/someone\0\0/usr/bin/vantle-node-desktop\0--from-a-script";
    ASSERT_EQ(::write(fd, message, sizeof message - 1), static_cast<ssize_t>(sizeof message - 1));
    ::close(fd);

    wait_until(3s, [&] { return !x->is_minimised(window) && x->active_window() == window; });
    EXPECT_FALSE(x->is_minimised(window));
    EXPECT_EQ(x->active_window(), window);
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
}

// A shell glob over a large folder makes a long command line; every launch
// the system can start must reach the first copy whole.
TEST_F(second_launch, a_very_long_command_line_still_brings_the_window_forward) {
    start_first_copy();
    if (HasFatalFailure()) return;
    const Window other = x->open_other_window("another program");
    for (const size_t bytes : {size_t{300} << 10, size_t{1536} << 10}) {
        SCOPED_TRACE(std::to_string(bytes >> 10) + " KiB of arguments");
        ASSERT_NO_FATAL_FAILURE(put_in_front(other));
        std::vector<std::string> many;
        for (size_t total = 0; total < bytes; total += 4097) many.push_back(std::string(4096, 'f'));
        second_start_brings_the_window_forward(many);
    }
}

// The user closes the window and starts the program again at once: the
// closing copy must not swallow the launch, and the new start must not meet
// a window that is about to go. One window in the end, the new copy's.
TEST_F(second_launch, a_start_racing_the_close_ends_with_exactly_one_window) {
    start_fake_node();
    wait_until_node_listens();
    for (const int delay_ms : {0, 5, 20}) {
        SCOPED_TRACE("second start " + std::to_string(delay_ms) + " ms after the close");
        auto closing = start_shell({}, shell_binary, dir / "closing-stderr");
        const auto w = x->wait_for_window(window_title, 20s);
        ASSERT_TRUE(w);
        // The close as the window manager hands it to the window, so that it
        // has reached the first copy before the new start begins: a close
        // still on its way through the window manager when a launch comes is
        // a launch that came first, to a window that was open.
        x->deliver_close(*w);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        auto next = start_shell({}, shell_binary, dir / "next-stderr");
        const auto closed = closing.wait_for_exit(10s);
        ASSERT_TRUE(closed);
        EXPECT_EQ(exit_code(*closed), 0);

        // The new start either became the first copy or handed over to one;
        // either way one window must be there and stay.
        const auto again = x->wait_for_window(window_title, 20s);
        ASSERT_TRUE(again) << "the launch was lost: no window at all";
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
        EXPECT_TRUE(next.running()) << "the new start runs the window";
        // The control page goes on to the node's other page by itself.
        const std::string page = wait_for_accessible_text(VANTLE_IDENTIFIER, "another page of the node");
        EXPECT_NE(page.find("another page of the node"), std::string::npos) << "the node's pages did not come:\n"
                                                                            << page;
        EXPECT_EQ(without_engine_reports(read_file(dir / "next-stderr")), "");
        x->close(*again);
        ASSERT_TRUE(next.wait_for_exit(10s));
        wait_until(2s, [&] { return x->windows_titled(window_title).empty(); });
    }
}

// The window is there from the start's first probe, showing the wait for
// the node: a launch during the wait brings it forward, whatever it carries
// (on macOS no launch carries an activation), in front of the program the
// user moved to meanwhile, with the launch's id where it had one; the node's
// page follows in the same one window.
TEST_F(second_launch, during_the_first_copys_wait_for_the_node_a_launch_brings_the_one_window_forward) {
    const auto app = dir / "app";
    const auto shell_copy = copy_shell(app);
    copy_executable(fake_node_binary, app / "vantle-node");
    for (const std::string startup_id : {"vantle-test-during-setup_TIME0", ""}) {
        SCOPED_TRACE(startup_id.empty() ? "a launch with no activation" : "a launch with a start-up id");
        fs::remove(record);
        // A cold start that takes a while: the node listens 6 s after launch.
        auto slow = start_shell({{"FAKE_NODE_DELAY_MS", "6000"}}, shell_copy);
        // The window is up within the first look (1.2 s); the node listens
        // only after that and its own 6 s.
        const auto w = x->wait_for_window(window_title, 10s);
        ASSERT_TRUE(w);
        ASSERT_TRUE(wait_for_event(record, "start", "", 10s)) << "the shell never started the node";
        // The user moves on to another program meanwhile.
        const Window other = x->open_other_window("another program");
        EXPECT_EQ(x->active_window(), other);

        std::map<std::string, std::optional<std::string>> launch_env;
        if (!startup_id.empty()) launch_env["DESKTOP_STARTUP_ID"] = startup_id;
        auto second = start_shell(launch_env, shell_copy, dir / "second-stderr");
        const auto status = second.wait_for_exit(5s);
        ASSERT_TRUE(status);
        EXPECT_EQ(exit_code(*status), 0);
        EXPECT_EQ(read_file(dir / "second-stderr"), "");
        EXPECT_TRUE(wait_until(5s, [&] { return x->active_window() == *w; })) << "the window stayed behind";
        EXPECT_FALSE(wait_for_event(record, "listening", "", 1ms)) << "the launch came after the node's wait";
        ASSERT_TRUE(wait_for_event(record, "request", "GET /", 20s)) << "the node's page never came";
        EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
        if (!startup_id.empty()) {
            EXPECT_EQ(x->text_property(*w, "_NET_STARTUP_ID"), startup_id) << "the window came without the launch's id";
        }
        int starts = 0;
        for (const auto& e : events()) starts += e.kind == "start";
        EXPECT_EQ(starts, 1) << "the node was started once";
        x->close(*w);
        ASSERT_TRUE(slow.wait_for_exit(10s));
        // The next row starts the node again.
        ::kill(std::stoi(field(*wait_for_event(record, "start", "", 1s), "pid")), SIGKILL);
        wait_until(5s, [&] { return !control_address_answers(); });
    }
}

TEST_F(second_launch, a_socket_left_by_a_killed_copy_is_reclaimed) {
    start_first_copy();
    if (HasFatalFailure()) return;
    first->signal(SIGKILL);
    ASSERT_TRUE(first->wait_for_exit(5s));
    ASSERT_TRUE(fs::exists(guard_path)) << "a killed copy leaves its socket behind";
    wait_until(2s, [&] { return x->windows_titled(window_title).empty(); });

    auto again = start_shell();
    const auto w = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(w) << "the next start becomes the first copy";
    window = *w;
    first.reset();
    first.emplace(std::move(again));
    EXPECT_EQ(shell_stderr(), "");
    second_start_brings_the_window_forward();
}

TEST_F(second_launch, hostile_peers_do_not_cost_a_real_second_start) {
    start_first_copy();
    if (HasFatalFailure()) return;
    const Window other = x->open_other_window("another program");

    SCOPED_TRACE("a peer that connects and never closes");
    const int silent = connect_to_guard();
    ASSERT_GE(silent, 0);
    second_start_brings_the_window_forward();
    ::close(silent);

    SCOPED_TRACE("an oversized message");
    ASSERT_NO_FATAL_FAILURE(put_in_front(other));
    {
        const int fd = connect_to_guard();
        ASSERT_GE(fd, 0);
        // Past the most the first copy reads, which is more than any real
        // command line can make: under it, the message would be a launch.
        const size_t over = vantle::guard::largest_launch_message() + 4096;
        const std::string huge = std::string("/\0\0", 3) + std::string(over, 'a');
        for (size_t sent = 0; sent < huge.size();) {
            const ssize_t n = ::send(fd, huge.data() + sent, huge.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    second_start_brings_the_window_forward();

    SCOPED_TRACE("a message that is not UTF-8");
    ASSERT_NO_FATAL_FAILURE(put_in_front(other));
    {
        const int fd = connect_to_guard();
        ASSERT_GE(fd, 0);
        const std::string bad("/\0\0pr\xFFog", 8);
        [[maybe_unused]] auto n = ::send(fd, bad.data(), bad.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    second_start_brings_the_window_forward();
}

TEST_F(second_launch, another_user_can_neither_connect_nor_change_anything) {
    start_first_copy();
    if (HasFatalFailure()) return;
    const Window other = x->open_other_window("another program");

    // A valid launch message sent as another user.
    EXPECT_EQ(as_another_user([&] { return connect_to_guard() < 0 ? 0 : 1; }), 0)
        << "another user must not even connect";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x->active_window(), other) << "nothing came forward";
}

TEST_F(second_launch, a_guard_path_held_by_another_user_leaves_the_shell_running_without_guard) {
    // Another user got there first (an empty /tmp lets anyone make it).
    const pid_t child = start_as_another_user([&] {
        if (bind_unix(guard_path, true) < 0) return 3;
        ::pause();
        return 0;
    });
    wait_until(
        1s, [&] { return fs::exists(guard_path); }, 10ms);
    ASSERT_TRUE(fs::exists(guard_path));

    start_fake_node();
    wait_until_node_listens();
    auto shell = start_shell();
    const auto w = x->wait_for_window(window_title, 20s);
    EXPECT_TRUE(w) << "the shell runs without the guard";
    EXPECT_EQ(shell_stderr(), "") << "and says nothing about it";
    EXPECT_TRUE(fs::exists(guard_path)) << "another user's file is left alone";
    ::kill(child, SIGKILL);
    if (w) x->close(*w);
    ASSERT_TRUE(shell.wait_for_exit(10s));
}

TEST_F(second_launch, eight_simultaneous_starts_give_exactly_one_window) {
    start_fake_node();
    wait_until_node_listens();
    std::vector<child_process> shells;
    for (int i = 0; i < 8; ++i) shells.push_back(start_shell({}, shell_binary, dir / ("stderr-" + std::to_string(i))));

    const auto w = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(w);
    int ended = 0, running = 0;
    for (auto& s : shells) {
        const auto status = s.wait_for_exit(10s);
        if (status) {
            ++ended;
            EXPECT_EQ(exit_code(*status), 0);
        } else {
            ++running;
        }
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(ended, 7);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(read_file(dir / ("stderr-" + std::to_string(i))), "");
    x->close(*w);
    for (auto& s : shells) EXPECT_TRUE(s.wait_for_exit(10s));
}
