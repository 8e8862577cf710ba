#include "main/process_startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/stderr_line.h"
#include "base/system_log.h"
#include "web_view/web_view.h"

namespace vantle {

void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    name_main_thread();
    web_view::prepare_web_engine_environment();
}

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void fatal(const std::string& report) {
    write_stderr_line(report);
    write_system_log(report);
    end_process(101);
}

}  // namespace vantle
