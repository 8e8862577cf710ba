#include <unistd.h>

#include "guard/peer_credentials.h"

namespace vantle::guard {

std::optional<uid_t> peer_user_id(int socket_fd) {
    uid_t uid;
    gid_t gid;
    if (::getpeereid(socket_fd, &uid, &gid) != 0) return std::nullopt;
    return uid;
}

}  // namespace vantle::guard
