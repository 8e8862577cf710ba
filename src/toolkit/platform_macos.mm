#import <AppKit/AppKit.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/nonownedwnd.h>

#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <memory>

#include "toolkit/placement.h"
#include "toolkit/platform.h"

namespace vantle::toolkit {
namespace {

// Items whose action is AppKit's own, sent along the responder chain, so
// that the web view (undo) or the key window (minimise, zoom, close) does
// it as in any Mac application. wx gives cut, copy, paste and select all
// their native actions by itself.
SEL native_action(menu_role role) {
    switch (role) {
        case menu_role::undo:
            return @selector(undo:);
        case menu_role::redo:
            return @selector(redo:);
        case menu_role::minimize:
            return @selector(performMiniaturize:);
        case menu_role::zoom:
            return @selector(performZoom:);
        case menu_role::close_window:
            return @selector(performClose:);
        default:
            return nullptr;
    }
}

}  // namespace

// Taking a window out of the Dock needs nobody's permission. The window
// reads as minimised until the animation is over, so it is brought to the
// front here, not after.
void restore_minimised(wxFrame* frame, const activation& with) {
    NSWindow* window = frame->GetWXWindow();
    if (window && [window isMiniaturized]) [window deminiaturize:nil];
    bring_to_front(frame, with);
}

// AppKit leaves a window that opened behind another application there,
// unmarked.
const bool window_system_marks_unfocused_windows = false;

// AppKit's own answer: wx's counts as active until the first time the
// application resigns, which one that never became active never does.
bool application_is_active() { return [NSApp isActive]; }

// Raising the window is AppKit's to allow; the launch's activation belongs
// to other systems.
void raise_window(wxFrame* frame) { frame->Raise(); }

void bring_to_front(wxFrame* frame, const activation&) {
    NSWindow* window = frame->GetWXWindow();
    if (!window) return;
    // A hidden application (⌘H) shows none of its windows until unhidden.
    if ([NSApp isHidden]) [NSApp unhide:nil];
    [window makeKeyAndOrderFront:nil];
    if (@available(macOS 14.0, *))
        [NSApp activate];
    else
        [NSApp activateIgnoringOtherApps:YES];
}

// The bundle's identifier is the application's identity to the Dock; wx
// names the application menu's items after the display name, which would
// otherwise be the executable's name with a capital.
void set_desktop_identity(const application_context& context) {
    wxTheApp->SetAppDisplayName(wxString::FromUTF8(context.package.name.data(), context.package.name.size()));
}

void make_launch_finish_turn_the_loop() {
    // wx runs the loop until launching has finished and then stops it; the
    // stop takes effect only with the next event, which a launch without
    // input (from the Finder, open(1), a login item) may not bring for a
    // long time on recent macOS. One event of our own once launching is
    // over lets it go on.
    [[NSNotificationCenter defaultCenter] addObserverForName:NSApplicationDidFinishLaunchingNotification
                                                      object:nil
                                                       queue:nil
                                                  usingBlock:^(NSNotification*) {
                                                    NSEvent* nudge =
                                                        [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                                                           location:NSZeroPoint
                                                                      modifierFlags:0
                                                                          timestamp:0
                                                                       windowNumber:0
                                                                            context:nil
                                                                            subtype:0
                                                                              data1:0
                                                                              data2:0];
                                                    [NSApp postEvent:nudge atStart:NO];
                                                  }];
}

// Called on the thread that makes the node answer, which has no pool of
// its own.
// Only App Nap is held off: the Mac may still sleep when idle meanwhile.
std::shared_ptr<void> hold_user_activity(std::string_view reason) {
    @autoreleasepool {
        NSString* why = [[[NSString alloc] initWithBytes:reason.data()
                                                  length:reason.size()
                                                encoding:NSUTF8StringEncoding] autorelease];
        id activity =
            [[[NSProcessInfo processInfo] beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                                                            reason:why] retain];
        return std::shared_ptr<void>(static_cast<void*>(activity), [](void* held) {
            if (!held) return;
            @autoreleasepool {
                [[NSProcessInfo processInfo] endActivity:static_cast<id>(held)];
                [static_cast<id>(held) release];
            }
        });
    }
}

void place_new_window(wxFrame* frame) {
    NSWindow* window = frame->GetWXWindow();
    NSScreen* screen = [window screen] ? [window screen] : [NSScreen mainScreen];
    if (!window || !screen) return;
    // AppKit's coordinates grow upward from the bottom of the main screen;
    // fit_within's grow downward, so the rectangles are turned over the
    // main screen's height.
    const CGFloat top = NSMaxY([[NSScreen screens][0] frame]);
    const auto flipped = [top](NSRect r) {
        return screen_rect{static_cast<int>(NSMinX(r)), static_cast<int>(top - NSMaxY(r)), static_cast<int>(NSWidth(r)),
                           static_cast<int>(NSHeight(r))};
    };
    const NSRect frame_rect = [window frame];
    // wx keeps the minimum itself (as a whole-window size), not in AppKit.
    const wxSize min_frame = frame->GetMinSize();
    const screen_rect fitted =
        fit_within(flipped(frame_rect), flipped([screen visibleFrame]), min_frame.GetWidth(), min_frame.GetHeight());
    if (fitted == flipped(frame_rect)) return;
    [window setFrame:NSMakeRect(fitted.x, top - fitted.y - fitted.height, fitted.width, fitted.height) display:NO];
}

// The login window's quit Apple event says why (logging out, a restart, a
// shutdown); a user's or a script's quit says nothing.
bool session_ending() {
    NSAppleEventDescriptor* event = [[NSAppleEventManager sharedAppleEventManager] currentAppleEvent];
    if (!event || [event eventClass] != kCoreEventClass || [event eventID] != kAEQuitApplication) return false;
    return [event attributeDescriptorForKeyword:kAEQuitReason] != nil;
}

// Any modal window that is not one of wx's own windows runs AppKit's modal
// session: NSAlert's runModal, which wx uses for a page's alert and
// confirm. A wx dialog's modal loop is wx's, and wx ends it.
bool foreign_modal_running() {
    NSWindow* modal = [NSApp modalWindow];
    return modal && !wxNonOwnedWindow::GetFromWXWindow(modal);
}

void post_past_modal_runs(std::function<void()> step) {
    // The run loop's common modes include the modal panel's, in which
    // NSAlert's runModal turns; wx's own queue waits until it returns. Both
    // calls may come from any thread; the run loop copies the block. The
    // step is freed once it has run; one that never runs (the loops ended
    // first) goes with the process.
    auto* held = new std::function<void()>(std::move(step));
    CFRunLoopRef main_loop = CFRunLoopGetMain();
    CFRunLoopPerformBlock(main_loop, kCFRunLoopCommonModes, ^{
      const std::unique_ptr<std::function<void()>> owned(held);
      (*owned)();
    });
    CFRunLoopWakeUp(main_loop);
}

bool end_foreign_modal() {
    // Once for each modal window: one that does not end is left to a later
    // quit rather than asked again and again. Held, so that a later alert
    // that AppKit happens to place at a freed one's address is not taken
    // for it.
    static NSWindow* last_asked = nil;
    NSWindow* modal = [NSApp modalWindow];
    if (!modal || modal == last_asked || wxNonOwnedWindow::GetFromWXWindow(modal)) return false;
    [last_asked release];
    last_asked = [modal retain];
    // Called from the run loop, not from the alert's own buttons: that is
    // what abortModal is for.
    [NSApp abortModal];
    return true;
}

outcome<void> start_toolkit(const char* argv0, const std::string& logged) {
    int argc = 1;
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    // wx moves a start from the Finder to the folder that holds the bundle;
    // the node is started where the shell was. Can go if wx stops moving it.
    const int start_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Cocoa guards itself for other threads (the node's work calls into
    // Foundation from one) only once an NSThread has run.
    if (![NSThread isMultiThreaded]) [NSThread detachNewThreadWithBlock:^{}];
    const bool started = wxEntryStart(argc, argv);
    if (start_folder >= 0) {
        // Where it cannot go back, the node starts in the bundle's folder.
        [[maybe_unused]] const int back = ::fchdir(start_folder);
        ::close(start_folder);
    }
    if (!started) return toolkit_start_failure(logged);
    return {};
}

// AppKit says exactly how content and frame relate, and wx's minimum,
// worked out from it, holds.
void keep_minimum_content_size(wxFrame*, wxSize) {}

void apply_application_icon(const application_context& context, icon_step step) {
    // The Dock shows the one full image; it costs no more at start.
    if (step != icon_step::at_start) return;
    // In the bundle the Dock already shows the bundle's own icon (every
    // size, drawn for Retina): the PNG is only for a program started
    // outside one, which would otherwise get the generic icon.
    if ([[NSBundle mainBundle] objectForInfoDictionaryKey:@"CFBundleIconFile"]) return;
    const auto png = context.application_icon_png;
    if (png.empty()) return;
    NSData* data = [NSData dataWithBytes:png.data() length:png.size()];
    NSImage* image = [[NSImage alloc] initWithData:data];
    if (!image) return;
    [NSApp setApplicationIconImage:image];  // retains it
    [image release];
}

void install_default_menu(std::string_view application_name) {
    // wx would otherwise empty a menu titled "Window" and fill it with its
    // own items, Close among the lost; this one is the application's own.
    wxMenuBar::SetAutoWindowMenu(false);
    // wx builds the application menu itself (Hide, Hide Others, Show All,
    // Quit with their keys, named after the display name) as soon as a menu
    // bar exists; it shows About there only while a menu of the bar holds
    // an About item, whose label it takes. It hides that item where it is
    // only as the menu goes into the bar: the item must be in it by then,
    // or it shows twice (in the application menu and under Select All).
    auto* bar = new wxMenuBar;
    const menu_item* about = find_menu_item(menu_role::about);
    bool about_placed = false;
    for (const menu& m : default_application_menu()) {
        if (m.title.empty()) continue;
        auto* items = new wxMenu;
        NSMenu* native_menu = items->GetHMenu();
        for (const menu_item& item : m.items) {
            if (item.role == menu_role::separator) {
                items->AppendSeparator();
                continue;
            }
            wxString label = wxString::FromUTF8(menu_label(item, application_name));
            if (!item.shortcut.empty()) label += "\t" + wxString::FromUTF8(item.shortcut.data(), item.shortcut.size());
            items->Append(command_id(item.role), label);
            if (SEL action = native_action(item.role)) {
                // The item wx just added is the menu's last.
                NSMenuItem* native = [native_menu itemAtIndex:[native_menu numberOfItems] - 1];
                [native setAction:action];
                [native setTarget:nil];
            }
        }
        if (about && !about_placed) {
            items->Append(command_id(menu_role::about), wxString::FromUTF8(menu_label(*about, application_name)));
            about_placed = true;
        }
        bar->Append(items, wxString::FromUTF8(m.title.data(), m.title.size()));
        if (m.title == "Window") [NSApp setWindowsMenu:native_menu];
    }
    // The one bar for the whole application, with or without a window.
    wxMenuBar::MacSetCommonMenuBar(bar);
    wxTheApp->Bind(
        wxEVT_MENU, [](wxCommandEvent&) { [NSApp orderFrontStandardAboutPanel:nil]; }, command_id(menu_role::about));
}

}  // namespace vantle::toolkit
