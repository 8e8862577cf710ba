#pragma once

// What the Linux module's two halves share: the engine in this process
// (engine_linux.cpp) and the window's view (web_view_linux.cpp).

#include <webkit2/webkit2.h>

#include "context/application_context.h"

namespace vantle::web_view {

// Starts the engine if it has not started, and makes the window's view,
// referenced once, in the engine's processes.
WebKitWebView* new_window_view(const application_context& context);

}  // namespace vantle::web_view
