// The shell as main assembles it, whose one window opens on the built-in
// page set at the application's own origin instead of the control page.

#include <string>

#include "main/manifest_context.h"
#include "main/process_startup.h"
#include "main/run_shell.h"

int main(int argc, char** argv) {
    vantle::prepare_process();
    const vantle::shell_steps steps{
        .ensure_node = [](const vantle::node_reports&) { return vantle::node_report{}; },
        .open_window =
            [](vantle::toolkit::toolkit& toolkit, const vantle::node_report&) {
                return toolkit.open_window({
                    .external_url = std::string(vantle::application_page_scheme) + "://app/index.html",
                    .title = "built-in pages",
                    .inner_size = {400, 300},
                    .min_inner_size = {100, 100},
                });
            },
    };
    vantle::run_shell(argc, argv, steps);
}
