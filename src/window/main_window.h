#pragma once

#include <memory>

#include "supervision/ensure_node.h"
#include "toolkit/toolkit.h"

namespace vantle {

class node_status;

// The one window, and the node as it shows it: the shell's own attempt
// from its first probe to its end, and each the user asks for with "Try
// again". On the main thread.
class main_window {
public:
    // Opens the window, at the first report (`so_far`): on the control
    // page when the node answered the first probe, else on the shell's own
    // page that says what the start is doing; either way it loads the
    // control page as soon as the node answers. Should the page not load,
    // the window says what the start did about the node.
    outcome<void> open_main_window(toolkit::toolkit& toolkit, const node_report& so_far);

    // The later reports, the end (`so_far.finished`) last: the page
    // follows them; a node that did not answer in time is reported then.
    void node_reported(const node_report& so_far);

private:
    std::shared_ptr<node_status> status_;
};

// What the window says, in the user's words, when the control page cannot
// be reached after `start`.
toolkit::unreachable_page unreachable_page_for(const node_report& start);

// What the window says while `start` is under way and the node has not
// answered yet.
toolkit::unreachable_page starting_page_for(const node_report& start);

}  // namespace vantle
