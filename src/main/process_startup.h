#pragma once

#include <string>

namespace vantle {

// Makes the process safe to run whatever state it was started in: standard
// descriptors that are closed are opened on /dev/null (so no later open()
// lands on 0, 1 or 2 by accident), SIGPIPE is ignored (a closed pipe is an
// error to handle, not a death), and the main thread is named "main". Also
// sets what the web engine needs in the environment, while no other thread
// exists to read it.
void prepare_process();

// Names the calling thread where that names only the thread.
void name_main_thread();

// The one way the process ends, with `status`: standard streams flushed,
// then an exit that runs no destructors and no exit handlers. The toolkit's
// and the engine's objects would otherwise be torn down while the engine's
// threads still use them; the system frees everything at once, and the
// engine's helper processes go with their connections.
[[noreturn]] void end_process(int status);

// Runs this program again in this process, with `argv` and the same
// environment, as a fresh start. Returns only when that cannot be done,
// with the reason.
std::string start_over(char** argv);

// A fatal error: the report on standard error and in the system's log
// (where standard error goes nowhere, a start from the Finder), then
// status 101.
[[noreturn]] void fatal(const std::string& report);

}  // namespace vantle
