#pragma once

// The desktops people run, for real-window tests, each the distribution's
// own window manager: openbox on the test's X server; mutter and GNOME
// Shell alone on an X server of their own (as a user has them, not
// replacing another); mutter, KWin, GNOME Shell and weston as Wayland
// compositors of their own. One interface, one backend each (desktop_*.cpp),
// each answering what a test asks in the way its window manager offers
// everybody: EWMH on X11; KWin's scripting, mutter's remote-desktop input
// and GNOME Shell's Eval over the session bus on Wayland. What a desktop
// cannot tell comes back as nothing; what it cannot do says why.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/processes.h"
#include "support/x11.h"

namespace vantle::testing {

enum class desktop_kind { openbox_x11, mutter_x11, mutter_wayland, kwin_wayland, gnome_shell, gnome_shell_x11, weston };

std::string desktop_name(desktop_kind kind);

class desktop {
public:
    // Starts the desktop (openbox is the test's own already) in `dir`,
    // whose files it may write; throws when it does not come up, or when
    // an X11 one does not say it offers what a desktop's programs rely on
    // (GTK sends no activation to a manager whose _NET_SUPPORTED lacks
    // _NET_ACTIVE_WINDOW).
    static std::unique_ptr<desktop> start(desktop_kind kind, const std::filesystem::path& dir, x_display& x);
    virtual ~desktop() = default;
    desktop(const desktop&) = delete;
    desktop& operator=(const desktop&) = delete;

    desktop_kind kind() const { return kind_; }
    bool wayland() const;
    // What a program started on this desktop has in its environment.
    std::map<std::string, std::optional<std::string>> env() const { return env_; }
    // What the window manager wrote.
    std::string log() const;
    // The X server of an X11 desktop, as its programs see it; throws on Wayland.
    virtual x_display& x11();

    // What the window manager knows of the window titled `title`.
    virtual std::optional<int> windows_titled(const std::string& title) = 0;
    virtual std::optional<size2> inner_size(const std::string& title) = 0;
    virtual std::optional<bool> is_minimised(const std::string& title) = 0;
    virtual std::optional<bool> is_active(const std::string& title) = 0;
    // The class the window manager files the window under: X11's WM_CLASS
    // (instance and class, which must agree), Wayland's app_id.
    virtual std::optional<std::string> application_id(const std::string& title) = 0;
    // Until the window titled `title` is managed; at once where the
    // desktop cannot tell (the caller watches the page).
    virtual bool wait_for_window(const std::string& title, std::chrono::milliseconds at_most);
    // mutter on Wayland names windows by the order they came (0 the first)
    // and says in its log which has the keyboard; nothing elsewhere.
    virtual std::optional<int> focused_window_number() const { return std::nullopt; }

    // What a user does through the window manager.
    virtual void minimise(const std::string& title) = 0;
    virtual void restore(const std::string& title) = 0;
    virtual void close(const std::string& title) = 0;
    // Where the desktop has no way to minimise and restore, the reason.
    virtual std::optional<std::string> cannot_minimise_and_restore() const { return std::nullopt; }
    // Where a test cannot give a program a user's input (and so no token a
    // compositor would honour), the reason.
    virtual std::optional<std::string> cannot_give_programs_input() const { return std::nullopt; }
    // A key press into the active window, as a user types; false where the
    // test has no way to type.
    virtual bool type_a_key() { return false; }

    // GNOME Shell: runs JavaScript in the shell (its Eval, opened to the
    // test by the rig's own extension) and returns the value as JSON;
    // nothing where the shell refused or failed, or elsewhere.
    virtual std::optional<std::string> gnome_eval(const std::string&) { return std::nullopt; }
    // The windows titled `title`, as an expression of GNOME Shell's JavaScript.
    static std::string gnome_window(const std::string& title);

protected:
    desktop(desktop_kind kind, const std::filesystem::path& dir);

    desktop_kind kind_;
    std::filesystem::path dir_;
    std::filesystem::path log_;
    std::map<std::string, std::optional<std::string>> env_;
};

}  // namespace vantle::testing
