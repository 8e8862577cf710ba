#include "base/system_log.h"

#include <os/log.h>

#include <string>

namespace vantle {

void write_system_log(std::string_view line) {
    const std::string text(line);
    // Public: a notice holds nothing private (an address, a program's name).
    os_log(OS_LOG_DEFAULT, "%{public}s", text.c_str());
}

}  // namespace vantle
