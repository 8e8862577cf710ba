#pragma once

#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace vantle {

// Another start of the shell handed its launch over: bring the main window
// forward with the launch's activation. Runs on the guard's thread; the
// window's steps run on the main thread. Before the window exists (the node
// is still being waited for) the window opens with the activation; the
// arguments and working directory are not used.
void on_second_launch(const toolkit::shell_handle& shell, const guard::launch_message& launch);

}  // namespace vantle
