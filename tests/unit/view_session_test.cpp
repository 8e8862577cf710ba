// One view's story, as both engines tell it: what the engine is asked to
// do, and what the user is told, for each sequence of events an engine can
// report. The engine here is a recorder; the real ones only translate.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/manifest_context.h"
#include "web_view/view_session.h"

namespace vantle::web_view {
namespace {

using namespace std::chrono_literals;

constexpr const char* control_url = "http://127.0.0.1:7070";

struct recorded {
    std::vector<std::string> calls;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::vector<std::function<void()>> page_scripts;
    std::vector<std::function<void(std::string_view)>> desktop_answers;
    bool dialog_in_view = false;
};

std::string title_of(const std::string& html) {
    const auto begin = html.find("<title>") + 7;
    return html.substr(begin, html.find("</title>") - begin);
}

std::string said_of(const std::string& html) {
    // The first sentence of what the start did, enough to tell pages apart.
    const auto at = html.find("Marker ");
    return at == std::string::npos ? "" : " [" + html.substr(at, 8) + "]";
}

class recording_engine final : public view_engine {
public:
    explicit recording_engine(std::shared_ptr<recorded> to) : to_(std::move(to)) {}
    void load(const std::string& url) override { to_->calls.push_back("load " + url); }
    void show_html(const std::string& html, const std::string& address) override {
        to_->calls.push_back("show " + address + " | " + title_of(html) + said_of(html));
    }
    void open_on_desktop(const std::string& url, std::function<void(std::string_view)> failed) override {
        to_->calls.push_back("desktop " + url);
        to_->desktop_answers.push_back(std::move(failed));
    }
    void run_after_page_scripts(std::function<void()> done) override {
        to_->calls.push_back("page scripts");
        to_->page_scripts.push_back(std::move(done));
    }
    bool answer_dialog_in_view() override {
        if (!std::exchange(to_->dialog_in_view, false)) return false;
        to_->calls.push_back("answer dialog");
        return true;
    }
    void reveal() override { to_->calls.push_back("reveal"); }
    void after(std::chrono::milliseconds delay, std::function<void()> step) override {
        to_->timers.emplace_back(delay, std::move(step));
    }

private:
    std::shared_ptr<recorded> to_;
};

unreachable_page page_saying(const char* marker) {
    return {.address = "127.0.0.1:7070", .url = control_url, .what_this_start_did = std::string("Marker ") + marker};
}

// A session over the recorder, with what it tells the window counted.
struct view {
    std::shared_ptr<recorded> engine = std::make_shared<recorded>();
    std::vector<std::string> notices;
    int try_again_asked = 0;
    int settled = 0;
    std::shared_ptr<view_session> session;

    explicit view(bool starting = false) {
        static const auto context = make_application_context();
        session = view_session::make(std::make_unique<recording_engine>(engine),
                                     {.url = control_url,
                                      .starting_page = starting ? std::optional(page_saying("S")) : std::nullopt,
                                      .unreachable = page_saying("U"),
                                      .settled = [this] { ++settled; },
                                      .notice = [this](std::string_view words) { notices.emplace_back(words); },
                                      .try_again = [this] { ++try_again_asked; }},
                                     context->pages);
        session->begin();
    }

