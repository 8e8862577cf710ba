#include <fcntl.h>

#include "supervision/launch.h"

namespace vantle {

void mark_descriptors_cloexec_from(int first, int limit) {
    for (int fd = first; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace vantle
