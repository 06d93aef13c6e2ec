#include "platform/render/gl/GlRenderDevice.h"
#include "platform/render/gl/GlDeviceImpl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace plat {

using namespace gl;

namespace {

constexpr int kFrameW = 800, kFrameH = 600;

} // namespace

GlTexture& GlRenderDevice::Impl::Prepare(Texture& t) {
    GlTexture* g = &Object(t);
    if (!g->tex) {
        glGenTextures(1, &g->tex);
        cache.Forget();
        glBindTexture(GL_TEXTURE_2D, g->tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.GetLevelCount()) - 1);
        if (t.IsRenderTarget()) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(t.Width()), GLsizei(t.Height()), 0,
                         GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            glGenFramebuffers(1, &g->fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->tex, 0);
            g->uploaded = t.Version();
        }
    }
    if (g->uploaded != t.Version()) {
        cache.Forget();
        glBindTexture(GL_TEXTURE_2D, g->tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Sizes never change: after the first upload the storage is reused.
        for (uint32_t level = 0; level < t.GetLevelCount(); ++level) {
            const Image* img = t.Level(level);
            if (g->specified)
                glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(img->width),
                                GLsizei(img->height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                img->pixels.data());
            else
                glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(img->width),
                             GLsizei(img->height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                             img->pixels.data());
        }
        g->specified = true;
        g->uploaded = t.Version();
    }
    return *g;
}

GlRenderDevice::GlRenderDevice(Window& window, const PresentParameters& params)
    : RenderDevice(params), m_window(window) {}

namespace {

// A sampler filtering with `filter` both ways and clamping at the edges.
GLuint ClampedSampler(GLint filter) {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

} // namespace

std::unique_ptr<GlRenderDevice>
GlRenderDevice::Create(Window& window, const PresentParameters& params, std::string* error,
                       std::unique_ptr<GlContext> context) {
    std::unique_ptr<GlRenderDevice> d(new GlRenderDevice(window, params));
    if (!params.windowed && !window.SetFullscreen()) {
        if (error)
            *error = "no full-screen window";
        return nullptr;
    }
    if (context && &context->GetWindow() == &window) {
        d->m_context = std::move(context);
        d->m_context->MakeCurrent();
    } else {
        d->m_context = GlContext::Create(window, error);
    }
    if (!d->m_context)
        return nullptr;
    d->m_context->SetVsync(params.presentationInterval != 0);
    auto impl = std::make_unique<Impl>();
    Impl& m = *impl;
    m.scene.vs = kSceneVs;
    m.scene.fs = kStageFs;
    for (size_t i = 0; i < kBatchPrograms; ++i) {
        for (Program* p : {&m.batchProgs[i], &m.meshProgs[i]}) {
            p->vs = p == &m.batchProgs[i] ? kBatchVs : kMeshVs;
            p->fs = BatchFs(kBatchProgramUnits[i]);
            p->units = kBatchProgramUnits[i];
        }
    }
    m.present.vs = kPresentVs;
    m.present.fs = kPresentFs;
    m.copy.vs = kPresentVs;
    m.copy.fs = kCopyFs;
    // The program of every sprite and small draw is made now, so that a driver that cannot
    // compile them refuses the device with its reason; the others follow the same pattern.
    std::string log;
    if (!m.batchProgs[0].Build(log)) {
        if (error)
            *error = "shaders: " + log;
        return nullptr;
    }

    glGenVertexArrays(1, &m.vao);
    // Mesh groups: per-vertex attributes from the mesh's buffer, per-instance ones (colour, slot,
    // the four columns of the transform) from the vertex ring; pointers are set at each draw.
    glGenVertexArrays(1, &m.meshVao);
    glBindVertexArray(m.meshVao);
    for (GLuint a = 0; a < 8; ++a) {
        if (a != 1)
            glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, a >= 2 ? 1 : 0);
    }
    // The batch's vertex layout never changes: one array object over the ring, set up once.
    glGenVertexArrays(1, &m.batchVao);
    glBindVertexArray(m.batchVao);
    glGenBuffers(1, &m.ring.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.ring.vbo);
    m.ring.Orphan();
    m.indexRing.target = GL_ELEMENT_ARRAY_BUFFER;
    m.indexRing.schedule = RingSchedule(kIndexRingBytes);
    glGenBuffers(1, &m.indexRing.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indexRing.vbo);
    m.indexRing.Orphan();
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(BatchVertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(BatchVertex),
                          reinterpret_cast<void*>(offsetof(BatchVertex, uv)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BatchVertex),
                          reinterpret_cast<void*>(offsetof(BatchVertex, rgba)));
    glEnableVertexAttribArray(3);
    glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, sizeof(BatchVertex),
                           reinterpret_cast<void*>(offsetof(BatchVertex, slot)));
    glBindVertexArray(m.vao);
    // Targets keep Direct3D's screen orientation, so its clockwise is GL's counter-clockwise.
    glFrontFace(GL_CCW);

    glGenTextures(1, &m.sceneTex);
    glBindTexture(GL_TEXTURE_2D, m.sceneTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFrameW, kFrameH, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glGenFramebuffers(1, &m.sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.sceneTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error)
            *error = "frame buffer object incomplete";
        return nullptr;
    }
    glGenTextures(1, &m.lutTex);
    glBindTexture(GL_TEXTURE_2D, m.lutTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    glGenSamplers(1, &m.sampler3d);
    m.samplerSprite = ClampedSampler(GL_LINEAR);
    m.samplerPresent = ClampedSampler(GL_LINEAR);
    m.samplerCopy = ClampedSampler(GL_NEAREST);
    // Nearest samples of the ramp give its entries exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    d->m_impl = std::move(impl);
    d->DoSetGammaRamp(d->m_gamma);
    glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
    glViewport(0, 0, kFrameW, kFrameH);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    if (glGetError() != GL_NO_ERROR) {
        if (error)
            *error = "GL set-up failed";
        return nullptr;
    }
    return d;
}

