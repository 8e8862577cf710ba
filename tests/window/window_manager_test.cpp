// The shell under the window managers people run: openbox and mutter on
// X11, mutter and KWin on Wayland. What depends on the window manager is
// checked on each: the size, minimising and restoring, the hand-over, the
// identity the desktop files the window under, closing.

// gtest before Xlib, whose macros it would trip over.
#include "support/shell_fixture.h"

#include "support/desktop.h"

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

using namespace vantle::testing;
namespace fs = std::filesystem;

namespace {

const std::string identifier = VANTLE_IDENTIFIER;
const std::string guard_path = "/tmp/dev_vantle_vantle_node_si.sock";
constexpr size2 initial_size{760, 900};

class on_each_desktop : public shell_test, public ::testing::WithParamInterface<desktop_kind> {
protected:
    // What the page said last of itself: its viewport (the window's
    // content) and whether it has the keyboard (its window is the active one).
    struct page_state {
        size2 size;
        bool focused = false;
    };
    std::optional<page_state> page() const {
        std::optional<page_state> last;
        for (const auto& e : events()) {
            if (e.kind != "request" || e.text.rfind("GET /size?", 0) != 0) continue;
            const auto w = e.text.find("w="), h = e.text.find("&h="), f = e.text.find("&focus=");
            if (w != std::string::npos && h != std::string::npos && f != std::string::npos)
                last = page_state{{std::stoi(e.text.substr(w + 2)), std::stoi(e.text.substr(h + 3))},
                                  e.text.substr(f + 7, 1) == "1"};
        }
        return last;
    }
    std::optional<size2> page_size() const {
        const auto p = page();
        return p ? std::optional(p->size) : std::nullopt;
    }

    // Waits for the window's content to be `wanted` in the page and, where
    // it says, in the window manager; then checks that it stays so a while
    // (a wrong size after a restore comes a moment later).
    void expect_size_settles_at(desktop& d, size2 wanted) {
        const auto matches = [&] {
            const auto by_wm = d.inner_size(window_title);
            return page_size() == wanted && (!by_wm || *by_wm == wanted);
        };
        wait_until(10s, matches, 100ms);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(page_size(), wanted) << "the page's viewport";
        if (const auto by_wm = d.inner_size(window_title)) {
            EXPECT_EQ(*by_wm, wanted) << "as the window manager has it";
        }
    }

    // A start on `d`, with `more` in its environment, that hands its launch
    // over: it ends with status 0 and says nothing.
    void second_start_hands_over(const desktop& d, const std::map<std::string, std::optional<std::string>>& more = {}) {
        auto env = base_env();
        for (const auto& [k, v] : d.env()) env[k] = v;
        for (const auto& [k, v] : more) env[k] = v;
        child_process second(
            spawn_options{.argv = {shell_binary.string()}, .env = env, .cwd = dir, .stderr_to = dir / "second-stderr"});
        const auto status = second.wait_for_exit(10s);
        ASSERT_TRUE(status) << "the second copy did not end";
        EXPECT_EQ(exit_code(*status), 0);
        EXPECT_EQ(read_file(dir / "second-stderr"), "");
    }

    int page_loads() const {
        int n = 0;
        for (const auto& e : events()) n += e.kind == "request" && e.text == "GET /";
        return n;
    }
};

}  // namespace

TEST_P(on_each_desktop, the_window_keeps_its_size_hands_over_and_closes_cleanly) {
    const auto d = desktop::start(GetParam(), dir, *x);
    start_fake_node({{"FAKE_NODE_NEXT", "/size-page"}});
    wait_until_node_listens();
    auto shell = start_shell(d->env());

    ASSERT_TRUE(wait_until(30s, [&] { return page_size().has_value(); }))
        << "the page never came up\n"
        << shell_stderr() << read_file(dir / (desktop_name(GetParam()) + ".log"));
    ASSERT_TRUE(d->wait_for_window(window_title, 10s));
    expect_size_settles_at(*d, initial_size);
    if (const auto id = d->application_id(window_title)) {
        EXPECT_EQ(*id, identifier) << "the class the desktop files it under";
    }

    if (const auto why = d->cannot_minimise_and_restore()) {
        std::cout << "[not here] minimise and restore: " << *why << "\n";
    } else {
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("minimised and restored, round " + std::to_string(round));
            d->minimise(window_title);
            ASSERT_TRUE(wait_until(5s, [&] { return d->is_minimised(window_title) == true; })) << "never minimised";
            // Some while minimised, as a user leaves it: what the shell does
            // meanwhile is what showed at the restore.
            std::this_thread::sleep_for(1s);
            d->restore(window_title);
            ASSERT_TRUE(wait_until(5s, [&] { return d->is_minimised(window_title) == false; })) << "never restored";
            expect_size_settles_at(*d, initial_size);
        }
    }

    // A second start hands over and ends; still one window.
    const int loads = page_loads();
    second_start_hands_over(*d);
    std::this_thread::sleep_for(1s);
    if (const auto count = d->windows_titled(window_title)) {
        EXPECT_EQ(*count, 1);
    }
    EXPECT_EQ(page_loads(), loads) << "a second window loaded the page";
    EXPECT_TRUE(shell.running());

    // Closing the window ends the shell; the node runs on.
    d->close(window_title);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status) << "closing the window did not end the shell";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_FALSE(fs::exists(guard_path));
    EXPECT_TRUE(control_address_answers());
    EXPECT_EQ(shell_stderr(), "");
}

