// The single-instance election with real sockets and real processes, on a
// socket path of the test's own: who becomes the first copy, and a launch
// that always reaches one.

#include "guard_fixture.h"

using namespace vantle::testing::guard_fixture;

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

// Where the active application must yield before another may come to the
// front (macOS 14), the second copy yields to the first copy's process, and
// does so before its launch goes out: the first copy asks to be activated
// as soon as the launch arrives.
TEST_F(guard, a_second_copy_names_the_first_copys_process_before_it_sends_its_launch) {
    auto first = become_first();
    ASSERT_TRUE(first);
    int told[2], go_on[2];
    ASSERT_EQ(::pipe(told), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    guard_options second = options;
    second.before_hand_over = [&](pid_t first_copy) {
        [[maybe_unused]] auto w = ::write(told[1], &first_copy, sizeof first_copy);
        char byte;
        [[maybe_unused]] auto r = ::read(go_on[0], &byte, 1);
    };
    const pid_t copy = start_copy({"/w", {"second"}}, second);
    pid_t named = 0;
    ASSERT_EQ(::read(told[0], &named, sizeof named), static_cast<ssize_t>(sizeof named));
    EXPECT_EQ(named, ::getpid()) << "the first copy is this process";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received.size(), 0u) << "the launch went out before the yield";
    const char byte = 1;
    ASSERT_EQ(::write(go_on[1], &byte, 1), 1);
    EXPECT_EQ(role_of(copy), guard_role::second_copy);
    EXPECT_TRUE(received.wait_for(1, 2s));
    for (int fd : {told[0], told[1], go_on[0], go_on[1]}) ::close(fd);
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

TEST_F(guard, a_path_held_by_another_user_or_not_a_socket_means_no_guard) {
    // Another user's socket at the path.
    ::chmod(dir.c_str(), 0777);
    if (as_another_user([&] { return bind_socket_at(options.socket_path, false) >= 0 ? 0 : 3; }) == 0) {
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
    accept_loop old_build(vantle::unique_fd(listening), [&](vantle::unique_fd client) {
        // Counted before the close: the sender may end the moment it sees
        // the close.
        ++connections;
        char buffer[4096];
        while (::read(client.get(), buffer, sizeof buffer) > 0) {}
    });
    EXPECT_EQ(second_copy_in_child({"/", {"upgraded"}}), guard_role::second_copy);
    old_build.stop();
    // Whatever the sender connected before it ended and was not accepted
    // yet waits in the backlog.
    ::fcntl(old_build.listening(), F_SETFL, O_NONBLOCK);
    for (int client; (client = ::accept(old_build.listening(), nullptr, nullptr)) >= 0; ::close(client)) ++connections;
    EXPECT_EQ(connections.load(), 2);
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
                case 0:
                    made = foreign_file(0644);
                    break;
                case 1:
                    made = foreign_file(0666);
                    break;
                case 2:
                    made = ::mkfifo(lock.c_str(), 0666) == 0;
                    break;
                case 3:
                    made = fs::create_directory(lock);
                    break;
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
