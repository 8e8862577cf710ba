#include "base/error.h"

#include <system_error>

namespace vantle {

// The standard library's category says it with strerror_r, not with
// strerror's shared buffer.
std::string system_words(int number) { return std::system_category().message(number); }

std::unexpected<error> call_failed(std::string_view call, int number, std::string_view what) {
    return std::unexpected(error{
        .description = std::string(what.empty() ? call : what) + ": " + system_words(number),
        .call = std::string(call),
        .number = number,
    });
}

}  // namespace vantle
