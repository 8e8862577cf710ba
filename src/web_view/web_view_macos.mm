// The web view on macOS: wx's own, on WKWebView, linked in (see web_view.h).
// What the view does is its session's (view_session.h); this file carries
// out the session's calls, and puts the stand-ins that tell it what WebKit
// says (webkit_watch_macos.h) in front of wx's delegates. It decides
// nothing. Built without ARC: the retains and releases here are written
// out.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <wx/textdlg.h>
#include <wx/webview.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "web_view/page_scheme_macos.h"
#include "web_view/view_session.h"
#include "web_view/web_view.h"
#include "web_view/webkit_watch_macos.h"

namespace vantle::web_view {
namespace {

// The page's prompt(), in wx's own dialog; null unless the user chose OK
// (a quit ends the dialog's loop as a Cancel). Nothing of the view is
// touched once the dialog is up: the view may be gone when it is answered.
void ask(wxWindow* parent, NSString* message, NSString* default_text, void (^answer)(NSString*)) {
    wxTextEntryDialog dialog(parent, wxString::FromUTF8(utf8(message)), wxGetTextFromUserPromptStr,
                             wxString::FromUTF8(utf8(default_text)));
    const bool chose_ok = dialog.ShowModal() == wxID_OK;
    const auto typed = prompt_answer(chose_ok, dialog.GetValue().utf8_string());
    answer(typed ? [NSString stringWithUTF8String:typed->c_str()] : nil);
}

// Whether an input event is the user's in the view: a key while its window
// is key, or a click inside the view itself (not its window's title bar).
bool in_view(NSEvent* event, WKWebView* shown) {
    if (!shown || !shown.window || event.window != shown.window) return false;
    if (event.type == NSEventTypeKeyDown) return true;
    const NSPoint at = [shown convertPoint:event.locationInWindow fromView:nil];
    return NSPointInRect(at, shown.bounds);
}

// Whether a menu is one of the application's menu bar, as opposed to a
// context menu the view popped up.
bool in_menu_bar(NSMenu* menu) {
    while (menu.supermenu) menu = menu.supermenu;
    return menu == [NSApp mainMenu];
}

// The session's calls, carried out by wx's view, WKWebView and AppKit.
class mac_engine final : public view_engine {
public:
    explicit mac_engine(wxWebView* view) : view_(view) {}
    ~mac_engine() override {
        if (input_monitor_) {
            [NSEvent removeMonitor:input_monitor_];
            [input_monitor_ release];
        }
        if (menu_observer_) {
            [[NSNotificationCenter defaultCenter] removeObserver:menu_observer_];
            [menu_observer_ release];
        }
        [navigation_watch_ release];
        [page_watch_ release];
        for (auto& [id, held] : downloads_) release(held);
    }

    void load(const std::string& url) override { view_->LoadURL(wxString::FromUTF8(url)); }

    void show_html(const std::string& html, const std::string& address) override {
        // Without a fragment: under the shown page's own address with one,
        // WebKit takes the load for a move within that page and drops the
        // string, as after a reload of "/#/..." that failed. WebKit reloads
        // a page put up from a string by loading its address.
        view_->SetPage(wxString::FromUTF8(html), wxString::FromUTF8(address).BeforeFirst('#'));
    }

    // Whole, to the program Launch Services has for its scheme.
    void open_on_desktop(const std::string& url, std::function<void(std::string_view)> failed) override {
        NSString* text = [NSString stringWithUTF8String:url.c_str()];
        NSURL* link = text ? [NSURL URLWithString:text] : nil;
        if (!link || ![[NSWorkspace sharedWorkspace] openURL:link]) failed("");
    }

    void run_after_page_scripts(std::function<void()> done) override {
        auto* web_view = static_cast<WKWebView*>(view_->GetNativeBackend());
        if (!web_view) {
            done();
            return;
        }
        const auto held = std::make_shared<std::function<void()>>(std::move(done));
        [web_view evaluateJavaScript:@"0" completionHandler:^(id, NSError*) { (*held)(); }];
    }

    // The page's dialogs run in modal loops, which the ending ends as Cancel.
    bool answer_dialog_in_view() override { return false; }

