#pragma once
// Rings of streamed draw data in GL buffers, written without waiting for the GPU.
#include "platform/render/gl/GlApi.h"
#include "platform/render/gl/RingSchedule.h"

#include <cstddef>
#include <deque>

namespace plat::gl {

// The batch rings hold several frames of batched vertices and indices, so that their buffers are
// neither reallocated nor waited for in a steady frame.
constexpr size_t kVertexRingBytes = size_t(8) << 20;
constexpr size_t kIndexRingBytes = size_t(1) << 20;

// A ring of batch data (vertices or indices) in one GL buffer. Each flush maps only its own
// range without waiting; RingSchedule says which frames' fences to wait for before a range is
// written again, and when to orphan the buffer instead.
struct BufferRing {
    GLenum target = GL_ARRAY_BUFFER;
    GLuint vbo = 0;
    RingSchedule schedule{kVertexRingBytes};
    std::deque<GLsync> inFlight; // one fence per frame in flight, oldest first

    ~BufferRing();

    void DropFences();
    void Orphan();
    // Copies `bytes` into the ring (its buffer bound); the offset where they went.
    size_t Write(const void* data, size_t bytes, size_t align);
    void EndFrame();
};

} // namespace plat::gl
