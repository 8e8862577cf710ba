#pragma once

#include <chrono>

namespace vantle {

using monotonic_clock = std::chrono::steady_clock;

// Sleeps the full duration on the monotonic clock: a signal that cuts the
// underlying sleep short only makes it resume for what is left.
void sleep_full(std::chrono::nanoseconds duration);

}  // namespace vantle
