// The module side of the web view (see web_view.h).

#include <wx/webview.h>

#include "toolkit/page_scheme.h"
#include "toolkit/web_view.h"

extern "C" __attribute__((visibility("default"))) wxWindow* vantle_create_web_view(
    wxWindow* parent, const std::string& url, const vantle::toolkit::application_context& context,
    std::string& error) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        error = "no web view is available on this system";
        return nullptr;
    }
    wxWebView* view = wxWebView::New();
    // The built-in pages at the application's own origin; no other scheme
    // is added, and nothing is exposed to the pages' scripts.
    if (!context.pages.empty()) view->RegisterHandler(vantle::toolkit::make_page_handler(context.page_scheme, context.pages));
    if (!view->Create(parent, wxID_ANY, wxString::FromUTF8(url))) {
        delete view;
        error = "the web view could not be created";
        return nullptr;
    }
    return view;
}
