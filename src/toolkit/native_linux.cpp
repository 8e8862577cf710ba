#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <string>

#include "toolkit/native.h"

namespace vantle::toolkit {

void bring_to_front(wxFrame* frame, const activation& with) {
    GtkWidget* widget = frame->GetHandle();
    if (!widget) return;
    GdkWindow* window = gtk_widget_get_window(widget);
    guint32 stamp = GDK_CURRENT_TIME;
    if (window && GDK_IS_X11_WINDOW(window)) {
        // The launcher's start-up id ends its start-up sequence on this
        // window. A request stamped "now" by the X server is newer than any
        // user action, so the window manager's focus-stealing rules let it
        // through; one without a time is often only flagged as wanting
        // attention.
        if (!with.startup_id.empty()) gtk_window_set_startup_id(GTK_WINDOW(widget), with.startup_id.c_str());
        stamp = gdk_x11_get_server_time(window);
    } else if (window && GDK_IS_WAYLAND_WINDOW(window)) {
        // A compositor activates a window only for a token from a user's
        // action. Without one GDK asks for a token of its own, which a
        // compositor may refuse, then only marking the window. Launchers
        // that speak the older protocol pass the token as a start-up id.
        const std::string& token = with.token.empty() ? with.startup_id : with.token;
        if (!token.empty()) gdk_wayland_display_set_startup_notification_id(gdk_window_get_display(window), token.c_str());
    }
    gtk_window_present_with_time(GTK_WINDOW(widget), stamp);
}

void restore_minimised(wxFrame* frame, const activation& with) {
    frame->Iconize(false);
    // Managers that keep programs from stealing the focus may leave a bare
    // un-minimise waiting; an activation with a time or token gets through.
    bring_to_front(frame, with);
}

void raise_window(wxFrame* frame) {
    GtkWidget* widget = frame->GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    // Wayland has no stacking a client may ask for; bring_to_front's
    // activation raises the window there.
    if (window && GDK_IS_X11_WINDOW(window)) gdk_window_raise(window);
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
void* begin_user_activity(std::string_view) { return nullptr; }
void end_user_activity(void*) {}

// The window manager places windows, within the work area.
void place_new_window(wxFrame*) {}

void complete_startup_notification() {
    // GDK took the launcher's DESKTOP_STARTUP_ID as it opened the display.
    gdk_notify_startup_complete();
    // A round trip: the process ends right after, and the message must be
    // through before its connection goes.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

void apply_application_icon(const application_context& context, icon_step step) {
    constexpr unsigned largest_at_start = 48;
    GList* icons = nullptr;
    for (const raw_icon& icon : context.window_icons) {
        if (step == icon_step::at_start && icon.width > largest_at_start) continue;
        // The embedded bytes live as long as the process: borrowed, not copied.
        GdkPixbuf* image = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                    static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                    static_cast<int>(icon.width) * 4, nullptr, nullptr);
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

// GTK programs of this kind have no menu bar, and the web view fills the
// window; the engine's own key bindings give the page copy and paste.
void install_default_menu(std::string_view) {}

}  // namespace vantle::toolkit
