// gtest before Xlib, whose macros it would trip over.
#include "support/shell_fixture.h"
#include "support/desktop.h"

#include <gio/gio.h>
#include <sys/mount.h>

#include <regex>
#include <stdexcept>
#include <thread>

namespace vantle::testing {
namespace {

constexpr const char* wayland_socket = "wayland-vantle";

bool wait_until(std::chrono::milliseconds at_most, const auto& condition) {
    const auto until = std::chrono::steady_clock::now() + at_most;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

GVariant* call(GDBusConnection* bus, const char* destination, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type = nullptr) {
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
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name), "(b)");
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The root's _NET_SUPPORTED as GTK reads it; a manager that is still
// writing it gets a moment.
void expect_window_manager_offers_activation(x_display& x, const std::string& name) {
    if (!wait_until(5s, [&] { return x.window_manager_offers("_NET_ACTIVE_WINDOW"); }))
        throw std::runtime_error(name + "'s _NET_SUPPORTED lacks _NET_ACTIVE_WINDOW: GTK would send no activation, "
                                        "and focus windows itself");
}

}  // namespace

std::string desktop_name(desktop_kind kind) {
    switch (kind) {
        case desktop_kind::openbox_x11: return "openbox_x11";
        case desktop_kind::mutter_x11: return "mutter_x11";
        case desktop_kind::mutter_wayland: return "mutter_wayland";
        case desktop_kind::kwin_wayland: return "kwin_wayland";
        case desktop_kind::gnome_shell: return "gnome_shell";
        case desktop_kind::gnome_shell_x11: return "gnome_shell_x11";
    }
    return "?";
}

desktop::desktop(desktop_kind kind, const std::filesystem::path& dir, x_display& x)
    : kind_(kind), dir_(dir), x_(x), log_(dir / (desktop_name(kind) + ".log")) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        const std::string why = error ? error->message : "?";
        if (error) g_error_free(error);
        throw std::runtime_error("no session bus: " + why);
    }
    const auto runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    switch (kind) {
        case desktop_kind::openbox_x11:
            expect_window_manager_offers_activation(x_, "openbox");
            return;
        case desktop_kind::mutter_x11: {
            start_own_x_server();
            auto env = env_;
            env["XDG_RUNTIME_DIR"] = runtime.string();
            env["MUTTER_DEBUG"] = "focus";
            compositor_.emplace(spawn_options{
                .argv = {"/usr/bin/mutter", "--x11", "--sm-disable"}, .env = env, .stderr_to = log_});
            const bool up = wait_until(20s, [&] {
                const std::string name = own_x_->window_manager_name();
                return name == "Mutter (Muffin)" || name == "Mutter";
            });
            if (!up) throw std::runtime_error("mutter did not manage its X server:\n" + read_file(log_));
            expect_window_manager_offers_activation(*own_x_, "mutter");
            return;
        }
        case desktop_kind::gnome_shell:
            start_gnome_shell(runtime, false);
            return;
        case desktop_kind::gnome_shell_x11:
            start_own_x_server();
            start_gnome_shell(runtime, true);
            expect_window_manager_offers_activation(*own_x_, "GNOME Shell");
            return;
        case desktop_kind::mutter_wayland:
        case desktop_kind::kwin_wayland: break;
    }

    env_ = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", wayland_socket}, {"XDG_RUNTIME_DIR", runtime.string()}};
    const char* service = nullptr;
    if (kind == desktop_kind::mutter_wayland) {
        auto env = env_;
        env["MUTTER_DEBUG"] = "focus";  // its log says which window has the focus, and why
        compositor_.emplace(spawn_options{
            .argv = {"/usr/bin/mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1600x1200",
                     "--wayland-display", wayland_socket},
            .env = env,
            .stderr_to = log_});
        service = "org.gnome.Mutter.RemoteDesktop";
    } else {
        // Debian's kwin_wayland carries a file capability, which the kernel
        // refuses to honour for root inside a user's namespaces; a copy
        // without it runs.
        const auto kwin = copy_executable("/usr/bin/kwin_wayland", dir / "kwin_wayland");
        auto env = env_;
        env["QT_LOGGING_RULES"] = "kwin_scripting.debug=true";
        env["KWIN_XKB_DEFAULT_KEYMAP"] = "true";
        compositor_.emplace(spawn_options{
            .argv = {kwin.string(), "--virtual", "--width", "1600", "--height", "1200", "--socket", wayland_socket},
            .env = env,
            .stderr_to = log_});
        service = "org.kde.KWin";
    }
    const bool up = wait_until(30s, [&] {
        return std::filesystem::exists(runtime / wayland_socket) && name_has_owner(bus_, service);
    });
    if (!up) throw std::runtime_error(desktop_name(kind) + " did not come up:\n" + read_file(log_));

    if (kind == desktop_kind::mutter_wayland) {
        GVariant* reply = call(bus_, service, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                               "CreateSession", nullptr, "(o)");
        if (!reply) throw std::runtime_error("mutter gave no remote-desktop session");
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        remote_session_ = path;
        g_variant_unref(reply);
        reply = call(bus_, service, remote_session_, "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr);
        if (!reply) throw std::runtime_error("mutter's remote-desktop session did not start");
        g_variant_unref(reply);
    }
}

namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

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

}  // namespace

void desktop::start_own_x_server() {
    // Not the test's own server: a window manager that replaced the test's
    // openbox would race openbox's cleanup of the root's properties.
    const std::string display = ":8";
    x_server_.emplace(spawn_options{
        .argv = {"/usr/bin/Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"},
        .stderr_to = dir_ / "xvfb-desktop.log"});
    wait_until(10s, [&] {
        try {
            own_x_ = std::make_unique<x_display>(display.c_str());
        } catch (const std::exception&) {
        }
        return own_x_ != nullptr;
    });
    if (!own_x_) throw std::runtime_error("the desktop's X server did not start:\n" + read_file(dir_ / "xvfb-desktop.log"));
    env_ = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}};
}

void desktop::start_gnome_shell(const std::filesystem::path& runtime, bool x11) {
    namespace fs = std::filesystem;
    const fs::path home = dir_ / "gnome-home";
    const fs::path data = home / ".local/share", config = home / ".config";
    write_file(data / "gnome-shell/extensions" / rig_extension / "metadata.json",
               std::string("{\"uuid\": \"") + rig_extension +
                   "\", \"name\": \"vantle test rig\", \"description\": \"Opens Eval to the tests.\", "
                   "\"shell-version\": [\"43\"]}\n");
    write_file(data / "gnome-shell/extensions" / rig_extension / "extension.js", rig_extension_script);
    // GSettings from a key file: no dconf service to start, nothing shared.
    write_file(config / "glib-2.0/settings/keyfile",
               std::string("[org/gnome/shell]\nenabled-extensions=['") + rig_extension +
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
    // desktop has neither, as on a machine without systemd. The mount stays
    // in the test's own namespace.
    if (fs::exists("/run/systemd") && ::mount("tmpfs", "/run/systemd", "tmpfs", 0, nullptr) != 0)
        throw std::runtime_error("cannot hide /run/systemd from GNOME Shell");

    const fs::path system_socket = dir_ / "system_bus", session_socket = dir_ / "session_bus";
    std::string system_config = private_system_bus_config;
    system_config.replace(system_config.find("@PATH@"), 6, system_socket.string());
    write_file(dir_ / "system-bus.conf", system_config);
    const std::map<std::string, std::optional<std::string>> session_env = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", config.string()},
        {"XDG_DATA_HOME", data.string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"XDG_SESSION_TYPE", x11 ? "x11" : "wayland"},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"DISPLAY", x11 ? env_["DISPLAY"] : std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + session_socket.string()},
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + system_socket.string()},
    };
    system_bus_.emplace(spawn_options{
        .argv = {"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir_ / "system-bus.conf").string()},
        .stderr_to = dir_ / "system-bus.log"});
    // The session's own bus, started with the session's environment, as a
    // desktop session starts it: what it starts (the accessibility bus)
    // lives in this session.
    session_bus_.emplace(spawn_options{
        .argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                 "--address=unix:path=" + session_socket.string()},
        .env = session_env,
        .stderr_to = dir_ / "session-bus.log"});
    if (!wait_until(10s, [&] { return fs::exists(system_socket) && fs::exists(session_socket); }))
        throw std::runtime_error("GNOME Shell's buses did not start:\n" + read_file(dir_ / "system-bus.log") +
                                 read_file(dir_ / "session-bus.log"));
    GError* error = nullptr;
    GDBusConnection* session = g_dbus_connection_new_for_address_sync(
        ("unix:path=" + session_socket.string()).c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!session) {
        const std::string why = error ? error->message : "?";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot reach GNOME Shell's session bus: " + why);
    }
    g_object_unref(bus_);
    bus_ = session;

    compositor_.emplace(spawn_options{
        .argv = x11 ? std::vector<std::string>{"/usr/bin/gnome-shell", "--x11", "--sm-disable"}
                    : std::vector<std::string>{"/usr/bin/gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                               "1600x1200", "--wayland-display=" + std::string(wayland_socket),
                                               "--sm-disable"},
        .env = session_env,
        .stderr_to = log_});
    env_ = session_env;
    env_.erase("HOME");  // the test's programs keep their own
    env_.erase("XDG_CONFIG_HOME");
    env_.erase("XDG_DATA_HOME");
    env_.erase("GSETTINGS_BACKEND");
    env_.erase("DBUS_SYSTEM_BUS_ADDRESS");
    if (!x11) env_["WAYLAND_DISPLAY"] = wayland_socket;
    // Up once its Eval answers (the rig's extension is on); it starts in
    // the Overview, which a user leaves at once.
    if (!wait_until(60s, [&] { return gnome_eval("Main.overview.hide(); true") == "true"; }))
        throw std::runtime_error("GNOME Shell did not come up:\n" + read_file(log_));
    if (!wait_until(10s, [&] { return gnome_eval("Main.overview.visible") == "false"; }))
        throw std::runtime_error("GNOME Shell stayed in its Overview");
}

