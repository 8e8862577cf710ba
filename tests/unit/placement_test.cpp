// A new window that the toolkit places itself (macOS) starts wholly within
// the display's visible area: moved the least, made smaller only where it
// cannot fit, never below its minimum.

#include <gtest/gtest.h>

#include "toolkit/placement.h"

using vantle::toolkit::fit_within;
using vantle::toolkit::screen_rect;

namespace {
// A MacBook's 1470x956 points: the menu bar's 33 above, the Dock's 70 below.
constexpr screen_rect visible{0, 33, 1470, 853};
}  // namespace

TEST(placement, a_new_window_starts_within_the_visible_area) {
    static const struct {
        const char* what;
        screen_rect window;
        screen_rect expected;
    } cases[] = {
        {"already within: left alone", {300, 100, 760, 700}, {300, 100, 760, 700}},
        {"below the Dock: moved up", {300, 200, 760, 700}, {300, 186, 760, 700}},
        {"under the menu bar: moved down", {300, 0, 760, 700}, {300, 33, 760, 700}},
        {"taller than the area: as tall as it", {355, 60, 760, 928}, {355, 33, 760, 853}},
        {"off to the right: moved left", {1000, 100, 760, 700}, {710, 100, 760, 700}},
        {"wider than the area: as wide as it", {-50, 100, 1600, 700}, {0, 100, 1470, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit_within(c.window, visible, 420, 508), c.expected);
    }
}

TEST(placement, never_below_the_minimum_even_on_a_small_display) {
    const screen_rect small{0, 25, 800, 400};
    const screen_rect fitted = fit_within({100, 100, 760, 928}, small, 420, 508);
    EXPECT_EQ(fitted.height, 508) << "the minimum wins over the area";
    EXPECT_EQ(fitted.y, 25) << "its top stays reachable, below the menu bar";
    EXPECT_EQ(fitted.width, 760);
}
