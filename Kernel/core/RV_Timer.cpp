#include "Kernel/core/RV_Timer.h"

// Linux timers and sleeps are already fine-grained, so the 1 ms timer resolution that the
// constructor would ask for (and the destructor give back) needs no call here.

CRV_Timer::CRV_Timer(plat::Clock& clock) : m_clock(clock), m_nLastTick(clock.NowMs()) {}

CRV_Timer::~CRV_Timer() = default;

void CRV_FrameTimer::Start() {
    m_bRunning = 1;
    m_nLastTick = m_clock.NowMs();
}

void CRV_FrameTimer::Stop() {
    m_bRunning = 0;
}

void CRV_FrameTimer::Pause() {
    if (m_bPaused)
        return;
    if (m_pfnUpdate)
        m_pfnUpdate(1, 10.0f);
    m_bPaused = 1;
}

void CRV_FrameTimer::Resume() {
    m_bPaused = 0;
    m_nLastTick = m_clock.NowMs();
}

void CRV_FrameTimer::Tick(int32_t argument) {
    if (!m_bRunning || m_bPaused)
        return;
    const uint32_t now = m_clock.NowMs();
    uint32_t elapsed = now - m_nLastTick; // unsigned: a clock wrap still gives the true gap
    if (elapsed > kMaxElapsedMs)
        elapsed = kMaxElapsedMs;
    m_nLastTick = now;
    const float ms = static_cast<float>(elapsed);
    if (m_pfnUpdate && !m_bPaused)
        m_pfnUpdate(argument, ms);
    // The update may have paused the timer.
    if (elapsed <= kDrawMaxElapsedMs && m_pfnDraw && !m_bPaused)
        m_pfnDraw(ms);
}
