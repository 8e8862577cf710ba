// The single-instance election and listener with real sockets and real
// processes, on a socket path of the test's own.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "toolkit/single_instance.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantle::toolkit;

namespace {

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
    std::unique_ptr<guard_listener> become_first() {
        auto result = elect(options, {"/first", {"first"}});
        EXPECT_EQ(result.role, guard_role::first_copy);
        if (!result.listener) return nullptr;
        result.listener->start(options, [this](const launch_message& m) { received.add(m); });
        return std::move(result.listener);
    }

    int connect_raw() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        options.socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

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
    guard_role second_copy_in_child(const launch_message& m) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(static_cast<int>(elect(options, m).role));
        int status = 0;
        ::waitpid(child, &status, 0);
        return static_cast<guard_role>(WEXITSTATUS(status));
    }

    fs::path dir;
    guard_options options;
    inbox received;
};

// A bound (and, if asked, listening) socket at `path`, its descriptor.
int bind_socket_at(const std::string& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    if (listening) ::listen(fd, 1);
    return fd;
}

uid_t nobody() {
    const passwd* p = ::getpwnam("nobody");
    return p ? p->pw_uid : 65534;
}

}  // namespace

TEST(guard_socket_path, is_made_from_the_identifier) {
    EXPECT_EQ(guard_socket_path("dev.vantle.vantle.node"), "/tmp/dev_vantle_vantle_node_si.sock");
    EXPECT_EQ(guard_socket_path("a-b.c"), "/tmp/a_b_c_si.sock");
}

