#pragma once

// The web view that fills a window.
//
// On Linux it is a WebKitGTK 4.1 view of our own, embedded in the toolkit's
// window, in a module of its own (vantle-webview.so) that the toolkit's
// module loads on a thread while the toolkit starts: the web engine is
// large, and its code loads beside the display connection instead of before
// it. wx's own web view must never be loaded beside it: it stands on
// WebKitGTK 4.0, and libsoup 2 and 3 cannot share a process. On macOS wx's
// web view (WKWebView, a system framework) is linked into the toolkit's
// module. Either way only a first copy loads it.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "context/application_context.h"
#include "web_view/failure_page.h"

class wxWindow;

namespace vantle::web_view {

// Begins loading the web engine's code on a thread of its own, so that it
// loads while the toolkit starts; start_web_engine waits for it to finish.
// Only where this copy will most likely show a window: a second copy never
// loads the engine. The environment is ready (engine_environment.h).
void begin_loading_web_engine();

// Starts the web engine in this process (its scheme for the built-in pages)
// without showing anything. The window's view starts the engine's
// processes with its own page's request, as early as anything could, unless
// warm_web_engine started them before. Failures are left for
// create_web_view to report.
void start_web_engine(const application_context& context);
// Starts the engine's processes ahead of the window's view, which takes
// them over when it comes. Nothing on macOS, where WKWebView starts them
// with its first view.
void warm_web_engine();

// Called once, on the main thread, when the view's first page has loaded or
// failed to, or a few seconds on if it has done neither: from then on, work
// that can wait for the page (the application's icon) no longer holds it up.
using page_settled = std::function<void()>;

// What the window asks of its view once it exists, on the main thread.
// The view's session answers (view_session.h); the window holds it weakly,
// since the view may go first.
class view_control {
public:
    virtual ~view_control() = default;
    // Shows `page` in the unreachable page's look under the view's URL; a
    // page that says why the node does not answer is also what a later
    // failed load there says.
    virtual void show_unreachable(const unreachable_page& page, page_failure why) = 0;
    // Loads the view's URL (the node answers now); should it fail later,
    // `if_unreachable` says what this start did.
    virtual void load_url(const unreachable_page& if_unreachable) = 0;
    // The shell begins to end: a dialog of the page's that has no loop of
    // its own is answered now as its Cancel would be (page_dialogs.h).
    virtual void ending_begins() = 0;
    // Whether an answer the ending gave reached the page, which has not yet
    // had its turn to act on it.
    virtual bool page_answer_unseen() = 0;
    // Gives the page that turn: `then` runs once the page has run what the
    // answer let go on, or a second on at most.
    virtual void let_page_act(std::function<void()> then) = 0;
};

// What a view asks of the window around it, on the main thread. Nothing of
// it takes the keyboard from the page or blocks the loop.
class view_window {
public:
    virtual ~view_window() = default;
    // The bar across the top says `sentence`, in place of what it said,
    // until `shown_for` has passed or the user closes it (`closed`).
    virtual void say_in_bar(const std::string& sentence, std::chrono::milliseconds shown_for,
                            std::function<void()> closed) = 0;
    // The desktop's Save dialog over the window, in `folder` with `name`
    // filled in; the user may change both, and confirms replacing a file
    // that exists. `chosen` gets the path, or nothing for Cancel or when
    // the window goes first.
    virtual void ask_where_to_save(const std::string& folder, const std::string& name,
                                   std::function<void(std::optional<std::string> path)> chosen) = 0;
    // A line for download `id` at the foot of the window, with a button
    // that runs `act` (none: only its close) and a close; shown again, it
    // replaces what it said.
    enum class download_button { cancel, show_in_folder, none };
    virtual void show_download(int id, const std::string& sentence, download_button button,
                               std::function<void()> act) = 0;
    virtual void hide_download(int id) = 0;
};

// A variable for the programs the desktop starts for the page's links:
// its value, or none (unset). What the shell set for its own engine goes
// back to what the user had.
using program_variable = std::pair<std::string, std::optional<std::string>>;

struct view_options {
    std::string url;
    // Shown first, in the unreachable page's look under `url`, in place of
    // loading it: the node is not answering yet, and this says what the
    // start is doing. The window loads `url` when the node answers.
    std::optional<unreachable_page> starting_page;
    // The environment the desktop's browser or mail program gets.
    std::vector<program_variable> program_environment;
    // Shown, in place of the engine's own error page, when a page of the
    // URL's origin cannot be loaded, and when the page's process has ended
    // twice in a short time.
    unreachable_page unreachable;
    page_settled settled;
    // One line for the user (a desktop notice), main thread only: the
    // page's process ended, and what the view does about it; a navigation
    // refused, or a link the desktop could not open.
    std::function<void(std::string_view)> notice;
    // Where the view says what it refused and shows the user's downloads.
    std::shared_ptr<view_window> window;
    // Main thread: the user asked for the node's page from the unreachable
    // page (try_again_watch), and it still does not answer. The window
    // answers through the view's control; without it the view shows the
    // unreachable page as for any failed load.
    std::function<void()> try_again;
};

// The view in its window, and what the window may ask of it.
struct made_view {
    wxWindow* window = nullptr;
    std::weak_ptr<view_control> control;
};

// A view of its own on `options.url`. When the engine's process for the
// page ends while the view lives (a crash, a kill, its memory limit), the
// view says so and loads the URL again, once; if it ends again within a
// short time, the view shows the unreachable page instead of looping.
outcome<made_view> create_web_view(wxWindow* parent, view_options options, const application_context& context);

// What the module exports; the loader calls them once the module's stamp
// says it is of this build (base/module_loader.h), so C++ types cross.
using start_web_engine_entry = void (*)(const application_context& context);
using warm_web_engine_entry = void (*)();
// The view comes back through `made`: a C entry returns no C++ type.
using create_web_view_entry = void (*)(wxWindow* parent, view_options& options, const application_context& context,
                                       outcome<made_view>& made);
inline constexpr const char* start_web_engine_symbol = "vantle_start_web_engine";
inline constexpr const char* warm_web_engine_symbol = "vantle_warm_web_engine";
inline constexpr const char* create_web_view_symbol = "vantle_create_web_view";

}  // namespace vantle::web_view
