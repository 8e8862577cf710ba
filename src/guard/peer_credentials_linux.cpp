#include <sys/socket.h>

#include <cerrno>

#include "guard/peer_credentials.h"

namespace vantle::guard {

namespace {

sys::result<ucred> peer_credentials(int socket_fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return sys::failed("getsockopt", errno);
    return credentials;
}

}  // namespace

sys::result<uid_t> peer_user_id(int socket_fd) {
    const auto credentials = peer_credentials(socket_fd);
    if (!credentials) return std::unexpected(credentials.error());
    return credentials->uid;
}

sys::result<pid_t> peer_process_id(int socket_fd) {
    const auto credentials = peer_credentials(socket_fd);
    if (!credentials) return std::unexpected(credentials.error());
    if (credentials->pid <= 0) return sys::failed("getsockopt", ESRCH);
    return credentials->pid;
}

}  // namespace vantle::guard
