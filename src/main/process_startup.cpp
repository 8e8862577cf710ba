#include "main/process_startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/executable_path.h"
#include "base/stderr_line.h"
#include "base/system_log.h"
#include "main/lifecycle.h"
#include "manifest/identity.h"
#include "web_view/engine_environment.h"

namespace vantle {
namespace {

// An exception nothing caught would end the process with abort(): no line
// on standard error or in the system's log, and a status that says crash.
// It is a fatal error like the others, said and ended with 101.
[[noreturn]] void report_uncaught_exception() {
    std::string what = "an unknown error";
    if (const auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "an error that is not a standard exception";
        }
    }
    fatal("error while running the window: uncaught exception: " + what);
}

}  // namespace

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
    name_system_log(manifest::identifier);
    std::set_terminate(report_uncaught_exception);
    web_view::prepare_web_engine_environment();
}

void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string start_over(char** argv) {
    const auto path = running_executable_path();
    if (!path) return "this program's own path is not known";
    std::fflush(nullptr);
    ::execv(path->c_str(), argv);
    return "cannot run " + *path + " again: " + sys::failed_call{"execv", errno}.words();
}

void fatal(const std::string& report) {
    write_report(report, log_level::fatal);
    end_process(failure_status);
}

}  // namespace vantle
