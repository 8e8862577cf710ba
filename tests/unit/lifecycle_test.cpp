// The shell's lifecycle decisions, which every platform's loop carries out.

#include <gtest/gtest.h>

#include "main/lifecycle.h"
#include "toolkit/loop_ending.h"

namespace vantle {
namespace {

using step = lifecycle::launch_step;

// A quit is never lost: before the loop it waits for the loop's first turn,
// after it every quit drives the ending, the second as much as the first
// (one swallowed by a modal run must not leave the shell deaf).
TEST(lifecycle, every_quit_once_the_loop_runs_drives_the_ending) {
    lifecycle early;
    EXPECT_FALSE(early.quit()) << "no loop to end yet";
    EXPECT_EQ(early.loop_started(), lifecycle::first_turn::end_now);
    EXPECT_TRUE(early.quit());

    lifecycle serving;
    EXPECT_EQ(serving.loop_started(), lifecycle::first_turn::begin_waiting);
    EXPECT_TRUE(serving.may_open_window());
    serving.window_opened();
    EXPECT_EQ(serving.now(), phase::serving);
    EXPECT_TRUE(serving.quit());
    EXPECT_EQ(serving.now(), phase::ending);
    EXPECT_TRUE(serving.quit()) << "a second quit while ending";

    lifecycle closed;
    closed.loop_started();
    closed.end();
    EXPECT_TRUE(closed.quit());
    EXPECT_FALSE(closed.may_open_window());
}

// A launch during the wait is remembered as a launch, whatever it carries:
// on macOS none carries an activation, and the window must still open in
// front of whatever the user moved to meanwhile.
TEST(lifecycle, a_launch_during_the_wait_brings_the_opening_window_forward) {
    const struct {
        const char* name;
        std::vector<lifecycle::activation> launches;
        bool brought_forward;
        lifecycle::activation with;
    } cases[] = {
        {"no launch", {}, false, {}},
        {"one without any activation", {{}}, true, {}},
        {"one with a token", {{.token = "t1"}}, true, {.token = "t1"}},
        {"the last one's activation", {{.token = "t1"}, {.startup_id = "s2"}}, true, {.startup_id = "s2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lifecycle life;
        life.loop_started();
        for (const auto& a : c.launches) EXPECT_EQ(life.launch_arrived(a), step::keep_for_window);
        const auto opening = life.window_opened();
        EXPECT_EQ(opening.bring_forward, c.brought_forward);
        EXPECT_EQ(opening.with, c.with);
    }
}

TEST(lifecycle, launches_bring_the_open_window_forward_until_the_shell_ends) {
    lifecycle life;
    EXPECT_EQ(life.launch_arrived({}), step::keep_for_window) << "one while the toolkit starts";
    life.loop_started();
    EXPECT_TRUE(life.window_opened().bring_forward);
    EXPECT_EQ(life.launch_arrived({}), step::bring_forward_now);
    EXPECT_FALSE(life.window_opened().bring_forward) << "a launch after the opening is not kept for it";
    life.end();
    EXPECT_EQ(life.launch_arrived({.token = "t"}), step::ignore);
}

// The innermost run ends first: a modal run the toolkit does not know sits
// inside its innermost loop and hides every request to end a loop.
TEST(lifecycle, the_ending_ends_the_innermost_run_first) {
    using toolkit::ending_step;
    const struct {
        toolkit::running_loops loops;
        ending_step expected;
    } cases[] = {
        {{.nested_toolkit_loop = false, .foreign_modal = false}, ending_step::end_main_loop},
        {{.nested_toolkit_loop = true, .foreign_modal = false}, ending_step::end_innermost_loop},
        {{.nested_toolkit_loop = false, .foreign_modal = true}, ending_step::end_foreign_modal},
        {{.nested_toolkit_loop = true, .foreign_modal = true}, ending_step::end_foreign_modal},
        // The page acts on a dialog's answer only once the run that showed
        // the dialog has returned to the main loop.
        {{.nested_toolkit_loop = false, .foreign_modal = false, .page_answer_unseen = true}, ending_step::let_page_act},
        {{.nested_toolkit_loop = true, .foreign_modal = false, .page_answer_unseen = true},
         ending_step::end_innermost_loop},
        {{.nested_toolkit_loop = false, .foreign_modal = true, .page_answer_unseen = true},
         ending_step::end_foreign_modal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "nested " << c.loops.nested_toolkit_loop << ", foreign "
                                        << c.loops.foreign_modal << ", page answer unseen "
                                        << c.loops.page_answer_unseen);
        EXPECT_EQ(toolkit::next_ending_step(c.loops), c.expected);
    }
}

}  // namespace
}  // namespace vantle
