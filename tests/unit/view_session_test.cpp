// One view's story, as both engines tell it: what the engine is asked to
// do, and what the user is told, for each sequence of events an engine can
// report. The engine here is a recorder; the real ones only translate.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/manifest_context.h"
#include "support/processes.h"
#include "web_view/view_session.h"

namespace vantle::web_view {
namespace {

using namespace std::chrono_literals;

constexpr const char* control_url = "http://127.0.0.1:7070";

struct recorded {
    std::vector<std::string> calls;
    std::vector<std::string> window;  // what the window was asked to show
    std::vector<std::function<void(std::optional<std::string>)>> save_answers;
    std::map<int, std::function<void()>> buttons;
    std::function<void()> bar_closed;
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
    void set_download_destination(int id, const std::string& path) override {
        to_->calls.push_back("destination " + std::to_string(id) + " " + path);
    }
    void cancel_download(int id) override { to_->calls.push_back("cancel " + std::to_string(id)); }
    void show_in_file_manager(const std::string& path) override { to_->calls.push_back("show in folder " + path); }
    std::optional<std::string> desktop_downloads_folder() override { return downloads_folder; }

    std::optional<std::string> downloads_folder;

private:
    std::shared_ptr<recorded> to_;
};

class recording_window final : public view_window {
public:
    explicit recording_window(std::shared_ptr<recorded> to) : to_(std::move(to)) {}
    void say_in_bar(const std::string& sentence, std::chrono::milliseconds, std::function<void()> closed) override {
        to_->window.push_back("bar: " + sentence);
        to_->bar_closed = std::move(closed);
    }
    void ask_where_to_save(const std::string& folder, const std::string& name,
                           std::function<void(std::optional<std::string>)> chosen) override {
        to_->window.push_back("save? " + folder + " " + name);
        to_->save_answers.push_back(std::move(chosen));
    }
    void show_download(int id, const std::string& sentence, download_button button,
                       std::function<void()> act) override {
        static const char* const names[] = {"[Cancel]", "[Show in Folder]", "[]"};
        to_->window.push_back(std::to_string(id) + ": " + sentence + " " + names[static_cast<int>(button)]);
        to_->buttons[id] = std::move(act);
    }
    void hide_download(int id) override { to_->window.push_back("hide " + std::to_string(id)); }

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

