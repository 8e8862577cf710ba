#pragma once

#include <optional>
#include <string>

namespace vantle {

// The running executable's path as the system reports it. One file per
// platform implements this.
std::optional<std::string> running_executable_path();

}  // namespace vantle
