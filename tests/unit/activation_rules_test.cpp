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
        {true, false, false},   // macOS, the user in the application: the window is in front
        {false, false, true},   // macOS, the user clicked elsewhere during the start
        {true, true, false},    // X11 or Wayland, focused
        {false, true, false},   // X11 or Wayland: the window manager marks a window it did not focus
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", window system marks " << c.window_system_marks);
        EXPECT_EQ(ask_for_attention(c.active, c.window_system_marks), c.asks);
    }
}

TEST(activation_rules, a_second_copy_yields_only_an_activation_it_has) {
    const struct {
        bool cooperative;
        bool active;
        bool yields;
    } cases[] = {
        {true, true, true},     // macOS 14, started from the Finder or open(1), in front
        {true, false, false},   // macOS 14, started from a Terminal or a script: the Terminal is in front
        {false, true, false},   // before macOS 14, and Linux: the first copy comes in front on its own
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
