#include "base/descriptors.h"

#include <fcntl.h>

namespace vantle {

sys::result<void> mark_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return sys::failed("fcntl", errno);
    return {};
}

sys::result<unique_fd> open_cloexec(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) return sys::failed("open", errno);
    return unique_fd(fd);
}

sys::result<void> set_nonblocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
        return sys::failed("fcntl", errno);
    return {};
}

}  // namespace vantle
