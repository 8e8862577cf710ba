// A toolkit application that opens one window on the built-in page set at
// the application's own origin, for the real-window test of that origin.

#include "main/application_context.h"
#include "toolkit/toolkit.h"

int main(int, char** argv) {
    auto context = vantle::make_application_context();
    if (!context) return 3;
    vantle::toolkit::builder builder;
    builder.setup([](vantle::toolkit::application& app) -> vantle::toolkit::outcome {
        auto window = app.build_window({
            .label = "pages",
            .external_url = std::string(vantle::application_page_scheme) + "://app/index.html",
            .title = "built-in pages",
            .inner_size = {400, 300},
            .min_inner_size = {100, 100},
        });
        if (!window) return std::unexpected(window.error());
        return {};
    });
    builder.build_and_run(*context, argv[0]);
    return 4;
}
