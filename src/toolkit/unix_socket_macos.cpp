#include <sys/socket.h>

#include "toolkit/unix_socket.h"

namespace vantle::toolkit {

bool refused_connect_means_no_listener() { return false; }

int send_without_sigpipe_flags() { return 0; }

void prepare_socket(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
}

}  // namespace vantle::toolkit
