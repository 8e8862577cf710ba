// The web view on macOS: wx's own, on WKWebView, linked in (see web_view.h).
// Built without ARC: the retains and releases here are written out.

#import <WebKit/WebKit.h>
#include <wx/webview.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "web_view/failure_page.h"
#include "web_view/page_scheme_macos.h"
#include "web_view/web_view.h"

// wx 3.2's navigation delegate does not hear of the page's process ending
// (webViewWebContentProcessDidTerminate:, which WKWebView sends only to a
// delegate that has it). This one stands in front of wx's: it takes that
// message and hands every other one to wx's delegate, so that nothing wx
// does with the page's navigation is lost.
@interface VantlePageProcessWatch : NSProxy <WKNavigationDelegate>
- (instancetype)initWithDelegate:(id<WKNavigationDelegate>)delegate ended:(void (^)(void))ended;
@end

@implementation VantlePageProcessWatch {
    id<WKNavigationDelegate> _delegate;  // wx's; WKWebView holds its delegate weakly
    void (^_ended)(void);
}

- (instancetype)initWithDelegate:(id<WKNavigationDelegate>)delegate ended:(void (^)(void))ended {
    _delegate = [delegate retain];
    _ended = [ended copy];
    return self;
}

- (void)dealloc {
    [_delegate release];
    [_ended release];
    [super dealloc];
}

- (BOOL)respondsToSelector:(SEL)selector {
    return selector == @selector(webViewWebContentProcessDidTerminate:) || [_delegate respondsToSelector:selector];
}

- (BOOL)conformsToProtocol:(Protocol*)protocol {
    return [_delegate conformsToProtocol:protocol];
}

- (NSMethodSignature*)methodSignatureForSelector:(SEL)selector {
    return [(NSObject*)_delegate methodSignatureForSelector:selector];
}

- (void)forwardInvocation:(NSInvocation*)invocation {
    [invocation invokeWithTarget:(NSObject*)_delegate];
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
    _ended();
}

@end

namespace vantle::web_view {
namespace {

// What the view does about a page that cannot be shown, for as long as the
// view lives.
struct recovery {
    view_options options;
    std::span<const embedded_page> pages;
    page_process_watch process;
    VantlePageProcessWatch* watch = nil;
    ~recovery() { [watch release]; }
};

void show_unreachable(wxWebView* view, const recovery& r, const wxString& url, std::string_view what_happened,
                      page_failure why = page_failure::load_failed) {
    // Under the failed page's address, so that the page's "Try again" asks
    // the node again; WKWebView shows no error page of its own.
    view->SetPage(wxString::FromUTF8(unreachable_page_html(r.options.unreachable, what_happened, r.pages, why)), url);
}

void watch_for_failures(wxWebView* view, view_options options, std::span<const embedded_page> pages) {
    auto r = std::make_shared<recovery>(recovery{std::move(options), pages, {}});
    view->Bind(wxEVT_WEBVIEW_ERROR, [view, r](wxWebViewEvent& event) {
        event.Skip();
        // Replaced by another load: not a failure. Other hosts keep what
        // WebKit does.
        if (event.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED ||
            !is_same_origin(event.GetURL().utf8_string(), r->options.url))
            return;
        show_unreachable(view, *r, event.GetURL(), event.GetString().utf8_string());
    });
    auto* web_view = static_cast<WKWebView*>(view->GetNativeBackend());
    if (!web_view || !web_view.navigationDelegate) return;
    std::weak_ptr<recovery> weak = r;
    r->watch = [[VantlePageProcessWatch alloc] initWithDelegate:web_view.navigationDelegate ended:^{
        const auto alive = weak.lock();
        if (!alive) return;
        const auto what_now = alive->process.ended(std::chrono::steady_clock::now());
        if (alive->options.notice) alive->options.notice(page_process_notice("crashed or was ended", what_now));
        if (what_now == page_process_watch::next::load_again) {
            view->LoadURL(wxString::FromUTF8(alive->options.url));
            return;
        }
        show_unreachable(view, *alive, wxString::FromUTF8(alive->options.url),
                         "The page's web process crashed or was ended twice within a short time.",
                         page_failure::engine_ended_twice);
    }];
    web_view.navigationDelegate = r->watch;
}

}  // namespace

// WKWebView's processes need nothing from the environment.
void prepare_web_engine_environment() {}

// WebKit is a system framework, linked in and loaded with the program.
void begin_loading_web_engine() {}

// WKWebView starts its processes with the first view, which needs a window
// to live in; there is nothing to start ahead of it here.
void start_web_engine(const application_context&) {}

std::expected<wxWindow*, std::string> create_web_view(wxWindow* parent, view_options options,
                                                      const application_context& context) {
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
    const std::string url = options.url;
    // Nothing here waits on the page: the Dock icon comes from the bundle
    // until then anyway.
    if (options.settled) std::exchange(options.settled, nullptr)();
    watch_for_failures(view, std::move(options), context.pages);
    view->LoadURL(wxString::FromUTF8(url));
    return view;
}

}  // namespace vantle::web_view
