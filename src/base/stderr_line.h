#pragma once

#include <string_view>

#include "base/system_log.h"

namespace vantle {

// Writes `line` and a newline to standard error at once (one write unless a
// full pipe or a signal splits it). Dropped silently when standard error is
// closed or broken: a report that cannot be written must not stop the shell.
void write_stderr_line(std::string_view line);

// A line for the user where each start of the shell can be seen: on
// standard error, and in the system's log (system_log.h) for a start from
// the desktop, where standard error goes nowhere.
void write_report(std::string_view line, log_level level = log_level::notice);

}  // namespace vantle
