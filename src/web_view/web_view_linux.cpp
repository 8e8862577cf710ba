// The module side of the web view on Linux (see web_view.h): a WebKitGTK 4.1
// view in the toolkit's window. It sets what the shell needs and nothing
// else: the built-in pages under the application's own scheme, no download,
// and no script message handler, injected script or other way from a page
// to the native side.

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

#include "manifest/build_stamp.h"
#include "web_view/failure_page.h"
#include "web_view/navigation.h"
#include "web_view/page_dialogs.h"
#include "web_view/page_set.h"
#include "web_view/web_view.h"

namespace {

struct page_source {
    std::string scheme;
    std::span<const vantle::embedded_page> pages;
};

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* source = static_cast<const page_source*>(data);
    const auto* page = vantle::web_view::find_page(source->pages, source->scheme, webkit_uri_scheme_request_get_uri(request));
    if (!page) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The pages are static data: the stream borrows them.
    GInputStream* body = g_memory_input_stream_new_from_data(page->bytes.data(), static_cast<gssize>(page->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(page->bytes.size()));
    const std::string type = vantle::web_view::content_type(*page);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

// A page never writes the user's disk: every download the engine would
// start (an attachment, a download link, a type it cannot show, whichever
// page asked) is cancelled before it has a destination, and so before any
// file exists. Nothing is said: a page is no reason for a notice.
gboolean refuse_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // no destination is chosen for it either
}

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
    webkit_download_cancel(download);
}

// Tells once that the first page has settled (see web_view.h): its load
// committed or failed for a reason other than being replaced, and then
// finished. (The window's view never shows the about:blank that warmed
// the engine: that was another view's.) If the page takes longer than a few seconds (a node that holds
// the connection open), the wait ends anyway.
constexpr guint settle_limit_seconds = 3;

struct settle_watch {
    vantle::web_view::page_settled settled;
    bool page_reached = false;
    guint limit_source = 0;

    void settle() {
        if (!settled) return;
        if (limit_source != 0) g_source_remove(limit_source);
        limit_source = 0;
        std::exchange(settled, nullptr)();
    }
};
using shared_watch = std::shared_ptr<settle_watch>;

void drop_watch(gpointer data, GClosure* = nullptr) { delete static_cast<shared_watch*>(data); }

void watch_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& watch = **static_cast<shared_watch*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) watch.page_reached = true;
    if (event == WEBKIT_LOAD_FINISHED && watch.page_reached) watch.settle();
}

gboolean watch_failure(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    const bool replaced = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!replaced) (*static_cast<shared_watch*>(data))->page_reached = true;
    return FALSE;  // the failure's own handlers come next
}

gboolean settle_at_limit(gpointer data) {
    auto& watch = **static_cast<shared_watch*>(data);
    watch.limit_source = 0;
    watch.settle();
    return G_SOURCE_REMOVE;
}

void watch_first_page(WebKitWebView* view, vantle::web_view::page_settled settled) {
    if (!settled) return;
    auto watch = std::make_shared<settle_watch>(settle_watch{.settled = std::move(settled)});
    g_signal_connect_data(view, "load-changed", G_CALLBACK(watch_load), new shared_watch(watch), drop_watch,
                          GConnectFlags{});
    g_signal_connect_data(view, "load-failed", G_CALLBACK(watch_failure), new shared_watch(watch), drop_watch,
                          GConnectFlags{});
    watch->limit_source = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, settle_limit_seconds, settle_at_limit,
                                                     new shared_watch(watch),
                                                     [](gpointer data) { drop_watch(data); });
}

// The view's own answers to a page that cannot be shown: the unreachable
// page for a failed load at the node's origin (or, when the user asked
// for the node from that page, the window's start of it), and a second
// chance for a page whose process ended. Lives as long as the view.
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
        default: break;
    }
}

struct recovery {
    WebKitWebView* view;
    vantle::web_view::view_options options;
    std::span<const vantle::embedded_page> pages;
    vantle::web_view::page_process_watch process;
    vantle::web_view::try_again_watch asked;
    vantle::web_view::page_dialog_watch dialogs;
    // The page's last dialog, as WebKit drew it in the view: held so that
    // an ending can answer it.
    WebKitScriptDialog* last_dialog = nullptr;

    ~recovery() {
        if (last_dialog) webkit_script_dialog_unref(last_dialog);
    }

    // The ending's answer: Cancel, or for an alert its one button.
    void answer_open_dialog() {
        if (!last_dialog) return;
        set_cancel(last_dialog);
        // Nothing where the user answered it already.
        webkit_script_dialog_close(last_dialog);
        webkit_script_dialog_unref(std::exchange(last_dialog, nullptr));
        dialogs.answered();
    }