    // Hidden until its first page has committed, so that the window's own
    // background, dark in dark mode, stands until then instead of WebKit's
    // white.
    void reveal() override {
        if (view_->IsShown()) return;
        view_->Show(true);
        // The frame's sizer leaves a hidden view out: laid out again now.
        if (wxWindow* frame = view_->GetParent()) frame->Layout();
        // AppKit gives the keyboard to a window's first key view when the
        // window first shows, and the view was hidden then: without this
        // the page hears no key, and the Edit menu reaches no page, until
        // it is clicked.
        view_->SetFocus();
    }

    void set_download_destination(int which, const std::string& path) override {
        const auto found = downloads_.find(which);
        if (found == downloads_.end() || !found->second.destine) return;
        NSString* text = [NSString stringWithUTF8String:path.c_str()];
        void (^destine)(NSURL*) = found->second.destine;
        found->second.destine = nil;
        destine(text ? [NSURL fileURLWithPath:text] : nil);
        [destine release];
    }

    void cancel_download(int which) override {
        const auto found = downloads_.find(which);
        if (found == downloads_.end()) return;
        // Still asking where: no destination is the cancel.
        if (void (^destine)(NSURL*) = found->second.destine) {
            found->second.destine = nil;
            destine(nil);
            [destine release];
            return;
        }
        // WebKit says nothing more of a download the shell cancels: the
        // cancel's own answer is its end, told from the loop, as a
        // failure's would be. The data it wrote goes with it.
        const weak_session held = session_;
        mac_engine* engine = this;
        if (@available(macOS 11.3, *))
            [found->second.download cancel:^(NSData*) {
              dispatch_async(dispatch_get_main_queue(), ^{
                const auto session = held.lock();
                if (!session) return;
                session->download_failed(which, "cancelled");
                engine->let_go(which);
              });
            }];
    }

    void show_in_file_manager(const std::string& path) override {
        NSString* text = [NSString stringWithUTF8String:path.c_str()];
        if (text) [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:@[ [NSURL fileURLWithPath:text] ]];
    }

    std::optional<std::string> desktop_downloads_folder() override {
        NSArray* found = NSSearchPathForDirectoriesInDomains(NSDownloadsDirectory, NSUserDomainMask, YES);
        if (found.count == 0) return std::nullopt;
        return utf8(found[0]);
    }

    // A download WebKit made of a navigation: the session hears of it under
    // an id; refused, it is cancelled before it has a destination.
    void took(WKDownload* download, NSURL* asked_about) {
        const int which = next_download_++;
        const weak_session weak = session_;
        const auto session = weak.lock();
        const std::string url = utf8(asked_about.absoluteString);
        if (!session || !session->download_started(which, url)) {
            if (@available(macOS 11.3, *)) [download cancel:^(NSData*){}];
            return;
        }
        held_download& held = downloads_[which];
        held.download = [download retain];
        mac_engine* engine = this;
        held.watch = [[VantleDownloadWatch alloc] initWithSession:weak
            id:which
            progress:download.progress
            destine:^(void (^answer)(NSURL*)) {
              // WebKit's question is always answered.
              if (weak.lock())
                  engine->hold_destination(which, answer);
              else
                  answer(nil);
            }
            ended:^{
              if (weak.lock()) engine->let_go(which);
            }];
        download.delegate = held.watch;
    }

