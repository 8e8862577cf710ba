#pragma once

#include "toolkit/toolkit.h"

namespace vantle {

// What the shell gives the toolkit besides its setup hook: exactly one
// plugin, the single-instance guard, with this process's launch and the
// second-launch handler.
void add_plugins(toolkit::builder& builder, int argc, char** argv);

}  // namespace vantle
