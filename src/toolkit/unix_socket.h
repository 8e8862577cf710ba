#pragma once

// What Unix-domain sockets do differently on each platform, as the guard
// needs it. One file per platform: unix_socket_linux.cpp, unix_socket_macos.cpp.

namespace vantle::toolkit {

// Whether a refused connect proves that nobody listens. Linux makes a
// connect to a full accept queue wait; Darwin refuses it at once, just as
// it refuses a socket whose owner is gone.
bool refused_connect_means_no_listener();

// Flags for send() so that a peer that has gone yields EPIPE rather than
// SIGPIPE; where the system has no such flag, prepare_socket sets the
// socket option instead.
int send_without_sigpipe_flags();
void prepare_socket(int fd);

}  // namespace vantle::toolkit
