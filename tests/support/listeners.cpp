/*
 * Gives tests real socket peers that behave in a chosen way: read, hold a connection unread,
 * refuse, or never finish a handshake; a further helper interrupts blocking calls with signals.
 * The TCP peers start from listen_on_loopback, which reports the port actually bound so that an
 * address can be built from it. recording_listener passes that socket to an accept_loop, whose
 * thread calls take() for one connection at a time, while the test reads the atomic counts from
 * its own thread. To stop, a byte goes into a pipe that run() polls beside the socket, and the
 * thread is then joined.
 */
#include "support/listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "base/system.h"

namespace vantle::testing {
namespace {

std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

namespace {

sockaddr_un unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() adds no terminator; the zeroed struct and the one byte held back keep sun_path
    // null-terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

}  // namespace

int connect_unix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_address(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

int bind_unix(const std::string& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_address(path);
    // Without listening, the socket file exists at path but connecting to it is refused.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 8) != 0)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

int listen_on_loopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // getsockname overwrites a with the bound address, which is how port 0 turns into the number
    // the kernel picked.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Saved first, because close may change errno before the message is built.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot listen on " + loopback(port) + ": " + std::strerror(error));
    }
    port = ntohs(a.sin_port);
    return fd;
}

accept_loop::accept_loop(vantle::unique_fd listening, handler on_connection)
    : listening_(std::move(listening)), on_connection_(std::move(on_connection)) {
    // Non-blocking, so that a connection gone before it is accepted never
    // leaves the thread stuck in accept, deaf to stop().
    if (!listening_ || !vantle::set_nonblocking(listening_.get()) || !vantle::pipe_cloexec(wake_read_, wake_write_))
        throw std::runtime_error("cannot start an accept loop");
    // Started last, since run() uses the fields set up above; a throw before this leaves no thread
    // to join.
    thread_ = std::thread([this] { run(); });
}

accept_loop::~accept_loop() { stop(); }

void accept_loop::stop() {
    // A second call finds the thread already joined and returns, as when recording_listener's
    // destructor stops the loop before the loop's own destructor runs.
    if (!thread_.joinable()) return;
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and whichever poll comes next in run()
    // sees it.
    [[maybe_unused]] auto n = ::write(wake_write_.get(), &byte, 1);
    thread_.join();
}

void accept_loop::run() {
    for (;;) {
        pollfd p[2] = {{listening_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        // Anything but a signal (which the wait rides out) is for good: an
        // accept loop that cannot wait serves nobody, and must not spin.
        if (!vantle::sys::poll_until(p, vantle::monotonic_clock::time_point::max())) return;
        // Looked at before the socket, so a stop wins over connections that are still queued.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        auto connection = vantle::sys::accept_cloexec(listening_.get());
        if (connection) {
            // The pipe is not watched while the handler runs, so stop() has to wait until it
            // returns.
            on_connection_(std::move(*connection));
        } else if (!vantle::errnos::nothing_to_accept(connection.error().number)) {
            // Out of descriptors, say: the connection stays queued, so wait
            // a little rather than spin on it (a stop still ends the wait).
            pollfd wake{wake_read_.get(), POLLIN, 0};
            // A failed poll counts as 1 and ends the loop just as a stop does; a timeout gives 0
            // and accept is tried again.
            if (vantle::sys::poll_until({&wake, 1}, vantle::monotonic_clock::now() + std::chrono::milliseconds(20))
                    .value_or(1) > 0)
                return;
        }
    }
}

// port_ is initialised before loop_, whose initialiser passes it by reference and gets the bound
// port written back before the thread starts.
recording_listener::recording_listener(bool read_connections, int port)
    : port_(port),
      read_(read_connections),
      loop_(vantle::unique_fd(listen_on_loopback(64, port_)), [this](vantle::unique_fd c) { take(std::move(c)); }) {}

recording_listener::~recording_listener() {
    // Joining first leaves held_ to this thread alone. When connections are read, this lasts until
    // the client of the one in hand closes it.
    loop_.stop();
    held_.clear();
}

void recording_listener::take(vantle::unique_fd connection) {
    ++accepted_;
    if (!read_) {
        held_.push_back(std::move(connection));
        return;
    }
    ++open_;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(connection.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        // Added before open_ falls, so once settle() sees 0 the bytes of that connection are
        // counted.
        bytes_ += n;
    }
    connection.reset();
    --open_;
}

std::string recording_listener::address() const { return loopback(port_); }

void recording_listener::settle(std::chrono::milliseconds at_most) const {
    const auto until = std::chrono::steady_clock::now() + at_most;
    while (open_.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A connection the loop has not yet taken does not show in open_, so this pause gives it time
    // to arrive. It applies even when nothing is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

int port_of(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

std::string refused_address() {
    int port = 0;
    // Listens only long enough to learn a port that was free, then closes it.
    const int fd = listen_on_loopback(1, port);
    ::close(fd);
    return loopback(port);
}

stalled_listener::stalled_listener() {
    // A backlog of 0 keeps the queue short, so few fillers are needed.
    fd_ = listen_on_loopback(0, port_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    // Fill the accept queue until a handshake no longer completes.
    for (int i = 0; i < 64; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Kept open until destruction, so that the places they take in the queue stay taken.
        fillers_.push_back(c);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
        pollfd p{c, POLLOUT, 0};
        const auto ready =
            vantle::sys::poll_until({&p, 1}, vantle::monotonic_clock::now() + std::chrono::milliseconds(200));
        // Ready within 200 ms means the attempt was settled, so another filler follows; only a
        // timeout (0) shows a handshake left hanging.
        if (ready && *ready == 0) return;  // this one is stuck: the queue is full
    }
    throw std::runtime_error("could not fill the accept queue");
}

stalled_listener::~stalled_listener() {
    for (int fd : fillers_) ::close(fd);
    ::close(fd_);
}

std::string stalled_listener::address() const { return loopback(port_); }

signal_storm::signal_storm(std::chrono::milliseconds every) {
    // The handler must be in place before the thread starts, because SIGUSR1 by default ends the
    // process.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
    ::sigaction(SIGUSR1, &action, nullptr);
    // The thread that builds the storm is its target, and must keep running until the destructor
    // has joined the sender.
    const pthread_t target = ::pthread_self();
    thread_ = std::thread([this, target, every] {
        // stop_ is read once a round, so destruction can take a whole interval and one more signal
        // may still go out.
        while (!stop_) {
            std::this_thread::sleep_for(every);
            ::pthread_kill(target, SIGUSR1);
            // Counts signals sent, not handler runs: a SIGUSR1 sent while one is already pending
            // merges with it.
            ++delivered_;
        }
    });
}

signal_storm::~signal_storm() {
    stop_ = true;
    thread_.join();
}

}  // namespace vantle::testing
