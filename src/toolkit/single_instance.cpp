#include "toolkit/single_instance.h"

#include <cstdlib>

#include "guard/guard.h"
#include "toolkit/native.h"

namespace vantle::toolkit {

single_instance_guard::single_instance_guard(std::string_view identifier, guard::launch_message this_launch,
                                             second_launch_handler handler,
                                             std::function<void(std::string_view)> notice)
    : identifier_(identifier),
      this_launch_(std::move(this_launch)),
      handler_(std::move(handler)),
      notice_(std::move(notice)) {}

single_instance_guard::~single_instance_guard() = default;

bool single_instance_guard::expects_to_end_the_process() const {
    return guard::another_copy_seems_to_run(guard::guard_socket_path(identifier_));
}

outcome single_instance_guard::initialise(const app_handle& app) {
    guard::guard_options options;
    options.socket_path = guard::guard_socket_path(identifier_);
    options.lock_path = guard::guard_lock_path(identifier_);
    guard::election result = guard::elect(options, this_launch_);
    switch (result.role) {
        case guard::guard_role::second_copy:
            // The one place a second copy ends: the first copy has its launch,
            // and nothing else of this copy (no probe, no window) may run.
            // The launcher's start-up ends with the first copy's window where
            // it has one to bring forward, else here.
            if (!result.first_copy_ends_start_up) complete_startup_notification();
            yield_activation_to(identifier_);
            if (const auto dropped = guard::dropped_activation_description(this_launch_.activation);
                !dropped.empty() && notice_)
                notice_(dropped);
            std::_Exit(0);
        case guard::guard_role::first_copy:
            listener_ = std::move(result.listener);
            listener_->start(
                options,
                [app, handler = handler_](const guard::launch_message& m) {
                    // For the window operations the handler asks for.
                    app.offer_activation(m.activation);
                    handler(app, m.arguments, m.working_directory);
                },
                [app] { return app.running(); }, [app] { return app.has_window(); });
            break;
        case guard::guard_role::without_guard:
            break;  // run as if there were no guard, and say nothing
    }
    return {};
}

void single_instance_guard::on_exit() {
    if (listener_) listener_->stop();
}

}  // namespace vantle::toolkit
