// The benchmark harness. Runs inside tests/window/isolate (a private
// loopback, /tmp, X server and window manager), measures each figure several
// times and prints medians, spreads and ratios. It prints; it never fails on
// a figure.
//
//   vantle_bench SHELL FAKE_NODE MINIMAL_WEBVIEW_4_1 MINIMAL_WEBVIEW_4_0|- TOOLKIT_INIT QUIT_APP
// Environment: BENCH_RUNS (default 5).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "supervision/probe.h"
#include "support/listeners.h"
#include "support/processes.h"
#include "support/wait.h"
#include "support/x11.h"

namespace fs = std::filesystem;
using namespace vantle::testing;

namespace {

// The values stay in the order they were taken, which the per-round ratios in main rely on when
// they read back(). An empty set gives 0 for all three figures, and the ratio lines at the end
// take 0 as "not measured".
struct sample_set {
    std::vector<double> values;
    double median() const {
        if (values.empty()) return 0;
        // Sorting a copy keeps the order of the rounds. With an even count the two middle values
        // are averaged: 10, 40, 20, 30 gives (20 + 30) / 2 = 25.
        auto v = values;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// One line of the final table. figure and subject together are the key that median_of looks up,
// and the unit "x" selects two decimals in print.
struct row {
    std::string figure, subject;
    sample_set samples;
    std::string unit;
    std::string note;
};

// Rows are printed in the order add() received them. process_tree has a local variable of the same
// name that hides this one.
std::vector<row> table;

// Stores a copy of the samples, so call it once a set is complete; later values would not reach
// the table. The echo goes to stderr as progress, while the table itself goes to stdout.
void add(const std::string& figure, const std::string& subject, const sample_set& s, const std::string& unit,
         const std::string& note = "") {
    table.push_back({figure, subject, s, unit, note});
    // Ratios want two decimals; times and sizes one.
    std::fprintf(stderr, unit == "x" ? "  %-28s %-22s median %.2f %s\n" : "  %-28s %-22s median %.1f %s\n",
                 figure.c_str(), subject.c_str(), s.median(), unit.c_str());
}

int runs() {
    const char* r = std::getenv("BENCH_RUNS");
    // atoi gives 0 for text that is no number, so "abc" and "-3" both end as one run. main divides
    // by this count when it spreads the node's delays, so it must not be 0.
    return r ? std::max(1, std::atoi(r)) : 5;
}

// main fills these paths in before it starts a child, because base_env reads work and record at
// the moment it is called.
fs::path work;
fs::path record;
fs::path shell_bin, node_bin, minimal_bin, minimal40_bin, toolkit_init_bin, quit_app_bin;

std::map<std::string, std::optional<std::string>> base_env() {
    // Each call builds a fresh map, so a caller can change its copy for one start, as the cold
    // starts do with VANTLE_NODE_BIN, without touching the others.
    return {{"VANTLE_NODE_BIN", std::nullopt},
            {"HOME", (work / "home").string()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"FAKE_NODE_RECORD", record.string()}};
}

// Returns the first "GET /" that the node recorded after t0, or nothing once the time is up. The
// record keeps growing over all subjects, so the strict comparison with t0 is what keeps an
// earlier subject's request out. Callers subtract the node's own stamp from theirs, so the 5 ms
// polling step does not enter the figures.
std::optional<node_event> request_after(long long t0, std::chrono::milliseconds at_most) {
    std::optional<node_event> found;
    wait_until(
        at_most,
        [&] {
            for (const auto& e : read_node_record(record))
                if (e.at_us > t0 && e.kind == "request" && e.text == "GET /") {
                    found = e;
                    return true;
                }
            return false;
        },
        std::chrono::milliseconds(5));
    return found;
}

std::vector<pid_t> process_tree(pid_t root) {
    const auto table = process_table();
    // The vector is result and work queue at once: children found for one entry are appended and
    // visited later. With 100 the parent of 101 and 101 the parent of 102, it grows from {100} to
    // {100, 101, 102}. A helper whose parent has already ended hangs under another process and is
    // not found.
    std::vector<pid_t> tree{root};
    // This has to be an index loop: push_back may move the vector's storage, which would break
    // iterators, and size() must be read again on each pass.
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& e : table)
            if (e.parent == tree[i]) tree.push_back(e.pid);
    return tree;
}

// kB of a /proc file's "Key:" line.
long kb(pid_t pid, const char* file, const char* key) {
    // If the process has ended since the snapshot, the file does not open, no line is read and the
    // result is 0, so it simply adds nothing to the sum.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    // The colon makes the match exact: "Pss:" does not match a line such as "Pss_Anon:". atol then
    // skips the blanks before the number and stops at the unit.
    const std::string wanted = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(wanted, 0) == 0) return std::atol(line.c_str() + wanted.size());
    return 0;
}

struct memory {
    // RSS counts a shared page in full for each process that maps it, so its sum over a tree
    // counts shared libraries repeatedly. PSS divides such a page among its users, which is why
    // the memory ratios at the end use tree PSS.
    double tree_rss_mb = 0, tree_pss_mb = 0, own_rss_mb = 0;
};

memory measure_memory(pid_t root) {
    memory m;
    // The processes are read one after another while they run, so the sums are not one instant's
    // state; main lets the page settle for two seconds first. A VmRSS of 51200 kB counts as 50 MB.
    for (pid_t pid : process_tree(root)) {
        m.tree_rss_mb += kb(pid, "status", "VmRSS") / 1024.0;
        m.tree_pss_mb += kb(pid, "smaps_rollup", "Pss") / 1024.0;
    }
    m.own_rss_mb = kb(root, "status", "VmRSS") / 1024.0;
    return m;
}

// CPU time of a process, or of one of its threads (the main thread's id is
// the process's).
double cpu_ms(pid_t pid, std::optional<pid_t> thread = std::nullopt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(*thread) : "") + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name in the second field stands in parentheses and may itself hold blanks or
    // brackets, so counting starts behind the last ')'. Skipping that and one blank leaves field 3
    // as the next word, which is why the loop begins at 3.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 5 + 2 ticks
    // make 70 ms, and nothing finer than 10 ms can be seen.
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The processes that still run (zombies only wait to be reaped).
std::set<pid_t> running_processes() {
    std::set<pid_t> pids;
    for (const auto& e : process_table())
        if (e.state != 'Z') pids.insert(e.pid);
    return pids;
}

// Waits (10 s at most) until every process that was not running in
// `before` has ended: a subject's helpers, orphans included, so that the
// next subject does not start beside the last one's shutdown.
void wait_for_leftovers(const std::set<pid_t>& before) {
    // The check takes in every process on the process table, not only the subject's descendants,
    // because orphaned helpers can no longer be traced to it. The caller must therefore take
    // `before` ahead of the spawn. When the time runs out it returns without a word and the next
    // subject starts anyway.
    for (int i = 0; i < 1000; ++i) {
        const auto now = running_processes();
        if (std::ranges::all_of(now, [&](pid_t pid) { return before.count(pid) != 0; })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Goes from polite to forceful: close the windows, wait up to 5 s, SIGTERM, wait up to 5 s,
// SIGKILL. A subject without a title is not asked to close, so unless it ends by itself it runs on
// for the first 5 s before it gets SIGTERM.
void end_gracefully(child_process& p, x_display& x, const std::string& title) {
    if (!title.empty())
        for (Window w : x.windows_titled(title)) x.close(w);
    if (!p.wait_for_exit(std::chrono::seconds(5))) {
        p.signal(SIGTERM);
        if (!p.wait_for_exit(std::chrono::seconds(5))) p.signal(SIGKILL);
    }
    // Anything the program left (helper processes) goes too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

struct subject {
    // The name is the key for the warm samples and the table, and main repeats some names as
    // literals. Changing one in a single place makes the ratios built on it vanish without an
    // error.
    std::string name;
    std::vector<std::string> argv;
    std::string close_title;  // closed through its window, else signalled
};

// The shell launches these nodes, so the harness holds no handle on them and takes the pid from
// the "start" event each node recorded. Passing the time of the current start limits the kill to
// nodes launched since then. The wait lets the control address fall silent, so that the next start
// does not find an answering node.
void kill_node_from(long long since_us) {
    for (const auto& e : read_node_record(record))
        if (e.kind == "start" && e.at_us > since_us) ::kill(std::stoi(field(e, "pid")), SIGKILL);
    wait_until(std::chrono::seconds(2), [] { return !control_address_answers(); });
}

// Where one start spends its time, from one traced run: milliseconds from
// exec to each point (negative: not seen). strace, limited by seccomp to the
// calls it reports, adds little; its clock is the wall clock, so every
// point is taken relative to the traced exec.
struct timeline {
    // The order is that of the marks in trace_start, then the window if the subject has a title,
    // then the request. main matches the points of two subjects by name.
    std::vector<std::pair<std::string, double>> points;
};

double wall_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

timeline trace_start(const subject& s, x_display& x, const std::string& window_title) {
    const fs::path trace = work / ("trace-" + std::to_string(monotonic_us()));
    // Following children (-f) is needed to catch the two engine processes being executed. With
    // -ttt the stamps are seconds since the epoch, the same scale as wall_seconds.
    std::vector<std::string> argv = {
        "/usr/bin/strace", "-f", "--seccomp-bpf", "-ttt", "-e", "trace=execve,openat,connect", "-o", trace.string()};
    argv.insert(argv.end(), s.argv.begin(), s.argv.end());
    // Both clocks are read back to back so that the pair serves as one common instant, from which
    // monotonic times are later converted to wall time.
    const double wall0 = wall_seconds();
    const long long mono0 = monotonic_us();
    child_process p(spawn_options{.argv = argv, .env = base_env(), .cwd = work});
    long long window_us = -1;
    std::optional<node_event> request;
    const long long until = mono0 + 30'000'000;
    // Runs until the request is seen and, if the subject has a title, its window too, or until 30
    // s have passed. Whatever is missing by then stays negative.
    while (monotonic_us() < until && (!request || (window_us < 0 && !window_title.empty()))) {
        if (window_us < 0 && !window_title.empty() && !x.windows_titled(window_title).empty())
            window_us = monotonic_us();
        // The wait is zero so that this loop keeps looking for the window as well; a longer wait
        // here would delay the moment at which the window is noticed.
        if (!request) request = request_after(mono0, std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The program is ended before the trace is read, so that the reading below does not run beside
    // the writing.
    end_gracefully(p, x, s.close_title);

    // The subject's own exec (strace's is the first), then the first line
    // that matches each point.
    static const struct {
        // A trace line counts for a point only if it holds both the call and the needle.
        const char* name;
        const char* call;
        const char* needle;
    } marks[] = {
        {"X server connected", "connect(", "X11-unix"},
        {"engine library opened", "openat(", "libwebkit2gtk-4.1.so"},
        {"network process exec", "execve(", "WebKitNetworkProcess"},
        {"web process exec", "execve(", "WebKitWebProcess"},
    };
    std::ifstream in(trace);
    std::string line;
    double exec_at = -1;
    std::map<std::string, double> seen;
    int execs = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string pid, stamp;
        fields >> pid >> stamp;
        const double at = std::atof(stamp.c_str());
        // The counter stands last in the condition, so only successful execve lines are counted.
        // The first one is the zero point; later ones fall through to the marks below, where the
        // engine's processes are looked for.
        if (line.find("execve(") != std::string::npos && line.find("= 0") != std::string::npos && ++execs == 1) {
            exec_at = at;
            continue;
        }
        // The loader may try a library in several directories before it finds it. Without this
        // line the first failed attempt would be taken as the moment the engine library was
        // opened.
        if (line.find("ENOENT") != std::string::npos) continue;
        for (const auto& m : marks)
            if (!seen.count(m.name) && line.find(m.call) != std::string::npos &&
                line.find(m.needle) != std::string::npos)
                seen[m.name] = at;
    }
    timeline t;
    // A point that was not seen, or a trace without an exec, stays at -1 instead of becoming a
    // meaningless difference. With the exec at 1000.250 s, a point at 1000.400 s gives 150 ms.
    const auto since_exec = [&](double at) { return exec_at < 0 || at < 0 ? -1.0 : (at - exec_at) * 1000.0; };
    // The monotonic clock of the window and the node, on the wall clock.
    const auto mono_to_wall = [&](long long us) { return us < 0 ? -1.0 : wall0 + (us - mono0) / 1e6; };
    for (const auto& m : marks) t.points.push_back({m.name, seen.count(m.name) ? since_exec(seen[m.name]) : -1});
    if (!window_title.empty()) t.points.push_back({"window shown", since_exec(mono_to_wall(window_us))});
    t.points.push_back({"GET / at the node", since_exec(mono_to_wall(request ? request->at_us : -1))});
    fs::remove(trace);
    return t;
}

}  // namespace

// The order of the sections matters. One listening node serves the warm starts, the traced runs,
// the hand-over and the quits, and it has to be gone before the cold starts, in which the shell
// launches its own. Samples are only added to the table on the way; the ratios are worked out from
// it at the very end.
int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(
            stderr,
            "usage: vantle_bench SHELL FAKE_NODE MINIMAL_WEBVIEW_4_1 MINIMAL_WEBVIEW_4_0|- TOOLKIT_INIT QUIT_APP\n");
        return 2;
    }
    shell_bin = argv[1];
    node_bin = argv[2];
    minimal_bin = argv[3];
    // A "-" becomes an empty path, which later leaves this subject out of the list.
    minimal40_bin = std::string(argv[4]) == "-" ? fs::path() : fs::path(argv[4]);
    toolkit_init_bin = argv[5];
    quit_app_bin = argv[6];
    work = make_temp_dir();
    record = work / "record";
    fs::create_directories(work / "home");
    x_display x;
    const int n = runs();
    const std::string url = "http://127.0.0.1:7070/";

    std::vector<subject> subjects = {
        {"shell", {shell_bin.string()}, "vantle"},
        {"minimal WebKitGTK 4.1", {minimal_bin.string(), url}, "minimal"},
    };
    // Another build of the shell (its executable beside its web view module),
    // measured in the same rounds, so that a change is judged side by side.
    const char* other_shell = std::getenv("BENCH_OTHER_SHELL");
    if (other_shell && *other_shell) subjects.push_back({"other shell build", {other_shell}, "vantle"});
    if (!minimal40_bin.empty()) subjects.push_back({"minimal WebKitGTK 4.0", {minimal40_bin.string(), url}, "minimal"});
    // Programs that are not installed are left out. Their medians then read as 0, and the ratio
    // lines that need them are not printed.
    if (fs::exists("/usr/bin/surf")) subjects.push_back({"surf", {"/usr/bin/surf", url}, ""});
    // The profile lies in the temporary directory, apart from any profile of the user's. It is
    // kept from round to round, so the unrecorded warm-up round also fills it for the measured
    // ones.
    if (fs::exists("/usr/bin/chromium"))
        subjects.push_back({"chromium --app",
                            {"/usr/bin/chromium", "--no-sandbox", "--app=" + url, "--no-first-run",
                             "--user-data-dir=" + (work / "chromium").string(), "--disable-gpu"},
                            ""});

    // ---- warm start and memory, a node already listening
    std::fprintf(stderr, "warm start and memory (%d runs each, after one warm-up)\n", n);
    auto node = std::make_unique<child_process>(spawn_options{.argv = {node_bin.string()}, .env = base_env()});
    // The node must be listening before the first subject starts, or the warm-up round would not
    // be a warm start at all.
    wait_for_event(record, "listening", "", std::chrono::seconds(5));
    // Round by round, each subject once a round, so that a machine that
    // slows down or speeds up meanwhile weighs on every subject alike.
    struct warm_samples {
        sample_set start_ms, tree_rss, tree_pss, own_rss;
    };
    std::map<std::string, warm_samples> warm;
    // The shell against the minimal window (and another build) within each round.
    sample_set round_ratio, other_ratio;
    // Round -1 is the warm-up: every subject runs in full, but nothing is recorded while i is
    // negative.
    for (int i = -1; i < n; ++i) {
        // Each round begins with another subject, so that whatever a
        // subject leaves behind weighs on every other alike.
        for (size_t k = 0; k < subjects.size(); ++k) {
            // With three subjects the warm-up round runs them as 0, 1, 2, round 0 as 1, 2, 0 and
            // round 1 as 2, 0, 1.
            const subject& s = subjects[(k + static_cast<size_t>(i + 1)) % subjects.size()];
            warm_samples& w = warm[s.name];
            // Taken while the node and the harness already run but the subject does not, so that
            // wait_for_leftovers waits for the subject's processes only and not for the node.
            const auto before = running_processes();
            // The clock starts before the spawn, so creating the process and its exec are part of
            // the figure.
            const long long t0 = monotonic_us();
            child_process p(spawn_options{.argv = s.argv, .env = base_env(), .cwd = work});
            const auto request = request_after(t0, std::chrono::seconds(30));
            // A subject that does not ask for the page within 30 s adds no sample this round, but
            // it is still ended and waited for below.
            if (request && i >= 0) {
                w.start_ms.values.push_back((request->at_us - t0) / 1000.0);
                std::this_thread::sleep_for(std::chrono::seconds(2));  // the page has loaded
                const memory m = measure_memory(p.pid());
                w.tree_rss.values.push_back(m.tree_rss_mb);
                w.tree_pss.values.push_back(m.tree_pss_mb);
                w.own_rss.values.push_back(m.own_rss_mb);
            }
            end_gracefully(p, x, s.close_title);
            wait_for_leftovers(before);
        }
        // The references stay good although the lookup of the other build may insert an entry,
        // because std::map does not move its elements. An absent build gets an empty set here,
        // whose size differs from the shell's, so no ratio is taken.
        const auto& shell_ms = warm["shell"].start_ms.values;
        const auto& minimal_ms = warm["minimal WebKitGTK 4.1"].start_ms.values;
        // The ratio pairs the latest values of the two subjects. If one of them missed a round,
        // the sizes differ and the pairing is given up. A shell start of 420 ms beside 400 ms adds
        // 1.05.
        if (i >= 0 && shell_ms.size() == minimal_ms.size() && !shell_ms.empty())
            round_ratio.values.push_back(shell_ms.back() / minimal_ms.back());
        const auto& other_ms = warm["other shell build"].start_ms.values;
        if (i >= 0 && shell_ms.size() == other_ms.size() && !shell_ms.empty())
            other_ratio.values.push_back(shell_ms.back() / other_ms.back());
    }
    // Because each ratio is formed within a round, a machine that slows down between rounds
    // affects both of its sides and largely cancels out.
    add("warm start: shell / minimal 4.1, per round", "shell", round_ratio, "x");
    if (!other_ratio.values.empty()) add("warm start: shell / other build, per round", "shell", other_ratio, "x");
    for (const auto& s : subjects) {
        const warm_samples& w = warm[s.name];
        add("warm start: exec to GET /", s.name, w.start_ms, "ms");
        add("memory: tree RSS", s.name, w.tree_rss, "MB");
        add("memory: tree PSS", s.name, w.tree_pss, "MB");
        add("memory: own process RSS", s.name, w.own_rss, "MB");
    }

    // ---- where a warm start spends its time, one traced run each
    std::vector<std::pair<std::string, timeline>> timelines;
    // Without strace the list stays empty and the critical path table at the end is skipped; it
    // needs exactly the two subjects chosen here.
    if (fs::exists("/usr/bin/strace")) {
        std::fprintf(stderr, "critical path (one traced run each)\n");
        for (const auto& s : subjects)
            if (s.name == "shell" || s.name == "minimal WebKitGTK 4.1")
                timelines.push_back({s.name, trace_start(s, x, s.close_title)});
    }

    // ---- hand-over and idle, with the shell up on the page
    std::fprintf(stderr, "hand-over and idle\n");
    {
        // This copy stays up for the whole block: first as the one that the second copies hand
        // over to, then as the idle process.
        child_process first(spawn_options{.argv = {shell_bin.string()}, .env = base_env(), .cwd = work});
        const auto window = x.wait_for_window("vantle", std::chrono::seconds(20));
        request_after(0, std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // A second window gives the focus somewhere else to be, so that the shell's window
        // becoming active is a change that can be observed.
        const Window other = x.open_other_window("another program");
        // Each round: a second copy of this build, one of the other build
        // (any build's second copy hands over to any first copy), and the
        // toolkit-only program, one after another.
        sample_set to_exit, to_active, other_to_exit, init_only;
        // Adds a sample only if the copy exits within 10 s. It returns its start time, so that the
        // caller can time the window's activation from the same instant.
        const auto second_copy_exits = [&](const std::string& binary, sample_set& into) {
            const long long t0 = monotonic_us();
            child_process second(spawn_options{.argv = {binary}, .env = base_env(), .cwd = work});
            if (second.wait_for_exit(std::chrono::seconds(10), std::chrono::microseconds(100)))
                into.values.push_back((monotonic_us() - t0) / 1000.0);
            return t0;
        };
        // If the first copy's window did not appear within 20 s, no round runs and the hand-over
        // sets stay empty.
        for (int i = 0; i < n && window; ++i) {
            // The focus has to be away from the shell before the second copy starts, or its window
            // would count as active at once. The loop allows about half a second for that.
            x.activate(other);
            for (int k = 0; k < 100 && x.active_window() != other; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const long long t0 = second_copy_exits(shell_bin.string(), to_exit);
            // Polling begins only after the second copy has ended or timed out, so the activation
            // time cannot be shorter than that round's exit time.
            for (int k = 0; k < 2000 && x.active_window() != *window; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            to_active.values.push_back((monotonic_us() - t0) / 1000.0);
            if (other_shell && *other_shell) second_copy_exits(other_shell, other_to_exit);
            second_copy_exits(toolkit_init_bin.string(), init_only);
        }
        add("hand-over: second copy exits", "shell", to_exit, "ms");
        add("hand-over: window active", "shell", to_active, "ms");
        if (!other_to_exit.values.empty())
            add("hand-over: second copy exits", "other shell build", other_to_exit, "ms");
        add("hand-over: second copy exits", "toolkit init only", init_only, "ms");

        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The CPU counters run from the start of the process, so the idle cost is the difference
        // between two readings 10 s apart. Going from 1230 ms to 1250 ms gives 20 ms, or 0.2 % of
        // one core. There is a single sample, so low, median and high are equal.
        const double before = cpu_ms(first.pid());
        const double before_main = cpu_ms(first.pid(), first.pid());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        sample_set idle, idle_main;
        idle.values.push_back(cpu_ms(first.pid()) - before);
        idle_main.values.push_back(cpu_ms(first.pid(), first.pid()) - before_main);
        add("idle: CPU over 10 s", "shell process", idle, "ms");
        add("idle: CPU over 10 s", "shell main thread", idle_main, "ms");
        end_gracefully(first, x, "vantle");
    }

    // ---- quit with every core busy with other programs' work, the page up
    std::fprintf(stderr, "quit, every core busy\n");
    {
        struct quitter {
            std::string subject;
            std::vector<std::string> argv;
            std::map<std::string, std::optional<std::string>> env;
            int signal;
        };
        auto cache_on = base_env();
        // The first two entries below differ in this one variable, so the gap between their times
        // can be put down to the shader cache.
        cache_on["MESA_SHADER_CACHE_DISABLE"] = "false";
        const std::vector<quitter> quitters = {
            {"shell, SIGTERM", {shell_bin.string()}, base_env(), SIGTERM},
            {"shell, Mesa's cache on, SIGTERM", {shell_bin.string()}, cache_on, SIGTERM},
            {"shell, the menu's Quit", {quit_app_bin.string(), "on-usr1"}, base_env(), SIGUSR1},
        };
        std::map<std::string, sample_set> quit_times;
        for (int i = 0; i < n; ++i)
            for (const auto& q : quitters) {
                child_process shell(spawn_options{.argv = q.argv, .env = q.env, .cwd = work});
                const long long started = monotonic_us();
                // Quitting is timed only once the window is there and the page has been requested;
                // otherwise this start is dropped without a sample.
                if (!x.wait_for_window("vantle", std::chrono::seconds(20)) ||
                    !request_after(started, std::chrono::seconds(20)))
                    continue;
                std::this_thread::sleep_for(std::chrono::seconds(2));
                std::vector<child_process> busy;
                // One endless shell loop for each core. hardware_concurrency may return 0 when the
                // count is unknown, hence the floor of one.
                for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core)
                    busy.emplace_back(spawn_options{.argv = {"/bin/sh", "-c", "while :; do :; done"}});
                std::this_thread::sleep_for(std::chrono::seconds(1));
                // The clock starts after the loops have had a second to take up the cores, so that
                // the signal meets a machine that is already loaded.
                const long long t0 = monotonic_us();
                shell.signal(q.signal);
                if (shell.wait_for_exit(std::chrono::seconds(20), std::chrono::microseconds(200)))
                    quit_times[q.subject].values.push_back((monotonic_us() - t0) / 1000.0);
                // The load belongs to this one measurement; the next shell's start should not have
                // to compete with it.
                busy.clear();
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        for (const auto& q : quitters) add("quit to exit, cores busy", q.subject, quit_times[q.subject], "ms");
    }

    // ---- cold start: the shell launches a node that listens at once
    node.reset();
    // A start time of 0 takes in every node in the record. The first cold start needs a silent
    // control address, so that the shell has a reason to launch a node.
    kill_node_from(0);
    std::fprintf(stderr, "cold start\n");
    {
        sample_set cold, listen_to_probe, listen_to_request, probe_to_request;
        for (int i = -1; i < n; ++i) {
            auto env = base_env();
            env["VANTLE_NODE_BIN"] = node_bin.string();
            const long long t0 = monotonic_us();
            child_process p(spawn_options{.argv = {shell_bin.string()}, .env = env, .cwd = work});
            const auto request = request_after(t0, std::chrono::seconds(30));
            if (request && i >= 0) cold.values.push_back((request->at_us - t0) / 1000.0);
            end_gracefully(p, x, "vantle");
            // The node launched by this start must go as well, or the next round would find it
            // listening and be a warm start.
            kill_node_from(t0);
        }
        // A node that starts listening a second after its launch: how soon
        // after the listen does the shell notice and ask for the page?
        for (int i = 0; i < n; ++i) {
            // The delay differs from round to round because the gap between listening and being
            // noticed depends on where in the shell's pause the node becomes ready. With five runs
            // it is 1000, 1050, 1100, 1150 and 1200 ms.
            auto env = base_env();
            env["VANTLE_NODE_BIN"] = node_bin.string();
            // spread evenly over one 250 ms pause of the readiness wait
            env["FAKE_NODE_DELAY_MS"] = std::to_string(1000 + 250 * i / n);
            const long long t0 = monotonic_us();
            child_process p(spawn_options{.argv = {shell_bin.string()}, .env = env, .cwd = work});
            const auto request = request_after(t0, std::chrono::seconds(30));
            std::optional<node_event> listening, probe;
            // Takes the first "listening" event after this start and then the first "empty" event
            // behind it, which stands for the shell's successful probe. An "empty" event met
            // before the node listened is passed over.
            for (const auto& e : read_node_record(record)) {
                if (e.at_us <= t0) continue;
                if (e.kind == "listening" && !listening) listening = e;
                if (e.kind == "empty" && listening && !probe) probe = e;
            }
            // All three events are required, so the three sets stay in step. With listening at
            // 2000 ms, the probe at 2150 ms and the request at 2400 ms, they get 150, 400 and 250;
            // the middle figure is the sum of the other two.
            if (request && listening && probe) {
                listen_to_probe.values.push_back((probe->at_us - listening->at_us) / 1000.0);
                listen_to_request.values.push_back((request->at_us - listening->at_us) / 1000.0);
                probe_to_request.values.push_back((request->at_us - probe->at_us) / 1000.0);
            }
            end_gracefully(p, x, "vantle");
            kill_node_from(t0);
        }
        add("cold start: exec to GET /", "shell", cold, "ms");
        add("node listening to probe", "shell", listen_to_probe, "ms");
        add("node listening to GET /", "shell", listen_to_request, "ms");
        add("successful probe to GET /", "shell", probe_to_request, "ms");
    }

    // ---- timing precision of the waits themselves
    std::fprintf(stderr, "timing precision\n");
    {
        using clock = std::chrono::steady_clock;
        const auto ms_since = [](clock::time_point t) {
            return std::chrono::duration<double, std::milli>(clock::now() - t).count();
        };
        sample_set refused, stalled_look, limit;
        const std::string refused_at = refused_address();
        for (int i = 0; i < n; ++i) {
            const auto t = clock::now();
            // The result is dropped because only the time until the call returns matters here.
            vantle::first_look({.address = refused_at});
            refused.values.push_back(ms_since(t));
        }
        stalled_listener stalled;
        // Each of these looks should take 2400 ms, so three are enough even when many runs were
        // asked for.
        for (int i = 0; i < std::min(n, 3); ++i) {
            const auto t = clock::now();
            vantle::first_look({.address = stalled.address()});
            stalled_look.values.push_back(ms_since(t));
        }
        for (int i = 0; i < n; ++i) {
            const auto t = clock::now();
            vantle::probe_control_address(stalled.address());
            limit.values.push_back(ms_since(t));
        }
        add("first look, refused port", "ideal 1200 ms", refused, "ms");
        add("first look, stalled port", "ideal 2400 ms", stalled_look, "ms");
        add("probe limit, stalled port", "ideal 300 ms", limit, "ms");
    }

    // ---- the table
    std::printf("\n%-30s %-24s %10s %21s\n", "figure", "subject", "median", "spread (min-max)");
    std::printf("%s\n", std::string(88, '-').c_str());
    for (const auto& r : table)
        std::printf(
            r.unit == "x" ? "%-30s %-24s %7.2f %-2s %9.2f - %-9.2f\n" : "%-30s %-24s %7.1f %-2s %9.1f - %-9.1f\n",
            r.figure.c_str(), r.subject.c_str(), r.samples.median(), r.unit.c_str(), r.samples.low(), r.samples.high());

    // Returns the first row that matches both strings exactly, and 0 if there is none; the
    // literals used below must therefore equal those passed to add().
    const auto median_of = [&](const std::string& figure, const std::string& subject) -> double {
        for (const auto& r : table)
            if (r.figure == figure && r.subject == subject) return r.samples.median();
        return 0;
    };
    // Prints nothing if either side is 0, which also keeps the division valid. Medians of 420 and
    // 400 print as 1.05.
    const auto ratio = [&](const char* what, double a, double b, const char* target) {
        if (a > 0 && b > 0) std::printf("%-58s %6.2f   %s\n", what, a / b, target);
    };
    std::printf("\nratios (medians, this run)\n");
    const std::string warm_fig = "warm start: exec to GET /";
    ratio("warm start: shell / minimal WebKitGTK 4.1", median_of(warm_fig, "shell"),
          median_of(warm_fig, "minimal WebKitGTK 4.1"), "target <= 1.05");
    ratio("warm start: shell / minimal WebKitGTK 4.0", median_of(warm_fig, "shell"),
          median_of(warm_fig, "minimal WebKitGTK 4.0"), "for comparison");
    ratio("warm start: shell / surf", median_of(warm_fig, "shell"), median_of(warm_fig, "surf"), "target < 1");
    ratio("warm start: shell / chromium --app", median_of(warm_fig, "shell"), median_of(warm_fig, "chromium --app"),
          "target < 1");
    ratio("memory (tree PSS): shell / minimal WebKitGTK 4.1", median_of("memory: tree PSS", "shell"),
          median_of("memory: tree PSS", "minimal WebKitGTK 4.1"), "target <= 1.05");
    ratio("memory (tree PSS): shell / chromium --app", median_of("memory: tree PSS", "shell"),
          median_of("memory: tree PSS", "chromium --app"), "target <= 0.50");
    ratio("hand-over: second copy exit / toolkit init only", median_of("hand-over: second copy exits", "shell"),
          median_of("hand-over: second copy exits", "toolkit init only"), "target <= 0.20");
    ratio("hand-over: other build's second copy exit / toolkit init only",
          median_of("hand-over: second copy exits", "other shell build"),
          median_of("hand-over: second copy exits", "toolkit init only"), "for comparison");
    ratio("quit, cores busy: shell / with Mesa's cache on (as before)",
          median_of("quit to exit, cores busy", "shell, SIGTERM"),
          median_of("quit to exit, cores busy", "shell, Mesa's cache on, SIGTERM"), "for comparison");
    std::printf("quit to exit with every core busy: SIGTERM %.0f ms, the menu's Quit %.0f ms (target <= 500)\n",
                median_of("quit to exit, cores busy", "shell, SIGTERM"),
                median_of("quit to exit, cores busy", "shell, the menu's Quit"));
    std::printf(
        "node listening to GET /: %.0f ms (target <= 450); successful probe to GET /: %.0f ms (target <= 300)\n",
        median_of("node listening to GET /", "shell"), median_of("successful probe to GET /", "shell"));
    std::printf("cold start overhead (cold - warm, shell): %.1f ms (of which the first look's 1200 ms)\n",
                median_of("cold start: exec to GET /", "shell") - median_of(warm_fig, "shell"));
    // Each figure is the deviation from its ideal in per cent: a median of 1212 ms against 1200 ms
    // prints as +1.00.
    std::printf("first look, refused: %+.2f %% of ideal; stalled: %+.2f %%; probe limit: %+.2f %%\n",
                (median_of("first look, refused port", "ideal 1200 ms") / 1200 - 1) * 100,
                (median_of("first look, stalled port", "ideal 2400 ms") / 2400 - 1) * 100,
                (median_of("probe limit, stalled port", "ideal 300 ms") / 300 - 1) * 100);
    // The directory can go before the last table is printed, because the timelines have already
    // been read into memory.
    fs::remove_all(work);
    if (timelines.size() == 2) {
        std::printf("\ncritical path of a warm start, ms from exec (one traced run each; -: not seen)\n");
        std::printf("%-26s %12s %24s\n", "point", timelines[0].first.c_str(), timelines[1].first.c_str());
        for (size_t i = 0; i < timelines[0].second.points.size(); ++i) {
            const auto& [name, a] = timelines[0].second.points[i];
            double b = -1;
            // Points are paired by name and not by position. One that the second subject lacks
            // keeps -1 and is shown as "-".
            for (const auto& [other, at] : timelines[1].second.points)
                if (other == name) b = at;
            const auto cell = [](double v) { return v < 0 ? std::string("-") : std::to_string(std::lround(v)); };
            std::printf("%-26s %12s %24s\n", name.c_str(), cell(a).c_str(), cell(b).c_str());
        }
    }
    return 0;
}
