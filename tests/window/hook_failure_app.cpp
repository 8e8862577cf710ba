// A toolkit application whose setup hook fails, as a failed window build
// would make the shell's fail.

#include <pthread.h>
#include <unistd.h>

#include <string>

#include "toolkit/toolkit.h"

// Registers a setup hook that always fails, then reports on standard error how the hook was called
// and what description `build_and_run` handed back.
int main(int, char** argv) {
    // Static, as is the counter, so the hook's lambda can use both without a capture.
    static const pthread_t main_thread = pthread_self();
    static int runs = 0;
    vantle::toolkit::builder builder;
    builder.setup([](vantle::toolkit::application&) -> vantle::toolkit::outcome {
        ++runs;
        // The count is already raised here, so a first call sees 1; a second call, or one on
        // another thread, writes the other line.
        const std::string line = runs == 1 && pthread_equal(pthread_self(), main_thread)
                                     ? "hook ran once on the main thread\n"
                                     : "hook ran again or elsewhere\n";
        [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
        return std::unexpected(vantle::toolkit::error{"the window could not be built"});
    });
    vantle::application_context context{};
    const auto failure = builder.build_and_run(context, argv[0]);
    const std::string line = "build failed: " + failure.description + "\n";
    [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
    // Reached only once `build_and_run` has returned; 3 sets this ending apart from a plain
    // success.
    return 3;
}
