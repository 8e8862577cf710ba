#pragma once

// The shell's life as decisions, so that every platform takes the same ones
// and a test without a display reaches them (run_shell.cpp tells the story
// and carries them out). No lock here: run_shell.cpp keeps the lifecycle
// under its own mutex.
//
//   starting  the toolkit connects to the display, the engine's code loads
//             and the engine starts; the node is made to answer. Launches
//             handed over wait in the guard socket's queue; a quit is only
//             remembered.
//   waiting   the loop serves from its first turn; beside it the node is
//             made to answer, and the window opens at the first report.
//   serving   the window exists; a launch brings it forward.
//   ending    decided once, by whichever comes first: the window closing,
//             a quit, or a window that could not be built. Nothing that
//             arrives is acted on from then on.

#include "guard/launch_message.h"

namespace vantle {

enum class phase { starting, waiting, serving, ending };

// The process's status after an ordinary end, and after a fatal error.
inline constexpr int ordinary_status = 0;
inline constexpr int failure_status = 101;

class lifecycle {
public:
    using activation = guard::launch_activation;

    phase now() const { return now_; }

    // The main loop's first turn: the wait for the node begins, unless a
    // quit came while the toolkit started, and the loop ends at once.
    enum class first_turn { begin_waiting, end_now };
    first_turn loop_started();

    // A quit from the menu, the Dock, the system or a signal. True when the
    // loops must be ended now; before the loop runs it is only remembered.
    // A quit while already ending drives the ending again, so that one
    // swallowed by a loop the toolkit does not know never leaves the shell
    // running and deaf.
    bool quit();

    // The window closed: nothing is acted on from now on.
    void end() { now_ = phase::ending; }

    // The window could not be built: the shell ends, with the failure's
    // status. Ends the loop the first time only.
    bool window_failed();

    // The process's status once the loop has ended.
    int exit_status() const { return failed_ ? failure_status : ordinary_status; }

    // A launch handed over by another start.
    enum class launch_step {
        keep_for_window,    // no window yet: it opens in front, with this activation
        bring_forward_now,  // the window comes forward with the launch's activation
        ignore,             // the shell is ending
    };
    launch_step launch_arrived(const activation& with);

    // Whether the window step may open the window now.
    bool may_open_window() const { return now_ == phase::waiting; }

    // The window is open. It comes forward when a launch came while it was
    // awaited, whether or not that launch carried an activation (on macOS
    // none ever does), with the last one's.
    struct opening {
        bool bring_forward = false;
        activation with;
    };
    opening window_opened();

private:
    phase now_ = phase::starting;
    bool loop_running_ = false;
    bool failed_ = false;
    bool launch_came_ = false;
    activation waiting_activation_;
};

}  // namespace vantle
