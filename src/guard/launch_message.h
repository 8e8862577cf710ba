#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "context/launch_activation.h"

namespace vantle::guard {

// What a launcher gave the second copy so that the window it brings forward
// may come to the front: a Wayland activation token (XDG_ACTIVATION_TOKEN)
// and an X11 start-up id (DESKTOP_STARTUP_ID).
using launch_activation = vantle::launch_activation;

// What a second copy tells the first: its working directory, two zero bytes,
// then its arguments (argument zero first) with one zero byte between
// neighbours. No header, no length: the message ends when the sender closes.
//
// The activation travels as trailing arguments of the message,
// "--vantle-activation-token=..." and "--vantle-startup-id=...", so that a
// first copy of an older build, which ignores the arguments, takes the
// message as the launch it always was. The shell takes no options, so no
// argument of a user's has that form. A value is a string as the launcher
// made it (GNOME Shell's start-up ids hold the program's name, spaces and
// all, in any language) and travels whole; only one that cannot be passed
// on safely is dropped (check_activation_value).
struct launch_message {
    std::string working_directory;
    std::vector<std::string> arguments;
    launch_activation activation;
    friend bool operator==(const launch_message&, const launch_message&) = default;
};

inline constexpr std::size_t most_activation_length = 512;

// Whether a launcher's token or start-up id can be handed on (it goes into
// a protocol request and a window property as it is), and if not why: not
// UTF-8, a control character, longer than `most_activation_length` bytes.
// An empty one has nothing to hand on, and passes.
outcome<> check_activation_value(std::string_view value);

// One line on what of this launch's activation is not handed on, and why;
// empty when everything is.
std::string dropped_activation_description(const launch_activation& activation);

// Arguments that are not valid UTF-8 are sent with U+FFFD in place of the
// bad bytes, and a working directory that is not is sent empty, so that a
// launch is never dropped for its bytes.
std::string encode_launch_message(const launch_message& message);

// Nothing for bytes that are not valid UTF-8, that hold no pair of zero
// bytes, or that hold more arguments than `most_arguments` (which bounds
// what a message of empty arguments costs). The split is at the first pair.
std::optional<launch_message> decode_launch_message(
    std::string_view bytes, std::size_t most_arguments = std::numeric_limits<std::size_t>::max());

// This process's launch as a second copy would send it, with the
// activation its launcher put in its environment.
launch_message current_launch(int argc, char** argv);

}  // namespace vantle::guard
