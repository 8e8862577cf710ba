// The web view on macOS: wx's own, on WKWebView, linked in (see web_view.h).
// Built without ARC: the retains and releases here are written out.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "web_view/failure_page.h"
#include "web_view/navigation.h"
#include "web_view/page_dialogs.h"
#include "web_view/page_scheme_macos.h"
#include "web_view/web_view.h"

// Stands in front of one of wx's delegates, which WKWebView holds weakly:
// every message a subclass does not take goes to wx's unchanged.
@interface VantleStandIn : NSProxy {
  @protected
    id _delegate;
}
- (instancetype)initWithDelegate:(id)delegate;
@end

@implementation VantleStandIn

- (instancetype)initWithDelegate:(id)delegate {
    _delegate = [delegate retain];
    return self;
}

- (void)dealloc {
    [_delegate release];
    [super dealloc];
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

@end

// wx 3.2's navigation delegate does not hear of the page's process ending
// (webViewWebContentProcessDidTerminate:, which WKWebView sends only to a
// delegate that has it), reports a failed load under the view's URL, which
// WebKit has already cleared for a first load, and tells of a navigation
// only whether it is a followed link: a reload, and a subframe's navigation,
// reach its handlers as any other main-frame navigation. This delegate
// stands in front of wx's: it takes those messages, passes each on to wx's
// delegate, and hands every other message to wx's unchanged, so that
// nothing wx does with the page's navigation is lost. It only translates:
// what a failure means is decided in failure_page.h.
@interface VantleNavigationWatch : VantleStandIn <WKNavigationDelegate>
- (instancetype)initWithDelegate:(id<WKNavigationDelegate>)delegate
                          stays:(BOOL (^)(WKNavigationAction*, BOOL))stays
                          begins:(void (^)(WKNavigationType))begins
                          failed:(void (^)(WKWebView*, NSError*))failed
                           ended:(void (^)(void))ended;
@end

@implementation VantleNavigationWatch {
    BOOL (^_stays)(WKNavigationAction*, BOOL);
    // A load of the page has started and neither committed nor failed yet:
    // a policy question now is about a redirect of it.
    BOOL _provisional;
    void (^_begins)(WKNavigationType);
    void (^_failed)(WKWebView*, NSError*);
    void (^_ended)(void);
}

- (instancetype)initWithDelegate:(id<WKNavigationDelegate>)delegate
                          stays:(BOOL (^)(WKNavigationAction*, BOOL))stays
                          begins:(void (^)(WKNavigationType))begins
                          failed:(void (^)(WKWebView*, NSError*))failed
                           ended:(void (^)(void))ended {
    self = [super initWithDelegate:delegate];
    _stays = [stays copy];
    _begins = [begins copy];
    _failed = [failed copy];
    _ended = [ended copy];
    return self;
}

- (void)dealloc {
    [_stays release];
    [_begins release];
    [_failed release];
    [_ended release];
    [super dealloc];
}

- (BOOL)respondsToSelector:(SEL)selector {
    // WebKit asks this form instead of the one below where a delegate has
    // it: none may pass the decision by.
    if (selector == @selector(webView:decidePolicyForNavigationAction:preferences:decisionHandler:)) return NO;
    return selector == @selector(webView:decidePolicyForNavigationAction:decisionHandler:) ||
           selector == @selector(webView:didStartProvisionalNavigation:) ||
           selector == @selector(webView:didCommitNavigation:) ||
           selector == @selector(webViewWebContentProcessDidTerminate:) ||
           selector == @selector(webView:didFailProvisionalNavigation:withError:) ||
           selector == @selector(webView:didFailNavigation:withError:) || [_delegate respondsToSelector:selector];
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    // Where it goes is decided in navigation.h; one that does not load here
    // is carried out (on the desktop, or refused) once WebKit has its answer.
    if (!_stays(action, _provisional && action.targetFrame.isMainFrame)) {
        decisionHandler(WKNavigationActionPolicyCancel);
        return;
    }
    // The window's page only; a new window's navigation has no target frame.
    if (action.targetFrame.isMainFrame) _begins(action.navigationType);
    if ([_delegate respondsToSelector:_cmd])
        [_delegate webView:webView decidePolicyForNavigationAction:action decisionHandler:decisionHandler];
    else
        decisionHandler(WKNavigationActionPolicyAllow);
}

- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation {
    _provisional = YES;
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didStartProvisionalNavigation:navigation];
}

- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
    _provisional = NO;
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didCommitNavigation:navigation];
}

- (void)webView:(WKWebView*)webView didFailProvisionalNavigation:(WKNavigation*)navigation withError:(NSError*)error {
    _provisional = NO;
    if ([_delegate respondsToSelector:_cmd])
        [_delegate webView:webView didFailProvisionalNavigation:navigation withError:error];
    _failed(webView, error);
}

- (void)webView:(WKWebView*)webView didFailNavigation:(WKNavigation*)navigation withError:(NSError*)error {
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didFailNavigation:navigation withError:error];
    _failed(webView, error);
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
    // A load in progress then ends without a word of its own.
    _provisional = NO;
    if ([_delegate respondsToSelector:_cmd]) [_delegate webViewWebContentProcessDidTerminate:webView];
    _ended();
}

@end

// wx 3.2's UI delegate shows the page's dialogs, but gives a prompt() that
// was cancelled "" instead of null, and tells nobody when a dialog is shown
// or answered. This one stands in front of it: alert() and confirm() go on
// to wx's, with their answers watched; prompt() is asked here, with the
// same dialog wx would show; every other message goes to wx's unchanged.
@interface VantleDialogWatch : VantleStandIn <WKUIDelegate>
- (instancetype)initWithDelegate:(id<WKUIDelegate>)delegate
                           shown:(BOOL (^)(void))shown
                        answered:(void (^)(void))answered
                          prompt:(void (^)(NSString*, NSString*, void (^)(NSString*)))prompt;
@end

@implementation VantleDialogWatch {
    BOOL (^_shown)(void);  // NO: the shell is ending, and the dialog is answered as Cancel unseen
    void (^_answered)(void);
    void (^_prompt)(NSString*, NSString*, void (^)(NSString*));
}

- (instancetype)initWithDelegate:(id<WKUIDelegate>)delegate
                           shown:(BOOL (^)(void))shown
                        answered:(void (^)(void))answered
                          prompt:(void (^)(NSString*, NSString*, void (^)(NSString*)))prompt {
    self = [super initWithDelegate:delegate];
    _shown = [shown copy];
    _answered = [answered copy];
    _prompt = [prompt copy];
    return self;
}

- (void)dealloc {
    [_shown release];
    [_answered release];
    [_prompt release];
    [super dealloc];
}

- (BOOL)respondsToSelector:(SEL)selector {
    return selector == @selector(webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:) ||
           selector == @selector(webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:) ||
           selector ==
               @selector(webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:) ||
           [_delegate respondsToSelector:selector];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
    void (^answered)(void) = _answered;
    void (^done)(void) = [[^{
      answered();
      completionHandler();
    } copy] autorelease];
    if (_shown() && [_delegate respondsToSelector:_cmd])
        [_delegate webView:webView runJavaScriptAlertPanelWithMessage:message initiatedByFrame:frame completionHandler:done];
    else
        done();
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL))completionHandler {
    void (^answered)(void) = _answered;
    void (^done)(BOOL) = [[^(BOOL confirmed) {
      answered();
      completionHandler(confirmed);
    } copy] autorelease];
    if (_shown() && [_delegate respondsToSelector:_cmd])
        [_delegate webView:webView
            runJavaScriptConfirmPanelWithMessage:message
                                initiatedByFrame:frame
                               completionHandler:done];
    else
        done(NO);
}

- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString*))completionHandler {
    // Nothing of this object is touched after the dialog: the view, and
    // this delegate with it, may be gone by the time it is answered.
    void (^answered)(void) = _answered;
    void (^done)(NSString*) = [[^(NSString* typed) {
      answered();
      completionHandler(typed);
    } copy] autorelease];
    if (_shown())
        _prompt(prompt, defaultText, done);
    else
        done(nil);
}

