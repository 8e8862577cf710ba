#pragma once

// One wrapper for each system call the shell makes in more than one place,
// or that a signal can cut short, named after the call. EINTR is dealt with
// here, once: a signal never cuts a read, a write, a connect or a wait
// short, and never moves a deadline, which is on the monotonic clock. A
// failure comes back as the call's name and the errno it left (a timeout
// or a cap as the errno that says it); nothing here prints (callers
// report, once, where the user looks).

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/descriptors.h"
#include "base/error.h"

namespace vantle::sys {

// read() and recv(): the bytes read, 0 at the end.
result<std::size_t> read(int fd, std::span<char> into);
result<std::size_t> recv(int fd, std::span<char> into, int flags = 0);

// All of `bytes`, with write() (any descriptor) or send() with `flags` (a
// socket), short writes continued; the first other error ends it.
result<void> write_all(int fd, std::string_view bytes);
result<void> send_all(int fd, std::string_view bytes, int flags);

// poll() until `until`: how many of `fds` are ready, or 0 once `until` has
// come (at once, without polling, when it has passed already). After a
// signal it waits again for the time left.
result<int> poll_until(std::span<pollfd> fds, monotonic_clock::time_point until);

// Whether `fd` has something to read (or its end) before `until`.
result<bool> wait_readable(int fd, monotonic_clock::time_point until);

// Everything the peer sends until it closes its side, if that comes before
// `until` (else ETIMEDOUT) and is at most `cap` bytes (else EMSGSIZE).
result<std::string> read_to_end(int fd, monotonic_clock::time_point until, std::size_t cap);

// connect(). On a non-blocking socket, EINPROGRESS as the system says it
// (poll_until for POLLOUT waits for the end). A blocking connect that a
// signal cuts short is not given up: it is asked again where the system
// dropped it, and waited for where it goes on by itself.
result<void> connect(int fd, const sockaddr* address, socklen_t length);

// An exclusive flock() on `fd`, asked for again every 2 ms while another
// holds it: true once it is ours, false if it is still held at `until`.
result<bool> flock_until(int fd, monotonic_clock::time_point until);

// accept() with close-on-exec set from the start where the system allows
// it (one file per platform).
result<unique_fd> accept_cloexec(int listening);

// waitpid() for one child: its status.
result<int> wait_for_child(pid_t pid);

// A process that is not necessarily ours, as it was when first seen: its id
// and when it started, so that an id the system has since given to another
// process is not taken for it.
struct process_ref {
    pid_t pid = 0;
    std::uint64_t started = 0;  // in the system's own units, only compared
};

// The process with this id now; nothing when there is none, or it has
// ended (a zombie waiting for a slow reaper has ended). One file per
// platform.
std::optional<process_ref> find_process(pid_t pid);

// Whether that process still runs.
bool process_runs(const process_ref& process);

}  // namespace vantle::sys
