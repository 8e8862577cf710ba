#pragma once

#include <string_view>

namespace vantle {

// Writes `line` and a newline to standard error at once (one write unless a
// full pipe or a signal splits it). Dropped silently when standard error is
// closed or broken: a report that cannot be written must not stop the shell.
void write_stderr_line(std::string_view line);

}  // namespace vantle
