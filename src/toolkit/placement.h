#pragma once

// Where a new window goes when the toolkit places it itself (macOS): in
// screen points, y growing downward.

namespace vantle::toolkit {

struct screen_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const screen_rect&, const screen_rect&) = default;
};

// `window` moved the least, and made smaller only where it cannot fit and
// not below `min_width` x `min_height`, to lie within `area` (the display's
// visible part: without the menu bar and the Dock). A window already within
// it stays as it is.
screen_rect fit_within(screen_rect window, screen_rect area, int min_width, int min_height);

}  // namespace vantle::toolkit
