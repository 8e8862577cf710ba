#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantle::testing {

using namespace std::chrono_literals;

struct spawn_options {
    std::vector<std::string> argv;
    // Changes to the test's own environment: a value sets, nullopt unsets.
    std::map<std::string, std::optional<std::string>> env;
    std::filesystem::path cwd;        // empty: the test's own
    std::filesystem::path stderr_to;  // empty: /dev/null
    std::filesystem::path stdout_to;  // empty: /dev/null
    bool close_stderr = false;
    std::optional<uid_t> as_user;
};

class child_process {
public:
    explicit child_process(const spawn_options& options);
    ~child_process();  // kills what is still running
    child_process(child_process&& other) noexcept;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    // The raw wait status once the process has ended, or nothing by then.
    // Looks every `every`: a figure of a few milliseconds wants a finer look.
    std::optional<int> wait_for_exit(std::chrono::milliseconds at_most,
                                     std::chrono::microseconds every = std::chrono::milliseconds(10));
    bool running();
    void signal(int sig);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Exit status (0..255), or -signal for a process that a signal ended.
int exit_code(int wait_status);

bool process_alive(pid_t pid);

// One line of the process table, as /proc/<pid>/stat has it. The tests
// read what /proc says of a process through the functions here alone.
struct process_entry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';     // 'Z' for a zombie
    std::string command;  // the name the kernel keeps (15 characters at most)
};
// Every process this process can see (in a test's own process namespace,
// the test's).
std::vector<process_entry> process_table();
// The line of one process, if there is one.
std::optional<process_entry> process_entry_of(pid_t pid);

// The system's "nobody", a user that is not this one.
uid_t nobody();
// Runs `body` in a child process that has become another user (nobody), and
// returns its exit status: what `body` returned, or 2 where the child could
// not become that user. start_as_another_user leaves it running and returns
// its pid, for the caller to end.
int as_another_user(const std::function<int()>& body);
pid_t start_as_another_user(const std::function<int()>& body);

// The web engine's helper processes (WebKit*) whose parent is `parent`;
// `kind` keeps those whose name goes on with it ("WebProc", "Network").
std::vector<pid_t> web_engine_processes_of(pid_t parent, const std::string& kind = "");
// Whether a library whose path holds `name` is mapped into the process.
bool maps_a_library(pid_t pid, const std::string& name);
// The most memory the process has had resident (VmHWM), in KiB; -1 where
// that cannot be read.
long peak_memory_kib(pid_t pid);

std::string read_file(const std::filesystem::path& path);

// What the fake node wrote down, one event a line.
struct node_event {
    long long at_us = 0;
    std::string kind;  // start, listening, empty, request, listen-failed
    std::string text;  // the rest of the line
};
std::vector<node_event> read_node_record(const std::filesystem::path& path);
// Waits until the record has an event of this kind whose text is `needle`,
// or starts with it and a blank ("start" events carry fields); an empty
// needle takes any event of the kind.
std::optional<node_event> wait_for_event(const std::filesystem::path& record, const std::string& kind,
                                         const std::string& needle, std::chrono::milliseconds at_most);
std::string field(const node_event& event, const std::string& key);  // "key=value" in the text

long long monotonic_us();

// A TCP connection to 127.0.0.1:7070 completes?
bool control_address_answers();

std::filesystem::path make_temp_dir();

}  // namespace vantle::testing