// A second launch from a launcher (here another program that asks the
// desktop for a token at a key press, as launchers do) brings the window to
// the front and makes it the active one, behind another program's window or
// minimised, on Wayland too: the launch carries the launcher's token to the
// first copy. Without one, one window all the same, and on X11 never a
// request with no time.
TEST_P(on_each_desktop, a_launch_with_a_token_brings_the_window_forward_and_makes_it_active) {
    if (GetParam() == desktop_kind::gnome_shell || GetParam() == desktop_kind::gnome_shell_x11)
        GTEST_SKIP() << "on GNOME Shell a launch comes from the shell's own launching, which makes the token "
                        "itself: on_gnome_shell.its_own_launch_brings_the_window_forward";
    const auto d = desktop::start(GetParam(), dir, *x);
    start_fake_node({{"FAKE_NODE_NEXT", "/size-page"}});
    wait_until_node_listens();
    // Where the desktop cannot be given a user's input, what the first copy
    // asks of the compositor is read from its side of the protocol instead.
    const auto no_input = d->cannot_give_programs_input();
    auto shell_env = d->env();
    if (no_input) shell_env["WAYLAND_DEBUG"] = "client";
    auto shell = start_shell(shell_env);
    ASSERT_TRUE(wait_until(30s, [&] { return page().has_value(); })) << "the page never came up\n" << shell_stderr();
    ASSERT_TRUE(d->wait_for_window(window_title, 10s));

    const std::string other = "another program";
    const fs::path tokens = dir / "tokens";
    child_process launcher(spawn_options{.argv = {VANTLE_TOKEN_CLIENT_BIN, other},
                                         .env =
                                             [&] {
                                                 auto e = base_env();
                                                 for (const auto& [k, v] : d->env()) e[k] = v;
                                                 return e;
                                             }(),
                                         .stderr_to = dir / "launcher-stderr",
                                         .stdout_to = tokens});
    const auto shell_is_active = [&] {
        const auto by_wm = d->is_active(window_title);
        return by_wm.value_or(true) && page() && page()->focused;
    };
    const auto other_is_active = [&] {
        // The launcher's own word on whether it has the keyboard, last said.
        bool launcher_active = false;
        std::istringstream said(read_file(dir / "launcher-stderr"));
        for (std::string line; std::getline(said, line);) {
            if (line == "active" || line == "inactive") launcher_active = line == "active";
        }
        if (const auto focused = d->focused_window_number()) launcher_active = *focused == 1;
        return launcher_active && d->is_active(other).value_or(true) && !d->is_active(window_title).value_or(false) &&
               page() && !page()->focused;
    };
    // What the launcher hands the program it starts, after a user's key
    // press in it (or its own request, where the test cannot type).
    const auto token_from_the_launcher = [&]() -> std::string {
        const auto before = read_file(tokens).size();
        if (!d->type_a_key()) launcher.signal(SIGUSR1);
        std::string line;
        wait_until(10s, [&] {
            const std::string all = read_file(tokens);
            if (all.size() <= before || all.back() != '\n') return false;
            line = all.substr(before, all.size() - before - 1);
            return true;
        });
        return line;
    };
    // As the launcher would pass it: the token on Wayland, the start-up id
    // (which carries the key press's time) on X11.
    const auto launch_env = [&](const std::string& token) -> std::map<std::string, std::optional<std::string>> {
        if (d->wayland()) return {{"XDG_ACTIVATION_TOKEN", token}};
        return {{"DESKTOP_STARTUP_ID", token}};
    };

    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "minimised" : "behind another program's window");
        // Its shortcut minimises the active window, which the shell's is not
        // where the launch could not make it so.
        if (minimised && no_input) break;
        if (minimised) d->minimise(window_title);
        ASSERT_TRUE(wait_until(10s, other_is_active))
            << "the other program's window never became the active one\n"
            << read_file(dir / "launcher-stderr") << "page focused: " << (page() && page()->focused) << "\n"
            << d->log();
        if (minimised) {
            ASSERT_TRUE(wait_until(5s, [&] { return d->is_minimised(window_title).value_or(true); }));
        }
        const std::string token = token_from_the_launcher();
        ASSERT_FALSE(token.empty()) << "the desktop gave the launcher nothing\n"
                                    << read_file(dir / "launcher-stderr") << read_file(tokens) << d->log();
        ASSERT_EQ(token.find("not-granted"), std::string::npos) << "the desktop refused the launcher a token";
        second_start_hands_over(*d, launch_env(token));
        if (no_input) {
            std::cout << "[not here] the window becoming active: " << *no_input << "\n";
            const std::string asked = "xdg_activation_v1@";
            EXPECT_TRUE(wait_until(10s, [&] {
                const std::string trace = shell_stderr();
                for (auto at = trace.find(asked); at != std::string::npos; at = trace.find(asked, at + 1)) {
                    const auto line = trace.substr(at, trace.find('\n', at) - at);
                    if (line.find(".activate(\"" + token + "\"") != std::string::npos) return true;
                }
                return false;
            })) << "the first copy never presented its window with the launcher's token";
            continue;
        }
        // The window manager says the two in its own order: both, in time.
        wait_until(10s, [&] { return shell_is_active() && !d->is_minimised(window_title).value_or(false); });
        EXPECT_TRUE(shell_is_active()) << "the window did not become the active one; the window manager said:\n"
                                       << d->log();
        EXPECT_FALSE(d->is_minimised(window_title).value_or(false));
        if (const auto count = d->windows_titled(window_title)) {
            EXPECT_EQ(*count, 1);
        }
    }

    // From a terminal, with no token: one window all the same, and on X11
    // every request carries a time.
    const int loads = page_loads();
    second_start_hands_over(*d);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(page_loads(), loads);
    EXPECT_TRUE(shell.running());
    if (GetParam() == desktop_kind::mutter_x11) {
        const auto shell_window = d->x11().windows_titled(window_title);
        ASSERT_EQ(shell_window.size(), 1u);
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", shell_window.front());
        std::istringstream lines(d->log());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("timestamp of 0") != std::string::npos) {
                EXPECT_EQ(line.find(id), std::string::npos) << line;
            }
        }
    }
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

