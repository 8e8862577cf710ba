// The window's view on Linux (see web_view.h): a WebKitGTK 4.1 view in the
// toolkit's window, with no script message handler, injected script or
// other way from a page to the native side; its downloads are in
// downloads_linux.h. What the view does is its
// session's (view_session.h); this file carries out the session's calls
// and turns WebKit's signals into its events.

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>
#include <wx/nativewin.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "web_view/downloads_linux.h"
#include "web_view/engine_linux.h"
#include "web_view/view_session.h"
#include "web_view/web_view.h"

namespace {

// What Cancel gives the page, set before the dialog closes.
void set_cancel(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: {
            const auto none = vantle::web_view::prompt_answer(false, {});
            webkit_script_dialog_prompt_set_text(dialog, none ? none->c_str() : nullptr);
            break;
        }
        default:
            break;
    }
}

// What the desktop's launcher tells the program it starts, so that it may
// come to the front: the display, and on X11 a time newer than the click.
GAppLaunchContext* desktop_launch_context(WebKitWebView* view,
                                          const std::vector<vantle::web_view::program_variable>& environment) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    if (window && GDK_IS_X11_WINDOW(window))
        gdk_app_launch_context_set_timestamp(context, gdk_x11_get_server_time(window));
    GAppLaunchContext* launch = G_APP_LAUNCH_CONTEXT(context);
    for (const auto& [name, value] : environment) {
        if (value)
            g_app_launch_context_setenv(launch, name.c_str(), value->c_str());
        else
            g_app_launch_context_unsetenv(launch, name.c_str());
    }
    return launch;
}

template <class F>
gpointer hold(F f) {
    return new F(std::move(f));
}

// The session's calls, carried out by WebKitGTK and GIO.
class gtk_engine final : public vantle::web_view::view_engine {
public:
    gtk_engine(WebKitWebView* view, std::vector<vantle::web_view::program_variable> environment)
        : view_(view), environment_(std::move(environment)) {}
    ~gtk_engine() override {
        if (last_dialog_) webkit_script_dialog_unref(last_dialog_);
    }

    void load(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

    void show_html(const std::string& html, const std::string& address) override {
        // In place of a failed page and under its address.
        webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), address.c_str());
    }

    // GIO finds the program from the scheme and starts it with the address
    // as one argument, no shell reading it.
    void open_on_desktop(const std::string& url, std::function<void(std::string_view)> failed) override {
        using failed_call = std::function<void(std::string_view)>;
        GAppLaunchContext* context = desktop_launch_context(view_, environment_);
        g_app_info_launch_default_for_uri_async(
            url.c_str(), context, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<failed_call> failed(static_cast<failed_call*>(data));
                GError* error = nullptr;
                if (g_app_info_launch_default_for_uri_finish(result, &error) || !error) return;
                (*failed)(error->message);
                g_error_free(error);
            },
            hold(std::move(failed)));
        g_object_unref(context);
    }

    void run_after_page_scripts(std::function<void()> done) override {
        using done_call = std::function<void()>;
        webkit_web_view_evaluate_javascript(
            view_, "0", -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<done_call> done(static_cast<done_call*>(data));
                if (JSCValue* value =
                        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                    g_object_unref(value);
                (*done)();
            },
            hold(std::move(done)));
    }

    bool answer_dialog_in_view() override {
        if (!last_dialog_) return false;
        set_cancel(last_dialog_);
        // Nothing where the user answered it already.
        webkit_script_dialog_close(last_dialog_);
        webkit_script_dialog_unref(std::exchange(last_dialog_, nullptr));
        return true;
    }

    void reveal() override {}

    void after(std::chrono::milliseconds delay, std::function<void()> step) override {
        using step_call = std::function<void()>;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) {
                (*static_cast<step_call*>(data))();
                return G_SOURCE_REMOVE;
            },
            hold(std::move(step)), [](gpointer data) { delete static_cast<step_call*>(data); });
    }

    void set_download_destination(int id, const std::string& path) override { downloads_.set_destination(id, path); }
    void cancel_download(int id) override { downloads_.cancel(id); }
    void show_in_file_manager(const std::string& path) override {
        vantle::web_view::gtk_downloads::show_in_file_manager(view_, path);
    }
    std::optional<std::string> desktop_downloads_folder() override {
        return vantle::web_view::gtk_downloads::desktop_downloads_folder();
    }

    // WebKit draws the page's dialogs in the view, with no loop of their
    // own, and says nothing when the user answers one: the last one is held
    // for the ending.
    void hold_dialog(WebKitScriptDialog* dialog) {
        if (last_dialog_) webkit_script_dialog_unref(last_dialog_);
        last_dialog_ = webkit_script_dialog_ref(dialog);
    }

    vantle::web_view::gtk_downloads& downloads() { return downloads_; }

private:
    WebKitWebView* view_;
    std::vector<vantle::web_view::program_variable> environment_;
    WebKitScriptDialog* last_dialog_ = nullptr;
    vantle::web_view::gtk_downloads downloads_{view_};
};

