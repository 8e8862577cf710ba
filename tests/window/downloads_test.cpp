// Files a user saves from the node's page, and what the window says of
// what it refused: through the real window, the desktop's own Save dialog
// and a node that serves files.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/accessibility.h"
#include "support/shell_fixture.h"

using namespace vantle::testing;

namespace {

const std::string application = VANTLE_IDENTIFIER;

// What /file/export serves (the fake node's export_bytes).
std::string export_bytes() {
    std::string bytes = "{\"exported\":\"by the fake node\"}\n";
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class downloads : public shell_test {
protected:
    void SetUp() override {
        shell_test::SetUp();
        home = dir / "home";
        out = dir / "out";
        std::filesystem::create_directories(home / "Downloads");
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(out);
        // The desktop's own Downloads folder, as a desktop names it.
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    }

    // The shell on the node's page that offers files, one way a row.
    void open_save_page() {
        start_fake_node({{"FAKE_NODE_NEXT", "/save-page"}});
        wait_until_node_listens();
        shell.emplace(start_shell());
        window = x->wait_for_window(window_title, 20s);
        ASSERT_TRUE(window);
        ASSERT_NE(wait_for_accessible_text(application, "fake node save page").find("fake node save page"),
                  std::string::npos);
    }

    bool click_row(int row) {
        return run("xdotool mousemove --window " + std::to_string(*window) + " 60 " + std::to_string(20 + 40 * row) +
                   " click 1");
    }

    // The desktop's Save dialog, over the window: found on the
    // accessibility bus and as a window, then answered as a user does.
    std::optional<Window> wait_for_save_dialog() {
        const auto dialog = x->wait_for_window("Save File", 10s);
        if (!dialog) return std::nullopt;
        EXPECT_NE(wait_for_accessible_text(application, "Save File", 5s).find("Save File"), std::string::npos);
        if (!run("xdotool windowactivate --sync " + std::to_string(*dialog))) return std::nullopt;
        std::this_thread::sleep_for(300ms);
        return dialog;
    }
    bool save_as(const std::filesystem::path& path) {
        return wait_for_save_dialog() &&
               run("xdotool key ctrl+a && xdotool type --delay 5 '" + path.string() + "' && xdotool key Return");
    }
    bool cancel_dialog() {
        const auto dialog = wait_for_save_dialog();
        return dialog && run("xdotool key Escape") &&
               wait_until(5s, [&] { return x->windows_titled("Save File").empty(); });
    }

    // Every file in the user's home and the test's folder but the engine's
    // own caches: what the shell wrote for the user.
    std::vector<std::string> files_written() {
        std::vector<std::string> written;
        for (const auto& top : {home, out}) {
            for (auto it = std::filesystem::recursive_directory_iterator(top); it != decltype(it){}; ++it) {
                const auto relative = std::filesystem::relative(it->path(), dir).string();
                if (relative == "home/.cache" || relative == "home/.local" || relative == "home/.config") {
                    it.disable_recursion_pending();
                    continue;
                }
                if (!it->is_directory()) written.push_back(relative);
            }
        }
        std::sort(written.begin(), written.end());
        return written;
    }

    std::filesystem::path home;
    std::filesystem::path out;
    std::optional<child_process> shell;
    std::optional<Window> window;
};

// A clicked attachment, a file the page builds in the click's handler and
// one it writes as a data: address, each saved whole where the user chose;
// Cancel in the dialog leaves nothing anywhere.
TEST_F(downloads, a_file_the_user_saves_arrives_whole_where_chosen) {
    open_save_page();
    static const struct {
        const char* what;
        int row;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a clicked attachment", 0, "export.json", export_bytes()},
        {"a file the page builds (a Blob)", 2, "built.json", "{\"built\":\"by the page\",\"n\":42}\n"},
        {"a data: address the page builds", 3, "made.txt", "made by the page\n"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(click_row(c.row));
        ASSERT_TRUE(save_as(out / c.name)) << "no Save dialog\n" << shell_stderr();
        ASSERT_TRUE(wait_until(10s, [&] { return bytes_of(out / c.name) == c.bytes; })) << bytes_of(out / c.name);
        expected.push_back("out/" + std::string(c.name));
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(wait_until(3s, [&] { return files_written() == expected; })) << "a temporary file was left";
        EXPECT_NE(
            wait_for_accessible_text(application, std::string("Saved ") + c.name).find(std::string("Saved ") + c.name),
            std::string::npos);
    }

    SCOPED_TRACE("Cancel in the Save dialog");
    ASSERT_TRUE(click_row(0));
    ASSERT_TRUE(cancel_dialog());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(files_written(), expected) << "nothing anywhere in the home or the folder";
    EXPECT_EQ(shell_stderr(), "");
    EXPECT_TRUE(shell->running());
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
}

// A large file served slowly shows its progress in the window; stopped
// midway, or the shell quitting midway, nothing of it is kept.
TEST_F(downloads, a_slow_download_shows_its_progress_and_keeps_nothing_when_stopped) {
    open_save_page();
    ASSERT_TRUE(click_row(4));
    ASSERT_TRUE(save_as(out / "backup.tar"));
    const std::string progress = wait_for_accessible_text(application, "Saving backup.tar:");
    EXPECT_NE(progress.find("% of 8.4 MB"), std::string::npos) << progress;
    ASSERT_TRUE(press_button(application, "Cancel"));
    EXPECT_NE(wait_for_accessible_text(application, "Stopped saving backup.tar").find("Stopped saving backup.tar"),
              std::string::npos);
    EXPECT_TRUE(wait_until(3s, [&] { return files_written().empty(); })) << files_written().front();

    SCOPED_TRACE("a quit midway");
    ASSERT_TRUE(click_row(4));
    ASSERT_TRUE(save_as(out / "backup.tar"));
    ASSERT_NE(wait_for_accessible_text(application, "Saving backup.tar:").find("Saving backup.tar:"),
              std::string::npos);
    shell->signal(SIGTERM);
    const auto status = shell->wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_TRUE(wait_until(3s, [&] { return files_written().empty(); })) << files_written().front();
    EXPECT_TRUE(nodes.back().running()) << "the node runs on";
}

// What the shell refuses is said in the bar across the window's top, and
// the same again counts up; the page keeps the keyboard throughout.
TEST_F(downloads, what_the_shell_refuses_is_said_in_the_bar_and_counts_up) {
    start_fake_node({{"FAKE_NODE_NEXT", "/links-page"}});
    wait_until_node_listens();
    shell.emplace(start_shell());
    window = x->wait_for_window(window_title, 20s);
    ASSERT_TRUE(window);
    // The page's own timers: a window, then a move elsewhere.
    const auto bar_says = [&](const std::string& words) {
        return wait_until(10s, [&] { return shown_text(application).find(words) != std::string::npos; });
    };
    EXPECT_TRUE(bar_says("The page tried to go to another site on its own and stays here.")) << shown_text(application);
    ASSERT_TRUE(follow_link(application, "another program's scheme"));
    EXPECT_TRUE(bar_says("This window does not open ssh: links.")) << shown_text(application);
    ASSERT_TRUE(follow_link(application, "another program's scheme"));
    EXPECT_TRUE(bar_says("This window does not open ssh: links (2 times).")) << shown_text(application);
    // A key goes to the page, not to the bar.
    ASSERT_TRUE(run("xdotool key k"));
    EXPECT_TRUE(wait_for_event(record, "request", "GET /report?page=links&key=k", 5s))
        << "the page lost the keyboard to the bar";
    EXPECT_EQ(shell_stderr(),
              "[desktop] refused a window the page opened on its own, without a click or key of the user's\n"
              "[desktop] refused the page's move to another site without a click or key of the user's\n"
              "[desktop] refused the page's link to a ssh: address, which neither the window nor the desktop's "
              "browser or mail program opens\n"
              "[desktop] refused the page's link to a ssh: address, which neither the window nor the desktop's "
              "browser or mail program opens\n");
    // The bar goes by itself.
    EXPECT_TRUE(wait_until(15s, [&] { return shown_text(application).find("ssh: links") == std::string::npos; }))
        << "the bar stayed";
}

}  // namespace
