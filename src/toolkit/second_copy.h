#pragma once

// What a second copy does for its launcher before it ends, having handed
// its launch to the first copy. Neither starts the toolkit: a second copy
// loads no engine and opens no window, and ends in a few milliseconds.

#include <sys/types.h>

namespace vantle::toolkit {

// Tells the launcher that started this copy that its start is over, so
// that no busy cursor waits for a window that never comes. Only where the
// launcher began a start-up sequence (an X11 start-up id); otherwise
// nothing, not even a display connection.
void complete_startup_notification();

// Lets the first copy (its process) come in front, where the system lets
// an application do so only when the active one yields (macOS 14 and
// later) and this copy is that one (activation_rules.h); nothing where the
// launch's token does that. Before the launch is sent: the first copy asks
// to be activated as soon as it has it. True when the yield made this
// process's application object, which a copy that becomes the first copy
// after all must not keep (after_hand_over_failed).
bool yield_activation_to(pid_t first_copy);

}  // namespace vantle::toolkit
