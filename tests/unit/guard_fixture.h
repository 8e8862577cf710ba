#pragma once

// What the guard's tests share: a socket path of the test's own, a first
// copy in this process, second copies in child processes, and a copy held
// at one step of its election.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "guard/guard.h"
#include "guard/test_hooks.h"
#include "support/listeners.h"
#include "support/processes.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantle::guard;

namespace vantle::testing::guard_fixture {

using vantle::testing::accept_loop;
using vantle::testing::as_another_user;
using vantle::testing::bind_unix;
using vantle::testing::connect_unix;
using vantle::testing::nobody;
using vantle::testing::wait_until;

// Collects what the first copy's handler was given.
struct inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<launch_message> messages;

    void add(const launch_message& m) {
        std::lock_guard lock(mutex);
        messages.push_back(m);
        arrived.notify_all();
    }
    bool wait_for(size_t count, std::chrono::milliseconds at_most) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, at_most, [&] { return messages.size() >= count; });
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
};

class guard : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantle-guard.XXXXXX";
        dir = ::mkdtemp(pattern);
        options.socket_path = (dir / "g_si.sock").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // This process as the first copy, its handler filling `received`.
    std::unique_ptr<guard_listener> become_first(launch_gate taking = nullptr) {
        auto result = elect(options, {"/first", {"first"}});
        EXPECT_EQ(result.role, guard_role::first_copy);
        if (!result.listener) return nullptr;
        result.listener->start(
            options, [this](const launch_message& m) { received.add(m); }, std::move(taking));
        return std::move(result.listener);
    }

    int connect_raw() { return connect_unix(options.socket_path); }

    void send_raw(const std::string& bytes) {
        const int fd = connect_raw();
        ASSERT_GE(fd, 0);
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the listener may drop us midway
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    }

    // A real second copy: elect() in a child process.
    guard_role second_copy_in_child(const launch_message& m) { return role_of(start_copy(m)); }

    // elect() in a child process that ends with its role as exit status.
    pid_t start_copy(const launch_message& m, const guard_options& with = {}) {
        const guard_options copy_options = with.socket_path.empty() ? options : with;
        const pid_t child = ::fork();
        if (child == 0) ::_exit(static_cast<int>(elect(copy_options, m).role));
        return child;
    }
    static guard_role role_of(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return static_cast<guard_role>(WEXITSTATUS(status));
    }

    fs::path dir;
    guard_options options;
    inbox received;
};

// A bound (and, if asked, listening) socket at `path`, its descriptor.
inline int bind_socket_at(const std::string& path, bool listening) { return bind_unix(path, listening); }

// Holds a copy (in a child process) at one step of its election until the
// test lets it go.
class step_hold {
public:
    step_hold() {
        if (::pipe(reached_) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
    }
    ~step_hold() {
        for (int fd : {reached_[0], reached_[1], release_[0], release_[1]}) ::close(fd);
    }
    guard_options options_holding_at(const guard_options& base, election_step held_step) {
        guard_options held = base;
        held.hooks = std::make_shared<test_hooks>(test_hooks{.at_step = [this, held_step](election_step step) {
            if (step != held_step) return;
            char byte = 1;
            [[maybe_unused]] auto w = ::write(reached_[1], &byte, 1);
            [[maybe_unused]] auto r = ::read(release_[0], &byte, 1);
        }});
        return held;
    }
    bool wait_until_reached() {
        char byte;
        return ::read(reached_[0], &byte, 1) == 1;
    }
    bool release() {
        const char byte = 1;
        return ::write(release_[1], &byte, 1) == 1;
    }

private:
    int reached_[2] = {-1, -1}, release_[2] = {-1, -1};
};

}  // namespace vantle::testing::guard_fixture
