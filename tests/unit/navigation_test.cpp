// Where a navigation of the window's page goes: the window keeps the node's
// pages, the desktop gets the web and mail links a user follows, and
// nothing else goes anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "web_view/navigation.h"

using vantle::web_view::navigation_request;
using vantle::web_view::navigation_target;
using vantle::web_view::where_navigation_goes;

namespace {

constexpr const char* home = "http://127.0.0.1:7070";

const char* name_of(navigation_target t) {
    switch (t) {
        case navigation_target::window:
            return "window";
        case navigation_target::desktop:
            return "desktop";
        case navigation_target::nowhere:
            return "nowhere";
    }
    return "?";
}

}  // namespace

// A fault here strands the user on a page with no way back, hands the
// desktop something that starts a program, or lets a page open windows on
// its own.
TEST(navigation, goes_to_the_window_the_desktop_or_nowhere) {
    using enum navigation_target;
    static const struct {
        const char* what;
        navigation_request request;
        navigation_target goes;
    } cases[] = {
        {"the node's page, a link", {"http://127.0.0.1:7070/peers", false, true, false}, window},
        {"the node's page, the shell's own load", {"http://127.0.0.1:7070/", false, false, false}, window},
        {"the node's page in a new window, on a click", {"http://127.0.0.1:7070/log", true, true, false}, window},
        {"the node's page in a new window, from a timer", {"http://127.0.0.1:7070/log", true, false, false}, nowhere},
        {"the node's server sends the load on", {"http://localhost:7070/login", false, false, true}, window},
        {"another host, a link", {"https://example.org/docs", false, true, false}, desktop},
        {"another host, plain http", {"http://example.org/", false, true, false}, desktop},
        {"another host, target=_blank", {"https://example.org/", true, true, false}, desktop},
        {"another host, a script's move without a click", {"https://example.org/", false, false, false}, nowhere},
        {"another host, window.open from a timer", {"https://example.org/", true, false, false}, nowhere},
        {"mail, a link", {"mailto:someone@example.org?subject=hi", false, true, false}, desktop},
        {"mail in upper case", {"MAILTO:someone@example.org", false, true, false}, desktop},
        {"mail without a click", {"mailto:someone@example.org", false, false, false}, nowhere},
        {"a file", {"file:///etc/passwd", false, true, false}, nowhere},
        // A file the page made, on a click: let through to be saved (its
        // response is refused should it be something to show).
        {"data, clicked", {"data:text/html,<p>hi", false, true, false}, window},
        {"data, no click", {"data:text/plain,hi", false, false, false}, nowhere},
        {"data in a new window", {"data:text/plain,hi", true, true, false}, nowhere},
        {"the node's own blob, clicked", {"blob:http://127.0.0.1:7070/5d1c", false, true, false}, window},
        {"another site's blob, clicked", {"blob:https://example.org/5d1c", false, true, false}, nowhere},
        {"the node's own blob, no click", {"blob:http://127.0.0.1:7070/5d1c", false, false, false}, nowhere},
        {"a custom scheme", {"steam://run/1", false, true, false}, nowhere},
        {"a redirect to a file", {"file:///etc/passwd", false, false, true}, nowhere},
        {"the empty page a view begins on", {"about:blank", false, false, false}, window},
        {"the empty page in a new window", {"about:blank", true, true, false}, nowhere},
        {"the node's port on another address", {"http://127.0.0.2:7070/", false, true, false}, desktop},
        {"a user name that looks like the node", {"http://127.0.0.1:7070@example.org/", false, false, false}, nowhere},
        {"no scheme at all", {"//example.org/", false, true, false}, nowhere},
        {"a frame in the page loads another site", {"https://example.org/embed", false, false, false, true}, window},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(name_of(where_navigation_goes(c.request, home)), name_of(c.goes));
    }
}

