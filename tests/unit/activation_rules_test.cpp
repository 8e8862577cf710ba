// Who asks for the user's attention, and when a second copy gives its
// activation away: the same decisions on every platform.

#include "toolkit/activation_rules.h"

#include <gtest/gtest.h>

namespace vantle::toolkit {
namespace {

TEST(activation_rules, attention_is_asked_only_for_a_user_elsewhere_whom_nobody_else_tells) {
    const struct {
        bool active;
        bool window_system_marks;
        bool asks;
    } cases[] = {
        {true, false, false},  // macOS, the user in the application: the window is in front
        {false, false, true},  // macOS, the user clicked elsewhere during the start
        {true, true, false},   // X11 or Wayland, focused
        {false, true, false},  // X11 or Wayland: the window manager marks a window it did not focus
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", window system marks " << c.window_system_marks);
        EXPECT_EQ(ask_for_attention(c.active, c.window_system_marks), c.asks);
    }
}

// AppKit says the application is active only once it has carried the
// activation out: looked at at once, a window that came to the front would
// still bounce the Dock.
TEST(activation_rules, attention_is_looked_at_once_the_activation_has_landed) {
    EXPECT_EQ(attention_check_after(false), activation_lands_within);
    EXPECT_GE(activation_lands_within, std::chrono::milliseconds(300));
    EXPECT_LE(activation_lands_within, std::chrono::milliseconds(1000));
    EXPECT_EQ(attention_check_after(true), std::nullopt) << "the window manager marks the window itself";
}

// A copy that cannot be the active one must not load AppKit to find out.
TEST(activation_rules, only_a_copy_the_launcher_started_may_be_the_active_application) {
    const struct {
        const char* what;
        long parent;
        bool may;
    } cases[] = {
        {"open -n, the Finder, the Dock: launchd", 1, true},
        {"a terminal's shell", 4242, false},
        {"a script's interpreter", 77, false},
        {"no parent said", 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_be_active_application(c.parent), c.may) << c.what;
}

TEST(activation_rules, a_second_copy_yields_only_an_activation_it_has) {
    const struct {
        bool cooperative;
        bool active;
        bool yields;
    } cases[] = {
        {true, true, true},    // macOS 14, started from the Finder or open(1), in front
        {true, false, false},  // macOS 14, started from a Terminal or a script: the Terminal is in front
        {false, true, false},  // before macOS 14, and Linux: the first copy comes in front on its own
        {false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cooperative " << c.cooperative << ", active " << c.active);
        EXPECT_EQ(yield_activation(c.cooperative, c.active), c.yields);
    }
}

TEST(activation_rules, a_copy_that_yielded_and_becomes_the_first_starts_over) {
    EXPECT_EQ(after_hand_over_failed(true), becoming_first::start_over);
    EXPECT_EQ(after_hand_over_failed(false), becoming_first::go_on);
}

}  // namespace
}  // namespace vantle::toolkit
