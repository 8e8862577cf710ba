// The shell's life after the process's own start-up: run_shell() tells it,
// step by step, and standard_steps() beside it says what the shell's own
// steps are. The first copy's parts follow in the order they run.

#include "main/run_shell.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/stderr_line.h"
#include "base/system_log.h"
#include "guard/guard.h"
#include "guard/launch_message.h"
#include "main/lifecycle.h"
#include "main/manifest_context.h"
#include "main/process_startup.h"
#include "main/quit_signals.h"
#include "manifest/identity.h"
#include "supervision/notice.h"
#include "toolkit/activation_rules.h"
#include "toolkit/second_copy.h"
#include "window/main_window.h"

namespace vantle {
namespace {

// A first copy as its threads share it: the main thread's loop, the guard's
// listener, the node's work and the quit signals. The lifecycle is kept
// under one mutex; the toolkit is reached from other threads only to post
// to the main thread or to end the loop.
struct first_copy {
    std::mutex mutex;
    lifecycle life;
    std::unique_ptr<toolkit::toolkit> toolkit;
    shell_steps steps;
    // The node's reports before the loop's first turn, and whether they
    // now go to the main thread's queue.
    std::vector<node_report> early_reports;
    bool reports_posted = false;
    // No thread could be had for the node's work: it runs on the main
    // thread at the loop's first turn.
    bool ensure_on_main_thread = false;
    // Main thread: the window step has run.
    bool window_asked = false;