TEST(navigation, the_notice_names_the_kind_of_address_never_the_address) {
    static const struct {
        navigation_request request;
        const char* says;
    } cases[] = {
        {{"https://example.org/?secret=1", true, false, false}, "refused a window the page opened on its own"},
        {{"https://example.org/?secret=1", false, false, false}, "refused the page's move to another site"},
        {{"file:///home/u/secret", false, true, false}, "refused the page's link to a file: address"},
        {{"steam://run/1", false, true, false}, "refused the page's link to a steam: address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.url);
        const std::string notice = vantle::web_view::refused_navigation_notice(c.request);
        EXPECT_EQ(notice.rfind(c.says, 0), 0u) << notice;
        EXPECT_EQ(notice.find("secret"), std::string::npos) << notice;
    }
}

// A click a script makes is no user's: it counts only with the user's own
// input just before it.
TEST(navigation, a_gesture_needs_the_users_own_input_just_before) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    static const struct {
        const char* what;
        std::optional<std::chrono::milliseconds> input_ago;
        bool behind;
    } cases[] = {
        {"no input yet", std::nullopt, false},    {"a click just now", 0ms, true},
        {"a key half a second ago", 500ms, true}, {"input a second ago", 1000ms, true},
        {"input long ago", 1500ms, false},        {"input said to be later than now", -50ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::chrono::steady_clock::time_point> last;
        if (c.input_ago) last = now - *c.input_ago;
        EXPECT_EQ(vantle::web_view::user_input_behind(last, now), c.behind);
    }
}

// What WKWebView says, turned into the request the decision takes. WebKit
// asks about a redirect with the action that began the load, a
// window.open() with no kind, and its context menu either as a followed
// link or with no kind, its event long past. A fault here
// sends a node page the node redirected to the browser, lets a page's
// script take the window anywhere during a load, or refuses the user's own
// "Open Link".
TEST(navigation, what_webkit_says_goes_where_the_user_meant) {
    using namespace std::chrono_literals;
    using vantle::web_view::webkit_action;
    using vantle::web_view::webkit_navigation;
    using enum navigation_target;
    static const struct {
        const char* what;
        webkit_navigation facts;
        navigation_target goes;
    } cases[] = {
        {"a clicked link the node redirects to localhost",
         {.url = "http://localhost:7070/login",
          .action = webkit_action::link_activated,
          .webkit_redirect = true,
          .load_provisional = true,
          .since_click_or_key = 300ms},
         window},
        {"the same redirect, the click long past (a slow node)",
         {.url = "http://localhost:7070/login",
          .action = webkit_action::link_activated,
          .webkit_redirect = true,
          .load_provisional = true,
          .since_click_or_key = 5s},
         window},
        {"a page's script moving the page during a load",
         {.url = "https://example.org/", .webkit_redirect = false, .load_provisional = true},
         nowhere},
        {"a redirect of the shell's own load", {.url = "http://localhost:7070/", .webkit_redirect = true}, window},
        {"a redirect of the shell's own load, where WebKit does not say",
         {.url = "http://localhost:7070/", .load_provisional = true},
         window},
        {"a new click during a load",
         {.url = "https://example.org/docs",
          .action = webkit_action::link_activated,
          .webkit_redirect = false,
          .load_provisional = true,
          .since_click_or_key = 100ms},
         desktop},
        {"the context menu's Open Link to another site, the menu open a while",
         {.url = "https://example.org/",
          .action = webkit_action::link_activated,
          .webkit_redirect = false,
          .since_click_or_key = 4s,
          .since_menu_choice = 50ms},
         desktop},
        {"the same from a WebKit that asks with no kind",
         {.url = "https://example.org/", .webkit_redirect = false, .since_click_or_key = 4s, .since_menu_choice = 50ms},
         desktop},
        {"the context menu's Open Link in New Window to another site",
         {.url = "https://example.org/", .new_window = true, .main_frame = false, .since_menu_choice = 50ms},
         desktop},
        {"a link the user clicked to another site",
         {.url = "https://example.org/",
          .action = webkit_action::link_activated,
          .webkit_redirect = false,
          .since_click_or_key = 200ms},
         desktop},
        {"window.open() in the user's click handler",
         {.url = "https://example.org/", .new_window = true, .main_frame = false, .since_click_or_key = 100ms},
         desktop},
        {"a page's move with no kind right after a click",
         {.url = "https://example.org/", .webkit_redirect = false, .since_click_or_key = 100ms},
         nowhere},
        {"target=_blank, clicked",
         {.url = "https://example.org/",
          .action = webkit_action::link_activated,
          .new_window = true,
          .main_frame = false,
          .since_click_or_key = 200ms},
         desktop},
        {"a script's a.click() with no input of the user's",
         {.url = "https://example.org/", .action = webkit_action::link_activated, .webkit_redirect = false},
         nowhere},
        {"a form sent to another site on a key",
         {.url = "https://example.org/search", .action = webkit_action::form_submitted, .since_click_or_key = 10ms},
         desktop},
        {"a timer's move long after the last menu choice",
         {.url = "https://example.org/", .webkit_redirect = false, .since_menu_choice = 3s},
         nowhere},
        {"a frame in the page loads another site", {.url = "https://example.org/embed", .main_frame = false}, window},
        {"a node page, reloaded", {.url = "http://127.0.0.1:7070/", .action = webkit_action::reload}, window},
        {"a mail link, clicked",
         {.url = "mailto:a@example.org", .action = webkit_action::link_activated, .since_click_or_key = 0ms},
         desktop},
        {"a file link, clicked",
         {.url = "file:///etc/passwd", .action = webkit_action::link_activated, .since_click_or_key = 0ms},
         nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto translated = vantle::web_view::translate_webkit_navigation(c.facts);
        EXPECT_STREQ(name_of(where_navigation_goes(translated.request, home)), name_of(c.goes));
    }
}