    // Runs the timers due within `up_to` of now, in order, once each.
    void run_timers(std::chrono::milliseconds up_to = 0ms) {
        auto due = std::move(engine->timers);
        engine->timers.clear();
        for (auto& [delay, step] : due) {
            if (delay <= up_to)
                step();
            else
                engine->timers.emplace_back(delay, std::move(step));
        }
    }
    std::vector<std::string> take_calls() { return std::exchange(engine->calls, {}); }
};

const failed_load refused{.view_url = "", .failing_url = "http://127.0.0.1:7070/"};

using strings = std::vector<std::string>;
const std::string load_control = std::string("load ") + control_url;
const std::string show_not_answering = std::string("show ") + control_url + " | The vantle node is not answering";
const std::string show_starting = std::string("show ") + control_url + " | Starting the vantle node";

// Each row: the events an engine reports, in order, and what the session
// then had the engine do and the user told. A fault here is a window left
// blank or on the engine's bare error page, a node started that nobody
// asked for, a page reloaded for ever, or an ending held by a page.
TEST(view_session, answers_each_sequence_of_engine_events) {
    static const struct {
        const char* what;
        bool starting;
        std::function<void(view&)> events;
        strings calls;
        strings notices;
    } cases[] = {
        {"the first load refused: the unreachable page under the failed address", false,
         [](view& v) {
             v.session->load_started();
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             v.session->load_committed("http://127.0.0.1:7070/");
         },
         {load_control, "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker U]", "reveal"},
         {}},
        {"a load replaced by another, or handed to a download: the engine's business", false,
         [](view& v) {
             EXPECT_FALSE(v.session->load_failed({.failing_url = "http://127.0.0.1:7070/", .replaced = true}, ""));
             EXPECT_FALSE(v.session->load_failed({.failing_url = "http://example.org/"}, "no route"));
         },
         {load_control},
         {}},
        {"the page process ends after a load: loaded again, once; again soon: the page says so", false,
         [](view& v) {
             v.session->load_committed("http://127.0.0.1:7070/");
             v.session->load_finished();
             v.session->page_process_ended("crashed or was killed");
             v.session->page_process_ended("crashed or was killed");
         },
         {load_control, "reveal", load_control,
          "show http://127.0.0.1:7070 | The page could not be shown"},
         {"the page's web process crashed or was killed; loading the control page again",
          "the page's web process crashed or was killed again soon after; showing what happened instead of loading "
          "the page once more"}},
        {"the page process ends during a load: loaded again, and that load is not taken for a redirect", false,
         [](view& v) {
             v.session->load_started();
             v.session->page_process_ended("was ended");
             // A page's script moving the page, where WebKit does not say
             // what a redirect is: no load is provisional any more.
             EXPECT_FALSE(v.session->webkit_navigation_asked({.url = "https://example.org/"}));
             v.run_timers();
         },
         {load_control, load_control},
         {"the page's web process was ended; loading the control page again",
          "refused the page's move to another site without a click or key of the user's"}},
        {"Try again while the node is down: the window answers, once per request", true,
         [](view& v) {
             v.session->load_committed("http://127.0.0.1:7070/");  // the starting page
             v.session->show_unreachable(page_saying("F"), page_failure::load_failed);
             v.session->load_committed("http://127.0.0.1:7070/");
             EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/", .user_gesture = true},
                                                     navigation_kind::link));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             EXPECT_EQ(v.try_again_asked, 1);
             v.session->show_unreachable(page_saying("S2"), page_failure::node_starting);
             v.session->load_committed("http://127.0.0.1:7070/");
             // The start ends without a node: what the window said last.
             v.session->load_url(page_saying("G"));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             EXPECT_EQ(v.try_again_asked, 1);
         },
         {show_starting + " [Marker S]", "reveal", show_not_answering + " [Marker F]", show_starting + " [Marker S]",
          load_control, "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker G]"},
         {}},
        {"the node's own page fails to reload: the unreachable page, and no start", false,
         [](view& v) {
             v.session->load_committed("http://127.0.0.1:7070/");
             EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/"}, navigation_kind::reload));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
         },
         {load_control, "reveal", "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker U]"},
         {}},
        {"a page asked for during a load replaces it", false,
         [](view& v) {
             v.session->load_started();
             v.session->show_unreachable(page_saying("S"), page_failure::node_starting);
             EXPECT_FALSE(v.session->load_failed({.failing_url = "http://127.0.0.1:7070/", .replaced = true}, ""));
             v.session->load_committed("http://127.0.0.1:7070");
         },
         {load_control, show_starting + " [Marker S]", "reveal"},
         {}},
        {"two pages asked back to back before the first commits: the second shows, and stays what a failure says",
         true,
         [](view& v) {
             v.session->show_unreachable(page_saying("B"), page_failure::load_failed);
             EXPECT_FALSE(v.session->load_failed({.failing_url = "http://127.0.0.1:7070/", .replaced = true}, ""));
             v.session->load_committed("http://127.0.0.1:7070");
             v.session->load_url(page_saying("B"));
             EXPECT_TRUE(v.session->load_failed(refused, ""));
         },
         {show_starting + " [Marker S]", show_not_answering + " [Marker B]", "reveal", load_control,
          "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker B]"},
         {}},
        {"the empty page a view is made on is not its first page", false,
         [](view& v) {
             v.session->load_committed("about:blank");
             v.session->load_finished();
             EXPECT_EQ(v.settled, 0);
             v.session->load_committed("http://127.0.0.1:7070/");
             v.session->load_finished();
             v.session->load_finished();
             EXPECT_EQ(v.settled, 1);
         },
         {load_control, "reveal"},
         {}},
        {"the empty page commits after the starting page was asked for: Reload there still asks for the node", true,
         [](view& v) {
             v.session->load_committed("about:blank");
             v.session->load_committed("http://127.0.0.1:7070/");
             EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/"}, navigation_kind::reload));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             EXPECT_EQ(v.try_again_asked, 1);
         },
         {show_starting + " [Marker S]", "reveal"},
         {}},
        {"a first page that never loads is shown and settled at the limit, once", false,
         [](view& v) {
             v.run_timers(view_session::settle_limit);
             v.session->load_committed("http://127.0.0.1:7070/");
             v.session->load_finished();
             EXPECT_EQ(v.settled, 1);
         },
         {load_control, "reveal"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view v(c.starting);
        c.events(v);
        EXPECT_EQ(v.take_calls(), c.calls);
        EXPECT_EQ(v.notices, c.notices);
    }
}

// Where navigations go, carried out once the engine has had its answer. A
// fault here is a link lost without a word, a page's own window opened, or
// a view taken down that still loads.
TEST(view_session, carries_out_navigations_after_the_engine_is_answered) {
    view v;
    v.take_calls();
    EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/peers", .user_gesture = true},
                                            navigation_kind::link));
    EXPECT_TRUE(v.session->navigation_asked({.url = "https://example.org/embed", .subframe = true},
                                            navigation_kind::other));
    EXPECT_FALSE(v.session->navigation_asked({.url = "https://example.org/", .user_gesture = true},
                                             navigation_kind::link));
    EXPECT_FALSE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/log", .new_window = true,
                                              .user_gesture = true},
                                             navigation_kind::link));
    EXPECT_FALSE(v.session->navigation_asked({.url = "https://example.org/", .new_window = true},
                                             navigation_kind::other));
    EXPECT_FALSE(v.session->navigation_asked({.url = "ssh://host", .user_gesture = true}, navigation_kind::link));
    EXPECT_TRUE(v.take_calls().empty()) << "nothing is carried out inside the engine's question";
    v.run_timers();
    EXPECT_EQ(v.take_calls(), (strings{"desktop https://example.org/", "load http://127.0.0.1:7070/log"}));
    EXPECT_EQ(v.notices, (strings{"refused a window the page opened on its own, without a click or key of the user's",
                                  "refused the page's link to a ssh: address, which neither the window nor the "
                                  "desktop's browser or mail program opens"}));

    v.notices.clear();
    v.engine->desktop_answers.at(0)("No application is registered as handling this file");
    EXPECT_EQ(v.notices,
              strings{"the desktop could not open the page's https: link: No application is registered as handling "
                      "this file"});

    // The view goes before what it was asked is carried out.
    EXPECT_FALSE(v.session->navigation_asked({.url = "https://example.org/x", .user_gesture = true},
                                             navigation_kind::link));
    v.session.reset();
    v.run_timers();
    EXPECT_TRUE(v.take_calls().empty());
}

