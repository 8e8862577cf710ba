#include "support/soak.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/processes.h"
#include "support/wait.h"

namespace vantle::testing {
namespace {

using clock = std::chrono::steady_clock;

// kB of a /proc file's "Key:" line.
long kb(pid_t pid, const char* file, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    const std::string wanted = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(wanted, 0) == 0) return std::atol(line.c_str() + wanted.size());
    return 0;
}

int entries_in(const std::filesystem::path& folder) {
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it){};
         it.increment(error))
        ++n;
    return n;
}

double rss_mb(std::optional<pid_t> pid) { return pid ? kb(*pid, "status", "VmRSS") / 1024.0 : 0; }

program_figures program_of(pid_t pid) {
    return {.own = figures_of(pid),
            .web_rss_mb = rss_mb(child_named(pid, "WebKitWebProces")),
            .network_rss_mb = rss_mb(child_named(pid, "WebKitNetworkPr"))};
}

// The live node's latest count of a page's requests, and when it said it.
struct ticks_seen {
    long long at_us = 0;
    long long count = -1;
};

ticks_seen latest_ticks(const std::filesystem::path& record, const std::string& who) {
    ticks_seen seen;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(" " + who + "=");
        if (at == std::string::npos) continue;
        seen.at_us = std::atoll(line.c_str());
        seen.count = std::atoll(line.c_str() + at + who.size() + 2);
    }
    return seen;
}

// Whether the page asked the node within the last `window`: its count in
// the node's latest line is above the one the node said `window` before.
bool page_current(const std::filesystem::path& record, const std::string& who, std::chrono::seconds window) {
    std::ifstream in(record);
    std::vector<std::pair<long long, long long>> lines;
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(" " + who + "=");
        if (at != std::string::npos)
            lines.emplace_back(std::atoll(line.c_str()), std::atoll(line.c_str() + at + who.size() + 2));
    }
    if (lines.size() < 2) return false;
    const auto [last_at, last] = lines.back();
    const long long since = last_at - std::chrono::duration_cast<std::chrono::microseconds>(window).count();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->first <= since) return last > it->second;
    return false;
}

}  // namespace

process_figures figures_of(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    return {.pss_mb = kb(pid, "smaps_rollup", "Pss") / 1024.0,
            .rss_mb = kb(pid, "status", "VmRSS") / 1024.0,
            .descriptors = entries_in(proc / "fd"),
            .threads = entries_in(proc / "task")};
}

std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
    for (const auto& e : process_table())
        if (e.parent == parent && e.state != 'Z' && e.command.rfind(name, 0) == 0) return e.pid;
    return std::nullopt;
}

soak_result run_soak(const soak_options& o, x_display& x) {
    soak_result result;
    const auto record = o.work / "live-node-record";
    std::filesystem::create_directories(o.work / "home");
    const std::map<std::string, std::optional<std::string>> env = {
        {"HOME", (o.work / "home").string()},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"VANTLE_NODE_BIN", std::nullopt},
        {"LIVE_NODE_RECORD", record.string()},
    };
    const auto say = [&](const std::string& what) {
        if (o.tell) std::fprintf(stderr, "soak: %s\n", what.c_str());
    };
    const auto start_live_node = [&] {
        return std::make_unique<child_process>(spawn_options{.argv = {o.live_node.string()}, .env = env});
    };
    auto node = start_live_node();
    wait_until(5s, [&] { return latest_ticks(record, "shell").count >= 0; });

    child_process shell(spawn_options{.argv = {o.shell.string()}, .env = env, .stderr_to = o.work / "shell-stderr"});
    std::optional<child_process> minimal;
    if (!o.minimal.empty())
        minimal.emplace(spawn_options{.argv = {o.minimal.string(), "http://127.0.0.1:7070/?who=minimal"}, .env = env});
    const auto shell_window = x.wait_for_window("vantle", 20s);
    const auto minimal_window = minimal ? x.wait_for_window("minimal", 20s) : std::nullopt;
    say("both windows up; running for " + std::to_string(o.length.count()) + " s");

    const auto began = clock::now();
    auto next_sample = began, next_restart = began + o.node_restart_every, next_start = began + o.second_start_every,
         next_minimise = began + o.minimise_every;
    const auto end_network_at = began + o.length / 3;
    while (clock::now() - began < o.length) {
        const auto now = clock::now();
        if (now >= next_sample) {
            soak_sample s{.at_s = std::chrono::duration<double>(now - began).count(), .shell = program_of(shell.pid())};
            if (minimal) s.minimal = program_of(minimal->pid());
            result.samples.push_back(s);
            next_sample += o.sample_every;
        }
        if (now >= next_restart) {
            // The node goes away under the page and comes back.
            node.reset();
            std::this_thread::sleep_for(2s);
            node = start_live_node();
            ++result.node_restarts;
            say("node restarted");
            next_restart += o.node_restart_every;
        }
        if (!result.network_process_ended && now >= end_network_at) {
            for (const pid_t program : {shell.pid(), minimal ? minimal->pid() : pid_t{0}})
                if (const auto network = program ? child_named(program, "WebKitNetworkPr") : std::nullopt)
                    ::kill(*network, SIGKILL);
            result.network_process_ended = true;
            say("engine's network processes ended");
        }
        if (now >= next_start) {
            child_process second(spawn_options{.argv = {o.shell.string()}, .env = env});
            const auto status = second.wait_for_exit(10s);
            ++result.second_starts;
            if (!status || exit_code(*status) != 0) ++result.second_starts_failed;
            next_start += o.second_start_every;
        }
        if (now >= next_minimise) {
            for (const auto window : {shell_window, minimal_window})
                if (window) x.minimise(*window);
            std::this_thread::sleep_for(1s);
            for (const auto window : {shell_window, minimal_window})
                if (window) x.activate(*window);
            next_minimise += o.minimise_every;
        }
        std::this_thread::sleep_for(100ms);
    }

    result.shell_page_current = page_current(record, "shell", 10s);
    result.minimal_page_current = minimal && page_current(record, "minimal", 10s);
    result.shell_windows_at_end = x.windows_titled("vantle").size();
    shell.signal(SIGTERM);
    if (const auto status = shell.wait_for_exit(10s)) result.shell_exit_status = exit_code(*status);
    result.node_running_at_end = node->running();
    if (minimal) minimal->signal(SIGTERM);
    return result;
}

}  // namespace vantle::testing
