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

// Can a TCP connection to `address` ("a.b.c.d:port") be completed within
// `limit`? Every failure is the answer false; nothing is sent or reported.
bool probe_address(std::string_view address,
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

bool first_look_with(const first_look_options& options);
bool wait_for_node_with(const readiness_options& options);

// The shell's own calls, with the production address and timings.
bool probe_control_address();
bool first_look(std::function<void(bool answered)> after_first_probe = {});
bool wait_for_node();

}  // namespace vantle