// The page's turn at the ending: an open dialog answered as Cancel, the
// ending held until the page has acted on it or a second has passed, once.
TEST(view_session, the_ending_answers_a_dialog_and_lets_the_page_act_once) {
    for (const bool page_answers : {true, false}) {
        SCOPED_TRACE(page_answers ? "the page answers" : "the page never answers");
        view v;
        v.take_calls();
        EXPECT_TRUE(v.session->dialog_shown());
        v.engine->dialog_in_view = true;
        v.session->ending_begins();
        EXPECT_TRUE(v.session->page_answer_unseen());
        int ended = 0;
        v.session->let_page_act([&ended] { ++ended; });
        EXPECT_FALSE(v.session->page_answer_unseen());
        EXPECT_EQ(v.take_calls(), (strings{"answer dialog", "page scripts"}));
        if (page_answers) v.engine->page_scripts.at(0)();
        EXPECT_EQ(ended, page_answers ? 1 : 0);
        // The limit holds nothing of the view: it carries the ending on
        // also once the view has gone.
        v.session.reset();
        v.run_timers(view_session::page_turn_limit);
        EXPECT_EQ(ended, 1);
    }
    view v;
    v.session->ending_begins();
    EXPECT_FALSE(v.session->page_answer_unseen()) << "no dialog, nothing to wait for";
    EXPECT_FALSE(v.session->dialog_shown()) << "a dialog after the ending began is answered unseen";
}

// What WKWebView says, with what the session knows filled in: whether a
// load is provisional, and when the user last did something.
TEST(view_session, fills_in_what_webkit_does_not_say) {
    view v;
    v.session->load_started();
    // A redirect of the shell's own load, where WebKit does not say.
    EXPECT_TRUE(v.session->webkit_navigation_asked({.url = "http://localhost:7070/"}));
    v.session->load_committed("http://localhost:7070/");
    EXPECT_FALSE(v.session->webkit_navigation_asked({.url = "http://example.org/"}));
    // The application's own menus are no gesture of the page's.
    v.session->user_input_seen(user_input::application_menu_choice);
    EXPECT_FALSE(v.session->webkit_navigation_asked({.url = "http://example.org/app-menu", .new_window = true}));
    v.session->user_input_seen(user_input::context_menu_choice);
    EXPECT_FALSE(v.session->webkit_navigation_asked({.url = "http://example.org/", .new_window = true}));
    v.session->user_input_seen(user_input::click_or_key);
    EXPECT_FALSE(v.session->webkit_navigation_asked(
        {.url = "https://example.org/docs", .action = webkit_action::link_activated, .webkit_redirect = false}));
    v.run_timers();
    EXPECT_EQ(v.take_calls(), (strings{load_control, "reveal", "desktop http://example.org/",
                                       "desktop https://example.org/docs"}));
    EXPECT_EQ(v.notices, (strings{"refused the page's move to another site without a click or key of the user's",
                                  "refused a window the page opened on its own, without a click or key of the user's"}));
}

}  // namespace
}  // namespace vantle::web_view
