#pragma once

#include <functional>

#include "base/error.h"
#include "supervision/ensure_node.h"
#include "toolkit/toolkit.h"

namespace vantle {

// The steps of a first copy's start that a program built on run_shell (a
// test's) may replace; the shell replaces none.
struct shell_steps {
    // On a thread of its own, from once the toolkit has started: make sure
    // the node answers, telling `progress` of each step as it comes.
    std::function<node_report(const node_reports& progress)> ensure_node;
    // On the main thread, at the start's first word (its first probe), or
    // at its end where it said nothing before, once the loop runs: open the
    // window.
    std::function<outcome<void>(toolkit::toolkit&, const node_report& so_far)> open_window;
    // On the main thread, each later word of the start, its end last
    // (`finished`), while the window is open.
    std::function<void(const node_report& so_far)> node_reported;
};

// The shell's steps: the node made to answer (ensure_node_running) beside
// the toolkit and the loop, and the main window, open from the first report
// on, following the rest.
shell_steps standard_steps();

// The whole life of the shell after the process's own start-up: the
// election, then either the hand-over or the window (run_shell.cpp tells
// it). Never returns: the process ends through end_process.
[[noreturn]] void run_shell(int argc, char** argv, shell_steps steps);

}  // namespace vantle
