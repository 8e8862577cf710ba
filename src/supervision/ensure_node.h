#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/system.h"
#include "supervision/probe.h"

namespace vantle {

// What the shell has done so far to have a node answering, so that a window
// whose page cannot be reached can say why in the user's terms, and while
// it goes on, what it is doing now.
struct node_report {
    enum class stage {
        looking,            // under way: nothing answered the first probe yet
        already_answering,  // something answered at the first look: no node of ours
        started,            // `program` was started
        not_found,          // no vantle-node in any of the four places
        launch_failed,      // `program` could not be started: `launch_error`
    };
    stage what = stage::looking;
    std::string program;         // started, launch_failed: the path, as valid UTF-8
    std::string launch_error;    // launch_failed: the system's words
    bool answered = false;       // within the readiness wait
    bool ended_at_once = false;  // started: it ended before it answered
    // started: the node's process as it was seen running after its launch;
    // nothing where it had ended by then, or cannot be seen.
    std::optional<sys::process_ref> node;
    // The readiness wait: when it began and how long it gives the node.
    std::optional<monotonic_clock::time_point> wait_began;
    std::chrono::milliseconds wait_limit = probe_defaults::readiness_deadline;
    // The readiness wait is over (`answered` says how): this is the end.
    bool finished = false;
};

// Each report as it comes, from the thread the work runs on.
using node_reports = std::function<void(const node_report& so_far)>;

// "node did not answer on 127.0.0.1:7070 within 30s": the notice for a
// readiness wait that ran out after `deadline`.
std::string late_answer_message(std::chrono::milliseconds deadline = probe_defaults::readiness_deadline);

// The readiness wait's time as the pages say it: "30 seconds".
std::string readiness_wait_in_words(std::chrono::milliseconds limit = probe_defaults::readiness_deadline);

// Who asked for the node, which decides how long the shell waits for it.
enum class asked_by {
    // The shell's own start: the whole readiness wait follows, whatever
    // came of looking for the node, so that a node the user starts by hand
    // meanwhile still comes.
    shell,
    // The user's, once the window shows that the node does not answer
    // ("Try again", or Reload there): the wait follows a launch only, and
    // ends early when the node has ended: nothing else is going to answer
    // then, and the user is waiting on the window. A node that `before`
    // started and that still runs is waited for again, not started twice.
    user,
};

struct node_request {
    asked_by by = asked_by::shell;
    node_report before;
    // Told, from the thread the start runs on: for the shell's start the
    // first probe's answer (`looking` when there was none, else
    // `already_answering`); for both, once the node has been looked for,
    // what came of it, just before the wait.
    node_reports reports;
    first_look_options first_look;
    readiness_options readiness;
};

// Makes sure something answers on the control address: one first look;
// when nothing answers, the locator (a node installed meanwhile is found),
// the launch, and the readiness wait. Says what it did and whether the
// address answered. Never fails; problems are notices, a wait that runs out
// among them.
node_report ensure_node_running(const node_request& request = {});

}  // namespace vantle
