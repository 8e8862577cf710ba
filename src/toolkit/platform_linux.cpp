#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "toolkit/platform.h"

namespace vantle::toolkit {

namespace {

// Whether the X11 window manager takes activation requests
// (_NET_ACTIVE_WINDOW). GDK asks it to activate a window where it does;
// where it does not, GDK raises the window and gives it the keyboard itself.
bool manager_activates(GdkWindow* window) {
    return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

// What GTK takes for a made-up id that carries only the user's time.
bool is_time_only_startup_id(const std::string& id) { return id.starts_with("_TIME"); }

bool is_minimised(GdkWindow* window) { return (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0; }

// A window manager without activation requests un-minimises a window on
// its own time: the keyboard goes to the window once it is back, never to
// one still out of sight. One such wait per window.
gboolean focus_when_restored(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) return FALSE;
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(focus_when_restored), nullptr);
    if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_focus(window, gdk_x11_get_server_time(window));
    return FALSE;
}

void focus_once_restored(GtkWidget* widget) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(focus_when_restored), nullptr);
    g_signal_connect_after(widget, "window-state-event", G_CALLBACK(focus_when_restored), nullptr);
}

}  // namespace

void bring_to_front(wxFrame* frame, const activation& with) {
    GtkWidget* widget = frame->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window) return;
    if (GDK_IS_X11_WINDOW(window)) {
        // The launcher's start-up id, set on the shown window, also ends its
        // start-up sequence (GTK says "remove" for it) as the window comes
        // forward; the second copy that brought it leaves that to us. An id
        // that is only a time ("_TIME…") names no sequence, and GTK would
        // answer it with an activation of its own: with the one below, the
        // window manager would get two for one launch.
        if (!with.startup_id.empty() && !is_time_only_startup_id(with.startup_id))
            gtk_window_set_startup_id(GTK_WINDOW(widget), with.startup_id.c_str());
        if (!manager_activates(window) && is_minimised(window)) {
            focus_once_restored(widget);
            return;
        }
        // The activation alone, not GTK's present: that first asks for a
        // raise, which a manager that keeps programs from stealing the
        // focus refuses (marking the window as wanting attention) a moment
        // before the activation is let through. A request stamped "now" by
        // the X server is newer than any user action, so the manager's
        // rules let it through; one without a time is often only flagged.
        gdk_window_focus(window, gdk_x11_get_server_time(window));
        return;
    }
    if (GDK_IS_WAYLAND_WINDOW(window)) {
        // A compositor activates a window only for a token from a user's
        // action. Without one GDK asks for a token of its own, which a
        // compositor may refuse, then only marking the window. Launchers
        // that speak the older protocol pass the token as a start-up id.
        const std::string& token = with.token.empty() ? with.startup_id : with.token;
        if (!token.empty())
            gdk_wayland_display_set_startup_notification_id(gdk_window_get_display(window), token.c_str());
    }
    gtk_window_present_with_time(GTK_WINDOW(widget), GDK_CURRENT_TIME);
}

void restore_minimised(wxFrame* frame, const activation& with) {
    GtkWidget* widget = frame->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    // Where the manager takes activation requests, the activation is the
    // un-minimise: a separate one would come first as a map and a raise,
    // which a manager that keeps programs from stealing the focus refuses
    // or leaves waiting.
    if (!window || !GDK_IS_X11_WINDOW(window) || !manager_activates(window)) frame->Iconize(false);
    bring_to_front(frame, with);
}

// A window manager that refuses a window focus marks it itself
// (_NET_WM_STATE_DEMANDS_ATTENTION, or the compositor's own way).
const bool window_system_marks_unfocused_windows = true;

bool application_is_active() { return wxTheApp->IsActive(); }

// The session's end comes as a signal, which the shell's own quit takes.
bool session_ending() { return false; }

void raise_window(wxFrame* frame) {
    GtkWidget* widget = frame->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    // Wayland has no stacking a client may ask for, and a manager that
    // takes activation requests raises the window with the activation that
    // follows (a raise of its own just before would be refused): only
    // where neither holds does the raise bring the window to the front.
    if (window && GDK_IS_X11_WINDOW(window) && !manager_activates(window)) gdk_window_raise(window);
}

