#pragma once

namespace vantle {

// The first half of start-up: makes sure something answers on the control
// address, starting the node when nothing does, and returns whether it
// answered within the readiness wait. Never fails; problems are notices.
bool ensure_node_running();

}  // namespace vantle
