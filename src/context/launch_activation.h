#pragma once

// What a launcher handed a start of the shell so that its window may come
// to the front (a Wayland activation token, an X11 start-up id): plain data
// that the guard carries from a second copy to the first, and the toolkit
// presents the window with.

#include <string>

namespace vantle {

struct launch_activation {
    std::string token;
    std::string startup_id;
    bool empty() const { return token.empty() && startup_id.empty(); }
    friend bool operator==(const launch_activation&, const launch_activation&) = default;
};

}  // namespace vantle