std::optional<std::string> desktop::gnome_eval(const std::string& script) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                                  "Eval", g_variant_new("(s)", script.c_str()),
                                                  G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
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

std::string desktop::gnome_window(const std::string& title) {
    return "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === " + js_string(title) +
           ")";
}

desktop::~desktop() {
    if (!remote_session_.empty()) {
        if (GVariant* reply = call(bus_, "org.gnome.Mutter.RemoteDesktop", remote_session_,
                                   "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr))
            g_variant_unref(reply);
    }
    if (bus_) g_object_unref(bus_);
}

std::optional<std::string> desktop::kwin_query(const std::string& script_body) {
    const std::string marker = "vantle-query-" + std::to_string(++scripts_);
    const auto script = dir_ / (marker + ".js");
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        if (!f) return std::nullopt;
        const std::string text = "(function(){var out=(function(){" + script_body + "})();print(" +
                                 js_string(marker + " ") + "+JSON.stringify(out));})();\n";
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    GVariant* reply = call(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                           g_variant_new("(ss)", script.c_str(), marker.c_str()), "(i)");
    if (!reply) return std::nullopt;
    gint32 id = -1;
    g_variant_get(reply, "(i)", &id);
    g_variant_unref(reply);
    if (GVariant* ran = call(bus_, "org.kde.KWin", "/" + std::to_string(id), "org.kde.kwin.Script", "run", nullptr))
        g_variant_unref(ran);
    std::optional<std::string> answer;
    const std::string needle = "js: " + marker + " ";
    wait_until(5s, [&] {
        const std::string log = read_file(log_);
        const auto at = log.find(needle);
        if (at == std::string::npos) return false;
        const auto start = at + needle.size();
        answer = log.substr(start, log.find('\n', start) - start);
        return true;
    });
    if (GVariant* gone = call(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                              g_variant_new("(s)", marker.c_str())))
        g_variant_unref(gone);
    return answer;
}

void desktop::kwin_do(const std::string& title, const std::string& statement) {
    kwin_query("var cs=workspace.clientList();for(var i=0;i<cs.length;i++){var c=cs[i];if(c.caption===" +
               js_string(title) + "){" + statement + ";}}return true;");
}

void desktop::press_keys(std::initializer_list<unsigned> keysyms) {
    const auto key = [&](unsigned keysym, bool pressed) {
        if (GVariant* r = call(bus_, "org.gnome.Mutter.RemoteDesktop", remote_session_,
                               "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                               g_variant_new("(ub)", keysym, pressed)))
            g_variant_unref(r);
    };
    for (const unsigned k : keysyms) key(k, true);
    for (auto k = std::rbegin(keysyms); k != std::rend(keysyms); ++k) key(*k, false);
}

namespace {

// One window's facts as the KWin script below prints them.
constexpr const char* kwin_window_facts =
    "var out=[];var cs=workspace.clientList();for(var i=0;i<cs.length;i++){var c=cs[i];"
    "if(c.caption!==TITLE)continue;var g=c.bufferGeometry;"
    "out.push({w:Math.round(g.width),h:Math.round(g.height),minimised:c.minimized,"
    "active:workspace.activeClient===c,cls:c.resourceClass,desktop:c.desktopFileName});}return out;";

std::string facts_script(const std::string& title) {
    return std::regex_replace(kwin_window_facts, std::regex("TITLE"), js_string(title));
}

// The first value of "key": in the script's JSON answer.
std::optional<std::string> json_value(const std::string& json, const std::string& key) {
    const std::regex pattern("\"" + key + "\":(\"([^\"]*)\"|[^,}]*)");
    std::smatch m;
    if (!std::regex_search(json, m, pattern)) return std::nullopt;
    return m[2].matched ? m[2].str() : m[1].str();
}

}  // namespace

bool desktop::wait_for_window(const std::string& title, std::chrono::milliseconds at_most) {
    if (kind_ == desktop_kind::mutter_wayland) return true;  // it cannot tell; the caller watches the page
    return wait_until(at_most, [&] { return windows_titled(title).value_or(0) > 0; });
}

std::optional<int> desktop::windows_titled(const std::string& title) {
    switch (kind_) {
        case desktop_kind::openbox_x11:
        case desktop_kind::mutter_x11:
        case desktop_kind::gnome_shell_x11: return static_cast<int>(x11().windows_titled(title).size());
        case desktop_kind::mutter_wayland: return std::nullopt;
        case desktop_kind::gnome_shell: {
            const auto answer = gnome_eval(gnome_window(title) + ".length");
            if (!answer) return std::nullopt;
            return std::stoi(*answer);
        }
        case desktop_kind::kwin_wayland: {
            const auto answer = kwin_query(facts_script(title));
            if (!answer) return std::nullopt;
            int count = 0;
            for (size_t at = answer->find("\"w\":"); at != std::string::npos; at = answer->find("\"w\":", at + 1))
                ++count;
            return count;
        }
    }
    return std::nullopt;
}

std::optional<size2> desktop::inner_size(const std::string& title) {
    if (!wayland()) {
        const auto w = x11().windows_titled(title);
        if (w.empty()) return std::nullopt;
        return x11().inner_size(w.front());
    }
    if (kind_ != desktop_kind::kwin_wayland) return std::nullopt;
    const auto answer = kwin_query(facts_script(title));
    if (!answer) return std::nullopt;
    const auto w = json_value(*answer, "w"), h = json_value(*answer, "h");
    if (!w || !h) return std::nullopt;
    return size2{std::stoi(*w), std::stoi(*h)};
}

std::optional<bool> desktop::is_minimised(const std::string& title) {
    if (kind_ == desktop_kind::gnome_shell) {
        const auto answer = gnome_eval(gnome_window(title) + ".map(w => w.minimized)[0]");
        if (!answer || answer->empty()) return std::nullopt;
        return *answer == "true";
    }
    if (!wayland()) {
        const auto w = x11().windows_titled(title);
        if (w.empty()) return std::nullopt;
        return x11().is_minimised(w.front());
    }
    if (kind_ != desktop_kind::kwin_wayland) return std::nullopt;
    const auto answer = kwin_query(facts_script(title));
    const auto value = answer ? json_value(*answer, "minimised") : std::nullopt;
    if (!value) return std::nullopt;
    return *value == "true";
}

std::optional<bool> desktop::is_active(const std::string& title) {
    if (kind_ == desktop_kind::gnome_shell) {
        const auto answer = gnome_eval(gnome_window(title) + ".map(w => w === global.display.focus_window)[0]");
        if (!answer || answer->empty()) return std::nullopt;
        return *answer == "true";
    }
    if (!wayland()) {
        const auto w = x11().windows_titled(title);
        if (w.empty()) return std::nullopt;
        return x11().active_window() == w.front();
    }
    if (kind_ != desktop_kind::kwin_wayland) return std::nullopt;
    const auto answer = kwin_query(facts_script(title));
    const auto value = answer ? json_value(*answer, "active") : std::nullopt;
    if (!value) return std::nullopt;
    return *value == "true";
}

std::optional<std::string> desktop::application_id(const std::string& title) {
    if (kind_ == desktop_kind::gnome_shell) {
        // GNOME files a window under the desktop entry its app_id names:
        // the one whose name and icon the dock and the switcher show.
        const auto answer = gnome_eval(
            "imports.gi.Shell.WindowTracker.get_default().get_window_app(" + gnome_window(title) +
            "[0]).get_id() + ' ' + " + gnome_window(title) + "[0].get_wm_class()");
        if (!answer || answer->size() < 2) return std::nullopt;
        const std::string both = answer->substr(1, answer->size() - 2);  // a JSON string
        const auto space = both.find(' ');
        const std::string entry = both.substr(0, space), app_id = both.substr(space + 1);
        if (entry != app_id + ".desktop") return entry + "/" + app_id;
        return app_id;
    }
    if (!wayland()) {
        const auto w = x11().windows_titled(title);
        if (w.empty()) return std::nullopt;
        const auto [instance, klass] = x11().wm_class(w.front());
        if (instance != klass) return instance + "/" + klass;
        return instance;
    }
    if (kind_ != desktop_kind::kwin_wayland) return std::nullopt;
    // KWin files a Wayland window under its app_id, and looks its desktop
    // entry up by it.
    const auto answer = kwin_query(facts_script(title));
    const auto klass = answer ? json_value(*answer, "cls") : std::nullopt;
    const auto entry = answer ? json_value(*answer, "desktop") : std::nullopt;
    if (!klass || !entry) return std::nullopt;
    if (*klass != *entry) return *klass + "/" + *entry;
    return klass;
}

std::optional<std::string> desktop::cannot_minimise_and_restore() const {
    if (kind_ == desktop_kind::mutter_wayland)
        return "mutter without its shell has no way to give a minimised Wayland window back (the shell's "
               "overview and dash do that), and xdg-shell tells the client nothing of it";
    return std::nullopt;
}

bool desktop::type_a_key() {
    switch (kind_) {
        case desktop_kind::openbox_x11:
        case desktop_kind::mutter_x11:
        case desktop_kind::gnome_shell_x11: {
            // XTEST: the server's own input.
            const auto display = env_.find("DISPLAY");
            const std::string on = display != env_.end() && display->second ? "DISPLAY=" + *display->second + " " : "";
            return std::system((on + "xdotool key a").c_str()) == 0;
        }
        case desktop_kind::mutter_wayland:
        case desktop_kind::kwin_wayland:
        case desktop_kind::gnome_shell: return false;
    }
    return false;
}

std::string desktop::log() const { return read_file(log_); }

std::optional<int> desktop::focused_window_number() const {
    if (kind_ != desktop_kind::mutter_wayland) return std::nullopt;
    const std::string text = log();
    const auto at = text.rfind("Focus --> ");
    if (at == std::string::npos || text.compare(at + 10, 1, "W") != 0) return std::nullopt;
    return std::atoi(text.c_str() + at + 11);
}

std::optional<std::string> desktop::cannot_give_programs_input() const {
    if (kind_ == desktop_kind::mutter_wayland || kind_ == desktop_kind::gnome_shell)
        return "headless mutter 43 takes remote-desktop keys for its own shortcuts but hands none to the focused "
               "program, so no launcher here has a key press to ask a token for, and mutter honours no other "
               "(GNOME Shell's own launching is tested on its own)";
    return std::nullopt;
}

void desktop::minimise(const std::string& title) {
    switch (kind_) {
        case desktop_kind::openbox_x11:
        case desktop_kind::mutter_x11:
            for (const Window w : x11().windows_titled(title)) x11().minimise(w);
            return;
        case desktop_kind::mutter_wayland: press_keys({0xffeb /* Super_L */, 0x68 /* h */}); return;
        case desktop_kind::kwin_wayland: kwin_do(title, "c.minimized=true"); return;
        // What a GNOME user does goes through the shell, on X11 too.
        case desktop_kind::gnome_shell:
        case desktop_kind::gnome_shell_x11: gnome_eval(gnome_window(title) + ".forEach(w => w.minimize())"); return;
    }
}

void desktop::restore(const std::string& title) {
    switch (kind_) {
        case desktop_kind::openbox_x11:
        case desktop_kind::mutter_x11:
            // What a taskbar does: activate it, which un-minimises it.
            for (const Window w : x11().windows_titled(title)) x11().activate(w);
            return;
        case desktop_kind::mutter_wayland: return;
        case desktop_kind::kwin_wayland: kwin_do(title, "c.minimized=false;workspace.activeClient=c"); return;
        // What a GNOME user does goes through the shell, on X11 too.
        case desktop_kind::gnome_shell:
        case desktop_kind::gnome_shell_x11:
            // What a click on it in the dash or the Overview does.
            gnome_eval(gnome_window(title) + ".forEach(w => imports.ui.main.activateWindow(w))");
            return;
    }
}

void desktop::close(const std::string& title) {
    switch (kind_) {
        case desktop_kind::openbox_x11:
        case desktop_kind::mutter_x11:
            for (const Window w : x11().windows_titled(title)) x11().close(w);
            return;
        case desktop_kind::mutter_wayland: press_keys({0xffe9 /* Alt_L */, 0xffc1 /* F4 */}); return;
        case desktop_kind::kwin_wayland: kwin_do(title, "c.closeWindow()"); return;
        // What a GNOME user does goes through the shell, on X11 too.
        case desktop_kind::gnome_shell:
        case desktop_kind::gnome_shell_x11:
            gnome_eval(gnome_window(title) + ".forEach(w => w.delete(global.display.get_current_time_roundtrip()))");
            return;
    }
}

}  // namespace vantle::testing
