#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "guard/socket.h"

namespace vantle::guard {

bool refused_connect_means_no_listener() { return false; }

int send_without_sigpipe_flags() { return 0; }

void prepare_socket(int fd) {
    const int on = 1;
    // A help only: SIGPIPE is ignored for the whole process from its start.
    [[maybe_unused]] const int set = ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
}

// A fixed limit on Darwin (1 MiB), which the stack limit does not change.
std::size_t argument_space() {
    const long space = ::sysconf(_SC_ARG_MAX);
    return space > 0 ? static_cast<std::size_t>(space) : std::size_t{1} << 20;
}

// The per-user temporary folder (under /var/folders), the user's alone.
std::string user_runtime_folder() {
    char folder[1024];
    const size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, folder, sizeof folder);
    return length > 0 && length <= sizeof folder ? std::string(folder) : std::string();
}

}  // namespace vantle::guard
