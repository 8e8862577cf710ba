// What WKWebView says, told to the view's session (webkit_watch_macos.h).
// Built without ARC: the retains and releases here are written out.

#include "web_view/webkit_watch_macos.h"

#include <algorithm>
#include <cstdint>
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
        case WKNavigationTypeLinkActivated:
            return webkit_action::link_activated;
        case WKNavigationTypeFormSubmitted:
            return webkit_action::form_submitted;
        case WKNavigationTypeBackForward:
            return webkit_action::back_forward;
        case WKNavigationTypeReload:
            return webkit_action::reload;
        case WKNavigationTypeFormResubmitted:
            return webkit_action::form_resubmitted;
        default:
            return webkit_action::other;
    }
}

// Whether WebKit is to save the navigation's target as a file (a link with
// a download attribute); WebKit says so from macOS 11.3.
bool to_save(WKNavigationAction* action) {
    if (@available(macOS 11.3, *)) return action.shouldPerformDownload;
    return false;
}

// What WebKit says of a navigation; the session adds what it knows.
view_session::webkit_answer ask_session(view_session& session, WKNavigationAction* action, bool new_window) {
    const std::string url = utf8(action.request.URL.absoluteString);
    return session.webkit_navigation_asked({.url = url,
                                            .action = action_of(action.navigationType),
                                            .webkit_redirect = webkit_redirect_flag(action),
                                            .new_window = new_window,
                                            .main_frame = !new_window && action.targetFrame.isMainFrame},
                                           to_save(action));
}

// A header of an HTTP response, whatever its case; empty where there is
// none or the response is not HTTP's.
std::string header_of(NSURLResponse* response, NSString* name) {
    if (![response isKindOfClass:[NSHTTPURLResponse class]]) return {};
    NSDictionary* fields = [(NSHTTPURLResponse*)response allHeaderFields];
    for (id key in fields)
        if ([key isKindOfClass:[NSString class]] && [(NSString*)key caseInsensitiveCompare:name] == NSOrderedSame)
            return utf8([fields[key] description]);
    return {};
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
    session.load_failed({.view_url = view_url, .failing_url = failing, .replaced = replaced},
                        utf8(error.localizedDescription));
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

@implementation VantleNavigationWatch {
    void (^_took)(WKDownload*, NSURL*);
}

- (instancetype)initWithDelegate:(id<WKNavigationDelegate>)delegate
                         session:(vantle::web_view::weak_session)session
                            took:(void (^)(WKDownload*, NSURL*))took {
    self = [super initWithDelegate:delegate session:std::move(session)];
    _took = [took copy];
    return self;
}

- (void)dealloc {
    [_took release];
    [super dealloc];
}

- (BOOL)respondsToSelector:(SEL)selector {
    // WebKit asks this form instead of the one below where a delegate has
    // it: none may pass the decision by.
    if (selector == @selector(webView:decidePolicyForNavigationAction:preferences:decisionHandler:)) return NO;
    return selector == @selector(webView:decidePolicyForNavigationAction:decisionHandler:) ||
           selector == @selector(webView:decidePolicyForNavigationResponse:decisionHandler:) ||
           selector == @selector(webView:navigationAction:didBecomeDownload:) ||
           selector == @selector(webView:navigationResponse:didBecomeDownload:) ||
           selector == NSSelectorFromString(@"_webView:contextMenuDidCreateDownload:") ||
           selector == @selector(webView:didStartProvisionalNavigation:) ||
           selector == @selector(webView:didCommitNavigation:) || selector == @selector(webView:didFinishNavigation:) ||
           selector == @selector(webViewWebContentProcessDidTerminate:) ||
           selector == @selector(webView:didFailProvisionalNavigation:withError:) ||
           selector == @selector(webView:didFailNavigation:withError:) || [_delegate respondsToSelector:selector];
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    // A view being taken down loads nothing more.
    const auto session = _session->lock();
    const auto answer =
        session ? ask_session(*session, action, action.targetFrame == nil) : view_session::webkit_answer::cancel;
    if (answer == view_session::webkit_answer::cancel) {
        decisionHandler(WKNavigationActionPolicyCancel);
        return;
    }
    if (answer == view_session::webkit_answer::download) {
        if (@available(macOS 11.3, *))
            decisionHandler(WKNavigationActionPolicyDownload);
        else
            decisionHandler(WKNavigationActionPolicyCancel);
        return;
    }
    if ([_delegate respondsToSelector:_cmd])
        [_delegate webView:webView decidePolicyForNavigationAction:action decisionHandler:decisionHandler];
    else
        decisionHandler(WKNavigationActionPolicyAllow);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigation
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
    const auto session = _session->lock();
    if (!session) {
        decisionHandler(WKNavigationResponsePolicyCancel);
        return;
    }
    bool can_download = false;
    if (@available(macOS 11.3, *)) can_download = true;
    const std::string url = utf8(navigation.response.URL.absoluteString);
    const std::string disposition = header_of(navigation.response, @"Content-Disposition");
    switch (session->response_asked({.url = url,
                                     .main_frame = navigation.forMainFrame != NO,
                                     .engine_can_show = navigation.canShowMIMEType != NO,
                                     .content_disposition = disposition,
                                     .engine_can_download = can_download})) {
        case vantle::web_view::response_answer::show:
            if ([_delegate respondsToSelector:_cmd])
                [_delegate webView:webView
                    decidePolicyForNavigationResponse:navigation
                                      decisionHandler:decisionHandler];
            else
                decisionHandler(WKNavigationResponsePolicyAllow);
            return;
        case vantle::web_view::response_answer::download:
            if (@available(macOS 11.3, *))
                decisionHandler(WKNavigationResponsePolicyDownload);
            else
                decisionHandler(WKNavigationResponsePolicyCancel);
            return;
        case vantle::web_view::response_answer::refuse:
            decisionHandler(WKNavigationResponsePolicyCancel);
            return;
    }
}

- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)action
    didBecomeDownload:(WKDownload*)download {
    _took(download, action.request.URL);
}

- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigation
     didBecomeDownload:(WKDownload*)download {
    _took(download, navigation.response.URL);
}

// The context menu's "Download Linked File" and "Download Image" (WebKit's
// private message, asked only of a delegate that has it).
- (void)_webView:(WKWebView*)webView contextMenuDidCreateDownload:(WKDownload*)download {
    _took(download, download.originalRequest.URL);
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
           selector == @selector(webView:
                           runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:) ||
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
        [_delegate webView:webView
            runJavaScriptAlertPanelWithMessage:message
                              initiatedByFrame:frame
                             completionHandler:done];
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

@implementation VantleDownloadWatch {
    vantle::web_view::weak_session* _session;
    int _id;
    NSProgress* _progress;
    void (^_destine)(void (^)(NSURL*));
    void (^_ended)(void);
}

- (instancetype)initWithSession:(vantle::web_view::weak_session)session
                             id:(int)download
                       progress:(NSProgress*)progress
                        destine:(void (^)(void (^)(NSURL*)))destine
                          ended:(void (^)(void))ended {
    self = [super init];
    _ended = [ended copy];
    _session = new vantle::web_view::weak_session(std::move(session));
    _id = download;
    _progress = [progress retain];
    _destine = [destine copy];
    [_progress addObserver:self forKeyPath:@"completedUnitCount" options:0 context:nil];
    return self;
}

- (void)forget {
    if (!_progress) return;
    [_progress removeObserver:self forKeyPath:@"completedUnitCount"];
    [_progress release];
    _progress = nil;
}

- (void)dealloc {
    [self forget];
    [_destine release];
    [_ended release];
    delete _session;
    [super dealloc];
}

- (void)observeValueForKeyPath:(NSString*)path ofObject:(id)object change:(NSDictionary*)change context:(void*)context {
    const int64_t received = _progress.completedUnitCount;
    const int64_t size = _progress.totalUnitCount;
    const vantle::web_view::weak_session held = *_session;
    const int download = _id;
    // Told on the main thread, whichever thread the progress moved on.
    dispatch_async(dispatch_get_main_queue(), ^{
      if (const auto session = held.lock())
          session->download_progress(download, static_cast<std::uint64_t>(std::max<int64_t>(received, 0)),
                                     size > 0 ? std::optional<std::uint64_t>(size) : std::nullopt);
    });
}

- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL*))completionHandler {
    _destine(completionHandler);
    if (const auto session = _session->lock()) session->download_destination_asked(_id, utf8(suggestedFilename));
}

// Each end is told, then the engine lets the download go (which may
// release this object: nothing of it is touched after).
- (void)downloadDidFinish:(WKDownload*)download {
    [self forget];
    if (const auto session = _session->lock()) session->download_finished(_id);
    void (^ended)(void) = [[_ended retain] autorelease];
    ended();
}

- (void)download:(WKDownload*)download didFailWithError:(NSError*)error resumeData:(NSData*)resumeData {
    [self forget];
    if (const auto session = _session->lock()) session->download_failed(_id, utf8(error.localizedDescription));
    void (^ended)(void) = [[_ended retain] autorelease];
    ended();
}

@end
