#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// "vantle-node" plus the platform's suffix for executables (none on POSIX).
std::string_view node_file_name();

inline constexpr std::string_view node_not_found_message =
    "no vantle-node binary found. Looked at $VANTLE_NODE_BIN, beside this program, ~/.local/bin, and $PATH.";

// stat() following links: true for a regular file, whatever its permissions.
bool is_regular_file(const std::string& candidate);

// The join used for every place: `part` starting with '/' replaces `base`;
// otherwise one '/' goes between them unless `base` is empty or ends in one.
std::string join_path(std::string_view base, std::string_view part);

// What the search looks at. Unset values are nullopt; the values are raw
// bytes as the environment holds them.
struct locator_inputs {
    std::optional<std::string> node_bin;         // VANTLE_NODE_BIN
    std::optional<std::string> executable_path;  // the running shell's own path
    std::optional<std::string> home;             // HOME
    std::optional<std::string> path;             // PATH
};

// The first candidate, in the four places' order, that is a regular file,
// exactly as it was built; nothing when no place has one. Prints nothing.
std::optional<std::string> locate_node_program_in(const locator_inputs& inputs);

// The same over this process's environment and executable path.
std::optional<std::string> locate_node_program();

}  // namespace vantle
