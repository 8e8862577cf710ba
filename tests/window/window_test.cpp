// The shell as a user runs it: a real window with a real web view under an X
// server and a window manager, a fake node that records what it saw.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "support/accessibility.h"
#include "support/shell_fixture.h"

using namespace vantle::testing;

namespace {

// Shell probes are connections opened and closed without data: count the
// ones that came between two moments.
int probes_between(const std::vector<node_event>& events, long long from_us, long long to_us) {
    int count = 0;
    for (const auto& e : events)
        if (e.kind == "empty" && e.at_us > from_us && e.at_us < to_us) {
            ++count;
            EXPECT_LT(std::stoi(field(e, "ms")), 100) << "a probe closes its connection at once";
        }
    return count;
}

// The name the shell's windows carry on the accessibility bus.
const std::string application = VANTLE_IDENTIFIER;

std::string wait_for_page_saying(const std::string& words,
                                 std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
    return wait_for_accessible_text(application, words, at_most);
}

void expect_min_size_settles_at(x_display& x, Window w, size2 wanted) {
    std::optional<size2> seen;
    wait_until(2s, [&] { return (seen = x.min_size(w)) == wanted; });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->width, wanted.width);
    EXPECT_EQ(seen->height, wanted.height);
}

// The window manager is given the application's icon, at 256 pixels and
// below (the full 512 image does not fit an X11 icon property), within the
// time given: the small sizes come with the window, the large ones follow
// the page.
void expect_window_icon_within(x_display& x, Window w, std::chrono::milliseconds limit) {
    const auto has_256 = [&] {
        const auto sizes = x.icon_sizes(w);
        return std::any_of(sizes.begin(), sizes.end(), [](size2 s) { return s.width == 256 && s.height == 256; });
    };
    wait_until(limit, has_256);
    const auto icon = x.icon_data(w);
    bool found_256 = false;
    for (size_t at = 0; at + 2 <= icon.size();) {
        const size_t width = icon[at], height = icon[at + 1];
        if (width == 256 && height == 256) {
            found_256 = true;
            const auto pixel = [&](size_t px, size_t py) { return icon[at + 2 + py * 256 + px] & 0xffffffffUL; };
            EXPECT_EQ(pixel(0, 0) >> 24, 0u) << "transparent corner";
            EXPECT_EQ(pixel(50, 50), 0xff0e7490UL) << "inside the glyph: the accent colour, opaque";
        }
        at += 2 + width * height;
    }
    EXPECT_TRUE(found_256) << "sizes: " << x.icon_sizes(w).size();
}

}  // namespace

TEST_F(shell_test, node_already_listening_gives_its_page_in_a_window_of_the_right_size) {
    start_fake_node();
    wait_until_node_listens();
    const long long started = monotonic_us();
    auto shell = start_shell();

    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window) << "no window titled \"vantle\"";
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
    EXPECT_EQ(x->inner_size(*window), (size2{760, 900}));
    expect_min_size_settles_at(*x, *window, {420, 480});

    const auto page = wait_for_event(record, "request", "GET /", 20s);
    ASSERT_TRUE(page) << "the web view never asked the node for its page\n" << read_file(record) << shell_stderr();
    std::cout << "[measure] exec to the page's first request, node already up: " << (page->at_us - started) / 1000
              << " ms\n";
    // The first look's one probe and the readiness wait's one probe.
    EXPECT_EQ(probes_between(events(), started, page->at_us), 2);

    // The user cannot make it smaller than the minimum.
    x->request_size(*window, {200, 150});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x->inner_size(*window), (size2{420, 480}));

    x->close(*window);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status) << "closing the only window must end the shell";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_EQ(shell_stderr(), "");
    EXPECT_TRUE(nodes.front().running()) << "the node runs on";
    EXPECT_TRUE(control_address_answers());
}

