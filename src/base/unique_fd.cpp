#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/socket.h>

namespace vantle {
namespace {

[[maybe_unused]] bool mark_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

unique_fd socket_cloexec(int domain, int type) {
#ifdef SOCK_CLOEXEC
    return unique_fd(::socket(domain, type | SOCK_CLOEXEC, 0));
#else
    // No atomic flag here. The gap is harmless for the node: its launch
    // closes every descriptor above 2 before exec in any case.
    unique_fd fd(::socket(domain, type, 0));
    if (fd && !mark_cloexec(fd.get())) return {};
    return fd;
#endif
}

bool pipe_cloexec(unique_fd& read_end, unique_fd& write_end) {
    int fds[2];
#if defined(__linux__)
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
#else
    if (::pipe(fds) != 0) return false;
    if (!mark_cloexec(fds[0]) || !mark_cloexec(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
#endif
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

bool set_nonblocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

}  // namespace vantle
