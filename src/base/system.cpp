#include "base/system.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vantle::sys {
namespace {

// Calls `call` again while it fails with EINTR.
template <class Call>
auto retried(Call call) {
    for (;;) {
        const auto rc = call();
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

result<std::size_t> counted(std::string_view call, ssize_t n) {
    if (n < 0) return failed(call, errno);
    return static_cast<std::size_t>(n);
}

template <class Write>
result<void> all_of(std::string_view call, std::string_view bytes, Write write) {
    while (!bytes.empty()) {
        const ssize_t n = retried([&] { return write(bytes); });
        if (n < 0) return failed(call, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The end of a connect that went on after a signal cut the call short.
result<void> connect_finished(int fd) {
    pollfd p{fd, POLLOUT, 0};
    if (const auto ready = poll_until({&p, 1}, monotonic_clock::time_point::max()); !ready)
        return std::unexpected(ready.error());
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return failed("getsockopt", errno);
    if (error != 0) return failed("connect", error);
    return {};
}

}  // namespace

result<std::size_t> read(int fd, std::span<char> into) {
    return counted("read", retried([&] { return ::read(fd, into.data(), into.size()); }));
}

result<std::size_t> recv(int fd, std::span<char> into, int flags) {
    return counted("recv", retried([&] { return ::recv(fd, into.data(), into.size(), flags); }));
}

result<void> write_all(int fd, std::string_view bytes) {
    return all_of("write", bytes, [fd](std::string_view left) { return ::write(fd, left.data(), left.size()); });
}

result<void> send_all(int fd, std::string_view bytes, int flags) {
    return all_of("send", bytes,
                  [fd, flags](std::string_view left) { return ::send(fd, left.data(), left.size(), flags); });
}

result<int> poll_until(std::span<pollfd> fds, monotonic_clock::time_point until) {
    using namespace std::chrono;
    for (;;) {
        // The time left is read again after a signal: it neither stretches
        // nor shortens the wait. Rounded up, so poll never ends early.
        const auto left = until - monotonic_clock::now();
        if (left <= nanoseconds::zero()) return 0;
        const auto timeout = std::min<milliseconds::rep>(ceil<milliseconds>(left).count(), INT_MAX);
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(timeout));
        if (ready > 0) return ready;
        if (ready < 0 && errno != EINTR) return failed("poll", errno);
    }
}

result<bool> wait_readable(int fd, monotonic_clock::time_point until) {
    pollfd p{fd, POLLIN, 0};
    const auto ready = poll_until({&p, 1}, until);
    if (!ready) return std::unexpected(ready.error());
    return *ready > 0;
}

result<std::string> read_to_end(int fd, monotonic_clock::time_point until, std::size_t cap) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const auto readable = wait_readable(fd, until);
        if (!readable) return std::unexpected(readable.error());
        if (!*readable) return failed("read", ETIMEDOUT);
        const auto n = read(fd, buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return bytes;
        if (bytes.size() + *n > cap) return failed("read", EMSGSIZE);
        bytes.append(buffer, *n);
    }
}

result<void> connect(int fd, const sockaddr* address, socklen_t length) {
    if (::connect(fd, address, length) == 0) return {};
    while (errno == EINTR) {
        // A Unix-domain socket starts over (Linux drops the attempt); a TCP
        // one goes on by itself, and the call says so.
        if (::connect(fd, address, length) == 0 || errno == EISCONN) return {};
        if (errno == EALREADY) return connect_finished(fd);
    }
    return failed("connect", errno);
}

result<bool> flock_until(int fd, monotonic_clock::time_point until) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return failed("flock", errno);
        if (monotonic_clock::now() >= until) return false;
        sleep_full(std::chrono::milliseconds(2));
    }
}

result<int> wait_for_child(pid_t pid) {
    int status = 0;
    if (retried([&] { return ::waitpid(pid, &status, 0); }) < 0) return failed("waitpid", errno);
    return status;
}

bool process_runs(const process_ref& process) {
    const auto now = find_process(process.pid);
    return now && now->started == process.started;
}

}  // namespace vantle::sys
