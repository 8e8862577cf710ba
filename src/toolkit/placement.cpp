#include "toolkit/placement.h"

#include <algorithm>

namespace vantle::toolkit {
namespace {

// One axis: the length shrinks to the room there is (never below the
// minimum), then the start moves the least that brings the far end in, and
// never before the area's start.
void fit_axis(int& start, int& length, int area_start, int area_length, int min_length) {
    length = std::max(std::min(length, area_length), min_length);
    start = std::min(start, area_start + area_length - length);
    start = std::max(start, area_start);
}

}  // namespace

screen_rect fit_within(screen_rect window, screen_rect area, int min_width, int min_height) {
    fit_axis(window.x, window.width, area.x, area.width, min_width);
    fit_axis(window.y, window.height, area.y, area.height, min_height);
    return window;
}

}  // namespace vantle::toolkit
