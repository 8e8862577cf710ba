// Starting the node with real child processes. The fake node writes down what
// it was given; this test process plays the shell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/environment.h"
#include "base/system.h"
#include "supervision/ensure_node.h"
#include "supervision/launch.h"
#include "support/listeners.h"
#include "support/processes.h"
#include "support/wait.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string field(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) return "(missing)";
    const auto start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

class launch : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantle-launch.XXXXXX";
        dir = ::mkdtemp(pattern);
        record = dir / "record";
        ::setenv("FAKE_NODE_RECORD", record.c_str(), 1);
        ::setenv("FAKE_NODE_PORT", "0", 1);  // any free port: this is not about the control address
    }
    void TearDown() override {
        if (node_pid > 0) ::kill(node_pid, SIGKILL);
        fs::remove_all(dir);
    }

    std::string wait_for_start_line() {
        std::string line;
        vantle::testing::wait_until(5s, [&] {
            const std::string text = slurp(record);
            const auto at = text.find(" start ");
            if (at == std::string::npos) return false;
            line = text.substr(at, text.find('\n', at) - at);
            node_pid = std::stoi(field(line, "pid"));
            return true;
        });
        return line;
    }

    fs::path dir, record;
    pid_t node_pid = -1;
};

std::vector<pid_t> zombie_children_of_this_process() {
    std::vector<pid_t> out;
    for (const auto& e : vantle::testing::process_table())
        if (e.parent == ::getpid() && e.state == 'Z') out.push_back(e.pid);
    return out;
}

}  // namespace

TEST_F(launch, node_gets_its_path_the_control_variable_null_streams_and_nothing_else_of_ours) {
    ::setenv("VANTLE_CONTROL_OPEN", "1", 1);  // an inherited value the node must not see
    // Descriptors of ours without close-on-exec, as a careless library leaves them.
    const int loose_file = ::open("/dev/null", O_RDONLY);
    const int loose_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(loose_file, 0);
    ASSERT_GE(loose_socket, 0);

    const std::string program = VANTLE_FAKE_NODE_BIN;
    const auto reported = vantle::spawn_node(program);
    ASSERT_TRUE(reported.has_value()) << reported.error().words();
    const std::string line = wait_for_start_line();
    ::close(loose_file);
    ::close(loose_socket);
    ::unsetenv("VANTLE_CONTROL_OPEN");
    ASSERT_FALSE(line.empty()) << "the node never started";

    EXPECT_EQ(field(line, "argv0"), program);
    EXPECT_EQ(field(line, "argc_extra"), "no");
    EXPECT_EQ(field(line, "control_open"), "0");
    EXPECT_EQ(field(line, "stdin"), "/dev/null");
    EXPECT_EQ(field(line, "stdout"), "/dev/null");
    EXPECT_EQ(field(line, "stderr"), "/dev/null");
    EXPECT_EQ(field(line, "pgid"), std::to_string(::getpgrp())) << "the node stays in the shell's process group";
    EXPECT_EQ(field(line, "cwd"), fs::current_path().string());
    EXPECT_EQ(field(line, "extra_fds"), "none");
    EXPECT_EQ(*reported, node_pid) << "the process id said is the node's own";
}

