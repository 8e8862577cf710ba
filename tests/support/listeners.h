#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/descriptors.h"

namespace vantle::testing {

// A Unix-domain stream socket at `path`, close-on-exec: connected to it, or
// bound there (and listening, if asked); -1 where that fails.
int connect_unix(const std::string& path);
int bind_unix(const std::string& path, bool listening);

// A TCP socket listening on 127.0.0.1:`port` (0: an ephemeral one, written
// back to `port`), close-on-exec; throws where it cannot be had.
int listen_on_loopback(int backlog, int& port);

// Owns a listening socket and accepts on a thread of its own, handing each
// connection (close-on-exec) to `on_connection` on that thread: a handler
// that blocks holds up the next accept, as a single-threaded server would.
// stop() wakes the thread at once, whatever it waits for in accept, and
// joins it; the socket stays open until destruction, so that what is still
// queued can be looked at.
class accept_loop {
public:
    using handler = std::function<void(vantle::unique_fd connection)>;
    accept_loop(vantle::unique_fd listening, handler on_connection);
    ~accept_loop();
    accept_loop(const accept_loop&) = delete;
    accept_loop& operator=(const accept_loop&) = delete;

    void stop();
    int listening() const { return listening_.get(); }

private:
    void run();

    vantle::unique_fd listening_;
    vantle::unique_fd wake_read_, wake_write_;
    handler on_connection_;
    std::thread thread_;
};

// A real TCP listener on 127.0.0.1 and an ephemeral port that accepts every
// connection on a thread of its own, counts them and how many bytes each
// sent before closing.
class recording_listener {
public:
    // `read_connections` false: accept and keep the connection open without
    // ever reading, like a node that is busy.
    explicit recording_listener(bool read_connections = true, int port = 0);
    ~recording_listener();
    recording_listener(const recording_listener&) = delete;
    recording_listener& operator=(const recording_listener&) = delete;

    std::string address() const;
    int accepted() const { return accepted_.load(); }
    long bytes_received() const { return bytes_.load(); }
    // Waits a little for connections still being read to end.
    void settle(std::chrono::milliseconds at_most = std::chrono::milliseconds(500)) const;

private:
    void take(vantle::unique_fd connection);

    int port_ = 0;
    bool read_;
    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
    std::atomic<long> bytes_{0};
    std::vector<vantle::unique_fd> held_;  // only the loop's thread touches it
    accept_loop loop_;                     // last: stopped before what its handler uses goes
};

// An address on which nothing listens: connections are refused at once.
std::string refused_address();
int port_of(const std::string& address);

// A listener whose accept queue is full and never drained, so that a new
// connection's handshake never completes.
class stalled_listener {
public:
    stalled_listener();
    ~stalled_listener();
    stalled_listener(const stalled_listener&) = delete;
    stalled_listener& operator=(const stalled_listener&) = delete;
    std::string address() const;

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Sends SIGUSR1, whose handler does nothing and does not restart calls, to
// one thread every `every` until destroyed, so that its blocking calls
// really return EINTR.
class signal_storm {
public:
    explicit signal_storm(std::chrono::milliseconds every);
    ~signal_storm();
    int delivered() const { return delivered_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> delivered_{0};
    std::thread thread_;
};

}  // namespace vantle::testing
