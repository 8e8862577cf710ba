#pragma once

// The two ways a call fails. A wrapper of a system call fails with the
// errno the call left (sys::result): its caller decides on that number.
// Everything above the system calls fails with a description (outcome),
// in words that can be shown as they are, so a caller only adds where it
// happened; where a system call is behind it, the error also names the
// call and its errno. Neither can be dropped unnoticed: ignoring one is a
// compile error, and a result ignored on purpose says why where it is.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vantle {

struct error {
    std::string description;
    // The system call that failed, and the errno it left; empty and 0
    // where no call is behind the error.
    std::string call;
    int number = 0;
};

template <class T = void>
class [[nodiscard]] outcome : public std::expected<T, error> {
public:
    using std::expected<T, error>::expected;
    outcome(std::expected<T, error> from) : std::expected<T, error>(std::move(from)) {}
};

inline std::unexpected<error> failure(std::string description) {
    return std::unexpected(error{std::move(description)});
}

// The system's words for an errno, from any thread.
std::string system_words(int number);

// A system call that failed with `number`: "<what>: <the system's words>",
// or the call's name where there is no `what`.
std::unexpected<error> call_failed(std::string_view call, int number, std::string_view what = {});

namespace sys {

// A system call's value, or the errno it failed with.
template <class T>
class [[nodiscard]] result : public std::expected<T, int> {
public:
    using std::expected<T, int>::expected;
    result(std::expected<T, int> from) : std::expected<T, int>(std::move(from)) {}
};

}  // namespace sys

}  // namespace vantle
