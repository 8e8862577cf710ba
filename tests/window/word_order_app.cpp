// The shell as main assembles it, over a node start that says two words
// before the loop's first turn and its end while the window is still
// opening: the window must hear them in the order they were said.

#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "main/process_startup.h"
#include "main/run_shell.h"

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(2, text.data(), text.size());
}

std::string name(const vantle::node_report& start) {
    using stage = vantle::node_report::stage;
    const std::string what = start.what == stage::looking     ? "looking"
                             : start.what == stage::not_found ? "not found"
                                                              : "?";
    return start.finished ? what + ", the end" : what;
}

std::promise<void> window_open;

}  // namespace

int main(int argc, char** argv) {
    vantle::prepare_process();
    vantle::shell_steps steps = vantle::standard_steps();
    steps.ensure_node = [](const vantle::node_reports& reports) {
        reports({.what = vantle::node_report::stage::looking});
        reports({.what = vantle::node_report::stage::not_found});
        window_open.get_future().wait();
        return vantle::node_report{.what = vantle::node_report::stage::not_found};
    };
    steps.open_window = [open = steps.open_window](vantle::toolkit::toolkit& toolkit,
                                                   const vantle::node_report& so_far) {
        say("window opens on " + name(so_far));
        auto opened = open(toolkit, so_far);
        window_open.set_value();
        // The end is said meanwhile, while the window is still being set up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return opened;
    };
    steps.node_reported = [went_on = steps.node_reported](const vantle::node_report& so_far) {
        say("then " + name(so_far));
        went_on(so_far);
    };
    vantle::run_shell(argc, argv, steps);
}
