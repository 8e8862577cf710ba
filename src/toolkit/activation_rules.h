#pragma once

// When the shell asks for the user's attention, and when a second copy
// gives its activation away: decisions with no toolkit in them, so that
// every platform takes the same ones and a test without a display reaches
// them. The platform's files only read what the system says and carry
// them out.

#include <chrono>
#include <optional>

namespace vantle::toolkit {

// The shell wants its window in front (it has just opened, or a launch
// brought it forward) and the application is not the active one: the user
// is elsewhere, and the window may stand behind another program's. It asks
// for attention once (on macOS the Dock's, which the system withdraws as
// soon as the application becomes active), unless the window system does
// that itself for a window it did not focus, as X11 and Wayland window
// managers do.
bool ask_for_attention(bool application_active, bool window_system_marks_unfocused);

// When to look whether to ask, after the shell has asked for its window to
// come in front: never where the window system marks the window itself;
// elsewhere once the activation has had time to land (AppKit carries an
// activation out later, and says the application is active only then).
inline constexpr std::chrono::milliseconds activation_lands_within{500};
std::optional<std::chrono::milliseconds> attention_check_after(bool window_system_marks_unfocused);

// A second copy, about to hand its launch over: whether it yields its
// activation to the first copy first. Only where activation is cooperative
// (macOS 14 and later), and only when this copy is the active application:
// only the active one has activation to give, and any other would check
// itself in as an application (a Dock tile) for nothing.
bool yield_activation(bool cooperative_activation, bool this_copy_active);

// Whether a copy may be the active application at all, before anything of
// the window system is loaded to ask: only one that the system's launcher
// started (its parent is launchd, process 1) may be. One started from a
// terminal or a script belongs to the application that started it.
bool may_be_active_application(long parent_process);

// A copy that yielded and then became the first copy all the same (the
// first copy closed before it took the launch). Where the yield made the
// application object, the toolkit can no longer put its own in place, and
// the copy starts over as a fresh process, with the same arguments.
enum class becoming_first { go_on, start_over };
becoming_first after_hand_over_failed(bool yield_made_application_object);

}  // namespace vantle::toolkit
