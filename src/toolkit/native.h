#pragma once

// The few toolkit operations that wx leaves to each platform. One file per
// platform implements them: native_linux.cpp, native_macos.mm.

#include <cstdint>
#include <span>
#include <string_view>

#include "context/application_context.h"
#include "toolkit/menu.h"
#include "toolkit/toolkit.h"

class wxFrame;

namespace vantle::toolkit {

// Makes the window the active one and brings the application in front,
// with the launch's activation where there is one (an empty one: the best
// the window system allows a program on its own).
void bring_to_front(wxFrame* frame, const activation& with);

// Takes a minimised window back. Where an un-minimise is only a request
// to the window manager (X11), it goes with the activation, which the
// focus step that follows cannot give: the window is still minimised then.
void restore_minimised(wxFrame* frame, const activation& with);

// Puts the window above the others without asking to activate it (which
// would need a time or a token that only bring_to_front has).
void raise_window(wxFrame* frame);

// Once the toolkit has started, before any window exists: the name the desktop files the application's
// windows under (Wayland's app_id, X11's WM_CLASS), the identifier, which
// also names the desktop entry and the icon, so that docks and window
// switchers show the application's own name and icon. macOS takes it from
// the bundle.
void set_desktop_identity(std::string_view identifier);

// A copy that ends without a window (a second copy that handed its launch
// over) tells the launcher that started it that its start is over, so that
// no busy cursor waits for a window that never comes.
void complete_startup_notification();

// Makes the manifest's icon the application's icon: the Dock icon on macOS
// (the full PNG), the desktop's window icon on Linux (the sizes windows
// carry, made at build time, so nothing is decoded at start). It comes in
// two steps: at start, before any window exists, what costs nothing worth
// counting (on Linux the sizes a taskbar shows, up to 48 pixels); the rest
// once the first page has settled, since nobody looks at a large icon
// before the page, and its pixels (some 350 KB to the X server) would
// compete with the engine's start.
enum class icon_step { at_start, after_first_page };
void apply_application_icon(const application_context& context, icon_step step);

// Installs the default application menu (menu.h) where the platform has a
// menu bar; nothing on Linux. Before any window exists.
void install_default_menu(std::string_view application_name);

// The toolkit's command for a menu role (wxID_EXIT for quit, ...).
int command_id(menu_role role);

}  // namespace vantle::toolkit
