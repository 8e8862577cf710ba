#include "supervision/sequence.h"

#include <cstring>

#include "base/utf8.h"
#include "supervision/launch.h"
#include "supervision/locator.h"
#include "supervision/notice.h"
#include "supervision/probe.h"

namespace vantle {

node_start ensure_node_running() {
    node_start start;
    if (!first_look()) {
        if (auto program = locate_node_program()) {
            start.program = to_valid_utf8(*program);
            const int error = launch_node(*program);
            start.what = error == 0 ? node_start::step::started : node_start::step::launch_failed;
            if (error != 0) start.launch_error = std::strerror(error);
        } else {
            print_desktop_notice(node_not_found_message);
            start.what = node_start::step::not_found;
        }
    }
    // Its deadline starts now, after any locating and launching.
    start.answered = wait_for_node();
    return start;
}

}  // namespace vantle
