#pragma once

// The shell's whole view of the window toolkit. Nothing outside src/toolkit
// includes a toolkit header; everything the shell needs goes through here.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/application_context.h"
#include "guard/launch_message.h"
#include "toolkit/menu.h"
#include "web_view/failure_page.h"

namespace vantle::toolkit {

struct error {
    std::string description;
};

using outcome = std::expected<void, error>;

struct logical_size {
    int width = 0;
    int height = 0;
};

// What a window says when its page cannot be reached (web_view/failure_page.h).
using unreachable_page = web_view::unreachable_page;

struct window_description {
    std::string label;
    std::string external_url;
    std::string title;
    logical_size inner_size;
    logical_size min_inner_size;
    // What the window says when a page of the URL's origin cannot be loaded.
    unreachable_page unreachable;
    // Says one line to the user (a desktop notice) for what the window
    // does on its own: its page's process ended, and it loads it again.
    std::function<void(std::string_view)> notice;
};

// What a launcher handed a launch so that the window may come to the
// front: a Wayland activation token, an X11 start-up id.
using activation = guard::launch_activation;

namespace detail {
struct app_state;
struct access;
}

// A window reached by its label. Usable from any thread: each operation is
// posted to the main thread and runs there in the order posted. A window that
// is gone by then is left alone. Returns false when nothing could be posted.
class window_ref {
public:
    bool show() const;
    bool unminimise() const;
    bool focus() const;

private:
    friend class app_handle;
    friend class application;
    window_ref(std::shared_ptr<detail::app_state> state, std::string label)
        : state_(std::move(state)), label_(std::move(label)) {}
    bool post(void (*operation)(void* native_window, detail::app_state& state)) const;

    std::shared_ptr<detail::app_state> state_;
    std::string label_;
};

// Cheap to copy, safe to use from any thread, also after the loop has ended.
class app_handle {
public:
    std::optional<window_ref> find_window(std::string_view label) const;
    // False once the application is ending: its last window is closing, its
    // setup failed, or its loop is over. What reaches it then is not acted on.
    bool running() const;
    // Running, with a window that a launch would bring forward now.
    bool has_window() const;
    // Does what the default menu's item of `role` does when chosen (quit
    // ends the loop as closing the window does), posted to the main thread.
    // False when nothing could be posted.
    bool perform(menu_role role) const;
    // The activation of the launch being handled: the next focus of a
    // window presents with it, or, while there is no window yet, the first
    // window's showing, unless it has waited too long to be of use.
    void offer_activation(activation offered) const;

private:
    friend class application;
    friend class builder;
    explicit app_handle(std::shared_ptr<detail::app_state> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::app_state> state_;
};

// The running application as the setup hook sees it: main thread only.
class application {
public:
    app_handle handle() const { return app_handle(state_); }
    // Builds the window and its web view at once and starts loading the URL.
    std::expected<window_ref, error> build_window(const window_description& description);

private:
    friend struct detail::access;
    explicit application(std::shared_ptr<detail::app_state> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::app_state> state_;
};

class plugin {
public:
    virtual ~plugin() = default;
    // Before anything is built: whether this plugin expects its
    // initialisation to end the process (the guard, when another copy seems
    // to run). Work that only serves a running application (loading the web
    // engine's code) is then not begun ahead of it.
    virtual bool expects_to_end_the_process() const { return false; }
    // Main thread, while the application is built, before the event loop
    // runs; in registration order. An error fails the build.
    virtual outcome initialise(const app_handle& app) = 0;
    // Once, at the end: on the main thread after the event loop has ended;
    // or, when the system asks the process to quit before the loop serves
    // events (the setup hook still runs), on the thread that took the
    // request, just before the process exits.
    virtual void on_exit() {}
};

using setup_hook = std::function<outcome(application&)>;

class builder {
public:
    builder();
    ~builder();
    builder(const builder&) = delete;
    builder& operator=(const builder&) = delete;

    builder& plugin(std::unique_ptr<toolkit::plugin> plugin);
    // Called once on the main thread when the event loop starts, before it
    // hands the application any other event.
    builder& setup(setup_hook hook);

    // Builds the application and runs it. Returns only when building failed;
    // otherwise the process ends with the loop's exit code (101 when the
    // setup hook failed, after "Failed to setup app: ..." on standard error).
    error build_and_run(const application_context& context, const char* argv0);

private:
    std::vector<std::unique_ptr<toolkit::plugin>> plugins_;
    setup_hook setup_;
};

}  // namespace vantle::toolkit
