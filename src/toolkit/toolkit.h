#pragma once

// The shell's whole view of the window toolkit: start it, post work to the
// main thread, run and end the loop, open the one window, bring it forward.
// It knows neither the guard nor the node; main/run_shell.cpp tells how the
// shell uses it.
//
// The toolkit lives in a module (vantle-toolkit.so), with wx, GTK and the
// web view's loading behind it, that only a first copy loads: a second copy,
// which only hands its launch over, maps none of them.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "context/application_context.h"
#include "context/launch_activation.h"
#include "web_view/failure_page.h"
#include "web_view/web_view.h"

namespace vantle::toolkit {

struct logical_size {
    int width = 0;
    int height = 0;
};

// What a window says when its page cannot be reached (web_view/failure_page.h).
using unreachable_page = web_view::unreachable_page;
using page_failure = web_view::page_failure;

// What a launcher handed a launch so that the window may come to the
// front: a Wayland activation token, an X11 start-up id.
using activation = launch_activation;

struct window_description {
    std::string external_url;
    std::string title;
    logical_size inner_size;
    logical_size min_inner_size;
    // What the window says when a page of the URL's origin cannot be loaded.
    unreachable_page unreachable;
    // Shown at first in the unreachable page's look in place of loading the
    // URL, while the node is being started; load_page loads the URL.
    std::optional<unreachable_page> starting_page;
    // The environment of the programs the desktop starts for the page's
    // links (its browser, its mail program).
    std::vector<web_view::program_variable> program_environment;
    // Says one line to the user (a desktop notice) for what the window
    // does on its own: its page's process ended, and it loads it again.
    std::function<void(std::string_view)> notice;
    // Main thread: the user asked for the page again from the unreachable
    // page (its "Try again", or Reload on it), and it still cannot be
    // reached. The window answers with show_unreachable or load_page.
    std::function<void()> on_try_again;
};

// What the toolkit tells the shell, each on the main thread.
struct events {
    // The loop's first turn, once: the loop serves from here on.
    std::function<void()> loop_started;
    // A quit the toolkit received: the menu's Quit, the Dock's, the
    // system's (logging out). The toolkit never refuses one itself.
    std::function<void()> quit_requested;
    // The window is closing; nothing of it is used from here on.
    std::function<void()> window_closing;
};

class toolkit {
public:
    virtual ~toolkit() = default;

    // Connects to the display, installs the default menu and the
    // application's identity and icon, and begins loading the web engine.
    // An error when the window system cannot be had.
    virtual outcome<void> start(const char* argv0, events on) = 0;
    // The web engine starts: the part of it that lives in this process.
    // Its processes start with the window's view, and its page's request
    // with them, unless warm_engine starts them first.
    virtual void start_engine() = 0;
    // The engine's processes start now, ahead of a window that is not
    // opening yet; its view will share them. (Where the engine can start
    // them only with a view, as on macOS, nothing happens.)
    virtual void warm_engine() = 0;
    // Serves the loop until it ends; the loop's first turn says so.
    virtual void run_loop() = 0;
    // Ends the loop, and every loop that runs inside it (a dialog's, a
    // page's alert), innermost first; again when called again, so that none
    // is lost in an inner loop. Any thread.
    virtual void end_loop() = 0;
    // Runs `step` on the main thread while the loop serves. Any thread.
    virtual void post(std::function<void()> step) = 0;
    // Held while the node starts: the system does not stretch the shell's
    // waits meanwhile, window or none (App Nap on macOS). It ends with the
    // last copy. Any thread.
    virtual std::shared_ptr<void> hold_activity(std::string_view reason) = 0;

    // Main thread, from here on. Builds the one window and its web view,
    // starts loading the URL and shows the window. Called once: the shell's
    // lifecycle knows whether the window exists.
    virtual outcome<void> open_window(const window_description& description) = 0;
    // Shown, taken back from minimised, and focused with the launch's
    // activation (an empty one: the best the window system allows a
    // program on its own); each step whatever the one before did.
    virtual void bring_forward(const activation& with) = 0;
    // What the window shows when asked to try again: `page` in the
    // unreachable page's look, under the window's URL (and, unless it says
    // the node is being started, from then on for any failed load there);
    // or the window's URL, loaded again, with what a failure would say.
    virtual void show_unreachable(const unreachable_page& page, page_failure why) = 0;
    virtual void load_page(const unreachable_page& if_unreachable) = 0;
};

// Loads the toolkit's module and makes the toolkit for `context`, which
// outlives it. An error when the module cannot be found or loaded.
outcome<std::unique_ptr<toolkit>> load_toolkit(const application_context& context);

// What the module exports; load_toolkit calls it once the module's stamp
// says it is of this build (base/module_loader.h), so C++ types cross.
using make_toolkit_entry = toolkit* (*)(const application_context& context);
inline constexpr const char* make_toolkit_symbol = "vantle_make_toolkit";

}  // namespace vantle::toolkit
