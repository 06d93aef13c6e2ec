#pragma once
// Device resources. The CPU copy of every texture level and buffer is authoritative: locks hand
// out CPU memory, unlocks bump a version, and a backend uploads a changed resource before it next
// uses it. Render-target textures live only on the GPU and cannot be locked. Resources are shared
// (std::shared_ptr) the way Direct3D objects are reference-counted.
#include "platform/render/Image.h"
#include "platform/render/RenderTypes.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// What a backend keeps for a resource (GL names...). Destroyed with the resource.
class GpuObject {
public:
    virtual ~GpuObject() = default;
};

struct SurfaceDesc {
    Format format = Format::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    bool renderTarget = false;
};

struct LockedRect {
    uint32_t* bits = nullptr; // ARGB words, row 0 at the top
    uint32_t pitch = 0;       // bytes per row
};

class Texture {
public:
    // `levels` CPU images, each half the size of the one before (at least 1 x 1).
    Texture(uint32_t width, uint32_t height, uint32_t levels, Format format, bool renderTarget);

    Format GetFormat() const { return m_format; }
    uint32_t GetLevelCount() const { return uint32_t(m_levels.size()); }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    bool IsRenderTarget() const { return m_renderTarget; }
    // InvalidCall for a level past the chain.
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const;

    // CPU pixels of a level. Fails (InvalidCall) for render targets, bad levels and a level that
    // is already locked.
    Result LockRect(uint32_t level, LockedRect& out, uint32_t flags = 0);
    // Ends a lock; unless it was read-only the level's alpha is brought to the format's rule
    // (QuantizeAlpha) and the texture is marked for upload.
    Result UnlockRect(uint32_t level);

    // Read access for copies, tests and the backends (null for render targets / bad levels).
    const Image* Level(uint32_t level) const;
    // Replaces a level's pixels in one go (size must match); applies the format's alpha rule.
    // The second form takes the image's pixels over instead of copying them.
    Result SetLevel(uint32_t level, const Image& image);
    Result SetLevel(uint32_t level, Image&& image);

    // Bumped by every change of the CPU pixels.
    uint64_t Version() const {
        Settle();
        return m_version;
    }
    std::unique_ptr<GpuObject> gpu; // backend data

    // Pixels being made elsewhere (a picture decoded on a worker): every level in order, each of
    // its size with the format's alpha rule applied. The first use of the pixels (a read, a lock,
    // a replacement, the version a backend checks) waits for them. Pixels that could not be made
    // (an empty result, a level of another size, an exception) leave the levels cleared, and
    // `onFailure` is called then with the reason, on the thread that waited.
    struct PendingPixels {
        std::future<std::vector<Image>> levels;
        std::function<void(const std::string& reason)> onFailure;
    };
    void SetPendingPixels(PendingPixels pending);
    bool HasPendingPixels() const { return m_pending.levels.valid(); }

private:
    // The level's CPU pixels, made (cleared) on first use: a level that is replaced whole before
    // anything reads it never clears memory only to write over it.
    Image& Pixels(uint32_t level) const;
    bool CanSet(uint32_t level, const Image& image) const;
    // Takes pending pixels over once they are made (waiting for them).
    void Settle() const {
        if (m_pending.levels.valid())
            TakePending();
    }
    void TakePending() const;

    uint32_t m_width, m_height;
    Format m_format;
    bool m_renderTarget;
    mutable std::vector<Image> m_levels; // sizes always; pixels once made
    std::vector<uint32_t> m_lockFlags; // per level: 0 unlocked, else flags | 1
    mutable uint64_t m_version = 1;
    mutable PendingPixels m_pending;
};

class VertexBuffer {
public:
    VertexBuffer(uint32_t bytes, uint32_t fvf) : m_data(bytes), m_fvf(fvf) {}
    uint32_t Size() const { return uint32_t(m_data.size()); }
    uint32_t GetFVF() const { return m_fvf; }
    // size 0 means to the end. InvalidCall for a range outside the buffer or a second lock.
    Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags = 0);
    Result Unlock();
    const uint8_t* Data() const { return m_data.data(); }
    uint64_t Version() const { return m_version; }
    std::unique_ptr<GpuObject> gpu;

private:
    std::vector<uint8_t> m_data;
    uint32_t m_fvf;
    uint32_t m_lock = 0;
    uint64_t m_version = 1;
};

// 16-bit indices.
class IndexBuffer {
public:
    explicit IndexBuffer(uint32_t bytes) : m_data(bytes) {}
    uint32_t Size() const { return uint32_t(m_data.size()); }
    uint32_t Count() const { return uint32_t(m_data.size() / 2); }
    Result Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags = 0);
    Result Unlock();
    const uint8_t* Data() const { return m_data.data(); }
    uint16_t Index(uint32_t i) const { return uint16_t(m_data[2 * i] | m_data[2 * i + 1] << 8); }
    // The largest of `count` indices from `first` (a range inside the buffer). A mesh drawn
    // many times a frame asks for the same range each time: the answer is kept until the
    // indices change.
    uint16_t MaxIndex(uint32_t first, uint32_t count) const;
    uint64_t Version() const { return m_version; }
    std::unique_ptr<GpuObject> gpu;

private:
    std::vector<uint8_t> m_data;
    uint32_t m_lock = 0;
    uint64_t m_version = 1;
    // The last range MaxIndex was asked for, at which version, and its answer.
    struct MaxIndexAnswer {
        uint64_t version = 0;
        uint32_t first = 0, count = 0;
        uint16_t max = 0;
    };
    mutable MaxIndexAnswer m_maxIndex;
};

// CPU copy of a rectangle of one texture level into another at (dx, dy), clipped to both.
Result CopyRect(const Texture& src, uint32_t srcLevel, const Rect& rect, Texture& dst,
                uint32_t dstLevel, int32_t dx, int32_t dy);
// A level rebuilt from another level (of the same or another texture), resampled to its size.
Result LoadLevelFromLevel(Texture& dst, uint32_t dstLevel, const Texture& src, uint32_t srcLevel);

} // namespace plat
