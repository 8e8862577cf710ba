// The page a window shows when the node cannot be reached: what it says for
// each way a start can go, and that it stays a page with no more rights than
// the control page.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "main/manifest_context.h"
#include "web_view/failure_page.h"
#include "window/main_window.h"

using vantle::node_report;
using namespace vantle::web_view;

namespace {

std::string page_for(const node_report& start, std::string_view what_happened = "Connection refused") {
    const auto context = vantle::make_application_context();
    return unreachable_page_html(vantle::unreachable_page_for(start), what_happened, context->pages);
}

}  // namespace

// A fault here is a page that leaves the user guessing (no address, no word
// on what the shell did) or says something this start did not do.
TEST(unreachable_page, says_where_the_node_should_answer_and_what_this_start_did) {
    using stage = node_report::stage;
    static const struct {
        const char* what;
        node_report start;
        std::vector<std::string> says;
    } cases[] = {
        {"no node anywhere",
         {stage::not_found, "", "", false},
         {"$VANTLE_NODE_BIN", "beside the shell", "~/.local/bin", "$PATH", "found none", "Install the vantle node"}},
        {"started, never answered",
         {stage::started, "/home/u/.local/bin/vantle-node", "", false},
         {"/home/u/.local/bin/vantle-node", "did not answer within 30 seconds"}},
        {"started, answered, stopped since",
         {stage::started, "/opt/vantle-node", "", true},
         {"/opt/vantle-node", "stopped answering since"}},
        {"the launch failed",
         {stage::launch_failed, "/x/vantle-node", "Permission denied", false},
         {"/x/vantle-node", "could not start it: Permission denied"}},
        {"already answering at start", {stage::already_answering, "", "", true}, {"already answering", "started none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string html = page_for(c.start);
        for (const auto& words : c.says) EXPECT_NE(html.find(words), std::string::npos) << words;
        EXPECT_NE(html.find("The vantle node is not answering"), std::string::npos);
        EXPECT_NE(html.find(">127.0.0.1:7070<"), std::string::npos);
        EXPECT_NE(html.find("<a href=\"http://127.0.0.1:7070\">Try again</a>"), std::string::npos);
        EXPECT_NE(html.find("Connection refused"), std::string::npos);
    }
}

// While the shell waits for the node, the window says what the start is
// doing now, shows how much of the wait has gone, and offers nothing to
// try: the node's page follows by itself. A fault here is a page that says
// a step the start has not taken, or a wait that looks stuck.
TEST(starting_page, says_what_the_start_is_doing_and_how_far_the_wait_has_gone) {
    using stage = node_report::stage;
    const auto began = vantle::monotonic_clock::now() - std::chrono::seconds(6);
    static const struct {
        const char* what;
        stage at;
        const char* headline;
        std::vector<std::string> says;
        bool waits;
    } cases[] = {
        {"looking", stage::looking, "Starting the vantle node", {"looking for the vantle-node program"}, false},
        {"started",
         stage::started,
         "Starting the vantle node",
         {"found vantle-node at /opt/vantle-node and started it", "within 30 seconds"},
         true},
        {"none found",
         stage::not_found,
         "Waiting for the vantle node",
         {"$VANTLE_NODE_BIN", "~/.local/bin", "found none", "Install the vantle node", "started meanwhile"},
         true},
        {"could not start",
         stage::launch_failed,
         "Waiting for the vantle node",
         {"/opt/vantle-node but could not start it: Permission denied", "started meanwhile"},
         true},
    };
    const auto context = vantle::make_application_context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        node_report start{.what = c.at, .program = "/opt/vantle-node", .launch_error = "Permission denied"};
        if (c.waits) start.wait_began = began;
        const std::string html =
            unreachable_page_html(vantle::starting_page_for(start), "", context->pages, page_failure::waiting_for_node);
        EXPECT_NE(html.find(std::string("<h1>") + c.headline + "</h1>"), std::string::npos);
        for (const auto& words : c.says) EXPECT_NE(html.find(words), std::string::npos) << words;
        EXPECT_EQ(html.find("Try again"), std::string::npos);
        // Six of thirty seconds gone: a fifth of the bar, the rest filling
        // over the 24 s left.
        EXPECT_EQ(html.find("role=\"progressbar\"") != std::string::npos, c.waits);
        if (c.waits) {
            EXPECT_NE(html.find("aria-valuenow=\"6\""), std::string::npos);
            EXPECT_NE(html.find("aria-valuemax=\"30\""), std::string::npos);
            const auto at = html.find("width:20%;animation-duration:");
            ASSERT_NE(at, std::string::npos) << html;
            const int left_ms = std::stoi(html.substr(at + std::string("width:20%;animation-duration:").size()));
            EXPECT_GT(left_ms, 23000);
            EXPECT_LE(left_ms, 24000);
        }
    }
}

// The page is made of outside text (a path, the engine's and the system's
// words): none of it may become markup, and the page runs nothing.
TEST(unreachable_page, runs_nothing_and_outside_text_stays_text) {
    const std::string html = page_for(
        {node_report::stage::launch_failed, "/tmp/<script>alert(1)</script>/vantle-node", "\"quoted\" & more", false},
        "<img src=x onerror=alert(2)>");
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("&quot;quoted&quot; &amp; more"), std::string::npos);
    EXPECT_NE(html.find("default-src 'none'; style-src 'unsafe-inline'"), std::string::npos);
    // In the built-in pages' look: their tokens, light and dark.
    EXPECT_NE(html.find("--bg:"), std::string::npos);
    EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
}

