// Starting the node so that the shell can forget it.
//
// The shell forks an intermediate child, which forks the node and exits at
// once. The shell reaps the intermediate straight away; the node, orphaned,
// is adopted by the system's reaper, so it never lingers as the shell's
// zombie whenever it exits. Both forks keep the shell's process group.
//
// exec's own error must still reach the shell for its notice. A pipe, closed
// on exec, carries it: the node writes which call failed and its errno into
// it when it cannot become the node, and a successful exec closes it with
// nothing written, so the shell's read returns end-of-file. A second pipe
// carries the node's process id from the intermediate, so that a caller can
// tell whether the node still runs. Everything the child needs is prepared
// before the first fork, because only async-signal-safe calls are allowed
// between fork and exec in a program with threads.

#include "supervision/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/descriptors.h"
#include "base/environment.h"
#include "base/error.h"
#include "base/system.h"
#include "base/utf8.h"
#include "supervision/notice.h"

extern char** environ;

namespace vantle {
namespace {

// How long a started node's process may take to say that its exec failed.
constexpr std::chrono::seconds exec_report_wait{5};

constexpr std::string_view control_open_variable = "VANTLE_CONTROL_OPEN";
// A launcher's token for the shell's own window: were the node to inherit
// it, a window of the node's (or its children's) could take the shell's
// activation, or leave the launcher's start-up sequence to the node.
constexpr std::string_view launch_token_variables[] = {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

// Between fork and exec: write() alone, no allocation.
void write_int(int fd, int value) {
    [[maybe_unused]] const auto written =
        sys::write_all(fd, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

// The calls a child can fail in, as the report pipe carries them.
enum child_call : int { child_fork = 1, child_streams, child_exec };
constexpr std::string_view child_call_names[] = {"", "fork", "dup2", "execve"};

// Between fork and exec: which call failed, and its errno.
void report_failure(int fd, child_call call, int number) {
    const int report[2] = {call, number};
    [[maybe_unused]] const auto written =
        sys::write_all(fd, std::string_view(reinterpret_cast<const char*>(report), sizeof report));
}

int descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1u << 20))
        return static_cast<int>(limit.rlim_cur);
    return 1 << 16;
}

[[noreturn]] void become_node(const char* program, char* const argv[], char* const envp[], int report) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
        report_failure(report, child_streams, errno);
        ::_exit(127);
    }
    if (in > 2) ::close(in);
    if (out > 2) ::close(out);
    // Nothing of the shell's crosses into the node: its sockets, the X
    // connection, the guard's listener. The report pipe goes on exec too.
    mark_descriptors_cloexec_from(3, descriptor_limit());

    // The node starts with ordinary signal handling, not with the shell's
    // ignored SIGPIPE or any mask a toolkit thread left behind.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(program, argv, envp);
    report_failure(report, child_exec, errno);
    ::_exit(127);
}

}  // namespace

std::vector<std::string> node_environment(char** environment) {
    std::vector<std::string> out;
    for (std::string& entry : user_environment(environment)) {
        const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
        if (name == control_open_variable ||
            std::ranges::find(launch_token_variables, name) != std::end(launch_token_variables))
            continue;
        out.push_back(std::move(entry));
    }
    out.push_back(std::string(control_open_variable) + "=0");
    return out;
}

sys::result<pid_t> spawn_node(const std::string& program) {
    std::vector<std::string> env_strings = node_environment(environ);
    std::vector<char*> envp;
    for (auto& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};

    unique_fd report_read, report_write, pid_read, pid_write;
    auto piped = pipe_cloexec(report_read, report_write);
    if (piped) piped = pipe_cloexec(pid_read, pid_write);
    if (!piped) return std::unexpected(piped.error());

    const pid_t middle = ::fork();
    if (middle < 0) return sys::failed("fork", errno);
    if (middle == 0) {
        const pid_t node = ::fork();
        if (node < 0) {
            report_failure(report_write.get(), child_fork, errno);
            ::_exit(1);
        }
        if (node == 0) become_node(program.c_str(), argv, envp.data(), report_write.get());
        write_int(pid_write.get(), node);
        ::_exit(0);
    }
    report_write.reset();
    pid_write.reset();
    [[maybe_unused]] const auto middle_ended = sys::wait_for_child(middle);
    pid_t node = 0;
    const auto n = sys::read(pid_read.get(), {reinterpret_cast<char*>(&node), sizeof node});
    if (!n || *n != sizeof node) node = 0;

    // The node's exec closes the pipe unread; a failure before it writes
    // which call failed. Either comes at once: the process is past its fork.
    int failure[2] = {0, 0};
    const auto report = sys::read_to_end(report_read.get(), monotonic_clock::now() + exec_report_wait, sizeof failure);
    if (report && report->size() == sizeof failure) std::memcpy(failure, report->data(), sizeof failure);
    if (failure[1] != 0 && failure[0] >= child_fork && failure[0] <= child_exec)
        return sys::failed(child_call_names[failure[0]], failure[1]);
    return node;
}

namespace {

// The node's program that could not be run is the usual failure: its words
// stand alone. Any other call is named.
std::string failure_words(const sys::failed_call& failed) {
    return failed.call == "execve" ? system_words(failed.number) : failed.words();
}

}  // namespace

std::string launch_failure_message(const std::string& program, const sys::failed_call& failed) {
    return "could not start " + to_valid_utf8(program) + ": " + failure_words(failed) + " (os error " +
           std::to_string(failed.number) + ")";
}

outcome<pid_t> launch_node(const std::string& program) {
    const auto started = spawn_node(program);
    if (started) return *started;
    print_desktop_notice(launch_failure_message(program, started.error()));
    return std::unexpected(error{.description = failure_words(started.error()),
                                 .call = std::string(started.error().call),
                                 .number = started.error().number});
}

}  // namespace vantle
