/*
 * Packs small sprite textures into shared pages, so that sprites of different textures can be
 * batched under one GL texture. For a texture not yet tried, DoDrawSprite reclaims empty pages and
 * reserves a rectangle. It then grows the page if needed and uploads the pixels. Reserving can
 * push a page's `top` past the rows its texture has, so growing must come before the upload and
 * before texture coordinates are computed.
 */
#include "platform/render/gl/GlDeviceImpl.h"

#include <algorithm>

namespace plat {

using namespace gl;

bool GlRenderDevice::Impl::PlaceInAtlas(Texture& t, GlTexture& g) {
    // The first answer stands: a texture refused because every page was full is not tried again
    // while this flag is set.
    if (g.atlasTried)
        return g.atlas != nullptr;
    g.atlasTried = true;
    if (t.IsRenderTarget() || t.Width() > kAtlasMaxSide || t.Height() > kAtlasMaxSide ||
        !t.Level(0))
        return false;
    const uint32_t w = t.Width() + 2 * kAtlasBorder, h = t.Height() + 2 * kAtlasBorder;
    uint32_t x = 0, y = 0;
    size_t page = 0;
    while (page < atlas->pages.size() && !atlas->pages[page].Place(w, h, x, y))
        ++page;
    if (page == atlas->pages.size()) {
        if (page == kMaxAtlasPages)
            return false;
        AtlasPage fresh;
        glGenTextures(1, &fresh.tex);
        // The bind below bypasses the cache, and BindUnit skips binds the cache believes are
        // already made.
        cache.Forget();
        glBindTexture(GL_TEXTURE_2D, fresh.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        fresh.rows = kAtlasFirstRows;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(kAtlasPageSide), GLsizei(fresh.rows), 0,
                     GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        atlas->pages.push_back(fresh);
        // Cannot fail: a padded side is at most 256 + 2 = 258, and the page is empty.
        atlas->pages.back().Place(w, h, x, y);
    }
    ++atlas->pages[page].live;
    g.atlas = atlas;
    g.page = page;
    g.atlasX = x + kAtlasBorder;
    g.atlasY = y + kAtlasBorder;
    return true;
}

void GlRenderDevice::Impl::UploadToAtlas(const Texture& t, GlTexture& g) {
    const Image& img = *t.Level(0);
    const uint32_t w = img.width + 2 * kAtlasBorder, h = img.height + 2 * kAtlasBorder;
    std::vector<uint32_t> padded(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        // Clamping repeats the edge rows: an image 4 high gives h = 6 and sy = 0, 0, 1, 2, 3, 3.
        const uint32_t sy = std::min(img.height - 1, y > kAtlasBorder ? y - kAtlasBorder : 0);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = std::min(img.width - 1, x > kAtlasBorder ? x - kAtlasBorder : 0);
            padded[size_t(y) * w + x] = img.pixels[size_t(sy) * img.width + sx];
        }
    }
    cache.Forget();
    glBindTexture(GL_TEXTURE_2D, atlas->pages[g.page].tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(g.atlasX - kAtlasBorder),
                    GLint(g.atlasY - kAtlasBorder), GLsizei(w), GLsizei(h), GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, padded.data());
    g.atlasUploaded = t.Version();
}

namespace gl {

void ReclaimEmptyPages(GlRenderDevice::Impl& m, uint64_t& calls) {
    for (AtlasPage& page : m.atlas->pages) {
        if (page.live || !page.top)
            continue;
        // Pending sprites must be drawn before new textures can overwrite their pixels here.
        if (BatchUsesUnit(m, page.tex))
            FlushBatch(m, calls);
        page.shelves.clear();
        page.top = 0;
    }
}

void FitAtlasPage(GlRenderDevice::Impl& m, size_t page, uint64_t& calls) {
    AtlasPage& p = m.atlas->pages[page];
    if (p.top <= p.rows)
        return;
    if (BatchUsesUnit(m, p.tex))
        FlushBatch(m, calls);
    // The sprite shortcut would otherwise reuse a vertical scale computed from the old row count.
    m.lastSprite.reset();
    uint32_t rows = p.rows;
    // With 512 rows and `top` at 1100 this gives 2048; Place keeps `top` within that.
    while (rows < p.top)
        rows *= 2;
    GLuint grown = 0;
    glGenTextures(1, &grown);
    m.cache.Forget();
    glBindTexture(GL_TEXTURE_2D, grown);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(kAtlasPageSide), GLsizei(rows), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    GLint drawing = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    GLuint from = 0;
    glGenFramebuffers(1, &from);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.tex, 0);
    // Reads the old page through the framebuffer into `grown`, still bound; rows past the old ones
    // stay undefined until uploads fill them.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(kAtlasPageSide), GLsizei(p.rows));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(drawing));
    glDeleteFramebuffers(1, &from);
    glDeleteTextures(1, &p.tex);
    p.tex = grown;
    p.rows = rows;
}

} // namespace gl

} // namespace plat