INSTANTIATE_TEST_SUITE_P(desktops, on_each_desktop,
                         ::testing::Values(desktop_kind::openbox_x11, desktop_kind::mutter_x11,
                                           desktop_kind::mutter_wayland, desktop_kind::kwin_wayland,
                                           desktop_kind::gnome_shell, desktop_kind::gnome_shell_x11),
                         [](const auto& info) { return desktop_name(info.param); });

// One launch is one activation, whatever start-up id it carries: a second
// one for the same launch makes a window manager take the focus away and
// give it back, and a user sees the title bar blink. Counted in mutter's
// own log of the activation requests it gets.
TEST_F(shell_test, a_launch_is_one_activation_whatever_start_up_id_it_carries) {
    const auto d = desktop::start(desktop_kind::mutter_x11, dir, *x);
    x_display& screen = d->x11();
    start_fake_node();
    wait_until_node_listens();
    auto shell = start_shell(d->env());
    ASSERT_TRUE(d->wait_for_window(window_title, 30s)) << shell_stderr() << d->log();
    const auto shell_window = screen.windows_titled(window_title);
    ASSERT_EQ(shell_window.size(), 1u);
    // The activation requests mutter has taken for a window, as its log says.
    const auto activations_of = [&](Window w) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", w);
        const std::string asked = std::string("_NET_ACTIVE_WINDOW message sent for ") + id + " ";
        int n = 0;
        std::istringstream lines(d->log());
        for (std::string line; std::getline(lines, line);) n += line.find(asked) != std::string::npos;
        return n;
    };
    const auto activations = [&] { return activations_of(shell_window.front()); };
    const Window other = screen.open_other_window("another program");
    int other_asked = 1;  // opening it asked once

    static const struct {
        const char* what;
        const char* startup_id;
    } cases[] = {
        {"none, as from a terminal", nullptr},
        {"a launcher's id", "launcher-1-vantle_TIME12345"},
        {"an id that is only a time", "_TIME12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen.activate(other);
        ++other_asked;
        // Once mutter has taken every request for the other program: one
        // still on its way would be a user's later click, and would win.
        ASSERT_TRUE(wait_until(5s, [&] {
            return activations_of(other) == other_asked && screen.active_window() == other;
        })) << d->log();
        const int before = activations();
        auto env = base_env();
        for (const auto& [k, v] : d->env()) env[k] = v;
        if (c.startup_id) env["DESKTOP_STARTUP_ID"] = c.startup_id;
        child_process second(spawn_options{.argv = {shell_binary.string()}, .env = env, .cwd = dir});
        ASSERT_TRUE(second.wait_for_exit(10s));
        EXPECT_TRUE(wait_until(5s, [&] { return screen.active_window() == shell_window.front(); }))
            << "the window did not come forward\n"
            << d->log();
        // Whatever else the launch sends has reached mutter by then.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(activations() - before, 1) << d->log();
    }
    shell.signal(SIGTERM);
    shell.wait_for_exit(5s);
}

