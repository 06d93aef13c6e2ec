/*
 * Holds the CPU side of textures and buffers, with a version number that rises when the contents
 * change. Texture pixels are reached through Settle, which takes over a pending decode, and then
 * Pixels, which allocates a level on first use. The end of a write lock and SetLevel both apply
 * the format's alpha rule and raise the version. The buffer classes share LockRange and
 * UnlockRange, while CopyRect and LoadLevelFromLevel build a whole new image and hand it to
 * SetLevel.
 */
#include "platform/render/Resources.h"

#include <algorithm>
#include <cstring>

namespace plat {

Texture::Texture(uint32_t width, uint32_t height, uint32_t levels, Format format, bool renderTarget)
    : m_width(width), m_height(height), m_format(format), m_renderTarget(renderTarget) {
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        // Render targets keep no CPU pixels: their content is drawn on the GPU. Other levels get
        // theirs when first used (Pixels).
        m_levels.push_back(Image());
        m_levels.back().width = w;
        m_levels.back().height = h;
        // Halving rounds down but stops at 1, so 8 x 2 gives 4 x 1, 2 x 1, 1 x 1; levels asked for
        // beyond that are 1 x 1 again.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    m_lockFlags.assign(levels, 0);
}

void Texture::SetPendingPixels(PendingPixels pending) {
    // An earlier pending set is waited for first, so its failure callback still runs. On a render
    // target the new set is dropped without calling onFailure.
    Settle();
    if (!m_renderTarget)
        m_pending = std::move(pending);
}

void Texture::TakePending() const {
    // The pending set is moved out and cleared before the wait, so a call back into this texture
    // from onFailure finds nothing pending and does not enter here again.
    PendingPixels pending = std::move(m_pending);
    m_pending = PendingPixels();
    std::string failure;
    try {
        // Blocks until the worker is done and rethrows whatever exception it stored.
        std::vector<Image> levels = pending.levels.get();
        if (levels.size() != m_levels.size())
            failure = levels.empty() ? "no pixels" : "a different number of levels";
        for (size_t i = 0; i < levels.size() && failure.empty(); ++i)
            if (levels[i].width != m_levels[i].width || levels[i].height != m_levels[i].height ||
                levels[i].pixels.size() != size_t(levels[i].width) * levels[i].height)
                failure = "a level of another size";
        // Levels are moved in only after every one has passed the checks, so a bad level cannot
        // leave a half-replaced chain.
        if (failure.empty())
            for (size_t i = 0; i < levels.size(); ++i)
                m_levels[i] = std::move(levels[i]);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Raised on failure too, and before the callback, which therefore sees the texture in its
    // final state.
    ++m_version;
    if (!failure.empty() && pending.onFailure)
        pending.onFailure(failure);
}

// The caller must have checked `level`. A render target comes back with its size but no pixels.
Image& Texture::Pixels(uint32_t level) const {
    Settle();
    Image& img = m_levels[level];
    // The cleared value follows the format: 0 where alpha exists, 0xFF000000 (opaque black) where
    // it does not.
    if (!m_renderTarget && img.pixels.empty())
        img.pixels.assign(size_t(img.width) * img.height, QuantizeAlpha(m_format, 0));
    return img;
}

// Does not wait for pending pixels: level sizes are fixed at construction, and a pending set with
// other sizes is refused.
Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const {
    if (level >= m_levels.size())
        return Result::InvalidCall;
    out = SurfaceDesc{m_format, m_levels[level].width, m_levels[level].height, m_renderTarget};
    return Result::Ok;
}

Result Texture::LockRect(uint32_t level, LockedRect& out, uint32_t flags) {
    // Cleared first, so a failed lock leaves null bits.
    out = LockedRect();
    if (m_renderTarget || level >= m_levels.size() || m_lockFlags[level])
        return Result::InvalidCall;
    // The added 1 marks the level as locked even when flags is 0; a read-only lock is stored as
    // 0x11.
    m_lockFlags[level] = flags | 1;
    out.bits = Pixels(level).pixels.data();
    out.pitch = m_levels[level].width * 4;
    return Result::Ok;
}

Result Texture::UnlockRect(uint32_t level) {
    if (level >= m_levels.size() || !m_lockFlags[level])
        return Result::InvalidCall;
    const bool readOnly = (m_lockFlags[level] & kLockReadOnly) != 0;
    m_lockFlags[level] = 0;
    if (!readOnly) {
        // The holder of the lock may have written any alpha, so the whole level is brought back to
        // the format's rule before the new version is announced.
        for (uint32_t& p : m_levels[level].pixels)
            p = QuantizeAlpha(m_format, p);
        ++m_version;
    }
    return Result::Ok;
}

const Image* Texture::Level(uint32_t level) const {
    if (m_renderTarget || level >= m_levels.size())
        return nullptr;
    return &Pixels(level);
}

// A locked level is refused because replacing its pixel vector would leave the pointer given out
// by LockRect dangling.
bool Texture::CanSet(uint32_t level, const Image& image) const {
    return !m_renderTarget && level < m_levels.size() && !m_lockFlags[level] &&
           image.width == m_levels[level].width && image.height == m_levels[level].height &&
           image.pixels.size() == size_t(image.width) * image.height;
}

Result Texture::SetLevel(uint32_t level, const Image& image) {
    // Without this, pixels still pending would arrive later and overwrite the level set here.
    Settle();
    if (!CanSet(level, image))
        return Result::InvalidCall;
    Image copy;
    copy.width = image.width;
    copy.height = image.height;
    copy.pixels.reserve(image.pixels.size());
    for (uint32_t p : image.pixels)
        copy.pixels.push_back(QuantizeAlpha(m_format, p));
    m_levels[level] = std::move(copy);
    ++m_version;
    return Result::Ok;
}

// A refused image is left untouched with the caller; alpha is changed in place only after the
// checks pass.
Result Texture::SetLevel(uint32_t level, Image&& image) {
    Settle();
    if (!CanSet(level, image))
        return Result::InvalidCall;
    for (uint32_t& p : image.pixels)
        p = QuantizeAlpha(m_format, p);
    m_levels[level] = std::move(image);
    ++m_version;
    return Result::Ok;
}

namespace {

// Shared by both buffer classes; `lock` is 0 when free. One lock covers the whole buffer, whatever
// range was asked for.
Result LockRange(std::vector<uint8_t>& data, uint32_t& lock, uint32_t offset, uint32_t size,
                 uint8_t** out, uint32_t flags) {
    if (!out)
        return Result::InvalidCall;
    *out = nullptr;
    if (lock || offset > data.size())
        return Result::InvalidCall;
    // The offset check above keeps this subtraction from wrapping. With 100 bytes and offset 40
    // the size becomes 60; offset 100 gives an empty range, which is accepted.
    if (size == 0)
        size = uint32_t(data.size()) - offset;
    // Added in 64 bits: offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits and pass.
    if (uint64_t(offset) + size > data.size())
        return Result::InvalidCall;
    lock = flags | 1;
    *out = data.data() + offset;
    return Result::Ok;
}

// A write lock's end makes the buffer a new version, which the device uploads again.
Result UnlockRange(uint32_t& lock, uint64_t& version) {
    if (!lock)
        return Result::InvalidCall;
    if (!(lock & kLockReadOnly))
        ++version;
    lock = 0;
    return Result::Ok;
}

} // namespace

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    return LockRange(m_data, m_lock, offset, size, data, flags);
}

Result VertexBuffer::Unlock() {
    return UnlockRange(m_lock, m_version);
}

Result IndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    return LockRange(m_data, m_lock, offset, size, data, flags);
}

