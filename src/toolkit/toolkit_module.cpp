// The toolkit over wxWidgets: the module that only a first copy loads.
//
// It carries out what the shell asks through toolkit.h and tells it what
// happened (the loop's first turn, a quit, the window closing); the shell's
// life and its decisions are main/'s. What is the toolkit's own: the loop
// ends whatever runs inside it (a dialog's loop, and a modal run the toolkit
// does not know, such as AppKit's for a page's alert), innermost first,
// each step carried on from the loop it returns to (loop_ending.h), and a
// page whose dialog the ending answered gets its turn to act on the answer
// before the last loop ends; wx
// never shows a dialog of its own; windows are touched on the main thread
// only.

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <utility>

#include "base/stderr_line.h"
#include "manifest/build_stamp.h"
#include "toolkit/activation_rules.h"
#include "toolkit/loop_ending.h"
#include "toolkit/platform.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_bars.h"
#include "web_view/web_view.h"

namespace vantle::toolkit {
namespace {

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

void report_toolkit_check(const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
    write_stderr_line("toolkit check failed: " + cond.utf8_string() + " " + msg.utf8_string() + " (" +
                      func.utf8_string() + ", " + file.utf8_string() + ":" + std::to_string(line) + ")");
}

class shell_app : public wxApp {
public:
    std::function<void()> loop_started;
    // What the window's view is asked as the loops end; none once it has gone.
    std::weak_ptr<web_view::view_control> view;

    // wx's default would parse the command line; the shell reads none.
    bool OnInit() override { return true; }

    void OnEventLoopEnter(wxEventLoopBase* loop) override {
        // Called for a loop that starts and, on every platform, again for
        // the loop outside one that has ended (wxOSX never calls
        // OnEventLoopExit for a loop that ends normally): the hook that
        // carries an ending on, loop by loop, out to the main one.
        if (ending_begun_) {
            CallAfter([this] { carry_on_ending(); });
            return;
        }
        if (loop != GetMainLoop() || entered_) return;
        entered_ = true;
        if (loop_started) loop_started();
    }

    // One step of ending the loops, innermost first. Each step that ends a
    // loop comes back here from the loop it returns to, so whatever ran
    // inside the main loop, it ends.
    void carry_on_ending() {
        const auto page = view.lock();
        if (!std::exchange(ending_begun_, true) && page) page->ending_begins();
        wxEventLoopBase* active = wxEventLoopBase::GetActive();
        const bool nested = active && active != GetMainLoop();
        const bool unseen = page && page->page_answer_unseen();
        switch (next_ending_step(
            {.nested_toolkit_loop = nested, .foreign_modal = foreign_modal_running(), .page_answer_unseen = unseen})) {
            case ending_step::end_foreign_modal:
                if (end_foreign_modal()) {
                    CallAfter([this] { carry_on_ending(); });
                    return;
                }
                // One that cannot be ended from here: asking the main loop
                // to end reaches that run instead on some platforms; a
                // later quit carries the ending on once it has returned.
                break;
            case ending_step::end_innermost_loop:
                if (active->IsRunning()) active->Exit();
                return;
            case ending_step::let_page_act:
                page->let_page_act([this] { carry_on_ending(); });
                return;
            case ending_step::end_main_loop:
                break;
        }
        if (GetMainLoop() && GetMainLoop()->IsRunning()) ExitMainLoop();
    }

private:
    bool entered_ = false;
    bool ending_begun_ = false;
};

// The window is wanted in front; where the user is still in another
// program once the activation has landed, and the window system says
// nothing of it, the user is told. One look for the latest request.
class attention_check {
public:
    void window_wanted_in_front(wxFrame* frame) {
        const auto after = attention_check_after(window_system_marks_unfocused_windows);
        if (!after) return;
        frame_ = frame;
        if (!timer_) {
            timer_ = std::make_unique<wxTimer>();
            timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
                if (frame_ && ask_for_attention(application_is_active(), window_system_marks_unfocused_windows))
                    frame_->RequestUserAttention(wxUSER_ATTENTION_INFO);
            });
        }
        timer_->StartOnce(static_cast<int>(after->count()));
    }
    // The window is closing: nothing to look at any more.
    void window_closing() {
        if (timer_) timer_->Stop();
        frame_ = nullptr;
    }

private:
    wxWeakRef<wxFrame> frame_;
    std::unique_ptr<wxTimer> timer_;
};

// Show, take back from minimised, focus: what a launch asks of the window.
// The restore brings the window forward itself, with the activation: where
// it is only a request to the window manager (X11), or an animation
// (macOS), the window still reads as minimised for a while after it.
void bring_window_forward(wxFrame* frame, const activation& with) {
    frame->Show(true);
    raise_window(frame);
    if (frame->IsIconized())
        restore_minimised(frame, with);
    else
        bring_to_front(frame, with);
}

class wx_toolkit final : public toolkit {
public:
    explicit wx_toolkit(const application_context& context) : context_(context) {}

