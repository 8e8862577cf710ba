#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "toolkit/launch_message.h"
#include "toolkit/toolkit.h"
#include "toolkit/unix_socket.h"

namespace vantle::toolkit {

// "/tmp/" + the identifier with '.' and '-' made '_' + "_si.sock".
std::string guard_socket_path(std::string_view identifier);

// Where copies take turns at the election: in the user's own runtime folder
// when there is one that only the user can write, else beside the socket.
std::string guard_lock_path(std::string_view identifier);

// The largest message a real launch can make: every argument the system lets
// any command line hold, each byte possibly sent as a three-byte U+FFFD, and
// a working directory. Bounded, so that a hostile peer costs at most this.
std::size_t largest_launch_message();
// The most arguments a command line can hold: each takes at least its zero
// byte and a pointer of the space arguments have.
std::size_t most_launch_arguments();

// Where a test can hold a copy in its election, to drive one interleaving.
enum class election_step {
    refused,  // a connect was refused; the lock is not taken yet
    locked,   // this copy holds the election lock
};

struct guard_options {
    std::string socket_path;
    // The election lock; empty: the socket path and ".lock".
    std::string lock_path;
    // A peer gets this long to send its whole message and close.
    std::chrono::milliseconds read_deadline{500};
    // A message larger than this, or with more arguments, is dropped whole.
    std::size_t max_message = largest_launch_message();
    std::size_t max_arguments = most_launch_arguments();
    // How often the first copy makes sure its path is still there (a /tmp
    // cleaner may take it) and freshens its times so that it looks in use.
    std::chrono::milliseconds keep_alive_interval{10000};
    // A second copy gives up sending after this long without progress.
    std::chrono::milliseconds send_deadline{2000};
    // A second copy waits this long for the first to say it took the launch.
    std::chrono::milliseconds answer_deadline{3000};
    // A would-be first copy waits this long for another copy's election.
    std::chrono::milliseconds lock_deadline{5000};
    // Connects tried again, with a doubling pause, before a refusing socket
    // counts as dead (where a refusal may only mean a full queue).
    int refused_rechecks = refused_connect_means_no_listener() ? 0 : 5;
    std::chrono::milliseconds refused_backoff{10};

    // Seams for tests; unset in the shell.
    std::function<void(election_step)> at_step;
    std::function<bool()> refuse_connect;  // true: report this connect as refused
    std::function<int()> accept_error;     // non-zero: the listener's accept fails with it
};

using launch_handler = std::function<void(const launch_message&)>;
// Whether this copy will still act on a launch (false once it is closing).
using launch_gate = std::function<bool()>;

// The first copy's end: listens on the guard socket on a thread of its own
// and hands each valid launch message, one at a time, to the handler.
class guard_listener {
public:
    guard_listener(unique_fd socket, std::string path, std::string published_identity);
    ~guard_listener();  // stop()
    guard_listener(const guard_listener&) = delete;
    guard_listener& operator=(const guard_listener&) = delete;

    // Every whole, valid launch is handed to the handler while `taking`
    // says so, and answered as taken where the sender still listens;
    // otherwise the path is withdrawn first, so that the sender can elect a
    // first copy anew.
    void start(const guard_options& options, launch_handler handler, launch_gate taking = nullptr);
    // Removes the socket file if it is still this listener's, then ends the
    // thread. Safe to call more than once. A listener that ends by itself
    // (its socket failed) has withdrawn its path already.
    void stop();

private:
    void serve(guard_options options, launch_handler handler, launch_gate taking);
    void serve_client(unique_fd client, const guard_options& options, const launch_handler& handler,
                      const launch_gate& taking);
    // Freshens the published path, or publishes a new socket there if it
    // is gone; then returns the socket it replaced, whose queue is still owed.
    unique_fd keep_published(const guard_options& options);
    void withdraw();
    // Waits up to `timeout`, or less if stop() comes.
    void wait_for_stop(std::chrono::milliseconds timeout);

    unique_fd socket_;
    unique_fd wake_read_, wake_write_;
    std::atomic<bool> stopping_{false};
    std::mutex path_mutex_;
    std::string path_;
    std::string identity_;  // device and inode of the published file
    std::thread thread_;
};

enum class guard_role { first_copy, second_copy, without_guard };

struct election {
    guard_role role = guard_role::without_guard;
    std::unique_ptr<guard_listener> listener;  // first copy only, not yet started
};

// Decides what this process is. A second copy has handed `message` to the
// first by the time this returns.
election elect(const guard_options& options, const launch_message& message);

// The single-instance guard as the toolkit's plugin. In a second copy its
// initialisation hands the launch over and ends the process with status 0.
class single_instance_guard : public plugin {
public:
    using second_launch_handler =
        std::function<void(const app_handle&, const std::vector<std::string>& arguments,
                           const std::string& working_directory)>;

    single_instance_guard(std::string_view identifier, launch_message this_launch, second_launch_handler handler);
    ~single_instance_guard() override;

    outcome initialise(const app_handle& app) override;
    void on_exit() override;

private:
    guard_options options_;
    launch_message this_launch_;
    second_launch_handler handler_;
    std::unique_ptr<guard_listener> listener_;
};

// This process's launch as a second copy would send it.
launch_message current_launch(int argc, char** argv);

}  // namespace vantle::toolkit