// Every first start: the window is there at once and says what the start
// is doing while it waits; the full wait runs out, and the window says so
// then, with the late line.
TEST_F(shell_test, no_node_anywhere_shows_the_wait_at_once_then_the_failure_and_the_late_line) {
    const long long started = monotonic_us();
    auto shell = start_shell();

    const auto window = x->wait_for_window(window_title, 10s);
    ASSERT_TRUE(window);
    const long long window_ms = (monotonic_us() - started) / 1000;
    std::cout << "[measure] window after " << window_ms << " ms with no node\n";
    EXPECT_LT(window_ms, 3000) << "the window waited for the node";
    EXPECT_EQ(x->inner_size(*window), (size2{760, 900}));
    EXPECT_EQ(x->title(*window), "vantle");

    // Once the first look is over (about 1.2 s against a refused port).
    const std::string not_found =
        "[desktop] no vantle-node binary found. Looked at $VANTLE_NODE_BIN, beside this program, ~/.local/bin, "
        "and $PATH.\n";
    const std::string waiting = wait_for_page_saying("Waiting for the vantle node");
    for (const char* words : {"127.0.0.1:7070", "$VANTLE_NODE_BIN", "beside the shell", "~/.local/bin", "$PATH",
                              "found none", "Install the vantle node", "within 30 seconds"})
        EXPECT_NE(waiting.find(words), std::string::npos) << words << " in:\n" << waiting;
    EXPECT_EQ(waiting.find("Try again"), std::string::npos) << "nothing to try while the shell waits:\n" << waiting;
    EXPECT_EQ(shell_stderr(), not_found);

    // What the window says once the wait is over, read as a screen reader
    // reads it: why there is no page, where the shell looked, and a way to
    // try again; the late line with it.
    const std::string said = wait_for_page_saying("The vantle node is not answering", 45s);
    const long long failed_ms = (monotonic_us() - started) / 1000;
    std::cout << "[measure] failure page after " << failed_ms << " ms with no node\n";
    EXPECT_GE(failed_ms, 31000);
    EXPECT_LT(failed_ms, 38000);
    const std::string expected = not_found + "[desktop] node did not answer on 127.0.0.1:7070 within 30s\n";
    wait_until(2s, [&] { return shell_stderr() == expected; });
    EXPECT_EQ(shell_stderr(), expected);
    EXPECT_TRUE(shell.running()) << "the shell keeps running with its window open";
    for (const char* words :
         {"127.0.0.1:7070", "$VANTLE_NODE_BIN", "beside the shell", "~/.local/bin", "$PATH", "found none", "Try again"})
        EXPECT_NE(said.find(words), std::string::npos) << words << " in:\n" << said;
    // The node comes; the user tries again and gets its page.
    start_fake_node();
    wait_until_node_listens();
    ASSERT_TRUE(follow_link(application, "Try again")) << said;
    EXPECT_TRUE(wait_for_event(record, "request", "GET /", 10s)) << "trying again did not ask the node";
    const std::string now = wait_for_page_saying("of the node");
    EXPECT_NE(now.find("of the node"), std::string::npos) << "the node's page did not come:\n" << now;

    x->close(*window);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
}

