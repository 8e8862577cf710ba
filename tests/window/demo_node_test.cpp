// The demo node's page of checks in the real window, as a person at a Mac
// uses it for the first run there: each of the page's dialogs answered with
// the keyboard, and a quit while each is open; the node's log holds exactly
// what the page got.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/accessibility.h"
#include "support/shell_fixture.h"

using namespace vantle::testing;

namespace {

const std::string application = VANTLE_IDENTIFIER;
const std::filesystem::path demo_node = VANTLE_DEMO_NODE_BIN;

class demo_node_checks : public shell_test {
protected:
    void SetUp() override {
        shell_test::SetUp();
        log = dir / "demo-node.log";
    }

    // The lines the page reported, in order.
    std::vector<std::string> page_lines() const {
        std::vector<std::string> lines;
        std::istringstream text(read_file(log));
        for (std::string line; std::getline(text, line);)
            if (const auto at = line.find(" page: "); at != std::string::npos) lines.push_back(line.substr(at + 7));
        return lines;
    }

    child_process start_shell_on_demo_node() {
        // The shell starts the demo node, as `tools/dev run` has it, and
        // passes its own environment on: the node's log is the test's.
        auto shell = start_shell({{"VANTLE_NODE_BIN", demo_node.string()}, {"VANTLE_DEMO_NODE_LOG", log.string()}});
        EXPECT_TRUE(x->wait_for_window(window_title, 20s));
        const auto said = wait_for_accessible_text(application, "The page's dialogs", 20s);
        EXPECT_NE(said.find(log.string()), std::string::npos) << "the page names its log: " << said;
        return shell;
    }

    // Opens the dialog with a click on its button. The page says in the log
    // that it opens it; the engine draws it in the view a moment later and
    // shows nothing of it on the accessibility bus (the page's own objects
    // do not answer while its script waits on the dialog).
    void open_dialog(const std::string& button, std::vector<std::string>& expected) {
        ASSERT_TRUE(press_button(application, button));
        expected.push_back("opening: " + button);
        ASSERT_TRUE(wait_until(10s, [&] { return page_lines().size() >= expected.size(); })) << read_file(log);
        ASSERT_EQ(page_lines(), expected) << read_file(log);
        std::this_thread::sleep_for(1s);
    }

    std::filesystem::path log;
};

bool keys(const std::string& what) { return std::system(("xdotool " + what).c_str()) == 0; }

TEST_F(demo_node_checks, each_dialog_gives_the_page_the_answer_the_user_chose) {
    auto shell = start_shell_on_demo_node();
    const struct {
        const char* button;
        const char* typed;  // before the key, or nothing
        const char* key;
        const char* page_got;
    } cases[] = {
        {"confirm()", nullptr, "Return", "confirm: true"},   {"confirm()", nullptr, "Escape", "confirm: false"},
        {"prompt()", nullptr, "Return", "prompt: \"demo\""}, {"prompt()", "hello", "Return", "prompt: \"hello\""},
        {"prompt()", "hello", "Escape", "prompt: null"},     {"alert()", nullptr, "Return", "alert: closed"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + (c.typed ? c.typed : "") + " " + c.key);
        open_dialog(c.button, expected);
        if (c.typed) {
            ASSERT_TRUE(keys("key ctrl+a type " + std::string(c.typed)));
        }
        ASSERT_TRUE(keys("key " + std::string(c.key)));
        expected.push_back(c.page_got);
        EXPECT_TRUE(wait_until(5s, [&] { return page_lines().size() >= expected.size(); })) << read_file(log);
        EXPECT_EQ(page_lines(), expected) << read_file(log);
    }
    EXPECT_TRUE(shell.running());
    EXPECT_EQ(shell_stderr(), "");
}

// The system's request to quit (a logout, kill -TERM) while the page waits
// on a dialog: the dialog is answered as its Cancel would answer it, the
// page acts on that answer, and the shell ends with status 0.
TEST_F(demo_node_checks, a_quit_while_a_dialog_is_open_answers_it_as_cancel_and_ends_the_shell) {
    const struct {
        const char* button;
        const char* page_got;
    } cases[] = {
        {"confirm()", "confirm: false"},
        {"prompt()", "prompt: null"},
        {"alert()", "alert: closed"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto shell = start_shell_on_demo_node();
        open_dialog(c.button, expected);
        shell.signal(SIGTERM);
        const auto status = shell.wait_for_exit(10s);
        ASSERT_TRUE(status) << "the shell did not end";
        EXPECT_EQ(exit_code(*status), 0);
        expected.push_back(c.page_got);
        EXPECT_EQ(page_lines(), expected) << read_file(log);
        EXPECT_TRUE(wait_until(5s, [&] { return x->windows_titled(window_title).empty(); }));
    }
    EXPECT_EQ(shell_stderr(), "");
}

}  // namespace