@end

namespace vantle::web_view {
namespace {

std::string utf8(NSString* text) {
    const char* bytes = text ? [text UTF8String] : nullptr;
    return bytes ? std::string(bytes) : std::string();
}

// The failed load as the error tells it: which URL failed, and whether it
// was only replaced by another load (or handed to a download).
struct reported_failure {
    std::string view_url;
    std::string failing_url;
    bool replaced = false;
    std::string description;
};

reported_failure read_failure(WKWebView* web_view, NSError* error) {
    reported_failure f;
    f.view_url = utf8(web_view.URL.absoluteString);
    id failing = error.userInfo[NSURLErrorFailingURLErrorKey];
    if ([failing isKindOfClass:[NSURL class]]) f.failing_url = utf8([failing absoluteString]);
    if (f.failing_url.empty()) {
        id failing_string = error.userInfo[NSURLErrorFailingURLStringErrorKey];
        if ([failing_string isKindOfClass:[NSString class]]) f.failing_url = utf8(failing_string);
    }
    // WebKit's "frame load interrupted" (102): the response went to a
    // download, or a policy decision stopped it.
    f.replaced = ([error.domain isEqualToString:NSURLErrorDomain] && error.code == NSURLErrorCancelled) ||
                 ([error.domain isEqualToString:@"WebKitErrorDomain"] && error.code == 102);
    f.description = utf8(error.localizedDescription);
    return f;
}

// What the view does about a page that cannot be shown, for as long as the
// view lives. One per view: it owns the delegate that reports to it.
struct recovery {
    recovery(wxWebView* view, view_options options, std::span<const embedded_page> pages)
        : view(view), options(std::move(options)), pages(pages) {}
    recovery(const recovery&) = delete;
    recovery& operator=(const recovery&) = delete;
    ~recovery() {
        if (input_monitor) {
            [NSEvent removeMonitor:input_monitor];
            [input_monitor release];
        }
        [watch release];
        [dialog_watch release];
    }

    // The page's prompt(), in wx's own dialog; null unless the user chose
    // OK (a quit ends the dialog's loop as a Cancel).
    void ask(NSString* message, NSString* default_text, void (^answer)(NSString*)) {
        wxTextEntryDialog dialog(view->GetParent(), wxString::FromUTF8(utf8(message)), wxGetTextFromUserPromptStr,
                                 wxString::FromUTF8(utf8(default_text)));
        const bool chose_ok = dialog.ShowModal() == wxID_OK;
        const auto typed = prompt_answer(chose_ok, dialog.GetValue().utf8_string());
        answer(typed ? [NSString stringWithUTF8String:typed->c_str()] : nil);
    }

    // The page's turn to act on an answer: a script of the shell's runs
    // only once the page's own, which the answer let go on, has run to its
    // end; a second at most.
    void let_page_act(std::function<void()> then) {
        dialogs.page_acted();
        auto* web_view = static_cast<WKWebView*>(view->GetNativeBackend());
        if (!web_view) {
            then();
            return;
        }
        const auto pending = std::make_shared<std::function<void()>>(std::move(then));
        void (^finish)(void) = [[^{
          if (*pending) std::exchange(*pending, nullptr)();
        } copy] autorelease];
        [web_view evaluateJavaScript:@"0"
                   completionHandler:^(id, NSError*) {
                     finish();
                   }];
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC), dispatch_get_main_queue(), finish);
    }

    void show_unreachable(const wxString& url, std::string_view what_happened,
                          page_failure why = page_failure::load_failed) {
        asked.unreachable_page_loading();
        // Under the failed page's address, so that Reload asks the node
        // again (WebKit reloads a page put up from a string by loading its
        // address); WKWebView shows no error page of its own. Without a
        // fragment: under the shown page's own address with one, WebKit
        // takes the load for a move within that page and drops the string,
        // as after a reload of "/#/..." that failed.
        view->SetPage(wxString::FromUTF8(unreachable_page_html(options.unreachable, what_happened, pages, why)),
                      url.BeforeFirst('#'));
    }

