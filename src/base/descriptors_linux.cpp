#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/descriptors.h"
#include "base/system.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vantle {
namespace {

// The layout getdents64 fills in; glibc has no declaration of it for us.
struct kernel_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

}  // namespace

sys::result<unique_fd> socket_cloexec(int domain, int type) {
    const int fd = ::socket(domain, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return sys::failed("socket", errno);
    return unique_fd(fd);
}

sys::result<unique_fd> sys::accept_cloexec(int listening) {
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return unique_fd(fd);
        if (errno != EINTR) return sys::failed("accept4", errno);
    }
}

sys::result<void> pipe_cloexec(unique_fd& read_end, unique_fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return sys::failed("pipe2", errno);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return {};
}

// For kernels without close_range: every open descriptor from `first` on,
// whatever its number, as listed in /proc/self/fd. Only raw system calls:
// this runs between fork and exec.
bool mark_listed_descriptors_cloexec_from(int first) {
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n < 0) {
            ::close(dir);
            return false;
        }
        if (n == 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const kernel_dirent64*>(buffer + at);
            at += entry->d_reclen;
            int fd = 0;
            const char* c = entry->d_name;
            if (*c < '0' || *c > '9') continue;  // "." and ".."
            for (; *c >= '0' && *c <= '9'; ++c) fd = fd * 10 + (*c - '0');
            if (fd >= first && fd != dir) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::close(dir);
    return true;
}

void mark_descriptors_cloexec_from(int first, int limit) {
#ifdef SYS_close_range
    // One call on kernels that have it (5.11 and later).
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    if (mark_listed_descriptors_cloexec_from(first)) return;
    for (int fd = first; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace vantle
