#include "supervision/notice.h"

#include <string>

#include "base/stderr_line.h"
#include "base/system_log.h"

namespace vantle {

void print_desktop_notice(std::string_view message) {
    const std::string line = "[desktop] " + std::string(message);
    write_stderr_line(line);
    write_system_log(line);
}

}  // namespace vantle
