#include "window/second_launch.h"

#include "window/main_window.h"

namespace vantle {

void on_second_launch(const toolkit::app_handle& app, const std::vector<std::string>&, const std::string&) {
    // No window yet (the setup hook is still running) or none any more: the
    // launch is absorbed.
    const auto window = app.find_window(main_window_label);
    if (!window) return;
    // Each step is tried whatever the one before it did.
    window->show();
    window->unminimise();
    window->focus();
}

}  // namespace vantle
