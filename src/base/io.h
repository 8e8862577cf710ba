#pragma once

#include <chrono>
#include <string_view>

namespace vantle {

// Whether `fd` has something to read (or its end) before `until`. A signal
// does not cut the wait short.
bool wait_readable(int fd, std::chrono::steady_clock::time_point until);

// Sends all of `bytes` with send(`flags`), going on after signals; false
// (errno set) on the first error, a send timeout included.
bool send_all(int fd, std::string_view bytes, int flags);

}  // namespace vantle
