// The system-call wrappers under real signals: a signal ends neither a wait
// nor a connect, and does not move a deadline; and what each failure says.
// Real pipes, real sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/system.h"
#include "support/listeners.h"

using namespace std::chrono_literals;
using vantle::monotonic_clock;
using vantle::testing::signal_storm;

TEST(poll_until, a_signal_neither_ends_the_wait_nor_moves_its_deadline) {
    constexpr auto deadline = 400ms;
    static const struct {
        const char* what;
        std::optional<std::chrono::milliseconds> written_after;
        int ready;
    } cases[] = {
        {"a pipe written before the deadline", 150ms, 1},
        {"a pipe never written", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            if (!c.written_after) return;
            std::this_thread::sleep_for(*c.written_after);
            [[maybe_unused]] const auto n = ::write(fds[1], "x", 1);
        });
        signal_storm storm(5ms);
        pollfd p{fds[0], POLLIN, 0};
        const auto began = monotonic_clock::now();
        const auto ready = vantle::sys::poll_until({&p, 1}, began + deadline);
        const auto took = monotonic_clock::now() - began;
        writer.join();
        EXPECT_GT(storm.delivered(), 10);
        ASSERT_TRUE(ready.has_value()) << ready.error().words();
        EXPECT_EQ(*ready, c.ready);
        if (c.ready == 0) {
            EXPECT_GE(took, deadline);
            EXPECT_LT(took, deadline + 200ms);
        } else {
            EXPECT_LT(took, deadline);
        }
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// Linux makes a connect to a Unix-domain socket whose queue is full wait
// for room: signals meanwhile must not end it.
TEST(connect, a_signal_does_not_end_a_connect_that_waits_for_room) {
    char pattern[] = "/tmp/vantle-connect.XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::string path = (dir / "s").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 0), 0);
    const int filler = vantle::testing::connect_unix(path);  // the queue is full after this one
    ASSERT_GE(filler, 0);

    constexpr auto room_after = 300ms;
    std::thread room([&] {
        std::this_thread::sleep_for(room_after);
        ::close(::accept(listening, nullptr, nullptr));
    });
    auto sock = vantle::socket_cloexec(AF_UNIX, SOCK_STREAM);
    ASSERT_TRUE(sock.has_value());
    std::optional<vantle::sys::result<void>> connected;
    const auto began = monotonic_clock::now();
    {
        signal_storm storm(5ms);
        connected = vantle::sys::connect(sock->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        EXPECT_GT(storm.delivered(), 10);
    }
    const auto took = monotonic_clock::now() - began;
    room.join();
    EXPECT_TRUE(*connected) << connected->error().words();
    EXPECT_GE(took, room_after / 2) << "it did not wait for room";
    ::close(filler);
    ::close(listening);
    std::filesystem::remove_all(dir);
}

// Each wrapper's failure names its call and keeps its errno, so that a
// report says what failed ("pipe2: Too many open files"), not only why.
TEST(system_wrappers, a_failure_names_its_call_and_errno) {
    char pattern[] = "/tmp/vantle-failures.XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::string file = (dir / "a-file").string();
    ::close(::creat(file.c_str(), 0600));
    int closed_fds[2];
    ASSERT_EQ(::pipe(closed_fds), 0);
    ::close(closed_fds[0]);
    ::close(closed_fds[1]);
    int refused_port = 0;
    ::close(vantle::testing::listen_on_loopback(1, refused_port));  // nobody listens there now

    using vantle::sys::failed_call;
    const struct {
        const char* what;
        std::function<std::optional<failed_call>()> fails;
        std::string_view call;
        int number;
    } cases[] = {
        {"open of a missing file",
         [&] {
             auto r = vantle::open_cloexec((dir / "missing").c_str(), O_RDONLY);
             return r ? std::nullopt : std::optional(r.error());
         },
         "open", ENOENT},
        {"open of a file as a folder",
         [&] {
             auto r = vantle::open_cloexec(file.c_str(), O_RDONLY | O_DIRECTORY);
             return r ? std::nullopt : std::optional(r.error());
         },
         "open", ENOTDIR},
        {"read of a closed descriptor",
         [&] {
             char b;
             auto r = vantle::sys::read(closed_fds[0], {&b, 1});
             return r ? std::nullopt : std::optional(r.error());
         },
         "read", EBADF},
        {"connect to a port nobody listens on",
         [&]() -> std::optional<failed_call> {
             auto sock = vantle::socket_cloexec(AF_INET, SOCK_STREAM);
             if (!sock) return sock.error();
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_port = htons(static_cast<uint16_t>(refused_port));
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             auto r = vantle::sys::connect(sock->get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
             return r ? std::nullopt : std::optional(r.error());
         },
         "connect", ECONNREFUSED},
        {"connect to a path with no socket",
         [&]() -> std::optional<failed_call> {
             auto sock = vantle::socket_cloexec(AF_UNIX, SOCK_STREAM);
             if (!sock) return sock.error();
             sockaddr_un to{};
             to.sun_family = AF_UNIX;
             (dir / "no-socket").string().copy(to.sun_path, sizeof to.sun_path - 1);
             auto r = vantle::sys::connect(sock->get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
             return r ? std::nullopt : std::optional(r.error());
         },
         "connect", ENOENT},
        {"a wait for an end that never comes",
         [&]() -> std::optional<failed_call> {
             int fds[2];
             if (::pipe(fds) != 0) return failed_call{"pipe", errno};
             auto r = vantle::sys::read_to_end(fds[0], monotonic_clock::now() + 50ms, 16);
             ::close(fds[0]);
             ::close(fds[1]);
             return r ? std::nullopt : std::optional(r.error());
         },
         "read", ETIMEDOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failed = c.fails();
        ASSERT_TRUE(failed) << "it did not fail";
        EXPECT_EQ(failed->call, c.call);
        EXPECT_EQ(failed->number, c.number);
        EXPECT_EQ(failed->words(), std::string(c.call) + ": " + vantle::system_words(c.number));
    }

    SCOPED_TRACE("a pipe with no descriptors left");
    // In a child of its own: the limit is the process's.
    const pid_t child = ::fork();
    if (child == 0) {
        const int lowest = ::dup(0);
        ::close(lowest);
        const rlimit up_to{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
        if (::setrlimit(RLIMIT_NOFILE, &up_to) != 0) ::_exit(3);
        vantle::unique_fd read_end, write_end;
        const auto piped = vantle::pipe_cloexec(read_end, write_end);
        ::_exit(!piped && piped.error().call == "pipe2" && piped.error().number == EMFILE ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::filesystem::remove_all(dir);
}