// A node that takes a while to listen: the window is up at once and says
// the node is being started, then shows its page as soon as it answers.
TEST_F(shell_test, a_slow_node_is_shown_starting_and_its_page_follows_as_it_answers) {
    const auto app = dir / "app";
    const auto shell_copy = copy_shell(app);
    copy_executable(fake_node_binary, app / "vantle-node");
    const long long started = monotonic_us();
    auto shell = start_shell({{"FAKE_NODE_DELAY_MS", "5000"}, {"FAKE_NODE_NEXT", ""}}, shell_copy);

    ASSERT_TRUE(x->wait_for_window(window_title, 10s));
    const long long window_ms = (monotonic_us() - started) / 1000;
    std::cout << "[measure] window after " << window_ms << " ms with a node that listens after 5 s\n";
    EXPECT_LT(window_ms, 3000) << "the window waited for the node";
    const std::string starting = wait_for_page_saying("and started it");
    for (const std::string& words :
         {std::string("Starting the vantle node"), "found vantle-node at " + (app / "vantle-node").string(),
          std::string("within 30 seconds")})
        EXPECT_NE(starting.find(words), std::string::npos) << words << " in:\n" << starting;
    EXPECT_FALSE(wait_for_event(record, "listening", "", 1ms)) << "the node was up before its page said it starts";

    const auto listening = wait_for_event(record, "listening", "", 15s);
    ASSERT_TRUE(listening);
    const auto page = wait_for_event(record, "request", "GET /", 10s);
    ASSERT_TRUE(page) << "the node's page never came";
    std::cout << "[measure] node listening to the page's first request: " << (page->at_us - listening->at_us) / 1000
              << " ms\n";
    EXPECT_NE(wait_for_page_saying("fake node control page").find("fake node control page"), std::string::npos);
    EXPECT_EQ(shell_stderr(), "");
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

// No node installed, and the user starts one by hand while the window says
// none was found: the wait picks it up, and the window shows its page.
TEST_F(shell_test, a_node_started_by_hand_during_the_wait_appears_in_the_window) {
    auto shell = start_shell();
    ASSERT_TRUE(x->wait_for_window(window_title, 10s));
    const std::string waiting = wait_for_page_saying("found none");
    EXPECT_NE(waiting.find("Waiting for the vantle node"), std::string::npos) << waiting;
    std::this_thread::sleep_for(2s);
    start_fake_node({{"FAKE_NODE_NEXT", ""}});
    wait_until_node_listens();
    ASSERT_TRUE(wait_for_event(record, "request", "GET /", 10s)) << "the window never asked the node";
    EXPECT_NE(wait_for_page_saying("fake node control page").find("fake node control page"), std::string::npos);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(shell_stderr(),
              "[desktop] no vantle-node binary found. Looked at $VANTLE_NODE_BIN, beside this program, ~/.local/bin, "
              "and $PATH.\n");
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

// A node that is there but cannot be started: the window names the file and
// the system's reason, not only the refused connection.
TEST_F(shell_test, a_node_that_cannot_be_started_is_named_with_the_reason_in_the_window) {
    const auto node = dir / "home" / ".local" / "bin" / "vantle-node";
    std::filesystem::create_directories(node.parent_path());
    copy_executable(fake_node_binary, node);
    std::filesystem::permissions(node, std::filesystem::perms::owner_read);  // not runnable
    auto shell = start_shell();
    ASSERT_TRUE(x->wait_for_window(window_title, 10s));
    // At once, while the wait for a node goes on.
    const std::string said = wait_for_page_saying("could not start it");
    for (const std::string& words : {std::string("Waiting for the vantle node"), std::string("127.0.0.1:7070"),
                                     node.string() + " but could not start it: Permission denied"})
        EXPECT_NE(said.find(words), std::string::npos) << words << " in:\n" << said;
    EXPECT_NE(shell_stderr().find("[desktop] could not start " + node.string() + ": Permission denied"),
              std::string::npos)
        << shell_stderr();
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

// The engine's process for the page ends (a crash, the out-of-memory
// killer, the engine's own memory limit): the window says so once, asks the
// node for the page again, and works again. Ended again soon after: no
// loop, but a page that says what happened, and a way to try again.
TEST_F(shell_test, a_page_whose_engine_process_ends_comes_back_once_then_says_what_happened) {
    start_fake_node({{"FAKE_NODE_NEXT", "/size-page"}});
    wait_until_node_listens();
    auto shell = start_shell();
    const auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const auto& e : events()) n += e.kind == "request" && e.text.rfind(prefix, 0) == 0;
        return n;
    };
    const auto page_loads = [&] {
        int n = 0;
        for (const auto& e : events()) n += e.kind == "request" && e.text == "GET /";
        return n;
    };
    ASSERT_TRUE(wait_until(30s, [&] { return count("GET /size?") > 0; })) << "the page never came up";
    const auto kill_the_page_process = [&] {
        int killed = 0;
        for (const pid_t pid : web_engine_processes_of(shell.pid(), "WebProc")) killed += ::kill(pid, SIGKILL) == 0;
        return killed;
    };

    const int loads = page_loads(), reports = count("GET /size?");
    ASSERT_GT(kill_the_page_process(), 0);
    const std::string once = "[desktop] the page's web process crashed or was killed; loading the control page again\n";
    EXPECT_TRUE(wait_until(10s, [&] { return shell_stderr() == once; })) << shell_stderr();
    EXPECT_TRUE(wait_until(10s, [&] { return page_loads() == loads + 1; })) << "the node was not asked again";
    // The page works again: it reports its viewport afresh.
    EXPECT_TRUE(wait_until(20s, [&] { return count("GET /size?") > reports; })) << "the page did not come back";

    ASSERT_GT(kill_the_page_process(), 0);
    const std::string twice =
        once +
        "[desktop] the page's web process crashed or was killed again soon after; showing what happened instead of "
        "loading the page once more\n";
    EXPECT_TRUE(wait_until(10s, [&] { return shell_stderr() == twice; })) << shell_stderr();
    const std::string said = wait_for_page_saying("The page could not be shown");
    for (const char* words : {"127.0.0.1:7070", "ended twice within a short time", "Try again"})
        EXPECT_NE(said.find(words), std::string::npos) << words << " in:\n" << said;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(page_loads(), loads + 1) << "the page was loaded again on its own";
    EXPECT_TRUE(shell.running());

    ASSERT_TRUE(follow_link(application, "Try again")) << said;
    EXPECT_TRUE(wait_until(10s, [&] { return page_loads() == loads + 2; })) << "trying again did not ask the node";
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

TEST_F(shell_test, cold_start_launches_the_node_beside_the_shell_and_opens_at_its_first_answer) {
    const auto app = dir / "app";
    const auto shell_copy = copy_shell(app);
    copy_executable(fake_node_binary, app / "vantle-node");

    const long long started = monotonic_us();
    // The user's own choices for GIO, which the node must get as they are.
    auto shell = start_shell({{"FAKE_NODE_DELAY_MS", "1500"},
                              {"GIO_EXTRA_MODULES", "/opt/users-own-gio"},
                              {"GIO_USE_PROXY_RESOLVER", "dummy"},
                              {"G_FILENAME_ENCODING", std::nullopt}},
                             shell_copy);

    const auto node = wait_for_event(record, "start", "", 10s);
    ASSERT_TRUE(node) << "the shell never started the node";
    const long long exec_to_node_ms = (node->at_us - started) / 1000;
    std::cout << "[measure] exec to the node's start, cold: " << exec_to_node_ms << " ms\n";
    // Four refused probes and three 400 ms pauses come first, after the
    // toolkit's start, which a loaded machine stretches to a second or so;
    // a first look twice as long (2.8 s) does not fit.
    EXPECT_GE(exec_to_node_ms, 1150);
    EXPECT_LT(exec_to_node_ms, 3000);
    EXPECT_EQ(field(*node, "argv0"), (app / "vantle-node").string());
    EXPECT_EQ(field(*node, "control_open"), "0");
    EXPECT_EQ(field(*node, "gio_modules"), "/opt/users-own-gio");
    EXPECT_EQ(field(*node, "gio_resolver"), "dummy");
    EXPECT_EQ(field(*node, "user_resolver"), "(unset)");
    // the toolkit names one for itself; the user named none
    EXPECT_EQ(field(*node, "filename_encoding"), "(unset)");
    EXPECT_EQ(field(*node, "stdout"), "/dev/null");
    EXPECT_EQ(field(*node, "extra_fds"), "none") << "no descriptor of the shell's (X connection included)";
    EXPECT_EQ(field(*node, "pgid"), std::to_string(::getpgrp()));

    const auto listening = wait_for_event(record, "listening", "", 10s);
    ASSERT_TRUE(listening);
    ASSERT_TRUE(x->wait_for_window(window_title, 15s));
    const auto page = wait_for_event(record, "request", "GET /", 15s);
    ASSERT_TRUE(page);
    std::cout << "[measure] node listening to the page's first request: " << (page->at_us - listening->at_us) / 1000
              << " ms\n";
    // The window came at the first probe after the node listened: one probe,
    // within one 250 ms pause of the listen.
    EXPECT_EQ(probes_between(events(), listening->at_us, page->at_us), 1);
    for (const auto& e : events())
        if (e.kind == "empty" && e.at_us > listening->at_us) {
            EXPECT_LT(e.at_us - listening->at_us, 400000);
            break;
        }
    EXPECT_EQ(shell_stderr(), "");

    const auto window = x->wait_for_window(window_title, 1s);
    x->close(*window);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    const pid_t node_pid = std::stoi(field(*node, "pid"));
    EXPECT_TRUE(process_alive(node_pid)) << "the node runs on after the window closes";
    EXPECT_TRUE(control_address_answers());

    // The next start finds it in its first look and starts nothing.
    const long long again = monotonic_us();
    auto second = start_shell({}, shell_copy);
    const auto second_window = x->wait_for_window(window_title, 15s);
    ASSERT_TRUE(second_window);
    std::cout << "[measure] warm start to window: " << (monotonic_us() - again) / 1000 << " ms\n";
    int starts = 0;
    for (const auto& e : events()) starts += e.kind == "start";
    EXPECT_EQ(starts, 1);
    x->close(*second_window);
    ASSERT_TRUE(second.wait_for_exit(10s));
}

// The web engine comes up while the shell waits for the node, so the page is
// there as soon as the node answers, asked for once; a second copy never
// starts an engine.
TEST_F(shell_test, the_engine_starts_during_the_wait_and_a_second_copy_never_has_one) {
    const auto app = dir / "app";
    const auto shell_copy = copy_shell(app);
    copy_executable(fake_node_binary, app / "vantle-node");
    auto shell = start_shell({{"FAKE_NODE_DELAY_MS", "3000"}}, shell_copy);

    // Watches a second copy for its whole short life: its engine processes,
    // and the dynamic loader's own record of every file it mapped, from exec
    // to exit (LD_DEBUG), so that nothing it loads on the way out is missed.
    // With a start-up id, the copy ends the launcher's sequence itself while
    // the first copy has no window, through libxcb alone.
    const auto second_copy_stays_light = [&](const char* when) {
        for (const std::string startup_id : {"", "vantle-test-light_TIME0"}) {
            SCOPED_TRACE(std::string(when) + (startup_id.empty() ? ", no start-up id" : ", with a start-up id"));
            const auto loads = dir / "second-loads";
            std::filesystem::remove_all(loads);
            std::filesystem::create_directories(loads);
            std::map<std::string, std::optional<std::string>> env{{"LD_DEBUG", "files"},
                                                                  {"LD_DEBUG_OUTPUT", (loads / "ld").string()}};
            if (!startup_id.empty()) env["DESKTOP_STARTUP_ID"] = startup_id;
            const bool first_copy_has_a_window = !x->windows_titled(window_title).empty();
            auto second = start_shell(env, shell_copy, dir / "second-stderr");
            bool engine = false;
            while (second.running()) {
                engine = engine || !web_engine_processes_of(second.pid()).empty();
                std::this_thread::sleep_for(1ms);
            }
            const auto status = second.wait_for_exit(5s);
            ASSERT_TRUE(status);
            EXPECT_EQ(exit_code(*status), 0);
            EXPECT_FALSE(engine) << "a second copy started an engine process";

            std::vector<std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(loads)) {
                std::istringstream lines(read_file(entry.path()));
                for (std::string line; std::getline(lines, line);)
                    if (const auto at = line.find("file="); at != std::string::npos)
                        files.push_back(line.substr(at + 5, line.find(' ', at) - at - 5));
            }
            ASSERT_FALSE(files.empty()) << "no record of what the loader mapped";
            for (const auto& file : files)
                for (const char* heavy : {"libwx_", "libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsoup",
                                          "libglib", "libgobject", "libgio", "vantle-toolkit", "vantle-webview"})
                    EXPECT_EQ(file.find(heavy), std::string::npos) << "a second copy loaded " << file;
            const bool xcb = std::ranges::find(files, "libxcb.so.1") != files.end();
            EXPECT_EQ(xcb, !startup_id.empty() && !first_copy_has_a_window)
                << "libxcb is loaded exactly when the second copy ends a start-up sequence itself";
        }
    };

    ASSERT_TRUE(wait_for_event(record, "start", "", 10s)) << "the shell never started the node";
    std::vector<pid_t> engine;
    wait_until(2s, [&] { return !(engine = web_engine_processes_of(shell.pid())).empty(); });
    EXPECT_FALSE(engine.empty()) << "no engine process while the node starts";
    EXPECT_FALSE(wait_for_event(record, "listening", "", 0ms)) << "the node listens too early for this test";
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u) << "the window shows the wait";
    second_copy_stays_light("while the first copy waits");

    const auto page = wait_for_event(record, "request", "GET /", 15s);
    ASSERT_TRUE(page);
    const auto listening = wait_for_event(record, "listening", "", 0ms);
    ASSERT_TRUE(listening);
    std::optional<long long> successful_probe;
    int page_requests = 0;
    for (const auto& e : events()) {
        if (e.kind == "empty" && e.at_us > listening->at_us && !successful_probe) successful_probe = e.at_us;
        page_requests += e.kind == "request" && e.text == "GET /";
    }
    ASSERT_TRUE(successful_probe);
    EXPECT_GT(page->at_us, *successful_probe) << "the control page is asked for only after the probe succeeded";
    EXPECT_EQ(page_requests, 1);
    std::cout << "[measure] successful probe to the page's request: " << (page->at_us - *successful_probe) / 1000
              << " ms; node listening to it: " << (page->at_us - listening->at_us) / 1000 << " ms\n";

    const auto window = x->wait_for_window(window_title, 10s);
    ASSERT_TRUE(window);
    second_copy_stays_light("while the window is open");
    x->close(*window);
    ASSERT_TRUE(shell.wait_for_exit(10s));
}

