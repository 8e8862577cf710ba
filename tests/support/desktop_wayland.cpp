// The Wayland compositors of their own: mutter (read through its focus log,
// driven by its remote-desktop input), KWin (through its scripting) and
// weston (a plain compositor, nothing to ask).

// gtest (through the fixture) before Xlib, whose macros it would trip over.
#include "support/shell_fixture.h"

#include <gio/gio.h>

#include <regex>
#include <stdexcept>

#include "support/desktop_backends.h"
#include "support/wait.h"

namespace vantle::testing::backends {
namespace {

using namespace std::chrono_literals;

// A compositor on the test's session bus, with a Wayland socket of its own.
class compositor : public desktop {
public:
    // Runs after a derived class's destructor body, so mutter_wayland can still use the bus to
    // stop its session before this reference is dropped.
    ~compositor() override {
        if (bus_) g_object_unref(bus_);
    }
    // Nothing is the default answer to all five questions: mutter and weston keep it, KWin
    // overrides each with a scripted one.
    std::optional<int> windows_titled(const std::string&) override { return std::nullopt; }
    std::optional<size2> inner_size(const std::string&) override { return std::nullopt; }
    std::optional<bool> is_minimised(const std::string&) override { return std::nullopt; }
    std::optional<bool> is_active(const std::string&) override { return std::nullopt; }
    std::optional<std::string> application_id(const std::string&) override { return std::nullopt; }

protected:
    // session_bus() throws where there is no bus, so no compositor is started then. The reference
    // it returns is this object's to release.
    compositor(desktop_kind kind, const std::filesystem::path& dir) : desktop(kind, dir), bus_(session_bus()) {
        env_ = {{"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", wayland_socket},
                {"XDG_RUNTIME_DIR", runtime_folder(dir).string()}};
    }
    // Starts it; up once its socket is there and, where it serves one,
    // its bus name is owned.
    void start(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> more,
               const char* service) {
        // A copy, so what `more` adds reaches the compositor alone. env_, which env() hands to the
        // programs under test, stays without mutter's MUTTER_DEBUG or KWin's logging rules.
        auto env = env_;
        for (auto& [k, v] : more) env[k] = v;
        process_.emplace(spawn_options{.argv = std::move(argv), .env = env, .stderr_to = log_});
        const auto socket = std::filesystem::path(*env_["XDG_RUNTIME_DIR"]) / wayland_socket;
        // The socket alone is not enough where a service is named, since the constructors call
        // that service straight after. weston passes null and is up on its socket.
        const bool up = wait_until(
            30s, [&] { return std::filesystem::exists(socket) && (!service || name_has_owner(bus_, service)); }, 50ms);
        // The compositor's standard error goes to log_, so the exception carries its own account
        // of the failure.
        if (!up) throw std::runtime_error(desktop_name(kind_) + " did not come up:\n" + log());
    }

    GDBusConnection* bus_ = nullptr;

private:
    std::optional<child_process> process_;
};

// Input goes through one remote-desktop session, created and started in the constructor and kept
// until the destructor. The keyboard focus is read from the log instead, which is why MUTTER_DEBUG
// must be set at start.
class mutter_wayland : public compositor {
public:
    explicit mutter_wayland(const std::filesystem::path& dir) : compositor(desktop_kind::mutter_wayland, dir) {
        start({"/usr/bin/mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1600x1200",
               "--wayland-display", wayland_socket},
              // Its log says which window has the focus, and why.
              {{"MUTTER_DEBUG", "focus"}}, service);
        // The reply is the object path of the new session, to which Start, the key presses and
        // Stop are all addressed.
        GVariant* reply = call(bus_, service, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                               "CreateSession", nullptr, "(o)");
        if (!reply) throw std::runtime_error("mutter gave no remote-desktop session");
        const gchar* path = nullptr;
        // "&o" borrows the string from the reply, so it must be copied into session_ before the
        // reply is released.
        g_variant_get(reply, "(&o)", &path);
        session_ = path;
        g_variant_unref(reply);
        // mutter takes no keys from a session that has not been started, so this comes before any
        // minimise or close.
        reply = call(bus_, service, session_, session_interface, "Start", nullptr);
        if (!reply) throw std::runtime_error("mutter's remote-desktop session did not start");
        g_variant_unref(reply);
    }
    ~mutter_wayland() override {
        // Runs only for a fully built object. When the constructor throws, only the base's
        // destructor runs, and no Stop is sent.
        if (GVariant* reply = call(bus_, service, session_, session_interface, "Stop", nullptr)) g_variant_unref(reply);
    }

