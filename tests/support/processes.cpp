/*
 * Starts and watches processes for the tests, and reads back what they write. child_process
 * prepares its strings and arrays before forking, then keeps the pid and, once waitpid has
 * delivered it, the status; waiting, signalling and destruction go by these two. Questions about
 * other processes are answered from /proc afresh at each call, with process_entry_of parsing the
 * stat line that the table, liveness and web engine lookups rely on. Waiting for an event reads
 * the whole record again at each look, so lines added meanwhile are found.
 */
#include "support/processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/wait.h"

extern char** environ;

namespace vantle::testing {

child_process::child_process(const spawn_options& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Split at the first '=', so "A=b=c" is key "A" with value "b=c"; an entry without one is
        // dropped.
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : options.env) {
        if (value)
            env[key] = *value;
        else
            env.erase(key);
    }
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
    std::vector<char*> envp, argv;
    // Pointers are taken only once env_strings is complete, since growing the vector would move
    // its strings and leave them dangling.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string err = options.stderr_to.empty() ? "/dev/null" : options.stderr_to.string();
    const std::string out = options.stdout_to.string();
    const std::string cwd = options.cwd.string();

    // Everything that allocates is done by now: in a child forked from a threaded process, another
    // thread may have held the allocator's lock, so only plain system calls follow.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // dup2 does not copy close-on-exec, so descriptors 0 to 2 survive execve while the
        // originals close.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), 1);
        if (options.close_stderr) {
            ::close(2);
        } else {
            // Append mode lets stdout and stderr share one file without overwriting each other.
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            ::dup2(fd, 2);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // The group changes first, as a process that has given up root may no longer change it.
        // The user's number also serves as the group's. Exit codes tell failures apart: 126 for
        // the folder, 125 for the user, 127 for execve, which needs a path in argv[0] because it
        // does not search PATH.
        if (options.as_user && (::setgid(*options.as_user) != 0 || ::setuid(*options.as_user) != 0)) ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

child_process::child_process(child_process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // Keeps the emptied object's destructor from killing the child that has moved on.
    other.pid_ = -1;
}

child_process::~child_process() {
    // A known status means the child has been reaped and its pid may belong to another process.
    // Otherwise it is killed and waited for, so no zombie stays behind.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> child_process::wait_for_exit(std::chrono::milliseconds at_most, std::chrono::microseconds every) {
    wait_until(
        at_most,
        [&] {
            int status = 0;
            // A child can be reaped only once, so the status is kept and later calls return it
            // without asking again.
            if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            return status_.has_value();
        },
        every);
    return status_;
}

bool child_process::running() { return !wait_for_exit(0ms).has_value(); }

void child_process::signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// exit(3) gives 3 and SIGKILL gives -9; -1000 lies outside both ranges and marks a status that is
// neither.
int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1000;
}

namespace {

const std::filesystem::path proc = "/proc";

std::filesystem::path proc_file(pid_t pid, const char* name) { return proc / std::to_string(pid) / name; }

}  // namespace

std::optional<process_entry> process_entry_of(pid_t pid) {
    std::ifstream stat(proc_file(pid, "stat"));
    std::string line;
    // A process that has gone has no stat file, so the read fails and there is no entry.
    if (!std::getline(stat, line)) return std::nullopt;
    // The command stands in parentheses and may hold any character.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    // For "12 (a) b) S 1" the first '(' and the last ')' give the command "a) b", and the state
    // begins two characters after the latter.
    process_entry e{.pid = pid, .command = line.substr(open + 1, close - open - 1)};
    std::istringstream rest(line.substr(close + 2));
    if (!(rest >> e.state >> e.parent)) return std::nullopt;
    return e;
}

bool process_alive(pid_t pid) {
    // A zombie still answers kill(0); look at its state instead.
    const auto e = process_entry_of(pid);
    return e && e->state != 'Z';
}

std::vector<process_entry> process_table() {
    std::vector<process_entry> table;
    for (const auto& entry : std::filesystem::directory_iterator(proc)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this read; it is then left out.
        if (const auto e = process_entry_of(std::stoi(name))) table.push_back(*e);
    }
    return table;
}

std::vector<pid_t> web_engine_processes_of(pid_t parent, const std::string& kind) {
    std::vector<pid_t> found;
    for (const auto& e : process_table())
        if (e.parent == parent && e.command.rfind("WebKit" + kind, 0) == 0) found.push_back(e.pid);
    return found;
}

uid_t nobody() {
    const passwd* p = ::getpwnam("nobody");
    // 65534 stands in where the user database has no such name.
    return p ? p->pw_uid : 65534;
}

pid_t start_as_another_user(const std::function<int()>& body) {
    const pid_t child = ::fork();
    // The child works on a copy of the test's memory, so what body changes is not seen by the
    // parent. _exit skips the test's exit handlers and leaves its copied stdio buffers unflushed.
    if (child == 0) {
        if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(2);
        ::_exit(body());
    }
    return child;
}

int as_another_user(const std::function<int()>& body) {
    const pid_t child = start_as_another_user(body);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return exit_code(status);
}

bool maps_a_library(pid_t pid, const std::string& name) {
    // An unreadable maps file reads as empty text, which gives false.
    return read_file(proc_file(pid, "maps")).find(name) != std::string::npos;
}

long peak_memory_kib(pid_t pid) {
    std::ifstream status(proc_file(pid, "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Copies until the end instead of asking for the size, which /proc reports as 0. A file that
    // cannot be opened gives an empty string.
    out << in.rdbuf();
    return out.str();
}

std::vector<node_event> read_node_record(const std::filesystem::path& path) {
    std::vector<node_event> out;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        node_event e;
        words >> e.at_us >> e.kind;
        // "125 start a=1" leaves " a=1" here; one leading blank is dropped and any others stay.
        std::getline(words, e.text);
        if (!e.text.empty() && e.text.front() == ' ') e.text.erase(0, 1);
        out.push_back(e);
    }
    return out;
}

std::optional<node_event> wait_for_event(const std::filesystem::path& record, const std::string& kind,
                                         const std::string& needle, std::chrono::milliseconds at_most) {
    std::optional<node_event> found;
    wait_until(at_most, [&] {
        for (const auto& e : read_node_record(record))
            if (e.kind == kind && (needle.empty() || e.text == needle || e.text.rfind(needle + " ", 0) == 0)) {
                found = e;
                return true;
            }
        return false;
    });
    return found;
}

std::string field(const node_event& event, const std::string& key) {
    const std::string marker = key + "=";
    // A match counts only at the start or after a blank: for key "port" in "report=1 port=2", the
    // hit at 2 is passed over and the one at 9 gives "2".
    auto at = event.text.find(marker);
    while (at != std::string::npos && at != 0 && event.text[at - 1] != ' ') at = event.text.find(marker, at + 1);
    if (at == std::string::npos) return {};
    const auto start = at + marker.size();
    // For the last field, find returns npos and the huge length is cut at the end of the text.
    return event.text.substr(start, event.text.find(' ', start) - start);
}

long long monotonic_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 3500 ns give 2000003; the division drops what is below a microsecond.
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool control_address_answers() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(7070);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantle-test.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern, which therefore holds the real path
    // afterwards. Removing the folder is left to the caller.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

}  // namespace vantle::testing
