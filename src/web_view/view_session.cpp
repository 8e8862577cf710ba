#include "web_view/view_session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/text.h"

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

// A few random hex digits: a hidden name no other download shares.
std::string unique_suffix() {
    static std::mt19937_64 numbers{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint64_t n = numbers(); out.size() < 12; n >>= 4) out += digits[n & 15];
    return out;
}

// Removes a file the download wrote, if any: nothing is kept of one that
// did not finish.
void remove_quietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// How long the line that says a download's end stays, unless closed.
constexpr std::chrono::seconds result_shown_for{20};

}  // namespace

struct view_session::download {
    enum class state { asking, saving, stopping, dropped };
    state now = state::asking;
    std::string name;       // what the window calls it
    std::string chosen;     // the path the user chose
    std::string temporary;  // where the data goes until it is whole
    clock::time_point began;
    std::optional<clock::time_point> last_told;
};

std::shared_ptr<view_session> view_session::make(std::unique_ptr<view_engine> engine, view_options options,
                                                 std::span<const embedded_page> pages) {
    return std::make_shared<view_session>(std::move(engine), std::move(options), pages);
}

view_session::view_session(std::unique_ptr<view_engine> engine, view_options options,
                           std::span<const embedded_page> pages)
    : engine_(std::move(engine)), options_(std::move(options)), pages_(pages) {}

// A view that goes keeps nothing of a download it did not finish.
view_session::~view_session() {
    for (auto& [id, d] : downloads_) {
        engine_->cancel_download(id);
        if (!d.temporary.empty()) remove_quietly(d.temporary);
    }
}

void view_session::begin() {
    engine_->after(settle_limit, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->first_page_reached();
            self->first_page_settled();
        }
    });
    if (auto starting = std::exchange(options_.starting_page, std::nullopt))
        show_unreachable(*starting, page_failure::waiting_for_node);
    else
        engine_->load(options_.url);
}

void view_session::say(std::string_view words) {
    if (options_.notice) options_.notice(words);
}

// What the shell refused or could not do: one line for the record, and
// the bar for the user.
void view_session::refuse(const bar_news& news, std::string_view words) {
    say(words);
    if (!options_.window) return;
    options_.window->say_in_bar(bar_.heard(news, clock::now()), notice_bar::shown_for, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->bar_.closed();
    });
}

void view_session::refuse_unasked_download() {
    refuse({.what = refusal::download_unasked},
           "refused a download the page started without a click or key of the user's");
}

// The first page has come (or the time for it is over): the view shows,
// once.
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

void view_session::page_process_ended(std::string_view why, page_end how) {
    // A load in progress ends with the process, without a word of its own.
    load_provisional_ = false;
    const auto next = page_process_.ended(clock::now());
    if (next == page_process_watch::next::load_again) {
        refuse({.what = how == page_end::over_memory_limit ? refusal::page_over_memory : refusal::page_reloaded},
               page_process_notice(why, next));
        try_again_.page_loading();
        engine_->load(options_.url);
        return;
    }
    say(page_process_notice(why, next));
    show_page(options_.unreachable, options_.url,
              "The page's web process " + std::string(why) + " twice within a short time.",
              page_failure::engine_ended_twice);
}