    void show_unreachable(const char* address, std::string_view what_happened,
                          vantle::web_view::page_failure why = vantle::web_view::page_failure::load_failed) {
        show_page(options.unreachable, address, what_happened, why);
    }

    // What the window asks for: `page` under the view's URL; a page that
    // says the node is being started is not what a later failure says.
    void show_asked(const vantle::web_view::unreachable_page& page, vantle::web_view::page_failure why) {
        if (why != vantle::web_view::page_failure::node_starting) options.unreachable = page;
        show_page(page, options.url.c_str(), "", why);
    }

    void show_page(const vantle::web_view::unreachable_page& page, const char* address, std::string_view what_happened,
                   vantle::web_view::page_failure why) {
        const std::string html = vantle::web_view::unreachable_page_html(page, what_happened, pages, why);
        asked.unreachable_page_loading();
        // In place of the failed page and under its address: Reload and the
        // page's "Try again" ask the node again.
        webkit_web_view_load_alternate_html(view, html.c_str(), address, address);
    }
};
using shared_recovery = std::shared_ptr<recovery>;

recovery& recovery_of(gpointer data) { return **static_cast<shared_recovery*>(data); }

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto& r = recovery_of(data);
    const char* view_uri = webkit_web_view_get_uri(view);
    const auto address = vantle::web_view::unreachable_page_address(
        {.view_url = view_uri ? view_uri : "",
         .failing_url = uri ? uri : "",
         // Replaced by another load, or handed to a download.
         .replaced = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                     g_error_matches(error, WEBKIT_POLICY_ERROR,
                                     WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)},
        r.options.url);
    if (!address) return FALSE;  // the engine's own page
    if (r.asked.load_failed() && r.options.try_again) {
        // The window answers, with the page that says the node is being started.
        r.options.try_again();
        return TRUE;
    }
    r.show_unreachable(address->c_str(), error ? error->message : "");
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) recovery_of(data).asked.committed();
}

// What the desktop's launcher tells the program it starts, so that it may
// come to the front: the display, and on X11 a time newer than the click.
GAppLaunchContext* desktop_launch_context(WebKitWebView* view, const vantle::web_view::view_options& options) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    if (window && GDK_IS_X11_WINDOW(window))
        gdk_app_launch_context_set_timestamp(context, gdk_x11_get_server_time(window));
    GAppLaunchContext* launch = G_APP_LAUNCH_CONTEXT(context);
    for (const auto& [name, value] : options.program_environment) {
        if (value)
            g_app_launch_context_setenv(launch, name.c_str(), value->c_str());
        else
            g_app_launch_context_unsetenv(launch, name.c_str());
    }
    return launch;
}

struct desktop_launch {
    std::function<void(std::string_view)> notice;
    std::string scheme;
};

void desktop_launch_done(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<desktop_launch> launch(static_cast<desktop_launch*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error) && error) {
        if (launch->notice)
            launch->notice("the desktop could not open the page's " + launch->scheme + ": link: " + error->message);
        g_error_free(error);
    }
}

// The link goes to the desktop's own program for it, as one value: GIO
// finds the program from the scheme and starts it with the address as an
// argument, no shell reading it.
void open_on_desktop(WebKitWebView* view, const vantle::web_view::view_options& options, const char* uri) {
    GAppLaunchContext* context = desktop_launch_context(view, options);
    g_app_info_launch_default_for_uri_async(
        uri, context, nullptr, desktop_launch_done,
        new desktop_launch{.notice = options.notice, .scheme = vantle::web_view::scheme_of(uri)});
    g_object_unref(context);
}

// A navigation the engine asks about, as the decision sees it. WebKitGTK
// does not say whether a navigation is the page's or a frame's within it:
// each is taken for the page's.
vantle::web_view::navigation_request request_of(WebKitNavigationAction* action, bool new_window) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return {
        .url = uri ? uri : "",
        .new_window = new_window,
        .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
        .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
    };
}

