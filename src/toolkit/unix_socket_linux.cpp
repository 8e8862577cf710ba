#include <sys/socket.h>

#include "toolkit/unix_socket.h"

namespace vantle::toolkit {

bool refused_connect_means_no_listener() { return true; }

int send_without_sigpipe_flags() { return MSG_NOSIGNAL; }

void prepare_socket(int) {}

}  // namespace vantle::toolkit
