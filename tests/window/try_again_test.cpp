// The window brings the node back when the user asks for it from the page
// that says the node is not answering, and only then: each case through
// the real window, driven as a user drives it (the page's context menu,
// its "Try again" link as a screen reader follows it), with the fake node
// as the node the shell finds and starts.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/accessibility.h"
#include "support/shell_fixture.h"

using namespace vantle::testing;

namespace {

const std::string application = VANTLE_IDENTIFIER;
constexpr const char* node_page = "fake node control page";
constexpr const char* not_answering = "The vantle node is not answering";

class try_again : public shell_test {
protected:
    // A user's machine with the node installed in ~/.local/bin, whose page
    // stays where it is (no report page moving on), and the shell up on it.
    void start_with_the_node_installed() {
        install_node();
        shell.emplace(start_shell(node_env()));
        window = x->wait_for_window(window_title, 20s);
        ASSERT_TRUE(window);
        ASSERT_NE(wait_for_accessible_text(application, node_page).find(node_page), std::string::npos);
        ASSERT_EQ(starts_by_the_shell(), 1);
    }

    // What the nodes the shell starts inherit: a page that stays where it
    // is, and a file whose presence makes a node end at once.
    std::map<std::string, std::optional<std::string>> node_env() const {
        return {{"FAKE_NODE_NEXT", ""}, {"FAKE_NODE_EXIT_IF", (dir / "node-cannot-run").string()}};
    }

    void install_node() { copy_executable(fake_node_binary, dir / "home" / ".local" / "bin" / "vantle-node"); }

    // The nodes the shell started: they carry VANTLE_CONTROL_OPEN=0.
    int starts_by_the_shell() const {
        int count = 0;
        for (const auto& e : events()) count += e.kind == "start" && field(e, "control_open") == "0";
        return count;
    }

    // Stops every node the record knows of, as a crash or the user would.
    void stop_the_node() {
        for (const auto& e : events())
            if (e.kind == "start") ::kill(std::stoi(field(e, "pid")), SIGKILL);
        for (auto& n : nodes) n.signal(SIGKILL);
        ASSERT_TRUE(wait_until(5s, [] { return !control_address_answers(); }));
    }

    // Reload, as a user does it: the page's context menu.
    bool choose_from_context_menu(const std::string& item) {
        const std::string click = "xdotool mousemove --window " + std::to_string(*window) + " 380 600 click 3";
        if (std::system(click.c_str()) != 0) return false;
        return wait_until(
            5s, [&] { return choose_menu_item(application, item); }, 100ms);
    }

    std::string page_saying(const std::string& words) { return wait_for_accessible_text(application, words, 10s); }

    std::optional<child_process> shell;
    std::optional<Window> window;
};

}  // namespace

// The node the shell started stops. Reloading the node's page only says so:
// nothing is started behind the user's back. "Try again" on that page (or
// Reload on it) starts the node once, as a start of the shell does, and the
// node's page comes back.
TEST_F(try_again, a_stopped_node_comes_back_when_the_user_asks_from_the_page_and_only_then) {
    for (const char* how : {"Try again", "Reload"}) {
        SCOPED_TRACE(how);
        if (!shell) start_with_the_node_installed();
        if (HasFatalFailure()) return;
        const int before = starts_by_the_shell();
        ASSERT_NO_FATAL_FAILURE(stop_the_node());

        ASSERT_TRUE(choose_from_context_menu("Reload"));
        std::string said = page_saying(not_answering);
        ASSERT_NE(said.find(not_answering), std::string::npos) << said;
        EXPECT_NE(said.find("Try again starts vantle-node at " + (dir / "home/.local/bin/vantle-node").string()),
                  std::string::npos)
            << "the page says beforehand what Try again does:\n"
            << said;
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(starts_by_the_shell(), before) << "a reload of the node's page started a node";

        const long long asked = monotonic_us();
        if (std::string(how) == "Try again")
            ASSERT_TRUE(follow_link(application, "Try again")) << said;
        else
            ASSERT_TRUE(choose_from_context_menu("Reload"));
        const auto started = wait_for_event(record, "start", "", 15s);
        ASSERT_TRUE(wait_until(15s, [&] { return starts_by_the_shell() == before + 1; })) << read_file(record);
        said = page_saying(node_page);
        EXPECT_NE(said.find(node_page), std::string::npos) << "the node's page did not come back:\n" << said;
        bool asked_for_page = false;
        for (const auto& e : events()) asked_for_page |= e.kind == "request" && e.text == "GET /" && e.at_us > asked;
        EXPECT_TRUE(asked_for_page) << read_file(record);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(starts_by_the_shell(), before + 1) << "started more than once";
    }
    const std::string notices = shell_stderr();
    EXPECT_EQ(notices, "") << "a start that found its node answering says nothing";
}

