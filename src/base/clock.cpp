#include "base/clock.h"

#include <time.h>

namespace vantle {

void sleep_full(std::chrono::nanoseconds duration) {
    const auto until = monotonic_clock::now() + duration;
    for (;;) {
        const auto left = until - monotonic_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(secs.count());
        ts.tv_nsec = static_cast<long>((left - secs).count());
        ::nanosleep(&ts, nullptr);  // EINTR or not, the loop re-reads the clock
    }
}

}  // namespace vantle
