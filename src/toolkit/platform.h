#pragma once

// The few toolkit operations that wx leaves to each platform. One file per
// platform implements them: platform_linux.cpp, platform_macos.mm.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "context/application_context.h"
#include "toolkit/menu.h"
#include "toolkit/toolkit.h"

class wxFrame;
class wxSize;

namespace vantle::toolkit {

// Makes the window the active one and brings the application in front,
// with the launch's activation where there is one (an empty one: the best
// the window system allows a program on its own).
void bring_to_front(wxFrame* frame, const activation& with);

// Takes a minimised window back and brings it to the front with the
// launch's activation: where an un-minimise is only a request to the
// window manager (X11) or an animation (macOS), the window still reads as
// minimised right after it, so no separate focus step could follow.
void restore_minimised(wxFrame* frame, const activation& with);

// Whether the window system marks a window it did not focus as wanting
// the user's attention by itself (X11 and Wayland window managers do, for
// a window whose activation they refused); where it does not (macOS), the
// shell asks for attention itself (activation_rules.h).
extern const bool window_system_marks_unfocused_windows;
// Whether the application is the one the user works in, as the system
// says now.
bool application_is_active();

// Puts the window above the others without asking to activate it (which
// would need a time or a token that only bring_to_front has).
void raise_window(wxFrame* frame);

// Once the toolkit has started, before any window exists: who the
// application is to the desktop. On Linux the identifier names the windows'
// class (Wayland's app_id, X11's WM_CLASS) as it names the desktop entry and
// the icon, so that docks and window switchers show the application's own
// name and icon; on macOS, where the bundle says who it is, the product's
// name is what the application menu calls it ("Quit vantle node").
void set_desktop_identity(const application_context& context);

// Before the event loop first runs: on macOS a launch that comes with no
// input event must still get the loop turning, so that the wait for the
// node begins without waiting for the mouse to move.
void make_launch_finish_turn_the_loop();

// While the result is held, the system does not stretch the shell's waits
// as it does an application that shows nothing or is hidden (App Nap on
// macOS); it ends with the last copy. Any thread.
std::shared_ptr<void> hold_user_activity(std::string_view reason);

// Quirks of the toolkit's start and windows, one function each, said where
// they are defined: why each exists and when it can go.

// Starts the toolkit (wxEntryStart) with the program name only: the shell
// takes no options, and must not pick up the toolkit's own. Fails when the
// window system cannot be had, with the toolkit's own word for it: the last
// error it logged while it started, which `logged` holds by then.
outcome<void> start_toolkit(const char* argv0, const std::string& logged);

// That failure: the toolkit's word, or where it said none, ours.
inline std::unexpected<error> toolkit_start_failure(const std::string& logged) {
    return failure(logged.empty() ? "the window system could not be initialised" : logged);
}

// After the window's minimum content size is set: it stays that, whatever
// the window manager's decorations turn out to be.
void keep_minimum_content_size(wxFrame* frame, wxSize min_inner);

// A new window, built and sized, before it is shown: where the toolkit
// itself places windows (macOS), it is moved, and if need be made smaller
// down to its minimum, to lie wholly within the display's visible area.
// Where the window manager places them (Linux), nothing.
void place_new_window(wxFrame* frame);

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

// Whether the system's quit being handled now ends the user's session
// (logging out, a restart, a shutdown), which a refusal would cancel.
// Main thread, while the quit is handled.
bool session_ending();

// Whether a modal run that the toolkit did not start (on macOS AppKit's
// modal session for a page's alert or confirm; on Linux a GTK dialog's own
// loop) runs inside the toolkit's innermost loop, where a request to end a
// toolkit loop cannot reach. Main thread.
bool foreign_modal_running();

// Runs `step` on the main thread soon, whatever runs there: also during a
// modal run that holds back the toolkit's own queue (on macOS wx pauses
// its queue for the whole of an NSAlert, a page's alert or confirm).
void post_past_modal_runs(std::function<void()> step);

// Ends such a run; false when there is none that was not already asked to
// end (so that an ending never spins on one it cannot end). Main thread.
bool end_foreign_modal();

}  // namespace vantle::toolkit
