#pragma once

// What the desktops' backends share (desktop_*.cpp); not for tests.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/desktop.h"
#include "support/processes.h"
#include "support/x11.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace vantle::testing::backends {

inline constexpr const char* wayland_socket = "wayland-vantle";

// A method call on `bus`, its reply or nothing (and a line on standard error).
GVariant* call(GDBusConnection* bus, const char* destination, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type = nullptr);
bool name_has_owner(GDBusConnection* bus, const char* name);
// The test's session bus; throws where there is none.
GDBusConnection* session_bus();
// `text` as a JavaScript string literal.
std::string js_string(const std::string& text);
void write_file(const std::filesystem::path& path, const std::string& text);

// The root's _NET_SUPPORTED as GTK reads it; a manager that is still
// writing it gets a moment. Throws where it lacks _NET_ACTIVE_WINDOW.
void expect_window_manager_offers_activation(x_display& x, const std::string& name);

// An X server of the desktop's own, on which its window manager is alone:
// not the test's, where a manager that replaced the test's openbox would
// race openbox's cleanup of the root's properties.
struct own_x_server {
    explicit own_x_server(const std::filesystem::path& dir);
    const std::string display = ":8";
    std::optional<child_process> server;
    std::unique_ptr<x_display> x;
};

// A private runtime folder for a compositor and its programs.
std::filesystem::path runtime_folder(const std::filesystem::path& dir);

// The desktops, one function each.
std::unique_ptr<desktop> start_openbox(const std::filesystem::path& dir, x_display& x);
std::unique_ptr<desktop> start_mutter_x11(const std::filesystem::path& dir);
std::unique_ptr<desktop> start_mutter_wayland(const std::filesystem::path& dir);
std::unique_ptr<desktop> start_kwin_wayland(const std::filesystem::path& dir);
std::unique_ptr<desktop> start_gnome_shell(const std::filesystem::path& dir, bool x11);
std::unique_ptr<desktop> start_weston(const std::filesystem::path& dir);

// What every X11 desktop answers through EWMH and ICCCM on its X server.
class ewmh_desktop : public desktop {
public:
    x_display& x11() override { return x_; }
    std::optional<int> windows_titled(const std::string& title) override;
    std::optional<size2> inner_size(const std::string& title) override;
    std::optional<bool> is_minimised(const std::string& title) override;
    std::optional<bool> is_active(const std::string& title) override;
    std::optional<std::string> application_id(const std::string& title) override;
    void minimise(const std::string& title) override;
    // What a taskbar does: activate it, which un-minimises it.
    void restore(const std::string& title) override;
    void close(const std::string& title) override;
    // XTEST: the server's own input.
    bool type_a_key() override;

protected:
    ewmh_desktop(desktop_kind kind, const std::filesystem::path& dir, x_display& x);
    x_display& x_;
};

}  // namespace vantle::testing::backends
