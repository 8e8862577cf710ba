#include "web_view/downloads_linux.h"

#include <gio/gio.h>

#include <cstdio>
#include <utility>

namespace vantle::web_view {
namespace {

constexpr const char* downloads_key = "vantle-downloads";

}  // namespace

// What a download's signals carry: the session, which the view may have
// taken down first, and the download's id.
struct gtk_downloads::watched {
    std::weak_ptr<view_session> session;
    gtk_downloads* owner;  // alive while the session is
    int id;
    bool failed = false;
};

gtk_downloads::~gtk_downloads() {
    for (auto& [id, download] : downloads_) g_object_unref(download);
}

void keep_downloads_on(WebKitWebView* view, gtk_downloads* downloads) {
    g_object_set_data(G_OBJECT(view), downloads_key, downloads);
}

void hand_download_to_its_view(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* downloads = view ? static_cast<gtk_downloads*>(g_object_get_data(G_OBJECT(view), downloads_key)) : nullptr;
    if (!downloads) {
        webkit_download_cancel(download);
        return;
    }
    downloads->began(download);
}

void gtk_downloads::began(WebKitDownload* download) {
    const auto session = session_.lock();
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const int id = next_id_++;
    if (!session || !session->download_started(id, uri ? uri : "")) {
        // Before it has a destination: nothing is written anywhere.
        webkit_download_cancel(download);
        return;
    }
    downloads_[id] = WEBKIT_DOWNLOAD(g_object_ref(download));
    webkit_download_set_allow_overwrite(download, FALSE);
    const auto connect = [&](const char* signal, GCallback handler) {
        g_signal_connect_data(
            download, signal, handler, new watched{session_, this, id},
            [](gpointer data, GClosure*) { delete static_cast<watched*>(data); }, GConnectFlags{});
    };
    connect("decide-destination", G_CALLBACK(+[](WebKitDownload*, gchar* suggested, gpointer data) -> gboolean {
                auto* w = static_cast<watched*>(data);
                if (const auto s = w->session.lock()) s->download_destination_asked(w->id, suggested ? suggested : "");
                return TRUE;  // the Save dialog answers later
            }));
    connect("received-data", G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer data) {
                auto* w = static_cast<watched*>(data);
                const auto s = w->session.lock();
                if (!s) return;
                WebKitURIResponse* response = webkit_download_get_response(d);
                const guint64 size = response ? webkit_uri_response_get_content_length(response) : 0;
                s->download_progress(w->id, webkit_download_get_received_data_length(d),
                                     size ? std::optional<std::uint64_t>(size) : std::nullopt);
            }));
    connect("failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer data) {
                auto* w = static_cast<watched*>(data);
                w->failed = true;
                // WebKit's own partial data, should it leave any.
                if (const char* destination = webkit_download_get_destination(d))
                    std::remove((std::string(destination) + ".wkdownload").c_str());
                if (const auto s = w->session.lock()) s->download_failed(w->id, error ? error->message : "");
            }));
    // Last, after a failure too.
    connect("finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                auto* w = static_cast<watched*>(data);
                const auto s = w->session.lock();
                if (!s) return;
                if (!w->failed) s->download_finished(w->id);
                const auto held = w->owner->downloads_.find(w->id);
                if (held == w->owner->downloads_.end()) return;
                g_object_unref(held->second);
                w->owner->downloads_.erase(held);
            }));
}

void gtk_downloads::set_destination(int id, const std::string& path) {
    if (const auto found = downloads_.find(id); found != downloads_.end())
        webkit_download_set_destination(found->second, path.c_str());
}

void gtk_downloads::cancel(int id) {
    if (const auto found = downloads_.find(id); found != downloads_.end()) webkit_download_cancel(found->second);
}

std::optional<std::string> gtk_downloads::desktop_downloads_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!folder) return std::nullopt;
    return std::string(folder);
}

namespace {

struct showing {
    std::string path;
    GAppLaunchContext* context;
};

// No file manager on the bus: the folder opens in the desktop's program
// for folders.
void open_folder(showing* s) {
    const std::string folder = s->path.substr(0, s->path.rfind('/') + 1);
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    g_app_info_launch_default_for_uri_async(uri, s->context, nullptr, nullptr, nullptr);
    g_free(uri);
    g_object_unref(file);
}

void shown(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<showing> s(static_cast<showing*>(data));
    GError* error = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error))
        g_variant_unref(reply);
    else
        open_folder(s.get());
    if (error) g_error_free(error);
    g_object_unref(s->context);
}

void bus_had(GObject*, GAsyncResult* result, gpointer data) {
    auto* s = static_cast<showing*>(data);
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) {
        open_folder(s);
        g_object_unref(s->context);
        delete s;
        return;
    }
    GFile* file = g_file_new_for_path(s->path.c_str());
    char* uri = g_file_get_uri(file);
    const char* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, shown, s);
    g_free(uri);
    g_object_unref(file);
    g_object_unref(bus);
}

}  // namespace

void gtk_downloads::show_in_file_manager(WebKitWebView* view, const std::string& path) {
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view)));
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_had, new showing{path, G_APP_LAUNCH_CONTEXT(context)});
}

}  // namespace vantle::web_view
