#pragma once
// The engine's millisecond clock: monotonic, 32 bits, wrapping like timeGetTime. Code that measures
// time takes a Clock so that tests can drive it by hand.
#include <cstdint>

#include "platform/base/Service.h"

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t NowMs() = 0;
};

// CLOCK_MONOTONIC in whole milliseconds, truncated to 32 bits.
class SystemClock final : public Clock {
public:
    uint32_t NowMs() override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint32_t start = 0) : m_now(start) {}
    uint32_t NowMs() override { return m_now; }
    void Set(uint32_t ms) { m_now = ms; }
    void Advance(uint32_t ms) { m_now += ms; }

private:
    uint32_t m_now;
};

// The process-wide clock: the system clock unless a test installed another
// (ScopedService<Clock>).
template <> Clock& Service<Clock>::Default();
inline Clock& GetClock() {
    return Service<Clock>::Get();
}

void SleepMs(uint32_t ms);

} // namespace plat
