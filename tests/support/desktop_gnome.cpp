// GNOME Shell, on Wayland and alone on an X server of its own, each with a
// session and a system bus of its own. What a GNOME user does goes through
// the shell on both (its Eval, which the rig's own extension opens to the
// test); on X11 the window's facts are read from the X server as well.

// gtest (through the fixture) before Xlib, whose macros it would trip over.
#include "support/shell_fixture.h"

#include <gio/gio.h>
#include <sys/mount.h>

#include <stdexcept>

#include "support/desktop_backends.h"
#include "support/wait.h"

namespace vantle::testing::backends {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Eval and the window list are closed to other programs since GNOME 41,
// and 43 has no switch for it: the rig's own extension opens them.
constexpr const char* rig_extension = "vantle-test-rig@vantle.dev";
constexpr const char* rig_extension_script =
    "// Opens GNOME Shell's Eval to the test that started this shell.\n"
    "function init() {}\n"
    "function enable() { global.context.unsafe_mode = true; }\n"
    "function disable() { global.context.unsafe_mode = false; }\n";

// A system bus of the desktop's own, with nothing on it: GNOME Shell will
// not run without one, and must not meet the machine's.
constexpr const char* private_system_bus_config =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>system</type><listen>unix:path=@PATH@</listen><auth>EXTERNAL</auth>\n"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

// The running GNOME Shell and its buses, and what a user does through it.
class gnome_session {
public:
    // `display`: the X server it manages, or nothing for Wayland.
    gnome_session(const fs::path& dir, const fs::path& log, const std::optional<std::string>& display) {
        const fs::path home = dir / "gnome-home";
        const fs::path data = home / ".local/share", config = home / ".config";
        const fs::path runtime = runtime_folder(dir);
        write_file(data / "gnome-shell/extensions" / rig_extension / "metadata.json",
                   std::string("{\"uuid\": \"") + rig_extension +
                       "\", \"name\": \"vantle test rig\", \"description\": \"Opens Eval to the tests.\", "
                       "\"shell-version\": [\"43\"]}\n");
        write_file(data / "gnome-shell/extensions" / rig_extension / "extension.js", rig_extension_script);
        // GSettings from a key file: no dconf service to start, nothing shared.
        write_file(config / "glib-2.0/settings/keyfile", std::string("[org/gnome/shell]\nenabled-extensions=['") +
                                                             rig_extension +
                                                             "']\nwelcome-dialog-last-shown-version='999'\n");
        // The shell's desktop entry, as a package installs it, so that GNOME
        // matches the window to it and launches it as it launches programs.
        {
            std::string entry = read_file(VANTLE_DESKTOP_ENTRY);
            const auto exec = entry.find("\nExec=");
            if (exec == std::string::npos) throw std::runtime_error("the desktop entry has no Exec line");
            const auto end = entry.find('\n', exec + 1);
            entry.replace(exec, end - exec, "\nExec=" + shell_binary.string());
            write_file(data / "applications" / (std::string(VANTLE_IDENTIFIER) + ".desktop"), entry);
        }

        // GNOME Shell asks logind for the session when it sees systemd; this
        // desktop has neither, as on a machine without systemd. The mount
        // stays in the test's own namespace.
        if (fs::exists("/run/systemd") && ::mount("tmpfs", "/run/systemd", "tmpfs", 0, nullptr) != 0)
            throw std::runtime_error("cannot hide /run/systemd from GNOME Shell");

        const fs::path system_socket = dir / "system_bus", session_socket = dir / "session_bus";
        std::string system_config = private_system_bus_config;
        system_config.replace(system_config.find("@PATH@"), 6, system_socket.string());
        write_file(dir / "system-bus.conf", system_config);
        env_ = {
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", config.string()},
            {"XDG_DATA_HOME", data.string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_CURRENT_DESKTOP", "GNOME"},
            {"XDG_SESSION_TYPE", display ? "x11" : "wayland"},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"DISPLAY", display},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + session_socket.string()},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + system_socket.string()},
        };
        system_bus_.emplace(spawn_options{.argv = {"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                                                   "--config-file=" + (dir / "system-bus.conf").string()},
                                          .stderr_to = dir / "system-bus.log"});
        // The session's own bus, started with the session's environment, as
        // a desktop session starts it: what it starts (the accessibility bus)
        // lives in this session.
        session_bus_.emplace(spawn_options{.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                    "--address=unix:path=" + session_socket.string()},
                                           .env = env_,
                                           .stderr_to = dir / "session-bus.log"});
        if (!wait_until(
                10s, [&] { return fs::exists(system_socket) && fs::exists(session_socket); }, 50ms))
            throw std::runtime_error("GNOME Shell's buses did not start:\n" + read_file(dir / "system-bus.log") +
                                     read_file(dir / "session-bus.log"));
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            ("unix:path=" + session_socket.string()).c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) {
            const std::string why = error ? error->message : "?";
            if (error) g_error_free(error);
            throw std::runtime_error("cannot reach GNOME Shell's session bus: " + why);
        }

        shell_.emplace(spawn_options{
            .argv = display
                        ? std::vector<std::string>{"/usr/bin/gnome-shell", "--x11", "--sm-disable"}
                        : std::vector<std::string>{"/usr/bin/gnome-shell", "--headless", "--wayland",
                                                   "--virtual-monitor", "1600x1200",
                                                   "--wayland-display=" + std::string(wayland_socket), "--sm-disable"},
            .env = env_,
            .stderr_to = log});
        // Up once its Eval answers (the rig's extension is on) and its start-up
        // animation is over: that animation ends in the Overview, which a user
        // leaves at once; a hide asked for before it ends is undone by it.
        if (!wait_until(
                60s, [&] { return eval("Main.layoutManager._startingUp === false") == "true"; }, 50ms))
            throw std::runtime_error("GNOME Shell did not come up:\n" + read_file(log));
        if (!wait_until(
                10s,
                [&] {
                    return eval("Main.overview.hide(); !Main.overview.visible && !Main.overview.animationInProgress") ==
                           "true";
                },
                50ms))
            throw std::runtime_error("GNOME Shell stayed in its Overview");
    }
    ~gnome_session() {
        if (bus_) g_object_unref(bus_);
    }

    // What the session's programs have in their environment: the test's
    // programs keep their own home, settings and system bus.
    std::map<std::string, std::optional<std::string>> program_env() const {
        auto env = env_;
        for (const char* own :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "GSETTINGS_BACKEND", "DBUS_SYSTEM_BUS_ADDRESS"})
            env.erase(own);
        if (!env["DISPLAY"]) env["WAYLAND_DISPLAY"] = wayland_socket;
        return env;
    }

    std::optional<std::string> eval(const std::string& script) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                        g_variant_new("(s)", script.c_str()), G_VARIANT_TYPE("(bs)"),
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error) g_error_free(error);
        if (!reply) return std::nullopt;
        gboolean ok = FALSE;
        const gchar* value = nullptr;
        g_variant_get(reply, "(b&s)", &ok, &value);
        std::optional<std::string> out;
        if (ok) out = value;
        g_variant_unref(reply);
        return out;
    }

    void minimise(const std::string& title) { eval(desktop::gnome_window(title) + ".forEach(w => w.minimize())"); }
    // What a click on it in the dash or the Overview does.
    void restore(const std::string& title) {
        eval(desktop::gnome_window(title) + ".forEach(w => imports.ui.main.activateWindow(w))");
    }
    void close(const std::string& title) {
        eval(desktop::gnome_window(title) + ".forEach(w => w.delete(global.display.get_current_time_roundtrip()))");
    }

