#include <sys/socket.h>

#include <cstdlib>

#include "guard/socket.h"

namespace vantle::guard {

bool refused_connect_means_no_listener() { return true; }

int send_without_sigpipe_flags() { return MSG_NOSIGNAL; }

void prepare_socket(int) {}

// The kernel lets arguments and environment fill a quarter of the stack
// limit, but never more than three quarters of 8 MiB, so a copy with a
// raised stack limit can send 6 MiB whatever the receiver's limit says.
std::size_t argument_space() { return std::size_t{6} << 20; }

std::string user_runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder ? folder : "";
}

}  // namespace vantle::guard
