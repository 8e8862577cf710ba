// The web view on macOS: wx's own, on WKWebView, linked in (see web_view.h).

#include <wx/webview.h>

#include "web_view/page_scheme_macos.h"
#include "web_view/web_view.h"

namespace vantle::web_view {

// WKWebView's processes need nothing from the environment.
void prepare_web_engine_environment() {}

// WebKit is a system framework, linked in and loaded with the program.
void begin_loading_web_engine() {}

// WKWebView starts its processes with the first view, which needs a window
// to live in; there is nothing to start ahead of it here.
void start_web_engine(const application_context&) {}

std::expected<wxWindow*, std::string> create_web_view(wxWindow* parent, const std::string& url,
                                                      const application_context& context, page_settled settled) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault))
        return std::unexpected("no web view is available on this system");
    wxWebView* view = wxWebView::New();
    // The built-in pages at the application's own origin; no other scheme
    // is added, and nothing is exposed to the pages' scripts.
    if (!context.pages.empty()) view->RegisterHandler(make_page_handler(context.page_scheme, context.pages));
    // Created on an empty page, so that nothing of wx's reaches the first
    // real one: wx gives every page a script of its own (a stand-in for the
    // fullscreen interface) and a message handler through which a page
    // could post to the native side; a page here gets neither.
    if (!view->Create(parent, wxID_ANY, wxWebViewDefaultURLStr)) {
        delete view;
        return std::unexpected("the web view could not be created");
    }
    view->RemoveScriptMessageHandler("__wxfullscreen");
    view->RemoveAllUserScripts();
    view->LoadURL(wxString::FromUTF8(url));
    // Nothing here waits on the page: the Dock icon comes from the bundle
    // until then anyway.
    if (settled) settled();
    return view;
}

}  // namespace vantle::web_view
