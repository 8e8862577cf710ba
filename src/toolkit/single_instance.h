#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "toolkit/launch_message.h"
#include "toolkit/toolkit.h"

namespace vantle::toolkit {

// "/tmp/" + the identifier with '.' and '-' made '_' + "_si.sock".
std::string guard_socket_path(std::string_view identifier);

struct guard_options {
    std::string socket_path;
    // A peer gets this long to send its whole message and close.
    std::chrono::milliseconds read_deadline{500};
    // A message larger than this is dropped whole.
    size_t max_message = 256 * 1024;
    // A second copy gives up handing over after this long.
    std::chrono::milliseconds send_deadline{2000};
};

using launch_handler = std::function<void(const launch_message&)>;

// The first copy's end: listens on the guard socket on a thread of its own
// and hands each valid launch message, one at a time, to the handler.
class guard_listener {
public:
    guard_listener(unique_fd socket, std::string path, std::string published_identity);
    ~guard_listener();  // stop()
    guard_listener(const guard_listener&) = delete;
    guard_listener& operator=(const guard_listener&) = delete;

    void start(const guard_options& options, launch_handler handler);
    // Removes the socket file if it is still this listener's, then ends the
    // thread. Safe to call more than once.
    void stop();

private:
    void serve(guard_options options, launch_handler handler);

    unique_fd socket_;
    unique_fd wake_read_, wake_write_;
    std::string path_;
    std::string identity_;  // device and inode of the published file
    std::thread thread_;
};

enum class guard_role { first_copy, second_copy, without_guard };

struct election {
    guard_role role = guard_role::without_guard;
    std::unique_ptr<guard_listener> listener;  // first copy only, not yet started
};

// Decides what this process is. A second copy has sent `message` to the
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
