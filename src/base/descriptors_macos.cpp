#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/descriptors.h"
#include "base/system.h"

namespace vantle {

// Darwin has no atomic close-on-exec flag for sockets and pipes. The gap is
// harmless for the node: its launch marks every descriptor above 2 before
// exec in any case.
sys::result<unique_fd> socket_cloexec(int domain, int type) {
    unique_fd fd(::socket(domain, type, 0));
    if (!fd) return sys::failed("socket", errno);
    if (const auto marked = mark_cloexec(fd.get()); !marked) return std::unexpected(marked.error());
    return fd;
}

sys::result<unique_fd> sys::accept_cloexec(int listening) {
    for (;;) {
        unique_fd fd(::accept(listening, nullptr, nullptr));
        if (fd) {
            [[maybe_unused]] const auto marked = mark_cloexec(fd.get());
            return fd;
        }
        if (errno != EINTR) return sys::failed("accept", errno);
    }
}

sys::result<void> pipe_cloexec(unique_fd& read_end, unique_fd& write_end) {
    int fds[2];
    if (::pipe(fds) != 0) return sys::failed("pipe", errno);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    if (const auto marked = mark_cloexec(fds[0]); !marked) return marked;
    return mark_cloexec(fds[1]);
}

void mark_descriptors_cloexec_from(int first, int limit) {
    for (int fd = first; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace vantle