    // What the window asks for: `page` under the view's URL; a page that
    // says the node is being started is not what a later failure says.
    void show_asked(const unreachable_page& page, page_failure why) {
        const auto kept = std::exchange(options.unreachable, page);
        show_unreachable(wxString::FromUTF8(options.url), "", why);
        if (why == page_failure::node_starting) options.unreachable = kept;
    }

    void load_failed(const reported_failure& f) {
        const auto address = unreachable_page_address(
            {.view_url = f.view_url, .failing_url = f.failing_url, .replaced = f.replaced}, options.url);
        if (!address) return;
        if (asked.load_failed() && options.try_again) {
            // The window answers, with the page that says the node is being started.
            options.try_again();
            return;
        }
        show_unreachable(wxString::FromUTF8(*address), f.description);
    }

    // A navigation as the engine asks about it. WebKit says what kind it is
    // (a link followed, a form sent), which a script can make happen too:
    // the user's gesture is that kind with the user's own click or key in
    // the window just before. A new window from a script (window.open) comes
    // only with such a gesture: WebKit's own blocking of the rest is on.
    navigation_request request_of(WKNavigationAction* action, const std::string& url, bool redirect) const {
        const bool new_window = action.targetFrame == nil;
        const bool user_kind = action.navigationType == WKNavigationTypeLinkActivated ||
                               action.navigationType == WKNavigationTypeFormSubmitted;
        return {
            .url = url,
            .new_window = new_window,
            .user_gesture = user_kind && user_input_behind(last_input, std::chrono::steady_clock::now()),
            // WebKit's public API says nothing of redirects: a question
            // while the page's load is still provisional, of no kind a user
            // makes, is taken for one; a link the user follows meanwhile is
            // the user's.
            .redirect = redirect && action.navigationType == WKNavigationTypeOther,
            .subframe = !new_window && !action.targetFrame.isMainFrame,
        };
    }

    // Whether the navigation goes on in this view. One that does not is
    // carried out right after WebKit has been answered.
    bool stays(WKNavigationAction* action, bool redirect) {
        const std::string url = utf8(action.request.URL.absoluteString);
        const navigation_request request = request_of(action, url, redirect);
        const navigation_target goes = where_navigation_goes(request, options.url);
        if (goes == navigation_target::window && !request.new_window) return true;
        carry_out_later(request, goes, action.request.URL);
        return false;
    }

    // A new window wx was asked for (its UI delegate's answer to a page's
    // window.open(), which makes no view): never a window.
    void new_window_asked(const std::string& url) {
        const navigation_request request{.url = url, .new_window = true, .user_gesture = user_input_behind(
                                                                          last_input, std::chrono::steady_clock::now())};
        carry_out_later(request, where_navigation_goes(request, options.url), nil);
    }

    void carry_out_later(const navigation_request& request, navigation_target goes, NSURL* link) {
        // Copies: the request's text is the caller's.
        const std::string url(request.url);
        navigation_request kept = request;
        // Released with the call, also where the view goes first and the
        // call never runs.
        const std::shared_ptr<NSURL> held([link retain], [](NSURL* owned) { [owned release]; });
        view->CallAfter([this, url, kept, goes, held]() mutable {
            kept.url = url;
            carry_out(kept, goes, held.get());
        });
    }

    void carry_out(const navigation_request& request, navigation_target goes, NSURL* link) {
        switch (goes) {
            case navigation_target::window:
                asked.navigation_begins(try_again_watch::navigation::link);
                view->LoadURL(wxString::FromUTF8(std::string(request.url)));
                return;
            case navigation_target::desktop: {
                if (!link) {
                    NSString* text = [NSString stringWithUTF8String:std::string(request.url).c_str()];
                    link = text ? [NSURL URLWithString:text] : nil;
                }
                // Whole, to the program Launch Services has for its scheme.
                if ((!link || ![[NSWorkspace sharedWorkspace] openURL:link]) && options.notice)
                    options.notice("the desktop could not open the page's " + scheme_of(request.url) + ": link");
                return;
            }
            case navigation_target::nowhere:
                if (options.notice) options.notice(refused_navigation_notice(request));
                return;
        }
    }

