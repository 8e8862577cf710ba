#include "window/main_window.h"

#include <string>

#include "base/url.h"
#include "supervision/control.h"
#include "supervision/notice.h"

namespace vantle {

toolkit::outcome open_main_window(toolkit::application& app, bool answered) {
    auto url = parse_absolute_http_url(control_url);
    if (!url) return std::unexpected(toolkit::error{"control url: " + url.error()});

    toolkit::window_description description{
        .label = std::string(main_window_label),
        .external_url = std::move(*url),
        .title = "vantle",
        .inner_size = {760, 900},
        .min_inner_size = {420, 480},
    };
    if (auto window = app.build_window(description); !window) return std::unexpected(window.error());

    if (!answered)
        print_desktop_notice("node did not answer on " + std::string(control_address) + " within 30s");
    return {};
}

}  // namespace vantle
