// The X11 desktops: openbox on the test's own X server, mutter alone on an
// X server of its own. Both answer through EWMH.

#include <cstdlib>
#include <stdexcept>

#include "support/desktop_backends.h"
#include "support/wait.h"

namespace vantle::testing::backends {

ewmh_desktop::ewmh_desktop(desktop_kind kind, const std::filesystem::path& dir, x_display& x)
    : desktop(kind, dir), x_(x) {}

// No match counts as 0 here, while the queries below answer nullopt when no window bears the
// title.
std::optional<int> ewmh_desktop::windows_titled(const std::string& title) {
    return static_cast<int>(x_.windows_titled(title).size());
}

std::optional<size2> ewmh_desktop::inner_size(const std::string& title) {
    const auto w = x_.windows_titled(title);
    if (w.empty()) return std::nullopt;
    // When several windows share the title, the first one listed stands for them all; the two
    // queries below choose the same way.
    return x_.inner_size(w.front());
}

std::optional<bool> ewmh_desktop::is_minimised(const std::string& title) {
    const auto w = x_.windows_titled(title);
    if (w.empty()) return std::nullopt;
    return x_.is_minimised(w.front());
}

std::optional<bool> ewmh_desktop::is_active(const std::string& title) {
    const auto w = x_.windows_titled(title);
    if (w.empty()) return std::nullopt;
    // Another window with the same title may be the active one, and the answer is then still
    // false.
    return x_.active_window() == w.front();
}

std::optional<std::string> ewmh_desktop::application_id(const std::string& title) {
    const auto w = x_.windows_titled(title);
    if (w.empty()) return std::nullopt;
    const auto [instance, klass] = x_.wm_class(w.front());
    // Instance "foo" with class "Foo" gives "foo/Foo"; "foo" for both gives plain "foo".
    if (instance != klass) return instance + "/" + klass;
    return instance;
}

void ewmh_desktop::minimise(const std::string& title) {
    for (const Window w : x_.windows_titled(title)) x_.minimise(w);
}

void ewmh_desktop::restore(const std::string& title) {
    // Restoring is done by activating, one window after another, so the last one listed is
    // activated last.
    for (const Window w : x_.windows_titled(title)) x_.activate(w);
}

void ewmh_desktop::close(const std::string& title) {
    for (const Window w : x_.windows_titled(title)) x_.close(w);
}

bool ewmh_desktop::type_a_key() {
    const auto display = env_.find("DISPLAY");
    // An env_ entry can be absent or hold nullopt; either way there is no prefix and xdotool
    // inherits the test's own DISPLAY. With ":5" the shell runs "DISPLAY=:5 xdotool key a".
    const std::string on = display != env_.end() && display->second ? "DISPLAY=" + *display->second + " " : "";
    return std::system((on + "xdotool key a").c_str()) == 0;
}

namespace {

class openbox : public ewmh_desktop {
public:
    openbox(const std::filesystem::path& dir, x_display& x) : ewmh_desktop(desktop_kind::openbox_x11, dir, x) {
        // Nothing is launched here: the display handed in is only checked.
        expect_window_manager_offers_activation(x_, "openbox");
    }
};

class mutter_x11 : public ewmh_desktop {
public:
    // The base is initialised first, so it takes the display from server before the pointer is
    // moved into server_. The move hands on ownership and leaves the display object where it is.
    explicit mutter_x11(std::unique_ptr<own_x_server> server, const std::filesystem::path& dir)
        : ewmh_desktop(desktop_kind::mutter_x11, dir, *server->x), server_(std::move(server)) {
        env_ = {{"DISPLAY", server_->display}, {"WAYLAND_DISPLAY", std::nullopt}};
        // The copy gains variables meant for mutter alone; env_ keeps just the display settings,
        // which type_a_key() reads.
        auto env = env_;
        env["XDG_RUNTIME_DIR"] = runtime_folder(dir).string();
        env["MUTTER_DEBUG"] = "focus";
        mutter_.emplace(
            spawn_options{.argv = {"/usr/bin/mutter", "--x11", "--sm-disable"}, .env = env, .stderr_to = log_});
        const bool up = wait_until(
            std::chrono::seconds(20),
            [&] {
                const std::string name = x_.window_manager_name();
                return name == "Mutter (Muffin)" || name == "Mutter";
            },
            std::chrono::milliseconds(50));
        // Throwing from here destroys the members already built, so mutter is killed and its
        // server released.
        if (!up) throw std::runtime_error("mutter did not manage its X server:\n" + log());
        expect_window_manager_offers_activation(x_, "mutter");
    }

private:
    // Declared before mutter_, hence destroyed after it: mutter goes while its X server still
    // exists.
    std::unique_ptr<own_x_server> server_;
    std::optional<child_process> mutter_;
};

}  // namespace

std::unique_ptr<desktop> start_openbox(const std::filesystem::path& dir, x_display& x) {
    return std::make_unique<openbox>(dir, x);
}

std::unique_ptr<desktop> start_mutter_x11(const std::filesystem::path& dir) {
    return std::make_unique<mutter_x11>(std::make_unique<own_x_server>(dir), dir);
}

}  // namespace vantle::testing::backends
