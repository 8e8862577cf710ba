#pragma once

#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace vantle {

// Another start of the shell handed its launch over: bring the main window
// forward. Runs on the guard's thread; the window steps run on the main
// thread in order. The arguments and working directory are not used.
void on_second_launch(const toolkit::app_handle& app, const std::vector<std::string>& arguments,
                      const std::string& working_directory);

}  // namespace vantle
