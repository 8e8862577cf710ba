// The desktop interface's common part, and what its backends share.

#include "support/desktop.h"

#include <gio/gio.h>

#include <cstdio>
#include <stdexcept>

#include "support/desktop_backends.h"
#include "support/wait.h"

namespace vantle::testing {

std::string desktop_name(desktop_kind kind) {
    switch (kind) {
        case desktop_kind::openbox_x11:
            return "openbox_x11";
        case desktop_kind::mutter_x11:
            return "mutter_x11";
        case desktop_kind::mutter_wayland:
            return "mutter_wayland";
        case desktop_kind::kwin_wayland:
            return "kwin_wayland";
        case desktop_kind::gnome_shell:
            return "gnome_shell";
        case desktop_kind::gnome_shell_x11:
            return "gnome_shell_x11";
        case desktop_kind::weston:
            return "weston";
    }
    return "?";
}

std::unique_ptr<desktop> desktop::start(desktop_kind kind, const std::filesystem::path& dir, x_display& x) {
    switch (kind) {
        case desktop_kind::openbox_x11:
            return backends::start_openbox(dir, x);
        case desktop_kind::mutter_x11:
            return backends::start_mutter_x11(dir);
        case desktop_kind::mutter_wayland:
            return backends::start_mutter_wayland(dir);
        case desktop_kind::kwin_wayland:
            return backends::start_kwin_wayland(dir);
        case desktop_kind::gnome_shell:
            return backends::start_gnome_shell(dir, false);
        case desktop_kind::gnome_shell_x11:
            return backends::start_gnome_shell(dir, true);
        case desktop_kind::weston:
            return backends::start_weston(dir);
    }
    throw std::logic_error("no such desktop");
}

desktop::desktop(desktop_kind kind, const std::filesystem::path& dir)
    : kind_(kind), dir_(dir), log_(dir / (desktop_name(kind) + ".log")) {}

bool desktop::wayland() const {
    const auto display = env_.find("WAYLAND_DISPLAY");
    return display != env_.end() && display->second.has_value();
}

std::string desktop::log() const { return read_file(log_); }

x_display& desktop::x11() { throw std::logic_error(desktop_name(kind_) + " has no X server"); }

bool desktop::wait_for_window(const std::string& title, std::chrono::milliseconds at_most) {
    return wait_until(
        at_most, [&] { return windows_titled(title).value_or(0) > 0; }, std::chrono::milliseconds(50));
}

std::string desktop::gnome_window(const std::string& title) {
    return "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === " +
           backends::js_string(title) + ")";
}

namespace backends {

GVariant* call(GDBusConnection* bus, const char* destination, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path.c_str(), interface, method, parameters,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
        std::fprintf(stderr, "desktop: %s.%s: %s\n", interface, method, error->message);
        g_error_free(error);
    }
    return reply;
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name), "(b)");
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

GDBusConnection* session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        const std::string why = error ? error->message : "?";
        if (error) g_error_free(error);
        throw std::runtime_error("no session bus: " + why);
    }
    return bus;
}

std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

void expect_window_manager_offers_activation(x_display& x, const std::string& name) {
    if (!wait_until(std::chrono::seconds(5), [&] { return x.window_manager_offers("_NET_ACTIVE_WINDOW"); }))
        throw std::runtime_error(name +
                                 "'s _NET_SUPPORTED lacks _NET_ACTIVE_WINDOW: GTK would send no activation, "
                                 "and focus windows itself");
}

own_x_server::own_x_server(const std::filesystem::path& dir) {
    server.emplace(spawn_options{
        .argv = {"/usr/bin/Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"},
        .stderr_to = dir / "xvfb-desktop.log"});
    wait_until(
        std::chrono::seconds(10),
        [&] {
            try {
                x = std::make_unique<x_display>(display.c_str());
            } catch (const std::exception&) {}
            return x != nullptr;
        },
        std::chrono::milliseconds(50));
    if (!x) throw std::runtime_error("the desktop's X server did not start:\n" + read_file(dir / "xvfb-desktop.log"));
}

std::filesystem::path runtime_folder(const std::filesystem::path& dir) {
    const auto runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    return runtime;
}

}  // namespace backends
}  // namespace vantle::testing