// No node anywhere when the shell started: once the user installs one,
// "Try again" finds it and starts it.
TEST_F(try_again, a_node_installed_after_the_start_is_found_and_started) {
    shell.emplace(start_shell(node_env()));
    window = x->wait_for_window(window_title, 10s);
    ASSERT_TRUE(window);
    // The first look and the full wait.
    std::string said = wait_for_accessible_text(application, "Then Try again looks for it again", 45s);
    ASSERT_NE(said.find("Then Try again looks for it again and starts it."), std::string::npos) << said;
    EXPECT_NE(said.find("found none"), std::string::npos) << said;
    install_node();
    ASSERT_TRUE(follow_link(application, "Try again")) << said;
    said = page_saying(node_page);
    EXPECT_NE(said.find(node_page), std::string::npos) << said;
    const auto start = wait_for_event(record, "start", "", 1s);
    ASSERT_TRUE(start);
    EXPECT_EQ(field(*start, "argv0"), (dir / "home/.local/bin/vantle-node").string());
    EXPECT_EQ(field(*start, "control_open"), "0");
    EXPECT_EQ(field(*start, "stdout"), "/dev/null");
}

// A node that ends as soon as it starts: the page says so after one start,
// and nothing starts it again until the user asks once more.
TEST_F(try_again, a_node_that_ends_at_once_is_said_and_not_started_again_on_its_own) {
    const auto broken = dir / "node-cannot-run";
    start_with_the_node_installed();
    if (HasFatalFailure()) return;
    // From now on the node ends at once (FAKE_NODE_EXIT_IF is read at its start).
    std::ofstream(broken) << "";
    ASSERT_NO_FATAL_FAILURE(stop_the_node());
    ASSERT_TRUE(choose_from_context_menu("Reload"));
    ASSERT_NE(page_saying(not_answering).find(not_answering), std::string::npos);

    const std::string node = (dir / "home/.local/bin/vantle-node").string();
    const std::string notice = "[desktop] " + node + " started and ended before it answered on 127.0.0.1:7070\n";
    const auto notices_said = [&] {
        const std::string all = shell_stderr();
        int count = 0;
        for (auto at = all.find(notice); at != std::string::npos; at = all.find(notice, at + 1)) ++count;
        return count;
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const long long asked = monotonic_us();
        ASSERT_TRUE(follow_link(application, "Try again"));
        // Each attempt is said once, as soon as its node has ended: not
        // after the whole wait.
        EXPECT_TRUE(wait_until(10s, [&] { return notices_said() == attempt; })) << shell_stderr();
        EXPECT_LT((monotonic_us() - asked) / 1000, 10000) << "said only after the whole wait";
        const std::string said = page_saying("started and ended at once");
        EXPECT_NE(said.find("started and ended at once"), std::string::npos) << said;
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(starts_by_the_shell(), 1 + attempt) << "one start for each request, no more";
        EXPECT_EQ(notices_said(), attempt);
    }
}

// Someone else brings the node back while the shell looks: the shell starts
// none of its own, and shows the page.
TEST_F(try_again, a_node_that_answers_again_by_itself_is_not_started_a_second_time) {
    start_with_the_node_installed();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(stop_the_node());
    ASSERT_TRUE(choose_from_context_menu("Reload"));
    ASSERT_NE(page_saying(not_answering).find(not_answering), std::string::npos);
    // Someone else's start and the user's request come together.
    start_fake_node({{"FAKE_NODE_NEXT", ""}});
    ASSERT_TRUE(follow_link(application, "Try again"));
    const std::string said = page_saying(node_page);
    EXPECT_NE(said.find(node_page), std::string::npos) << said;
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(starts_by_the_shell(), 1) << "a second node was started beside the one that answered";
}

// The window's history begins with the node's page: Back right after the
// window opened has nowhere to go, and never shows an empty page.
TEST_F(try_again, back_right_after_the_window_opened_lands_on_no_empty_page) {
    start_with_the_node_installed();
    if (HasFatalFailure()) return;
    choose_from_context_menu("Back");  // offered or not, it must not empty the window
    std::this_thread::sleep_for(1500ms);
    const std::string said = accessible_text(application);
    EXPECT_NE(said.find(node_page), std::string::npos) << "Back emptied the window:\n" << said;
}
