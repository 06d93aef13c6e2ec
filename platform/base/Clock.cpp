/*
 * Supplies the monotonic millisecond clock, the default clock service and a sleep.
 */
#include "platform/base/Clock.h"

#include <cerrno>
#include <ctime>

namespace plat {

uint32_t SystemClock::NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Wraps after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
    return static_cast<uint32_t>(ms);
}

template <> Clock& Service<Clock>::Default() {
    static SystemClock system;
    return system;
}

void SleepMs(uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // When a signal interrupts, nanosleep stores the time left in req, so the loop sleeps only the
    // remainder.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

} // namespace plat
