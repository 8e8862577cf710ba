#pragma once

#include <memory>

#include "supervision/node_start.h"
#include "toolkit/toolkit.h"

namespace vantle {

class node_starts;

// The one window, and the node's start as it shows it: the first start
// from its first probe to its end, and each start the user asks for with
// "Try again". On the main thread.
class main_window {
public:
    // Opens the window, at the start's first word (`so_far`): on the control
    // page when the node answered the first probe, else on the shell's own
    // page that says what the start is doing; either way it loads the
    // control page as soon as the node answers. Should the page not load,
    // the window says what the start did about the node.
    outcome<void> open_main_window(toolkit::toolkit& toolkit, const node_start& so_far);

    // The start's later words, its end (`so_far.finished`) last: the page
    // follows them; a node that did not answer in time is reported then.
    void node_start_went_on(const node_start& so_far);

private:
    std::shared_ptr<node_starts> starts_;
};

// What the window says, in the user's words, when the control page cannot
// be reached after `start`.
toolkit::unreachable_page unreachable_page_for(const node_start& start);

// What the window says while `start` is under way and the node has not
// answered yet.
toolkit::unreachable_page starting_page_for(const node_start& start);

}  // namespace vantle