// Each of the shell's modules missing beside it: the toolkit's before any
// window, the web view's when the window is built; one clear line, 101.
// A module that is missing, or of another build (a stale one an older
// install left beside the shell, one from before modules had a stamp): a
// clear setup failure, one line that names it, status 101, and nothing of
// it called.
TEST_F(shell_test, a_missing_module_or_one_of_another_build_is_a_clear_setup_failure) {
    start_fake_node();
    wait_until_node_listens();
    const std::filesystem::path built = shell_binary.parent_path();
    const std::filesystem::path other = VANTLE_OTHER_BUILD_MODULE;
    const std::filesystem::path unstamped = VANTLE_UNSTAMPED_MODULE;
    const struct {
        const char* folder;
        std::vector<std::pair<std::filesystem::path, const char*>> modules;
        std::string report;
    } cases[] = {
        {"lone", {}, "error while running the window: cannot load the toolkit module: "},
        {"no-web-view",
         {{built / "vantle-toolkit.so", "vantle-toolkit.so"}},
         "Failed to setup app: window 'main': cannot load the web view module: "},
        {"toolkit-of-another-build",
         {{other, "vantle-toolkit.so"}, {built / "vantle-webview.so", "vantle-webview.so"}},
         "error while running the window: " + (dir / "toolkit-of-another-build" / "vantle-toolkit.so").string() +
             " is from another build of the shell; install the shell and its modules together\n"},
        {"toolkit-without-stamp",
         {{unstamped, "vantle-toolkit.so"}},
         "error while running the window: " + (dir / "toolkit-without-stamp" / "vantle-toolkit.so").string() +
             " is from another build of the shell; install the shell and its modules together\n"},
        {"web-view-of-another-build",
         {{built / "vantle-toolkit.so", "vantle-toolkit.so"}, {other, "vantle-webview.so"}},
         "Failed to setup app: window 'main': " + (dir / "web-view-of-another-build" / "vantle-webview.so").string() +
             " is from another build of the shell; install the shell and its modules together\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        for (const auto& [from, name] : c.modules) copy_executable(from, dir / c.folder / name);
        const auto lone = copy_executable(shell_binary, dir / c.folder / "vantle-node-desktop");
        std::filesystem::remove(dir / "shell-stderr");
        auto shell = start_shell({}, lone);
        const auto status = shell.wait_for_exit(20s);
        ASSERT_TRUE(status);
        EXPECT_EQ(exit_code(*status), 101) << "not a crash, not an abort in the module";
        const std::string err = shell_stderr();
        EXPECT_EQ(err.rfind(c.report, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(x->windows_titled(window_title).empty());
        EXPECT_FALSE(std::filesystem::exists("/tmp/dev_vantle_vantle_node_si.sock"))
            << "the guard's path outlived the copy";
    }
}

TEST_F(shell_test, node_bin_naming_a_missing_file_falls_through_to_path_silently) {
    copy_executable(fake_node_binary, dir / "pathbin" / "vantle-node");
    auto shell = start_shell({
        {"VANTLE_NODE_BIN", (dir / "missing").string()},
        {"PATH", (dir / "pathbin").string() + ":/usr/bin:/bin"},
    });
    const auto node = wait_for_event(record, "start", "", 10s);
    ASSERT_TRUE(node);
    EXPECT_EQ(field(*node, "argv0"), (dir / "pathbin" / "vantle-node").string());
    const auto window = x->wait_for_window(window_title, 15s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_event(record, "request", "GET /", 15s));
    EXPECT_EQ(shell_stderr(), "");
    x->close(*window);
    ASSERT_TRUE(shell.wait_for_exit(10s));
}

TEST_F(shell_test, no_display_is_fatal_before_any_probe) {
    start_fake_node();
    wait_until_node_listens();
    auto shell = start_shell({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 101);

    const std::string err = shell_stderr();
    EXPECT_EQ(err.rfind("error while running the window: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one clear line: " << err;
    for (const auto& e : events()) EXPECT_NE(e.kind, "empty") << "probed the node before failing";
}

TEST_F(shell_test, closed_standard_error_does_not_stop_the_shell) {
    start_fake_node();
    wait_until_node_listens();
    auto env = base_env();
    child_process shell(spawn_options{.argv = {shell_binary.string()}, .env = env, .cwd = dir, .close_stderr = true});
    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);
    x->close(*window);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
}

// The node is reported on before the window can open and again while it
// opens: the window hears every report in the order it was made, the end
// last (an end heard before an earlier report leaves a stale stage for the
// next Try again).
TEST_F(shell_test, the_window_hears_the_node_reports_in_the_order_they_were_made) {
    child_process app(spawn_options{.argv = {VANTLE_WORD_ORDER_APP}, .env = base_env(), .stderr_to = stderr_path});
    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until(10s, [&] { return shell_stderr().find("the end") != std::string::npos; })) << shell_stderr();
    std::string heard;
    std::istringstream lines(shell_stderr());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("window opens", 0) == 0 || line.rfind("then ", 0) == 0) heard += line + "\n";
    EXPECT_EQ(heard, "window opens on looking\nthen not found\nthen not found, the end\n");
    x->close(*window);
    const auto status = app.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
}

// A window that cannot be built, and an exception nothing catches, are
// fatal errors: said on standard error (and in the system's log), status
// 101, never a crash without a word.
TEST_F(shell_test, a_window_that_cannot_be_built_ends_the_shell_with_its_report_and_status_101) {
    const struct {
        const char* argument;
        const char* report;
    } cases[] = {
        {"", "Failed to setup app: the window could not be built\n"},
        {"throws", "error while running the window: uncaught exception: something broke\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        std::filesystem::remove(stderr_path);
        child_process app(spawn_options{
            .argv = {VANTLE_WINDOW_FAILURE_APP, c.argument}, .env = base_env(), .stderr_to = stderr_path});
        const auto status = app.wait_for_exit(15s);
        ASSERT_TRUE(status);
        EXPECT_EQ(exit_code(*status), 101);
        EXPECT_EQ(shell_stderr(), std::string("window step ran once on the main thread\n") + c.report);
    }
}

TEST_F(shell_test, pages_reach_no_native_channel_and_the_window_carries_the_icon) {
    start_fake_node();
    wait_until_node_listens();
    auto shell = start_shell();
    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);

    // The control page, then the page it navigates to, each look for any
    // way to the native side (message handlers, injected objects, globals)
    // and tell the node what they found.
    EXPECT_TRUE(wait_for_event(record, "request", "GET /report?page=%2F&found=none", 20s)) << read_file(record);
    EXPECT_TRUE(wait_for_event(record, "request", "GET /report?page=%2Felsewhere&found=none", 20s))
        << read_file(record);

    expect_window_icon_within(*x, *window, 10s);

    x->close(*window);
    ASSERT_TRUE(shell.wait_for_exit(10s));
}

// A page that never finishes loading (a node that holds its answer) holds
// the window's icon back a few seconds at most.
TEST_F(shell_test, a_page_that_never_loads_still_leaves_the_window_its_icon) {
    start_fake_node({{"FAKE_NODE_HOLD", "/"}});
    wait_until_node_listens();
    auto shell = start_shell();
    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_event(record, "request", "GET /", 20s)) << read_file(record);
    // The sizes a taskbar shows are there from the start.
    std::vector<size2> sizes;
    wait_until(2s, [&] { return !(sizes = x->icon_sizes(*window)).empty(); });
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](size2 s) { return s.width == 48 && s.height == 48; }))
        << "sizes: " << sizes.size();
    expect_window_icon_within(*x, *window, 15s);
    EXPECT_TRUE(shell.running());
    x->close(*window);
    ASSERT_TRUE(shell.wait_for_exit(10s));
}

