#pragma once

// The desktops people run, for real-window tests: openbox on the test's X
// server, mutter on an X server of its own (a window manager alone on its
// display, as a user has it, not one that replaced another), mutter and KWin
// as Wayland compositors of their own. Each
// is the distribution's own window manager, driven and read only through
// what it offers everybody: EWMH on X11, KWin's scripting and mutter's
// remote-desktop input over the test's session bus on Wayland.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/processes.h"
#include "support/x11.h"

typedef struct _GDBusConnection GDBusConnection;

namespace vantle::testing {

enum class desktop_kind { openbox_x11, mutter_x11, mutter_wayland, kwin_wayland, gnome_shell, gnome_shell_x11 };

std::string desktop_name(desktop_kind kind);

class desktop {
public:
    // Starts the window manager (openbox is the test's own already) in
    // `dir`, whose files it may write; throws when it does not come up, or
    // when an X11 one does not say it offers what a desktop's programs rely
    // on (GTK sends no activation to a manager whose _NET_SUPPORTED lacks
    // _NET_ACTIVE_WINDOW).
    desktop(desktop_kind kind, const std::filesystem::path& dir, x_display& x);
    ~desktop();
    desktop(const desktop&) = delete;
    desktop& operator=(const desktop&) = delete;

    desktop_kind kind() const { return kind_; }
    bool wayland() const {
        return kind_ == desktop_kind::mutter_wayland || kind_ == desktop_kind::kwin_wayland ||
               kind_ == desktop_kind::gnome_shell;
    }
    // What a program started on this desktop has in its environment.
    std::map<std::string, std::optional<std::string>> env() const { return env_; }
    // The X server of an X11 desktop, as its programs see it.
    x_display& x11() { return own_x_ ? *own_x_ : x_; }

    // The window titled `title`, as the window manager sees it.
    bool wait_for_window(const std::string& title, std::chrono::milliseconds at_most);
    // How many windows with this title it manages; nothing where it cannot say.
    std::optional<int> windows_titled(const std::string& title);
    // The content size the window manager gives the window; nothing where
    // it cannot say.
    std::optional<size2> inner_size(const std::string& title);
    std::optional<bool> is_minimised(const std::string& title);
    std::optional<bool> is_active(const std::string& title);
    // mutter on Wayland names windows by the order they came (0 the first)
    // and says in its log which has the keyboard; nothing elsewhere.
    std::optional<int> focused_window_number() const;
    // The class the window manager files the window under: X11's WM_CLASS
    // (instance and class, which must agree), Wayland's app_id.
    std::optional<std::string> application_id(const std::string& title);

    // What a user does through the window manager. Where it has no way to
    // (mutter without its shell cannot restore a minimised Wayland window),
    // the reason, and nothing is done.
    std::optional<std::string> cannot_minimise_and_restore() const;
    // Where a test cannot give a program a user's input (and so no token a
    // compositor would honour), the reason.
    std::optional<std::string> cannot_give_programs_input() const;
    // A key press into the active window, as a user types; false where
    // the test has no way to type (KWin keeps its fake input for programs
    // it trusts; see cannot_give_programs_input for mutter on Wayland).
    bool type_a_key();
    // What the window manager wrote.
    std::string log() const;
    void minimise(const std::string& title);
    void restore(const std::string& title);
    void close(const std::string& title);

    // GNOME Shell: runs JavaScript in the shell (its Eval, opened to the
    // test by the rig's own extension) and returns the value as JSON; nothing
    // where the shell refused or failed. Throws nothing.
    std::optional<std::string> gnome_eval(const std::string& script);
    // The windows titled `title`, as an expression of GNOME Shell's JavaScript.
    static std::string gnome_window(const std::string& title);

private:
    // An X server of the desktop's own, on which its window manager is alone.
    void start_own_x_server();
    void start_gnome_shell(const std::filesystem::path& runtime, bool x11);
    // KWin: runs a script and returns what it printed after `marker`.
    std::optional<std::string> kwin_query(const std::string& script_body);
    void kwin_do(const std::string& title, const std::string& statement);
    // mutter: a key chord through its remote-desktop session.
    void press_keys(std::initializer_list<unsigned> keysyms);

    desktop_kind kind_;
    std::filesystem::path dir_;
    x_display& x_;
    std::map<std::string, std::optional<std::string>> env_;
    std::optional<child_process> x_server_;
    std::unique_ptr<x_display> own_x_;
    std::optional<child_process> system_bus_, session_bus_;
    std::optional<child_process> compositor_;
    std::filesystem::path log_;
    GDBusConnection* bus_ = nullptr;
    std::string remote_session_;
    int scripts_ = 0;
};

}  // namespace vantle::testing
