#include "base/error.h"

#include <system_error>

namespace vantle {

// The standard library's category says it with strerror_r, not with
// strerror's shared buffer.
std::string system_words(int number) { return std::system_category().message(number); }

std::string sys::failed_call::words() const { return std::string(call) + ": " + system_words(number); }

std::unexpected<error> failure_of(const sys::failed_call& failed, std::string_view what) {
    return std::unexpected(error{
        .description = (what.empty() ? std::string() : std::string(what) + ": ") + failed.words(),
        .call = std::string(failed.call),
        .number = failed.number,
    });
}

}  // namespace vantle