    outcome<void> start(const char* argv0, events on) override {
        auto* log = new quiet_log;
        delete wxLog::SetActiveTarget(log);
        // A failed internal check must not open a dialog either.
        wxSetAssertHandler(report_toolkit_check);

        // The engine's code (the largest part of the start) loads while the
        // toolkit connects to the display.
        web_view::begin_loading_web_engine();

        on_ = std::move(on);
        app_ = new shell_app;
        app_->loop_started = on_.loop_started;
        wxApp::SetInstance(app_);
        if (auto started = start_toolkit(argv0, log->last_error); !started) return started;
        // wx's start ends by deleting the log it started with, so that the
        // next message makes its own, which shows errors in a dialog.
        delete wxLog::SetActiveTarget(new quiet_log);
        set_desktop_identity(context_);
        // The default application menu; its Quit ends the shell on every
        // platform, also where no menu is shown.
        install_default_menu(context_.package.name);
        const auto quit = [this] {
            if (on_.quit_requested) on_.quit_requested();
        };
        app_->Bind(
            wxEVT_MENU, [quit](wxCommandEvent&) { quit(); }, command_id(menu_role::quit));
        // The system's own quit (on macOS the Dock's Quit, logging out, an
        // Apple event) is never refused, not even while a dialog is open,
        // which wx's default would do; it is carried out as the menu's Quit.
        // Vetoed once it is the shell's: wx would otherwise end the main
        // loop itself, before the shell's ending has answered the page's
        // open dialog and let the page act on the answer. Not when the
        // session ends (logging out, a restart): there a veto would cancel
        // it, and the page's turn gives way.
        app_->Bind(wxEVT_QUERY_END_SESSION, [quit](wxCloseEvent& event) {
            quit();
            if (event.CanVeto() && !session_ending()) event.Veto();
        });
        app_->Bind(wxEVT_END_SESSION, [quit](wxCloseEvent&) { quit(); });
        return {};
    }

    void start_engine() override {
        web_view::start_web_engine(context_);
        apply_application_icon(context_, icon_step::at_start);
    }

    void warm_engine() override { web_view::warm_web_engine(); }

    void run_loop() override {
        make_launch_finish_turn_the_loop();
        app_->CallOnInit();
        app_->OnRun();
        app_->OnExit();
    }

    void end_loop() override {
        post_past_modal_runs([app = app_] { app->carry_on_ending(); });
    }

    void post(std::function<void()> step) override { app_->CallAfter(std::move(step)); }

    std::shared_ptr<void> hold_activity(std::string_view reason) override { return hold_user_activity(reason); }

    // Called once, when the lifecycle says the window may open.
    outcome<void> open_window(const window_description& d) override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(d.title));
        const auto bars = make_window_bars(frame);
        const auto view = web_view::create_web_view(
            frame,
            web_view::view_options{
                .url = d.external_url,
                .starting_page = d.starting_page,
                .program_environment = d.program_environment,
                .unreachable = d.unreachable,
                // Nobody looks at a large icon before the page.
                .settled = [&context = context_] { apply_application_icon(context, icon_step::after_first_page); },
                .notice = d.notice,
                .window = bars,
                .try_again = d.on_try_again},
            context_);
        if (!view) {
            frame->Destroy();
            return failure("window 'main': " + view.error().description);
        }
        place_view(*bars, view->window);

        frame->SetClientSize(frame->FromDIP(wxSize(d.inner_size.width, d.inner_size.height)));
        const wxSize min_inner = frame->FromDIP(wxSize(d.min_inner_size.width, d.min_inner_size.height));
        frame->SetMinClientSize(min_inner);
        keep_minimum_content_size(frame, min_inner);

        // Closing the window ends the shell (it never refuses a close): the
        // toolkit ends the loop once its last window is gone.
        frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            window_ = nullptr;
            attention_.window_closing();
            app_->view.reset();
            if (on_.window_closing) on_.window_closing();
            event.Skip();
        });
        place_new_window(frame);
        frame->Show(true);
        attention_.window_wanted_in_front(frame);
        window_ = frame;
        app_->view = view->control;
        return {};
    }

    void bring_forward(const activation& with) override {
        if (!window_) return;
        bring_window_forward(window_, with);
        attention_.window_wanted_in_front(window_);
    }

    void show_unreachable(const unreachable_page& page, page_failure why) override {
        if (const auto page_view = app_->view.lock()) page_view->show_unreachable(page, why);
    }

    void load_page(const unreachable_page& if_unreachable) override {
        if (const auto page_view = app_->view.lock()) page_view->load_url(if_unreachable);
    }

private:
    const application_context& context_;
    events on_;
    shell_app* app_ = nullptr;
    // The one window, to act on; whether it exists is the lifecycle's to
    // say (main/lifecycle.h).
    wxFrame* window_ = nullptr;
    attention_check attention_;
};

}  // namespace

}  // namespace vantle::toolkit

// Its build's stamp, which the loader checks before it calls anything else
// (base/module_loader.h).
extern "C" __attribute__((visibility("default"))) const char* vantle_module_stamp() { return VANTLE_BUILD_STAMP; }

// The module's entry (toolkit.h): the toolkit, for the whole process.
extern "C" __attribute__((visibility("default"))) vantle::toolkit::toolkit* vantle_make_toolkit(
    const vantle::application_context& context) {
    return new vantle::toolkit::wx_toolkit(context);
}