    void page_process_ended() {
        const auto what_now = process.ended(std::chrono::steady_clock::now());
        if (options.notice) options.notice(page_process_notice("crashed or was ended", what_now));
        if (what_now == page_process_watch::next::load_again) {
            asked.page_loading();
            view->LoadURL(wxString::FromUTF8(options.url));
            return;
        }
        show_unreachable(wxString::FromUTF8(options.url),
                         "The page's web process crashed or was ended twice within a short time.",
                         page_failure::engine_ended_twice);
    }

    // The view is shown once its first page (or the unreachable page) has
    // committed, so that the window's own background, dark in dark mode,
    // stands until then instead of WebKit's white.
    void reveal() {
        reveal_limit.Stop();
        if (view->IsShown()) return;
        view->Show(true);
        // The frame sizes its one child to fill it only while it is shown.
        if (wxWindow* frame = view->GetParent()) frame->Layout();
        // AppKit gives the keyboard to a window's first key view when the
        // window first shows, and the view was hidden then: without this
        // the page hears no key, and the Edit menu reaches no page, until
        // it is clicked.
        view->SetFocus();
    }

    wxWebView* view;
    view_options options;
    std::span<const embedded_page> pages;
    page_process_watch process;
    try_again_watch asked;
    page_dialog_watch dialogs;
    VantleNavigationWatch* watch = nil;
    VantleDialogWatch* dialog_watch = nil;
    // The user's last click or key in the view's window, and what hears it.
    std::optional<std::chrono::steady_clock::time_point> last_input;
    id input_monitor = nil;
    // A first page that takes longer than this to commit is shown as it is.
    static constexpr int reveal_limit_ms = 3000;
    wxTimer reveal_limit;
};

