// The system-call wrappers under real signals: a signal ends neither a wait
// nor a connect, and does not move a deadline. Real pipes, real sockets.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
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
        ASSERT_TRUE(ready.has_value()) << "errno " << ready.error();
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
    EXPECT_TRUE(*connected) << "errno " << connected->error();
    EXPECT_GE(took, room_after / 2) << "it did not wait for room";
    ::close(filler);
    ::close(listening);
    std::filesystem::remove_all(dir);
}
