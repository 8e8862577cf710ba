#pragma once

#include <string_view>

#include "toolkit/toolkit.h"

namespace vantle {

inline constexpr std::string_view main_window_label = "main";

// Opens the one window on the control page, whether or not the node
// answered; then reports a node that did not answer in time.
toolkit::outcome open_main_window(toolkit::application& app, bool answered);

}  // namespace vantle
