#include "main/quit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "base/descriptors.h"
#include "base/system.h"

namespace vantle {
namespace {

constexpr int quit_signals[] = {SIGTERM, SIGHUP, SIGINT};

// Set once, before any handler is installed; the handler only writes to it.
int signal_pipe = -1;

void note_signal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto n = ::write(signal_pipe, &byte, 1);
    errno = saved;
}

}  // namespace

outcome<void> watch_quit_signals(std::function<void(int signal)> on_quit) {
    if (signal_pipe >= 0) return failure("the quit signals are watched already");
    unique_fd read_end, write_end;
    if (const auto piped = pipe_cloexec(read_end, write_end); !piped)
        return failure_of(piped.error(), "no pipe for the quit signals");
    try {
        std::thread([fd = read_end.get(), on_quit = std::move(on_quit)] {
            char byte;
            for (;;) {
                const auto n = sys::read(fd, {&byte, 1});
                if (!n || *n == 0) return;
                on_quit(static_cast<unsigned char>(byte));
            }
        }).detach();
    } catch (const std::system_error& e) {
        return failure(std::string("no thread for the quit signals: ") + e.what());
    }
    // Both ends live as long as the process.
    read_end.release();
    signal_pipe = write_end.release();
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quit_signals) {
        // One ignored from the start (nohup, a background job) stays so.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    return {};
}

}  // namespace vantle
