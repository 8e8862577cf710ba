// The toolkit layer over wxWidgets. The application object is created and
// started by hand rather than through wx's own entry macro, so that a failed
// start becomes the shell's error value instead of wx's message and status,
// and so that the setup hook runs exactly when the main loop starts.

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/stderr_line.h"
#include "base/system_log.h"
#include "toolkit/native.h"
#include "toolkit/quit_signals.h"
#include "toolkit/toolkit.h"
#include "web_view/web_view.h"

namespace vantle::toolkit {
namespace detail {

struct app_state {
    std::mutex mutex;
    // Posting is allowed only while the wx application object exists.
    bool accepting_posts = false;
    // Set as soon as the end is decided: on the main thread, or by a quit
    // signal.
    bool ending = false;
    // The setup hook has returned and the loop serves events: a quit now
    // goes through the loop's own end.
    bool serving = false;
    // Written and dereferenced on the main thread only; other threads look at
    // the keys under the mutex.
    std::map<std::string, wxFrame*, std::less<>> windows;
    const application_context* context = nullptr;
    // The application's icon in full follows the first window's page (main
    // thread only).
    bool full_icon_applied = false;
    // A launch's activation, until a window presents with it.
    std::optional<activation> pending_activation;
    std::chrono::steady_clock::time_point activation_arrived;
};

}  // namespace detail

namespace {

constexpr const char* filename_encoding_variable = "G_FILENAME_ENCODING";

// wx would otherwise show its log messages in dialogs. The shell shows none:
// errors are kept so that a failed start can say why, everything else goes.
class quiet_log : public wxLog {
public:
    std::string last_error;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Error) last_error = msg.utf8_string();
    }
};

class shell_app : public wxApp {
public:
    setup_hook hook;
    std::shared_ptr<detail::app_state> state;
    int exit_code = 0;

    // wx's default would parse the command line; the shell reads none.
    bool OnInit() override { return true; }

    // Set once the main loop is to end: a loop inside it that ends (see
    // end_main_loop) hands the end on outward.
    bool main_loop_ending = false;

    void OnEventLoopExit(wxEventLoopBase* loop) override {
        wxApp::OnEventLoopExit(loop);
        if (main_loop_ending && loop != GetMainLoop()) CallAfter([this] { end_main_loop(); });
    }

    // Ends the main loop. A loop that runs inside it (a modal dialog's; on
    // macOS a page's alert, confirm or prompt) holds the main loop's end
    // back, and wx ignores a request to end a loop that is not the
    // innermost: the innermost is ended, and as each ends the next one out
    // is, the main loop last.
    void end_main_loop() {
        main_loop_ending = true;
        wxEventLoopBase* active = wxEventLoopBase::GetActive();
        if (active && active != GetMainLoop()) {
            active->Exit();
            return;
        }
        ExitMainLoop();
    }

    void OnEventLoopEnter(wxEventLoopBase* loop) override {
        if (hook_ran_ || loop != GetMainLoop()) return;
        hook_ran_ = true;
        application app{make_application()};
        void* activity = begin_user_activity("starting the vantle node and opening its window");
        auto result = hook(app);
        end_user_activity(activity);
        hook = nullptr;
        {
            std::unique_lock lock(state->mutex);
            if (state->ending) {
                // A quit signal came while the hook ran: the process is
                // ending on that signal's thread; nothing more happens here.
                lock.unlock();
                for (;;) ::pause();
            }
            state->serving = true;
        }
        if (!result) {
            {
                std::lock_guard lock(state->mutex);
                state->ending = true;
            }
            // Where standard error goes nowhere (a start from the Finder),
            // the system's log still has it.
            const std::string report = "Failed to setup app: " + result.error().description;
            write_stderr_line(report);
            write_system_log(report);
            exit_code = 101;
            // The loop has not started dispatching yet, so an exit asked for
            // now would be forgotten; queue it instead.
            CallAfter([this] { ExitMainLoop(); });
        }
    }

    application make_application() const;

private:
    bool hook_ran_ = false;
};

}  // namespace

struct detail::access {
    static application make_application(std::shared_ptr<app_state> state) { return application(std::move(state)); }
};

application shell_app::make_application() const { return detail::access::make_application(state); }

