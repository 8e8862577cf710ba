#pragma once

#include <string>

namespace vantle {

// What this start did about the node, so that a window whose page cannot
// be reached can say why in the user's terms.
struct node_start {
    enum class step {
        already_answering,  // something answered at the first look: no node of ours
        started,            // `program` was started
        not_found,          // no vantle-node in any of the four places
        launch_failed,      // `program` could not be started: `launch_error`
    };
    step what = step::already_answering;
    std::string program;       // started, launch_failed: the path, as valid UTF-8
    std::string launch_error;  // launch_failed: the system's words
    bool answered = false;     // within the readiness wait
};

// The first half of start-up: makes sure something answers on the control
// address, starting the node when nothing does, and says what it did and
// whether the address answered within the readiness wait. Never fails;
// problems are notices.
node_start ensure_node_running();

}  // namespace vantle