TEST_F(shell_test, built_in_pages_are_served_at_the_applications_own_origin) {
    child_process app(spawn_options{.argv = {VANTLE_PAGE_SET_APP}, .env = base_env(), .stderr_to = stderr_path});
    const auto window = x->wait_for_window("built-in pages", 20s);
    ASSERT_TRUE(window);
    // The page's background is --bg from tokens.css (#fdfdfc), not the web
    // engine's white: both pages came through the scheme.
    unsigned long seen = 0;
    wait_until(5s, [&] { return (seen = x->pixel(*window, 5, 5)) == 0xfdfdfc; });
    EXPECT_EQ(seen, 0xfdfdfcUL) << std::hex << seen;
    x->close(*window);
    ASSERT_TRUE(app.wait_for_exit(10s));
}

// A page never writes the user's disk, whichever way it asks and on
// whichever page the window has come to (here one the control page went
// to); the page and the shell go on as before.
TEST_F(shell_test, a_page_can_save_no_file_on_its_own_however_it_asks) {
    start_fake_node({{"FAKE_NODE_NEXT", "/downloads"}});
    wait_until_node_listens();
    const auto home = dir / "home";
    std::filesystem::create_directories(home / "Downloads");
    auto shell = start_shell();
    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);

    static const struct {
        const char* how;
        const char* step;
    } cases[] = {
        {"a response that is an attachment", "attachment"},
        {"a link with a download name", "download-link"},
        {"a type the engine cannot show", "unsupported"},
        {"a navigation to an attachment", "navigation"},
    };
    ASSERT_TRUE(wait_for_event(record, "request", "GET /report?page=downloads&after=all", 30s))
        << "the page stopped working after its downloads\n"
        << read_file(record) << shell_stderr();
    for (const auto& c : cases)
        EXPECT_TRUE(wait_for_event(record, "request", std::string("GET /report?page=downloads&step=") + c.step, 1s))
            << c.how << ": the page never tried";
    // The engine fetched what came back as a download in every case but the
    // download link, which it may cancel before the request goes out.
    for (const char* served : {"GET /file/attachment", "GET /file/unsupported", "GET /file/navigated"})
        EXPECT_TRUE(wait_for_event(record, "request", served, 1s)) << served;
    // Time for a download that was let through to reach the disk.
    std::this_thread::sleep_for(1500ms);

    // The engine keeps its own caches and storage; nothing else may appear.
    std::vector<std::string> written;
    for (auto it = std::filesystem::recursive_directory_iterator(home); it != decltype(it){}; ++it) {
        const auto relative = std::filesystem::relative(it->path(), home).string();
        if (relative == ".cache" || relative == ".local") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) written.push_back(relative);
    }
    for (const char* own : {".cache", ".local"}) {
        if (!std::filesystem::exists(home / own)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home / own))
            for (const char* name : {"dropped-by-page", "saved.bin", "navigated", "unsupported", "wkdownload"})
                if (e.path().filename().string().find(name) != std::string::npos) written.push_back(e.path().string());
    }
    EXPECT_TRUE(written.empty()) << "a page wrote " << (written.empty() ? "" : written.front());

    EXPECT_TRUE(shell.running());
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
    // Each refusal said once, on standard error and in the window's bar.
    std::string lines;
    for (int i = 0; i < 4; ++i)
        lines += "[desktop] refused a download the page started without a click or key of the user's\n";
    EXPECT_EQ(shell_stderr(), lines);
    EXPECT_NE(accessible_text(application).find("4 downloads refused: the page started them without a click of yours."),
              std::string::npos)
        << accessible_text(application);
    x->close(*window);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
}