private:
    std::map<std::string, std::optional<std::string>> env_;
    std::optional<child_process> system_bus_, session_bus_, shell_;
    GDBusConnection* bus_ = nullptr;
};

class gnome_shell_wayland : public desktop {
public:
    explicit gnome_shell_wayland(const fs::path& dir)
        : desktop(desktop_kind::gnome_shell, dir), session_(dir, log_, std::nullopt) {
        env_ = session_.program_env();
    }

    std::optional<int> windows_titled(const std::string& title) override {
        const auto answer = session_.eval(gnome_window(title) + ".length");
        if (!answer) return std::nullopt;
        return std::stoi(*answer);
    }
    std::optional<size2> inner_size(const std::string&) override { return std::nullopt; }
    std::optional<bool> is_minimised(const std::string& title) override {
        return flag(gnome_window(title) + ".map(w => w.minimized)[0]");
    }
    std::optional<bool> is_active(const std::string& title) override {
        return flag(gnome_window(title) + ".map(w => w === global.display.focus_window)[0]");
    }
    // GNOME files a window under the desktop entry its app_id names: the
    // one whose name and icon the dock and the switcher show.
    std::optional<std::string> application_id(const std::string& title) override {
        const auto answer =
            session_.eval("imports.gi.Shell.WindowTracker.get_default().get_window_app(" + gnome_window(title) +
                          "[0]).get_id() + ' ' + " + gnome_window(title) + "[0].get_wm_class()");
        if (!answer || answer->size() < 2) return std::nullopt;
        const std::string both = answer->substr(1, answer->size() - 2);  // a JSON string
        const auto space = both.find(' ');
        const std::string entry = both.substr(0, space), app_id = both.substr(space + 1);
        if (entry != app_id + ".desktop") return entry + "/" + app_id;
        return app_id;
    }
    void minimise(const std::string& title) override { session_.minimise(title); }
    void restore(const std::string& title) override { session_.restore(title); }
    void close(const std::string& title) override { session_.close(title); }
    std::optional<std::string> cannot_give_programs_input() const override {
        return "headless GNOME Shell 43 takes remote-desktop keys for its own shortcuts but hands none to the focused "
               "program, so no launcher here has a key press to ask a token for (its own launching is tested on "
               "its own)";
    }
    std::optional<std::string> gnome_eval(const std::string& script) override { return session_.eval(script); }

private:
    std::optional<bool> flag(const std::string& script) {
        const auto answer = session_.eval(script);
        if (!answer || answer->empty()) return std::nullopt;
        return *answer == "true";
    }
    gnome_session session_;
};

class gnome_shell_x11 : public ewmh_desktop {
public:
    gnome_shell_x11(std::unique_ptr<own_x_server> server, const fs::path& dir)
        : ewmh_desktop(desktop_kind::gnome_shell_x11, dir, *server->x),
          server_(std::move(server)),
          session_(dir, log_, server_->display) {
        env_ = session_.program_env();
        expect_window_manager_offers_activation(x_, "GNOME Shell");
    }
    void minimise(const std::string& title) override { session_.minimise(title); }
    void restore(const std::string& title) override { session_.restore(title); }
    void close(const std::string& title) override { session_.close(title); }
    std::optional<std::string> gnome_eval(const std::string& script) override { return session_.eval(script); }

private:
    std::unique_ptr<own_x_server> server_;
    gnome_session session_;
};

}  // namespace

std::unique_ptr<desktop> start_gnome_shell(const std::filesystem::path& dir, bool x11) {
    if (x11) return std::make_unique<gnome_shell_x11>(std::make_unique<own_x_server>(dir), dir);
    return std::make_unique<gnome_shell_wayland>(dir);
}

}  // namespace vantle::testing::backends
