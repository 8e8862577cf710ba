#import <AppKit/AppKit.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "toolkit/native.h"

namespace vantle::toolkit {
namespace {

// Items whose action is AppKit's own, sent along the responder chain, so
// that the web view (undo) or the key window (minimise, zoom, close) does
// it as in any Mac application. wx gives cut, copy, paste and select all
// their native actions by itself.
SEL native_action(menu_role role) {
    switch (role) {
        case menu_role::undo: return @selector(undo:);
        case menu_role::redo: return @selector(redo:);
        case menu_role::minimize: return @selector(performMiniaturize:);
        case menu_role::zoom: return @selector(performZoom:);
        case menu_role::close_window: return @selector(performClose:);
        default: return nil;
    }
}

}  // namespace

// Taking a window out of the Dock needs nobody's permission; the focus
// step that follows makes it key.
void restore_minimised(wxFrame* frame, const activation&) { frame->Iconize(false); }

// Raising the window is AppKit's to allow; the launch's activation belongs
// to other systems.
void raise_window(wxFrame* frame) { frame->Raise(); }

void bring_to_front(wxFrame* frame, const activation&) {
    NSWindow* window = frame->GetWXWindow();
    if (!window) return;
    [window makeKeyAndOrderFront:nil];
    if (@available(macOS 14.0, *))
        [NSApp activate];
    else
        [NSApp activateIgnoringOtherApps:YES];
}

// The bundle's identifier is the application's identity to the Dock.
void set_desktop_identity(std::string_view) {}

// Launch Services knows when a second copy ends; there is nothing to tell.
void complete_startup_notification() {}

void apply_application_icon(const application_context& context, icon_step step) {
    // The Dock shows the one full image; it costs no more at start.
    if (step != icon_step::at_start) return;
    const auto png = context.application_icon_png;
    if (png.empty()) return;
    NSData* data = [NSData dataWithBytes:png.data() length:png.size()];
    NSImage* image = [[NSImage alloc] initWithData:data];
    if (!image) return;
    [NSApp setApplicationIconImage:image];  // retains it
    [image release];
}

void install_default_menu(std::string_view) {
    // wx builds the application menu itself (About, Hide, Hide Others, Show
    // All, Quit with their keys) as soon as a menu bar exists.
    auto* bar = new wxMenuBar;
    for (const menu& m : default_application_menu()) {
        if (m.title.empty()) continue;
        auto* items = new wxMenu;
        for (const menu_item& item : m.items) {
            if (item.role == menu_role::separator) {
                items->AppendSeparator();
                continue;
            }
            wxString label = wxString::FromUTF8(item.label.data(), item.label.size());
            if (!item.shortcut.empty()) label += "\t" + wxString::FromUTF8(item.shortcut.data(), item.shortcut.size());
            wxMenuItem* added = items->Append(command_id(item.role), label);
            if (SEL action = native_action(item.role)) {
                auto* native = static_cast<NSMenuItem*>(added->GetPeer()->GetHMenuItem());
                [native setAction:action];
                [native setTarget:nil];
            }
        }
        bar->Append(items, wxString::FromUTF8(m.title.data(), m.title.size()));
        if (m.title == "Window") [NSApp setWindowsMenu:items->GetHMenu()];
    }
    // The one bar for the whole application, with or without a window.
    wxMenuBar::MacSetCommonMenuBar(bar);
    wxTheApp->Bind(wxEVT_MENU, [](wxCommandEvent&) { [NSApp orderFrontStandardAboutPanel:nil]; },
                   command_id(menu_role::about));
}

}  // namespace vantle::toolkit
