#include "toolkit/activation_rules.h"

namespace vantle::toolkit {

bool ask_for_attention(bool application_active, bool window_system_marks_unfocused) {
    return !application_active && !window_system_marks_unfocused;
}

std::optional<std::chrono::milliseconds> attention_check_after(bool window_system_marks_unfocused) {
    if (window_system_marks_unfocused) return std::nullopt;
    return activation_lands_within;
}

bool may_be_active_application(long parent_process) { return parent_process == 1; }

bool yield_activation(bool cooperative_activation, bool this_copy_active) {
    return cooperative_activation && this_copy_active;
}

becoming_first after_hand_over_failed(bool yield_made_application_object) {
    return yield_made_application_object ? becoming_first::start_over : becoming_first::go_on;
}

}  // namespace vantle::toolkit
