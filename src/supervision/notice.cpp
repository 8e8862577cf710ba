#include "supervision/notice.h"

#include <string>

#include "base/stderr_line.h"

namespace vantle {

void print_desktop_notice(std::string_view message) {
    write_stderr_line("[desktop] " + std::string(message));
}

}  // namespace vantle
