#pragma once

// Downloads in WebKitGTK for the window's view: each is handed to the
// view's session under an id, and the session's calls for it (where it
// goes, a cancel) are carried out here. WebKit itself writes the data, to
// "<destination>.wkdownload" until it is whole.

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "web_view/view_session.h"

namespace vantle::web_view {

class gtk_downloads {
public:
    explicit gtk_downloads(WebKitWebView* view) : view_(view) {}
    ~gtk_downloads();
    gtk_downloads(const gtk_downloads&) = delete;
    gtk_downloads& operator=(const gtk_downloads&) = delete;

    void attach(std::weak_ptr<view_session> session) { session_ = std::move(session); }
    // A download WebKit began for the view.
    void began(WebKitDownload* download);
    void set_destination(int id, const std::string& path);
    void cancel(int id);

    // The desktop's file manager shows `path` selected
    // (org.freedesktop.FileManager1); without one, the folder's own
    // program opens the folder.
    static void show_in_file_manager(WebKitWebView* view, const std::string& path);
    // XDG_DOWNLOAD_DIR, as the desktop's user folders name it.
    static std::optional<std::string> desktop_downloads_folder();

private:
    struct watched;
    static void on_destination(WebKitDownload* download, gchar* suggested, gpointer data);
    WebKitWebView* view_;
    std::weak_ptr<view_session> session_;
    std::map<int, WebKitDownload*> downloads_;
    int next_id_ = 1;
};

// Where the web context hears of a download: it goes to its view's
// downloads, or is cancelled where it has no view of ours.
void hand_download_to_its_view(WebKitDownload* download);
// Set on the window's view, so that its downloads find their way.
void keep_downloads_on(WebKitWebView* view, gtk_downloads* downloads);

}  // namespace vantle::web_view
