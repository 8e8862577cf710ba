#include "supervision/notice.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantle {

void print_desktop_notice(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 11);
    line.append("[desktop] ").append(message).push_back('\n');

    // Build the whole line first so that one write() carries it; only a
    // short write (a full pipe) or a signal makes a second one necessary.
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // closed or broken: the notice is dropped
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace vantle