TEST_F(guard, second_copy_hands_its_launch_to_the_first) {
    auto first = become_first();
    ASSERT_TRUE(first);
    struct stat info {};
    ASSERT_EQ(::lstat(options.socket_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the owner's alone";

    const launch_message launch{"/some where", {"/bin/shell", "extra arg", "\xC3\xA9"}};
    EXPECT_EQ(second_copy_in_child(launch), guard_role::second_copy);
    ASSERT_TRUE(received.wait_for(1, 2s));
    EXPECT_EQ(received.messages.front(), launch);

    // No file is left but the published socket itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    first->stop();
    EXPECT_FALSE(fs::exists(options.socket_path)) << "removed at exit";
}

TEST_F(guard, stale_socket_of_a_killed_copy_is_reclaimed) {
    // A socket that was bound and listened on, whose owner is gone.
    const int dead = bind_socket_at(options.socket_path, true);
    ASSERT_GE(dead, 0);
    ::close(dead);
    auto first = become_first();
    ASSERT_TRUE(first);
    EXPECT_EQ(second_copy_in_child({"/", {"again"}}), guard_role::second_copy);
    EXPECT_TRUE(received.wait_for(1, 2s));
}

TEST_F(guard, hostile_peers_cannot_hold_up_or_smuggle_in_a_launch) {
    options.read_deadline = 500ms;
    options.max_message = 64 * 1024;
    auto first = become_first();
    ASSERT_TRUE(first);

    const int silent = connect_raw();  // connects and never sends or closes
    ASSERT_GE(silent, 0);
    send_raw(std::string(70 * 1024, 'x') + std::string("\0\0big", 5));  // over the cap
    send_raw(std::string("/d\0\0pr\xFFog", 9));                         // not UTF-8
    send_raw("no separator");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second_copy_in_child({"/ok", {"ok"}}), guard_role::second_copy);
    ASSERT_TRUE(received.wait_for(1, 3s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1500ms) << "the stuck peer costs at most its deadline";
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(received.messages.front(), (launch_message{"/ok", {"ok"}})) << "nothing else got through";
    ::close(silent);
}

TEST_F(guard, connections_from_another_user_change_nothing) {
    auto first = become_first();
    ASSERT_TRUE(first);
    // Even with the file opened up to everyone, the listener checks who the
    // peer is.
    ::chmod(dir.c_str(), 0755);
    ::chmod(options.socket_path.c_str(), 0666);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(2);
        ::_exit(static_cast<int>(elect(options, {"/", {"intruder"}}).role));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(static_cast<guard_role>(WEXITSTATUS(status)), guard_role::without_guard)
        << "a copy never sends its launch to another user's listener";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(received.size(), 0u);

    // And a raw connection from that user carrying a valid message is dropped.
    const pid_t raw = ::fork();
    if (raw == 0) {
        if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(2);
        const int fd = connect_raw();
        if (fd < 0) ::_exit(3);
        const std::string message = encode_launch_message({"/", {"intruder"}});
        // The listener may already have hung up on us: the send's outcome
        // does not matter, only that nothing reaches the handler.
        [[maybe_unused]] auto sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::_exit(0);
    }
    ::waitpid(raw, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user did reach the socket";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(received.size(), 0u);
}

TEST_F(guard, a_path_held_by_another_user_or_not_a_socket_means_no_guard) {
    // Another user's socket at the path.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(2);
        ::_exit(bind_socket_at(options.socket_path, false) >= 0 ? 0 : 3);
    }
    ::chmod(dir.c_str(), 0777);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WEXITSTATUS(status) == 0) {
        auto result = elect(options, {"/", {"me"}});
        EXPECT_EQ(result.role, guard_role::without_guard);
        EXPECT_TRUE(fs::exists(options.socket_path)) << "never removes another user's file";
        fs::remove(options.socket_path);
    }

    // A plain file, and a symbolic link, at the path.
    std::ofstream(options.socket_path) << "x";
    EXPECT_EQ(elect(options, {"/", {"me"}}).role, guard_role::without_guard);
    fs::remove(options.socket_path);
    fs::create_symlink(dir / "elsewhere", options.socket_path);
    EXPECT_EQ(elect(options, {"/", {"me"}}).role, guard_role::without_guard);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST_F(guard, a_path_too_long_for_a_socket_address_means_no_guard) {
    options.socket_path = "/tmp/" + std::string(sizeof(sockaddr_un{}.sun_path), 'x') + "_si.sock";
    EXPECT_EQ(elect(options, {"/", {"me"}}).role, guard_role::without_guard);
}

TEST_F(guard, exit_leaves_a_path_that_is_no_longer_ours) {
    auto first = become_first();
    ASSERT_TRUE(first);
    // Someone replaced the file (by hand, say): it is not ours to remove.
    fs::remove(options.socket_path);
    std::ofstream(options.socket_path) << "another";
    first->stop();
    EXPECT_TRUE(fs::exists(options.socket_path));
}

TEST_F(guard, simultaneous_starts_elect_exactly_one_first_copy) {
    for (bool with_stale_file : {false, true}) {
        SCOPED_TRACE(with_stale_file ? "over a stale socket" : "on a clean path");
        fs::remove(options.socket_path);
        if (with_stale_file) {
            const int dead = bind_socket_at(options.socket_path, false);
            ASSERT_GE(dead, 0);
            ::close(dead);
        }
        constexpr int copies = 8;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < copies; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                char byte;
                ::close(go[1]);
                if (::read(go[0], &byte, 1) < 0) ::_exit(9);  // everyone starts at the same instant
                auto result = elect(options, {"/", {"copy"}});
                if (result.role == guard_role::first_copy) {
                    // Stay first long enough for every other copy to meet it.
                    result.listener->start(options, [](const launch_message&) {});
                    std::this_thread::sleep_for(1500ms);
                    result.listener->stop();
                }
                ::_exit(static_cast<int>(result.role));
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);  // releases them all
        int firsts = 0, seconds = 0;
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            const auto role = static_cast<guard_role>(WEXITSTATUS(status));
            firsts += role == guard_role::first_copy;
            seconds += role == guard_role::second_copy;
        }
        EXPECT_EQ(firsts, 1);
        EXPECT_EQ(seconds, copies - 1);
        EXPECT_FALSE(fs::exists(options.socket_path));
        // Nothing left behind in the directory: no private names, no graves.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
    }
}
