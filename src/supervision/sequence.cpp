#include "supervision/sequence.h"

#include "supervision/launch.h"
#include "supervision/locator.h"
#include "supervision/notice.h"
#include "supervision/probe.h"

namespace vantle {

bool ensure_node_running() {
    if (!first_look()) {
        if (auto program = locate_node_program()) launch_node(*program);
        else print_desktop_notice(node_not_found_message);
    }
    // Its deadline starts now, after any locating and launching.
    return wait_for_node();
}

}  // namespace vantle
