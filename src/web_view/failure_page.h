#pragma once

// What the window shows when its page, the node's control page, cannot be
// reached. The web engines' own error pages say only that a connection was
// refused; this one says what is wrong in the user's terms, what this start
// of the shell did about the node, what to do, and offers to try again. It
// is the view's error page for the control URL, not a built-in page: it has
// no script and no more rights than the control page.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "context/application_context.h"
#include "web_view/navigation.h"

namespace vantle::web_view {

struct unreachable_page {
    std::string address;              // where the node should answer: "127.0.0.1:7070"
    std::string url;                  // what "Try again" loads: the control URL
    std::string what_this_start_did;  // one or two sentences
    std::string what_to_do;           // one or two sentences
    std::string headline;             // empty: the one for why the page is shown
    // While the node is awaited: how much of the wait has passed, shown as a
    // bar that fills by itself (the page has no script) until its end.
    struct wait_shown {
        std::chrono::milliseconds passed{0};
        std::chrono::milliseconds limit{0};
    };
    std::optional<wait_shown> waiting;
};

// Why the page is shown: its load failed (the node did not answer), the
// engine's process for it ended twice in a short time (the node may be
// fine; the page may bring the engine down), or the user asked to try again
// and the node is being started (in the same look, without a link: the
// node's page follows by itself).
enum class page_failure { load_failed, engine_ended_twice, waiting_for_node };

// The page as HTML, in the look of the built-in pages (their design tokens
// inlined), with `what_happened`: the engine's own words on the failure.
std::string unreachable_page_html(const unreachable_page& page, std::string_view what_happened,
                                  std::span<const embedded_page> built_in_pages,
                                  page_failure why = page_failure::load_failed);

// Whether `failing_url` is a page of `url`'s origin (scheme, host and port),
// where the node's pages are: other hosts keep the engine's own error page.
bool is_same_origin(std::string_view failing_url, std::string_view url);

// A load that failed, as the engine tells of it.
struct failed_load {
    // What the view said its URL was. WKWebView clears the provisional URL
    // before it reports a failed first load, so this is then empty or
    // about:blank, and for a failed link it may still be the page before.
    std::string_view view_url;
    // The URL the error names (WKWebView: the error's failing URL; WebKitGTK:
    // the failing URI); empty where it names none.
    std::string_view failing_url;
    // Not a failure: the load was replaced by another, or handed to a download.
    bool replaced = false;
};

// Whether a failure WKWebView reports (its error's domain and code) is
// only a load replaced: by another load (NSURLErrorDomain's cancelled,
// -999), or handed to a download or stopped by a policy decision
// (WebKitErrorDomain's "frame load interrupted", 102).
bool webkit_load_was_replaced(std::string_view error_domain, long code);

// Where the unreachable page goes for a failed load: under the failed
// page's own address, when that is of the control origin; nothing when the
// engine's own page stays (another host, a replaced load, or no address
// that says which page failed).
std::optional<std::string> unreachable_page_address(const failed_load& load, std::string_view control_url);

// Whether a failed load of the node's page is the user's asking for the node
// from the unreachable page: its "Try again" link, or Reload while it shows
// (it has no script, so nothing else on it navigates). Then the window
// starts the node; any other failed load (the node's own page reloading,
// a link on it) only shows the unreachable page, so that a node the user
// stopped stays stopped until the user asks.
class try_again_watch {
public:
    using navigation = navigation_kind;

    // The unreachable page is put up; its commit comes next, unless
    // another load replaces it first.
    void unreachable_page_loading() { unreachable_pending_ = true; }
    // The window's own page is loaded again (the node answers now, or the
    // page's process ended).
    void page_loading() { unreachable_pending_ = false; }
    // A page committed: the unreachable page if it was the one put up.
    void committed() {
        showing_unreachable_ = std::exchange(unreachable_pending_, false);
        asked_ = false;
    }
    // A navigation of the window's page begins. The user's own replaces
    // an unreachable page not yet shown; the unreachable page's own load
    // begins as `other` where the engine reports it at all.
    void navigation_begins(navigation kind) {
        if (kind != navigation::other) unreachable_pending_ = false;
        asked_ = showing_unreachable_ && kind != navigation::other;
    }
    // A load of the node's page failed: whether the user asked for it from
    // the unreachable page. Once per request.
    bool load_failed() { return std::exchange(asked_, false); }

private:
    bool unreachable_pending_ = false;
    bool showing_unreachable_ = false;
    bool asked_ = false;
};

// What a view does when the engine's process for its page ends while the
// view lives: load the page again, once; when it ends again soon after,
// the page brings the engine down every time, and the view stops there and
// shows what happened instead of looping.
class page_process_watch {
public:
    enum class next { load_again, show_what_happened };
    static constexpr std::chrono::seconds again_too_soon{20};

    next ended(std::chrono::steady_clock::time_point now) {
        const bool again = last_ended_ && now - *last_ended_ < again_too_soon;
        last_ended_ = now;
        return again ? next::show_what_happened : next::load_again;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> last_ended_;
};

// The notice for an ended page process (`why`: "crashed or was killed"...)
// and what the view does next.
std::string page_process_notice(std::string_view why, page_process_watch::next next);

}  // namespace vantle::web_view
