// The little of Apple's WebKit framework that the macOS sources use, declared
// as the SDK declares it, for the compile check on Linux; never linked.
#pragma once

#import <AppKit/AppKit.h>

@class WKWebView;

@protocol WKNavigationDelegate <NSObject>
@optional
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView;
@end

@interface WKWebView : NSView
@property(nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
@end
