// The first copy's listener with real sockets and real processes: what it
// takes from peers, and what it never lets a peer do.

#include "guard_fixture.h"

using namespace vantle::testing::guard_fixture;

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
    const int role = as_another_user([&] { return static_cast<int>(elect(options, {"/", {"intruder"}}).role); });
    EXPECT_EQ(static_cast<guard_role>(role), guard_role::without_guard)
        << "a copy never sends its launch to another user's listener";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(received.size(), 0u);

    // And a raw connection from that user carrying a valid message is dropped.
    const int raw = as_another_user([&] {
        const int fd = connect_raw();
        if (fd < 0) return 3;
        const std::string message = encode_launch_message({"/", {"intruder"}});
        // The listener may already have hung up on us: the send's outcome
        // does not matter, only that nothing reaches the handler.
        [[maybe_unused]] auto sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        return 0;
    });
    EXPECT_EQ(raw, 0) << "the other user did reach the socket";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(received.size(), 0u);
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
    const long before = vantle::testing::peak_memory_kib(child);
    const size_t size = 6'000'000;
    send_raw("/" + std::string(size, '\0'));
    // The listener takes connections one at a time: once this one is
    // answered, the large one is done with.
    EXPECT_EQ(second_copy_in_child({"/", {"after"}}), guard_role::second_copy);
    const long grown = vantle::testing::peak_memory_kib(child) - before;
    std::cout << "[measure] peak memory for " << size << " separators: +" << grown << " KiB\n";
    EXPECT_LT(grown * 1024, static_cast<long>(4 * size));
    byte = 1;
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    EXPECT_EQ(role_of(child), guard_role::first_copy) << "the first copy did not stay up to the end";
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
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
        while (::open("/dev/null", O_RDONLY) >= 0) {}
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
    wait_until(
        5s, [&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10ms);
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the listener never stopped";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "5: it spun on the queued connection; 6: stop took too long";
    if (pending >= 0) ::close(pending);
    ::close(ready[0]);
}
