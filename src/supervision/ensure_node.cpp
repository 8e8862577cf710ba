#include "supervision/ensure_node.h"

#include <chrono>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/system.h"
#include "base/utf8.h"
#include "supervision/launch.h"
#include "supervision/locator.h"
#include "supervision/notice.h"
#include "supervision/probe.h"

namespace vantle {

std::string late_answer_message(std::chrono::milliseconds deadline) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    return "node did not answer on " + std::string(control_address) + " within " + std::to_string(seconds.count()) +
           "s";
}

std::string readiness_wait_in_words(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

namespace {

// A node that hands over to a process of its own and ends gets this long
// for that one to answer.
constexpr std::chrono::seconds ended_node_grace{1};

}  // namespace

node_report ensure_node_running(const node_request& request) {
    const bool users = request.by == asked_by::user;
    node_report start;
    const auto tell = [&] {
        if (request.reports) request.reports(start);
    };
    first_look_options look = request.first_look;
    if (!users)
        look.after_first_probe = [&](bool answered) {
            start.what = answered ? node_report::stage::already_answering : node_report::stage::looking;
            tell();
        };
    const bool answered_at_once = first_look(look);
    start.what = node_report::stage::already_answering;
    if (answered_at_once && users) {
        start.answered = true;
        start.finished = true;
        return start;
    }
    if (!answered_at_once) {
        if (users && request.before.what == node_report::stage::started && request.before.node &&
            sys::process_runs(*request.before.node)) {
            // Still starting, or stuck: a second node would only find the
            // address taken.
            start = request.before;
        } else if (const auto program = locate_node_program()) {
            start.program = to_valid_utf8(*program);
            const auto launched = launch_node(*program);
            start.what = launched ? node_report::stage::started : node_report::stage::launch_failed;
            if (launched) {
                start.node = sys::find_process(*launched);
                // Ended before it could be seen: there is nothing to wait for.
                if (users && !start.node && *launched > 0) start.ended_at_once = true;
            } else {
                start.launch_error = launched.error().description;
            }
        } else {
            print_desktop_notice(node_not_found_message);
            start.what = node_report::stage::not_found;
        }
        // The user's start waits for a node it launched only.
        if (users && start.what != node_report::stage::started) {
            start.finished = true;
            return start;
        }
    }
    // Its deadline starts now, after any locating and launching.
    start.answered = false;
    start.wait_began = monotonic_clock::now();
    start.wait_limit = request.readiness.deadline;
    if (!answered_at_once) tell();
    readiness_options readiness = request.readiness;
    const auto node = start.node;
    const bool known = users && (node || start.ended_at_once);
    if (known) {
        readiness.worth_waiting = [node, ended = std::optional<monotonic_clock::time_point>()]() mutable {
            if (node && sys::process_runs(*node)) return true;
            const auto now = monotonic_clock::now();
            if (!ended) ended = now;
            return now - *ended < ended_node_grace;
        };
    }
    start.answered = wait_for_node(readiness);
    start.ended_at_once = known && !start.answered && !(node && sys::process_runs(*node));
    if (start.ended_at_once)
        print_desktop_notice(start.program + " started and ended before it answered on " +
                             std::string(control_address));
    else if (!start.answered)
        print_desktop_notice(late_answer_message(request.readiness.deadline));
    start.finished = true;
    return start;
}

}  // namespace vantle
