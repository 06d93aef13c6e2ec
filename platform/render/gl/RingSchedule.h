#pragma once
// Where the next batch data goes in a ring buffer that the CPU fills while the GPU may still be
// reading earlier frames from it, and what must finish first. Positions count every byte ever
// reserved (they do not wrap), so the bytes a write replaces are those one lap earlier: the
// frames that wrote them must be done, and if the frame being built wrote them (no fence covers
// it yet) the buffer needs fresh storage instead. No GL here: the caller waits for the fences and
// orphans the buffer as told.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace plat {

class RingSchedule {
public:
    explicit RingSchedule(size_t capacity) : m_capacity(capacity) {}

    struct Reservation {
        size_t offset = 0;     // where the bytes go
        bool orphan = false;   // give the buffer fresh storage first (every frame is dropped)
        size_t waitFrames = 0; // wait for this many of the oldest frames in flight first
    };
    // Room for `bytes` (at most the capacity) at a multiple of `align` (a divisor of it).
    Reservation Reserve(size_t bytes, size_t align);
    // The frame being built is submitted: it stays in flight until retired or waited for.
    void EndFrame();
    // The oldest frame in flight is known to be done.
    void RetireOldest();
    size_t FramesInFlight() const { return m_frameEnds.size(); }
    size_t Capacity() const { return m_capacity; }

private:
    size_t m_capacity;
    uint64_t m_head = 0;              // bytes reserved so far
    uint64_t m_frameStart = 0;        // m_head when the frame being built began
    uint64_t m_done = 0;              // bytes before this are no longer read
    std::deque<uint64_t> m_frameEnds; // of the frames in flight, oldest first
};

} // namespace plat
