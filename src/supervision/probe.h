#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "supervision/control.h"

namespace vantle {

namespace probe_defaults {
inline constexpr std::chrono::milliseconds limit{300};
inline constexpr int first_look_probes = 4;
inline constexpr std::chrono::milliseconds first_look_pause{400};
inline constexpr std::chrono::seconds readiness_deadline{30};
inline constexpr std::chrono::milliseconds readiness_pause{250};
}  // namespace probe_defaults

// Can a TCP connection to `address` ("a.b.c.d:port", the control address
// unless a test names another) be completed within `limit`? Every failure
// is the answer false; nothing is sent or reported.
bool probe_control_address(std::string_view address = control_address,
                           std::chrono::milliseconds limit = probe_defaults::limit);

struct first_look_options {
    std::string_view address = control_address;
    int probes = probe_defaults::first_look_probes;
    std::chrono::milliseconds pause = probe_defaults::first_look_pause;
    std::chrono::milliseconds probe_limit = probe_defaults::limit;
    // Told the first probe's answer, before any pause: the window opens
    // then, on the node's page or on the shell's own.
    std::function<void(bool answered)> after_first_probe;
};

struct readiness_options {
    std::string_view address = control_address;
    std::chrono::milliseconds deadline = probe_defaults::readiness_deadline;
    std::chrono::milliseconds pause = probe_defaults::readiness_pause;
    std::chrono::milliseconds probe_limit = probe_defaults::limit;
    // Asked before each pause: false ends the wait early (the node that was
    // started has ended, and nothing else will answer for it).
    std::function<bool()> worth_waiting;
};

// Whether the control address answers at a first look: up to `probes`
// probes, `pause` apart.
bool first_look(const first_look_options& options = {});
// Whether it answers before `deadline`, a probe every `pause`.
bool wait_for_node(const readiness_options& options = {});

}  // namespace vantle
