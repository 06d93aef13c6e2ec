#pragma once
// Paces the main loop's frames to the display. Where presenting waits for the vertical retrace
// the frames are already paced and nothing is added; where it does not (a virtual display, a
// driver that ignores the swap interval), the loop sleeps to the display's refresh rate. A frame
// that took most of a period (it waited for the retrace, or it is simply slow) gets no sleep.
#include <cstdint>

class CRV_FramePacer {
public:
    // The rate when the display does not say.
    static constexpr uint32_t kDefaultRefreshHz = 60;
    // A frame that took at least this share of a period is not followed by a sleep.
    static constexpr double kWaitedShare = 0.75;

    explicit CRV_FramePacer(uint32_t refreshHz = kDefaultRefreshHz) { SetRate(refreshHz); }

    // 0 means unknown (the default rate).
    void SetRate(uint32_t hz);
    double PeriodMs() const { return m_fPeriodMs; }

    // A frame begins at `nowMs` (the engine's wrapping millisecond clock).
    void BeginFrame(uint32_t nowMs);
    // The frame, its present included, ended at `nowMs`: the whole milliseconds to sleep before
    // the next frame may begin.
    uint32_t EndFrame(uint32_t nowMs);

private:
    // The clock as a running time that does not wrap.
    double Unwrap(uint32_t nowMs);

    double m_fPeriodMs = 1000.0 / kDefaultRefreshHz;
    bool m_bStarted = false;
    uint32_t m_nLastClock = 0;
    double m_fNow = 0;        // unwrapped time of the last reading
    double m_fFrameStart = 0; // of the current frame
    double m_fDue = 0;        // when the next frame is due, on a grid of whole periods
};
