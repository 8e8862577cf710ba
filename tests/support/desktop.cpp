// gtest before Xlib, whose macros it would trip over.
#include "support/shell_fixture.h"
#include "support/desktop.h"

#include <gio/gio.h>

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
            // An X server of its own: mutter replacing the test's openbox
            // would race openbox's own cleanup of the root's properties.
            const std::string display = ":8";
            x_server_.emplace(spawn_options{
                .argv = {"/usr/bin/Xvfb", display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"},
                .stderr_to = dir / "xvfb-mutter.log"});
            wait_until(10s, [&] {
                try {
                    own_x_ = std::make_unique<x_display>(display.c_str());
                } catch (const std::exception&) {
                }
                return own_x_ != nullptr;
            });
            if (!own_x_) throw std::runtime_error("mutter's X server did not start:\n" + read_file(dir / "xvfb-mutter.log"));
            env_ = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}};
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
        case desktop_kind::mutter_x11: return static_cast<int>(x11().windows_titled(title).size());
        case desktop_kind::mutter_wayland: return std::nullopt;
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
        case desktop_kind::mutter_x11: {
            // XTEST: the server's own input.
            const auto display = env_.find("DISPLAY");
            const std::string on = display != env_.end() && display->second ? "DISPLAY=" + *display->second + " " : "";
            return std::system((on + "xdotool key a").c_str()) == 0;
        }
        case desktop_kind::mutter_wayland:
        case desktop_kind::kwin_wayland: return false;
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
    if (kind_ == desktop_kind::mutter_wayland)
        return "headless mutter 43 takes remote-desktop keys for its own shortcuts but hands none to the focused "
               "program, so no launcher here has a key press to ask a token for, and mutter honours no other";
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
    }
}

}  // namespace vantle::testing
