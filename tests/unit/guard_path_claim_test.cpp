// The first copy's path: kept published while it listens, withdrawn when
// it no longer does, never taken from another copy.

#include "guard_fixture.h"

using namespace vantle::testing::guard_fixture;

TEST_F(guard, exit_leaves_a_path_that_is_no_longer_ours) {
    auto first = become_first();
    ASSERT_TRUE(first);
    // Someone replaced the file (by hand, say): it is not ours to remove.
    fs::remove(options.socket_path);
    std::ofstream(options.socket_path) << "another";
    first->stop();
    EXPECT_TRUE(fs::exists(options.socket_path));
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
        wait_until(2s, [&] { return fs::exists(options.socket_path); });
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

// A listener that stops on an error of its socket no longer answers, so it
// must not leave its path published: the next start is the first copy.
TEST_F(guard, a_listener_that_fails_withdraws_its_path) {
    options.hooks = std::make_shared<test_hooks>(test_hooks{.accept_error = [] { return EBADF; }});
    auto first = become_first();
    ASSERT_TRUE(first);
    const int fd = connect_raw();
    ASSERT_GE(fd, 0);
    wait_until(
        1s, [&] { return !fs::exists(options.socket_path); }, 10ms);
    EXPECT_FALSE(fs::exists(options.socket_path));
    ::close(fd);
    options.hooks = nullptr;
    EXPECT_EQ(second_copy_in_child({"/", {"next"}}), guard_role::first_copy);
}
