#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::guard {

// What a second copy tells the first: its working directory, two zero bytes,
// then its arguments (argument zero first) with one zero byte between
// neighbours. No header, no length: the message ends when the sender closes.
struct launch_message {
    std::string working_directory;
    std::vector<std::string> arguments;
    friend bool operator==(const launch_message&, const launch_message&) = default;
};

// Arguments that are not valid UTF-8 are sent with U+FFFD in place of the
// bad bytes, and a working directory that is not is sent empty, so that a
// launch is never dropped for its bytes.
std::string encode_launch_message(const launch_message& message);

// Nothing for bytes that are not valid UTF-8, that hold no pair of zero
// bytes, or that hold more arguments than `most_arguments` (which bounds
// what a message of empty arguments costs). The split is at the first pair.
std::optional<launch_message> decode_launch_message(
    std::string_view bytes, std::size_t most_arguments = std::numeric_limits<std::size_t>::max());

// This process's launch as a second copy would send it.
launch_message current_launch(int argc, char** argv);

}  // namespace vantle::guard
