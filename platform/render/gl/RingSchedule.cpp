/*
 * Works out offsets by running positions that keep growing and are taken modulo the capacity only
 * for the result. Reserve moves m_head; EndFrame and RetireOldest open and close the frames it
 * checks against.
 */
#include "platform/render/gl/RingSchedule.h"

namespace plat {

RingSchedule::Reservation RingSchedule::Reserve(size_t bytes, size_t align) {
    Reservation r;
    // With capacity 100, align 4 and head 90, 20 bytes would start at 92 and cross the end, so
    // they start at 100: offset 0, replacing positions below 20.
    uint64_t start = (m_head + align - 1) / align * align;
    // Data never straddles the end of the buffer: the rest of the lap is skipped.
    if (start % m_capacity + bytes > m_capacity)
        start += m_capacity - start % m_capacity;
    uint64_t end = start + bytes;
    const uint64_t replaced = end > m_capacity ? end - m_capacity : 0; // bytes before it go
    if (replaced > m_frameStart) {
        r.orphan = true;
        m_frameEnds.clear();
        m_frameStart = m_done = 0;
        start = 0;
        end = bytes;
    } else {
        while (m_done < replaced && !m_frameEnds.empty()) {
            m_done = m_frameEnds.front();
            m_frameEnds.pop_front();
            ++r.waitFrames;
        }
    }
    m_head = end;
    r.offset = size_t(start % m_capacity);
    return r;
}

void RingSchedule::EndFrame() {
    m_frameEnds.push_back(m_head);
    m_frameStart = m_head;
}

void RingSchedule::RetireOldest() {
    if (m_frameEnds.empty())
        return;
    m_done = m_frameEnds.front();
    m_frameEnds.pop_front();
}

} // namespace plat