TEST_F(launch, failures_are_reported_with_the_system_error) {
    const fs::path not_executable = dir / "vantle-node";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    ::chmod(not_executable.c_str(), 0644);
    const std::string bad_bytes = (dir / "n\xffode").string();
    // Not static: the paths are this run's.
    const struct {
        std::string program;
        int error;
        std::string message_tail;
    } cases[] = {
        {not_executable.string(), EACCES, ": Permission denied (os error 13)"},
        {(dir / "missing").string(), ENOENT, ": No such file or directory (os error 2)"},
        {bad_bytes, ENOENT, ": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto started = vantle::spawn_node(c.program);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().call, "execve");
        EXPECT_EQ(started.error().number, c.error);
        std::string shown = c.program;
        if (auto at = shown.find('\xff'); at != std::string::npos) shown.replace(at, 1, "\xEF\xBF\xBD");
        EXPECT_EQ(vantle::launch_failure_message(c.program, started.error()),
                  "could not start " + shown + c.message_tail);
    }
}

// A launch that fails before the node's program is tried says which call
// failed: the user learns the machine is out of processes or descriptors,
// not that the node is broken.
TEST_F(launch, a_launch_whose_pipe_or_fork_fails_says_which) {
    enum class short_of { descriptors, processes };
    static const struct {
        const char* what;
        short_of limit;
        const char* call;
        const char* message_tail;
    } cases[] = {
        {"no descriptors left", short_of::descriptors, "pipe2", ": pipe2: Too many open files (os error 24)"},
        {"no processes left", short_of::processes, "fork", ": fork: Resource temporarily unavailable (os error 11)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In a child of another user's: a limit on processes binds no root.
        const int status = vantle::testing::as_another_user([&] {
            rlimit none{};
            if (c.limit == short_of::processes) {
                if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 3;
            } else {
                const int lowest = ::dup(0);
                ::close(lowest);
                rlimit up_to{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
                if (::setrlimit(RLIMIT_NOFILE, &up_to) != 0) return 3;
            }
            const auto started = vantle::spawn_node("/bin/true");
            if (started || started.error().call != c.call) return 4;
            return vantle::launch_failure_message("/opt/vantle-node", started.error()) ==
                           std::string("could not start /opt/vantle-node") + c.message_tail
                       ? 0
                       : 5;
        });
        EXPECT_EQ(status, 0) << "3: the limit could not be set; 4: another call failed; 5: another message";
    }
}

TEST_F(launch, a_node_that_exits_at_once_leaves_no_zombie_behind) {
    ASSERT_TRUE(vantle::spawn_node("/bin/true").has_value());
    ASSERT_TRUE(vantle::spawn_node("/bin/false").has_value());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(zombie_children_of_this_process().empty());
}

TEST(node_environment, sets_the_control_variable_to_zero_drops_the_launch_tokens_and_keeps_the_rest) {
    static const struct {
        std::vector<std::string> given;
        std::vector<std::string> expected;
    } cases[] = {
        {{"HOME=/h", "PATH=/bin"}, {"HOME=/h", "PATH=/bin", "VANTLE_CONTROL_OPEN=0"}},
        {{"VANTLE_CONTROL_OPEN=1", "A=b"}, {"A=b", "VANTLE_CONTROL_OPEN=0"}},
        {{"VANTLE_CONTROL_OPEN="}, {"VANTLE_CONTROL_OPEN=0"}},
        {{"VANTLE_CONTROL_OPENER=1"}, {"VANTLE_CONTROL_OPENER=1", "VANTLE_CONTROL_OPEN=0"}},
        {{"DESKTOP_STARTUP_ID=launcher-1_TIME42", "XDG_ACTIVATION_TOKEN=abc", "A=b"}, {"A=b", "VANTLE_CONTROL_OPEN=0"}},
        {{"DESKTOP_STARTUP_ID_NOT=1"}, {"DESKTOP_STARTUP_ID_NOT=1", "VANTLE_CONTROL_OPEN=0"}},
        {{}, {"VANTLE_CONTROL_OPEN=0"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> copy = c.given;
        std::vector<char*> env;
        for (auto& s : copy) env.push_back(s.data());
        env.push_back(nullptr);
        EXPECT_EQ(vantle::node_environment(env.data()), c.expected);
    }
}

// What the shell sets for its own web engine (the GIO variables) the node
// gets back as the user had it: the user's value, or none at all.
//
// What the shell sets it sets for the whole process, once, as a shell
// does before its threads start: so in a process of its own here, where
// it cannot reach the tests that come after it.
void the_users_own_values_come_back() {
    ::setenv("VANTLE_TEST_USERS_OWN", "the user's", 1);
    ::unsetenv("VANTLE_TEST_NOT_THE_USERS");
    ASSERT_TRUE(vantle::set_own_variable("VANTLE_TEST_USERS_OWN", "the shell's"));
    ASSERT_TRUE(vantle::set_own_variable("VANTLE_TEST_NOT_THE_USERS", "the shell's"));
    ASSERT_TRUE(vantle::set_own_variable("VANTLE_TEST_USERS_OWN", "the shell's, again"));
    EXPECT_STREQ(std::getenv("VANTLE_TEST_USERS_OWN"), "the shell's, again");
    EXPECT_STREQ(vantle::user_variable("VANTLE_TEST_USERS_OWN"), "the user's");
    EXPECT_EQ(vantle::user_variable("VANTLE_TEST_NOT_THE_USERS"), nullptr);

    std::vector<std::string> expected;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("VANTLE_TEST_") && !entry.starts_with("VANTLE_CONTROL_OPEN="))
            expected.emplace_back(entry);
    }
    expected.push_back("VANTLE_TEST_USERS_OWN=the user's");
    expected.push_back("VANTLE_CONTROL_OPEN=0");
    EXPECT_EQ(vantle::node_environment(environ), expected);
}

TEST(node_environment, has_the_users_own_value_of_what_the_shell_set_for_itself) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        the_users_own_values_come_back();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the failures above";
}

namespace {

// A start the user asked for from the window: it waits for the node it
// launched only while that node runs (and a moment after, for a process it
// may have handed over to), so that a node that ends at once is said
// within seconds, not after half a minute; one that keeps running but
// never answers gets the whole wait.
TEST_F(launch, a_start_on_request_waits_for_its_node_only_while_it_runs) {
    const fs::path ends = dir / "ends-at-once", stays = dir / "stays";
    std::ofstream(ends) << "#!/bin/sh\nexit 3\n";
    std::ofstream(stays) << "#!/bin/sh\nexec sleep 5\n";
    ::chmod(ends.c_str(), 0755);
    ::chmod(stays.c_str(), 0755);
    const std::string nobody_answers = vantle::testing::refused_address();
    const struct {
        const char* what;
        const fs::path* program;
        bool ended_at_once;
        std::chrono::milliseconds at_least, below;
    } cases[] = {
        {"a node that ends at once", &ends, true, 900ms, 2200ms},
        {"a node that never answers", &stays, false, 3000ms, 4500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("VANTLE_NODE_BIN", c.program->c_str(), 1);
        int told = 0;
        const auto began = std::chrono::steady_clock::now();
        const vantle::node_report start = vantle::ensure_node_running({
            .by = vantle::asked_by::user,
            .reports = [&](const vantle::node_report& s) { told += s.program == c.program->string(); },
            .first_look = {.address = nobody_answers, .probes = 1},
            .readiness = {.address = nobody_answers, .deadline = 3000ms},
        });
        const auto took = std::chrono::steady_clock::now() - began;
        ::unsetenv("VANTLE_NODE_BIN");
        EXPECT_EQ(start.what, vantle::node_report::stage::started);
        EXPECT_EQ(told, 1) << "the window hears of the launch before the wait";
        EXPECT_FALSE(start.answered);
        EXPECT_EQ(start.ended_at_once, c.ended_at_once);
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.below);
    }
}

}  // namespace