struct view_state {
    std::shared_ptr<vantle::web_view::view_session> session;
    gtk_engine* engine;
};

view_state& state_of(gpointer data) { return *static_cast<view_state*>(data); }
vantle::web_view::view_session& session_of(gpointer data) { return *state_of(data).session; }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& session = session_of(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            session.load_started();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(view);
            session.load_committed(uri ? uri : "");
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            session.load_finished();
            break;
        default:
            break;
    }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    const char* view_uri = webkit_web_view_get_uri(view);
    return session_of(data).load_failed(
        {.view_url = view_uri ? view_uri : "",
         .failing_url = uri ? uri : "",
         // Replaced by another load, or handed to a download.
         .replaced =
             g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
             g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)},
        error ? error->message : "");
}

// WebKitGTK does not say whether a navigation is the page's or a frame's
// within it: each is taken for the page's.
vantle::web_view::navigation_request request_of(WebKitNavigationAction* action, bool new_window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return {
        .url = uri ? uri : "",
        .new_window = new_window,
        .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
        .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
    };
}

vantle::web_view::navigation_kind kind_of(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return vantle::web_view::navigation_kind::link;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return vantle::web_view::navigation_kind::reload;
        default:
            return vantle::web_view::navigation_kind::other;
    }
}

// A response to the page's own load, before WebKit shows it: a page, a
// file to save, or nothing. A frame's response is WebKit's business.
gboolean on_response(WebKitResponsePolicyDecision* decision, gpointer data) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    const char* uri = webkit_uri_response_get_uri(response);
    using answer = vantle::web_view::response_answer;
    switch (session_of(data).response_asked(
        {.url = uri ? uri : "",
         .engine_can_show = webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE,
         .content_disposition = disposition ? disposition : ""})) {
        case answer::show:
            webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
            break;
        case answer::download:
            webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
            break;
        case answer::refuse:
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            break;
    }
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return on_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto asked = request_of(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    if (session_of(data).navigation_asked(asked, kind_of(action))) return FALSE;  // the engine goes on
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A page's window.open() comes here, with no policy decision before it.
// The engine's own blocking of windows opened without a click is off, so
// that the session decides and says so; no window is ever made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    session_of(data).navigation_asked(request_of(action, true), kind_of(action));
    return nullptr;
}

const char* why_it_ended(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed or was killed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "was ended";
    }
    return "ended";
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    using end = vantle::web_view::view_session::page_end;
    session_of(data).page_process_ended(
        why_it_ended(reason), reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? end::over_memory_limit : end::other);
}

// WebKitGTK does not say which item of its context menu the user chose, so
// a download one of them starts would come with no word of the user's
// behind it, and be refused: the items that save are left out. The page's
// own links save as any click does.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
                webkit_context_menu_remove(menu, item);
                break;
            default:
                break;
        }
    }
    return FALSE;  // the menu, as it is now
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto& state = state_of(data);
    if (!state.session->dialog_shown()) {
        // The shell is ending: answered as Cancel, and closed as the
        // handler returns.
        set_cancel(dialog);
        state.session->dialog_answered();
        return TRUE;
    }
    state.engine->hold_dialog(dialog);
    return FALSE;  // WebKit's own dialog, in the view
}

// The session lives as long as the view: the view's data holds it, freed
// only once every handler has been disconnected.
void attach_session(WebKitWebView* view, std::unique_ptr<gtk_engine> engine, vantle::web_view::view_options options,
                    std::span<const vantle::embedded_page> pages, vantle::web_view::made_view& made) {
    gtk_engine* own = engine.get();
    auto* state =
        new view_state{vantle::web_view::view_session::make(std::move(engine), std::move(options), pages), own};
    g_object_set_data_full(G_OBJECT(view), "vantle-view-session", state,
                           [](gpointer data) { delete static_cast<view_state*>(data); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), state);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
    g_signal_connect(view, "create", G_CALLBACK(on_create), state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), state);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), state);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), state);
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
    own->downloads().attach(state->session);
    vantle::web_view::keep_downloads_on(view, &own->downloads());
    made.control = state->session;
    state->session->begin();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void vantle_create_web_view(
    wxWindow* parent, vantle::web_view::view_options& options, const vantle::application_context& context,
    vantle::outcome<vantle::web_view::made_view>& made) {
    WebKitWebView* view = vantle::web_view::new_window_view(context);
    vantle::web_view::made_view result;
    auto environment = options.program_environment;
    attach_session(view, std::make_unique<gtk_engine>(view, std::move(environment)), std::move(options), context.pages,
                   result);
    auto* window = new wxNativeWindow(parent, wxID_ANY, GTK_WIDGET(view));
    g_object_unref(view);  // the window holds it now
    if (!window->GetHandle()) {
        window->Destroy();
        made = vantle::failure("the web view could not be created");
        return;
    }
    result.window = window;
    made = result;
}
