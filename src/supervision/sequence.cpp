#include "supervision/sequence.h"

#include "supervision/probe.h"

namespace vantle {

bool ensure_node_running() {
    first_look();
    return wait_for_node();
}

}  // namespace vantle
