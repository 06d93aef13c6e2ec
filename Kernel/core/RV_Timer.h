#pragma once
// Frame timing: the frame timer measures the time since its last tick on the engine's
// millisecond clock and hands it to the frame's update, and to a draw hook when the frame came
// quickly enough.
#include <cstdint>
#include <functional>

#include "platform/base/Clock.h"

// Base of the timers: every operation does nothing.
class CRV_Timer {
public:
    using UpdateCallback = std::function<void(int32_t argument, float elapsedMs)>;
    using DrawCallback = std::function<void(float elapsedMs)>;

    // Takes the clock's current time as the last tick. The clock must outlive the timer.
    explicit CRV_Timer(plat::Clock& clock = plat::GetClock());
    virtual ~CRV_Timer();
    CRV_Timer(const CRV_Timer&) = delete;
    CRV_Timer& operator=(const CRV_Timer&) = delete;

    virtual void Start() {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual void Stop() {}
    virtual void Tick(int32_t argument) {}

    // Set by the owner right after construction; either may be empty.
    UpdateCallback m_pfnUpdate;
    DrawCallback m_pfnDraw;

    bool IsPaused() const { return m_bPaused != 0; }
    bool IsRunning() const { return m_bRunning != 0; }

protected:
    plat::Clock& m_clock;
    uint8_t m_bPaused = 0;
    uint8_t m_bRunning = 0;
    uint32_t m_nLastTick = 0; // clock time of the last tick, start or resume
};

class CRV_FrameTimer : public CRV_Timer {
public:
    // No update ever sees more than this: one long stall must not become one huge step.
    static constexpr uint32_t kMaxElapsedMs = 100;
    // Frames at most this long also get the draw hook.
    static constexpr uint32_t kDrawMaxElapsedMs = 20;

    explicit CRV_FrameTimer(plat::Clock& clock = plat::GetClock()) : CRV_Timer(clock) {}

    void Start() override;
    // Calls the update once with (1, 10.0) unless already paused, then pauses.
    void Pause() override;
    // Unpauses; the time spent paused is not counted by the next tick.
    void Resume() override;
    void Stop() override;
    // One frame step; the argument is passed to the update unchanged.
    void Tick(int32_t argument) override;
};
