// What WKWebView says, told to the view's session (webkit_watch_macos.h).
// Built without ARC: the retains and releases here are written out.

#include "web_view/webkit_watch_macos.h"

#include <optional>
#include <string>
#include <utility>

using vantle::web_view::utf8;
using vantle::web_view::view_session;

namespace {

// WebKit's own flag for a redirect, private API (macOS 10.13 and later):
// none where the running WebKit does not have it.
std::optional<bool> webkit_redirect_flag(WKNavigationAction* action) {
    SEL flag = NSSelectorFromString(@"_isRedirect");
    if (![action respondsToSelector:flag]) return std::nullopt;
    using getter = BOOL (*)(id, SEL);
    return reinterpret_cast<getter>([action methodForSelector:flag])(action, flag) != NO;
}

vantle::web_view::webkit_action action_of(WKNavigationType type) {
    using vantle::web_view::webkit_action;
    switch (type) {
        case WKNavigationTypeLinkActivated: return webkit_action::link_activated;
        case WKNavigationTypeFormSubmitted: return webkit_action::form_submitted;
        case WKNavigationTypeBackForward: return webkit_action::back_forward;
        case WKNavigationTypeReload: return webkit_action::reload;
        case WKNavigationTypeFormResubmitted: return webkit_action::form_resubmitted;
        default: return webkit_action::other;
    }
}

// What WebKit says of a navigation; the session adds what it knows.
bool ask_session(view_session& session, WKNavigationAction* action, bool new_window) {
    const std::string url = utf8(action.request.URL.absoluteString);
    return session.webkit_navigation_asked({.url = url,
                                            .action = action_of(action.navigationType),
                                            .webkit_redirect = webkit_redirect_flag(action),
                                            .new_window = new_window,
                                            .main_frame = !new_window && action.targetFrame.isMainFrame});
}

// A failed load as the error tells it. WebKit clears a first load's URL
// before it reports the failure; the error's own failing URL says which.
void tell_failure(view_session& session, WKWebView* web_view, NSError* error) {
    std::string failing;
    if (id url = error.userInfo[NSURLErrorFailingURLErrorKey]; [url isKindOfClass:[NSURL class]])
        failing = utf8([url absoluteString]);
    else if (id text = error.userInfo[NSURLErrorFailingURLStringErrorKey]; [text isKindOfClass:[NSString class]])
        failing = utf8(text);
    const std::string view_url = utf8(web_view.URL.absoluteString);
    const bool replaced = vantle::web_view::webkit_load_was_replaced(utf8(error.domain), static_cast<long>(error.code));
    session.load_failed(
        {.view_url = view_url, .failing_url = failing, .replaced = replaced}, utf8(error.localizedDescription));
}

}  // namespace

@implementation VantleStandIn

- (instancetype)initWithDelegate:(id)delegate session:(vantle::web_view::weak_session)session {
    _delegate = [delegate retain];
    _session = new vantle::web_view::weak_session(std::move(session));
    return self;
}

- (void)dealloc {
    [_delegate release];
    delete _session;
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

@implementation VantleNavigationWatch

- (BOOL)respondsToSelector:(SEL)selector {
    // WebKit asks this form instead of the one below where a delegate has
    // it: none may pass the decision by.
    if (selector == @selector(webView:decidePolicyForNavigationAction:preferences:decisionHandler:)) return NO;
    return selector == @selector(webView:decidePolicyForNavigationAction:decisionHandler:) ||
           selector == @selector(webView:didStartProvisionalNavigation:) ||
           selector == @selector(webView:didCommitNavigation:) ||
           selector == @selector(webView:didFinishNavigation:) ||
           selector == @selector(webViewWebContentProcessDidTerminate:) ||
           selector == @selector(webView:didFailProvisionalNavigation:withError:) ||
           selector == @selector(webView:didFailNavigation:withError:) || [_delegate respondsToSelector:selector];
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    // A view being taken down loads nothing more.
    const auto session = _session->lock();
    if (!session || !ask_session(*session, action, action.targetFrame == nil)) {
        decisionHandler(WKNavigationActionPolicyCancel);
        return;
    }
    if ([_delegate respondsToSelector:_cmd])
        [_delegate webView:webView decidePolicyForNavigationAction:action decisionHandler:decisionHandler];
    else
        decisionHandler(WKNavigationActionPolicyAllow);
}

- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation {
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didStartProvisionalNavigation:navigation];
    if (const auto session = _session->lock()) session->load_started();
}

- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didCommitNavigation:navigation];
    if (const auto session = _session->lock()) session->load_committed(utf8(webView.URL.absoluteString));
}

- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation {
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didFinishNavigation:navigation];
    if (const auto session = _session->lock()) session->load_finished();
}

- (void)webView:(WKWebView*)webView didFailProvisionalNavigation:(WKNavigation*)navigation withError:(NSError*)error {
    if ([_delegate respondsToSelector:_cmd])
        [_delegate webView:webView didFailProvisionalNavigation:navigation withError:error];
    if (const auto session = _session->lock()) tell_failure(*session, webView, error);
}

- (void)webView:(WKWebView*)webView didFailNavigation:(WKNavigation*)navigation withError:(NSError*)error {
    if ([_delegate respondsToSelector:_cmd]) [_delegate webView:webView didFailNavigation:navigation withError:error];
    if (const auto session = _session->lock()) tell_failure(*session, webView, error);
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
    if ([_delegate respondsToSelector:_cmd]) [_delegate webViewWebContentProcessDidTerminate:webView];
    if (const auto session = _session->lock()) session->page_process_ended("crashed or was ended");
}

@end

@implementation VantlePageWatch {
    void (^_prompt)(NSString*, NSString*, void (^)(NSString*));
}

- (instancetype)initWithDelegate:(id<WKUIDelegate>)delegate
                         session:(vantle::web_view::weak_session)session
                          prompt:(void (^)(NSString*, NSString*, void (^)(NSString*)))prompt {
    self = [super initWithDelegate:delegate session:std::move(session)];
    _prompt = [prompt copy];
    return self;
}

- (void)dealloc {
    [_prompt release];
    [super dealloc];
}

- (BOOL)respondsToSelector:(SEL)selector {
    return selector == @selector(webView:createWebViewWithConfiguration:forNavigationAction:windowFeatures:) ||
           selector == @selector(webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:) ||
           selector == @selector(webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:) ||
           selector ==
               @selector(webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:) ||
           [_delegate respondsToSelector:selector];
}

// Never a view: where a new window's page goes is the session's to say.
- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)features {
    if (const auto session = _session->lock()) ask_session(*session, action, true);
    return nil;
}

// Whether the dialog is shown, and a handler that tells its answer first.
// Nothing of this object is touched once the dialog is up: the view, and
// this delegate with it, may be gone by the time it is answered.
- (BOOL)dialogShown {
    const auto session = _session->lock();
    return session && session->dialog_shown();
}

- (void (^)(void))toldAnswer {
    vantle::web_view::weak_session held = *_session;
    return [[^{
      if (const auto session = held.lock()) session->dialog_answered();
    } copy] autorelease];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
    void (^told)(void) = [self toldAnswer];
    void (^done)(void) = [[^{
      told();
      completionHandler();
    } copy] autorelease];
    if ([self dialogShown] && [_delegate respondsToSelector:_cmd])
        [_delegate webView:webView runJavaScriptAlertPanelWithMessage:message initiatedByFrame:frame completionHandler:done];
    else
        done();
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL))completionHandler {
    void (^told)(void) = [self toldAnswer];
    void (^done)(BOOL) = [[^(BOOL confirmed) {
      told();
      completionHandler(confirmed);
    } copy] autorelease];
    if ([self dialogShown] && [_delegate respondsToSelector:_cmd])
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
    void (^told)(void) = [self toldAnswer];
    void (^done)(NSString*) = [[^(NSString* typed) {
      told();
      completionHandler(typed);
    } copy] autorelease];
    if ([self dialogShown])
        _prompt(prompt, defaultText, done);
    else
        done(nil);
}

@end

