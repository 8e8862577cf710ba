#include "web_view/view_session.h"

#include <utility>

namespace vantle::web_view {
namespace {

using clock = std::chrono::steady_clock;

std::optional<std::chrono::milliseconds> since(std::optional<clock::time_point> then, clock::time_point now) {
    if (!then) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - *then);
}

// Whichever comes first, the page's answer or the time limit, carries the
// ending on, once.
struct page_turn {
    std::function<void()> then;
    void finish() {
        if (then) std::exchange(then, nullptr)();
    }
};

}  // namespace

std::shared_ptr<view_session> view_session::make(std::unique_ptr<view_engine> engine, view_options options,
                                                 std::span<const embedded_page> pages) {
    return std::make_shared<view_session>(std::move(engine), std::move(options), pages);
}

view_session::view_session(std::unique_ptr<view_engine> engine, view_options options,
                           std::span<const embedded_page> pages)
    : engine_(std::move(engine)), options_(std::move(options)), pages_(pages) {}

void view_session::begin() {
    engine_->after(settle_limit, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->first_page_reached();
            self->first_page_settled();
        }
    });
    if (auto starting = std::exchange(options_.starting_page, std::nullopt))
        show_unreachable(*starting, page_failure::node_starting);
    else
        engine_->load(options_.url);
}

void view_session::say(std::string_view words) {
    if (options_.notice) options_.notice(words);
}

// The empty page a view may be made on is nobody's first page: its load
// is replaced by the first page's.
void view_session::first_page_reached() {
    first_page_reached_ = true;
    if (!std::exchange(revealed_, true)) engine_->reveal();
}

void view_session::first_page_settled() {
    if (first_page_reached_ && options_.settled) std::exchange(options_.settled, nullptr)();
}

void view_session::load_started() { load_provisional_ = true; }

void view_session::load_committed(std::string_view url) {
    load_provisional_ = false;
    // The empty page a view may be made on commits, if at all, after the
    // first page was asked for: it is no page the session put up.
    if (url == "about:blank") return;
    try_again_.committed();
    first_page_reached();
}

void view_session::load_finished() { first_page_settled(); }

bool view_session::load_failed(const failed_load& load, std::string_view engine_words) {
    load_provisional_ = false;
    // A load replaced by another is no failure of the first page's.
    if (!load.replaced) first_page_reached_ = true;
    const auto address = unreachable_page_address(load, options_.url);
    if (!address) return false;
    if (try_again_.load_failed() && options_.try_again) {
        // The window answers, with the page that says the node is being started.
        options_.try_again();
        return true;
    }
    show_page(options_.unreachable, *address, engine_words, page_failure::load_failed);
    return true;
}

void view_session::page_process_ended(std::string_view why) {
    // A load in progress ends with the process, without a word of its own.
    load_provisional_ = false;
    const auto next = page_process_.ended(clock::now());
    say(page_process_notice(why, next));
    if (next == page_process_watch::next::load_again) {
        try_again_.page_loading();
        engine_->load(options_.url);
        return;
    }
    show_page(options_.unreachable, options_.url,
              "The page's web process " + std::string(why) + " twice within a short time.",
              page_failure::engine_ended_twice);
}

bool view_session::navigation_asked(const navigation_request& request, try_again_watch::navigation kind) {
    const navigation_target goes = where_navigation_goes(request, options_.url);
    if (goes == navigation_target::window && !request.new_window) {
        if (!request.subframe) try_again_.navigation_begins(kind);
        return true;
    }
    // The engine is answered first; the request's text is the engine's.
    engine_->after(std::chrono::milliseconds(0),
                   [weak = weak_from_this(), url = std::string(request.url), kept = request, goes]() mutable {
                       kept.url = url;
                       if (const auto self = weak.lock()) self->carry_out(kept, goes);
                   });
    return false;
}

bool view_session::webkit_navigation_asked(webkit_navigation facts) {
    const auto now = clock::now();
    facts.load_provisional = load_provisional_ && facts.main_frame && !facts.new_window;
    facts.since_click_or_key = since(last_click_or_key_, now);
    facts.since_menu_choice = since(last_menu_choice_, now);
    const auto translated = translate_webkit_navigation(facts);
    return navigation_asked(translated.request, translated.kind);
}

void view_session::user_input_seen(user_input kind) {
    switch (kind) {
        case user_input::click_or_key: last_click_or_key_ = clock::now(); return;
        case user_input::context_menu_choice: last_menu_choice_ = clock::now(); return;
        case user_input::application_menu_choice: return;
    }
}

void view_session::carry_out(const navigation_request& request, navigation_target goes) {
    const std::string url(request.url);
    switch (goes) {
        case navigation_target::window:
            // A new window's page, which this window shows instead.
            try_again_.navigation_begins(try_again_watch::navigation::link);
            engine_->load(url);
            return;
        case navigation_target::desktop:
            engine_->open_on_desktop(url, [weak = weak_from_this(), scheme = scheme_of(url)](std::string_view why) {
                const auto self = weak.lock();
                if (!self) return;
                std::string words = "the desktop could not open the page's " + scheme + ": link";
                if (!why.empty()) words += ": " + std::string(why);
                self->say(words);
            });
            return;
        case navigation_target::nowhere: say(refused_navigation_notice(request)); return;
    }
}

void view_session::show_page(const unreachable_page& page, const std::string& address, std::string_view what_happened,
                             page_failure why) {
    try_again_.unreachable_page_loading();
    engine_->show_html(unreachable_page_html(page, what_happened, pages_, why), address);
}

void view_session::show_unreachable(const unreachable_page& page, page_failure why) {
    // A page that says the node is being started is not what a later
    // failure says.
    if (why != page_failure::node_starting) options_.unreachable = page;
    show_page(page, options_.url, "", why);
}

void view_session::load_url(const unreachable_page& if_unreachable) {
    options_.unreachable = if_unreachable;
    try_again_.page_loading();
    engine_->load(options_.url);
}

void view_session::ending_begins() {
    if (dialogs_.ending_begins() && engine_->answer_dialog_in_view()) dialogs_.answered();
}

void view_session::let_page_act(std::function<void()> then) {
    dialogs_.page_acted();
    const auto turn = std::make_shared<page_turn>(page_turn{std::move(then)});
    engine_->after(page_turn_limit, [turn] { turn->finish(); });
    engine_->run_after_page_scripts([turn] { turn->finish(); });
}

}  // namespace vantle::web_view
