#pragma once

// Stand-ins in front of wx's delegates of WKWebView (macOS), which tell the
// view's session what WebKit says and decide nothing. Objective-C++ only.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <memory>
#include <string>

#include "web_view/view_session.h"

namespace vantle::web_view {

using weak_session = std::weak_ptr<view_session>;

inline std::string utf8(NSString* text) {
    const char* bytes = text ? [text UTF8String] : nullptr;
    return bytes ? std::string(bytes) : std::string();
}

}  // namespace vantle::web_view

// Stands in front of one of wx's delegates, which WKWebView holds weakly:
// it tells the session of the messages it takes, passes each on to wx's
// delegate, and hands every other message to wx's unchanged, so that
// nothing wx does with the page is lost.
@interface VantleStandIn : NSProxy {
@protected
    id _delegate;
    vantle::web_view::weak_session* _session;  // on the heap: an NSProxy's fields are plain C
}
- (instancetype)initWithDelegate:(id)delegate session:(vantle::web_view::weak_session)session;
@end

// wx 3.2's navigation delegate does not hear of the page's process ending
// (webViewWebContentProcessDidTerminate:, which WKWebView sends only to a
// delegate that has it), reports a failed load under the view's URL, tells
// of a navigation only whether it is a followed link, and answers no
// response, so that a file to save was dropped. A download WebKit makes of
// a navigation goes to `took`, with the address the session was asked
// about (macOS 11.3 and later).
@interface VantleNavigationWatch : VantleStandIn <WKNavigationDelegate>
- (instancetype)initWithDelegate:(id<WKNavigationDelegate>)delegate
                         session:(vantle::web_view::weak_session)session
                            took:(void (^)(WKDownload*, NSURL*))took;
@end

// What a download says, told to the session under the download's id; the
// destination question's answer is the engine's to give.
@interface VantleDownloadWatch : NSObject <WKDownloadDelegate>
- (instancetype)initWithSession:(vantle::web_view::weak_session)session
                             id:(int)download
                       progress:(NSProgress*)progress
                        destine:(void (^)(void (^)(NSURL*)))destine
                          ended:(void (^)(void))ended;
// Stops watching the download's progress.
- (void)forget;
@end

// wx 3.2's UI delegate shows the page's dialogs, but gives a prompt() that
// was cancelled "" instead of null, tells nobody when a dialog is shown or
// answered, and answers a new window with an event that carries only the
// address. This one stands in front of it: alert() and confirm() go on to
// wx's, with their answers told; prompt() is asked here, with the dialog
// wx would show; a new window is the session's question, with what WebKit
// says of it; every other message goes to wx's unchanged.
@interface VantlePageWatch : VantleStandIn <WKUIDelegate>
- (instancetype)initWithDelegate:(id<WKUIDelegate>)delegate
                         session:(vantle::web_view::weak_session)session
                          prompt:(void (^)(NSString*, NSString*, void (^)(NSString*)))prompt;
@end