    // It cannot tell; the caller watches the page.
    bool wait_for_window(const std::string&, std::chrono::milliseconds) override { return true; }
    std::optional<int> focused_window_number() const override {
        const std::string text = log();
        // The last focus line is the current state; earlier ones are history.
        const auto at = text.rfind("Focus --> ");
        // The marker is 10 characters long, so at + 10 is the first one after it. A "W" there
        // means a window has the focus; anything else, or a log that ends right there, gives
        // nothing.
        if (at == std::string::npos || text.compare(at + 10, 1, "W") != 0) return std::nullopt;
        // From "Focus --> W3", atoi starts just after the W and returns 3, stopping at the first
        // character that is not a digit.
        return std::atoi(text.c_str() + at + 11);
    }
    // Its shortcuts, through its remote-desktop keyboard.
    void minimise(const std::string&) override { press_keys({0xffeb /* Super_L */, 0x68 /* h */}); }
    void restore(const std::string&) override {}
    // The title goes unused here and in minimise: the keys act on whichever window has the focus,
    // so the caller must see to it that it is the right one.
    void close(const std::string&) override { press_keys({0xffe9 /* Alt_L */, 0xffc1 /* F4 */}); }
    std::optional<std::string> cannot_minimise_and_restore() const override {
        return "mutter without its shell has no way to give a minimised Wayland window back (the shell's "
               "overview and dash do that), and xdg-shell tells the client nothing of it";
    }
    std::optional<std::string> cannot_give_programs_input() const override {
        return "headless mutter 43 takes remote-desktop keys for its own shortcuts but hands none to the focused "
               "program, so no launcher here has a key press to ask a token for, and mutter honours no other "
               "(GNOME Shell's own launching is tested on its own)";
    }

private:
    // Both the name start() waits for and the destination of the calls, so CreateSession is not
    // sent before somebody owns it.
    static constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";
    static constexpr const char* session_interface = "org.gnome.Mutter.RemoteDesktop.Session";

    // Presses in the order given and releases in reverse, so that the modifier is held around the
    // key: Super down, h down, h up, Super up. A call that fails is passed over and the remaining
    // keys are still sent.
    void press_keys(std::initializer_list<unsigned> keysyms) {
        const auto key = [&](unsigned keysym, bool pressed) {
            if (GVariant* r = call(bus_, service, session_, session_interface, "NotifyKeyboardKeysym",
                                   g_variant_new("(ub)", keysym, pressed)))
                g_variant_unref(r);
        };
        for (const unsigned k : keysyms) key(k, true);
        for (auto k = std::rbegin(keysyms); k != std::rend(keysyms); ++k) key(*k, false);
    }

    std::string session_;
};

// One window's facts as the KWin script below prints them.
constexpr const char* kwin_window_facts =
    "var out=[];var cs=workspace.clientList();for(var i=0;i<cs.length;i++){var c=cs[i];"
    "if(c.caption!==TITLE)continue;var g=c.bufferGeometry;"
    "out.push({w:Math.round(g.width),h:Math.round(g.height),minimised:c.minimized,"
    "active:workspace.activeClient===c,cls:c.resourceClass,desktop:c.desktopFileName});}return out;";

// The first value of "key": in the script's JSON answer.
std::optional<std::string> json_value(const std::string& json, const std::string& key) {
    // Group 1 is the whole value, group 2 the inside of a quoted one. "w":800 leaves group 2
    // unmatched and gives 800; "cls":"abc" gives abc without its quotes. An empty string matches
    // group 2 and comes back as an empty value, not as nothing.
    const std::regex pattern("\"" + key + "\":(\"([^\"]*)\"|[^,}]*)");
    std::smatch m;
    if (!std::regex_search(json, m, pattern)) return std::nullopt;
    return m[2].matched ? m[2].str() : m[1].str();
}

// Each question or action is a small script that KWin loads, runs and unloads, and whose printed
// answer is picked out of the log. Every call therefore costs several bus calls and a wait on the
// log.
class kwin_wayland : public compositor {
public:
    explicit kwin_wayland(const std::filesystem::path& dir) : compositor(desktop_kind::kwin_wayland, dir) {
        // Debian's kwin_wayland carries a file capability, which the kernel
        // refuses to honour for root inside a user's namespaces; a copy
        // without it runs.
        const auto kwin = copy_executable("/usr/bin/kwin_wayland", dir / "kwin_wayland");
        // The logging rule is what lets a script's print() reach the log. Without it, query()
        // would wait its full time and return nothing.
        start({kwin.string(), "--virtual", "--width", "1600", "--height", "1200", "--socket", wayland_socket},
              {{"QT_LOGGING_RULES", "kwin_scripting.debug=true"}, {"KWIN_XKB_DEFAULT_KEYMAP", "true"}}, "org.kde.KWin");
    }

