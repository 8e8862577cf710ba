#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "supervision/launch.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vantle {

void mark_descriptors_cloexec_from(int first, int limit) {
#ifdef SYS_close_range
    // One call on kernels that have it (5.11 and later).
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    for (int fd = first; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace vantle