GlRenderDevice::~GlRenderDevice() {
    if (m_context)
        m_context->MakeCurrent();
    m_impl.reset();
}

bool GlRenderDevice::SupportsIntervalOne() const {
    return m_context && m_context->SupportsSwapInterval();
}

int GlRenderDevice::SwapInterval() const {
    return m_context ? m_context->SwapInterval() : 0;
}

uint32_t GlRenderDevice::GetRefreshRate() const {
    return m_context ? uint32_t(std::max(0, m_context->RefreshRateHz())) : 0;
}

bool GlRenderDevice::WindowUnavailable() const {
    return !m_window.IsShown() || m_window.IsMinimized();
}

Result GlRenderDevice::DoCreateTexture(Texture& texture) {
    // Textures with CPU pixels are uploaded when first used; targets need their GL objects now.
    if (!texture.IsRenderTarget())
        return Result::Ok;
    FlushBatch(*m_impl, m_drawCalls);
    // Errors left by earlier calls must not count against this creation.
    while (glGetError() != GL_NO_ERROR) {
    }
    m_impl->Prepare(texture);
    // Making the target bound its frame buffer: put the current one back.
    auto* g = static_cast<GlTexture*>(texture.gpu.get());
    glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    DoSetRenderTarget(m_target);
    if (!complete || glGetError() != GL_NO_ERROR) {
        texture.gpu.reset();
        return Result::OutOfVideoMemory;
    }
    return Result::Ok;
}

