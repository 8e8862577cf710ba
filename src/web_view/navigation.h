#pragma once

// Where a navigation of the window's page goes. The window has no address
// bar and no back button, and it is the only window: a page of the node's
// stays in it, a link the user follows elsewhere goes to the desktop's own
// browser or mail program, and the rest goes nowhere, as a browser's pop-up
// blocker would have it. Each engine translates its policy callbacks into a
// request and carries out the answer; the decision is made here alone.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::web_view {

enum class navigation_target {
    window,   // loads in the window
    desktop,  // handed whole to the desktop's default program for it; the window stays
    nowhere,  // refused: the window stays, and a notice says so
};

struct navigation_request {
    std::string_view url;  // as the engine has it, normalised
    // A new window was asked for: target="_blank", window.open().
    bool new_window = false;
    // A click or a key of the user's is behind it.
    bool user_gesture = false;
    // The server's answer to a load already in the window (a redirect).
    bool redirect = false;
    // A frame inside the page navigates, where the engine tells frames from
    // the page (WKWebView does, WebKitGTK does not): it stays in its frame.
    bool subframe = false;
};

// `home_url`: the page the window was opened on (the control URL); its
// origin is the node's.
navigation_target where_navigation_goes(const navigation_request& request, std::string_view home_url);

// The one notice for a refused navigation. It names the kind of address,
// never the address itself, which is the page's to make up.
std::string refused_navigation_notice(const navigation_request& request);

// "http", "mailto": the URL's scheme in lower case, or nothing where it has
// none that parses.
std::string scheme_of(std::string_view url);

// Where an engine says only what kind of navigation it is (a link followed,
// a form sent), which a script can make happen too, the user's gesture is
// that kind with the user's own click or key in the window shortly before.
inline constexpr std::chrono::milliseconds user_input_reach{1000};
bool user_input_behind(std::optional<std::chrono::steady_clock::time_point> last_input,
                       std::chrono::steady_clock::time_point now);

}  // namespace vantle::web_view
