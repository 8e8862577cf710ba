#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/error.h"

namespace vantle {

// Owns one descriptor and closes it exactly once. close() keeps errno as it
// was, so a caller can still read the error that made it give up.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// socket() and pipe() with close-on-exec set from the start where the system
// allows it, so no child ever inherits them. One file per platform.
sys::result<unique_fd> socket_cloexec(int domain, int type);
sys::result<void> pipe_cloexec(unique_fd& read_end, unique_fd& write_end);

// Marks every descriptor from `first` on close-on-exec. Called between fork
// and exec, so it must be async-signal-safe. One file per platform.
void mark_descriptors_cloexec_from(int first, int limit);

sys::result<void> mark_cloexec(int fd);

// open() with close-on-exec set from the start.
sys::result<unique_fd> open_cloexec(const char* path, int flags, mode_t mode = 0);

// Turns O_NONBLOCK on or off.
sys::result<void> set_nonblocking(int fd, bool on = true);

}  // namespace vantle
