#include <mach-o/dyld.h>

#include <cstdint>

#include "base/executable_path.h"

namespace vantle {

std::optional<std::string> running_executable_path() {
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);  // asks for the size it needs
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
    return buffer;
}

}  // namespace vantle