// Carries out a decision the engine does not carry out itself: a new
// window's page in this window, a link on the desktop, or a refusal said.
void carry_out_elsewhere(recovery& r, WebKitNavigationAction* action, const vantle::web_view::navigation_request& asked,
                         vantle::web_view::navigation_target goes) {
    using target = vantle::web_view::navigation_target;
    switch (goes) {
        case target::window:
            r.asked.navigation_begins(vantle::web_view::try_again_watch::navigation::link);
            webkit_web_view_load_request(r.view, webkit_navigation_action_get_request(action));
            break;
        case target::desktop: open_on_desktop(r.view, r.options, std::string(asked.url).c_str()); break;
        case target::nowhere:
            if (r.options.notice) r.options.notice(vantle::web_view::refused_navigation_notice(asked));
            break;
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto& r = recovery_of(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto asked = request_of(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    using target = vantle::web_view::navigation_target;
    const target goes = vantle::web_view::where_navigation_goes(asked, r.options.url);
    if (goes == target::window && !asked.new_window) {
        using navigation = vantle::web_view::try_again_watch::navigation;
        navigation kind = navigation::other;
        switch (webkit_navigation_action_get_navigation_type(action)) {
            case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: kind = navigation::link; break;
            case WEBKIT_NAVIGATION_TYPE_RELOAD: kind = navigation::reload; break;
            default: break;
        }
        r.asked.navigation_begins(kind);
        return FALSE;  // the engine goes on as it would
    }
    // The one window opens no other; nothing that is not the node's page
    // loads in it.
    webkit_policy_decision_ignore(decision);
    carry_out_elsewhere(r, action, asked, goes);
    return TRUE;
}

// A page's window.open() comes here, with no policy decision before it: the
// same decision, and never a window (the engine's own blocking of windows
// opened without a click is off, so that this one decides and says so).
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& r = recovery_of(data);
    const auto asked = request_of(action, true);
    carry_out_elsewhere(r, action, asked, vantle::web_view::where_navigation_goes(asked, r.options.url));
    return nullptr;
}

const char* why_it_ended(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& r = recovery_of(data);
    using next = vantle::web_view::page_process_watch::next;
    const next what_now = r.process.ended(std::chrono::steady_clock::now());
    if (r.options.notice) r.options.notice(vantle::web_view::page_process_notice(why_it_ended(reason), what_now));
    if (what_now == next::load_again) {
        r.asked.page_loading();
        webkit_web_view_load_uri(view, r.options.url.c_str());
        return;
    }
    r.show_unreachable(r.options.url.c_str(),
                       std::string("The page's web process ") + why_it_ended(reason) + " twice within a short time.",
                       vantle::web_view::page_failure::engine_ended_twice);
}

// WebKit draws the page's dialogs in the view itself, with no loop of their
// own, and gives no word when the user answers one: the last one is held
// for the ending, which answers it (a dialog the user answered already
// takes no second answer) and lets the page act on it.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto& r = recovery_of(data);
    if (!r.dialogs.shown()) {
        // The shell is ending: answered as Cancel, and closed as the
        // handler returns.
        set_cancel(dialog);
        r.dialogs.answered();
        return TRUE;
    }
    if (r.last_dialog) webkit_script_dialog_unref(r.last_dialog);
    r.last_dialog = webkit_script_dialog_ref(dialog);
    return FALSE;  // WebKit's own dialog, in the view
}

// Whichever comes first, the page's answer or the time limit, carries the
// ending on; each holds the turn until it is done with it.
struct page_turn {
    std::function<void()> then;
    guint limit = 0;
    void finish() {
        if (limit) g_source_remove(std::exchange(limit, 0));
        if (then) std::exchange(then, nullptr)();
    }
};
using held_turn = std::shared_ptr<page_turn>;

// The page's turn to act on an answer: a script of the shell's runs only
// once the page's own, which the answer let go on, has run to its end.
void let_page_act(recovery& r, std::function<void()> then) {
    r.dialogs.page_acted();
    const auto turn = std::make_shared<page_turn>(page_turn{std::move(then)});
    turn->limit = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1000,
        [](gpointer data) {
            page_turn& held = **static_cast<held_turn*>(data);
            held.limit = 0;  // this source ends as it returns
            held.finish();
            return G_SOURCE_REMOVE;
        },
        new held_turn(turn), [](gpointer data) { delete static_cast<held_turn*>(data); });
    webkit_web_view_evaluate_javascript(
        r.view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<held_turn> held(static_cast<held_turn*>(data));
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                g_object_unref(value);
            (*held)->finish();
        },
        new held_turn(turn));
}

void connect_recovery(WebKitWebView* view, const char* signal, GCallback handler, const shared_recovery& r) {
    g_signal_connect_data(view, signal, handler, new shared_recovery(r),
                          [](gpointer data, GClosure*) { delete static_cast<shared_recovery*>(data); },
                          GConnectFlags{});
}