    // In the order the start meets them (their definitions below, after
    // run_shell).
    void begin_ensuring_node();
    void ensure_node();
    void node_thread_reported(const node_report& so_far);
    void launch_arrived(const guard::launch_message& launch);
    bool taking_launches();
    bool has_window();
    void start_engine();
    void loop_started();
    void node_reported(const node_report& so_far);
    void open_window(const node_report& so_far);
    void quit();
    void end();
};

[[noreturn]] void hand_over_ends_here(const guard::election& elected, const guard::launch_message& launch);
[[noreturn]] void end_without_window(guard::election& elected, const std::string& why);

}  // namespace

void run_shell(int argc, char** argv, shell_steps steps) {
    // 1. Elect. Copies meet at the guard's socket (guard/guard.h). A second
    // copy lets the first come in front (macOS), hands its launch over and
    // ends with status 0, having loaded nothing of the window system or the
    // web engine, which only a first copy loads (toolkit/toolkit.h).
    const guard::launch_message launch = guard::current_launch(argc, argv);
    guard::guard_options guard_options;
    guard_options.socket_path = guard::guard_socket_path(manifest::identifier);
    guard_options.lock_path = guard::guard_lock_path(manifest::identifier);
    bool yield_made_application_object = false;
    guard_options.before_hand_over = [&yield_made_application_object](pid_t first_copy) {
        yield_made_application_object |= toolkit::yield_activation_to(first_copy);
    };
    guard::election elected = guard::elect(guard_options, launch);
    if (elected.lock_failure)
        print_desktop_notice("the single-instance lock could not be taken (" + elected.lock_failure->words() +
                             "); a start at the same moment may open a window of its own");
    if (elected.role == guard::guard_role::second_copy) hand_over_ends_here(elected, launch);
    if (toolkit::after_hand_over_failed(yield_made_application_object) == toolkit::becoming_first::start_over) {
        // The first copy closed before it took the launch. The path goes
        // first, so that the fresh start elects at once.
        // Where that cannot be done, going on with the application object
        // the yield made still opens the window.
        if (elected.listener) elected.listener->stop();
        write_stderr_line("could not start over as the first copy: " + start_over(argv));
        elected = guard::elect(guard_options, launch);
        if (elected.role == guard::guard_role::second_copy) hand_over_ends_here(elected, launch);
    }

    // 2. A first copy (or one without the guard, whose socket cannot be
    // used): the application context, the toolkit (the display, the menu,
    // the engine's code loading beside them); from here on a quit is the
    // shell's to carry out (lifecycle.h). Once there is a display, the node
    // is made to answer on a thread of its own (ensure_node_running: one
    // that answers is used, else one is found, started and waited for up
    // to 30 s), its first probe long before the engine is up.
    const auto context = make_application_context();
    if (!context) end_without_window(elected, context.error().description);
    // Lives as long as the process, which never returns from here: the
    // threads that use it end with it.
    static first_copy shell;
    shell.steps = std::move(steps);
    auto loaded = toolkit::load_toolkit(*context);
    if (!loaded) end_without_window(elected, loaded.error().description);
    shell.toolkit = std::move(*loaded);
    // Without them (no pipe, no thread to be had) a signal still ends the
    // shell, as it would any program.
    [[maybe_unused]] const auto watching = watch_quit_signals([](int) { shell.quit(); });
    const auto started =
        shell.toolkit->start(argv[0] ? argv[0] : "vantle-node-desktop", {.loop_started = [] { shell.loop_started(); },
                                                                         .quit_requested = [] { shell.quit(); },
                                                                         .window_closing = [] { shell.end(); }});
    if (!started) end_without_window(elected, started.error().description);
    shell.begin_ensuring_node();

    // 3. The guard's listener: launches handed over from now on are
    // answered, and kept for the window while there is none.
    if (elected.listener)
        elected.listener->start(
            guard_options, [](const guard::launch_message& m) { shell.launch_arrived(m); },
            [] { return shell.taking_launches(); }, [] { return shell.has_window(); });

    // 4. The engine, and the loop. At its first turn, or at the node's
    // first report if that comes later, the window opens: on the control
    // page when the node answered, else on the shell's page that follows
    // the reports until the node's page comes or the wait runs out. Where
    // no report had come by the engine's start, its processes start ahead
    // of the window. A launch that came before the window brings it
    // forward.
    shell.start_engine();
    shell.toolkit->run_loop();

    // 5. The end: the window closed, or a quit from the menu, the Dock, the
    // system or a signal, ended the loop (every loop inside it first). The
    // guard's path goes, and the process ends with status 0, the node
    // running on; a toolkit that could not start, or a window that could
    // not be built, ended it with status 101 before.
    shell.end();
    if (elected.listener) elected.listener->stop();
    std::lock_guard lock(shell.mutex);
    end_process(shell.life.exit_status());
}

// The shell's own steps: the node made to answer beside the toolkit and
// the loop, and the main window, open from its first report on, following
// the rest.
shell_steps standard_steps() {
    auto window = std::make_shared<main_window>();
    return {
        .ensure_node = [](const node_reports& reports) { return ensure_node_running({.reports = reports}); },
        .open_window = [window](toolkit::toolkit& toolkit,
                                const node_report& so_far) { return window->open_main_window(toolkit, so_far); },
        .node_reported = [window](const node_report& so_far) { window->node_reported(so_far); },
    };
}

namespace {

// A second copy's end.
[[noreturn]] void hand_over_ends_here(const guard::election& elected, const guard::launch_message& launch) {
    // The first copy has the launch. The launcher's start-up ends with the
    // first copy's window where it has one to bring forward, else here.
    if (!elected.first_copy_ends_start_up) toolkit::complete_startup_notification();
    if (const auto dropped = guard::dropped_activation_description(launch.activation); !dropped.empty())
        print_desktop_notice(dropped);
    end_process(ordinary_status);
}

// A first copy that cannot show a window.
[[noreturn]] void end_without_window(guard::election& elected, const std::string& why) {
    // The guard's path goes with this copy, so that the next start elects.
    if (elected.listener) elected.listener->stop();
    fatal("error while running the window: " + why);
}

// The node made to answer, on a thread of its own. Its reports wait for the
// loop's first turn; from then on they go to the main thread's queue.
void first_copy::begin_ensuring_node() {
    {
        // A quit that came while the toolkit started ends the shell at the
        // loop's first turn: no node is looked for.
        std::lock_guard lock(mutex);
        if (life.now() == phase::ending) return;
    }
    try {
        std::thread([this] { ensure_node(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the start runs at the loop's first turn and
        // holds the loop, as it would have without one; not here, where it
        // would hold the application's launch.
        std::lock_guard lock(mutex);
        ensure_on_main_thread = true;
    }
}

void first_copy::ensure_node() {
    const auto awake = toolkit->hold_activity("starting the vantle node");
    node_report done = steps.ensure_node([this](const node_report& so_far) { node_thread_reported(so_far); });
    done.finished = true;
    node_thread_reported(done);
}

void first_copy::node_thread_reported(const node_report& so_far) {
    std::lock_guard lock(mutex);
    if (!reports_posted) {
        early_reports.push_back(so_far);
        return;
    }
    toolkit->post([this, so_far] { node_reported(so_far); });
}

// Launches handed over, from the listener's thread.
//
// How long the listener waits for the main thread to say whether a launch
// is taken before the lifecycle as it stands says it.
constexpr std::chrono::milliseconds main_thread_answer_deadline{500};

// Each launch another start hands over, on the listener's thread.
void first_copy::launch_arrived(const guard::launch_message& launch) {
    std::lock_guard lock(mutex);
    if (life.launch_arrived(launch.activation) != lifecycle::launch_step::bring_forward_now) return;
    toolkit->post([this, with = launch.activation] {
        {
            std::lock_guard inner(mutex);
            if (life.now() != phase::serving) return;
        }
        toolkit->bring_forward(with);
    });
}

// Whether a launch is taken (the listener's thread asks). While the
// window is open the main thread answers, after what the window system
// had already sent it: a close the user asked for just before the
// launch came is carried out first, and the launch goes to the next
// first copy instead of to a window that is going.
bool first_copy::taking_launches() {
    {
        std::lock_guard lock(mutex);
        if (life.now() != phase::serving) return life.now() != phase::ending;
    }
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    toolkit->post([this, answer] {
        std::lock_guard lock(mutex);
        answer->set_value(life.now() != phase::ending);
    });
    if (answered.wait_for(main_thread_answer_deadline) == std::future_status::ready) return answered.get();
    // A main thread held up (a modal run that holds back the toolkit's
    // queue) leaves the lifecycle as it stands to answer.
    std::lock_guard lock(mutex);
    return life.now() != phase::ending;
}

bool first_copy::has_window() {
    std::lock_guard lock(mutex);
    return life.now() == phase::serving;
}

// Main thread, before the loop runs. Where the node has been reported on
// by now, as it most often has, the engine's processes start with the
// window's view at the loop's first turn, and the page's request with them;
// else they start now, ahead of the window.
void first_copy::start_engine() {
    toolkit->start_engine();
    bool spoken = false;
    {
        std::lock_guard lock(mutex);
        spoken = !early_reports.empty();
    }
    if (!spoken) toolkit->warm_engine();
}

// The loop's first turn (main thread): the window opens on what the node's
// reports have said so far, or at the first report; unless a quit came while
// the toolkit started, and the loop ends at once.
void first_copy::loop_started() {
    std::optional<node_report> first_report;
    bool run_here = false;
    {
        std::lock_guard lock(mutex);
        if (life.loop_started() == lifecycle::first_turn::end_now) {
            toolkit->end_loop();
            return;
        }
        reports_posted = true;
        run_here = ensure_on_main_thread;
        if (!early_reports.empty()) {
            first_report = early_reports.front();
            // The window follows the rest from the loop, one at a time, and
            // queued before the lock goes, so that no later report overtakes
            // them.
            for (auto later = early_reports.begin() + 1; later != early_reports.end(); ++later)
                toolkit->post([this, so_far = *later] { node_reported(so_far); });
            early_reports.clear();
        }
    }
    if (first_report) node_reported(*first_report);
    if (run_here) ensure_node();
}

// Main thread: a report says how far the node's work is. The first opens
// the window; the window follows the rest.
void first_copy::node_reported(const node_report& so_far) {
    if (!std::exchange(window_asked, true)) {
        open_window(so_far);
        return;
    }
    {
        std::lock_guard lock(mutex);
        if (life.now() != phase::serving) return;
    }
    if (steps.node_reported) steps.node_reported(so_far);
}

void first_copy::open_window(const node_report& so_far) {
    {
        std::lock_guard lock(mutex);
        if (!life.may_open_window()) return;
    }
    if (auto opened = steps.open_window(*toolkit, so_far); !opened) {
        write_report("Failed to setup app: " + opened.error().description, log_level::fatal);
        std::lock_guard lock(mutex);
        if (life.window_failed()) toolkit->end_loop();
        return;
    }
    lifecycle::opening opening;
    {
        std::lock_guard lock(mutex);
        opening = life.window_opened();
    }
    // A launch that came while the window was being waited for brings
    // it forward, with its own activation where it had one.
    if (opening.bring_forward) toolkit->bring_forward(opening.with);
}

// A quit from the menu, the Dock, the system or a signal: remembered
// while the toolkit starts, carried out once the loop runs, and again
// if it comes again.
void first_copy::quit() {
    std::lock_guard lock(mutex);
    if (life.quit()) toolkit->end_loop();
}

// The window closing, or the loop's end: nothing is acted on from here on.
void first_copy::end() {
    std::lock_guard lock(mutex);
    life.end();
}

}  // namespace

}  // namespace vantle
