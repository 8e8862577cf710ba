#pragma once

// The two ways a call fails. A wrapper of a system call fails with the
// call's name and the errno it left (sys::result): its caller decides on
// the number, and a report names the call. Everything above the system
// calls fails with a description (outcome), in words that can be shown as
// they are, so a caller only adds where it happened; where a system call
// is behind it, the error keeps that call. Neither can be dropped
// unnoticed: ignoring one is a compile error, and a result ignored on
// purpose says why where it is.

#include <cerrno>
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

namespace sys {

// A system call that failed: its name and the errno it left.
struct failed_call {
    std::string_view call;  // a literal: lives as long as the program
    int number = 0;
    // "fork: Resource temporarily unavailable"
    std::string words() const;
};

// A system call's value, or the call that failed.
template <class T>
class [[nodiscard]] result : public std::expected<T, failed_call> {
public:
    using std::expected<T, failed_call>::expected;
    result(std::expected<T, failed_call> from) : std::expected<T, failed_call>(std::move(from)) {}
};

// What a wrapper returns when `call` failed with `number`.
inline std::unexpected<failed_call> failed(std::string_view call, int number) {
    return std::unexpected(failed_call{call, number});
}

}  // namespace sys

// A system call's failure as an outcome's error: "<what>: <call>: <the
// system's words>", without "<what>: " where there is none.
std::unexpected<error> failure_of(const sys::failed_call& failed, std::string_view what = {});

// The errnos that mean the same to the shell, each set named once.
namespace errnos {

// Nobody listens at a socket's path: no file there, or one no process
// listens on.
inline bool nobody_listens(int number) { return number == ECONNREFUSED || number == ENOENT; }
// A connection that went before it was taken: nothing to serve.
inline bool nothing_to_accept(int number) {
    return number == ECONNABORTED || number == EAGAIN || number == EWOULDBLOCK;
}
// The system is short of descriptors or memory for now: worth asking
// again a little later, rather than at once.
inline bool short_for_now(int number) {
    return number == EMFILE || number == ENFILE || number == ENOBUFS || number == ENOMEM;
}

}  // namespace errnos

}  // namespace vantle