namespace {

// Tokens are short-lived: one that waited through a long start (up to half a
// minute for the node) is as likely refused as honoured, and a start-up id's
// time would be stale against newer input.
constexpr auto activation_lifetime = std::chrono::seconds(30);

activation take_activation(detail::app_state& state) {
    std::lock_guard lock(state.mutex);
    if (!state.pending_activation) return {};
    activation taken = std::move(*state.pending_activation);
    state.pending_activation.reset();
    if (std::chrono::steady_clock::now() - state.activation_arrived > activation_lifetime) return {};
    return taken;
}

// The user's quit (the menu's Quit): the loop ends, and the exit event
// follows on the main thread, as when the last window closes.
void request_quit(const std::shared_ptr<detail::app_state>& state) {
    std::lock_guard lock(state->mutex);
    if (state->ending || !state->accepting_posts || !wxTheApp) return;
    state->ending = true;
    wxTheApp->CallAfter([] { static_cast<shell_app*>(wxTheApp)->end_main_loop(); });
}

// A system request to quit. Once the loop serves events it ends the loop,
// as the user's quitting does, and the exit event follows on the main
// thread. Before that the main thread is held by the start (the setup hook
// may wait half a minute for the node), so the end comes from here, at
// once: the plugins' exit event (the guard withdraws its path) and the
// process's exit. Nothing of the start needs finishing: the node, if it
// was launched, is its own process already, and the engine's processes go
// with their connections.
void quit_on_signal(const std::shared_ptr<detail::app_state>& state,
                    const std::vector<std::unique_ptr<plugin>>& plugins) {
    std::unique_lock lock(state->mutex);
    if (state->ending) return;
    if (state->serving) {
        lock.unlock();
        request_quit(state);
        return;
    }
    state->ending = true;
    lock.unlock();
    for (const auto& p : plugins) p->on_exit();
    std::_Exit(0);
}

}  // namespace

bool window_ref::post(void (*operation)(void*, detail::app_state&)) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->accepting_posts || !wxTheApp) return false;
    wxTheApp->CallAfter([state = state_, label = label_, operation] {
        wxFrame* frame = nullptr;
        {
            std::lock_guard inner(state->mutex);
            auto it = state->windows.find(label);
            if (it != state->windows.end()) frame = it->second;
        }
        if (frame) operation(frame, *state);
    });
    return true;
}

bool window_ref::show() const {
    return post([](void* w, detail::app_state&) {
        auto* frame = static_cast<wxFrame*>(w);
        frame->Show(true);
        raise_window(frame);
    });
}

bool window_ref::unminimise() const {
    return post([](void* w, detail::app_state& state) {
        auto* frame = static_cast<wxFrame*>(w);
        if (frame->IsIconized()) restore_minimised(frame, take_activation(state));
    });
}

bool window_ref::focus() const {
    return post([](void* w, detail::app_state& state) {
        auto* frame = static_cast<wxFrame*>(w);
        if (!frame->IsShown() || frame->IsIconized()) return;
        bring_to_front(frame, take_activation(state));
    });
}

void app_handle::offer_activation(activation offered) const {
    std::lock_guard lock(state_->mutex);
    state_->pending_activation = std::move(offered);
    state_->activation_arrived = std::chrono::steady_clock::now();
}

int command_id(menu_role role) {
    switch (role) {
        case menu_role::separator: return wxID_SEPARATOR;
        case menu_role::about: return wxID_ABOUT;
        case menu_role::hide: return wxID_OSX_HIDE;
        case menu_role::hide_others: return wxID_OSX_HIDEOTHERS;
        case menu_role::show_all: return wxID_OSX_SHOWALL;
        case menu_role::quit: return wxID_EXIT;
        case menu_role::undo: return wxID_UNDO;
        case menu_role::redo: return wxID_REDO;
        case menu_role::cut: return wxID_CUT;
        case menu_role::copy: return wxID_COPY;
        case menu_role::paste: return wxID_PASTE;
        case menu_role::select_all: return wxID_SELECTALL;
        case menu_role::minimize: return wxID_ICONIZE_FRAME;
        case menu_role::zoom: return wxID_MAXIMIZE_FRAME;
        case menu_role::close_window: return wxID_CLOSE;
    }
    return wxID_NONE;
}

bool app_handle::perform(menu_role role) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->accepting_posts || !wxTheApp) return false;
    wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, command_id(role)));
    return true;
}

bool app_handle::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepting_posts && !state_->ending;
}

bool app_handle::has_window() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepting_posts && !state_->ending && !state_->windows.empty();
}

std::optional<window_ref> app_handle::find_window(std::string_view label) const {
    std::lock_guard lock(state_->mutex);
    if (state_->windows.find(label) == state_->windows.end()) return std::nullopt;
    return window_ref(state_, std::string(label));
}