void GlRenderDevice::DoClear(uint32_t color) {
    FlushBatch(*m_impl, m_drawCalls);
    glClearColor(float((color >> 16) & 0xFF) / 255, float((color >> 8) & 0xFF) / 255,
                 float(color & 0xFF) / 255, float(color >> 24) / 255);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderDevice::DoEndScene() {
    FlushBatch(*m_impl, m_drawCalls);
}

namespace {

void PresentPass(GlRenderDevice::Impl& m, const Window& window, uint64_t& calls) {
    int w = 0, h = 0;
    window.GetDrawableSize(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const WindowRect box = ComputeLetterbox(w, h, kFrameW, kFrameH);
    // Only bars around a letterboxed frame need clearing: the frame covers the rest.
    if (box.w != w || box.h != h) {
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    m.cache.Forget();
    glViewport(box.x, h - box.y - box.h, box.w, box.h);
    // A neutral ramp over a frame shown one to one is a copy: one nearest read a pixel. Drawn,
    // not blitted: Mesa's software driver builds its blit program anew at every start (~40 ms
    // before the first frame), while it keeps the programs it compiles for ours on disk.
    const bool copy = m.lutIdentity && box.w == kFrameW && box.h == kFrameH;
    gl::Program& program = copy ? m.copy : m.present;
    if (!program.linked) {
        std::string log;
        if (program.Build(log)) {
            glUniform1i(glGetUniformLocation(program.prog, "uScene"), 0);
            glUniform1i(glGetUniformLocation(program.prog, "uLut"), 1);
        }
    }
    glUseProgram(program.prog);
    glBindVertexArray(m.vao);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m.sceneTex);
    glBindSampler(0, copy ? m.samplerCopy : m.samplerPresent);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m.lutTex);
    glBindSampler(1, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    ++calls;
}

} // namespace

void GlRenderDevice::DoPresent() {
    FlushBatch(*m_impl, m_drawCalls);
    PresentPass(*m_impl, m_window, m_drawCalls);
    m_impl->ring.EndFrame();
    m_impl->indexRing.EndFrame();
    m_context->Swap();
    DoSetRenderTarget(m_target);
}

Result GlRenderDevice::DoReset(const PresentParameters& params) {
    FlushBatch(*m_impl, m_drawCalls);
    const bool ok = params.windowed ? m_window.SetWindowed(kFrameW, kFrameH)
                                    : m_window.SetFullscreen();
    m_context->SetVsync(params.presentationInterval != 0);
    DoSetRenderTarget(nullptr);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return ok ? Result::Ok : Result::NotAvailable;
}

void GlRenderDevice::DoSetRenderTarget(const std::shared_ptr<Texture>& target) {
    Impl& m = *m_impl;
    FlushBatch(m, m_drawCalls);
    if (target) {
        GlTexture& t = m.Prepare(*target);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, GLsizei(target->Width()), GLsizei(target->Height()));
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, m.sceneFbo);
        glViewport(0, 0, kFrameW, kFrameH);
    }
}

namespace {

// The 8-bit value a ramp entry shows, read as the display's table did: its high byte, with the
// low byte counting up, so that the neutral ramp i x 255 gives every value back unchanged (the
// high byte alone would show i - 1: white as FE).
uint8_t ShownByte(uint16_t entry) {
    return uint8_t(std::min(255, (int(entry) + 255) >> 8));
}

} // namespace

void GlRenderDevice::DoSetGammaRamp(const GammaRamp& ramp) {
    uint8_t data[256 * 4];
    for (int i = 0; i < 256; ++i) {
        data[4 * i] = ShownByte(ramp.red[i]);
        data[4 * i + 1] = ShownByte(ramp.green[i]);
        data[4 * i + 2] = ShownByte(ramp.blue[i]);
        data[4 * i + 3] = 255;
    }
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i)
        identity = data[4 * i] == i && data[4 * i + 1] == i && data[4 * i + 2] == i;
    m_impl->lutIdentity = identity;
    m_impl->cache.Forget();
    glBindTexture(GL_TEXTURE_2D, m_impl->lutTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
}

namespace {

bool ReadFbo(GLuint fbo, uint32_t w, uint32_t h, Image& out) {
    out = Image(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 out.pixels.data());
    return glGetError() == GL_NO_ERROR;
}

} // namespace

bool GlRenderDevice::ReadBackBuffer(Image& out) {
    FlushBatch(*m_impl, m_drawCalls);
    const bool ok = ReadFbo(m_impl->sceneFbo, kFrameW, kFrameH, out);
    DoSetRenderTarget(m_target);
    return ok;
}

bool GlRenderDevice::ReadRenderTarget(const Texture& target, Image& out) {
    auto* g = dynamic_cast<GlTexture*>(target.gpu.get());
    if (!target.IsRenderTarget() || !g)
        return false;
    FlushBatch(*m_impl, m_drawCalls);
    const bool ok = ReadFbo(g->fbo, target.Width(), target.Height(), out);
    DoSetRenderTarget(m_target);
    return ok;
}

bool GlRenderDevice::ReadWindow(Image& out) {
    FlushBatch(*m_impl, m_drawCalls);
    PresentPass(*m_impl, m_window, m_drawCalls);
    int w = 0, h = 0;
    m_window.GetDrawableSize(w, h);
    Image flipped;
    const bool ok = ReadFbo(0, uint32_t(w), uint32_t(h), flipped);
    // The window's rows are stored bottom first.
    out = Image(uint32_t(w), uint32_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.pixels[size_t(y) * w], &flipped.pixels[size_t(h - 1 - y) * w],
                    size_t(w) * 4);
    DoSetRenderTarget(m_target);
    return ok;
}

} // namespace plat
