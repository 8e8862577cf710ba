#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vantle {

// Sets a variable for this process and everything it starts, and remembers
// the value the user gave it (or that there was none), so that a program
// that belongs to the user's own environment, the node, gets that back.
// glibc's environment is not safe to change while other threads read it:
// call this only before the process has a second thread. Fails with
// setenv's errno.
sys::result<void> set_own_variable(std::string_view name, std::string_view value);

// The user's value of a variable: what it was before set_own_variable, or
// what it is now if the shell never set it.
const char* user_variable(std::string_view name);

// Each variable that set_own_variable changed, with the user's own value
// (none where the user had none): what a program of the user's gets.
std::vector<std::pair<std::string, std::optional<std::string>>> users_own_values();

// `environment` (NAME=value entries) with every variable that
// set_own_variable changed back at the user's own value, or left out where
// the user had none.
std::vector<std::string> user_environment(char** environment);

}  // namespace vantle