std::expected<window_ref, error> application::build_window(const window_description& d) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->windows.count(d.label))
            return std::unexpected(error{"a window labelled '" + d.label + "' already exists"});
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(d.title));
    const auto view = web_view::create_web_view(
        frame,
        web_view::view_options{.url = d.external_url,
                               .unreachable = d.unreachable,
                               .settled =
                                   [state = state_] {
                                       if (std::exchange(state->full_icon_applied, true)) return;
                                       apply_application_icon(*state->context, icon_step::after_first_page);
                                   },
                               .notice = d.notice},
        *state_->context);
    if (!view) {
        frame->Destroy();
        return std::unexpected(error{"window '" + d.label + "': " + view.error()});
    }
    (*view)->SetName(wxString::FromUTF8(d.label));

    frame->SetClientSize(frame->FromDIP(wxSize(d.inner_size.width, d.inner_size.height)));
    const wxSize min_inner = frame->FromDIP(wxSize(d.min_inner_size.width, d.min_inner_size.height));
    frame->SetMinClientSize(min_inner);
    // wx keeps the minimum as a whole-window size, worked out from its guess
    // of the frame decorations. Once the window manager tells the real ones,
    // that guess is off, so the minimum is set again from the content size
    // at the next idle turn (a comparison, and nothing more, when it holds).
    // Not while minimised: wx then counts the whole window as decoration
    // (its content size is 0), and the minimum would grow by the window's
    // size, and the window with it at the restore.
    frame->Bind(wxEVT_IDLE, [frame, min_inner](wxIdleEvent& event) {
        if (frame->IsShown() && !frame->IsIconized() && frame->GetMinClientSize() != min_inner)
            frame->SetMinClientSize(min_inner);
        event.Skip();
    });

    {
        std::lock_guard lock(state_->mutex);
        state_->windows.emplace(d.label, frame);
    }
    // Closing the last window ends the application (the shell never refuses
    // a close); from this moment on nothing that arrives is acted on.
    frame->Bind(wxEVT_CLOSE_WINDOW, [state = state_](wxCloseEvent& event) {
        {
            std::lock_guard lock(state->mutex);
            if (state->windows.size() == 1) state->ending = true;
        }
        event.Skip();
    });
    frame->Bind(wxEVT_DESTROY, [state = state_, label = d.label, frame](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == frame) {
            std::lock_guard lock(state->mutex);
            state->windows.erase(label);
        }
        event.Skip();
    });
    place_new_window(frame);
    frame->Show(true);
    // A launch that came while the window was being made up brings it
    // forward with its own activation.
    if (const activation offered = take_activation(*state_); !offered.empty()) bring_to_front(frame, offered);
    return window_ref(state_, d.label);
}

builder::builder() = default;
builder::~builder() = default;

builder& builder::plugin(std::unique_ptr<toolkit::plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

builder& builder::setup(setup_hook hook) {
    setup_ = std::move(hook);
    return *this;
}

error builder::build_and_run(const application_context& context, const char* argv0) {
    auto* log = new quiet_log;
    delete wxLog::SetActiveTarget(log);
    // A failed internal check must not open a dialog either.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        write_stderr_line("toolkit check failed: " + cond.utf8_string() + " " + msg.utf8_string() +
                          " (" + func.utf8_string() + ", " + file.utf8_string() + ":" +
                          std::to_string(line) + ")");
    });

    auto state = std::make_shared<detail::app_state>();
    state->context = &context;

    auto* app = new shell_app;
    app->hook = std::move(setup_);
    app->state = state;
    wxApp::SetInstance(app);

    // The engine's code (the largest part of the start) loads while the
    // toolkit connects to the display, unless this copy is about to hand
    // its launch over and end.
    if (std::ranges::none_of(plugins_, [](const auto& p) { return p->expects_to_end_the_process(); })) {
        // wx names GTK's file name encoding as it starts, adding the
        // variable if it is missing. Adding one may move the whole
        // environment while the loading thread reads it; replacing one
        // happens in place. So it exists first, with what an unset one
        // means to GLib, and wx writes its choice over it.
        if (!std::getenv(filename_encoding_variable)) set_own_variable(filename_encoding_variable, "@locale");
        web_view::begin_loading_web_engine();
    }

    // The toolkit sees the program name only: the shell takes no options,
    // and must not pick up the toolkit's own.
    int argc = 1;
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    // wx on macOS moves a Finder start to the folder that holds the bundle;
    // the node is started where the shell was.
    const int start_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool started = wxEntryStart(argc, argv);
    if (start_folder >= 0) {
        [[maybe_unused]] const int back = ::fchdir(start_folder);
        ::close(start_folder);
    }
    if (!started) {
        std::string why = log->last_error.empty() ? "the window system could not be initialised"
                                                  : log->last_error;
        return error{why};
    }
    set_desktop_identity(context);
    {
        std::lock_guard lock(state->mutex);
        state->accepting_posts = true;
    }
    // The default application menu, before the plugins. Its Quit ends the
    // loop on every platform, also where no menu is shown.
    install_default_menu(context.package.name);
    app->Bind(wxEVT_MENU, [state](wxCommandEvent&) { request_quit(state); }, command_id(menu_role::quit));

    const app_handle handle(state);
    for (auto& p : plugins_) {
        if (auto result = p->initialise(handle); !result) {
            std::lock_guard lock(state->mutex);
            state->accepting_posts = false;
            return result.error();
        }
    }
    // Only a first copy gets here (a second one ended in its guard).
    watch_quit_signals([state, plugins = &plugins_](int) { quit_on_signal(state, *plugins); });
    // The web engine's processes come up while the rest of the start and
    // the setup hook still work.
    web_view::start_web_engine(context);
    apply_application_icon(context, icon_step::at_start);

    make_launch_finish_turn_the_loop();
    app->CallOnInit();
    const int loop_code = app->OnRun();
    const int code = app->exit_code != 0 ? app->exit_code : loop_code;

    {
        std::lock_guard lock(state->mutex);
        state->accepting_posts = false;
        state->ending = true;
    }
    for (auto& p : plugins_) p->on_exit();
    app->OnExit();
    // The web engine's helper processes go with their connections; nothing of
    // the shell's needs tearing down beyond this point.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace vantle::toolkit
