#include "web_view/failure_page.h"

#include <algorithm>

#include "base/text.h"

namespace vantle::web_view {
namespace {

std::string_view tokens_of(std::span<const embedded_page> pages) {
    const auto tokens = std::ranges::find(pages, std::string_view("/tokens.css"), &embedded_page::path);
    if (tokens == pages.end()) return {};
    return {reinterpret_cast<const char*>(tokens->bytes.data()), tokens->bytes.size()};
}

// Scheme, host and port: everything before the path.
std::string_view origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto path = url.find_first_of("/?#", scheme_end + 3);
    return url.substr(0, path);
}

// The wait as a bar: filled as far as the wait has gone, and filling
// itself at the wait's pace until its end, without a script.
std::string wait_bar(const unreachable_page::wait_shown& wait) {
    using namespace std::chrono;
    const auto limit = std::max(wait.limit, milliseconds(1));
    const auto passed = std::clamp(wait.passed, milliseconds(0), limit);
    const long long percent = passed.count() * 100 / limit.count();
    const long long left_ms = (limit - passed).count();
    const auto whole_seconds = [](milliseconds m) { return std::to_string(duration_cast<seconds>(m).count()); };
    return "<div class=\"wait\" role=\"progressbar\" aria-label=\"The wait for the node\" aria-valuemin=\"0\" "
           "aria-valuemax=\"" +
           whole_seconds(limit) + "\" aria-valuenow=\"" + whole_seconds(passed) +
           "\"><div style=\"width:" + std::to_string(percent) + "%;animation-duration:" + std::to_string(left_ms) +
           "ms\"></div></div>\n";
}

}  // namespace

std::string unreachable_page_html(const unreachable_page& page, std::string_view what_happened,
                                  std::span<const embedded_page> built_in_pages, page_failure why) {
    std::string tokens(tokens_of(built_in_pages));
    // Inlined in a style element, the stylesheet must not be able to end it.
    for (std::size_t at; (at = tokens.find("</")) != std::string::npos;) tokens.replace(at, 2, "<\\/");
    const std::string headline = !page.headline.empty()                  ? page.headline
                                 : why == page_failure::load_failed      ? "The vantle node is not answering"
                                 : why == page_failure::waiting_for_node ? "Starting the vantle node"
                                                                         : "The page could not be shown";
    std::string html =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        // No script, nothing fetched: the page needs nothing but its own style.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n"
        "<title>" +
        headline + "</title>\n<style>\n" + tokens +
        "\nhtml{background:var(--bg);color:var(--text)}"
        "body{margin:0;font-family:var(--font-sans);line-height:1.5}"
        "main{max-width:var(--measure);margin:0 auto;padding:calc(var(--step)*16) calc(var(--step)*6)}"
        "h1{font-size:1.25rem;font-weight:600;margin:0 0 var(--gap-row)}"
        "p{margin:0 0 var(--gap-row)}"
        ".detail{font-family:var(--font-mono);font-size:var(--mono-size);letter-spacing:var(--mono-track);"
        "color:var(--text-muted)}"
        "a{color:var(--accent)}"
        ".wait{height:calc(var(--step)*1.5);margin:0 0 var(--gap-row);border-radius:var(--step);"
        "background:var(--rule);overflow:hidden}"
        ".wait>div{height:100%;background:var(--accent);animation-name:fill;animation-timing-function:linear;"
        "animation-fill-mode:forwards}"
        "@keyframes fill{to{width:100%}}\n</style></head>\n<body><main>\n<h1>" +
        html_escaped(headline) + "</h1>\n";
    switch (why) {
        case page_failure::load_failed:
            html += "<p>Nothing answers at <span class=\"detail\">" + html_escaped(page.address) +
                    "</span>, where the vantle node serves this window\u2019s page.</p>\n<p>" +
                    html_escaped(page.what_this_start_did) + "</p>\n<p>" + html_escaped(page.what_to_do) + "</p>\n";
            break;
        case page_failure::waiting_for_node:
            html += "<p>Nothing answered at <span class=\"detail\">" + html_escaped(page.address) + "</span>. " +
                    html_escaped(page.what_this_start_did) + "</p>\n<p>" + html_escaped(page.what_to_do) + "</p>\n";
            if (page.waiting) html += wait_bar(*page.waiting);
            break;
        case page_failure::engine_ended_twice:
            html += "<p>The web engine\u2019s process for the page at <span class=\"detail\">" +
                    html_escaped(page.address) +
                    "</span> ended twice within a short time, so the window did not load the page a third time on "
                    "its own.</p>\n";
            break;
    }
    if (why != page_failure::waiting_for_node)
        html += "<p><a href=\"" + html_escaped(page.url) + "\">Try again</a></p>\n";
    if (!what_happened.empty()) html += "<p class=\"detail\">" + html_escaped(what_happened) + "</p>\n";
    html += "</main></body></html>\n";
    return html;
}

std::string page_process_notice(std::string_view why, page_process_watch::next next) {
    const std::string what = "the page's web process " + std::string(why);
    return next == page_process_watch::next::load_again
               ? what + "; loading the control page again"
               : what + " again soon after; showing what happened instead of loading the page once more";
}

bool webkit_load_was_replaced(std::string_view error_domain, long code) {
    return (error_domain == "NSURLErrorDomain" && code == -999) || (error_domain == "WebKitErrorDomain" && code == 102);
}

bool is_same_origin(std::string_view failing_url, std::string_view url) {
    const auto origin = origin_of(url);
    return !origin.empty() && origin_of(failing_url) == origin;
}

std::optional<std::string> unreachable_page_address(const failed_load& load, std::string_view control_url) {
    if (load.replaced) return std::nullopt;
    // The error knows which page failed; the view's URL is only a guess.
    const std::string_view failed = !load.failing_url.empty() ? load.failing_url : load.view_url;
    if (!is_same_origin(failed, control_url)) return std::nullopt;
    return std::string(failed);
}

}  // namespace vantle::web_view
