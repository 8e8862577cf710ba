// The shell as main assembles it, whose window cannot be built: the window
// step fails, as a failed web view would make the shell's fail; with the
// argument "throws", it throws an exception that nothing catches.

#include <pthread.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "main/process_startup.h"
#include "main/run_shell.h"

int main(int argc, char** argv) {
    vantle::prepare_process();
    static const pthread_t main_thread = pthread_self();
    static int runs = 0;
    static const bool throws = argc > 1 && std::string_view(argv[1]) == "throws";
    vantle::shell_steps steps;
    // No node is looked for: the window step is what fails.
    steps.ensure_node = [](const vantle::node_reports&) { return vantle::node_report{}; };
    steps.open_window = [](vantle::toolkit::toolkit&, const vantle::node_report&) -> vantle::outcome<void> {
        ++runs;
        const std::string line = runs == 1 && pthread_equal(pthread_self(), main_thread)
                                     ? "window step ran once on the main thread\n"
                                     : "window step ran again or elsewhere\n";
        [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
        if (throws) throw std::runtime_error("something broke");
        return std::unexpected(vantle::error{"the window could not be built"});
    };
    vantle::run_shell(argc, argv, steps);
}
