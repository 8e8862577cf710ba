// The shell's whole start-up story, top to bottom:
//   1. make the process safe (standard descriptors, SIGPIPE, thread name)
//      and set the web engine's environment while no other thread exists;
//   2. assemble the application on the window toolkit: the single-instance
//      guard as its one plugin, and the setup hook;
//   3. build and run it. A second copy hands its launch to the first while
//      the guard initialises, and ends there with status 0; a first copy
//      starts the web engine, unseen, so that it is ready by step 4's end;
//   4. at the loop's first turn the setup hook makes sure the node answers
//      (starting it if need be) and opens the main window on its page;
//   5. closing the window, quitting, or the system's request to quit
//      (SIGTERM, SIGHUP, SIGINT) ends the loop and the process with status
//      0; a request that comes while step 4 still waits ends it at once.
//      The node runs on.

#include <unistd.h>

#include <string>

#include "base/stderr_line.h"
#include "base/system_log.h"
#include "main/application_context.h"
#include "main/assembly.h"
#include "main/process_startup.h"
#include "supervision/sequence.h"
#include "toolkit/toolkit.h"
#include "window/main_window.h"

namespace {

vantle::toolkit::outcome setup(vantle::toolkit::application& app) {
    return vantle::open_main_window(app, vantle::ensure_node_running());
}

[[noreturn]] void fatal(const std::string& report) {
    vantle::write_stderr_line(report);
    // Where standard error goes nowhere (a start from the Finder), the
    // system's log still has it.
    vantle::write_system_log(report);
    ::_exit(101);
}

}  // namespace

int main(int argc, char** argv) {
    vantle::prepare_process();

    vantle::toolkit::builder builder;
    vantle::add_plugins(builder, argc, argv);
    builder.setup(setup);

    auto context = vantle::make_application_context();
    if (!context) fatal("error while running the window: " + context.error().description);

    const auto failure = builder.build_and_run(*context, argv[0] ? argv[0] : "vantle-node-desktop");
    fatal("error while running the window: " + failure.description);
}
