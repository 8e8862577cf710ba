#pragma once

// The shell left open on a live page, as a user leaves it for days: the
// node's page keeps itself current (the live node), the node restarts
// under it, the engine's network process is ended once, second starts
// hand over, the window is minimised and restored. Beside it, where asked,
// the minimal WebKitGTK window on the same page. Sampled all along: what
// each program's own process and its engine's processes hold.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/x11.h"

namespace vantle::testing {

struct soak_options {
    std::chrono::seconds length{600};
    std::chrono::seconds sample_every{5};
    std::chrono::seconds node_restart_every{180};
    std::chrono::seconds second_start_every{3};
    std::chrono::seconds minimise_every{60};
    std::filesystem::path shell;
    std::filesystem::path live_node;
    std::filesystem::path minimal;  // empty: the shell alone
    std::filesystem::path work;     // a folder of the run's own
    // Said as it goes (the bench's progress), or nothing.
    bool tell = false;
};

// One process as the kernel counts it.
struct process_figures {
    double pss_mb = 0;
    double rss_mb = 0;
    int descriptors = 0;
    int threads = 0;
};

// A program: its own process and the engine's two beside it.
struct program_figures {
    process_figures own;
    double web_rss_mb = 0;
    double network_rss_mb = 0;
};

struct soak_sample {
    double at_s = 0;
    program_figures shell;
    std::optional<program_figures> minimal;
};

struct soak_result {
    std::vector<soak_sample> samples;
    int node_restarts = 0;
    int second_starts = 0;
    int second_starts_failed = 0;
    bool network_process_ended = false;
    // Whether each page still asked the node in the last ten seconds.
    bool shell_page_current = false;
    bool minimal_page_current = false;
    std::size_t shell_windows_at_end = 0;
    // The shell's exit status after SIGTERM at the end; -1: it did not end.
    int shell_exit_status = -1;
    bool node_running_at_end = false;
};

soak_result run_soak(const soak_options& options, x_display& x);

// What a process holds now.
process_figures figures_of(pid_t pid);
// The first child of `parent` whose kernel name begins with `name`.
std::optional<pid_t> child_named(pid_t parent, const std::string& name);

}  // namespace vantle::testing
