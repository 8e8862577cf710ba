#pragma once

// One view's story, told once for every engine. What the user gets when a
// load fails, when the page's process ends, when a page navigates or asks
// for a window, when the window asks its view for a page during a load,
// and when the shell ends during a dialog of the page's: each is decided
// here. An engine (WebKitGTK on Linux, WKWebView on macOS) does two things
// only: it carries out the few primitive calls of view_engine, and it
// turns its signals or delegate messages into this session's events.
//
// Everything runs on the main thread. The engine owns the session for as
// long as the view lives; timers and the desktop's answers hold it weakly,
// so that a view being taken down does nothing more.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/application_context.h"
#include "web_view/downloads.h"
#include "web_view/failure_page.h"
#include "web_view/navigation.h"
#include "web_view/notice_bar.h"
#include "web_view/page_dialogs.h"
#include "web_view/web_view.h"

namespace vantle::web_view {

// The primitive calls a session makes of its engine. None decides
// anything; none is made once the view is gone.
class view_engine {
public:
    virtual ~view_engine() = default;
    // Loads `url` in the view.
    virtual void load(const std::string& url) = 0;
    // Shows `html` in place of a page, under `address`: Reload there loads
    // the address.
    virtual void show_html(const std::string& html, const std::string& address) = 0;
    // Hands `url`, whole, to the desktop's default program for its scheme;
    // `failed` hears the desktop's reason if it could not.
    virtual void open_on_desktop(const std::string& url, std::function<void(std::string_view why)> failed) = 0;
    // Runs a script of the shell's after the page's own queued work, then
    // `done` (which may come after the view has gone, or never).
    virtual void run_after_page_scripts(std::function<void()> done) = 0;
    // Answers as Cancel a dialog of the page's that the engine draws in the
    // view; false when none is open, or where dialogs run modal loops of
    // their own, which the ending ends.
    virtual bool answer_dialog_in_view() = 0;
    // Shows the view, where the engine keeps it hidden until its first
    // page has committed; nothing elsewhere.
    virtual void reveal() = 0;
    // Runs `step` on the main thread after `delay`, also once the view has
    // gone.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> step) = 0;

    // Download `id` writes to `path` from now on.
    virtual void set_download_destination(int id, const std::string& path) = 0;
    // Download `id` stops; the engine's own partial data goes with it, and
    // it reports the download failed.
    virtual void cancel_download(int id) = 0;
    // The desktop's file manager shows `path`, selected.
    virtual void show_in_file_manager(const std::string& path) = 0;
    // The desktop's own Downloads folder, where it names one.
    virtual std::optional<std::string> desktop_downloads_folder() = 0;
};

// A response to a load, as the engine has it before it shows it.
struct response_facts {
    std::string_view url;
    bool main_frame = true;
    bool engine_can_show = true;
    std::string_view content_disposition;
    // Whether this engine can save a file at all (WKWebView before macOS
    // 11.3 cannot).
    bool engine_can_download = true;
};
enum class response_answer { show, download, refuse };

// What the user did, where an engine does not say whether a navigation
// has the user behind it (macOS): a click or key in the view, a choice in
// its context menu, or one in the application's menus, which is nothing
// the page may take for the user's.
enum class user_input { click_or_key, context_menu_choice, application_menu_choice };

// What a menu's choice was: one in the view's own context menu only when
// it came from no menu of the menu bar, while the view's window was the
// key window and no dialog was up (a dialog's text field has a context
// menu of its own); anything else the application's.
user_input menu_choice_kind(bool from_menu_bar, bool view_window_is_key, bool dialog_open);

class view_session final : public view_control, public std::enable_shared_from_this<view_session> {
public:
    // A first page that takes longer than this counts as settled, and is
    // shown as it is.
    static constexpr std::chrono::milliseconds settle_limit{3000};
    // How long the ending waits at most for the page to act on an answer.
    static constexpr std::chrono::milliseconds page_turn_limit{1000};

