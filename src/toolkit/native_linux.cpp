#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/frame.h>

#include "toolkit/native.h"

namespace vantle::toolkit {

void bring_to_front(wxFrame* frame) {
    GtkWidget* widget = frame->GetHandle();
    if (!widget) return;
    GdkWindow* window = gtk_widget_get_window(widget);
    // A request stamped "now" by the X server is newer than any user action,
    // so the window manager's focus-stealing rules let it through; a request
    // without a time (what a plain present sends outside an input event) is
    // often only flagged as wanting attention.
    guint32 stamp = GDK_CURRENT_TIME;
    if (window && GDK_IS_X11_WINDOW(window)) stamp = gdk_x11_get_server_time(window);
    gtk_window_present_with_time(GTK_WINDOW(widget), stamp);
}

void apply_application_icon(const application_context& context) {
    GList* icons = nullptr;
    for (const raw_icon& icon : context.window_icons) {
        // The embedded bytes live as long as the process: borrowed, not copied.
        GdkPixbuf* image = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                    static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                    static_cast<int>(icon.width) * 4, nullptr, nullptr);
        if (image) icons = g_list_append(icons, image);
    }
    if (!icons) return;
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

// GTK programs of this kind have no menu bar, and the web view fills the
// window; the engine's own key bindings give the page copy and paste.
void install_default_menu(std::string_view) {}

}  // namespace vantle::toolkit
