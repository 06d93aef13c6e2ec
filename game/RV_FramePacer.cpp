#include "game/RV_FramePacer.h"

#include <cmath>

void CRV_FramePacer::SetRate(uint32_t hz) {
    m_fPeriodMs = 1000.0 / double(hz ? hz : kDefaultRefreshHz);
}

double CRV_FramePacer::Unwrap(uint32_t nowMs) {
    if (!m_bStarted) {
        m_bStarted = true;
        m_nLastClock = nowMs;
        m_fNow = 0;
        m_fDue = 0;
        return m_fNow;
    }
    m_fNow += double(uint32_t(nowMs - m_nLastClock)); // unsigned: a wrap gives the true gap
    m_nLastClock = nowMs;
    return m_fNow;
}

void CRV_FramePacer::BeginFrame(uint32_t nowMs) {
    const bool first = !m_bStarted;
    const double now = Unwrap(nowMs);
    // A frame more than a period late starts a new grid: missed frames are not made up in a burst.
    if (first || now >= m_fDue + m_fPeriodMs)
        m_fDue = now;
    m_fFrameStart = now;
    m_fDue += m_fPeriodMs;
}

uint32_t CRV_FramePacer::EndFrame(uint32_t nowMs) {
    if (!m_bStarted)
        return 0;
    const double now = Unwrap(nowMs);
    if (now - m_fFrameStart >= kWaitedShare * m_fPeriodMs || now >= m_fDue)
        return 0;
    return uint32_t(std::ceil(m_fDue - now));
}