    explicit view(bool starting = false, std::optional<std::string> downloads_folder = std::nullopt) {
        static const auto context = make_application_context();
        auto recorder = std::make_unique<recording_engine>(engine);
        recorder->downloads_folder = std::move(downloads_folder);
        session = view_session::make(std::move(recorder),
                                     {.url = control_url,
                                      .starting_page = starting ? std::optional(page_saying("S")) : std::nullopt,
                                      .unreachable = page_saying("U"),
                                      .settled = [this] { ++settled; },
                                      .notice = [this](std::string_view words) { notices.emplace_back(words); },
                                      .window = std::make_shared<recording_window>(engine),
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
        {"the first load refused: the unreachable page under the failed address",
         false,
         [](view& v) {
             v.session->load_started();
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             v.session->load_committed("http://127.0.0.1:7070/");
         },
         {load_control, "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker U]", "reveal"},
         {}},
        {"a load replaced by another, or handed to a download: the engine's business",
         false,
         [](view& v) {
             EXPECT_FALSE(v.session->load_failed({.failing_url = "http://127.0.0.1:7070/", .replaced = true}, ""));
             EXPECT_FALSE(v.session->load_failed({.failing_url = "http://example.org/"}, "no route"));
         },
         {load_control},
         {}},
        {"the page process ends after a load: loaded again, once; again soon: the page says so",
         false,
         [](view& v) {
             v.session->load_committed("http://127.0.0.1:7070/");
             v.session->load_finished();
             v.session->page_process_ended("crashed or was killed");
             v.session->page_process_ended("crashed or was killed");
         },
         {load_control, "reveal", load_control, "show http://127.0.0.1:7070 | The page could not be shown"},
         {"the page's web process crashed or was killed; loading the control page again",
          "the page's web process crashed or was killed again soon after; showing what happened instead of loading "
          "the page once more"}},
        {"the page process ends during a load: loaded again, and that load is not taken for a redirect",
         false,
         [](view& v) {
             v.session->load_started();
             v.session->page_process_ended("was ended");
             // A page's script moving the page, where WebKit does not say
             // what a redirect is: no load is provisional any more.
             EXPECT_EQ(v.session->webkit_navigation_asked({.url = "https://example.org/"}),
                       view_session::webkit_answer::cancel);
             v.run_timers();
         },
         {load_control, load_control},
         {"the page's web process was ended; loading the control page again",
          "refused the page's move to another site without a click or key of the user's"}},
        {"Try again while the node is down: the window answers, once per request",
         true,
         [](view& v) {
             v.session->load_committed("http://127.0.0.1:7070/");  // the starting page
             v.session->show_unreachable(page_saying("F"), page_failure::load_failed);
             v.session->load_committed("http://127.0.0.1:7070/");
             EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/", .user_gesture = true},
                                                     navigation_kind::link));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             EXPECT_EQ(v.try_again_asked, 1);
             v.session->show_unreachable(page_saying("S2"), page_failure::waiting_for_node);
             v.session->load_committed("http://127.0.0.1:7070/");
             // The start ends without a node: what the window said last.
             v.session->load_url(page_saying("G"));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             EXPECT_EQ(v.try_again_asked, 1);
         },
         {show_starting + " [Marker S]", "reveal", show_not_answering + " [Marker F]", show_starting + " [Marker S]",
          load_control, "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker G]"},
         {}},
        {"the node's own page fails to reload: the unreachable page, and no start",
         false,
         [](view& v) {
             v.session->load_committed("http://127.0.0.1:7070/");
             EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/"}, navigation_kind::reload));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
         },
         {load_control, "reveal", "show http://127.0.0.1:7070/ | The vantle node is not answering [Marker U]"},
         {}},
        {"a page asked for during a load replaces it",
         false,
         [](view& v) {
             v.session->load_started();
             v.session->show_unreachable(page_saying("S"), page_failure::waiting_for_node);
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
        {"the empty page a view is made on is not its first page",
         false,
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
        {"the empty page commits after the starting page was asked for: Reload there still asks for the node",
         true,
         [](view& v) {
             v.session->load_committed("about:blank");
             v.session->load_committed("http://127.0.0.1:7070/");
             EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/"}, navigation_kind::reload));
             EXPECT_TRUE(v.session->load_failed(refused, "Connection refused"));
             EXPECT_EQ(v.try_again_asked, 1);
         },
         {show_starting + " [Marker S]", "reveal"},
         {}},
        {"a first page that never loads is shown and settled at the limit, once",
         false,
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
    EXPECT_TRUE(
        v.session->navigation_asked({.url = "https://example.org/embed", .subframe = true}, navigation_kind::other));
    EXPECT_FALSE(
        v.session->navigation_asked({.url = "https://example.org/", .user_gesture = true}, navigation_kind::link));
    EXPECT_FALSE(v.session->navigation_asked(
        {.url = "http://127.0.0.1:7070/log", .new_window = true, .user_gesture = true}, navigation_kind::link));
    EXPECT_FALSE(
        v.session->navigation_asked({.url = "https://example.org/", .new_window = true}, navigation_kind::other));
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
    EXPECT_FALSE(
        v.session->navigation_asked({.url = "https://example.org/x", .user_gesture = true}, navigation_kind::link));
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
    using answer = view_session::webkit_answer;
    EXPECT_EQ(v.session->webkit_navigation_asked({.url = "http://localhost:7070/"}), answer::allow);
    v.session->load_committed("http://localhost:7070/");
    EXPECT_EQ(v.session->webkit_navigation_asked({.url = "http://example.org/"}), answer::cancel);
    // The application's own menus are no gesture of the page's.
    v.session->user_input_seen(user_input::application_menu_choice);
    EXPECT_EQ(v.session->webkit_navigation_asked({.url = "http://example.org/app-menu", .new_window = true}),
              answer::cancel);
    v.session->user_input_seen(user_input::context_menu_choice);
    EXPECT_EQ(v.session->webkit_navigation_asked({.url = "http://example.org/", .new_window = true}), answer::cancel);
    v.session->user_input_seen(user_input::click_or_key);
    EXPECT_EQ(
        v.session->webkit_navigation_asked(
            {.url = "https://example.org/docs", .action = webkit_action::link_activated, .webkit_redirect = false}),
        answer::cancel);
    v.run_timers();
    EXPECT_EQ(v.take_calls(),
              (strings{load_control, "reveal", "desktop http://example.org/", "desktop https://example.org/docs"}));
    EXPECT_EQ(v.notices,
              (strings{"refused the page's move to another site without a click or key of the user's",
                       "refused a window the page opened on its own, without a click or key of the user's"}));
}

}  // namespace
}  // namespace vantle::web_view

namespace vantle::web_view {
namespace {

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the engine does once it has a destination: writes the data there.
void engine_writes(const std::string& call, const std::string& bytes) {
    const auto path = call.substr(call.find(' ', std::string("destination ").size()) + 1);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* export_url = "http://127.0.0.1:7070/file/export";

// A file the user asked for is saved where the user chose, whole or not at
// all; one nobody asked for is refused and said. A fault here writes the
// disk for a page on its own, leaves a partial file behind, or drops the
// user's file without a word.
TEST(view_session, a_download_the_user_asked_for_is_saved_whole_where_chosen) {
    const auto folder = testing::make_temp_dir();
    view v(false, folder.string());
    v.take_calls();
    // A clicked link whose answer is an attachment.
    EXPECT_TRUE(v.session->navigation_asked({.url = export_url, .user_gesture = true}, navigation_kind::link));
    EXPECT_EQ(v.session->response_asked({.url = export_url, .content_disposition = "attachment"}),
              response_answer::download);
    EXPECT_TRUE(v.session->download_started(1, export_url));
    v.session->download_destination_asked(1, "../node/export.json");
    ASSERT_EQ(v.engine->window, strings{"save? " + folder.string() + " _node_export.json"});
    v.engine->save_answers.at(0)((folder / "export.json").string());
    const auto calls = v.take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("destination 1 " + folder.string() + "/.export.json.", 0), 0u) << calls[0];
    engine_writes(calls[0], "the node's bytes");
    EXPECT_EQ(files_in(folder).size(), 1u);
    EXPECT_EQ(files_in(folder)[0].rfind(".export.json.", 0), 0u) << "the data waits under a hidden name";
    v.session->download_progress(1, 16, 16);
    v.session->download_finished(1);
    EXPECT_EQ(files_in(folder), strings{"export.json"});
    EXPECT_EQ(read_whole(folder / "export.json"), "the node's bytes");
    EXPECT_EQ(v.engine->window.back(), "1: Saved export.json [Show in Folder]") << "short: no progress shown";
    v.engine->buttons.at(1)();
    EXPECT_EQ(v.take_calls(), strings{"show in folder " + (folder / "export.json").string()});
    v.run_timers(std::chrono::seconds(20));
    EXPECT_EQ(v.engine->window.back(), "hide 1");
    EXPECT_TRUE(v.notices.empty());
}

TEST(view_session, a_download_nobody_asked_for_is_refused_and_said) {
    static const struct {
        const char* what;
        std::function<bool(view&)> asked;  // true: the session let it go on
    } cases[] = {
        {"a navigation to an attachment without a click",
         [](view& v) {
             EXPECT_TRUE(v.session->navigation_asked({.url = export_url}, navigation_kind::other));
             return v.session->response_asked({.url = export_url, .content_disposition = "attachment"}) !=
                    response_answer::refuse;
         }},
        {"a script's click on a link with a download name",
         [](view& v) {
             EXPECT_TRUE(v.session->navigation_asked({.url = export_url}, navigation_kind::link));
             return v.session->download_started(7, export_url);
         }},
        {"a download nothing led to", [](view& v) { return v.session->download_started(7, export_url); }},
        {"a second file on one click",
         [](view& v) {
             EXPECT_TRUE(v.session->navigation_asked({.url = export_url, .user_gesture = true}, navigation_kind::link));
             EXPECT_TRUE(v.session->download_started(6, export_url));
             return v.session->download_started(7, export_url);
         }},
        {"WebKit's download attribute without a click",
         [](view& v) {
             return v.session->webkit_navigation_asked({.url = export_url, .action = webkit_action::link_activated},
                                                       true) != view_session::webkit_answer::cancel;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view v;
        EXPECT_FALSE(c.asked(v));
        EXPECT_EQ(v.notices, strings{"refused a download the page started without a click or key of the user's"});
        EXPECT_EQ(v.engine->window, strings{"bar: Download refused: the page started it without a click of yours."});
    }
}

// Cancel in the dialog, Cancel on the line, the node going away, a quit:
// nothing is left anywhere, and only a failure is said as one.
TEST(view_session, a_download_that_does_not_finish_leaves_nothing) {
    enum class end { dialog_cancelled, user_stopped, user_stopped_as_it_finished, node_gone, quit, view_gone };
    static const struct {
        const char* what;
        end how;
        const char* line;  // the download's last line, if any
        strings notices;
    } cases[] = {
        {"Cancel in the Save dialog", end::dialog_cancelled, nullptr, {}},
        {"Cancel on the download's line", end::user_stopped, "1: Stopped saving backup.tar; nothing was kept []", {}},
        {"Cancel on the line as the download finishes",
         end::user_stopped_as_it_finished,
         "1: Stopped saving backup.tar; nothing was kept []",
         {}},
        {"the node goes away",
         end::node_gone,
         "1: Could not save backup.tar: Connection terminated []",
         {"could not save a download: Connection terminated"}},
        {"a quit", end::quit, nullptr, {}},
        {"the view goes", end::view_gone, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = testing::make_temp_dir();
        auto v = std::make_unique<view>(false, folder.string());
        v->take_calls();
        EXPECT_TRUE(v->session->navigation_asked({.url = "http://127.0.0.1:7070/file/slow", .user_gesture = true},
                                                 navigation_kind::link));
        EXPECT_EQ(v->session->response_asked({.url = "http://127.0.0.1:7070/file/slow", .engine_can_show = false}),
                  response_answer::download);
        EXPECT_TRUE(v->session->download_started(1, "http://127.0.0.1:7070/file/slow"));
        v->session->download_destination_asked(1, "backup.tar");
        if (c.how == end::dialog_cancelled) {
            v->engine->save_answers.at(0)(std::nullopt);
            EXPECT_EQ(v->take_calls(), strings{"cancel 1"});
            v->session->download_failed(1, "cancelled");
        } else {
            v->engine->save_answers.at(0)((folder / "backup.tar").string());
            engine_writes(v->take_calls().at(0), "half of it");
            switch (c.how) {
                case end::user_stopped:
                case end::user_stopped_as_it_finished:
                    v->engine->buttons.clear();
                    // The line shows once the download has lasted a while.
                    std::this_thread::sleep_for(progress_shown_after + std::chrono::milliseconds(50));
                    v->session->download_progress(1, 5, 10);
                    EXPECT_EQ(v->engine->window.back(), "1: Saving backup.tar: 50% of 10 bytes [Cancel]");
                    v->engine->buttons.at(1)();
                    EXPECT_EQ(v->take_calls(), strings{"cancel 1"});
                    if (c.how == end::user_stopped_as_it_finished) v->session->download_finished(1);
                    v->session->download_failed(1, "cancelled");
                    break;
                case end::node_gone:
                    v->session->download_failed(1, "Connection terminated");
                    break;
                case end::quit:
                    v->session->ending_begins();
                    EXPECT_EQ(v->take_calls(), strings{"cancel 1"});
                    EXPECT_TRUE(files_in(folder).empty()) << "gone before the shell ends";
                    v->session->download_destination_asked(1, "late.tar");
                    EXPECT_EQ(v->engine->save_answers.size(), 1u) << "no question once the shell ends";
                    v->session->download_failed(1, "cancelled");
                    break;
                case end::view_gone:
                    v->session.reset();
                    break;
                default:
                    break;
            }
        }
        EXPECT_TRUE(files_in(folder).empty()) << files_in(folder).front();
        if (v->session) {
            EXPECT_EQ(v->notices, c.notices);
            if (c.line) {
                EXPECT_EQ(v->engine->window.back(), c.line);
            }
        }
    }
}

// WebKit's link to save (a download attribute) saves on the user's click,
// also where it names a new window, and nothing anywhere else.
TEST(view_session, a_link_to_save_saves_on_a_click_whatever_window_it_names) {
    view v;
    v.session->user_input_seen(user_input::click_or_key);
    for (const bool new_window : {false, true}) {
        EXPECT_EQ(v.session->webkit_navigation_asked({.url = export_url,
                                                      .action = webkit_action::link_activated,
                                                      .new_window = new_window,
                                                      .main_frame = !new_window},
                                                     true),
                  view_session::webkit_answer::download);
        EXPECT_TRUE(v.session->download_started(new_window ? 2 : 1, export_url));
    }
    EXPECT_EQ(v.session->webkit_navigation_asked({.url = "file:///etc/passwd", .action = webkit_action::link_activated},
                                                 true),
              view_session::webkit_answer::cancel);
    v.run_timers();
    EXPECT_TRUE(v.take_calls().size() == 1) << "nothing loads in the window";
}

// A page the engine ended for its memory is loaded again, and the bar says
// why in the user's words.
TEST(view_session, a_page_over_its_memory_limit_is_loaded_again_and_said) {
    view v;
    v.take_calls();
    v.session->page_process_ended("went over its memory limit", view_session::page_end::over_memory_limit);
    EXPECT_EQ(v.take_calls(), strings{load_control});
    EXPECT_EQ(v.engine->window, strings{"bar: The page used too much memory and was loaded again."});
    EXPECT_EQ(v.notices, strings{"the page's web process went over its memory limit; loading the control page again"});
}

// A choice in the view's context menu ("Download Linked File") saves what
// it names, once; a leave the session gave for a download that never
// began lapses with the page's next navigation.
TEST(view_session, the_context_menus_download_saves_and_an_unused_leave_lapses) {
    view v;
    v.session->user_input_seen(user_input::context_menu_choice);
    EXPECT_TRUE(v.session->download_started(1, "http://127.0.0.1:7070/peers.csv"));
    EXPECT_FALSE(v.session->download_started(2, "http://127.0.0.1:7070/peers.csv")) << "one choice, one file";

    EXPECT_TRUE(v.session->navigation_asked({.url = export_url, .user_gesture = true}, navigation_kind::link));
    EXPECT_EQ(v.session->response_asked({.url = export_url, .content_disposition = "attachment"}),
              response_answer::download);
    EXPECT_TRUE(v.session->navigation_asked({.url = "http://127.0.0.1:7070/"}, navigation_kind::other));
    EXPECT_FALSE(v.session->download_started(3, export_url)) << "the leave lapsed with the page's next load";

    // Which menus count: only the view's own, in its key window, no dialog up.
    EXPECT_EQ(menu_choice_kind(false, true, false), user_input::context_menu_choice);
    EXPECT_EQ(menu_choice_kind(true, true, false), user_input::application_menu_choice) << "the menu bar";
    EXPECT_EQ(menu_choice_kind(false, false, false), user_input::application_menu_choice) << "another window";
    EXPECT_EQ(menu_choice_kind(false, true, true), user_input::application_menu_choice) << "a dialog's text field";
}

// A file the page builds itself is let through only to be saved; shown,
// it is refused. An engine that cannot save says so.
TEST(view_session, what_is_not_a_file_to_save_or_cannot_be_saved_is_said) {
    view v;
    const char* blob = "blob:http://127.0.0.1:7070/5d1c";
    EXPECT_TRUE(v.session->navigation_asked({.url = blob, .user_gesture = true}, navigation_kind::link));
    EXPECT_EQ(v.session->response_asked({.url = blob}), response_answer::refuse);
    EXPECT_TRUE(v.session->navigation_asked({.url = export_url, .user_gesture = true}, navigation_kind::link));
    EXPECT_EQ(v.session->response_asked({.url = export_url, .engine_can_show = false, .engine_can_download = false}),
              response_answer::refuse);
    EXPECT_EQ(v.engine->window, (strings{"bar: This window does not open blob: links.",
                                         "bar: This system cannot save the page's downloads."}));
    EXPECT_EQ(
        v.session->response_asked({.url = "http://127.0.0.1:7070/", .main_frame = false, .engine_can_show = false}),
        response_answer::show)
        << "a frame's response is the engine's business";
}

}  // namespace
}  // namespace vantle::web_view
