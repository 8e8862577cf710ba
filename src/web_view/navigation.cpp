#include "web_view/navigation.h"

#include "web_view/failure_page.h"

namespace vantle::web_view {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// What the desktop is asked to open: the web and mail. Any other scheme
// could start any program the desktop knows a handler for.
bool desktop_opens(std::string_view scheme) { return is_web(scheme) || scheme == "mailto"; }

}  // namespace

std::string scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(url.front())) return {};
    std::string scheme;
    for (const char c : url.substr(0, colon)) {
        const bool allowed = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) return {};
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

bool user_input_behind(std::optional<std::chrono::steady_clock::time_point> last_input,
                       std::chrono::steady_clock::time_point now) {
    return last_input && *last_input <= now && now - *last_input <= user_input_reach;
}

translated_navigation translate_webkit_navigation(const webkit_navigation& facts) {
    const auto within_reach = [](std::optional<std::chrono::milliseconds> since) {
        return since && since->count() >= 0 && *since <= user_input_reach;
    };
    // Where WebKit does not say, a question while the page's load is still
    // provisional, of no kind a user makes, is taken for a redirect: a
    // guess, which a page's script moving the page during a load passes.
    const bool redirect =
        !facts.new_window && (facts.webkit_redirect ? *facts.webkit_redirect
                                                    : facts.load_provisional && facts.action == webkit_action::other);
    // A link followed or a form sent, which a script can do too, is the
    // user's with the user's click or key just before, or a choice in the
    // view's context menu ("Open Link" asks as a followed link). A new
    // window asked with no kind is the page's window.open() during the
    // user's click (WebKit asks for no other), or the context menu's "Open
    // Link in New Window"; a move of the page with no kind is the user's
    // only after a context menu choice.
    const bool user_kind =
        facts.action == webkit_action::link_activated || facts.action == webkit_action::form_submitted;
    const bool clicked = within_reach(facts.since_click_or_key);
    const bool chose = within_reach(facts.since_menu_choice);
    const bool gesture = (user_kind && (clicked || chose)) || (facts.action == webkit_action::other && !redirect &&
                                                               (chose || (facts.new_window && clicked)));
    const navigation_kind kind = facts.action == webkit_action::link_activated ? navigation_kind::link
                                 : facts.action == webkit_action::reload       ? navigation_kind::reload
                                                                               : navigation_kind::other;
    return {.request = {.url = facts.url,
                        .new_window = facts.new_window,
                        .user_gesture = gesture,
                        .redirect = redirect,
                        .subframe = !facts.new_window && !facts.main_frame},
            .kind = kind};
}

navigation_target where_navigation_goes(const navigation_request& request, std::string_view home_url) {
    if (request.subframe && !request.new_window) return navigation_target::window;
    // The empty page a view may begin on, before the window's own.
    if (!request.new_window && request.url == "about:blank") return navigation_target::window;
    // No gesture, no new window: a page does not open windows on its own.
    if (request.new_window && !request.user_gesture) return navigation_target::nowhere;
    if (is_same_origin(request.url, home_url)) return navigation_target::window;
    const std::string scheme = scheme_of(request.url);
    // A file the page made itself, on the user's click: a blob: of the
    // node's own origin, or data:. It loads only to be saved; shown, it is
    // refused when its response comes (view_session.h).
    const bool page_made = (scheme == "blob" && is_same_origin(request.url.substr(5), home_url)) || scheme == "data";
    if (page_made && request.user_gesture && !request.new_window) return navigation_target::window;
    // A load the window already took may be sent on by the node's server.
    if (request.redirect && !request.new_window && is_web(scheme)) return navigation_target::window;
    if (request.user_gesture && desktop_opens(scheme)) return navigation_target::desktop;
    return navigation_target::nowhere;
}

bar_news refusal_of(const navigation_request& request) {
    if (request.new_window && !request.user_gesture) return {.what = refusal::popup};
    const std::string scheme = scheme_of(request.url);
    if (!request.user_gesture && desktop_opens(scheme)) return {.what = refusal::move_elsewhere};
    return {.what = refusal::link_kind, .scheme = scheme};
}

std::string refused_navigation_notice(const navigation_request& request) {
    if (request.new_window && !request.user_gesture)
        return "refused a window the page opened on its own, without a click or key of the user's";
    const std::string scheme = scheme_of(request.url);
    if (!request.user_gesture && desktop_opens(scheme))
        return "refused the page's move to another site without a click or key of the user's";
    return "refused the page's link to " +
           (scheme.empty() ? std::string("an address without a scheme") : "a " + scheme + ": address") +
           ", which neither the window nor the desktop's browser or mail program opens";
}

}  // namespace vantle::web_view
