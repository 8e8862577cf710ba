#include "base/stderr_line.h"

#include <unistd.h>

#include <string>

#include "base/system.h"

namespace vantle {

void write_stderr_line(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line).push_back('\n');
    // A standard error that is gone loses the line; nothing else.
    [[maybe_unused]] const auto written = sys::write_all(STDERR_FILENO, out);
}

void write_report(std::string_view line, log_level level) {
    write_stderr_line(line);
    write_system_log(line, level);
}

}  // namespace vantle
