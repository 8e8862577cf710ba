// The desktop notice is the shell's only voice: exact bytes, and never a
// crash or a hang when standard error is closed or broken.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "supervision/ensure_node.h"
#include "supervision/notice.h"

namespace {

enum class stderr_state { pipe_open, closed, broken_pipe };

struct child_run {
    std::string written;
    int status = -1;
};

// Runs the notice in a child whose standard error is set up as asked.
child_run notice_in_child(std::string_view message, stderr_state state) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_IGN);  // as the shell's start-up does
        ::close(fds[0]);
        if (state == stderr_state::pipe_open) ::dup2(fds[1], 2);
        if (state == stderr_state::closed) ::close(2);
        if (state == stderr_state::broken_pipe) {
            int broken[2];
            if (::pipe(broken) != 0) ::_exit(3);
            ::close(broken[0]);
            ::dup2(broken[1], 2);
        }
        ::close(fds[1]);
        vantle::print_desktop_notice(message);
        ::_exit(0);
    }
    ::close(fds[1]);
    child_run out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.written.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, &out.status, 0);
    return out;
}

}  // namespace

TEST(desktop_notice, writes_prefix_message_and_newline_only) {
    const auto out = notice_in_child("node did not answer on 127.0.0.1:7070 within 30s", stderr_state::pipe_open);
    EXPECT_EQ(out.written, "[desktop] node did not answer on 127.0.0.1:7070 within 30s\n");
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0);
}

TEST(desktop_notice, closed_or_broken_stderr_drops_the_notice_and_goes_on) {
    for (auto state : {stderr_state::closed, stderr_state::broken_pipe}) {
        SCOPED_TRACE(static_cast<int>(state));
        const auto out = notice_in_child("lost", state);
        EXPECT_EQ(out.written, "");
        EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << "status " << out.status;
    }
}

// The late answer says the wait this start gave the node, not the shell's
// usual one: a start with a shorter wait does not claim thirty seconds.
TEST(desktop_notice, the_late_answer_names_the_wait_that_ran_out) {
    EXPECT_EQ(vantle::late_answer_message(), "node did not answer on 127.0.0.1:7070 within 30s");
    EXPECT_EQ(vantle::late_answer_message(std::chrono::seconds(5)), "node did not answer on 127.0.0.1:7070 within 5s");
}
