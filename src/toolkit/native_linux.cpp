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

void apply_application_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed) {
        if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(image);
    }
    g_object_unref(loader);
}

// GTK programs of this kind have no menu bar, and the web view fills the
// window; the engine's own key bindings give the page copy and paste.
void install_default_menu(std::string_view) {}

}  // namespace vantle::toolkit