bool view_session::navigation_asked(const navigation_request& request, try_again_watch::navigation kind) {
    const navigation_target goes = where_navigation_goes(request, options_.url);
    if (goes == navigation_target::window && !request.new_window) {
        if (!request.subframe) {
            try_again_.navigation_begins(kind);
            navigation_ = {.url = std::string(request.url),
                           .gesture = request.redirect ? navigation_.gesture : request.user_gesture};
            // A download let begin that never began is no standing leave.
            if (!request.redirect) downloads_let_.clear();
        }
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

view_session::webkit_answer view_session::webkit_navigation_asked(webkit_navigation facts, bool to_save) {
    const auto now = clock::now();
    facts.load_provisional = load_provisional_ && facts.main_frame && !facts.new_window;
    facts.since_click_or_key = since(last_click_or_key_, now);
    facts.since_menu_choice = since(last_menu_choice_, now);
    const auto translated = translate_webkit_navigation(facts);
    if (!to_save)
        return navigation_asked(translated.request, translated.kind) ? webkit_answer::allow : webkit_answer::cancel;
    // A link to save, in a new window or not, saves in this one: it is no
    // navigation of the window's, and only what may load in it is saved.
    navigation_request save = translated.request;
    save.new_window = false;
    if (!navigation_asked(save, translated.kind)) return webkit_answer::cancel;
    // A link with a download attribute: a file only on the user's gesture.
    if (!translated.request.user_gesture) {
        refuse_unasked_download();
        return webkit_answer::cancel;
    }
    downloads_let_.emplace_back(translated.request.url);
    return webkit_answer::download;
}

user_input menu_choice_kind(bool from_menu_bar, bool view_window_is_key, bool dialog_open) {
    return !from_menu_bar && view_window_is_key && !dialog_open ? user_input::context_menu_choice
                                                                : user_input::application_menu_choice;
}

void view_session::user_input_seen(user_input kind) {
    switch (kind) {
        case user_input::click_or_key:
            last_click_or_key_ = clock::now();
            return;
        case user_input::context_menu_choice:
            last_menu_choice_ = clock::now();
            return;
        case user_input::application_menu_choice:
            return;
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
                self->refuse({.what = refusal::desktop_failed, .scheme = scheme}, words);
            });
            return;
        case navigation_target::nowhere:
            refuse(refusal_of(request), refused_navigation_notice(request));
            return;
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
    if (why != page_failure::waiting_for_node) options_.unreachable = page;
    show_page(page, options_.url, "", why);
}

void view_session::load_url(const unreachable_page& if_unreachable) {
    options_.unreachable = if_unreachable;
    try_again_.page_loading();
    engine_->load(options_.url);
}

void view_session::ending_begins() {
    if (dialogs_.ending_begins() && engine_->answer_dialog_in_view()) dialogs_.answered();
    // A quit keeps nothing of a download under way.
    for (auto& [id, d] : downloads_) {
        if (d.now == download::state::dropped) continue;
        d.now = download::state::dropped;
        engine_->cancel_download(id);
        if (!d.temporary.empty()) remove_quietly(d.temporary);
    }
}

response_answer view_session::response_asked(const response_facts& facts) {
    // A frame's own response is the engine's business.
    if (!facts.main_frame) return response_answer::show;
    const std::string scheme = scheme_of(facts.url);
    if (!response_is_download(facts.engine_can_show, facts.content_disposition)) {
        // A file the page made itself is let through only to be saved.
        if (scheme != "blob" && scheme != "data") return response_answer::show;
        refuse({.what = refusal::link_kind, .scheme = scheme},
               refused_navigation_notice({.url = facts.url, .user_gesture = true}));
        return response_answer::refuse;
    }
    if (!navigation_.gesture) {
        refuse_unasked_download();
        return response_answer::refuse;
    }
    if (!facts.engine_can_download) {
        refuse({.what = refusal::download_impossible}, "could not save a download: this system cannot save one");
        return response_answer::refuse;
    }
    downloads_let_.emplace_back(facts.url);
    return response_answer::download;
}

bool view_session::download_started(int id, std::string_view url) {
    // One the session let begin, a link with a download attribute the user
    // followed (WebKitGTK starts it right after the navigation), or the
    // view's context menu's "Download Linked File" just chosen.
    auto let = std::find(downloads_let_.begin(), downloads_let_.end(), url);
    const bool followed = navigation_.gesture && navigation_.url == url;
    const bool chosen = last_menu_choice_ && clock::now() - *last_menu_choice_ <= user_input_reach;
    if (let == downloads_let_.end() && !followed && !chosen) {
        refuse_unasked_download();
        return false;
    }
    if (let != downloads_let_.end())
        downloads_let_.erase(let);
    else if (followed)
        navigation_.gesture = false;  // one gesture, one file
    else
        last_menu_choice_.reset();
    downloads_[id] = download{.began = clock::now()};
    return true;
}

void view_session::download_destination_asked(int id, std::string_view suggested_name) {
    const auto asked = downloads_.find(id);
    // Stopped before the engine asked (a quit): nothing to ask the user.
    if (asked == downloads_.end() || asked->second.now != download::state::asking) return;
    asked->second.name = safe_file_name(suggested_name);
    const char* home = std::getenv("HOME");
    const std::string folder = download_folder(engine_->desktop_downloads_folder(), home ? home : "/");
    if (!options_.window) {
        stop_download(id);
        return;
    }
    options_.window->ask_where_to_save(
        folder, asked->second.name, [weak = weak_from_this(), id](std::optional<std::string> path) {
            const auto self = weak.lock();
            if (!self) return;
            const auto found = self->downloads_.find(id);
            if (found == self->downloads_.end() || found->second.now != download::state::asking) return;
            if (!path) {
                // Cancelled in the dialog: nothing to say, nothing written.
                self->downloads_.erase(found);
                self->engine_->cancel_download(id);
                return;
            }
            download& d = found->second;
            d.chosen = *path;
            d.name = shown_name(*path);
            d.temporary = folder_of(*path).value_or(".") + "/" + temporary_name(shown_name(*path), unique_suffix());
            d.now = download::state::saving;
            self->engine_->set_download_destination(id, d.temporary);
        });
}

void view_session::download_progress(int id, std::uint64_t received, std::optional<std::uint64_t> size) {
    const auto found = downloads_.find(id);
    if (found == downloads_.end() || found->second.now != download::state::saving || !options_.window) return;
    download& d = found->second;
    const auto now = clock::now();
    if (now - d.began < progress_shown_after || (d.last_told && now - *d.last_told < progress_every)) return;
    d.last_told = now;
    options_.window->show_download(id, download_progress_words(d.name, received, size),
                                   view_window::download_button::cancel, [weak = weak_from_this(), id] {
                                       if (const auto self = weak.lock()) self->stop_download(id);
                                   });
}

void view_session::stop_download(int id) {
    const auto found = downloads_.find(id);
    if (found == downloads_.end() || found->second.now == download::state::dropped) return;
    found->second.now = download::state::stopping;
    engine_->cancel_download(id);
}

void view_session::download_finished(int id) {
    const auto found = downloads_.find(id);
    if (found == downloads_.end()) return;
    const download d = found->second;
    downloads_.erase(found);
    if (d.now != download::state::saving) {
        // Whole just as the user stopped it: stopped it is.
        if (!d.temporary.empty()) remove_quietly(d.temporary);
        if (d.now == download::state::stopping) show_result(id, download_stopped_words(d.name), std::nullopt);
        return;
    }
    // Whole now: under the name the user chose, in one step, replacing a
    // file the user agreed to replace.
    std::error_code error;
    std::filesystem::rename(d.temporary, d.chosen, error);
    if (error) {
        remove_quietly(d.temporary);
        say("could not save a download: rename: " + error.message());
        show_result(id, download_failed_words(d.name, error.message()), std::nullopt);
        return;
    }
    show_result(id, download_saved_words(d.name), d.chosen);
}

void view_session::download_failed(int id, std::string_view why) {
    const auto found = downloads_.find(id);
    if (found == downloads_.end()) return;
    const download d = found->second;
    downloads_.erase(found);
    if (!d.temporary.empty()) remove_quietly(d.temporary);
    switch (d.now) {
        case download::state::asking:  // gone before the user said where (the node went away)
        case download::state::saving:
            say("could not save a download: " + std::string(why));
            show_result(id, download_failed_words(d.name.empty() ? fallback_name : d.name, why), std::nullopt);
            return;
        case download::state::stopping:
            show_result(id, download_stopped_words(d.name), std::nullopt);
            return;
        case download::state::dropped:
            return;
    }
}

void view_session::show_result(int id, const std::string& sentence, std::optional<std::string> saved) {
    if (!options_.window) return;
    if (saved)
        options_.window->show_download(id, sentence, view_window::download_button::show_in_folder,
                                       [weak = weak_from_this(), path = *saved] {
                                           if (const auto self = weak.lock()) self->engine_->show_in_file_manager(path);
                                       });
    else
        options_.window->show_download(id, sentence, view_window::download_button::none, [] {});
    engine_->after(result_shown_for, [weak = std::weak_ptr<view_window>(options_.window), id] {
        if (const auto window = weak.lock()) window->hide_download(id);
    });
}

void view_session::let_page_act(std::function<void()> then) {
    dialogs_.page_acted();
    const auto turn = std::make_shared<page_turn>(page_turn{std::move(then)});
    engine_->after(page_turn_limit, [turn] { turn->finish(); });
    engine_->run_after_page_scripts([turn] { turn->finish(); });
}

}  // namespace vantle::web_view