shared_recovery watch_for_failures(WebKitWebView* view, vantle::web_view::view_options options,
                                   std::span<const vantle::embedded_page> pages) {
    auto r = std::make_shared<recovery>(recovery{view, std::move(options), pages, {}, {}});
    connect_recovery(view, "load-failed", G_CALLBACK(on_load_failed), r);
    connect_recovery(view, "load-changed", G_CALLBACK(on_load_changed), r);
    connect_recovery(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
    connect_recovery(view, "create", G_CALLBACK(on_create), r);
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
    connect_recovery(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), r);
    connect_recovery(view, "script-dialog", G_CALLBACK(on_script_dialog), r);
    if (!r->options.control) return r;
    // The window's requests outlive nothing: they go with the view.
    std::weak_ptr<recovery> weak = r;
    r->options.control->show_unreachable = [weak](const vantle::web_view::unreachable_page& page,
                                                  vantle::web_view::page_failure why) {
        if (const auto alive = weak.lock()) alive->show_asked(page, why);
    };
    r->options.control->load_url = [weak](const vantle::web_view::unreachable_page& if_unreachable) {
        const auto alive = weak.lock();
        if (!alive) return;
        alive->options.unreachable = if_unreachable;
        alive->asked.page_loading();
        webkit_web_view_load_uri(alive->view, alive->options.url.c_str());
    };
    r->options.control->ending_begins = [weak] {
        if (const auto alive = weak.lock(); alive && alive->dialogs.ending_begins()) alive->answer_open_dialog();
    };
    r->options.control->page_answer_unseen = [weak] {
        const auto alive = weak.lock();
        return alive && alive->dialogs.answer_unseen();
    };
    r->options.control->let_page_act = [weak](std::function<void()> then) {
        if (const auto alive = weak.lock())
            let_page_act(*alive, std::move(then));
        else
            then();
    };
    return r;
}

// The view on about:blank that warm_engine starts the processes with, not
// yet in any window; none when the window's view came first.
WebKitWebView* warmed_view = nullptr;
bool engine_started = false;

void start_engine(const vantle::application_context& context) {
    if (engine_started) return;
    engine_started = true;
    WebKitWebContext* web_context = webkit_web_context_get_default();
    g_signal_connect(web_context, "download-started", G_CALLBACK(refuse_download), nullptr);
    if (!context.pages.empty()) {
        // Lives as long as the process, like the context it serves.
        auto* source = new page_source{std::string(context.page_scheme), context.pages};
        webkit_web_context_register_uri_scheme(web_context, source->scheme.c_str(), serve_page, source, nullptr);
    }
}

// Only where the window's view is not made at once: the first load of a
// view starts the processes, and the window's own page's is the one that
// should.
void warm_engine() {
    if (warmed_view || !engine_started) return;
    warmed_view =
        WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(webkit_web_context_get_default())));
    // Loading anything starts the page's web process.
    webkit_web_view_load_uri(warmed_view, "about:blank");
}

}  // namespace

// Its build's stamp, which the loader checks before it calls anything else
// (base/module_loader.h).
extern "C" __attribute__((visibility("default"))) const char* vantle_module_stamp() { return VANTLE_BUILD_STAMP; }

extern "C" __attribute__((visibility("default"))) void vantle_start_web_engine(
    const vantle::application_context& context) {
    start_engine(context);
}

extern "C" __attribute__((visibility("default"))) void vantle_warm_web_engine() { warm_engine(); }

extern "C" __attribute__((visibility("default"))) void vantle_create_web_view(
    wxWindow* parent, vantle::web_view::view_options& options, const vantle::application_context& context,
    vantle::outcome<wxWindow*>& made) {
    start_engine(context);
    // The window's view shares the warmed view's web process, but not its
    // history: Back from the first page must not land on the empty page
    // that started the process.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
        warmed_view ? webkit_web_view_new_with_related_view(warmed_view)
                    : webkit_web_view_new_with_context(webkit_web_context_get_default())));
    if (warmed_view) g_object_unref(std::exchange(warmed_view, nullptr));
    auto starting = std::exchange(options.starting_page, std::nullopt);
    if (!starting) webkit_web_view_load_uri(view, options.url.c_str());
    watch_first_page(view, std::move(options.settled));
    // After the first page's watch, which must see every failure first.
    const auto watch = watch_for_failures(view, std::move(options), context.pages);
    if (starting) watch->show_asked(*starting, vantle::web_view::page_failure::node_starting);
    auto* window = new wxNativeWindow(parent, wxID_ANY, GTK_WIDGET(view));
    g_object_unref(view);  // the window holds it now
    if (!window->GetHandle()) {
        window->Destroy();
        made = vantle::failure("the web view could not be created");
        return;
    }
    made = window;
}
