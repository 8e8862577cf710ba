#include "supervision/notice.h"

#include <string>

#include "base/stderr_line.h"

namespace vantle {

void print_desktop_notice(std::string_view message) {
    const std::string line = "[desktop] " + std::string(message);
    write_report(line);
}

}  // namespace vantle
