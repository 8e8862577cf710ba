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

#include "web_view/notice_bar.h"

namespace vantle::web_view {

enum class navigation_target {
    window,   // loads in the window
    desktop,  // handed whole to the desktop's default program for it; the window stays
    nowhere,  // refused: the window stays, and a notice says so
};

// What kind of navigation of the window's page it is, as far as it tells
// whether the user asked for it: a link followed, a reload, or anything
// else (the shell's own loads, a page's script, a form).
enum class navigation_kind { link, reload, other };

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

// The one notice for a refused navigation, and what the window's bar says
// of it. Each names the kind of address, never the address itself, which
// is the page's to make up.
std::string refused_navigation_notice(const navigation_request& request);
bar_news refusal_of(const navigation_request& request);

// "http", "mailto": the URL's scheme in lower case, or nothing where it has
// none that parses.
std::string scheme_of(std::string_view url);

// Where an engine says only what kind of navigation it is (a link followed,
// a form sent), which a script can make happen too, the user's gesture is
// that kind with the user's own click or key in the window shortly before.
inline constexpr std::chrono::milliseconds user_input_reach{1000};
bool user_input_behind(std::optional<std::chrono::steady_clock::time_point> last_input,
                       std::chrono::steady_clock::time_point now);

// What WKWebView says of a navigation (macOS), and what the view knows
// beside it. WebKit asks about a server's redirect with the action that
// began the load, so a followed link keeps its kind through its redirects;
// its own flag for a redirect is private API, read where the running
// WebKit has it.
enum class webkit_action { link_activated, form_submitted, back_forward, reload, form_resubmitted, other };
struct webkit_navigation {
    std::string_view url;
    webkit_action action = webkit_action::other;
    // WebKit's own word on whether this is a redirect; none where the
    // running WebKit does not say.
    std::optional<bool> webkit_redirect;
    bool new_window = false;  // no target frame: a new window's
    bool main_frame = true;   // the target is the page, not a frame in it
    // A load of the page has started and has neither committed nor failed.
    bool load_provisional = false;
    // Since the user's last click or key in the view, and last choice in
    // its context menu; none if never.
    std::optional<std::chrono::milliseconds> since_click_or_key;
    std::optional<std::chrono::milliseconds> since_menu_choice;
};
struct translated_navigation {
    navigation_request request;
    navigation_kind kind = navigation_kind::other;
};
translated_navigation translate_webkit_navigation(const webkit_navigation& facts);

}  // namespace vantle::web_view
