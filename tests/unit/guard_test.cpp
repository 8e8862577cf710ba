// The single-instance election and listener with real sockets and real
// processes, on a socket path of the test's own.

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

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vantle::guard;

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
    std::unique_ptr<guard_listener> become_first(launch_gate taking = nullptr) {
        auto result = elect(options, {"/first", {"first"}});
        EXPECT_EQ(result.role, guard_role::first_copy);
        if (!result.listener) return nullptr;
        result.listener->start(options, [this](const launch_message& m) { received.add(m); }, std::move(taking));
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

// Many rounds, because the faults here are interleavings: two first copies
// over a stale socket showed up in about 1 round of 125 before the election
// took a lock.
TEST_F(guard, simultaneous_starts_elect_exactly_one_first_copy) {
    for (const auto& [with_stale_file, rounds] : {std::pair{false, 20}, std::pair{true, 250}}) {
        SCOPED_TRACE(with_stale_file ? "over a stale socket" : "on a clean path");
        std::map<int, int> rounds_by_first_copies;
        for (int round = 0; round < rounds; ++round) {
            fs::remove(options.socket_path);
            if (with_stale_file) {
                const int dead = bind_socket_at(options.socket_path, true);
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
                        // Stay first until every other copy has handed over.
                        inbox launches;
                        result.listener->start(options, [&](const launch_message& m) { launches.add(m); });
                        launches.wait_for(copies - 1, 5s);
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
                const auto role = role_of(child);
                firsts += role == guard_role::first_copy;
                seconds += role == guard_role::second_copy;
            }
            ++rounds_by_first_copies[firsts];
            EXPECT_EQ(firsts, 1) << "round " << round;
            EXPECT_EQ(seconds, copies - 1) << "round " << round;
            EXPECT_FALSE(fs::exists(options.socket_path));
            // Nothing left behind in the directory: no private names, no
            // graves, no lock file.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
            if (HasFailure()) break;
        }
        std::cout << "[measure] " << rounds << " rounds of 8 starts" << (with_stale_file ? " over a stale socket" : "")
                  << ", first copies per round:";
        for (const auto& [firsts, count] : rounds_by_first_copies) std::cout << " " << firsts << " in " << count;
        std::cout << "\n";
    }
}

// The interleaving that once gave two first copies: a copy finds the old
// socket dead, and before it acts on that another copy reclaims the path and
// publishes, and a third hands over to that one.
TEST_F(guard, a_copy_held_after_finding_a_dead_socket_never_unpublishes_a_live_one) {
    const int dead = bind_socket_at(options.socket_path, true);
    ASSERT_GE(dead, 0);
    ::close(dead);

    step_hold hold;
    const pid_t slow = start_copy({"/", {"slow"}}, hold.options_holding_at(options, election_step::refused));
    ASSERT_TRUE(hold.wait_until_reached());

    auto first = become_first();  // reclaims the dead file meanwhile
    ASSERT_TRUE(first);
    struct stat before {};
    ASSERT_EQ(::lstat(options.socket_path.c_str(), &before), 0);
    EXPECT_EQ(second_copy_in_child({"/", {"third"}}), guard_role::second_copy);

    ASSERT_TRUE(hold.release());
    EXPECT_EQ(role_of(slow), guard_role::second_copy);
    ASSERT_TRUE(received.wait_for(2, 2s));
    struct stat after {};
    ASSERT_EQ(::lstat(options.socket_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the first copy is still the one published";
}

// While one copy holds the election, another cannot publish past it.
TEST_F(guard, a_copy_in_the_middle_of_its_election_holds_the_others_back) {
    step_hold hold;
    const guard_options held = hold.options_holding_at(options, election_step::locked);
    // The held copy stays first and takes what comes.
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto result = elect(held, {"/", {"holder"}});
        if (result.role != guard_role::first_copy) ::_exit(static_cast<int>(result.role));
        inbox launches;
        result.listener->start(options, [&](const launch_message& m) { launches.add(m); });
        ::_exit(launches.wait_for(1, 5s) ? static_cast<int>(guard_role::first_copy) : 7);
    }
    ASSERT_TRUE(hold.wait_until_reached());

    const pid_t other = start_copy({"/", {"other"}});
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(options.socket_path)) << "nobody published while the election was held";
    ASSERT_TRUE(hold.release());
    EXPECT_EQ(role_of(other), guard_role::second_copy);
    EXPECT_EQ(role_of(holder), guard_role::first_copy);
}

TEST_F(guard, a_lock_file_left_by_a_killed_copy_is_taken_over) {
    std::ofstream(options.socket_path + ".lock") << "";
    auto first = become_first();
    ASSERT_TRUE(first);
    EXPECT_FALSE(fs::exists(options.socket_path + ".lock"));
}

// Where a refused connect may only mean a full queue, a live first copy
// that refuses a few times is still reached, never reclaimed.
TEST_F(guard, refusals_from_a_busy_first_copy_are_tried_again_before_reclaiming) {
    auto first = become_first();
    ASSERT_TRUE(first);
    struct stat before {};
    ASSERT_EQ(::lstat(options.socket_path.c_str(), &before), 0);

    guard_options busy = options;
    busy.refused_rechecks = 4;
    busy.refused_backoff = 5ms;
    auto refusals = std::make_shared<int>(3);
    busy.hooks = std::make_shared<test_hooks>(test_hooks{.refuse_connect = [refusals] { return (*refusals)-- > 0; }});
    EXPECT_EQ(role_of(start_copy({"/", {"busy"}}, busy)), guard_role::second_copy);
    ASSERT_TRUE(received.wait_for(1, 2s));
    struct stat after {};
    ASSERT_EQ(::lstat(options.socket_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// A copy that is closing takes no launch: it withdraws its path, and the
// sender elects again and becomes the first copy itself.
TEST_F(guard, a_launch_reaching_a_closing_copy_makes_the_sender_the_first_copy) {
    std::atomic<bool> closing = false;
    auto first = become_first([&] { return !closing.load(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(second_copy_in_child({"/", {"before"}}), guard_role::second_copy);
    ASSERT_TRUE(received.wait_for(1, 2s));

    closing = true;
    EXPECT_EQ(second_copy_in_child({"/", {"during"}}), guard_role::first_copy);
    EXPECT_EQ(received.size(), 1u) << "the closing copy did not act on it";
}

// A first copy of an older build reads to the end and closes without an
// answer: the launch is sent once more, and the copy still ends as a second
// copy rather than opening a window of its own.
TEST_F(guard, a_first_copy_that_never_answers_gets_the_launch_twice_at_most) {
    const int listening = bind_socket_at(options.socket_path, true);
    ASSERT_GE(listening, 0);
    ::chmod(options.socket_path.c_str(), 0600);
    std::atomic<int> connections = 0;
    std::atomic<bool> done = false;
    std::thread old_build([&] {
        while (!done) {
            pollfd p{listening, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(listening, nullptr, nullptr);
            if (client < 0) continue;
            // Counted before the close: the sender may end the moment it
            // sees the close.
            ++connections;
            char buffer[4096];
            while (::read(client, buffer, sizeof buffer) > 0) {
            }
            ::close(client);
        }
    });
    EXPECT_EQ(second_copy_in_child({"/", {"upgraded"}}), guard_role::second_copy);
    done = true;
    old_build.join();
    // Whatever the sender connected before it ended and was not accepted
    // yet waits in the backlog.
    ::fcntl(listening, F_SETFL, O_NONBLOCK);
    for (int client; (client = ::accept(listening, nullptr, nullptr)) >= 0; ::close(client)) ++connections;
    EXPECT_EQ(connections.load(), 2);
    ::close(listening);
}

// The launcher's start-up sequence ends once, and after the window has its
// id: with the first copy's window where it has one to bring forward with
// the launch's activation, else with the second copy. A fault here is a
// launcher told "done" before the window manager has the window's id (the
// activation lost), or one left waiting for a window that never comes.
TEST_F(guard, the_start_up_sequence_is_ended_by_the_window_that_comes_forward_or_by_the_sender) {
    std::atomic<bool> window = false;
    auto result = elect(options, {"/first", {"first"}});
    ASSERT_EQ(result.role, guard_role::first_copy);
    result.listener->start(
        options, [this](const launch_message& m) { received.add(m); }, nullptr, [&window] { return window.load(); });
    static const struct {
        const char* what;
        bool has_window;
        launch_activation activation;
        bool first_copy_ends_it;
    } cases[] = {
        {"a window, a start-up id", true, {"", "launcher-1_TIME42"}, true},
        {"a window, a token", true, {"tok-1", ""}, true},
        {"a window, nothing to end", true, {}, false},
        {"no window yet", false, {"", "launcher-2_TIME43"}, false},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window = c.has_window;
        const auto second = elect(options, {"/", {"second"}, c.activation});
        EXPECT_EQ(second.role, guard_role::second_copy);
        EXPECT_EQ(second.first_copy_ends_start_up, c.first_copy_ends_it);
        ASSERT_TRUE(received.wait_for(++count, 2s));
    }
    result.listener->stop();
}

// The documented form: a sender that writes its launch and closes, with no
// wait for an answer (older builds, scripts), still has it applied.
TEST_F(guard, a_launch_written_and_closed_without_waiting_is_applied) {
    auto first = become_first();
    ASSERT_TRUE(first);
    static const char written[] = "/from a script\0\0/usr/bin/shell\0--x";
    send_raw(std::string(written, sizeof written - 1));
    ASSERT_TRUE(received.wait_for(1, 2s));
    EXPECT_EQ(received.messages.front(), (launch_message{"/from a script", {"/usr/bin/shell", "--x"}}));
}

// A lock that another user (or anything else) put where ours would be never
// keeps this copy from becoming the first, nor is it removed.
TEST_F(guard, a_lock_that_is_not_ours_never_turns_the_guard_off) {
    const std::string lock = options.socket_path + ".lock";
    const auto foreign_file = [&](mode_t mode) {
        std::ofstream(lock) << "";
        ::chmod(lock.c_str(), mode);
        return ::chown(lock.c_str(), nobody(), nobody()) == 0;
    };
    static const struct {
        const char* what;
        int kind;  // 0 file 0644, 1 file 0666, 2 FIFO, 3 directory
    } locks[] = {{"another user's file, 0644", 0}, {"another user's file, 0666", 1}, {"a FIFO", 2}, {"a directory", 3}};
    for (const auto& l : locks) {
        for (const bool stale : {false, true}) {
            SCOPED_TRACE(std::string(l.what) + (stale ? ", over a stale socket" : ", no socket"));
            fs::remove_all(lock);
            fs::remove(options.socket_path);
            bool made = true;
            switch (l.kind) {
                case 0: made = foreign_file(0644); break;
                case 1: made = foreign_file(0666); break;
                case 2: made = ::mkfifo(lock.c_str(), 0666) == 0; break;
                case 3: made = fs::create_directory(lock); break;
            }
            ASSERT_TRUE(made);
            if (stale) ::close(bind_socket_at(options.socket_path, true));
            const auto start = std::chrono::steady_clock::now();
            auto result = elect(options, {"/", {"me"}});
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
            EXPECT_EQ(result.role, guard_role::first_copy);
            EXPECT_TRUE(fs::exists(fs::symlink_status(lock))) << "not ours to remove";
            if (result.listener) result.listener->stop();
        }
    }
}

// A /tmp cleaner deletes the published path (it is not the name the socket
// was bound to, so nothing shows it in use), or something leaves a dead
// socket of ours there: the first copy publishes again, and a later start
// hands over instead of opening a second window. An old path looks fresh.
TEST_F(guard, a_published_path_that_vanishes_is_restored_and_kept_fresh) {
    options.keep_alive_interval = 100ms;
    auto first = become_first();
    ASSERT_TRUE(first);
    const auto wait_for_path = [&] {
        for (int i = 0; i < 100 && !fs::exists(options.socket_path); ++i) std::this_thread::sleep_for(20ms);
        return fs::exists(options.socket_path);
    };
    for (const bool dead_socket_left : {false, true}) {
        SCOPED_TRACE(dead_socket_left ? "a dead socket in its place" : "deleted");
        fs::remove(options.socket_path);
        if (dead_socket_left) ::close(bind_socket_at(options.socket_path, true));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(wait_for_path());
        const size_t before = received.size();
        EXPECT_EQ(second_copy_in_child({"/", {"later"}}), guard_role::second_copy);
        EXPECT_TRUE(received.wait_for(before + 1, 2s));
    }
    const timespec long_ago[2] = {{.tv_sec = 1000000, .tv_nsec = 0}, {.tv_sec = 1000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, options.socket_path.c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0);
    std::this_thread::sleep_for(400ms);
    struct stat info {};
    ASSERT_EQ(::lstat(options.socket_path.c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, ::time(nullptr) - 60);
    EXPECT_GT(info.st_atime, ::time(nullptr) - 60);
    first->stop();
    EXPECT_FALSE(fs::exists(options.socket_path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0) << "no private name left";
}

// A launch larger than the first copy takes (an older build's smaller cap)
// is lost at worst; the sender never opens a window of its own.
TEST_F(guard, a_sender_whose_launch_is_refused_by_a_live_listener_stays_a_second_copy) {
    options.max_message = 64 * 1024;
    auto first = become_first();
    ASSERT_TRUE(first);
    launch_message large{"/", {"/bin/shell"}};
    for (int i = 0; i < 256; ++i) large.arguments.push_back(std::string(4096, 'a'));
    EXPECT_EQ(second_copy_in_child(large), guard_role::second_copy);
    EXPECT_EQ(received.size(), 0u);
}

// A message of nothing but separators must not cost a string for each: the
// first copy's peak memory grows by a small multiple of the message.
TEST_F(guard, six_megabytes_of_separators_cost_a_small_multiple_of_their_size) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto result = elect(options, {"/", {"first"}});
        if (result.role != guard_role::first_copy) ::_exit(2);
        result.listener->start(options, [](const launch_message&) {});
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(3);
        result.listener->stop();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto peak_kib = [&] {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1L;
    };
    const long before = peak_kib();
    const size_t size = 6'000'000;
    send_raw("/" + std::string(size, '\0'));
    // The listener takes connections one at a time: once this one is
    // answered, the large one is done with.
    EXPECT_EQ(second_copy_in_child({"/", {"after"}}), guard_role::second_copy);
    const long grown = peak_kib() - before;
    std::cout << "[measure] peak memory for " << size << " separators: +" << grown << " KiB\n";
    EXPECT_LT(grown * 1024, static_cast<long>(4 * size));
    byte = 1;
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    EXPECT_EQ(role_of(child), guard_role::first_copy) << "the first copy did not stay up to the end";
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// A listener that stops on an error of its socket no longer answers, so it
// must not leave its path published: the next start is the first copy.
TEST_F(guard, a_listener_that_fails_withdraws_its_path) {
    options.hooks = std::make_shared<test_hooks>(test_hooks{.accept_error = [] { return EBADF; }});
    auto first = become_first();
    ASSERT_TRUE(first);
    const int fd = connect_raw();
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 100 && fs::exists(options.socket_path); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(options.socket_path));
    ::close(fd);
    options.hooks = nullptr;
    EXPECT_EQ(second_copy_in_child({"/", {"next"}}), guard_role::first_copy);
}

// A command line as long as the system allows must reach the first copy.
TEST_F(guard, the_longest_command_line_fits) {
    auto first = become_first();
    ASSERT_TRUE(first);
    const size_t limit = static_cast<size_t>(::sysconf(_SC_ARG_MAX));
    launch_message longest{"/" + std::string(200, 'd'), {"/bin/shell"}};
    for (size_t total = 0; total + 4096 < limit; total += 4097) longest.arguments.push_back(std::string(4096, 'a'));
    // Bytes that are not UTF-8 travel as U+FFFD, three bytes each.
    longest.arguments.back() = std::string(4096, '\xFF');
    EXPECT_EQ(second_copy_in_child(longest), guard_role::second_copy);
    ASSERT_TRUE(received.wait_for(1, 3s));
    EXPECT_EQ(received.messages.front().arguments.size(), longest.arguments.size());
}

// Stopping must end the listener promptly even without its wake pipe, and a
// connection that cannot be accepted for want of descriptors must not make
// it spin. Run in a child whose descriptor table is full.
TEST_F(guard, with_the_descriptor_table_full_the_listener_neither_spins_nor_outlives_stop) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto result = elect(options, {"/", {"first"}});
        if (result.role != guard_role::first_copy) ::_exit(2);
        rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        result.listener->start(options, [](const launch_message&) {});  // no room for the wake pipe
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(1s);  // the parent's connection waits in the queue meanwhile
        ::getrusage(RUSAGE_SELF, &after);
        const auto cpu_us = [](const rusage& u) {
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
        };
        if (cpu_us(after) - cpu_us(before) > 300000) ::_exit(5);  // spun
        const auto stop_started = std::chrono::steady_clock::now();
        result.listener->stop();
        if (std::chrono::steady_clock::now() - stop_started > 1s) ::_exit(6);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const int pending = connect_raw();
    EXPECT_GE(pending, 0);
    int status = -1;
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(10ms);
    }
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the listener never stopped";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "5: it spun on the queued connection; 6: stop took too long";
    if (pending >= 0) ::close(pending);
    ::close(ready[0]);
}
