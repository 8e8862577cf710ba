#pragma once

#include <string_view>

namespace vantle {

// Hands a line to the system's log as well, where a program started from
// the desktop has no terminal to show its standard error: on macOS the
// unified log (Console shows it); on Linux nothing more, as the desktop
// session already keeps its programs' standard error in the journal.
void write_system_log(std::string_view line);

}  // namespace vantle
