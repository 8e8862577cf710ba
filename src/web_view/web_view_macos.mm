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
        [web_view evaluateJavaScript:@"0"
                   completionHandler:^(id, NSError*) {
                     (*held)();
                   }];
    }

    // The page's dialogs run in modal loops, which the ending ends as Cancel.
    bool answer_dialog_in_view() override { return false; }

    // Hidden until its first page has committed, so that the window's own
    // background, dark in dark mode, stands until then instead of WebKit's
    // white.
    void reveal() override {
        if (view_->IsShown()) return;
        view_->Show(true);
        // The frame sizes its one child to fill it only while it is shown.
        if (wxWindow* frame = view_->GetParent()) frame->Layout();
        // AppKit gives the keyboard to a window's first key view when the
        // window first shows, and the view was hidden then: without this
        // the page hears no key, and the Edit menu reaches no page, until
        // it is clicked.
        view_->SetFocus();
    }

    void after(std::chrono::milliseconds delay, std::function<void()> step) override {
        const auto held = std::make_shared<std::function<void()>>(std::move(step));
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay.count()) * 1000000),
                       dispatch_get_main_queue(), ^{
                         (*held)();
                       });
    }

    // Puts the stand-ins in front of wx's delegates, and watches the
    // user's clicks, keys and menu choices in the view's window.
    void watch(const std::shared_ptr<view_session>& session) {
        auto* web_view = static_cast<WKWebView*>(view_->GetNativeBackend());
        if (!web_view) return;
        const weak_session weak = session;
        wxWindow* parent = view_->GetParent();
        if (web_view.navigationDelegate) {
            navigation_watch_ = [[VantleNavigationWatch alloc] initWithDelegate:web_view.navigationDelegate
                                                                        session:weak];
            web_view.navigationDelegate = navigation_watch_;
        }
        if (web_view.UIDelegate) {
            page_watch_ = [[VantlePageWatch alloc] initWithDelegate:web_view.UIDelegate
                                                            session:weak
                                                             prompt:^(NSString* message, NSString* default_text,
                                                                      void (^answer)(NSString*)) {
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
                      alive->user_input_seen(menu && !in_menu_bar(menu) ? user_input::context_menu_choice
                                                                        : user_input::application_menu_choice);
                    }] retain];
    }

private:
    wxWebView* view_;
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
