#include "window/main_window.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/environment.h"
#include "base/url.h"
#include "supervision/control.h"
#include "supervision/notice.h"

namespace vantle {

// The node as the window shows it, one attempt at a time: the shell's own,
// and each the user asks for from the page that says the node is not
// answering ("Try again", or Reload on it). A request while one runs joins
// it. The state is the main thread's; the user's runs on a thread of its
// own and hands its reports back to the main thread.
class node_status : public std::enable_shared_from_this<node_status> {
public:
    // The toolkit lives as long as the process.
    node_status(toolkit::toolkit& toolkit, node_report first)
        : toolkit_(toolkit), last_(std::move(first)), running_(!last_.finished) {}

    // The window has opened, on the start's page or on the node's.
    void opened(bool showing_start) { showing_start_ = showing_start; }

    // The shell's own attempt reports (main thread).
    void first_reported(const node_report& so_far) {
        last_ = so_far;
        if (!so_far.finished) {
            // An answer at a later probe of the first look: the node's page
            // comes with the wait's first probe, a moment from now.
            if (showing_start_ && so_far.what != node_report::stage::already_answering)
                toolkit_.show_unreachable(starting_page_for(so_far), toolkit::page_failure::waiting_for_node);
            return;
        }
        running_ = false;
        if (showing_start_) {
            showing_start_ = false;
            if (so_far.answered)
                toolkit_.load_page(unreachable_page_for(so_far));
            else
                toolkit_.show_unreachable(unreachable_page_for(so_far), toolkit::page_failure::load_failed);
        }
    }

    void try_again() {
        showing_start_ = true;
        if (running_) {
            toolkit_.show_unreachable(starting_page_for(last_), toolkit::page_failure::waiting_for_node);
            return;
        }
        running_ = true;
        toolkit_.show_unreachable(starting_page_for({.what = node_report::stage::looking}),
                                  toolkit::page_failure::waiting_for_node);
        auto start = [self = shared_from_this(), before = last_] {
            const auto awake = self->toolkit_.hold_activity("starting the vantle node");
            const node_report done = ensure_node_running({
                .by = asked_by::user,
                .before = before,
                .reports =
                    [self](const node_report& started) {
                        self->toolkit_.post([self, started] {
                            self->last_ = started;
                            if (self->showing_start_)
                                self->toolkit_.show_unreachable(starting_page_for(started),
                                                                toolkit::page_failure::waiting_for_node);
                        });
                    },
            });
            self->toolkit_.post([self, done] { self->try_again_finished(done); });
        };
        try {
            std::thread(std::move(start)).detach();
        } catch (const std::system_error&) {
            running_ = false;
            showing_start_ = false;
            toolkit_.show_unreachable(unreachable_page_for(last_), toolkit::page_failure::load_failed);
        }
    }

private:
    void try_again_finished(const node_report& done) {
        running_ = false;
        showing_start_ = false;
        last_ = done;
        if (done.answered)
            toolkit_.load_page(unreachable_page_for(done));
        else
            toolkit_.show_unreachable(unreachable_page_for(done), toolkit::page_failure::load_failed);
    }

