#include <unistd.h>

#include "base/executable_path.h"

namespace vantle {

std::optional<std::string> running_executable_path() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);  // may have been cut short: try a larger buffer
    }
}

}  // namespace vantle