TEST(unreachable_page, is_shown_only_for_the_nodes_own_origin) {
    static const struct {
        const char* failing;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:7070/", true},   {"http://127.0.0.1:7070/some/page?x#y", true},
        {"http://127.0.0.1:7070", true},    {"http://127.0.0.1:7071/", false},
        {"https://127.0.0.1:7070/", false}, {"http://127.0.0.10:7070/", false},
        {"http://example.org/", false},     {"about:blank", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_same_origin(c.failing, "http://127.0.0.1:7070"), c.same) << c.failing;
}

// Which failed load gets the page, and under which address. The fault this
// guards against: WKWebView reports a refused first load with an empty or
// about:blank URL, and the window stayed blank; or a failed link to another
// host, reported while the view still shows the control page, taken for
// the node's.
TEST(unreachable_page, goes_under_the_failed_pages_own_address_when_it_is_the_nodes) {
    static const struct {
        const char* what;
        failed_load load;
        std::optional<std::string> under;
    } cases[] = {
        {"first load, error names the control URL", {"", "http://127.0.0.1:7070/"}, "http://127.0.0.1:7070/"},
        {"view on about:blank, error names a node page",
         {"about:blank", "http://127.0.0.1:7070/p?q"},
         "http://127.0.0.1:7070/p?q"},
        {"view on the control URL, error names no URL", {"http://127.0.0.1:7070/", ""}, "http://127.0.0.1:7070/"},
        {"view on the control URL, error names another host",
         {"http://127.0.0.1:7070/", "http://example.org/"},
         std::nullopt},
        {"view empty, error names no URL", {"", ""}, std::nullopt},
        {"view on about:blank, error names no URL", {"about:blank", ""}, std::nullopt},
        {"view empty, error names another host", {"", "http://example.org/"}, std::nullopt},
        {"replaced by another load", {"", "http://127.0.0.1:7070/", true}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(unreachable_page_address(c.load, "http://127.0.0.1:7070"), c.under) << c.what;
}

// A replaced load is no failure: the unreachable page over it would hide
// the page that replaced it, or a download.
TEST(unreachable_page, a_load_webkit_replaced_is_no_failure) {
    static const struct {
        const char* domain;
        long code;
        bool replaced;
    } cases[] = {
        {"NSURLErrorDomain", -999, true},    // another load took its place
        {"WebKitErrorDomain", 102, true},    // handed to a download
        {"NSURLErrorDomain", -1004, false},  // the node refused the connection
        {"NSURLErrorDomain", -1001, false},  // timed out
        {"WebKitErrorDomain", 101, false},   // a URL WebKit cannot show
        {"NSPOSIXErrorDomain", 102, false},
    };
    for (const auto& c : cases) EXPECT_EQ(webkit_load_was_replaced(c.domain, c.code), c.replaced) << c.domain << c.code;
}

// The node is started only when the user asks from the unreachable page: a
// failed reload of the node's own page (after the user stopped the node
// from it) only shows the unreachable page, and one request starts one
// start, not every later failure.
TEST(try_again_watch, only_a_request_from_the_unreachable_page_asks_for_the_node) {
    using nav = try_again_watch::navigation;
    const auto shown = [](try_again_watch& w) {
        w.unreachable_page_loading();
        w.navigation_begins(nav::other);  // the page's own load
        w.committed();
    };
    {
        SCOPED_TRACE("the node's page reloaded, then Try again on the unreachable page");
        try_again_watch w;
        w.navigation_begins(nav::other);
        w.committed();  // the node's page
        w.navigation_begins(nav::reload);
        EXPECT_FALSE(w.load_failed()) << "a reload of the node's page starts nothing";
        shown(w);
        w.navigation_begins(nav::link);
        EXPECT_TRUE(w.load_failed());
        EXPECT_FALSE(w.load_failed()) << "one request, one start";
    }
    {
        SCOPED_TRACE("Reload on the unreachable page");
        try_again_watch w;
        shown(w);
        w.navigation_begins(nav::reload);
        EXPECT_TRUE(w.load_failed());
    }
    {
        SCOPED_TRACE("Try again, and the node answered");
        try_again_watch w;
        shown(w);
        w.navigation_begins(nav::link);
        w.committed();  // the node's page came
        w.navigation_begins(nav::other);
        EXPECT_FALSE(w.load_failed()) << "its later failure is not a request";
    }
    {
        SCOPED_TRACE("the node's page replaces the page saying it is being started before that commits");
        try_again_watch w;
        w.unreachable_page_loading();
        w.page_loading();
        w.navigation_begins(nav::other);
        w.committed();  // the node's page, not the unreachable one
        w.navigation_begins(nav::link);
        EXPECT_FALSE(w.load_failed()) << "a link on the node's page is no request for the node";
    }
    {
        SCOPED_TRACE("the window's own load after a start");
        try_again_watch w;
        shown(w);
        w.navigation_begins(nav::other);
        EXPECT_FALSE(w.load_failed());
    }
}

// A page that brings its process down every time is not loaded for ever.
TEST(page_process_watch, loads_again_once_then_stops_when_it_ends_again_soon) {
    using clock = std::chrono::steady_clock;
    using next = page_process_watch::next;
    page_process_watch watch;
    const auto t = clock::now();
    EXPECT_EQ(watch.ended(t), next::load_again);
    EXPECT_EQ(watch.ended(t + std::chrono::seconds(2)), next::show_what_happened);
    // A day later is a new crash, not the same one again.
    EXPECT_EQ(watch.ended(t + std::chrono::hours(24)), next::load_again);
    EXPECT_EQ(page_process_notice("crashed or was killed", next::load_again),
              "the page's web process crashed or was killed; loading the control page again");
}
