#include <unistd.h>

#include "base/executable_path.h"
#include "base/text.h"

namespace vantle {

std::optional<std::string> running_executable_path() {
    auto path = read_into_growing_buffer(
        "readlink", [](char* buffer, std::size_t size) -> long { return ::readlink("/proc/self/exe", buffer, size); });
    if (!path) return std::nullopt;
    return std::move(*path);
}

}  // namespace vantle
