#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "guard/peer_credentials.h"

namespace vantle::guard {

sys::result<uid_t> peer_user_id(int socket_fd) {
    uid_t uid;
    gid_t gid;
    if (::getpeereid(socket_fd, &uid, &gid) != 0) return sys::failed("getpeereid", errno);
    return uid;
}

sys::result<pid_t> peer_process_id(int socket_fd) {
    pid_t pid = 0;
    socklen_t length = sizeof pid;
    if (::getsockopt(socket_fd, SOL_LOCAL, LOCAL_PEERPID, &pid, &length) != 0) return sys::failed("getsockopt", errno);
    if (pid <= 0) return sys::failed("getsockopt", ESRCH);
    return pid;
}

}  // namespace vantle::guard