// GNOME Shell starting the program as its app grid, a file manager or
// gtk-launch do: through the desktop entry, with the shell's own launch
// context, whose start-up id carries the program's name (spaces and all).
// The second copy hands that id over whole; the window comes forward with
// it, un-minimised, on top and active, and the start it stood for ends then.
// A fault here is a window left where it was with "is ready" shown instead,
// or a launcher's start left to time out.
class on_gnome_shell : public shell_test, public ::testing::WithParamInterface<desktop_kind> {};

TEST_P(on_gnome_shell, its_own_launch_brings_the_window_forward) {
    const auto d = desktop::start(GetParam(), dir, *x);
    start_fake_node({{"FAKE_NODE_NEXT", "/size-page"}});
    wait_until_node_listens();
    auto shell = start_shell(d->env());
    ASSERT_TRUE(d->wait_for_window(window_title, 30s)) << shell_stderr() << d->log();
    EXPECT_EQ(d->application_id(window_title), identifier) << "GNOME matched the window to the desktop entry";
    const int loads = [&] {
        wait_for_event(record, "request", "GET /", 20s);
        int n = 0;
        for (const auto& e : events()) n += e.kind == "request" && e.text == "GET /";
        return n;
    }();

    const std::string other = "another program";
    auto other_env = base_env();
    for (const auto& [k, v] : d->env()) other_env[k] = v;
    child_process another(
        spawn_options{.argv = {VANTLE_TOKEN_CLIENT_BIN, other}, .env = other_env, .stderr_to = dir / "other-stderr"});
    ASSERT_TRUE(d->wait_for_window(other, 10s));

    const auto eval = [&](const std::string& script) { return d->gnome_eval(script).value_or("(refused)"); };
    const std::string ours = desktop::gnome_window(window_title) + "[0]";
    const std::string top_title =
        "global.display.sort_windows_by_stacking(global.display.list_all_windows())"
        ".filter(w => w.get_window_type() === imports.gi.Meta.WindowType.NORMAL).pop().get_title()";
    const std::string ready_notices =
        "imports.ui.main.messageTray.getSources().map(s => s.notifications.filter(n => n.title.includes('is "
        "ready')).length).reduce((a, b) => a + b, 0)";
    const std::string sequences = "imports.gi.Shell.WindowTracker.get_default().get_startup_sequences().length";

    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "behind another program's window");
        eval(desktop::gnome_window(other) + ".forEach(w => imports.ui.main.activateWindow(w))");
        if (minimised) d->minimise(window_title);
        ASSERT_TRUE(wait_until(10s, [&] {
            return d->is_active(other) == true && d->is_minimised(window_title) == minimised;
        })) << "the other program's window never became the active one";

        // As the app grid launches: the entry, the shell's launch context.
        ASSERT_EQ(eval("(() => { const GLib = imports.gi.GLib; globalThis.vantleLaunch = {status: -1};"
                       "imports.gi.Gio.DesktopAppInfo.new('" +
                       identifier +
                       ".desktop').launch_uris_as_manager([],"
                       " global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1),"
                       " GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD, null,"
                       " (info, pid) => GLib.child_watch_add(GLib.PRIORITY_DEFAULT, pid,"
                       " (p, status) => { globalThis.vantleLaunch.status = status; }));"
                       " return true; })()"),
                  "true");
        ASSERT_TRUE(wait_until(10s, [&] { return eval("globalThis.vantleLaunch.status") != "-1"; }))
            << "the second copy did not end";
        EXPECT_EQ(eval("globalThis.vantleLaunch.status"), "0") << "the second copy's wait status";

        const auto forward = [&] {
            return eval(ours + ".minimized") == "false" && eval(ours + " === global.display.focus_window") == "true" &&
                   eval(top_title) == R"(")" + std::string(window_title) + R"(")";
        };
        EXPECT_TRUE(wait_until(10s, forward)) << "minimised: " << eval(ours + ".minimized")
                                              << ", active: " << eval(ours + " === global.display.focus_window")
                                              << ", on top: " << eval(top_title) << "\n"
                                              << shell_stderr() << d->log();
        EXPECT_TRUE(wait_until(5s, [&] { return eval(sequences) == "0"; }))
            << "the launcher's start-up sequence was left open: " << eval(sequences);
        EXPECT_EQ(eval(ready_notices), "0") << "GNOME said the window is ready instead of bringing it forward";
        EXPECT_EQ(d->windows_titled(window_title), 1);
    }
    int now = 0;
    for (const auto& e : events()) now += e.kind == "request" && e.text == "GET /";
    EXPECT_EQ(now, loads) << "a second window loaded the page";

    d->close(window_title);
    const auto status = shell.wait_for_exit(10s);
    ASSERT_TRUE(status) << "closing the window did not end the shell";
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_EQ(shell_stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(desktops, on_gnome_shell,
                         ::testing::Values(desktop_kind::gnome_shell, desktop_kind::gnome_shell_x11),
                         [](const auto& info) { return desktop_name(info.param); });

// A launcher that shows a start going on (StartupNotify) waits for the
// shell's window, or for a second copy to say it is done; and the token
// the launcher gave the shell stays the shell's, never the node's.
TEST_F(shell_test, every_start_up_sequence_a_launcher_begins_is_completed) {
    const auto app = dir / "app";
    const auto shell_copy = copy_shell(app);
    copy_executable(fake_node_binary, app / "vantle-node");
    x->startup_messages();  // from here on
    const auto completed = [&](const std::string& id) {
        for (int i = 0; i < 200; ++i) {
            for (const auto& m : x->startup_messages())
                // The value may stand in quotes.
                if (m.rfind("remove:", 0) == 0 &&
                    (m.find("ID=" + id) != std::string::npos || m.find("ID=\"" + id + "\"") != std::string::npos))
                    return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };

    const std::string first_id = "vantle-test-first_TIME0";
    x->broadcast_startup_message("new: ID=" + first_id + " NAME=\"vantle node\" SCREEN=0");
    auto first =
        start_shell({{"DESKTOP_STARTUP_ID", first_id}, {"XDG_ACTIVATION_TOKEN", "a-token-for-the-shell"}}, shell_copy);
    ASSERT_TRUE(x->wait_for_window(window_title, 20s));
    EXPECT_TRUE(completed(first_id)) << "the first copy's window never completed its start";
    const auto node = wait_for_event(record, "start", "", 5s);
    ASSERT_TRUE(node) << "the shell did not start the node";
    EXPECT_EQ(field(*node, "startup_id"), "(unset)");
    EXPECT_EQ(field(*node, "activation_token"), "(unset)");

    const std::string second_id = "vantle-test-second_TIME0";
    x->broadcast_startup_message("new: ID=" + second_id + " NAME=\"vantle node\" SCREEN=0");
    auto second = start_shell({{"DESKTOP_STARTUP_ID", second_id}}, shell_copy, dir / "second-stderr");
    const auto status = second.wait_for_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_TRUE(completed(second_id)) << "a second copy left its launcher waiting; seen: " << [&] {
        std::string all;
        for (const auto& m : x->startup_messages()) all += "\n  " + m;
        return all;
    }();
    EXPECT_EQ(x->windows_titled(window_title).size(), 1u);
    first.signal(SIGTERM);
    first.wait_for_exit(5s);
}