Result IndexBuffer::Unlock() {
    return UnlockRange(m_lock, m_version);
}

// Remembers one range only, so alternating between two ranges scans each time. The stored version
// starts at 0 and the buffer's at 1, so the first call cannot match. A count of 0 gives 0.
uint16_t IndexBuffer::MaxIndex(uint32_t first, uint32_t count) const {
    const MaxIndexAnswer& known = m_maxIndex;
    if (known.version == m_version && known.first == first && known.count == count && !m_lock)
        return known.max;
    uint16_t max = 0;
    for (uint32_t i = 0; i < count; ++i)
        max = std::max(max, Index(first + i));
    // Under a lock the indices may change before the version does.
    if (!m_lock)
        m_maxIndex = MaxIndexAnswer{m_version, first, count, max};
    return max;
}

Result CopyRect(const Texture& src, uint32_t srcLevel, const Rect& rect, Texture& dst,
                uint32_t dstLevel, int32_t dx, int32_t dy) {
    const Image* s = src.Level(srcLevel);
    const Image* d = dst.Level(dstLevel);
    if (!s || !d)
        return Result::InvalidCall;
    // Drawing into a copy keeps the source pixels intact while they are read, so source and
    // destination may be the same level with overlapping rectangles.
    Image out = *d;
    // Clip the source rectangle to the source, moving the destination with it, then to the
    // destination.
    int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // 64-bit values keep the clipping sums from overflowing with extreme rectangles or offsets.
    int64_t x = dx, y = dy;
    // The destination moves before the edge is reset: left -3 with x 10 becomes left 0 with x 13.
    if (l < 0)
        x -= l, l = 0;
    if (t < 0)
        y -= t, t = 0;
    r = std::min<int64_t>(r, s->width);
    b = std::min<int64_t>(b, s->height);
    // The same the other way round: x -4 with left 0 becomes x 0 with left 4.
    if (x < 0)
        l -= x, x = 0;
    if (y < 0)
        t -= y, y = 0;
    // Limits the width to the room right of x: left 4, x 0 and a destination 8 wide cap the right
    // edge at 12. If nothing remains, the loops do not run, yet the level is still set and its
    // version rises.
    r = std::min<int64_t>(r, l + (int64_t(d->width) - x));
    b = std::min<int64_t>(b, t + (int64_t(d->height) - y));
    for (int64_t row = t; row < b; ++row)
        for (int64_t col = l; col < r; ++col)
            out.At(uint32_t(x + col - l), uint32_t(y + row - t)) =
                s->At(uint32_t(col), uint32_t(row));
    // Applies the destination format's alpha rule, and fails here if that level is locked.
    return dst.SetLevel(dstLevel, std::move(out));
}

Result LoadLevelFromLevel(Texture& dst, uint32_t dstLevel, const Texture& src, uint32_t srcLevel) {
    const Image* s = src.Level(srcLevel);
    SurfaceDesc d;
    if (!s || dst.IsRenderTarget() || dst.GetLevelDesc(dstLevel, d) != Result::Ok)
        return Result::InvalidCall;
    // The source is read before SetLevel replaces the destination, so both may belong to one
    // texture. A locked destination is refused only after the resampling.
    return dst.SetLevel(dstLevel, ResampleImage(*s, d.width, d.height));
}

} // namespace plat