std::shared_ptr<recovery> watch_the_view(wxWebView* view, view_options options, std::span<const embedded_page> pages) {
    auto r = std::make_shared<recovery>(view, std::move(options), pages);
    // The view's own event table keeps the recovery as long as the view lives.
    // wx's own answer to a page's window.open() (its UI delegate's
    // createWebViewWithConfiguration:, which makes no view): the decision's.
    view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [r](wxWebViewEvent& event) {
        // Vetoed: a later wx would otherwise make a view of its own for it.
        event.Veto();
        r->new_window_asked(event.GetURL().utf8_string());
    });
    view->Bind(wxEVT_WEBVIEW_NAVIGATED, [r](wxWebViewEvent& event) {
        event.Skip();
        r->asked.committed();
        // The empty page the view was created on is not the first page
        // (its load is replaced by the first page's before it commits, so
        // the history begins with the first page).
        if (event.GetURL() != wxWebViewDefaultURLStr) r->reveal();
    });
    if (r->options.control) {
        std::weak_ptr<recovery> held = r;
        r->options.control->show_unreachable = [held](const unreachable_page& page, page_failure why) {
            if (const auto alive = held.lock()) alive->show_asked(page, why);
        };
        r->options.control->load_url = [held](const unreachable_page& if_unreachable) {
            const auto alive = held.lock();
            if (!alive) return;
            alive->options.unreachable = if_unreachable;
            alive->asked.page_loading();
            alive->view->LoadURL(wxString::FromUTF8(alive->options.url));
        };
        // The page's dialogs here run in modal loops, which the ending ends
        // as Cancel: nothing to answer from the view.
        r->options.control->ending_begins = [held] {
            if (const auto alive = held.lock()) alive->dialogs.ending_begins();
        };
        r->options.control->page_answer_unseen = [held] {
            const auto alive = held.lock();
            return alive && alive->dialogs.answer_unseen();
        };
        r->options.control->let_page_act = [held](std::function<void()> then) {
            if (const auto alive = held.lock())
                alive->let_page_act(std::move(then));
            else
                then();
        };
    }
    r->reveal_limit.SetOwner(view);
    view->Bind(wxEVT_TIMER, [r](wxTimerEvent&) { r->reveal(); }, r->reveal_limit.GetId());
    r->reveal_limit.StartOnce(recovery::reveal_limit_ms);
    std::weak_ptr<recovery> weak = r;
    auto* web_view = static_cast<WKWebView*>(view->GetNativeBackend());
    if (!web_view || !web_view.navigationDelegate) {
        r->reveal();
        return r;
    }
    r->watch = [[VantleNavigationWatch alloc] initWithDelegate:web_view.navigationDelegate
        stays:^BOOL(WKNavigationAction* action, BOOL redirect) {
          // A view being taken down loads nothing more.
          const auto alive = weak.lock();
          return alive && alive->stays(action, redirect);
        }
        begins:^(WKNavigationType type) {
          if (const auto alive = weak.lock())
              alive->asked.navigation_begins(type == WKNavigationTypeLinkActivated ? try_again_watch::navigation::link
                                             : type == WKNavigationTypeReload
                                                 ? try_again_watch::navigation::reload
                                                 : try_again_watch::navigation::other);
        }
        failed:^(WKWebView* failed_view, NSError* error) {
          if (const auto alive = weak.lock()) alive->load_failed(read_failure(failed_view, error));
        }
        ended:^{
          if (const auto alive = weak.lock()) alive->page_process_ended();
        }];
    web_view.navigationDelegate = r->watch;
    if (web_view.UIDelegate) {
        r->dialog_watch = [[VantleDialogWatch alloc] initWithDelegate:web_view.UIDelegate
            shown:^BOOL {
              const auto alive = weak.lock();
              return alive && alive->dialogs.shown();
            }
            answered:^{
              if (const auto alive = weak.lock()) alive->dialogs.answered();
            }
            prompt:^(NSString* message, NSString* default_text, void (^answer)(NSString*)) {
              if (const auto alive = weak.lock())
                  alive->ask(message, default_text, answer);
              else
                  answer(nil);
            }];
        web_view.UIDelegate = r->dialog_watch;
    }
    // Clicks and keys in the view's window, seen before the window has them.
    r->input_monitor = [[NSEvent
        addLocalMonitorForEventsMatchingMask:NSEventMaskLeftMouseDown | NSEventMaskRightMouseDown |
                                             NSEventMaskOtherMouseDown | NSEventMaskKeyDown
                                     handler:^NSEvent*(NSEvent* event) {
                                       if (const auto alive = weak.lock()) {
                                           auto* shown = static_cast<WKWebView*>(alive->view->GetNativeBackend());
                                           if (shown && shown.window && event.window == shown.window)
                                               alive->last_input = std::chrono::steady_clock::now();
                                       }
                                       return event;
                                     }] retain];
    return r;
}

}  // namespace

// WebKit is a system framework, linked into the toolkit's module and loaded
// with it.
void begin_loading_web_engine() {}

// WKWebView starts its processes with the first view, which needs a window
// to live in; there is nothing to start ahead of it here.
void start_web_engine(const application_context&) {}
void warm_web_engine() {}

outcome<wxWindow*> create_web_view(wxWindow* parent, view_options options, const application_context& context) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return failure("no web view is available on this system");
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
        return failure("the web view could not be created");
    }
    view->RemoveScriptMessageHandler("__wxfullscreen");
    view->RemoveAllUserScripts();
    // WebKit on macOS lets a script open windows on its own unless told not
    // to: without a user's gesture a page opens nothing, not even through
    // the desktop.
    if (auto* web_view = static_cast<WKWebView*>(view->GetNativeBackend()))
        web_view.configuration.preferences.javaScriptCanOpenWindowsAutomatically = NO;
    const std::string url = options.url;
    // Nothing here waits on the page: the Dock icon comes from the bundle
    // until then anyway.
    if (options.settled) std::exchange(options.settled, nullptr)();
    view->Show(false);
    auto starting = std::exchange(options.starting_page, std::nullopt);
    const auto watch = watch_the_view(view, std::move(options), context.pages);
    if (starting)
        watch->show_asked(*starting, page_failure::node_starting);
    else
        view->LoadURL(wxString::FromUTF8(url));
    return view;
}

}  // namespace vantle::web_view