    static std::shared_ptr<view_session> make(std::unique_ptr<view_engine> engine, view_options options,
                                              std::span<const embedded_page> pages);

    // Puts up the view's first page: what the start is doing, or the URL.
    void begin();

    // What the engine says of the view's page (its main frame).
    void load_started();
    void load_committed(std::string_view url);
    void load_finished();
    // True when the session answered the failure; false leaves the
    // engine's own error page.
    bool load_failed(const failed_load& load, std::string_view engine_words);
    // `why`: "crashed or was killed", as the engine knows it; whether the
    // engine ended it for going over its memory limit.
    enum class page_end { other, over_memory_limit };
    void page_process_ended(std::string_view why, page_end how = page_end::other);

    // A navigation, or a new window, the engine asks about. True: it goes
    // on in this view; anything else is carried out once the engine has
    // had its answer.
    bool navigation_asked(const navigation_request& request, try_again_watch::navigation kind);
    // The same from what WKWebView says; what only the session knows
    // (whether a load is provisional, when the user last did something) is
    // filled in here. WebKit also says whether the navigation is to save
    // a file (a link with a download attribute).
    enum class webkit_answer { allow, download, cancel };
    webkit_answer webkit_navigation_asked(webkit_navigation facts, bool to_save = false);

    // A response the engine is about to show: shown, saved as a file (the
    // user's gesture behind the load it answers), or refused.
    response_answer response_asked(const response_facts& facts);
    // A download the engine began, under an id of its own. False: refused,
    // and the engine cancels it before it has a destination.
    bool download_started(int id, std::string_view url);
    // Where it goes: the Save dialog, then a hidden name beside the chosen
    // one until it is whole.
    void download_destination_asked(int id, std::string_view suggested_name);
    void download_progress(int id, std::uint64_t received, std::optional<std::uint64_t> size);
    void download_finished(int id);
    void download_failed(int id, std::string_view why);
    void user_input_seen(user_input kind);

    // A dialog of the page's is to be shown: false once the shell ends,
    // when the engine answers it at once as Cancel, unseen.
    bool dialog_shown() { return dialogs_.shown(); }
    void dialog_answered() { dialogs_.answered(); }

    // What the window asks (view_control).
    void show_unreachable(const unreachable_page& page, page_failure why) override;
    void load_url(const unreachable_page& if_unreachable) override;
    void ending_begins() override;
    bool page_answer_unseen() override { return dialogs_.answer_unseen(); }
    void let_page_act(std::function<void()> then) override;

    view_session(std::unique_ptr<view_engine> engine, view_options options, std::span<const embedded_page> pages);
    ~view_session() override;

private:
    struct download;
    void show_page(const unreachable_page& page, const std::string& address, std::string_view what_happened,
                   page_failure why);
    void carry_out(const navigation_request& request, navigation_target goes);
    void first_page_reached();
    void first_page_settled();
    void say(std::string_view words);
    void refuse(const bar_news& news, std::string_view words);
    void refuse_unasked_download();
    void stop_download(int id);
    void show_result(int id, const std::string& sentence, std::optional<std::string> saved);

    std::unique_ptr<view_engine> engine_;
    view_options options_;
    std::span<const embedded_page> pages_;
    try_again_watch try_again_;
    page_process_watch page_process_;
    page_dialog_watch dialogs_;
    // The first page: revealed once it has committed, settled once it has
    // also finished loading (or failed), or at the limit.
    bool first_page_reached_ = false;
    bool revealed_ = false;
    // A load of the page has started and neither committed nor failed.
    bool load_provisional_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_click_or_key_;
    std::optional<std::chrono::steady_clock::time_point> last_menu_choice_;
    notice_bar bar_;
    // The page's latest navigation and whether the user was behind it (a
    // redirect keeps its load's): a file it turns out to be is saved only
    // then. Addresses whose download the session let begin.
    struct {
        std::string url;
        bool gesture = false;
    } navigation_;
    std::vector<std::string> downloads_let_;
    std::map<int, download> downloads_;
};

}  // namespace vantle::web_view