void set_desktop_identity(const application_context& context) {
    const std::string name(context.identifier);
    // GTK makes the app_id and WM_CLASS's instance of the program name, and
    // WM_CLASS's class of the program class, which wx sets again from the
    // application's display name (by default the executable's name with a
    // capital) as it creates each window. Nothing else on this platform
    // shows the display name: the shell opens no dialog of wx's.
    g_set_prgname(name.c_str());
    wxTheApp->SetAppDisplayName(wxString::FromUTF8(name));
    gdk_set_program_class(name.c_str());
}

// GTK's loop turns as soon as it runs.
void make_launch_finish_turn_the_loop() {}

// Nothing on Linux stretches a program's timers for being in the background.
std::shared_ptr<void> hold_user_activity(std::string_view) { return {}; }

// The window manager places windows, within the work area.
void place_new_window(wxFrame*) {}

outcome<void> start_toolkit(const char* argv0, const std::string& logged) {
    int argc = 1;
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    if (!wxEntryStart(argc, argv)) return toolkit_start_failure(logged);
    return {};
}

// wx keeps the minimum as a whole-window size, worked out from its guess of
// the frame decorations. Once the window manager tells the real ones, that
// guess is off, so the minimum is set again from the content size at the
// next idle turn (a comparison, and nothing more, when it holds). Not while
// minimised: wx then counts the whole window as decoration (its content
// size is 0), and the minimum would grow by the window's size, and the
// window with it at the restore. Can go when wx takes GTK's real
// decorations into its minimum.
void keep_minimum_content_size(wxFrame* frame, wxSize min_inner) {
    frame->Bind(wxEVT_IDLE, [frame, min_inner](wxIdleEvent& event) {
        if (frame->IsShown() && !frame->IsIconized() && frame->GetMinClientSize() != min_inner)
            frame->SetMinClientSize(min_inner);
        event.Skip();
    });
}

void apply_application_icon(const application_context& context, icon_step step) {
    constexpr unsigned largest_at_start = 48;
    GList* icons = nullptr;
    for (const raw_icon& icon : context.window_icons) {
        if (step == icon_step::at_start && icon.width > largest_at_start) continue;
        // The embedded bytes live as long as the process: borrowed, not copied.
        GdkPixbuf* image =
            gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                     static_cast<int>(icon.height), static_cast<int>(icon.width) * 4, nullptr, nullptr);
        if (image) icons = g_list_append(icons, image);
    }
    if (!icons) return;
    // A window already shown keeps the icon it was realized with when only
    // the default changes: open windows get the list as their own.
    if (step == icon_step::after_first_page) {
        GList* open = gtk_window_list_toplevels();
        for (GList* w = open; w; w = w->next) gtk_window_set_icon_list(GTK_WINDOW(w->data), icons);
        g_list_free(open);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

// wx runs each of its loops in a gtk_main() of its own; a GTK dialog run
// with gtk_dialog_run (wx's message dialogs, or any library's) dispatches
// from a GLib loop of its own, one level deeper than gtk_main knows.
bool foreign_modal_running() { return g_main_depth() > static_cast<gint>(gtk_main_level()); }

// Every GLib loop, wx's or a dialog's, dispatches the default context's
// sources; wx's own queue is an idle one, which waits behind everything
// the web engine has queued on a busy machine. The step goes ahead of it.
void post_past_modal_runs(std::function<void()> step) {
    using step_call = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) {
            (*static_cast<step_call*>(data))();
            return G_SOURCE_REMOVE;
        },
        new step_call(std::move(step)), [](gpointer data) { delete static_cast<step_call*>(data); });
}

bool end_foreign_modal() {
    static const char* const asked = "vantle-asked-to-end";
    bool ended = false;
    GList* open = gtk_window_list_toplevels();
    for (GList* w = open; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (!GTK_IS_DIALOG(window) || !gtk_window_get_modal(window) || !gtk_widget_get_visible(GTK_WIDGET(window)) ||
            g_object_get_data(G_OBJECT(window), asked))
            continue;
        g_object_set_data(G_OBJECT(window), asked, GINT_TO_POINTER(1));
        // As if the user had closed it: gtk_dialog_run returns.
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
        ended = true;
    }
    g_list_free(open);
    return ended;
}

// GTK programs of this kind have no menu bar, and the web view fills the
// window; the engine's own key bindings give the page copy and paste.
void install_default_menu(std::string_view) {}

}  // namespace vantle::toolkit