    // Zero and nothing differ: zero means KWin answered with an empty list, nothing that no answer
    // came.
    std::optional<int> windows_titled(const std::string& title) override {
        const auto answer = facts(title);
        if (!answer) return std::nullopt;
        int count = 0;
        // Each window's object has one "w" key, so counting the keys counts the windows:
        // [{"w":800,...},{"w":640,...}] gives 2 and [] gives 0. JSON.stringify puts no space after
        // the colon, which this search and json_value both rely on.
        for (size_t at = answer->find("\"w\":"); at != std::string::npos; at = answer->find("\"w\":", at + 1)) ++count;
        return count;
    }
    std::optional<size2> inner_size(const std::string& title) override {
        const auto answer = facts(title);
        // Of several windows with the same title, the first in KWin's list is measured; with none,
        // the keys are missing and the answer is nothing. The script has rounded both numbers, so
        // they are whole.
        const auto w = answer ? json_value(*answer, "w") : std::nullopt;
        const auto h = answer ? json_value(*answer, "h") : std::nullopt;
        if (!w || !h) return std::nullopt;
        return size2{std::stoi(*w), std::stoi(*h)};
    }
    std::optional<bool> is_minimised(const std::string& title) override { return flag(title, "minimised"); }
    std::optional<bool> is_active(const std::string& title) override { return flag(title, "active"); }
    // KWin files a Wayland window under its app_id, and looks its desktop
    // entry up by it.
    std::optional<std::string> application_id(const std::string& title) override {
        // Both names come from one answer, so they describe the same window at the same moment.
        const auto answer = facts(title);
        const auto klass = answer ? json_value(*answer, "cls") : std::nullopt;
        const auto entry = answer ? json_value(*answer, "desktop") : std::nullopt;
        if (!klass || !entry) return std::nullopt;
        // A disagreement returns both, as in "abc/xyz", so that a comparison with the expected id
        // fails and shows what KWin had.
        if (*klass != *entry) return *klass + "/" + *entry;
        return klass;
    }
    void minimise(const std::string& title) override { on_window(title, "c.minimized=true"); }
    // Activates the window as well as un-minimising it, so a restored window is also asked to take
    // the focus, as a taskbar would.
    void restore(const std::string& title) override { on_window(title, "c.minimized=false;workspace.activeClient=c"); }
    void close(const std::string& title) override { on_window(title, "c.closeWindow()"); }
    // KWin keeps its fake input for programs it trusts.
    bool type_a_key() override { return false; }

private:
    // Puts the title, quoted as a JavaScript literal, in place of the TITLE placeholder. The
    // script compares captions exactly, so part of a title finds no window.
    std::optional<std::string> facts(const std::string& title) {
        return query(std::regex_replace(kwin_window_facts, std::regex("TITLE"), js_string(title)));
    }
    // Nothing where KWin gave no answer or has no such window, which a caller must not take for
    // false.
    std::optional<bool> flag(const std::string& title, const std::string& key) {
        const auto answer = facts(title);
        const auto value = answer ? json_value(*answer, key) : std::nullopt;
        if (!value) return std::nullopt;
        return *value == "true";
    }
    // Applies `statement`, in which `c` is the window, to every window with this caption. query()
    // waits for the script's closing print, so the statement has normally run by the time this
    // returns; no match and no answer both pass silently.
    void on_window(const std::string& title, const std::string& statement) {
        query("var cs=workspace.clientList();for(var i=0;i<cs.length;i++){var c=cs[i];if(c.caption===" +
              js_string(title) + "){" + statement + ";}}return true;");
    }
    // Runs a script and returns what it printed after its marker, which
    // KWin writes to its log.
    std::optional<std::string> query(const std::string& script_body) {
        // The log keeps the answers of earlier queries, so each one needs a marker of its own. The
        // space printed after it matters too: without it, a search for vantle-query-1 would also
        // find vantle-query-10.
        const std::string marker = "vantle-query-" + std::to_string(++scripts_);
        const auto script = dir_ / (marker + ".js");
        // The body is wrapped in a function so that it can `return` its result, which the outer
        // function prints as JSON behind the marker.
        write_file(script, "(function(){var out=(function(){" + script_body + "})();print(" + js_string(marker + " ") +
                               "+JSON.stringify(out));})();\n");
        // The marker doubles as the script's name in KWin, by which it is unloaded below. The
        // number in the reply names the script's own object: 4 is found at /4.
        GVariant* reply = call(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                               g_variant_new("(ss)", script.c_str(), marker.c_str()), "(i)");
        if (!reply) return std::nullopt;
        gint32 id = -1;
        g_variant_get(reply, "(i)", &id);
        g_variant_unref(reply);
        // The reply to run carries no result, so it is only released; the answer has to be awaited
        // in the log.
        if (GVariant* ran = call(bus_, "org.kde.KWin", "/" + std::to_string(id), "org.kde.kwin.Script", "run", nullptr))
            g_variant_unref(ran);
        std::optional<std::string> answer;
        const std::string needle = "js: " + marker + " ";
        wait_until(
            5s,
            [&] {
                const std::string text = log();
                const auto at = text.find(needle);
                if (at == std::string::npos) return false;
                const auto start = at + needle.size();
                // The answer ends at the line break. JSON.stringify escapes any line break inside
                // a string, so the whole answer sits on one line.
                answer = text.substr(start, text.find('\n', start) - start);
                return true;
            },
            50ms);
        // Reached after a timeout as well, so that scripts do not pile up in KWin over a long
        // test. `answer` is then still empty.
        if (GVariant* gone = call(bus_, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                  g_variant_new("(s)", marker.c_str())))
            g_variant_unref(gone);
        return answer;
    }