    void after(std::chrono::milliseconds delay, std::function<void()> step) override {
        const auto held = std::make_shared<std::function<void()>>(std::move(step));
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay.count()) * 1000000),
                       dispatch_get_main_queue(), ^{ (*held)(); });
    }

    // Puts the stand-ins in front of wx's delegates, and watches the
    // user's clicks, keys and menu choices in the view's window.
    void watch(const std::shared_ptr<view_session>& session) {
        auto* web_view = static_cast<WKWebView*>(view_->GetNativeBackend());
        if (!web_view) return;
        const weak_session weak = session;
        session_ = weak;
        wxWindow* parent = view_->GetParent();
        if (web_view.navigationDelegate) {
            mac_engine* engine = this;
            navigation_watch_ = [[VantleNavigationWatch alloc] initWithDelegate:web_view.navigationDelegate
                                                                        session:weak
                                                                           took:^(WKDownload* download, NSURL* url) {
                                                                             if (weak.lock())
                                                                                 engine->took(download, url);
                                                                           }];
            web_view.navigationDelegate = navigation_watch_;
        }
        if (web_view.UIDelegate) {
            page_watch_ = [[VantlePageWatch alloc]
                initWithDelegate:web_view.UIDelegate
                         session:weak
                          prompt:^(NSString* message, NSString* default_text, void (^answer)(NSString*)) {
                            if (weak.lock())
                                ask(parent, message, default_text, answer);
                            else
                                answer(nil);
                          }];
            web_view.UIDelegate = page_watch_;
        }
        wxWebView* view = view_;
        input_monitor_ = [[NSEvent
            // A link follows on the mouse's release: a press held long
            // still counts from then.
            addLocalMonitorForEventsMatchingMask:NSEventMaskLeftMouseDown | NSEventMaskLeftMouseUp |
                                                 NSEventMaskRightMouseDown | NSEventMaskOtherMouseDown |
                                                 NSEventMaskOtherMouseUp | NSEventMaskKeyDown
                                         handler:^NSEvent*(NSEvent* event) {
                                           const auto alive = weak.lock();
                                           if (alive &&
                                               in_view(event, static_cast<WKWebView*>(view->GetNativeBackend())))
                                               alive->user_input_seen(user_input::click_or_key);
                                           return event;
                                         }] retain];
        // A menu's choice is tracked in a loop of the menu's own, which the
        // monitor does not see: WebKit's context menu among them.
        menu_observer_ = [[[NSNotificationCenter defaultCenter]
            addObserverForName:NSMenuDidSendActionNotification
                        object:nil
                         queue:nil
                    usingBlock:^(NSNotification* sent) {
                      const auto alive = weak.lock();
                      if (!alive) return;
                      NSMenu* menu = [sent.object isKindOfClass:[NSMenu class]] ? sent.object : nil;
                      WKWebView* shown = static_cast<WKWebView*>(view->GetNativeBackend());
                      alive->user_input_seen(menu_choice_kind(
                          !menu || in_menu_bar(menu), shown && shown.window.isKeyWindow, [NSApp modalWindow] != nil));
                    }] retain];
    }

private:
    struct held_download {
        WKDownload* download = nil;
        VantleDownloadWatch* watch = nil;
        void (^destine)(NSURL*) = nil;  // WebKit's question, until answered
    };

    void hold_destination(int which, void (^answer)(NSURL*)) {
        const auto found = downloads_.find(which);
        if (found == downloads_.end()) return answer(nil);
        found->second.destine = [answer copy];
    }

    void let_go(int which) {
        const auto found = downloads_.find(which);
        if (found == downloads_.end()) return;
        release(found->second);
        downloads_.erase(found);
    }

    static void release(held_download& held) {
        if (held.destine) {
            held.destine(nil);
            [held.destine release];
        }
        [held.watch forget];
        [held.watch release];
        [held.download release];
    }

    wxWebView* view_;
    weak_session session_;
    std::map<int, held_download> downloads_;
    int next_download_ = 1;
    VantleNavigationWatch* navigation_watch_ = nil;
    VantlePageWatch* page_watch_ = nil;
    id input_monitor_ = nil;
    id menu_observer_ = nil;
};

// Holds the session for as long as the view lives.
struct held_session : wxClientData {
    explicit held_session(std::shared_ptr<view_session> s) : session(std::move(s)) {}
    std::shared_ptr<view_session> session;
};

}  // namespace

// WebKit is a system framework, linked into the toolkit's module and loaded
// with it.
void begin_loading_web_engine() {}

// WKWebView starts its processes with the first view, which needs a window
// to live in; there is nothing to start ahead of it here.
void start_web_engine(const application_context&) {}
void warm_web_engine() {}

outcome<made_view> create_web_view(wxWindow* parent, view_options options, const application_context& context) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault))
        return failure("no web view is available on this system");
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
    view->Show(false);
    auto engine = std::make_unique<mac_engine>(view);
    mac_engine* own = engine.get();
    const auto session = view_session::make(std::move(engine), std::move(options), context.pages);
    view->SetClientObject(new held_session(session));
    own->watch(session);
    session->begin();
    return made_view{.window = view, .control = session};
}

}  // namespace vantle::web_view