    toolkit::toolkit& toolkit_;
    node_report last_;
    // A start is under way: a request from the page joins it.
    bool running_ = false;
    // The window shows a start's page rather than the node's: when the
    // start ends, the window loads the node's page or says why it cannot.
    bool showing_start_ = false;
};

namespace {

toolkit::unreachable_page page_about_the_node() {
    return {.address = std::string(control_address), .url = std::string(control_url)};
}

std::string looked_everywhere() {
    return "The shell looked for the vantle-node program in $VANTLE_NODE_BIN, beside the shell, in ~/.local/bin and "
           "along $PATH, and found none, so no node was started.";
}

constexpr const char* how_to_install =
    "Install the vantle node: put the vantle-node program in ~/.local/bin or on your PATH, or set VANTLE_NODE_BIN "
    "to where it is.";

}  // namespace

toolkit::unreachable_page starting_page_for(const node_report& start) {
    toolkit::unreachable_page page = page_about_the_node();
    const std::string within = readiness_wait_in_words(start.wait_limit);
    const std::string meanwhile = " A node started meanwhile shows here as soon as it answers, within " + within + ".";
    using stage = node_report::stage;
    switch (start.what) {
        case stage::looking:
        case stage::already_answering:
            page.what_this_start_did = "The shell is looking for the vantle-node program to start it.";
            page.what_to_do = "This window shows the node's page as soon as it answers.";
            return page;
        case stage::started:
            page.what_this_start_did = "The shell found vantle-node at " + start.program + " and started it.";
            page.what_to_do = "This window shows the node's page as soon as it answers, within " + within + ".";
            break;
        case stage::not_found:
            page.headline = "Waiting for the vantle node";
            page.what_this_start_did = looked_everywhere();
            page.what_to_do = how_to_install + meanwhile;
            break;
        case stage::launch_failed:
            page.headline = "Waiting for the vantle node";
            page.what_this_start_did = "The shell found vantle-node at " + start.program +
                                       " but could not start it: " + start.launch_error + ".";
            page.what_to_do = "Check that this file is the vantle-node program and that you may run it." + meanwhile;
            break;
    }
    if (start.wait_began)
        page.waiting = toolkit::unreachable_page::wait_shown{
            .passed = std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_clock::now() - *start.wait_began),
            .limit = start.wait_limit};
    return page;
}

toolkit::unreachable_page unreachable_page_for(const node_report& start) {
    toolkit::unreachable_page page = page_about_the_node();
    const std::string within = readiness_wait_in_words(start.wait_limit);
    using stage = node_report::stage;
    switch (start.what) {
        case stage::already_answering:
            page.what_this_start_did = "A node was already answering there, so the shell started none of its own.";
            page.what_to_do =
                "Try again looks for the vantle-node program and starts it, unless a node answers by then.";
            break;
        case stage::looking:
            page.what_this_start_did = "The shell was still looking for the vantle-node program.";
            page.what_to_do =
                "Try again looks for the vantle-node program and starts it, unless a node answers by then.";
            break;
        case stage::started:
            page.what_this_start_did = "The shell found vantle-node at " + start.program + " and started it" +
                                       (start.ended_at_once ? ", but it started and ended at once."
                                        : start.answered    ? ", and it answered; it has stopped answering since."
                                                            : ", but it did not answer within " + within + ".");
            page.what_to_do =
                start.ended_at_once
                    ? "Try again starts it once more; if it ends again, start vantle-node yourself to see what it says."
                    : "Try again starts vantle-node at " + start.program +
                          " again, unless it answers by then. If it still does not answer, start vantle-node "
                          "yourself to see what it says.";
            break;
        case stage::not_found:
            page.what_this_start_did = looked_everywhere();
            page.what_to_do = std::string(how_to_install) + " Then Try again looks for it again and starts it.";
            break;
        case stage::launch_failed:
            page.what_this_start_did = "The shell found vantle-node at " + start.program +
                                       " but could not start it: " + start.launch_error + ".";
            page.what_to_do =
                "Check that this file is the vantle-node program and that you may run it. Then Try again looks "
                "for it again and starts it.";
            break;
    }
    return page;
}

outcome<void> main_window::open_main_window(toolkit::toolkit& toolkit, const node_report& so_far) {
    auto url = parse_absolute_http_url(control_url);
    if (!url) return failure("control url: " + url.error().description);

    auto status = std::make_shared<node_status>(toolkit, so_far);
    // The node answered the first probe: its page loads at once, as the
    // wait's own first probe is about to find.
    const bool node_answers = so_far.what == node_report::stage::already_answering;
    toolkit::window_description description{
        .external_url = std::move(*url),
        .title = "vantle",
        .inner_size = {760, 900},
        .min_inner_size = {420, 480},
        .unreachable = unreachable_page_for(so_far),
        .starting_page = node_answers ? std::nullopt : std::optional(starting_page_for(so_far)),
        .program_environment = users_own_values(),
        .notice = print_desktop_notice,
        .on_try_again = [status] { status->try_again(); },
    };
    if (auto opened = toolkit.open_window(description); !opened) return opened;
    status_ = std::move(status);
    status_->opened(!node_answers);
    if (so_far.finished) status_->first_reported(so_far);
    return {};
}

void main_window::node_reported(const node_report& so_far) {
    if (status_) status_->first_reported(so_far);
}

}  // namespace vantle
