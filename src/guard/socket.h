#pragma once

// What Unix-domain sockets and the guard's surroundings do differently on
// each platform. One file per platform: socket_linux.cpp,
// socket_macos.cpp.

#include <cstddef>
#include <string>

#include "base/descriptors.h"

namespace vantle::guard {

// Whether a refused connect proves that nobody listens. Linux makes a
// connect to a full accept queue wait; Darwin refuses it at once, just as
// it refuses a socket whose owner is gone.
bool refused_connect_means_no_listener();

// Flags for send() so that a peer that has gone yields EPIPE rather than
// SIGPIPE; where the system has no such flag, prepare_socket sets the
// socket option instead.
int send_without_sigpipe_flags();
void prepare_socket(int fd);

// The most bytes of arguments and environment that any process can be
// started with on this system, whatever this process's own limits are.
std::size_t argument_space();

// The user's own folder for runtime files, as the system names it (it is
// checked before use); empty when there is none.
std::string user_runtime_folder();

}  // namespace vantle::guard
