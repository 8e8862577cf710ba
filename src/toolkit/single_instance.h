#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "guard/launch_message.h"
#include "toolkit/toolkit.h"

namespace vantle::guard {
class guard_listener;
}

namespace vantle::toolkit {

// The single-instance guard (src/guard) as the toolkit's plugin. In a
// second copy its initialisation hands the launch over and ends the process
// with status 0.
class single_instance_guard : public plugin {
public:
    using second_launch_handler =
        std::function<void(const app_handle&, const std::vector<std::string>& arguments,
                           const std::string& working_directory)>;

    // `notice` says, in a second copy, what of its launcher's activation it
    // could not hand over.
    single_instance_guard(std::string_view identifier, guard::launch_message this_launch,
                          second_launch_handler handler, std::function<void(std::string_view)> notice);
    ~single_instance_guard() override;

    bool expects_to_end_the_process() const override;
    outcome initialise(const app_handle& app) override;
    void on_exit() override;

private:
    std::string identifier_;
    guard::launch_message this_launch_;
    second_launch_handler handler_;
    std::function<void(std::string_view)> notice_;
    std::unique_ptr<guard::guard_listener> listener_;
};

}  // namespace vantle::toolkit
