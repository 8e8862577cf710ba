#include "window/main_window.h"

#include <string>

#include "base/url.h"
#include "supervision/control.h"
#include "supervision/notice.h"

namespace vantle {

toolkit::unreachable_page unreachable_page_for(const node_start& start) {
    toolkit::unreachable_page page{.address = std::string(control_address), .url = std::string(control_url)};
    using step = node_start::step;
    switch (start.what) {
        case step::already_answering:
            page.what_this_start_did =
                "When this window opened, a node was already answering there, so the shell started none of its own.";
            page.what_to_do = "Start the vantle node again, then try again.";
            break;
        case step::started:
            page.what_this_start_did = "This start of the shell found vantle-node at " + start.program +
                                       " and started it" +
                                       (start.answered ? ", and it answered; it has stopped answering since."
                                                       : ", but it did not answer within 30 seconds.");
            page.what_to_do =
                "The node may still be starting, or it may have stopped. Try again in a moment; if it still does "
                "not answer, start vantle-node yourself to see what it says.";
            break;
        case step::not_found:
            page.what_this_start_did =
                "The shell looked for the vantle-node program in $VANTLE_NODE_BIN, beside the shell, in "
                "~/.local/bin and along $PATH, and found none, so no node was started.";
            page.what_to_do =
                "Install the vantle node: put the vantle-node program in ~/.local/bin or on your PATH, or set "
                "VANTLE_NODE_BIN to where it is. Then start it, or close this window and open the shell again.";
            break;
        case step::launch_failed:
            page.what_this_start_did = "The shell found vantle-node at " + start.program +
                                       " but could not start it: " + start.launch_error + ".";
            page.what_to_do =
                "Check that this file is the vantle-node program and that you may run it, then start it, or close "
                "this window and open the shell again.";
            break;
    }
    return page;
}

toolkit::outcome open_main_window(toolkit::shell& shell, const node_start& start) {
    auto url = parse_absolute_http_url(control_url);
    if (!url) return std::unexpected(toolkit::error{"control url: " + url.error()});

    toolkit::window_description description{
        .external_url = std::move(*url),
        .title = "vantle",
        .inner_size = {760, 900},
        .min_inner_size = {420, 480},
        .unreachable = unreachable_page_for(start),
        .notice = print_desktop_notice,
    };
    if (auto opened = shell.open_window(description); !opened) return opened;

    if (!start.answered)
        print_desktop_notice("node did not answer on " + std::string(control_address) + " within 30s");
    return {};
}

}  // namespace vantle
