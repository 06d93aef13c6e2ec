/*
 * Streams data into a GL buffer used as a ring, with a fence for each ended frame. Write reserves
 * a range from the schedule, orphans or waits as told, then copies; EndFrame drops the fences of
 * finished frames and adds one for the frame just drawn.
 */
#include "platform/render/gl/GlBufferRing.h"

#include <cstring>

namespace plat::gl {

BufferRing::~BufferRing() {
    DropFences();
}

void BufferRing::DropFences() {
    for (GLsync f : inFlight)
        glDeleteSync(f);
    inFlight.clear();
}

void BufferRing::Orphan() {
    // Null data gives the buffer new storage, while draws already issued keep the old one, so the
    // old fences no longer guard anything.
    glBufferData(target, GLsizeiptr(schedule.Capacity()), nullptr, GL_STREAM_DRAW);
    DropFences();
}

size_t BufferRing::Write(const void* data, size_t bytes, size_t align) {
    const RingSchedule::Reservation r = schedule.Reserve(bytes, align);
    if (r.orphan)
        Orphan();
    for (size_t i = 0; i < r.waitFrames; ++i) {
        // Waits a second at a time until the fence signals; the flush bit ensures the fence
        // reaches the GPU, or the wait might never end.
        while (glClientWaitSync(inFlight.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) ==
               GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(inFlight.front());
        inFlight.pop_front();
    }
    // Unsynchronized mapping makes GL skip its own waiting, so the fence waits above must come
    // first.
    void* dst = glMapBufferRange(target, GLintptr(r.offset), GLsizeiptr(bytes),
                                 GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT |
                                     GL_MAP_UNSYNCHRONIZED_BIT);
    if (dst) {
        std::memcpy(dst, data, bytes);
        glUnmapBuffer(target);
    } else {
        glBufferSubData(target, GLintptr(r.offset), GLsizeiptr(bytes), data);
    }
    return r.offset;
}

// A zero timeout polls without blocking, and the oldest unfinished frame ends the loop.
void BufferRing::EndFrame() {
    // Frames the GPU has finished need no wait later.
    while (!inFlight.empty() && glClientWaitSync(inFlight.front(), 0, 0) != GL_TIMEOUT_EXPIRED) {
        glDeleteSync(inFlight.front());
        inFlight.pop_front();
        schedule.RetireOldest();
    }
    inFlight.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    schedule.EndFrame();
}

} // namespace plat::gl