// Links that leave the node's pages, as a user meets them on a desktop
// whose default browser and mail program are programs of the test's (a
// desktop entry each and mimeapps.list in the user's home) that write down
// what they were asked to open. Each link the user follows elsewhere
// reaches its program exactly once, whole, and the window stays on the
// node's page; what no browser would open, and what no click asked for,
// reaches nobody and is said in one line.
TEST_F(shell_test, links_that_leave_the_node_go_to_the_desktops_browser_or_mail_program) {
    const auto home = dir / "home";
    const auto opened = dir / "opened";
    const auto program = dir / "desktop-program";
    {
        std::ofstream(program) << "#!/bin/sh\n"
                               << "printf '%s %s gio_modules=%s\\n' \"$1\" \"$2\" \"${GIO_EXTRA_MODULES-(unset)}\" >> '"
                               << opened.string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const auto applications = home / ".local" / "share" / "applications";
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(home / ".config");
        for (const auto& [name, kind, types] :
             {std::tuple{"test-browser", "browser", "x-scheme-handler/http;x-scheme-handler/https;"},
              std::tuple{"test-mail", "mail", "x-scheme-handler/mailto;"}})
            std::ofstream(applications / (std::string(name) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << program.string() << " " << kind
                << " %u\nMimeType=" << types << "\nNoDisplay=true\n";
        std::ofstream(home / ".config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
            << "x-scheme-handler/https=test-browser.desktop\nx-scheme-handler/mailto=test-mail.desktop\n";
    }
    start_fake_node({{"FAKE_NODE_NEXT", "/links-page"}});
    wait_until_node_listens();
    auto shell = start_shell();
    const auto window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);
    ASSERT_NE(wait_for_page_saying("fake node links page").find("fake node links page"), std::string::npos);

    // The page's own timers, with no click behind them: a new window, then a
    // move to another host.
    const std::string popup =
        "[desktop] refused a window the page opened on its own, without a click or key of the user's\n";
    const std::string moved =
        "[desktop] refused the page's move to another site without a click or key of the user's\n";
    EXPECT_TRUE(wait_until(5s, [&] { return shell_stderr() == popup + moved; })) << shell_stderr();

    const auto lines_opened = [&] {
        std::vector<std::string> lines;
        std::istringstream text(read_file(opened));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    };
    const auto links_page_loads = [&] {
        int n = 0;
        for (const auto& e : events()) n += e.kind == "request" && e.text == "GET /links-page";
        return n;
    };
    // The bar that said so closes on a click, and the page moves back up
    // under it: each link is then followed where it shows.
    ASSERT_TRUE(press_button(application, "Close"));
    ASSERT_TRUE(wait_until(5s, [&] { return shown_text(application).find("stays here") == std::string::npos; }));
    const auto click_row = [&](const char* link) { return follow_link(application, link); };
    const struct {
        const char* what;
        const char* row;
        const char* reaches;  // nullptr: nobody
        const char* notice;
    } cases[] = {
        {"another host, in the same window", "another host", "browser http://127.0.0.2:7070/away", nullptr},
        {"another host, target=_blank", "another host in a new window", "browser https://127.0.0.3/blank", nullptr},
        {"window.open on a click", "a window opened on a click", "browser https://127.0.0.4/opened", nullptr},
        {"mailto:", "mail", "mail mailto:someone@example.org?subject=vantle", nullptr},
        // The engine itself refuses a web page's way to a file before it
        // asks the window: nothing to say that it has not said.
        {"a file", "a file", nullptr, nullptr},
        {"another program's scheme", "another program's scheme", nullptr,
         "[desktop] refused the page's link to a ssh: address, which neither the window nor the desktop's browser "
         "or mail program opens\n"},
    };
    std::string said = shell_stderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = lines_opened().size();
        ASSERT_TRUE(click_row(c.row));
        if (c.notice) {
            said += c.notice;
            EXPECT_TRUE(wait_until(5s, [&] { return shell_stderr() == said; })) << shell_stderr();
        } else if (c.reaches) {
            EXPECT_TRUE(wait_until(10s, [&] { return lines_opened().size() > before; }))
                << "the desktop opened nothing";
        }
        // Anything that comes twice has come by then.
        std::this_thread::sleep_for(700ms);
        const auto now = lines_opened();
        ASSERT_EQ(now.size(), before + (c.reaches ? 1 : 0)) << read_file(opened);
        if (c.reaches) {
            EXPECT_EQ(now.back(), std::string(c.reaches) + " gio_modules=(unset)")
                << "the program got the link whole, and the user's environment, not the engine's";
        }
        EXPECT_EQ(shell_stderr(), said);
        EXPECT_EQ(links_page_loads(), 1);
        EXPECT_NE(accessible_text(application).find("fake node links page"), std::string::npos)
            << "the window left the node's page";
    }

    SCOPED_TRACE("the node's own page");
    ASSERT_TRUE(click_row("the node's own page"));
    EXPECT_TRUE(wait_for_event(record, "request", "GET /plain-page", 10s)) << "the window did not follow the link";
    EXPECT_NE(wait_for_page_saying("fake node plain page").find("fake node plain page"), std::string::npos);
    EXPECT_EQ(shell_stderr(), said);
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}
