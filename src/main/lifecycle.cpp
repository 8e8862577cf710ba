#include "main/lifecycle.h"

#include <utility>

namespace vantle {

lifecycle::first_turn lifecycle::loop_started() {
    loop_running_ = true;
    if (now_ == phase::ending) return first_turn::end_now;
    now_ = phase::waiting;
    return first_turn::begin_waiting;
}

bool lifecycle::quit() {
    now_ = phase::ending;
    return loop_running_;
}

bool lifecycle::window_failed() {
    const bool first = !failed_;
    failed_ = true;
    now_ = phase::ending;
    return first && loop_running_;
}

lifecycle::launch_step lifecycle::launch_arrived(const activation& with) {
    switch (now_) {
        case phase::starting:
        case phase::waiting:
            launch_came_ = true;
            waiting_activation_ = with;
            return launch_step::keep_for_window;
        case phase::serving:
            return launch_step::bring_forward_now;
        case phase::ending:
            return launch_step::ignore;
    }
    return launch_step::ignore;
}

lifecycle::opening lifecycle::window_opened() {
    if (now_ == phase::waiting) now_ = phase::serving;
    opening o{.bring_forward = std::exchange(launch_came_, false), .with = std::move(waiting_activation_)};
    waiting_activation_ = {};
    return o;
}

}  // namespace vantle