    // Raised before use, so the first marker ends in 1. It lives as long as the compositor whose
    // log it numbers.
    int scripts_ = 0;
};

// A compositor with no shell and no way in for a test: it runs programs,
// and says nothing of their windows.
class weston : public compositor {
public:
    explicit weston(const std::filesystem::path& dir) : compositor(desktop_kind::weston, dir) {
        // No bus name to wait for, hence the null: weston counts as up once its socket exists.
        start({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=" + std::string(wayland_socket),
               "--idle-time=0", "--width=1600", "--height=1200"},
              {}, nullptr);
    }
    // True at once, without any window having been seen; the caller has to watch the page itself.
    bool wait_for_window(const std::string&, std::chrono::milliseconds) override { return true; }
    // Minimise and restore do nothing and report nothing, so a test should ask
    // cannot_minimise_and_restore first.
    void minimise(const std::string&) override {}
    void restore(const std::string&) override {}
    void close(const std::string&) override {}
    std::optional<std::string> cannot_minimise_and_restore() const override {
        return "headless weston has no shell a test can ask";
    }
    std::optional<std::string> cannot_give_programs_input() const override {
        return "headless weston has no input a test can give";
    }
};

}  // namespace

// Like the two functions below, returns only once the compositor is up, and otherwise passes on
// the constructor's exception with no desktop left behind.
std::unique_ptr<desktop> start_mutter_wayland(const std::filesystem::path& dir) {
    return std::make_unique<mutter_wayland>(dir);
}

std::unique_ptr<desktop> start_kwin_wayland(const std::filesystem::path& dir) {
    return std::make_unique<kwin_wayland>(dir);
}

std::unique_ptr<desktop> start_weston(const std::filesystem::path& dir) { return std::make_unique<weston>(dir); }

}  // namespace vantle::testing::backends
