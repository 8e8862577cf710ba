#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "base/system.h"
#include "support/wait.h"

using namespace std::chrono_literals;

// A node's process is known by its id and its start: an id that the system
// has since given to another process is not the node, and neither is one
// that has ended but not been collected yet.
TEST(process_runs, a_process_is_known_by_its_id_and_its_start) {
    const auto self = vantle::sys::find_process(::getpid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(vantle::sys::process_runs(*self));
    EXPECT_FALSE(vantle::sys::process_runs({.pid = self->pid, .started = self->started + 1}))
        << "a reused id taken for the node";

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    vantle::testing::wait_until(2s, [&] { return !vantle::sys::find_process(child); });
    EXPECT_FALSE(vantle::sys::find_process(child)) << "an ended child still waiting to be collected";
    ::waitpid(child, nullptr, 0);
}
